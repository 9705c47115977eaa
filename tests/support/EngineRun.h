// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "ParameterTable.h"
#include "TestSignals.h"
#include "audio/EngineParams.h"

// The user-facing values of the twelve parameters, at the defaults the tests expect.
inline ParameterValues defaultRawValues()
{
    ParameterValues values;
    for (std::size_t i = 0; i < numParameters; ++i)
        values[i] = parameterTable[i].defaultValue;
    return values;
}

// Free time, no ducking, wet only as loud as the dry: easy to read echoes from.
inline EngineParams plainEcho(float timeMs, float feedbackPercent = 0.0f, float mixPercent = 100.0f)
{
    auto raw = defaultRawValues();
    raw[Params::sync] = 0.0f;
    raw[Params::timeMs] = timeMs;
    raw[Params::feedback] = feedbackPercent;
    raw[Params::duck] = 0.0f;
    raw[Params::mix] = mixPercent;
    return makeEngineParams(raw, 120.0);
}

// Block sizes for a run: a fixed size, or (size 0) a repeatable mix of sizes from 1 to 700.
inline std::vector<int> blockSizes(int totalSamples, int fixedSize, unsigned seed = 7)
{
    std::vector<int> sizes;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(1, 700);
    for (int done = 0; done < totalSamples;)
    {
        const int size = std::min(fixedSize > 0 ? fixedSize : pick(rng), totalSamples - done);
        sizes.push_back(size);
        done += size;
    }
    return sizes;
}

// Runs any engine-like object over a signal in the given blocks, asking for each block's
// parameters, and returns the processed signal.
template <typename Engine>
StereoSignal runInBlocks(Engine& engine, StereoSignal signal, const std::vector<int>& sizes,
                         const std::function<EngineParams(int block)>& paramsFor)
{
    int offset = 0;
    for (size_t b = 0; b < sizes.size(); ++b)
    {
        engine.process(signal.left.data() + offset, signal.right.data() + offset, sizes[b],
                       paramsFor(static_cast<int>(b)));
        offset += sizes[b];
    }
    return signal;
}

inline float peakOf(const StereoSignal& s)
{
    float peak = 0.0f;
    for (int i = 0; i < s.size(); ++i)
        peak = std::max({ peak, std::abs(s.left[(size_t)i]), std::abs(s.right[(size_t)i]) });
    return peak;
}

// The loudest output the echo can give for an input that peaks at peakIn: the dry input plus the
// wet path's peak gain. With a loop gain g, the filters in the loop keep that gain (the summed
// magnitudes of the wet path's impulse response) below 3.1 / (1 - g) at every delay, cutoff and
// rate; 4 / (1 - g) leaves room. A spike from a broken read is thousands of times louder.
inline float loudestPossibleOutput(float peakIn, float wetGain, float loopGain)
{
    const float g = std::clamp(loopGain, 0.0f, 0.95f);
    return peakIn * (1.0f + std::max(wetGain, 0.0f) * 4.0f / (1.0f - g)) + 1.0e-6f;
}

// The same for a run whose parameters change from block to block: the widest settings count.
inline float loudestPossibleOutput(const StereoSignal& input, const std::vector<EngineParams>& perBlock)
{
    float wet = 0.0f, loop = 0.0f;
    for (const auto& p : perBlock)
    {
        wet = std::max(wet, p.wetGain);
        loop = std::max(loop, p.feedbackGain);
    }
    return loudestPossibleOutput(peakOf(input), wet, loop);
}
