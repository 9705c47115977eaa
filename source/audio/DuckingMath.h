// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The ducker, run ahead of the echo over a stretch of input: the detector follows the dry input's
// level, the gain computer turns it into a target gain, and the ballistics move the wet signal's
// gain towards it. Four samples at a time, on the pair types of StereoPair.h.
namespace ducking
{
struct State
{
    float envelope = 0.0f; // the detector's level, linear
    float gain = 1.0f; // the wet signal's gain, 1 = no ducking
};

struct Coefficients
{
    float attack = 0.0f, fall = 0.0f, release = 0.0f; // one-pole smoothing factors, attack the largest
    // The target gain is 2^(slope * log2(envelope + 1e-9) + offset), held within [fullDuckGain, 1].
    // With slope = -2.5 depth and offset = depth * threshold * log2(10) / 8 this is the reduction
    // that grows linearly in dB from 0 at the threshold to depth * 30 dB at 12 dB above it.
    float slope = 0.0f, offset = 0.0f, fullDuckGain = 1.0f;
};

// Runs count samples: wetScale[i] = the gain after sample i, times wetGain. The detector hears
// (left + right) / 2, formed as halves so that two loud inputs cannot overflow, with a non-finite
// input counted as 0. With ducking off the target gain is 1. Returns whether every input was finite.
bool run(const float* left, const float* right, float* wetScale, int count, float wetGain, bool ducking, State& state,
         const Coefficients& c) noexcept;
} // namespace ducking
