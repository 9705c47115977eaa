// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <presets/FactoryPresets.h>

#include <optional>
#include <vector>

namespace render
{
// One `--set ID=VALUE`, kept as typed: only the plug-in knows what the value means.
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

struct RenderOptions
{
    juce::String inputPath;
    juce::String outputPath;
    juce::String pluginPath; // empty: the installed module, or the one built beside the tool
    const FactoryPreset* factoryPreset = nullptr; // --preset NAME
    juce::String presetFile; // --preset FILE, as typed
    std::vector<ParameterSetting> settings; // applied after the preset, in order
    std::optional<double> bpm; // none: the play head reports no tempo
    int blockSize = 512;
    std::optional<double> tailSeconds; // none: until the echoes have died away
    bool showHelp = false;
    bool showVersion = false;
    bool listPresets = false;
};

struct ParsedArguments
{
    std::optional<RenderOptions> options;
    juce::String error; // set when options is empty
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;
inline constexpr double minBpm = 20.0;
inline constexpr double maxBpm = 999.0;
inline constexpr double maxTailSeconds = 600.0;

// One option of the command line, as the parser reads it and as --help and the man page describe
// it: the one place each option is written.
struct OptionRow
{
    juce::String name; // "--set"
    juce::String shortName; // "-h", or empty
    juce::String argument; // "ID=VALUE", or empty when the option takes none
    juce::String help;
    // Puts what the option says into the options; an error message when the value is refused.
    juce::String (*apply)(RenderOptions& options, const juce::String& value);
};

// In the order --help lists them.
const std::vector<OptionRow>& optionTable();

ParsedArguments parseArguments(const juce::StringArray& args);

// A decimal number and nothing else: no hex, no "inf" or "nan", no trailing text.
std::optional<double> parseNumber(const juce::String& text);
} // namespace render
