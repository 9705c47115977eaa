// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The same comparisons for the framework's audio buffers, and moving test signals into them.
#include <juce_audio_basics/juce_audio_basics.h>

#include "Compare.h"
#include "TestSignals.h"

// Every channel the two have, over the samples they have in common.
inline Difference largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference d;
    const int n = std::min(a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < std::min(a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < n; ++i)
            noteDifference(d, a.getSample(c, i), b.getSample(c, i), i);
    return d;
}

inline int peakIndex(const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    return peakIndex(audio.getReadPointer(channel), from, std::min(to, audio.getNumSamples()));
}

inline juce::AudioBuffer<float> toBuffer(const StereoSignal& s)
{
    juce::AudioBuffer<float> buffer(2, s.size());
    buffer.copyFrom(0, 0, s.left.data(), s.size());
    buffer.copyFrom(1, 0, s.right.data(), s.size());
    return buffer;
}
