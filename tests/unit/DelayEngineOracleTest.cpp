// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine against the literal model of its algorithm, across the parameter space, sample
// rates and block patterns a host may use.
#include <gtest/gtest.h>

#include "support/TestNames.h"

#include <cmath>

#include "audio/DelayEngine.h"
#include "support/Compare.h"
#include "support/Digest.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"
#include "support/HandTypedPresets.h"

namespace
{
struct OracleCase
{
    const char* name;
    std::function<void(ParameterValues&)> tweak;
    double bpm = 120.0;
    double rate = 48000.0;
    int block = 512; // 0: sizes vary from block to block
    double seconds = 2.0;
    bool automate = false; // new random parameters every block
};

void setOff(ParameterValues& r)
{
    r[Params::sync] = 0.0f;
}

const OracleCase oracleCases[] = {
    { "defaults", [](ParameterValues&) {} },
    { "time 10 ms", [](auto& r) { setOff(r), r[Params::timeMs] = 10.0f; } },
    { "time 2500 ms", [](auto& r) { setOff(r), r[Params::timeMs] = 2500.0f, r[Params::feedback] = 80.0f; }, 120.0,
      48000.0, 512, 6.5 },
    { "feedback 0", [](auto& r) { r[Params::feedback] = 0.0f; } },
    { "feedback 100", [](auto& r) { r[Params::feedback] = 100.0f, r[Params::mix] = 100.0f; } },
    { "ping-pong", [](auto& r) { r[Params::pingPong] = 1.0f; } },
    { "ping-pong, feedback 100, wobble 100",
      [](auto& r) { r[Params::pingPong] = 1.0f, r[Params::feedback] = 100.0f, r[Params::wobble] = 100.0f; } },
    { "wobble 100", [](auto& r) { r[Params::wobble] = 100.0f, r[Params::mix] = 100.0f; }, 120.0, 48000.0, 512, 3.0 },
    { "wobble 0, time 250", [](auto& r) { setOff(r), r[Params::timeMs] = 250.0f; } },
    { "duck 0", [](auto& r) { r[Params::duck] = 0.0f; } },
    { "duck 100, threshold -60", [](auto& r) { r[Params::duck] = 100.0f, r[Params::threshold] = -60.0f; } },
    { "duck 100, threshold 0", [](auto& r) { r[Params::duck] = 100.0f, r[Params::threshold] = 0.0f; } },
    { "duck 100, threshold -20", [](auto& r) { r[Params::duck] = 100.0f, r[Params::threshold] = -20.0f; } },
    { "release 20", [](auto& r) { r[Params::release] = 20.0f, r[Params::threshold] = -40.0f; } },
    { "release 2000", [](auto& r) { r[Params::release] = 2000.0f, r[Params::threshold] = -40.0f; } },
    { "mix 0", [](auto& r) { r[Params::mix] = 0.0f; } },
    { "mix 100", [](auto& r) { r[Params::mix] = 100.0f; } },
    { "cuts at their extremes: low 2000, high 500",
      [](auto& r) { r[Params::lowCut] = 2000.0f, r[Params::highCut] = 500.0f, r[Params::mix] = 100.0f; } },
    { "cuts wide open: low 20, high 20000",
      [](auto& r) { r[Params::lowCut] = 20.0f, r[Params::highCut] = 20000.0f, r[Params::feedback] = 90.0f; } },
    { "sync 40 BPM, 1/2", [](auto& r) { r[Params::division] = 0.0f; }, 40.0, 48000.0, 512, 6.0 },
    { "sync 90 BPM, 1/4T", [](auto& r) { r[Params::division] = 3.0f; }, 90.0 },
    { "sync 120 BPM, 1/16", [](auto& r) { r[Params::division] = 7.0f; }, 120.0 },
    { "sync 300 BPM, 1/8T", [](auto& r) { r[Params::division] = 6.0f; }, 300.0 },
    { "22.05 kHz", [](auto& r) { r[Params::wobble] = 60.0f, r[Params::duck] = 100.0f, r[Params::threshold] = -50.0f; },
      120.0, 22050.0 },
    { "44.1 kHz", [](auto& r) { r[Params::wobble] = 60.0f, r[Params::duck] = 100.0f, r[Params::threshold] = -50.0f; },
      120.0, 44100.0 },
    { "96 kHz", [](auto& r) { r[Params::wobble] = 60.0f, r[Params::duck] = 100.0f, r[Params::threshold] = -50.0f; },
      120.0, 96000.0, 512, 1.5 },
    { "192 kHz", [](auto& r) { r[Params::wobble] = 60.0f, r[Params::duck] = 100.0f, r[Params::threshold] = -50.0f; },
      120.0, 192000.0, 512, 1.0 },
    { "blocks of 1", [](auto& r) { r[Params::wobble] = 100.0f, r[Params::pingPong] = 1.0f; }, 120.0, 48000.0, 1, 1.2 },
    { "blocks of 7", [](auto& r) { r[Params::wobble] = 100.0f, r[Params::duck] = 100.0f; }, 120.0, 48000.0, 7 },
    { "blocks of 64", [](auto& r) { r[Params::wobble] = 100.0f, r[Params::duck] = 100.0f; }, 120.0, 48000.0, 64 },
    { "blocks of 4096", [](auto& r) { r[Params::wobble] = 100.0f, r[Params::duck] = 100.0f; }, 120.0, 48000.0, 4096 },
    { "blocks of varying size", [](auto& r) { r[Params::wobble] = 100.0f, r[Params::duck] = 100.0f; }, 120.0, 48000.0,
      0 },
    { "every parameter automated at every block", [](ParameterValues&) {}, 120.0, 44100.0, 0, 4.0, true },
};

ParameterValues randomRawValues(std::mt19937& rng)
{
    auto u = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // In host order, drawn from left to right.
    const float drawn[] = { u(0, 1) > 0.5f ? 1.0f : 0.0f,
                            std::floor(u(0, 8.99f)),
                            u(10, 2500),
                            u(0, 100),
                            u(0, 1) > 0.7f ? 1.0f : 0.0f,
                            u(20, 2000),
                            u(500, 20000),
                            u(0, 100),
                            u(0, 100),
                            u(-60, 0),
                            u(20, 2000),
                            u(0, 100) };
    ParameterValues values;
    for (std::size_t i = 0; i < std::size(drawn); ++i)
        values[i] = drawn[i];
    return values;
}

// The engine's output bit for bit: every path (SSE2, NEON, plain) on every machine gives the
// digest recorded for the run.
void expectRecordedSound(const StereoSignal& fromEngine)
{
    static const RecordedDigests recorded(OVESKA_ENGINE_DIGESTS);
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    Digest digest;
    digest.add(fromEngine.left.data(), fromEngine.left.size());
    digest.add(fromEngine.right.data(), fromEngine.right.size());
    const auto problem = recorded.check(std::string(test->test_suite_name()) + "." + test->name(), digest);
    EXPECT_TRUE(problem.empty()) << problem;
}

// Runs the engine and the model side by side and checks that they agree, and that neither is
// louder than its loop gain allows: a one-sample spike on an echo fails the bound even where the
// two happen to agree. Returns the engine's output.
StereoSignal expectEngineMatchesModel(double rate, const StereoSignal& input, const std::vector<int>& sizes,
                                      const std::vector<EngineParams>& perBlock)
{
    const auto paramsFor = [&perBlock](int b) { return perBlock[(size_t)b]; };
    DelayEngine engine;
    EngineOracle oracle;
    engine.prepare(rate);
    oracle.prepare(rate);
    const auto fromEngine = runInBlocks(engine, input, sizes, paramsFor);
    const auto fromOracle = runInBlocks(oracle, input, sizes, paramsFor);

    EXPECT_LT(largestDifference(fromEngine, fromOracle).largest, 1e-5f);
    expectRecordedSound(fromEngine);
    EXPECT_NEAR(engine.getDuckGain(), oracle.duckGain, 1e-6f);

    const float bound = loudestPossibleOutput(input, perBlock);
    EXPECT_LE(peakOf(fromEngine), bound) << "the engine is louder than its loop allows";
    EXPECT_LE(peakOf(fromOracle), bound) << "the model is louder than its loop allows";
    return fromEngine;
}

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineMatchesOracle : public testing::TestWithParam<OracleCase>
{
};
} // namespace

TEST_P(EngineMatchesOracle, WithinTenMicroUnits)
{
    const auto& c = GetParam();
    auto raw = defaultRawValues();
    c.tweak(raw);

    const auto input = makeTestProgramme(c.rate, c.seconds);
    const auto sizes = blockSizes(input.size(), c.block);
    std::vector<EngineParams> perBlock;
    std::mt19937 rng(11);
    for (size_t b = 0; b < sizes.size(); ++b)
        perBlock.push_back(makeEngineParams(c.automate ? randomRawValues(rng) : raw, c.bpm));

    const auto fromEngine = expectEngineMatchesModel(c.rate, input, sizes, perBlock);

    // The comparison means something only if echoes were there to compare.
    if (raw[Params::mix] > 0.0f || c.automate)
    {
        EXPECT_GT(largestDifference(fromEngine, input).largest, 1e-3f) << "no wet signal at all";
    }
}

INSTANTIATE_TEST_SUITE_P(ParameterSetsRatesAndBlocks, EngineMatchesOracle, testing::ValuesIn(oracleCases),
                         caseName<testing::TestParamInfo<OracleCase>>);

namespace
{
// Delays that land on, or a hair above, a whole number of samples: from the arithmetic of the
// time itself (140 ms at 48 kHz comes out one unit in the last place above 6720 samples), or from
// a glide that settles onto a whole-sample time from above. Continuous noise at -12 dBFS, long
// enough for the write position to pass the start of the line three times.
struct WholeSampleCase
{
    const char* name;
    double rate;
    std::function<void(ParameterValues&)> settings;
    std::function<void(ParameterValues&)> oneSecondLater = nullptr;
    int block = 512; // 0: sizes vary from block to block
    double bpm = 120.0;
};

void freeTime(ParameterValues& r, float ms)
{
    r[Params::sync] = 0.0f;
    r[Params::timeMs] = ms;
}

void loudWetOnly(ParameterValues& r)
{
    r[Params::feedback] = 0.0f;
    r[Params::duck] = 0.0f;
    r[Params::mix] = 100.0f;
}

const WholeSampleCase wholeSampleCases[] = {
    { "140 ms at 48 kHz", 48000.0, [](auto& r) { freeTime(r, 140.0f); } },
    { "17 ms at 48 kHz", 48000.0, [](auto& r) { freeTime(r, 17.0f); } },
    { "280 ms at 48 kHz, ping-pong", 48000.0, [](auto& r) { freeTime(r, 280.0f), r[Params::pingPong] = 1.0f; } },
    { "70 ms at 44.1 kHz", 44100.0, [](auto& r) { freeTime(r, 70.0f); } },
    { "350 ms at 44.1 kHz, feedback 100", 44100.0, [](auto& r) { freeTime(r, 350.0f), r[Params::feedback] = 100.0f; } },
    { "35 ms at 96 kHz, blocks of varying size", 96000.0, [](auto& r) { freeTime(r, 35.0f); }, nullptr, 0 },
    { "500 ms turned down to 250 ms at 48 kHz", 48000.0, [](auto& r) { freeTime(r, 500.0f), loudWetOnly(r); },
      [](auto& r) { r[Params::timeMs] = 250.0f; } },
    { "500 ms turned down to 250 ms at 44.1 kHz, feedback 80", 44100.0,
      [](auto& r) { freeTime(r, 500.0f), r[Params::feedback] = 80.0f; }, [](auto& r) { r[Params::timeMs] = 250.0f; } },
    { "1/4 switched to 1/8 at 120 BPM, 48 kHz", 48000.0, [](auto& r) { r[Params::division] = 1.0f, loudWetOnly(r); },
      [](auto& r) { r[Params::division] = 4.0f; } },
    { "1/4 switched to 1/8 at 120 BPM, 96 kHz, blocks of 64", 96000.0, [](auto& r) { r[Params::division] = 1.0f; },
      [](auto& r) { r[Params::division] = 4.0f; }, 64 },
    { "1/4 switched to 1/8 at 120 BPM, 44.1 kHz, blocks of varying size", 44100.0,
      [](auto& r) { r[Params::division] = 1.0f, r[Params::feedback] = 60.0f; },
      [](auto& r) { r[Params::division] = 4.0f; }, 0 },
    { "1/2 switched to 1/8 at 90 BPM, 48 kHz", 48000.0, [](auto& r) { r[Params::division] = 0.0f; },
      [](auto& r) { r[Params::division] = 4.0f; }, 512, 90.0 },
};

void PrintTo(const WholeSampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineMatchesOracleOnWholeSampleDelays : public testing::TestWithParam<WholeSampleCase>
{
};
} // namespace

TEST_P(EngineMatchesOracleOnWholeSampleDelays, ForSeveralPassesOfTheLine)
{
    const auto& c = GetParam();
    auto raw = defaultRawValues();
    c.settings(raw);

    const auto input = makeNoise(static_cast<int>(c.rate * 8.5), 0.25f);
    const auto sizes = blockSizes(input.size(), c.block);
    std::vector<EngineParams> perBlock;
    for (int b = 0, start = 0; b < static_cast<int>(sizes.size()); start += sizes[(size_t)b++])
    {
        if (c.oneSecondLater && start >= static_cast<int>(c.rate))
            c.oneSecondLater(raw);
        perBlock.push_back(makeEngineParams(raw, c.bpm));
    }

    expectEngineMatchesModel(c.rate, input, sizes, perBlock);
}

INSTANTIATE_TEST_SUITE_P(FixedAndAutomated, EngineMatchesOracleOnWholeSampleDelays, testing::ValuesIn(wholeSampleCases),
                         caseName<testing::TestParamInfo<WholeSampleCase>>);

namespace
{
// One of the block's parameters changes on its own, holds for a while and changes back. The engine
// works out what a block needs only when its parameters change, so it must notice each of them
// alone. Blocks of 64, continuous noise, so that every change is heard in the output.
struct SingleChangeCase
{
    const char* name;
    std::function<void(EngineParams&)> change;
};

const SingleChangeCase singleChangeCases[] = {
    { "delay", [](auto& p) { p.delayMs = 250.0f; } },       { "feedback", [](auto& p) { p.feedbackGain = 0.8f; } },
    { "ping-pong", [](auto& p) { p.pingPongOn = true; } },  { "low cut", [](auto& p) { p.lowCutHz = 900.0f; } },
    { "high cut", [](auto& p) { p.highCutHz = 1200.0f; } }, { "wobble", [](auto& p) { p.wobbleDepth = 0.7f; } },
    { "duck", [](auto& p) { p.duckDepth = 0.0f; } },        { "threshold", [](auto& p) { p.thresholdDb = -50.0f; } },
    { "release", [](auto& p) { p.releaseMs = 25.0f; } },    { "mix", [](auto& p) { p.wetGain = 0.9f; } },
};

void PrintTo(const SingleChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineMatchesOracleWhenOneParameterChanges : public testing::TestWithParam<SingleChangeCase>
{
};
} // namespace

TEST_P(EngineMatchesOracleWhenOneParameterChanges, AndChangesBack)
{
    constexpr double rate = 48000.0;
    auto raw = defaultRawValues();
    raw[Params::sync] = 0.0f;
    raw[Params::timeMs] = 60.0f;
    raw[Params::threshold] = -24.0f; // within the noise's level, so that the ducker works
    const auto before = makeEngineParams(raw, 120.0);
    auto changed = before;
    GetParam().change(changed);

    const auto input = makeNoise(static_cast<int>(rate * 1.2), 0.25f);
    const auto sizes = blockSizes(input.size(), 64);
    std::vector<EngineParams> perBlock;
    for (size_t b = 0; b < sizes.size(); ++b)
        perBlock.push_back(b >= sizes.size() / 3 && b < 2 * sizes.size() / 3 ? changed : before);

    expectEngineMatchesModel(rate, input, sizes, perBlock);
}

INSTANTIATE_TEST_SUITE_P(EachField, EngineMatchesOracleWhenOneParameterChanges, testing::ValuesIn(singleChangeCases),
                         caseName<testing::TestParamInfo<SingleChangeCase>>);

namespace
{
class FactoryPresetInSmallBlocks : public testing::TestWithParam<HandTypedPreset>
{
};
} // namespace

// Each factory preset as typed by hand, synced at 120 BPM, in the 64-frame blocks of a pedalboard:
// the sound of the presets as users meet them, the same to the last bit on every path and machine
// (the engine's render check on ARM64), and what the model makes of the same block settings.
TEST_P(FactoryPresetInSmallBlocks, SoundsAsTheModelAndAsRecorded)
{
    constexpr double rate = 48000.0;
    ParameterValues raw;
    for (std::size_t i = 0; i < numParameters; ++i)
        raw[i] = GetParam().values[i];

    const auto input = makeTestProgramme(rate, 2.5);
    const auto sizes = blockSizes(input.size(), 64);
    const std::vector<EngineParams> perBlock(sizes.size(), makeEngineParams(raw, 120.0));

    const auto fromEngine = expectEngineMatchesModel(rate, input, sizes, perBlock);
    EXPECT_GT(largestDifference(fromEngine, input).largest, 1e-3f) << "no echoes to compare";
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, FactoryPresetInSmallBlocks, testing::ValuesIn(handTypedPresets()),
                         [](const testing::TestParamInfo<HandTypedPreset>& testCase)
                         { return testNameFrom(testCase.param.name.c_str()); });
