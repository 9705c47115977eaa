// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HostedParameters.h"

#include <presets/FactoryPresets.h>

namespace render
{
// True when `--preset` names a file rather than a factory preset: it ends in .vstpreset or holds
// a path separator.
bool namesPresetFile(const juce::String& argument);

// Sets the twelve values of a factory preset on a hosted Oveska, as a user would type them.
// Returns a one-line error, or an empty string on success.
juce::String applyFactoryPreset(HostedParameters& parameters, const FactoryPreset& preset);

// The instance's state as a .vstpreset file, written by the VST3 SDK's preset code inside JUCE's
// VST3 hosting; empty when the instance is not a VST3.
juce::MemoryBlock vstPresetOf(const juce::AudioPluginInstance& instance);

// Loads a .vstpreset into the instance; throws RenderError saying what is wrong with the file.
void loadVstPresetFile(juce::AudioPluginInstance& instance, const juce::File& file, const juce::String& shownPath);
} // namespace render
