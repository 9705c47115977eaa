// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ArgumentParser.h"

#include "Presets.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
ParsedArguments failure(const juce::String& message)
{
    return { std::nullopt, message };
}

std::optional<int> parseInteger(const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("0123456789") || t.length() > 9)
        return std::nullopt;
    return t.getIntValue();
}
} // namespace

std::optional<double> parseNumber(const juce::String& text)
{
    const auto t = text.trim();
    // strtod alone would also take hex floats, "inf" and "nan".
    if (t.isEmpty() || !t.containsOnly("0123456789+-.eE") || !t.containsAnyOf("0123456789"))
        return std::nullopt;
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

ParsedArguments parseArguments(const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (optionsEnded || !arg.startsWith("-") || arg == "-")
        {
            positional.add(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            continue;
        }
        if (arg == "--version")
        {
            options.showVersion = true;
            continue;
        }
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            continue;
        }

        // Both "--opt VALUE" and "--opt=VALUE".
        auto name = arg.upToFirstOccurrenceOf("=", false, false);
        juce::String value;
        if (arg.contains("="))
            value = arg.fromFirstOccurrenceOf("=", false, false);
        else if (name == "--set" || name == "--bpm" || name == "--block" || name == "--tail" || name == "--plugin"
                 || name == "--preset")
        {
            if (i + 1 >= args.size())
                return failure(name + " needs a value");
            value = args[++i];
        }

        if (name == "--set")
        {
            const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
            if (!value.contains("=") || id.isEmpty())
                return failure("--set takes ID=VALUE, e.g. --set feedback=60, not '" + value + "'");
            options.settings.push_back({ id, value.fromFirstOccurrenceOf("=", false, false).trim() });
        }
        else if (name == "--bpm")
        {
            const auto bpm = parseNumber(value);
            if (!bpm || *bpm < minBpm || *bpm > maxBpm)
                return failure("--bpm takes a tempo from " + juce::String(minBpm, 0) + " to " + juce::String(maxBpm, 0)
                               + ", not '" + value + "'");
            options.bpm = *bpm;
        }
        else if (name == "--block")
        {
            const auto size = parseInteger(value);
            if (!size || *size < minBlockSize || *size > maxBlockSize)
                return failure("--block takes a whole number of samples from " + juce::String(minBlockSize) + " to "
                               + juce::String(maxBlockSize) + ", not '" + value + "'");
            options.blockSize = *size;
        }
        else if (name == "--tail")
        {
            const auto seconds = parseNumber(value);
            if (!seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
                return failure("--tail takes seconds from 0 to " + juce::String(maxTailSeconds, 0) + ", not '" + value
                               + "'");
            options.tailSeconds = *seconds;
        }
        else if (name == "--preset")
        {
            if (options.factoryPreset != nullptr || options.presetFile.isNotEmpty())
                return failure("--preset is given twice; a render starts from one preset");
            if (namesPresetFile(value))
                options.presetFile = value;
            else if ((options.factoryPreset = findFactoryPreset(value)) == nullptr)
                return failure("unknown preset '" + value
                               + "'; the factory presets are: " + factoryPresetNames().joinIntoString(", ")
                               + " (a preset file's name ends in .vstpreset)");
        }
        else if (name == "--plugin")
        {
            if (value.isEmpty())
                return failure("--plugin needs the path of a .vst3 module");
            options.pluginPath = value;
        }
        else
            return failure("unknown option '" + arg + "'");
    }

    if (options.showHelp || options.showVersion || options.listPresets)
        return { options, {} };
    if (positional.isEmpty())
        return failure("an input and an output file are needed");
    if (positional.size() == 1)
        return failure("an output file is needed after the input " + positional[0]);
    if (positional.size() > 2)
        return failure("one input and one output file are needed, not " + juce::String(positional.size()) + " files");
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return { options, {} };
}
} // namespace render
