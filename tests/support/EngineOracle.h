// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include "audio/EngineParams.h"

// A plain, literal model of the echo's per-sample algorithm, written for clarity and nothing
// else: every coefficient is recomputed per sample and every sine is called. The engine must
// match it, which leaves the engine free to be fast.
class EngineOracle
{
public:
    void prepare(double sampleRate);
    void process(float* left, float* right, int numSamples, const EngineParams& params);

    float duckGain = 1.0f;
    double lastDelaySamples = 0.0;

private:
    double sampleRate = 48000.0;
    std::vector<float> bufferLeft, bufferRight;
    int writeIndex = 0;
    float lowPassLeft = 0, lowPassRight = 0, highPassLeft = 0, highPassRight = 0;
    float highPassInLeft = 0, highPassInRight = 0;
    double lfoPhase = 0, lfoPhaseFast = 0, smoothedDelay = -1;
    float envelope = 0;
};

// The tempo each block plays at, as the model reads the rule: the last tempo above 1 BPM that the
// host reported, and 120 BPM until it has reported one.
class OracleTempo
{
public:
    double next(std::optional<double> reported)
    {
        if (reported.has_value() && *reported > 1.0)
            last = *reported;
        return last > 1.0 ? last : 120.0;
    }

private:
    double last = 0.0;
};
