// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host's transport as the tests script it: a tempo or none, rolling or stopped, where it is; or
// no position at all. Like VST3 hosts, it reports the position with every block.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    bool hasPosition = true;
    bool playing = true;
    juce::int64 frames = 0; // the transport's place, which the host moves on while playing
    double sampleRate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setTimeInSamples(frames);
        info.setTimeInSeconds(static_cast<double>(frames) / sampleRate);
        info.setTimeSignature(TimeSignature { 4, 4 });
        if (bpm.has_value())
        {
            info.setBpm(*bpm);
            info.setPpqPosition(static_cast<double>(frames) / sampleRate * *bpm / 60.0);
        }
        return info;
    }
};
