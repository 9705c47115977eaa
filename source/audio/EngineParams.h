// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "ParameterSet.h"

// Beat length of each division choice, in quarter notes ("1/2" to "1/16.").
inline constexpr std::array<double, 9> divisionBeats { 2.0, 1.0, 1.5, 2.0 / 3.0, 0.5, 0.75, 1.0 / 3.0, 0.25, 0.375 };
static_assert(divisionBeats.size() == Params::division.numTexts(), "a beat length for every note value");

// The delays the engine plays: the longest free time, and down to 1 ms for a synced note at a
// tempo no song has.
inline constexpr float shortestDelayMs = 1.0f;
inline constexpr float longestDelayMs = Params::timeMs.end;

// Tempo used until the host gives a usable one (a number above 1 BPM).
inline constexpr double fallbackBpm = 120.0;

// The delay time of a block in ms. Synced delays are not clamped here: the engine clamps what it
// plays, so "1/2" at 40 BPM gives 3000.
constexpr float blockDelayMs(float syncRaw, float divisionRaw, float timeMsRaw, double bpm)
{
    if (syncRaw > 0.5f)
    {
        // Truncated toward zero and kept inside the table (a NaN counts as the first entry).
        const float lastIndex = static_cast<float>(divisionBeats.size() - 1);
        const auto index = static_cast<std::size_t>(divisionRaw >= 0.0f ? std::min(divisionRaw, lastIndex) : 0.0f);
        return static_cast<float>(divisionBeats[index] * 60000.0 / bpm);
    }
    return timeMsRaw;
}

// The engine's units, from the parameters' own: the loop gain reaches 0.95 at 100 % feedback;
// wobble, duck and mix are fractions.
constexpr float feedbackGainOf(float percent)
{
    return percent * 0.0095f;
}
constexpr float fractionOf(float percent)
{
    return percent * 0.01f;
}
constexpr bool isOn(float toggle)
{
    return toggle > 0.5f;
}

// One block's view of the twelve parameters, in the units the engine works in; by default, the
// parameters' defaults at the fallback tempo.
struct EngineParams
{
    float delayMs = blockDelayMs(Params::sync.defaultValue, Params::division.defaultValue, Params::timeMs.defaultValue,
                                 fallbackBpm);
    float feedbackGain = feedbackGainOf(Params::feedback.defaultValue);
    bool pingPongOn = isOn(Params::pingPong.defaultValue);
    float lowCutHz = Params::lowCut.defaultValue;
    float highCutHz = Params::highCut.defaultValue;
    float wobbleDepth = fractionOf(Params::wobble.defaultValue);
    float duckDepth = fractionOf(Params::duck.defaultValue);
    float thresholdDb = Params::threshold.defaultValue;
    float releaseMs = Params::release.defaultValue;
    float wetGain = fractionOf(Params::mix.defaultValue);
};

// The tempo synced echoes follow, block by block. Hosts leave the tempo out of some blocks: LV2
// hosts send the transport position only when it changes, others skip it while stopped. Such a
// block keeps the last tempo this host gave, so the echoes never drift to the fallback between
// two reports; the fallback plays only until the host has given a usable tempo at all.
class HostTempo
{
public:
    // The tempo for a block in which the host reported `hostBpm` (or nothing).
    double blockBpm(std::optional<double> hostBpm) noexcept;

private:
    std::optional<double> lastUsable;
};

// Converts the parameters' values (their own units) into the engine's block snapshot.
EngineParams makeEngineParams(const ParameterValues& values, double bpm);

// makeEngineParams block after block, worked out again only when a value or the tempo is not the
// same, bit for bit, as the last time: hosts seldom change one, and at small blocks the conversion
// is a good part of the block's own work. It depends on nothing else, so nothing else (a new rate,
// a restored state) can make a result wrong.
class EngineParamsCache
{
public:
    const EngineParams& of(const ParameterValues& values, double bpm) noexcept;

private:
    ParameterValues lastValues;
    double lastBpm = 0.0;
    EngineParams params;
    bool made = false;
};
