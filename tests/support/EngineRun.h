#pragma once

#include <functional>
#include <random>
#include <vector>

#include "ParameterTable.h"
#include "TestSignals.h"
#include "audio/EngineParams.h"

// The user-facing values of the twelve parameters, at their defaults.
inline RawParameterValues defaultRawValues()
{
    const auto at = [](std::size_t i) { return parameterTable[i].defaultValue; };
    return { at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11) };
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
