// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A .vstpreset loaded into a hosted VST3 the way DAWs load one: through the SDK's preset code.
#include <juce_audio_processors/juce_audio_processors.h>

#include "common/MessagePump.h"

// False when the module refused the preset, or never told the host of the values it brought.
// It tells the host once the host's call has returned (a host may hold a lock across the call),
// so the host learns them from its message loop: a DAW goes back to it after a load, and so does
// this, until the module has spoken.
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

    struct Told final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            told = told || details.parameterInfoChanged;
        }
        bool told = false;
    } told;

    instance.addListener(&told);
    instance.getExtensions(load);
    const bool heard = load.loaded && messagepump::runUntil([&] { return told.told; }, 10000);
    instance.removeListener(&told);
    return load.loaded && heard;
}
