// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ModelParameters.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
// The unsnapped value in steps above the start.
double stepsAboveStart(const ParameterRow& row, float normalised)
{
    const double n = std::clamp(static_cast<double>(normalised), 0.0, 1.0);
    // Time at 0.5 with skew 0.4: 0.5 to the power 2.5 is about 0.177, which gives about 450.18 ms,
    // or 440.18 steps above 10.
    const double value = row.start + (row.end - row.start) * std::pow(n, 1.0 / row.skew);
    return (value - row.start) / row.step;
}

// An id that is not in the table gives the first row, so callers must spell ids as the table does.
const ParameterRow& row(const char* id)
{
    for (const auto& r : parameterTable)
        if (std::string_view(r.id) == id)
            return r;
    return parameterTable[0];
}

std::size_t indexOf(const char* id)
{
    // Works because `row` returns a reference into the table itself; the index also fits
    // `RealValues`, which has the same order.
    return static_cast<std::size_t>(&row(id) - parameterTable);
}
} // namespace

float modelRealValue(const ParameterRow& row, float normalised)
{
    if (row.kind == ParameterKind::boolean)
        return normalised >= 0.5f ? 1.0f : 0.0f;
    const double snapped = row.start + row.step * std::floor(stepsAboveStart(row, normalised) + 0.5);
    // Rounding can overshoot the end: 600 threshold steps of 0.1f land just above 0 dB.
    return static_cast<float>(std::clamp(snapped, static_cast<double>(row.start), static_cast<double>(row.end)));
}

float distanceFromSnapBoundary(const ParameterRow& row, float normalised)
{
    if (row.kind == ParameterKind::boolean)
        return 0.5f; // a switch reads its value as it is
    const double steps = stepsAboveStart(row, normalised);
    // The snap changes at half steps, so 440.18 steps lie 0.32 from the boundary.
    return static_cast<float>(std::abs(steps - std::floor(steps) - 0.5));
}

EngineParams modelEngineParams(const RealValues& v, double bpm)
{
    const auto at = [&](const char* id) { return v[indexOf(id)]; };
    // Quarter-note beats per note value, in the order of the division's index.
    static constexpr double beats[] = { 2.0, 1.0, 1.5, 2.0 / 3.0, 0.5, 0.75, 1.0 / 3.0, 0.25, 0.375 };
    EngineParams p;
    if (at("sync") > 0.5f)
    {
        const auto index = std::clamp(static_cast<int>(at("division")), 0, 8);
        // A dotted eighth at 120 BPM is 0.75 * 60000 / 120 = 375 ms. The result is not limited
        // here: a half note at 40 BPM gives 3000 ms.
        p.delayMs = static_cast<float>(beats[index] * 60000.0 / bpm);
    }
    else
        p.delayMs = at("timeMs");
    // 100 % becomes a loop gain of 0.95, so the repeats still die away.
    p.feedbackGain = at("feedback") * 0.0095f;
    p.pingPongOn = at("pingPong") > 0.5f;
    p.lowCutHz = at("lowCut");
    p.highCutHz = at("highCut");
    p.wobbleDepth = at("wobble") * 0.01f;
    p.duckDepth = at("duck") * 0.01f;
    p.thresholdDb = at("threshold");
    p.releaseMs = at("release");
    p.wetGain = at("mix") * 0.01f;
    return p;
}

float modelShownDelayMs(const EngineParams& params)
{
    return std::clamp(params.delayMs, 1.0f, 2500.0f);
}
