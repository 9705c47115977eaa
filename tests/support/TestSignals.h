// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <vector>

// Full-scale stereo test material, made here so that no test depends on files.
struct StereoSignal
{
    std::vector<float> left, right;
    int size() const { return static_cast<int>(left.size()); }
};

// Impulses, a sine, noise bursts and speech-like babble in turn, different on each side, with
// silence between them so that echoes and tails show.
StereoSignal makeTestProgramme(double sampleRate, double seconds, unsigned seed = 1);

// A single full-scale impulse at sample 0 on both sides, then silence.
StereoSignal makeImpulse(int length);

// Uniform white noise of the given peak, different on each side.
StereoSignal makeNoise(int length, float peak, unsigned seed = 1);

// Steady DC on both sides.
StereoSignal makeConstant(int length, float value);
