// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A .vstpreset loaded into a hosted VST3 the way DAWs load one: through the SDK's preset code.
#include <juce_audio_processors/juce_audio_processors.h>

// False when the module refused the preset.
inline bool loadVstPreset(juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    struct Load final : juce::ExtensionsVisitor
    {
        explicit Load(const juce::MemoryBlock& presetData)
            : data(presetData)
        {
        }
        void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(data); }

        const juce::MemoryBlock& data;
        bool loaded = false;
    } load(preset);
    instance.getExtensions(load);
    return load.loaded;
}
