// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's behaviour at the points a listener or a host would notice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "audio/DelayEngine.h"
#include "audio/StereoPair.h"
#include "support/Compare.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"

namespace
{
// Drives the delay engine with impulses, constants, noise and a test programme, then checks the
// output samples and the state its getters report. Most tests prepare an engine at a rate, feed it
// through the process helper, which cuts the signal into blocks that share one set of parameters,
// and measure the result. The helper is a template so that the engine and the model in
// EngineOracle can run the same input. It takes the signal by value, so a caller's input stays
// intact for comparison. An engine keeps its lines, glide and envelope between calls, so tests
// that need a fresh start make or prepare one.
template <typename Engine>
StereoSignal process(Engine& engine, StereoSignal signal, const EngineParams& params, int block = 512)
{
    // The sizes are worked out before the signal is moved into the run, since a moved-from signal
    // could no longer be relied on for its length.
    const auto sizes = blockSizes(signal.size(), block);
    return runInBlocks(engine, std::move(signal), sizes, [&](int) { return params; });
}

// Index of the largest magnitude in [from, to).
float peakIn(const std::vector<float>& x, int from, int to)
{
    // Taking the magnitude lets an echo of either polarity count, so the callers can compare
    // levels with plain bounds.
    return std::abs(x[(size_t)peakIndex(x, from, to)]);
}
} // namespace

TEST(DelayEngine, IsBuiltForTheVectorPathItsTestsExpect)
{
    // A build that fell back to another path would test that path twice and this one never.
    EXPECT_STREQ(stereo::pathName, OVESKA_EXPECTED_PATH);
}

// Prepares a new engine at each rate and checks its line length against the static calculation, so
// the two cannot drift apart. The higher-rate tests below rely on that calculation standing in for
// a real allocation.
TEST(DelayEngine, LinesAreSizedForTwoAndAHalfSecondsPlusModulation)
{
    struct Case
    {
        double rate;
        int length;
    };
    // The lengths are 2.6 seconds of frames plus 4: 48000 * 2.6 = 124800, and 4 more give 124804.
    // The refused rates all expect 114664, which is the same sum at 44100.
    const Case cases[] = {
        { 44100.0, 114664 },
        { 48000.0, 124804 },
        { 96000.0, 249604 },
        { 192000.0, 499204 },
        { 22050.0, 57334 },
        // rates a host should never send fall back to 44.1 kHz
        { 0.0, 114664 },
        { -1.0, 114664 },
        { 1000.0, 114664 },
        { std::nan(""), 114664 },
        { INFINITY, 114664 },
        { -INFINITY, 114664 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        DelayEngine engine;
        EXPECT_FALSE(engine.isPrepared());
        engine.prepare(c.rate);
        EXPECT_TRUE(engine.isPrepared());
        EXPECT_EQ(engine.getLineLength(), c.length);
        EXPECT_EQ(DelayEngine::lineLengthFor(c.rate), c.length);
    }
    DelayEngine engine;
    // Just above the limit: 1000.0 in the table falls back to 44.1 kHz, while 1000.5 is kept as
    // given.
    engine.prepare(1000.5);
    EXPECT_DOUBLE_EQ(engine.getSampleRate(), 1000.5) << "only rates up to 1000 Hz are refused";
}

// Walks one engine from a working state to a refused rate and back. While refused it must hand the
// audio through unchanged, and a later prepare at a usable rate must bring the echoes back.
TEST(DelayEngine, RatesTooHighForAnyLineLeaveTheAudioUntouched)
{
    // The loops reach the interleaved lines through int offsets, two floats a frame plus the
    // mirror frame: the longest line they can index, 2^30 - 1 frames, comes at 412977623 Hz. Such
    // a line takes 8 GB, so only its length is checked.
    EXPECT_EQ(DelayEngine::lineLengthFor(412977623.0), 1073741823);

    // Above that the engine must neither overflow nor throw, and stays unprepared.
    for (const double rate : { 412977624.0, 5.0e8, 1.0e9, 1.0e15, 1.7e308 })
    {
        SCOPED_TRACE(rate);
        DelayEngine engine;
        // Preparing at a good rate first gives the engine lines to lose, so the check after the
        // refused rate shows that they were dropped and not merely never made.
        engine.prepare(48000.0);
        // Before prepare(): were the rate accepted, it would fill gigabytes of line.
        ASSERT_EQ(DelayEngine::lineLengthFor(rate), 0);
        engine.prepare(rate);
        EXPECT_FALSE(engine.isPrepared()) << "the old lines are gone too";

        auto signal = makeTestProgramme(48000.0, 0.1);
        const auto out = process(engine, signal, plainEcho(10.0f, 50.0f));
        EXPECT_EQ(out.left, signal.left);
        EXPECT_EQ(out.right, signal.right);

        engine.prepare(48000.0);
        ASSERT_TRUE(engine.isPrepared()) << "a sane rate afterwards works again";
        const auto echoed = process(engine, makeImpulse(1000), plainEcho(10.0f));
        // 10 ms at 48 kHz is 480 samples, so the window from 470 to 500 holds the first echo and
        // leaves out the dry impulse.
        EXPECT_GT(peakIn(echoed.left, 470, 500), 0.2f);
        EXPECT_LT(peakIn(echoed.left, 470, 500), 1.0f);
    }
}

// Checks the delay in three stages: the conversion from division and tempo, the tempo remembered
// from block to block, and the two joined through makeEngineParams.
TEST(DelayEngine, SyncedDelaysFollowTheTempoAndFallBackTo120)
{
    struct Case
    {
        float division;
        double bpm;
        float expectedMs;
    };
    // A quarter note lasts 60000 / bpm ms, and the division scales it. Division 3 at 90 BPM is
    // 666.667 * 2/3 = 444.444 ms. Division 0 at 40 BPM gives 3000 ms, longer than the 2.6 seconds
    // a line holds, so this conversion does not limit the delay to the line.
    const Case cases[] = {
        { 0, 120, 1000.0f },
        { 1, 120, 500.0f },
        { 2, 120, 750.0f },
        { 3, 120, 333.3333f },
        { 4, 120, 250.0f },
        { 5, 120, 375.0f },
        { 6, 120, 166.6667f },
        { 7, 120, 125.0f },
        { 8, 120, 187.5f },
        { 3, 90, 444.4444f },
        { 0, 40, 3000.0f },
        { 7, 300, 50.0f },
        // the index is truncated toward zero and kept within the table
        { 2.9f, 120, 750.0f },
        { -1.0f, 120, 1000.0f },
        { 9.5f, 120, 187.5f },
        { std::nanf(""), 120, 1000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "division " << c.division << " at " << c.bpm);
        // The free time of 777 ms matches no expected value, so a case that wrongly fell through
        // to it would show.
        EXPECT_NEAR(blockDelayMs(1.0f, c.division, 777.0f, c.bpm), c.expectedMs, 1e-3f);
    }
    EXPECT_FLOAT_EQ(blockDelayMs(0.0f, 3.0f, 777.0f, 90.0), 777.0f) << "sync off uses the time";
    EXPECT_FLOAT_EQ(blockDelayMs(0.5f, 3.0f, 777.0f, 90.0), 777.0f) << "sync is on only above 0.5";

    // What each block plays at, as a host reports tempos block after block: a block without a
    // usable tempo keeps the last one given, and the fallback holds only until the first.
    struct TempoStep
    {
        std::optional<double> host;
        double used;
    };
    // A tempo counts as usable only above 1 BPM: 1.0 is ignored and 1.01 is taken. Negative values
    // and NaN are ignored in the same way as a missing tempo, both before the first usable one and
    // after it.
    const std::vector<std::vector<TempoStep>> sequences = {
        { { std::nullopt, 120.0 }, { 1.0, 120.0 }, { 0.5, 120.0 }, { -90.0, 120.0 }, { std::nan(""), 120.0 } },
        { { 1.01, 1.01 }, { std::nullopt, 1.01 } },
        { { 90.0, 90.0 },
          { std::nullopt, 90.0 },
          { std::nullopt, 90.0 },
          { 1.0, 90.0 },
          { std::nan(""), 90.0 },
          { 300.0, 300.0 },
          { -5.0, 300.0 },
          { 60.0, 60.0 } },
        { { std::nullopt, 120.0 }, { 75.0, 75.0 }, { std::nullopt, 75.0 } },
    };
    for (const auto& steps : sequences)
    {
        // The tempo object carries the last usable value, so every sequence needs its own. Sharing
        // one would let the end of a sequence replace the 120 BPM fallback at the start of the
        // next.
        HostTempo tempo;
        for (size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE(testing::Message()
                         << "block " << i << " of a sequence starting with " << steps.front().host.value_or(-1.0));
            EXPECT_DOUBLE_EQ(tempo.blockBpm(steps[i].host), steps[i].used);
        }
    }

    // "1/4" with no tempo from the host: 500 ms, 22050 samples at 44.1 kHz.
    auto raw = defaultRawValues();
    raw[Params::division] = 1.0f;
    EXPECT_FLOAT_EQ(makeEngineParams(raw, HostTempo {}.blockBpm(std::nullopt)).delayMs, 500.0f);
}

// Four values are set and the rest keep their defaults, so this also pins the defaults for duck,
// cuts, threshold and release. A change to those defaults has to be matched here.
TEST(DelayEngine, ParametersConvertToEngineUnits)
{
    auto raw = defaultRawValues();
    raw[Params::feedback] = 100.0f;
    raw[Params::pingPong] = 1.0f;
    raw[Params::wobble] = 25.0f;
    raw[Params::mix] = 0.0f;
    const auto p = makeEngineParams(raw, 120.0);
    // Full feedback maps to 0.95, not 1, which is 0.0095 for each percent. The other percentages
    // divide by 100, as 25 % wobble gives 0.25.
    EXPECT_FLOAT_EQ(p.feedbackGain, 0.95f);
    EXPECT_TRUE(p.pingPongOn);
    EXPECT_FLOAT_EQ(p.wobbleDepth, 0.25f);
    EXPECT_FLOAT_EQ(p.duckDepth, 0.7f);
    EXPECT_FLOAT_EQ(p.wetGain, 0.0f);
    EXPECT_FLOAT_EQ(p.lowCutHz, 150.0f);
    EXPECT_FLOAT_EQ(p.highCutHz, 6000.0f);
    EXPECT_FLOAT_EQ(p.thresholdDb, -30.0f);
    EXPECT_FLOAT_EQ(p.releaseMs, 300.0f);
    // Sync is on by default, so the delay comes from the default division and not from the free
    // time: 375 ms is what division 5 gives at 120 BPM.
    EXPECT_FLOAT_EQ(p.delayMs, 375.0f);
}

// Runs one cache through a chain of changes and compares every answer with a fresh
// makeEngineParams of the same values. The chain matters: a stale field can only show when the
// cache still holds the result of an earlier step.
TEST(EngineParamsCache, GivesWhatTheConversionGivesWhicheverValueChanged)
{
    // The same bits as a fresh conversion, field by field: == would take -0 for 0 and miss a NaN.
    const auto expectConversion = [](const EngineParams& got, const EngineParams& want)
    {
        const auto bits = [](float f)
        {
            std::uint32_t u;
            // Copying the bytes is the defined way to see a float's bits; reading it through an
            // integer pointer would break the aliasing rules.
            std::memcpy(&u, &f, sizeof u);
            return u;
        };
        EXPECT_EQ(bits(got.delayMs), bits(want.delayMs));
        EXPECT_EQ(bits(got.feedbackGain), bits(want.feedbackGain));
        EXPECT_EQ(got.pingPongOn, want.pingPongOn);
        EXPECT_EQ(bits(got.lowCutHz), bits(want.lowCutHz));
        EXPECT_EQ(bits(got.highCutHz), bits(want.highCutHz));
        EXPECT_EQ(bits(got.wobbleDepth), bits(want.wobbleDepth));
        EXPECT_EQ(bits(got.duckDepth), bits(want.duckDepth));
        EXPECT_EQ(bits(got.thresholdDb), bits(want.thresholdDb));
        EXPECT_EQ(bits(got.releaseMs), bits(want.releaseMs));
        EXPECT_EQ(bits(got.wetGain), bits(want.wetGain));
    };

    // Each value on its own to another and back, with sync off where the free time is heard and
    // on where the division and the tempo are; then the values a host should never send.
    EngineParamsCache cache;
    auto values = defaultRawValues();
    double bpm = 120.0;
    const auto step = [&](const std::string& what)
    {
        SCOPED_TRACE(what);
        expectConversion(cache.of(values, bpm), makeEngineParams(values, bpm));
    };
    step("first block");
    step("nothing changed");
    for (const auto* row : Params::all)
    {
        // Sync is set before the old value is read, because sync is itself one of the rows. On its
        // own turn it is then 1, changes to 0 and goes back to 1.
        values[Params::sync] = row == &Params::timeMs ? 0.0f : 1.0f;
        const float before = values[*row];
        // Numbers jump to the end of their range. The other kinds flip around 0.5, so a choice
        // with a stored index of 5 goes to 0, and one at 0 goes to 1.
        values[*row] = row->kind == Params::Kind::number ? row->end : (before > 0.5f ? 0.0f : 1.0f);
        step(std::string(row->id) + " changed");
        values[*row] = before;
        step(std::string(row->id) + " back");
    }
    values[Params::sync] = 1.0f;
    bpm = 90.0;
    step("another tempo");
    // With sync on, the free time would not reach the delay, and the steps to 0 and -0 would test
    // nothing.
    values[Params::sync] = 0.0f;
    values[Params::timeMs] = 0.0f;
    step("time 0");
    values[Params::timeMs] = -0.0f;
    step("time -0");
    values[Params::mix] = std::numeric_limits<float>::quiet_NaN();
    step("mix not a number");
    // NaN is unequal even to itself, so asking twice with the same NaN covers a cache that must
    // decide whether anything changed when an ordinary comparison cannot tell it.
    step("mix still not a number");
}

// Follows the smoothed delay through a first block, a jump and a new prepare. The first block
// takes its target at once, 250 ms * 48 = 12000 samples, while later targets are approached by a
// fixed share of the remaining distance per sample.
TEST(DelayEngine, FirstBlockStartsAtItsDelayAndLaterChangesGlide)
{
    DelayEngine engine;
    engine.prepare(48000.0);
    EXPECT_LT(engine.getSmoothedDelay(), 0.0) << "unset until the first block";

    std::vector<float> l(1, 0.0f), r(1, 0.0f);
    engine.process(l.data(), r.data(), 1, plainEcho(250.0f));
    EXPECT_NEAR(engine.getSmoothedDelay(), 12000.0, 1e-9);

    // A jump to 500 ms: after 2000 samples about 63 % of the way there, after 20000 all of it.
    std::vector<float> silence(2000, 0.0f), silenceR(2000, 0.0f);
    engine.process(silence.data(), silenceR.data(), 2000, plainEcho(500.0f));
    // Each sample covers 0.0005 of what is left, so 0.9995^2000, about 0.368, of the 12000 samples
    // remains. The delay stands near 19586 at this point.
    const double expected = 24000.0 - 12000.0 * std::pow(1.0 - 0.0005, 2000);
    EXPECT_NEAR(engine.getSmoothedDelay(), expected, 1e-6);
    EXPECT_NEAR((engine.getSmoothedDelay() - 12000.0) / 12000.0, 1.0 - std::exp(-1.0), 1e-3);
    // Ten more blocks bring the total to 22000 samples at the new target, which leaves about 0.2
    // of a sample to go. The expected value therefore still uses the formula instead of a flat
    // 24000.
    for (int i = 0; i < 10; ++i)
        engine.process(silence.data(), silenceR.data(), 2000, plainEcho(500.0f));
    EXPECT_NEAR(engine.getSmoothedDelay(), 24000.0 - 12000.0 * std::pow(1.0 - 0.0005, 22000), 1e-6);

    // A new prepare forgets the glide.
    engine.prepare(48000.0);
    engine.process(l.data(), r.data(), 1, plainEcho(100.0f));
    EXPECT_NEAR(engine.getSmoothedDelay(), 4800.0, 1e-9);
}

// Compares an engine with a past at 48 kHz with one that has none, both prepared at the new rate.
// The parameters stay the same throughout, so anything derived from them and the old rate would be
// reused unless prepare discards it.
TEST(DelayEngine, PreparedAgainAtAnotherRateItSoundsAsANewEngineThere)
{
    // Whatever the engine kept from the first rate for blocks with these parameters must go.
    const auto params = makeEngineParams(defaultRawValues(), 120.0);
    const auto input = makeNoise(24000, 0.25f);
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        DelayEngine reused, fresh;
        reused.prepare(48000.0);
        // The engine writes its output over its input, so the warm-up works on a copy and both
        // later runs still get the original noise.
        auto first = input;
        reused.process(first.left.data(), first.right.data(), first.size(), params);

        reused.prepare(rate);
        fresh.prepare(rate);
        const auto sizes = blockSizes(input.size(), 64);
        const auto fromReused = runInBlocks(reused, input, sizes, [&](int) { return params; });
        const auto fromFresh = runInBlocks(fresh, input, sizes, [&](int) { return params; });
        EXPECT_LE(largestDifference(fromReused, fromFresh).largest, 0.0f) << "bit for bit";
    }
}

TEST(DelayEngine, EchoesArriveAtTheDelayAndDecayEvenAtFullFeedback)
{
    struct Case
    {
        double rate;
        float timeMs;
        float feedback;
    };
    const Case cases[] = { { 48000.0, 250.0f, 100.0f }, { 44100.0, 100.0f, 60.0f }, { 96000.0, 40.0f, 100.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.timeMs << " ms, feedback " << c.feedback);
        DelayEngine engine;
        engine.prepare(c.rate);
        const int delay = (int)std::lround(c.timeMs * 0.001 * c.rate);
        // Twelve delays of signal leave room for the tenth window, which ends at ten and a half.
        const auto out = process(engine, makeImpulse(delay * 12), plainEcho(c.timeMs, c.feedback));

        float previous = 1.0f;
        for (int k = 1; k <= 10; ++k)
        {
            // Each window reaches half a delay to either side of its echo, so neighbouring windows
            // meet without overlapping. For 250 ms at 48 kHz the first spans samples 6000 to
            // 18000.
            SCOPED_TRACE(k);
            // each pass through the filters lags the peak by a few samples more
            const int at = peakIndex(out.left, k * delay - delay / 2, k * delay + delay / 2);
            EXPECT_GE(at, k * delay) << "never early";
            // The allowance grows with the number of passes: the first echo may lag by 4 samples,
            // the tenth by 40.
            EXPECT_LE(at, k * delay + 4 * k) << "the k-th echo comes k delays after the impulse";
            const float level = peakIn(out.left, k * delay - delay / 2, k * delay + delay / 2);
            EXPECT_LT(level, previous) << "each repeat is quieter than the one before";
            EXPECT_GT(level, 0.0f);
            previous = level;
        }
    }
}

TEST(DelayEngine, EachRepeatLosesAtLeastTheLoopGainWhateverTheCuts)
{
    // Neither filter amplifies at any frequency, so at full feedback every repeat carries at most
    // 0.95 squared of the energy of the one before. An impulse and a 250 ms delay keep the repeats
    // apart, so each can be measured on its own.
    constexpr int delay = 12000;
    const auto energyOfRepeat = [](const StereoSignal& s, int k)
    {
        double e = 0.0;
        for (int i = k * delay - delay / 2; i < k * delay + delay / 2; ++i)
            e += static_cast<double>(s.left[(size_t)i]) * static_cast<double>(s.left[(size_t)i]);
        return e;
    };
    struct Case
    {
        float lowCutHz, highCutHz;
        double leastRatio; // wide open, the loop keeps most of the 0.9025: 0.92 would fall below this
    };
    // Only the wide-open case has a real lower limit. With narrower cuts the filters may remove
    // any amount, so a least ratio of 0 leaves just the upper limit in force.
    const Case cases[] = { { 20.0f, 20000.0f, 0.78 }, { 150.0f, 6000.0f, 0.0 }, { 2000.0f, 500.0f, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lowCutHz << " / " << c.highCutHz);
        auto params = plainEcho(250.0f, 100.0f);
        params.lowCutHz = c.lowCutHz;
        params.highCutHz = c.highCutHz;
        DelayEngine engine;
        engine.prepare(48000.0);
        const auto out = process(engine, makeImpulse(delay * 10), params);
        for (int k = 2; k < 9; ++k)
        {
            SCOPED_TRACE(k);
            const double ratio = energyOfRepeat(out, k + 1) / energyOfRepeat(out, k);
            // The limit is 0.9025, as energy goes with the square of the 0.95 gain, and the factor
            // 1.0001 leaves room for rounding.
            EXPECT_LE(ratio, 0.95 * 0.95 * 1.0001);
            EXPECT_GE(ratio, c.leastRatio);
        }
    }

    // A loop gain above 0.95, which no parameter gives, is held at 0.95.
    auto over = plainEcho(30.0f, 100.0f);
    over.feedbackGain = 1.5f;
    DelayEngine atLimit, beyond;
    atLimit.prepare(48000.0);
    beyond.prepare(48000.0);
    // Two seconds hold about 66 passes of a 30 ms loop, so a gain even slightly different from
    // 0.95 has time to show in the exact comparison.
    const auto input = makeTestProgramme(48000.0, 2.0);
    const auto limited = process(atLimit, input, plainEcho(30.0f, 100.0f));
    const auto clamped = process(beyond, input, over);
    EXPECT_EQ(limited.left, clamped.left);
    EXPECT_EQ(limited.right, clamped.right);
}

// Uses one engine for two runs in a row. The first must return the dry input exactly while the
// lines fill, and the second depends on those lines still holding their contents.
TEST(DelayEngine, MixZeroPassesTheInputWhileTheTailBuilds)
{
    DelayEngine engine;
    engine.prepare(48000.0);
    const auto input = makeTestProgramme(48000.0, 1.0);
    const auto out = process(engine, input, plainEcho(200.0f, 70.0f, 0.0f));
    for (int i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ(out.left[(size_t)i], input.left[(size_t)i]) << i;
        ASSERT_EQ(out.right[(size_t)i], input.right[(size_t)i]) << i;
    }

    // Raising the mix reveals the echoes that were circulating all along.
    auto silence = makeConstant(9600, 0.0f);
    // The 9600 silent samples are one 200 ms delay, so whatever is heard was stored during the
    // first run. The loop gain in the bound below is 0.7 * 0.95 = 0.665.
    const auto revealed = process(engine, silence, plainEcho(200.0f, 70.0f, 100.0f));
    EXPECT_GT(peakIn(revealed.left, 0, 9600), 0.01f);
    EXPECT_LT(peakIn(revealed.left, 0, 9600), loudestPossibleOutput(1.0f, 1.0f, 0.7f * 0.0095f * 100.0f));
}

TEST(DelayEngine, PingPongAlternatesSidesFromAMonoSource)
{
    DelayEngine engine;
    engine.prepare(48000.0);
    auto params = plainEcho(100.0f, 80.0f);
    params.pingPongOn = true;
    const int delay = 4800;
    const auto out = process(engine, makeImpulse(delay * 5), params);

    for (int k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE(k);
        // The window opens 100 samples early and closes 400 late, far less than the 4800 between
        // echoes. The first starts at 4700, well clear of the dry impulse, which would otherwise
        // break the check for a silent side.
        const int from = k * delay - 100, to = k * delay + 400;
        const float l = peakIn(out.left, from, to), r = peakIn(out.right, from, to);
        const bool leftTurn = (k % 2) == 1;
        EXPECT_GT(leftTurn ? l : r, 0.01f);
        EXPECT_LT(leftTurn ? l : r, 1.0f);
        EXPECT_LT(leftTurn ? r : l, 1e-6f) << "the other side is silent";
    }
}

// Holds a constant level until the detector settles, then reads gain and envelope from the engine.
// The output is ignored, since the echoes are not what is measured.
TEST(DelayEngine, DuckingFollowsTheDryInputLevel)
{
    struct Case
    {
        const char* what;
        float inputDb, thresholdDb, duckPercent, expectedGain;
    };
    // The gains are decibels turned into factors: 10.5 dB down is 10^(-10.5/20) = 0.29854, and the
    // -30 dB floor is 10^(-30/20) = 0.031623.
    const Case cases[] = {
        { "6 dB over, duck 70: 10.5 dB down", -24.0f, -30.0f, 70.0f, 0.29854f },
        { "12 dB over, duck 100: the -30 dB floor", -6.0f, -30.0f, 100.0f, 0.031623f },
        { "far over, duck 100: still the floor", 0.0f, -60.0f, 100.0f, 0.031623f },
        { "duck 0 never reduces", 0.0f, -60.0f, 0.0f, 1.0f },
        { "an envelope at the threshold gives nothing", -30.0f, -30.0f, 100.0f, 1.0f },
        { "below the threshold", -40.0f, -30.0f, 100.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto raw = defaultRawValues();
        raw[Params::threshold] = c.thresholdDb;
        raw[Params::duck] = c.duckPercent;
        DelayEngine engine;
        engine.prepare(48000.0);
        // A full second at 48 kHz gives the envelope time to reach the input level, which the
        // check in decibels below needs to within 0.01.
        process(engine, makeConstant(48000, std::pow(10.0f, c.inputDb / 20.0f)), makeEngineParams(raw, 120.0));
        EXPECT_NEAR(engine.getDuckGain(), c.expectedGain, 2e-4f);
        EXPECT_NEAR(20.0f * std::log10(engine.getEnvelope()), c.inputDb, 0.01f);
    }
}

TEST(DelayEngine, DuckingRecoversWithTheReleaseTimeAndNeverFasterThan10ms)
{
    const auto recoveryAfterLoudInput = [](float releaseMs)
    {
        auto raw = defaultRawValues();
        raw[Params::duck] = 100.0f;
        raw[Params::release] = releaseMs;
        auto params = makeEngineParams(raw, 120.0);
        // Written straight into the engine's parameters, so that 1 ms reaches the engine itself
        // whatever the conversion makes of such a value.
        params.releaseMs = releaseMs; // below the parameter's range on purpose
        DelayEngine engine;
        engine.prepare(48000.0);
        process(engine, makeConstant(9600, 1.0f), params);
        std::vector<float> gains; // one a millisecond, for two seconds
        std::vector<float> l(48, 0.0f), r(48, 0.0f);
        for (int i = 0; i < 2000; ++i)
        {
            // The buffers hold the previous block's echoes after each call. Without clearing them,
            // those echoes would come back as dry input and keep the detector up, and the recovery
            // would not be measured against silence.
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            engine.process(l.data(), r.data(), 48, params);
            gains.push_back(engine.getDuckGain());
        }
        return gains;
    };

    const auto at1 = recoveryAfterLoudInput(1.0f);
    const auto at10 = recoveryAfterLoudInput(10.0f);
    const auto at300 = recoveryAfterLoudInput(300.0f);
    EXPECT_EQ(at1, at10) << "a release below 10 ms acts as 10 ms";
    // A block of 48 samples lasts 1 ms at 48 kHz, so entry 400 is the gain 401 ms after the loud
    // input ended.
    EXPECT_GT(at10[400], 0.99f) << "the detector has fallen and 10 ms released the gain";
    EXPECT_LT(at300[400], 0.8f) << "a longer release recovers more slowly";
    EXPECT_NEAR(at300.back(), 1.0f, 0.05f) << "recovered two seconds later";
    EXPECT_LT(at300.front(), 0.1f) << "still ducked right after the input stops";
}

// Reads the delay after every sample and keeps its extremes and its largest step. The range shows
// that the depth is respected, the step that the movement has no breaks.
TEST(DelayEngine, WobbleMovesTheDelaySmoothlyWithinItsDepth)
{
    // Block size 1 shows the delay of every sample. Three seconds cross several wraps of both phases.
    struct Case
    {
        double rate;
        float wobblePercent;
        double depthMs; // 4 ms at 100 %
    };
    const Case cases[]
        = { { 44100.0, 100.0f, 4.0 }, { 48000.0, 50.0f, 2.0 }, { 22050.0, 100.0f, 4.0 }, { 192000.0, 100.0f, 4.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, wobble " << c.wobblePercent);
        auto params = plainEcho(250.0f);
        params.wobbleDepth = c.wobblePercent * 0.01f;
        DelayEngine engine;
        engine.prepare(c.rate);
        double previous = 0.0, largestStep = 0.0, lowest = 1e9, highest = 0.0;
        float l = 0.0f, r = 0.0f;
        for (int i = 0; i < (int)(c.rate * 3.0); ++i)
        {
            engine.process(&l, &r, 1, params);
            const double d = engine.getLastDelaySamples();
            // The first sample has no predecessor. Measured from the initial 0, it would count the
            // whole delay, 11025 samples at 44.1 kHz, as a jump.
            if (i > 0)
                largestStep = std::max(largestStep, std::abs(d - previous));
            previous = d;
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        const double msPerSample = 1000.0 / c.rate;
        EXPECT_LT(largestStep, 0.1) << "no jump when a phase wraps";
        EXPECT_GE(lowest * msPerSample, 250.0 - c.depthMs - 1e-6);
        EXPECT_LE(highest * msPerSample, 250.0 + c.depthMs + 1e-6);
        // The full swing would be twice the depth. At 4 ms the delay may cover 8 ms and must cover
        // more than 6.4, so a wobble that barely moves fails too.
        EXPECT_GT((highest - lowest) * msPerSample, 1.6 * c.depthMs) << "it does move, by most of its depth";
    }

    // Wobble 0 while the time glides from 250 to 500 ms: the delay is the glided time, sample by sample.
    DelayEngine still;
    still.prepare(44100.0);
    float l = 0.0f, r = 0.0f;
    // The first block sets the delay to 250 ms without a glide, so the loop below starts from a
    // settled 11025 samples and sees only the move towards 22050.
    still.process(&l, &r, 1, plainEcho(250.0f));
    const double start = still.getSmoothedDelay();
    for (int i = 0; i < 5000; ++i)
    {
        still.process(&l, &r, 1, plainEcho(500.0f));
        ASSERT_DOUBLE_EQ(still.getLastDelaySamples(), still.getSmoothedDelay()) << "wobble 0 leaves the glided time";
    }
    EXPECT_GT(still.getSmoothedDelay() - start, 0.8 * (22050.0 - 11025.0)) << "the time did glide meanwhile";
}

// Runs each odd depth against an engine given the limit it should act as, which must match
// exactly, and against the model given the same odd depth, which must match closely. The model
// therefore has to hold the depth within its range as well.
TEST(DelayEngine, WobbleDepthOutsideItsRangeIsHeldWithinIt)
{
    // The host's parameters give 0..1, but any caller can fill in the parameters, a NaN included.
    struct Case
    {
        float given, heldAt;
    };
    const Case cases[]
        = { { std::nanf(""), 0.0f }, { -0.5f, 0.0f }, { -INFINITY, 0.0f }, { 2.5f, 1.0f }, { INFINITY, 1.0f } };
    const auto input = makeTestProgramme(48000.0, 0.5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wobble depth " << c.given);
        auto given = plainEcho(20.0f, 60.0f);
        auto held = given;
        given.wobbleDepth = c.given;
        held.wobbleDepth = c.heldAt;
        DelayEngine engine, reference;
        EngineOracle oracle;
        engine.prepare(48000.0);
        reference.prepare(48000.0);
        oracle.prepare(48000.0);

        const auto out = process(engine, input, given, 64);
        const auto expected = process(reference, input, held, 64);
        EXPECT_EQ(out.left, expected.left);
        EXPECT_EQ(out.right, expected.right);
        const auto modelled = process(oracle, input, given, 64);
        for (int i = 0; i < input.size(); ++i)
        {
            ASSERT_NEAR(out.left[(size_t)i], modelled.left[(size_t)i], 1e-5f) << i;
            ASSERT_NEAR(out.right[(size_t)i], modelled.right[(size_t)i], 1e-5f) << i;
        }
    }
}

// Puts ten bad samples on the left, then an impulse on both sides much later. If a bad value
// entered the lines or filters, feedback would keep it circulating and spoil everything after it.
TEST(DelayEngine, NonFiniteInputNeverSilencesTheEchoes)
{
    const float bad[] = { std::nanf(""), INFINITY, -INFINITY };
    for (const bool pingPong : { false, true })
        for (const float value : bad)
        {
            SCOPED_TRACE(testing::Message() << value << (pingPong ? " ping-pong" : ""));
            auto params = plainEcho(50.0f, 90.0f);
            params.pingPongOn = pingPong;
            DelayEngine engine;
            EngineOracle oracle;
            engine.prepare(48000.0);
            oracle.prepare(48000.0);

            // A poisoned stretch on the left, then a clean impulse.
            StereoSignal input = makeConstant(48000, 0.0f);
            for (int i = 100; i < 110; ++i)
                input.left[(size_t)i] = value;
            input.left[24000] = input.right[24000] = 1.0f;

            const auto out = process(engine, input, params, 256);
            const auto modelled = process(oracle, input, params, 256);
            EXPECT_FALSE(std::isfinite(out.left[100])) << "the dry sample itself is passed on unchanged";
            // The check starts after the last bad sample, because the dry path passes samples 100
            // to 109 on as they are. The echo of that stretch, 2400 samples later, falls inside
            // the checked range and must be finite.
            for (int i = 110; i < 48000; ++i)
            {
                ASSERT_TRUE(std::isfinite(out.left[(size_t)i]) && std::isfinite(out.right[(size_t)i])) << i;
                ASSERT_NEAR(out.left[(size_t)i], modelled.left[(size_t)i], 1e-5f) << i;
                ASSERT_NEAR(out.right[(size_t)i], modelled.right[(size_t)i], 1e-5f) << i;
            }
            // The poisoned side: both routings echo the impulse there first.
            const float echo = peakIn(out.left, 24000 + 2300, 24000 + 2700);
            EXPECT_GT(echo, 0.05f) << "the later impulse still echoes";
            EXPECT_LT(echo, 1.0f);
        }
}
