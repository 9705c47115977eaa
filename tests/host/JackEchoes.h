// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Impulses played through a JACK client under test, and the echoes found in what it returned.
#include "audio/EngineParams.h"
#include "support/Compare.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace jackechoes
{
struct Programme
{
    std::vector<std::vector<float>> channels; // left, right
    std::vector<int64_t> impulses; // where each impulse is
    float level = 0.5f;
};

// One impulse on both channels every `spacing` seconds. At 1.5 s, a whole number of echo gaps at
// both tempos the tests use, the later repeats of one impulse fall on the first echo of the next,
// never beside it.
inline Programme impulseTrain(int rate, double seconds, double spacing = 1.5, double first = 0.25)
{
    Programme p;
    const auto length = static_cast<size_t>(seconds * rate);
    p.channels.assign(2, std::vector<float>(length, 0.0f));
    for (double t = first; t < seconds - spacing * 0.5; t += spacing)
    {
        const auto at = static_cast<int64_t>(t * rate);
        p.impulses.push_back(at);
        for (auto& channel : p.channels)
            channel[(size_t)at] = p.level;
    }
    return p;
}

struct Echo
{
    int64_t impulseAt; // in the recording
    int lag; // samples from the impulse to its first echo's peak
    float level; // that peak
};

// The dry impulses pass at unity, louder than anything else in the recording; each one's first
// echo is the loudest sample in the 700 ms after it (the second comes later at the tempos used).
inline std::vector<Echo> echoesIn(const std::vector<float>& recording, float impulseLevel, int rate)
{
    std::vector<Echo> echoes;
    const auto window = static_cast<size_t>(0.7 * rate);
    for (size_t i = 0; i + window < recording.size(); ++i)
    {
        if (recording[i] < 0.8f * impulseLevel)
            continue;
        const auto peak
            = peakIndex(recording, static_cast<int>(i) + static_cast<int>(0.01 * rate), static_cast<int>(i + window));
        echoes.push_back({ static_cast<int64_t>(i), peak - static_cast<int>(i), std::abs(recording[(size_t)peak]) });
        i += window;
    }
    return echoes;
}

// Where the model puts the first echo's peak of an impulse, at the plug-in's defaults ("1/8.").
inline int modelEchoLag(int rate, double bpm, float division = 5.0f)
{
    auto raw = defaultRawValues();
    raw[Params::division] = division;
    const auto params = makeEngineParams(raw, OracleTempo {}.next(bpm));
    EngineOracle model;
    model.prepare(rate);
    const auto length = static_cast<size_t>(0.7 * rate);
    std::vector<float> left(length, 0.0f), right(length, 0.0f);
    left[0] = right[0] = 0.5f;
    model.process(left.data(), right.data(), static_cast<int>(length), params);
    return peakIndex(left, static_cast<int>(0.01 * rate), static_cast<int>(length));
}
} // namespace jackechoes
