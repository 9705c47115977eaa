// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Comparing and searching audio in the tests: the largest difference between two runs, and where
// the loudest sample of a stretch is. Plain C++, for the engine's own tests too.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "TestSignals.h"

struct Difference
{
    float largest = 0.0f; // a NaN on either side counts as an infinite difference
    long long at = -1; // the frame where it is largest; -1 when nothing differs
};

inline void noteDifference(Difference& d, float a, float b, long long frame)
{
    const float difference = std::abs(a - b);
    if (!(difference <= d.largest))
    {
        d.largest = std::isnan(difference) ? std::numeric_limits<float>::infinity() : difference;
        d.at = frame;
    }
}

inline Difference largestDifference(const float* a, const float* b, std::size_t count)
{
    Difference d;
    for (std::size_t i = 0; i < count; ++i)
        noteDifference(d, a[i], b[i], static_cast<long long>(i));
    return d;
}

// Both channels, over the frames the two have in common.
inline Difference largestDifference(const StereoSignal& a, const StereoSignal& b)
{
    Difference d;
    const auto n = static_cast<std::size_t>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < n; ++i)
    {
        noteDifference(d, a.left[i], b.left[i], static_cast<long long>(i));
        noteDifference(d, a.right[i], b.right[i], static_cast<long long>(i));
    }
    return d;
}

// The index of the loudest sample (by magnitude) in [from, to); the first of equals.
inline int peakIndex(const float* x, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

inline int peakIndex(const std::vector<float>& x, int from, int to)
{
    return peakIndex(x.data(), from, to);
}
