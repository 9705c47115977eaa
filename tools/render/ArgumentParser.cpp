// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ArgumentParser.h"

#include "Presets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
// An empty options member is how the caller tells a failure from a result.
ParsedArguments failure(const juce::String& message)
{
    return { std::nullopt, message };
}

// Takes digits alone, so a sign, a point or an exponent is refused: 512 passes, -1 and 512.0 do
// not. Nine digits make 999999999 at most, which fits an int, so the conversion cannot overflow.
std::optional<int> parseInteger(const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("0123456789") || t.length() > 9)
        return std::nullopt;
    return t.getIntValue();
}
} // namespace

// Accepts decimal numbers with an optional exponent, so 1e3 gives 1000. The result is finite,
// which lets callers test a range with plain comparisons.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto t = text.trim();
    // strtod alone would also take hex floats, "inf" and "nan".
    if (t.isEmpty() || !t.containsOnly("0123456789+-.eE") || !t.containsAnyOf("0123456789"))
        return std::nullopt;
    // Held in a variable because end points into its characters until the check below.
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    // The character filter lets 1-2 through, but strtod stops after the 1, so end falls short of
    // the text's end and the number is refused. 1e999 overflows to infinity and fails the second
    // test.
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Each row holds the long name, the short name, the name of the value, the help text and the
// function that applies it. An empty value name marks an option that takes none. The function
// returns an error message, or an empty string once it has stored the value. parseArguments works
// from these rows alone, so a new option needs no change there. The table is built on first use
// and lives until the program ends.
const std::vector<OptionRow>& optionTable()
{
    static const std::vector<OptionRow> rows {
        { "--set",
          {},
          "ID=VALUE",
          "Set a parameter in its own units (repeatable), e.g. --set timeMs=250 --set feedback=60. Switches take on "
          "or off (true/false, yes/no, 1/0); division takes its text (1/8.) or its index 0 to 8. A value outside the "
          "parameter's range is refused, with the range.",
          [](RenderOptions& options, const juce::String& value) -> juce::String
          {
              // Splits at the first equals sign, so the value may hold more of them. Only the form
              // is checked here: an unknown id or an empty value is still stored.
              const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
              if (!value.contains("=") || id.isEmpty())
                  return "--set takes ID=VALUE, e.g. --set feedback=60, not '" + value + "'";
              // Settings are appended in the order given, and a repeated id is kept as a further
              // entry.
              options.settings.push_back({ id, value.fromFirstOccurrenceOf("=", false, false).trim() });
              return {};
          } },
        { "--preset",
          {},
          "NAME|FILE",
          "Start from a factory preset (see --list-presets; case does not matter) or from a VST3 preset file: an "
          "argument ending in .vstpreset or holding a / is a file. A file made for another plug-in, or a damaged "
          "one, is refused with what is wrong with it.",
          [](RenderOptions& options, const juce::String& value) -> juce::String
          {
              // Tests both fields, so a factory preset followed by a preset file is refused as
              // well.
              if (options.factoryPreset != nullptr || options.presetFile.isNotEmpty())
                  return "--preset is given twice; a render starts from one preset";
              // The file test comes first, so an argument that looks like a file is never looked
              // up among the factory names.
              if (namesPresetFile(value))
                  options.presetFile = value;
              else if ((options.factoryPreset = findFactoryPreset(value)) == nullptr)
                  return "unknown preset '" + value + "'; the factory presets are: "
                      + factoryPresetNames().joinIntoString(", ") + " (a preset file's name ends in .vstpreset)";
              return {};
          } },
        { "--list-presets",
          {},
          {},
          "List the factory presets, each with what it is for, and exit.",
          [](RenderOptions& options, const juce::String&) -> juce::String
          {
              // Just sets a flag; parsing goes on, so a wrong option later on the line is still an
              // error.
              options.listPresets = true;
              return {};
          } },
        { "--bpm",
          {},
          "N",
          "Host tempo reported by the play head (" + juce::String(minBpm, 0) + " to " + juce::String(maxBpm, 0)
              + "). Without it no tempo is reported and the plug-in uses its own default, 120 BPM.",
          [](RenderOptions& options, const juce::String& value) -> juce::String
          {
              const auto bpm = parseNumber(value);
              // Both limits are allowed values. The message builds them from the same constants as
              // the help text, so the two agree.
              if (!bpm || *bpm < minBpm || *bpm > maxBpm)
                  return "--bpm takes a tempo from " + juce::String(minBpm, 0) + " to " + juce::String(maxBpm, 0)
                      + ", not '" + value + "'";
              options.bpm = *bpm;
              return {};
          } },
        { "--block",
          {},
          "N",
          "Samples per processing block, " + juce::String(minBlockSize) + " to " + juce::String(maxBlockSize)
              + " (default " + juce::String(RenderOptions {}.blockSize) + ").",
          [](RenderOptions& options, const juce::String& value) -> juce::String
          {
              // parseInteger refuses fractions, so 256.5 gets the message instead of being cut to
              // 256.
              const auto size = parseInteger(value);
              if (!size || *size < minBlockSize || *size > maxBlockSize)
                  return "--block takes a whole number of samples from " + juce::String(minBlockSize) + " to "
                      + juce::String(maxBlockSize) + ", not '" + value + "'";
              options.blockSize = *size;
              return {};
          } },
        { "--tail",
          {},
          "SECONDS",
          "Render exactly this much after the input ends (0 to " + juce::String(maxTailSeconds, 0)
              + "), instead of running on while the echoes last.",
          [](RenderOptions& options, const juce::String& value) -> juce::String
          {
              const auto seconds = parseNumber(value);
              // Zero is a valid tail: --tail 0 asks for nothing after the end of the input.
              if (!seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
                  return "--tail takes seconds from 0 to " + juce::String(maxTailSeconds, 0) + ", not '" + value + "'";
              options.tailSeconds = *seconds;
              return {};
          } },
        { "--plugin",
          {},
          "PATH",
          "The .vst3 module to load. By default the one named in oveska-render.plugin beside this program (the "
          "build writes it for the module built with it, make install for wherever VST3_DIR put it), else "
          "../lib/vst3 from this program's folder (where the package puts it), else ~/.vst3, /usr/local/lib/vst3 "
          "or /usr/lib/vst3.",
          [](RenderOptions& options, const juce::String& value) -> juce::String
          {
              // Reached by --plugin= with nothing after it. An empty pluginPath makes the tool
              // search the usual places, so storing it would quietly load another module than the
              // one meant.
              if (value.isEmpty())
                  return "--plugin needs the path of a .vst3 module";
              options.pluginPath = value;
              return {};
          } },
        { "--help",
          "-h",
          {},
          "Show a summary of the options and exit.",
          [](RenderOptions& options, const juce::String&) -> juce::String
          {
              options.showHelp = true;
              return {};
          } },
        { "--version",
          {},
          {},
          "Print the version and exit.",
          [](RenderOptions& options, const juce::String&) -> juce::String
          {
              options.showVersion = true;
              return {};
          } },
    };
    return rows;
}

// Goes through the arguments once from left to right, sorting them into options, which are applied
// at once, and file names, which are counted at the end. The first error ends the parse, and the
// options gathered so far are dropped.
ParsedArguments parseArguments(const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // A lone dash counts as a file name. After -- the rest do too, which is how a file called
        // -x.wav can be given.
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

        // Both "--opt VALUE" and "--opt=VALUE" for an option that takes a value; the bare name
        // for one that does not.
        const auto name = arg.upToFirstOccurrenceOf("=", false, false);
        const auto& rows = optionTable();
        // Names must match in full; there are no abbreviations.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const OptionRow& r)
                                      { return r.name == name || (r.shortName.isNotEmpty() && r.shortName == name); });
        // The second test catches a value given to an option that takes none: --help=yes finds its
        // row, but the argument is longer than the name.
        if (row == rows.end() || (row->argument.isEmpty() && arg != name))
            return failure("unknown option '" + arg + "'");
        juce::String value;
        if (row->argument.isNotEmpty())
        {
            // Cuts at the first equals sign, so --set=feedback=60 passes on feedback=60. With
            // --bpm= the value is empty, and the row's own function refuses it.
            if (arg.contains("="))
                value = arg.fromFirstOccurrenceOf("=", false, false);
            else if (i + 1 >= args.size())
                return failure(name + " needs a value");
            else
                value = args[++i];
        }
        if (const auto error = row->apply(options, value); error.isNotEmpty())
            return failure(error);
    }

    // These print something and exit, so they return before the file names are counted;
    // oveska-render --help needs none.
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
