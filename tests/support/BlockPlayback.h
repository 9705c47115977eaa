// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A signal played through a prepared processor, the plug-in's own or a hosted one, as a host
// plays it: block after block, in place.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <functional>

#include "TestSignals.h"

// `played` hears the length of each block once the processor has had it (a host's transport
// moves on by as much).
inline StereoSignal playInBlocks(juce::AudioProcessor& processor, StereoSignal signal, int blockSize,
                                 const std::function<void(int)>& played = {})
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.size(); start += blockSize)
    {
        const int n = std::min(blockSize, signal.size() - start);
        float* channels[] = { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> view(channels, 2, n);
        processor.processBlock(view, midi);
        if (played)
            played(n);
    }
    return signal;
}
