// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineParams.h"

#include <cstring>

// Settles on a tempo, converts the parameters' values at that tempo into engine units, and repeats
// the conversion only when its inputs change.
double HostTempo::blockBpm(std::optional<double> hostBpm) noexcept
{
    // NaN fails this test too, so the result, a divisor in blockDelayMs, stays above 1.
    if (hostBpm.has_value() && *hostBpm > 1.0)
        lastUsable = *hostBpm;
    return lastUsable.value_or(fallbackBpm);
}

EngineParams makeEngineParams(const ParameterValues& v, double bpm)
{
    EngineParams p;
    // With sync on, division 5 at 120 BPM gives 0.75 * 60000 / 120 = 375 ms.
    p.delayMs = blockDelayMs(v[Params::sync], v[Params::division], v[Params::timeMs], bpm);
    p.feedbackGain = feedbackGainOf(v[Params::feedback]);
    p.pingPongOn = isOn(v[Params::pingPong]);
    p.lowCutHz = v[Params::lowCut];
    p.highCutHz = v[Params::highCut];
    p.wobbleDepth = fractionOf(v[Params::wobble]);
    p.duckDepth = fractionOf(v[Params::duck]);
    p.thresholdDb = v[Params::threshold];
    p.releaseMs = v[Params::release];
    p.wetGain = fractionOf(v[Params::mix]);
    return p;
}

const EngineParams& EngineParamsCache::of(const ParameterValues& values, double bpm) noexcept
{
    static_assert(sizeof(ParameterValues) == Params::count * sizeof(float), "every value is compared");
    // Compared as bits, an unchanged NaN still matches, where != would force a conversion every
    // block.
    if (!made || std::memcmp(&values, &lastValues, sizeof values) != 0 || std::memcmp(&bpm, &lastBpm, sizeof bpm) != 0)
    {
        params = makeEngineParams(values, bpm);
        lastValues = values;
        lastBpm = bpm;
        made = true;
    }
    return params;
}
