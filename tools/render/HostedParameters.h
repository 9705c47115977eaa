// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace render
{
// Oveska's parameters as a host sees them, found by ID and set in their own units through the
// plug-in's own text conversion, the way a DAW's "type a value" field does it.
class HostedParameters
{
public:
    explicit HostedParameters(juce::AudioPluginInstance& instance);

    // The parameter IDs the module exposes, in host order.
    juce::StringArray ids() const;

    // Sets one parameter from text such as "250", "-12.5dB", "off" or "1/4T". Returns a one-line
    // error (naming the valid IDs, range or choices), or an empty string on success.
    juce::String set(const juce::String& id, const juce::String& valueText);

    // "sync=On division=1/8. timeMs=375 ..." as the plug-in shows the current values.
    juce::String describe() const;

private:
    struct Entry
    {
        juce::String id;
        juce::HostedAudioProcessorParameter* parameter;
    };

    const Entry* find(const juce::String& id) const;

    std::vector<Entry> entries;
};
} // namespace render
