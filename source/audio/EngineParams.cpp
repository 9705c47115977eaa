// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineParams.h"

#include <algorithm>
#include <cstring>

float blockDelayMs(float syncRaw, float divisionRaw, float timeMsRaw, double bpm)
{
    if (syncRaw > 0.5f)
    {
        // Truncated toward zero and kept inside the table (a NaN counts as the first entry).
        const float lastIndex = static_cast<float>(divisionBeats.size() - 1);
        const auto index = static_cast<size_t>(divisionRaw >= 0.0f ? std::min(divisionRaw, lastIndex) : 0.0f);
        return static_cast<float>(divisionBeats[index] * 60000.0 / bpm);
    }
    return timeMsRaw;
}

double HostTempo::blockBpm(std::optional<double> hostBpm) noexcept
{
    if (hostBpm.has_value() && *hostBpm > 1.0)
        lastUsable = *hostBpm;
    return lastUsable.value_or(fallbackBpm);
}

EngineParams makeEngineParams(const ParameterValues& v, double bpm)
{
    EngineParams p;
    p.delayMs = blockDelayMs(v[Params::sync], v[Params::division], v[Params::timeMs], bpm);
    p.feedbackGain = v[Params::feedback] * 0.0095f;
    p.pingPongOn = v[Params::pingPong] > 0.5f;
    p.lowCutHz = v[Params::lowCut];
    p.highCutHz = v[Params::highCut];
    p.wobbleDepth = v[Params::wobble] * 0.01f;
    p.duckDepth = v[Params::duck] * 0.01f;
    p.thresholdDb = v[Params::threshold];
    p.releaseMs = v[Params::release];
    p.wetGain = v[Params::mix] * 0.01f;
    return p;
}

const EngineParams& EngineParamsCache::of(const ParameterValues& values, double bpm) noexcept
{
    static_assert(sizeof(ParameterValues) == Params::count * sizeof(float), "every value is compared");
    if (!made || std::memcmp(&values, &lastValues, sizeof values) != 0 || std::memcmp(&bpm, &lastBpm, sizeof bpm) != 0)
    {
        params = makeEngineParams(values, bpm);
        lastValues = values;
        lastBpm = bpm;
        made = true;
    }
    return params;
}
