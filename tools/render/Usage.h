#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// What `oveska-render --help` prints: its synopsis, description, options, examples and exit status.
juce::String usageText();

// `oveska-render --list-presets`: one line per factory preset, its name and its description.
juce::String presetListText();
} // namespace render
