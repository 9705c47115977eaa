// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the instruction counts run: ten seconds of white noise at -12 dBFS and 48 kHz, a different
// stream on each side, at the defaults or with the features on. Shared by the counter that runs
// the module in a host (oveska-frame-cost) and the engine-only one for ARM64 (oveska-engine-cost).
#include <random>
#include <vector>

#include "audio/EngineParams.h"
#include "support/EngineRun.h"

namespace frameCost
{
constexpr double sampleRate = 48000.0;

// Wobble, ping-pong and a ducker working through the whole run: the threshold sits in the noise's
// own level range, so the gain moves between no reduction and the full one.
inline ParameterValues rawValues(bool features)
{
    auto raw = defaultRawValues();
    if (features)
    {
        raw[Params::wobble] = 100.0f;
        raw[Params::pingPong] = 1.0f;
        raw[Params::duck] = 100.0f;
        raw[Params::threshold] = -24.0f;
    }
    return raw;
}

inline void fillNoise(std::vector<float>& left, std::vector<float>& right)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise(rng);
        right[i] = noise(rng);
    }
}
} // namespace frameCost
