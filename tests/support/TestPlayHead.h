#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host transport that reports a chosen tempo, no tempo, or no position at all.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm(*bpm);
        return info;
    }
};
