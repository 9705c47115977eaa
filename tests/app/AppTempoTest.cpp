// SPDX-License-Identifier: AGPL-3.0-or-later
// The app's tempo: typed, tapped, kept between runs, and the play head's choice between it and
// the JACK transport's.
#include <gtest/gtest.h>

#include "app/AppPlayHead.h"
#include "app/AppTempo.h"
#include "app/JackTransport.h"
#include "support/TestNames.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
// Checks the tempo rules with tables of cases and a few single tests, none of which needs a
// running JACK server or a real clock. Times are plain millisecond numbers passed in, so pauses
// and hold times are exact. Tap cases go through TapTempo and typed text through AppTempo::parse.
// AppTempo objects built in turn on one property set then show what is kept. The last tests give
// an AppTempo and an unopened JackTransport to AppPlayHead and check which tempo it picks.
struct TapCase
{
    const char* name;
    std::vector<double> tapsMs;
    std::optional<double> bpm; // after the last tap
};

// The tempo is 60000 over the mean gap, which is the span from first to last counted tap divided
// by one less than their number. For 0, 500, 1200, 1800 that is 1800 / 3 = 600 ms, so 100 BPM. A
// gap of 2000 ms or more, or a time earlier than the previous tap, makes the new tap the first of
// a new count.
const TapCase tapCases[] = {
    { "four taps 600 ms apart", { 0, 600, 1200, 1800 }, 100.0 },
    { "three taps are not enough", { 0, 600, 1200 }, std::nullopt },
    { "uneven taps are averaged", { 0, 500, 1200, 1800 }, 100.0 },
    { "a long pause starts over", { 0, 600, 1200, 1800, 5000, 5500, 6000 }, std::nullopt },
    { "counted again after the pause", { 0, 400, 800, 3000, 3600, 4200, 4800 }, 100.0 },
    { "a clock going backwards starts over", { 1000, 1600, 2200, 100, 700, 1300 }, std::nullopt },
    { "only the latest sixteen count",
      { 0,    300,  600,  900,  1200, 1500, 1800, 2100, 2400, 2700,  3000,  3300,  3600,  3900,  4200,  4500,
        5100, 5700, 6300, 6900, 7500, 8100, 8700, 9300, 9900, 10500, 11100, 11700, 12300, 12900, 13500, 14100 },
      100.0 },
    // Gaps of 700, 680, ... 320 ms: the latest sixteen taps span the last fifteen gaps, 600 down to
    // 320 ms, 6900 ms in all, 460 ms on average. One tap more or fewer kept gives another tempo.
    { "a player speeding up is followed through the latest sixteen",
      { 0,    700,  1380, 2040, 2680, 3300, 3900, 4480, 5040, 5580, 6100,
        6600, 7080, 7540, 7980, 8400, 8800, 9180, 9540, 9880, 10200 },
      60000.0 / 460.0 },
    // Without the pause starting over, the eight taps would span 5600 ms: 75 BPM.
    { "a pause of exactly two seconds starts over", { 0, 600, 1200, 1800, 3800, 4400, 5000, 5600 }, 100.0 },
    { "a pause just short of two seconds keeps counting", { 0, 600, 1200, 1800, 3799.5 }, 60000.0 / (3799.5 / 4) },
};

class Taps : public testing::TestWithParam<TapCase>
{
};
} // namespace

TEST_P(Taps, GiveTheAverageTempoOnceThereAreFour)
{
    TapTempo taps;
    // Overwritten by each tap, so an earlier tempo does not survive a restart: after the long
    // pause the third new tap must give nothing again.
    std::optional<double> bpm;
    for (const auto t : GetParam().tapsMs)
        bpm = taps.tap(t);
    // Must stop the test on a mismatch, since the expected value is dereferenced below.
    ASSERT_EQ(bpm.has_value(), GetParam().bpm.has_value());
    if (bpm.has_value())
    {
        EXPECT_NEAR(*bpm, *GetParam().bpm, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Taps, testing::ValuesIn(tapCases), caseName<testing::TestParamInfo<TapCase>>);

namespace
{
struct TypedCase
{
    const char* name;
    const char* typed;
    std::optional<double> bpm;
};

// Both limits are inclusive, and the nearest tenths outside them, 19.9 and 300.1, are refused
// rather than clamped.
const TypedCase typedCases[] = {
    { "whole number", "100", 100.0 },
    { "tenths", "97.5", 97.5 },
    { "rounded to tenths", "97.46", 97.5 },
    { "with its unit", " 140 bpm ", 140.0 },
    { "lowest", "20", 20.0 },
    { "highest", "300", 300.0 },
    { "too slow", "19.9", std::nullopt },
    { "too fast", "300.1", std::nullopt },
    { "negative", "-100", std::nullopt },
    { "empty", "", std::nullopt },
    { "words", "fast", std::nullopt },
    { "two points", "1.2.3", std::nullopt },
    { "exponent", "1e2", std::nullopt },
};

class TypedTempo : public testing::TestWithParam<TypedCase>
{
};
} // namespace

TEST_P(TypedTempo, IsReadAsAUserMeansIt)
{
    // Compares optionals, so refused text must give no value at all, and a rounded one must be
    // exactly the nearest tenth: 97.46 gives 97.5.
    EXPECT_EQ(AppTempo::parse(GetParam().typed), GetParam().bpm);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedTempo, testing::ValuesIn(typedCases), caseName<testing::TestParamInfo<TypedCase>>);

TEST(AppTempo, DefaultsTo120AndKeepsTypedAndTappedTempoInTheSettings)
{
    // Outlives the AppTempo objects below. Each block destroys its own before the next is built,
    // so a tempo can pass between them only through these settings.
    juce::PropertySet settings;
    {
        const AppTempo fresh(&settings);
        EXPECT_EQ(fresh.bpm(), 120.0);
        EXPECT_EQ(fresh.source(), TempoSource::typed);
    }
    {
        AppTempo tempo(&settings);
        tempo.setTyped(100.0);
    }
    {
        const AppTempo again(&settings);
        EXPECT_EQ(again.bpm(), 100.0);
        EXPECT_EQ(again.source(), TempoSource::typed);
    }
    {
        AppTempo tempo(&settings);
        // Three equal gaps of 615 ms; the fourth tap is the first to give a tempo, which replaces
        // the typed 100.
        for (const double t : { 0.0, 615.0, 1230.0, 1845.0 })
            tempo.tap(t);
        EXPECT_EQ(tempo.bpm(), 97.6); // 60000 / 615, to a tenth
    }
    const AppTempo tapped(&settings);
    EXPECT_EQ(tapped.bpm(), 97.6);
    EXPECT_EQ(tapped.source(), TempoSource::tapped);
}

TEST(AppTempo, ADamagedSettingIsIgnored)
{
    for (const char* kept : { "", "fast", "0", "100000", "nan" })
    {
        SCOPED_TRACE(kept);
        juce::PropertySet settings;
        settings.setValue("tempoBpm", kept);
        // Set so that a bad tempo has to discard this flag too: the source must fall back to typed
        // along with the 120.
        settings.setValue("tempoTapped", true);
        const AppTempo tempo(&settings);
        EXPECT_EQ(tempo.bpm(), 120.0);
        EXPECT_EQ(tempo.source(), TempoSource::typed);
    }
}

TEST(TempoText, NamesItsSource)
{
    // One decimal is shown even for whole tempos, and a typed tempo has no prefix.
    EXPECT_EQ(tempoText(TempoSource::jack, 90.0), "JACK 90.0 BPM");
    EXPECT_EQ(tempoText(TempoSource::tapped, 97.5), "Tap 97.5 BPM");
    EXPECT_EQ(tempoText(TempoSource::typed, 120.0), "120.0 BPM");
}

namespace
{
struct Step
{
    // On the same clock for all steps of a case; the hold is measured between these times.
    double atMs;
    std::optional<double> jackBpm; // what the transport said in this block
    double bpm; // what plays
    TempoSource source;
};

struct ChoiceCase
{
    const char* name;
    std::vector<Step> steps;
};

// The hold runs from the last block in which JACK gave a tempo. With that at 0, a block at 1000
// without one still plays 90, and one at 1001 plays the own 100.
const ChoiceCase choiceCases[] = {
    { "own tempo without JACK", { { 0, std::nullopt, 100, TempoSource::typed } } },
    { "JACK's tempo, followed", { { 0, 90, 90, TempoSource::jack }, { 10, 120, 120, TempoSource::jack } } },
    { "a locate keeps JACK's",
      { { 0, 90, 90, TempoSource::jack },
        { 10, std::nullopt, 90, TempoSource::jack },
        { 1000, std::nullopt, 90, TempoSource::jack },
        { 1010, 90, 90, TempoSource::jack } } },
    { "the master gone, the own tempo again",
      { { 0, 90, 90, TempoSource::jack },
        { 1001, std::nullopt, 100, TempoSource::typed },
        { 1002, std::nullopt, 100, TempoSource::typed } } },
    { "a master back later",
      { { 0, 90, 90, TempoSource::jack },
        { 5000, std::nullopt, 100, TempoSource::typed },
        { 5001, 140, 140, TempoSource::jack } } },
};

class PlayHeadChoice : public testing::TestWithParam<ChoiceCase>
{
};
} // namespace

TEST_P(PlayHeadChoice, FollowsJackAndHoldsThroughALocate)
{
    juce::PropertySet settings;
    AppTempo own(&settings);
    // Differs from the default 120 and from the JACK tempos in the table, so a wrong choice shows
    // in the number as well as in the source.
    own.setTyped(100.0);
    const JackTransport transport;
    // One play head serves all steps of a case, because a choice without a JACK tempo depends on
    // the earlier calls.
    const AppPlayHead playHead(transport, own);
    for (const auto& step : GetParam().steps)
    {
        SCOPED_TRACE(step.atMs);
        const auto choice = playHead.choose(step.jackBpm, step.atMs);
        EXPECT_EQ(choice.bpm, step.bpm);
        EXPECT_EQ(choice.source, step.source);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayHeadChoice, testing::ValuesIn(choiceCases),
                         caseName<testing::TestParamInfo<ChoiceCase>>);

TEST(AppPlayHead, GivesTheOwnTempoToTheProcessorWithoutJack)
{
    juce::PropertySet settings;
    AppTempo own(&settings);
    const JackTransport transport; // not open: no server
    const AppPlayHead playHead(transport, own);
    // Set after the play head was built, so the play head has to read the own tempo when asked,
    // not keep the one from its construction.
    own.setTyped(100.0);
    const auto position = playHead.getPosition();
    ASSERT_TRUE(position.hasValue());
    EXPECT_EQ(position->getBpm(), 100.0);
    EXPECT_EQ(playHead.shown().source, TempoSource::typed);
}
