// SPDX-License-Identifier: AGPL-3.0-or-later
// Every time the knob can take, at the common rates: the echo arrives on time and nothing is
// louder than the loop allows. Times whose sample count lands a hair above a whole number once
// read the line with a fraction the size of the line itself.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/DelayEngine.h"
#include "support/EngineRun.h"

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// An impulse, so the echo shows where it starts, then quiet noise, so the first two samples of
// the line differ as they do with music.
StereoSignal impulseThenNoise(int length)
{
    auto s = makeNoise(length, 0.05f, 3);
    s.left[0] = s.right[0] = 1.0f;
    return s;
}
} // namespace

TEST(DelayTimeGrid, EveryWholeMillisecondEchoesOnTimeAndNoLouderThanTheLoopAllows)
{
    // The whole grid in optimised builds; every 37th step under the sanitizers, which are
    // about the memory accesses rather than the arithmetic.
    const int step = sanitized ? 37 : 1;
    const float bound = loudestPossibleOutput(1.0f, 1.0f, 0.0f);

    DelayEngine engine;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = impulseThenNoise(static_cast<int>(std::ceil(2.5 * rate)) + 16);
        StereoSignal out;
        int failures = 0;
        for (int ms = 10; ms <= 2500 && failures < 5; ms += step)
        {
            const double delay = ms * 0.001 * rate;
            const int first = static_cast<int>(std::floor(delay)); // the earliest sample the echo may touch
            // Where the impulse shows first, and how much of it: where the delay is a whole number of
            // samples, or within a rounding of one, all of it at that sample; elsewhere the share its
            // fraction leaves on the sample before.
            const double nearest = std::round(delay);
            const bool whole = std::abs(delay - nearest) < 1.0e-6;
            const int onsetAt = whole ? static_cast<int>(nearest) : first;
            const double share = whole ? 1.0 : 1.0 - (delay - std::floor(delay));
            const auto length = static_cast<size_t>(first + 17);
            out.left.assign(input.left.begin(), input.left.begin() + static_cast<std::ptrdiff_t>(length));
            out.right.assign(input.right.begin(), input.right.begin() + static_cast<std::ptrdiff_t>(length));

            engine.prepare(rate);
            const auto params = plainEcho(static_cast<float>(ms));
            for (int done = 0; done < out.size(); done += 512)
                engine.process(out.left.data() + done, out.right.data() + done, std::min(512, out.size() - done),
                               params);

            float earlyWet = 0.0f, loudest = 0.0f;
            for (int i = 0; i < out.size(); ++i)
            {
                const float wet = std::max(std::abs(out.left[(size_t)i] - input.left[(size_t)i]),
                                           std::abs(out.right[(size_t)i] - input.right[(size_t)i]));
                if (i < first)
                    earlyWet = std::max(earlyWet, wet);
                loudest = std::max({ loudest, std::abs(out.left[(size_t)i]), std::abs(out.right[(size_t)i]) });
            }
            // The impulse through the two filters: about half its height at any of these rates.
            const auto onset
                = static_cast<float>(std::abs(out.left[(size_t)onsetAt] - input.left[(size_t)onsetAt]) / share);

            const bool onTime = !(earlyWet > 0.0f) && onset > 0.2f && onset < 1.0f;
            const bool bounded = loudest <= bound;
            if (!onTime || !bounded)
            {
                ++failures;
                ADD_FAILURE() << ms << " ms at " << rate << " Hz: wet before the echo " << earlyWet << ", echo onset "
                              << onset << " at sample " << onsetAt << " (" << share << " of it there), loudest sample "
                              << loudest << " (bound " << bound << ")";
            }
        }
    }
}
