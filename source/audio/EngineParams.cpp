// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineParams.h"

#include <algorithm>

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

EngineParams makeEngineParams(const RawParameterValues& raw, double bpm)
{
    EngineParams p;
    p.delayMs = blockDelayMs(raw.sync, raw.division, raw.timeMs, bpm);
    p.feedbackGain = raw.feedback * 0.0095f;
    p.pingPongOn = raw.pingPong > 0.5f;
    p.lowCutHz = raw.lowCut;
    p.highCutHz = raw.highCut;
    p.wobbleDepth = raw.wobble * 0.01f;
    p.duckDepth = raw.duck * 0.01f;
    p.thresholdDb = raw.threshold;
    p.releaseMs = raw.release;
    p.wetGain = raw.mix * 0.01f;
    return p;
}
