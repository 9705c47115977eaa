// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The built VST3 through JUCE's own hosting code, as a host loads it: the one plug-in in the
// bundle, instantiated for a rate and a largest block.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Null when the bundle holds no single plug-in or it does not load; `error` then says why.
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::String& bundle, double rate, int blockSize,
                                                           juce::String& error)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, bundle);
    if (found.size() != 1)
    {
        error = juce::String(found.size()) + " plug-ins in " + bundle + ", where one was expected";
        return nullptr;
    }
    return vst3.createInstanceFromDescription(*found[0], rate, blockSize, error);
}
