// SPDX-License-Identifier: AGPL-3.0-or-later
// The processor's audio callback: tempo, parameters in, audio and the editor's values out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/QuentalOveskaProcessor.h"
#include "support/Compare.h"
#include "support/ProcessorTesting.h"
#include "support/TestPlayHead.h"

namespace
{
struct Published
{
    float delayMs, duckGain, leftDb, rightDb;
    bool operator==(const Published& o) const
    {
        return juce::exactlyEqual(delayMs, o.delayMs) && juce::exactlyEqual(duckGain, o.duckGain)
            && juce::exactlyEqual(leftDb, o.leftDb) && juce::exactlyEqual(rightDb, o.rightDb);
    }
};

Published published(const QuentalOveskaProcessor& p)
{
    return { p.uiDelayMs.load(), p.uiDuckGain.load(), p.levelLeftDb(), p.levelRightDb() };
}

juce::AudioBuffer<float> constantBuffer(int channels, int samples, float left, float right)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        b.setSample(0, i, left);
        if (channels > 1)
            b.setSample(1, i, right);
    }
    return b;
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (!juce::exactlyEqual(a.getSample(c, i), b.getSample(c, i)))
                return false;
    return true;
}

class ProcessorAudio : public testing::Test
{
protected:
    QuentalOveskaProcessor processor;
    juce::MidiBuffer midi;
    TestPlayHead playHead;
};
} // namespace

TEST_F(ProcessorAudio, PublishesInitialValuesUntilTheFirstBlock)
{
    EXPECT_EQ(published(processor), (Published { 375.0f, 1.0f, -100.0f, -100.0f }));
}

TEST_F(ProcessorAudio, BlockBeforePrepareToPlayPassesThroughUntouched)
{
    auto buffer = constantBuffer(2, 256, 0.5f, -0.25f);
    const auto original = buffer;
    processor.processBlock(buffer, midi);
    EXPECT_TRUE(sameSamples(buffer, original));
    EXPECT_EQ(published(processor), (Published { 375.0f, 1.0f, -100.0f, -100.0f }));
}

TEST_F(ProcessorAudio, OutputPeaksArePublishedInDecibelsWithAFloor)
{
    processor.prepareToPlay(48000.0, 512);
    setValue(processor, "mix", 0.0f); // output = input, so the peaks are known
    struct Case
    {
        float left, right, leftDb, rightDb;
    };
    const Case cases[] = {
        { 0.5f, -1.0f, -6.0206f, 0.0f },
        { 0.0f, 0.0f, -100.0f, -100.0f },
        { 1e-6f, 0.00001f, -100.0f, -100.0f },
        { 2.0f, 0.1f, 6.0206f, -20.0f },
    };
    for (const auto& c : cases)
    {
        auto buffer = constantBuffer(2, 512, c.left, c.right);
        processor.processBlock(buffer, midi);
        EXPECT_NEAR(processor.levelLeftDb(), c.leftDb, 1e-3f);
        EXPECT_NEAR(processor.levelRightDb(), c.rightDb, 1e-3f);
        EXPECT_FLOAT_EQ(processor.uiDuckGain.load(), processor.engine.getDuckGain());
    }
}

TEST(ProcessorLevels, AreTwentyLogTenOfThePeakWithTheFloorForEveryPeak)
{
    // The level leaves the logarithm out where the floor would win anyway: it must still give what
    // the formula gives, bit for bit, at every float around that point and across the range.
    const auto formula = [](float peak) { return peak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(peak)) : -100.0f; };
    std::vector<float> peaks { 0.0f,
                               -0.0f,
                               -1.0f,
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() };
    for (float p = 9.0e-6f; p < 1.1e-5f; p = std::nextafter(p, 1.0f))
        peaks.push_back(p);
    for (float p = 1.0e-38f; p < 1.0e3f; p *= 1.001f)
        peaks.push_back(p);
    int wrong = 0;
    for (const float peak : peaks)
        if (!juce::exactlyEqual(QuentalOveskaProcessor::levelDb(peak), formula(peak)) && ++wrong <= 5)
            ADD_FAILURE() << "peak " << peak << ": " << QuentalOveskaProcessor::levelDb(peak)
                          << " dB, the formula gives " << formula(peak);
    EXPECT_EQ(wrong, 0) << "of " << peaks.size() << " peaks";
}

TEST_F(ProcessorAudio, TheLoudestSampleOfEitherSignIsThePeakWhereverItFalls)
{
    processor.prepareToPlay(48000.0, 512);
    setValue(processor, "mix", 0.0f);
    // Peaks are taken four samples at a time and then one by one: each place and length matters.
    struct Case
    {
        int samples, at;
        float value;
    };
    const Case cases[] = { { 512, 0, 0.5f },  { 512, 511, -0.5f }, { 7, 6, 0.25f },  { 7, 3, -0.25f },
                           { 1, 0, -0.125f }, { 3, 1, 1.0f },      { 64, 37, 0.75f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, peak at " << c.at);
        for (const bool onTheLeft : { true, false })
        {
            auto buffer = constantBuffer(2, c.samples, 0.001f, -0.001f);
            buffer.setSample(onTheLeft ? 0 : 1, c.at, c.value);
            processor.processBlock(buffer, midi);
            const float loud = 20.0f * std::log10(std::abs(c.value)), quiet = 20.0f * std::log10(0.001f);
            EXPECT_FLOAT_EQ(processor.levelLeftDb(), onTheLeft ? loud : quiet);
            EXPECT_FLOAT_EQ(processor.levelRightDb(), onTheLeft ? quiet : loud);
        }
    }
}

TEST_F(ProcessorAudio, OneChannelAndEmptyBlocksChangeNothing)
{
    processor.prepareToPlay(48000.0, 512);
    auto stereo = constantBuffer(2, 512, 0.5f, 0.5f);
    processor.processBlock(stereo, midi);
    const auto before = published(processor);

    auto mono = constantBuffer(1, 512, 0.9f, 0.0f);
    const auto monoOriginal = mono;
    processor.processBlock(mono, midi);
    EXPECT_TRUE(sameSamples(mono, monoOriginal));

    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    EXPECT_EQ(published(processor), before);
}

TEST_F(ProcessorAudio, ChannelsBeyondTheSecondAreLeftAlone)
{
    processor.prepareToPlay(48000.0, 512);
    setValue(processor, "mix", 100.0f);
    juce::AudioBuffer<float> buffer(3, 4800);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(2, 10, 0.75f);
    processor.processBlock(buffer, midi);
    for (int i = 0; i < 4800; ++i)
        ASSERT_FLOAT_EQ(buffer.getSample(2, i), i == 10 ? 0.75f : 0.0f);
}

// Where the echo of an impulse peaks is the delay heard; the readout must show the same. The
// host's play head reports, block by block, a tempo, a position without one, or nothing: LV2 hosts
// send the transport only when it changes, other hosts leave the tempo out of some blocks, and
// the echoes keep the last tempo the host gave, also across a re-activation.
TEST_F(ProcessorAudio, TheEchoComesWhereTheTempoTheHostGaveSays)
{
    struct Report
    {
        bool hasPosition;
        std::optional<double> bpm;
    };
    const Report nothing { false, std::nullopt }, noTempo { true, std::nullopt };
    const auto at = [](double bpm) { return Report { true, bpm }; };
    const auto always = [](Report r) { return [r](int) { return r; }; };
    // `report` in the block `b` alone, `otherwise` in every other block.
    const auto once
        = [](int b, Report report, Report otherwise) { return [=](int i) { return i == b ? report : otherwise; }; };
    const auto ninetyThen140Once = [&](int b) { return b == 3 ? at(140.0) : once(0, at(90.0), nothing)(b); };
    struct Case
    {
        const char* what;
        double rate;
        bool attach; // a play head at all
        std::function<Report(int block)> reportFor;
        float division; // the note value's index, with sync on...
        std::optional<float> freeTimeMs; // ...or sync off at this time
        int impulseBlock; // where the impulse is, after the tempo has settled
        int reactivateBefore; // a block before which the host calls prepareToPlay again; -1: never
        float expectedMs;
        int heardFrom, heardTo; // the samples after the impulse where its echo may peak
        double reactivatedRate = 0.0; // the rate of that re-activation; 0: the same
    };
    const Case cases[] = {
        { "no play head", 44100.0, false, always(nothing), 1.0f, std::nullopt, 0, -1, 500.0f, 22050, 22053 },
        { "no position", 44100.0, true, always(nothing), 1.0f, std::nullopt, 0, -1, 500.0f, 22050, 22053 },
        { "no tempo", 44100.0, true, always(noTempo), 1.0f, std::nullopt, 0, -1, 500.0f, 22050, 22053 },
        { "1 BPM", 44100.0, true, always(at(1.0)), 1.0f, std::nullopt, 0, -1, 500.0f, 22050, 22053 },
        { "90 BPM, 1/4T", 44100.0, true, always(at(90.0)), 3.0f, std::nullopt, 0, -1, 444.4444f, 19599, 19603 },
        { "140 BPM, 1/8.", 44100.0, true, always(at(140.0)), 5.0f, std::nullopt, 0, -1, 321.4286f, 14175, 14179 },
        // the delay shown is the one heard: at most 2500 ms
        { "40 BPM, 1/2", 44100.0, true, always(at(40.0)), 0.0f, std::nullopt, 0, -1, 2500.0f, 110250, 110253 },
        { "sync off: the time knob, whatever the tempo", 44100.0, true, always(at(60.0)), 5.0f, 1234.0f, 0, -1, 1234.0f,
          54417, 54422 },
        { "90 BPM once, then no position", 48000.0, true, once(0, at(90.0), nothing), 5.0f, std::nullopt, 24, -1,
          500.0f, 23999, 24001 },
        { "90 BPM once, then positions without a tempo", 48000.0, true, once(0, at(90.0), noTempo), 5.0f, std::nullopt,
          24, -1, 500.0f, 23999, 24001 },
        { "90 BPM once, then 1 BPM", 48000.0, true, once(0, at(90.0), at(1.0)), 5.0f, std::nullopt, 24, -1, 500.0f,
          23999, 24001 },
        { "nothing, then 90 BPM once", 48000.0, true, once(5, at(90.0), nothing), 5.0f, std::nullopt, 24, -1, 500.0f,
          23999, 24001 },
        { "90 BPM, then 140 BPM once", 48000.0, true, ninetyThen140Once, 5.0f, std::nullopt, 24, -1, 321.4286f, 15428,
          15429 },
        { "never a tempo", 48000.0, true, always(noTempo), 5.0f, std::nullopt, 24, -1, 375.0f, 17999, 18001 },
        // An LV2 host stops its transport, deactivates and activates the plug-in, and sends no
        // position until the transport changes again.
        { "90 BPM, re-activated, then no position", 48000.0, true, once(0, at(90.0), nothing), 5.0f, std::nullopt, 24,
          10, 500.0f, 23999, 24001 },
        { "90 BPM, re-activated, then positions without a tempo", 48000.0, true, once(0, at(90.0), noTempo), 5.0f,
          std::nullopt, 24, 10, 500.0f, 23999, 24001 },
        // The same with the host's sample rate changed at the re-activation: the tempo is no
        // property of the rate.
        { "90 BPM at 48 kHz, re-activated at 96 kHz, then no position", 48000.0, true, once(0, at(90.0), nothing), 5.0f,
          std::nullopt, 24, 10, 500.0f, 47999, 48001, 96000.0 },
        { "90 BPM at 48 kHz, re-activated at 44.1 kHz, then positions without a tempo", 48000.0, true,
          once(0, at(90.0), noTempo), 5.0f, std::nullopt, 24, 10, 500.0f, 22049, 22051, 44100.0 },
    };
    constexpr int block = 512;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuentalOveskaProcessor p;
        p.setPlayHead(c.attach ? &playHead : nullptr);
        setValue(p, "division", c.division);
        if (c.freeTimeMs.has_value())
        {
            setValue(p, "sync", 0.0f);
            setValue(p, "timeMs", *c.freeTimeMs);
        }
        setValue(p, "feedback", 0.0f);
        setValue(p, "duck", 0.0f);
        setValue(p, "mix", 100.0f);
        p.prepareToPlay(c.rate, block);

        juce::AudioBuffer<float> buffer(2, block);
        const auto rateHeard = c.reactivatedRate > 0.0 ? c.reactivatedRate : c.rate;
        const auto expectedSamples = c.expectedMs * 0.001 * rateHeard;
        const int blocks = c.impulseBlock + (int)expectedSamples / block + 5;
        std::vector<float> heard; // from the impulse on
        for (int b = 0; b < blocks; ++b)
        {
            if (b == c.reactivateBefore)
            {
                p.releaseResources();
                p.prepareToPlay(rateHeard, block);
                playHead.sampleRate = rateHeard;
            }
            const auto report = c.reportFor(b);
            playHead.hasPosition = report.hasPosition;
            playHead.bpm = report.bpm;
            buffer.clear();
            if (b == c.impulseBlock)
                buffer.setSample(0, 0, 1.0f);
            p.processBlock(buffer, midi);
            if (b >= c.impulseBlock)
                heard.insert(heard.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        const auto heardAt = peakIndex(heard, 1, (int)heard.size());
        EXPECT_NEAR(p.uiDelayMs.load(), c.expectedMs, 1e-3f);
        if (c.freeTimeMs.has_value())
        {
            EXPECT_FLOAT_EQ(p.uiDelayMs.load(), *c.freeTimeMs);
        }
        EXPECT_GE(heardAt, c.heardFrom) << "heard at " << heardAt / rateHeard * 1000.0 << " ms";
        EXPECT_LE(heardAt, c.heardTo) << "heard at " << heardAt / rateHeard * 1000.0 << " ms";
        p.setPlayHead(nullptr);
        playHead.sampleRate = 48000.0;
    }
}

TEST_F(ProcessorAudio, ParameterChangesReachTheSoundAtTheNextBlock)
{
    processor.prepareToPlay(48000.0, 512);
    setValue(processor, "sync", 0.0f);
    setValue(processor, "timeMs", 10.0f);
    setValue(processor, "mix", 0.0f);
    setValue(processor, "duck", 0.0f);

    juce::AudioBuffer<float> buffer(2, 1024);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(1, 0, 1.0f);
    processor.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(buffer.getMagnitude(0, 1, 1023), 0.0f) << "mix 0: no echo heard";

    setValue(processor, "mix", 100.0f);
    buffer.clear();
    processor.processBlock(buffer, midi);
    EXPECT_GT(buffer.getMagnitude(0, 0, 1024), 0.0f) << "the circulating echoes appear";
    EXPECT_LT(buffer.getMagnitude(0, 0, 1024), 1.0f) << "no louder than the impulse they came from";
}

TEST_F(ProcessorAudio, EachChangeBetweenSmallBlocksPlaysAsAnEngineGivenEachBlocksValues)
{
    // The processor reads the parameters and the tempo once a block and converts them again only
    // when one changed. Whichever changed, from the next block on it must sound exactly like an
    // engine handed each block's values as the parameter tree holds them; so must it after a new
    // rate and a restored state. Echoes build up first, so that every change is heard at once: a
    // new delay in the glide, the rest in the wet signal.
    constexpr int block = 64;
    enum class Kind
    {
        parameter,
        tempo,
        rate,
        state
    };
    const struct
    {
        Kind kind;
        const char* id;
        float value;
        int blocks;
    } steps[] = {
        { Kind::parameter, "division", 1.0f, 4 },    { Kind::tempo, "tempo", 90.0f, 4 },
        { Kind::parameter, "sync", 0.0f, 4 },        { Kind::parameter, "timeMs", 200.0f, 4 },
        { Kind::parameter, "feedback", 80.0f, 4 },   { Kind::parameter, "pingPong", 1.0f, 4 },
        { Kind::parameter, "lowCut", 400.0f, 4 },    { Kind::parameter, "highCut", 3000.0f, 4 },
        { Kind::parameter, "wobble", 50.0f, 4 },     { Kind::parameter, "duck", 100.0f, 4 },
        { Kind::parameter, "threshold", -40.0f, 4 }, { Kind::parameter, "release", 50.0f, 4 },
        { Kind::parameter, "mix", 70.0f, 4 },        { Kind::parameter, "mix", 30.0f, 4 },
        { Kind::parameter, "wobble", 0.0f, 4 },      { Kind::rate, "rate", 96000.0f, 400 }, // past the first echo
        { Kind::state, "state", 0.0f, 4 },
    };
    // The restored state: every value as the steps left it, but for three.
    QuentalOveskaProcessor saved;
    juce::MemoryBlock state;

    playHead.bpm = 120.0;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(48000.0, block);
    DelayEngine engine;
    engine.prepare(48000.0);

    const auto input = makeNoise(48000, 0.25f);
    juce::AudioBuffer<float> buffer(2, block);
    int at = 0;
    const auto run = [&](const std::string& what, int blocks)
    {
        SCOPED_TRACE(what);
        ParameterValues values;
        for (std::size_t i = 0; i < Params::count; ++i)
            values[i] = processor.apvts.getRawParameterValue(Params::all[i]->id)->load();
        const auto params = makeEngineParams(values, *playHead.bpm);
        for (int b = 0; b < blocks; ++b, at = (at + block) % (input.size() - block))
        {
            std::vector<float> left(input.left.begin() + at, input.left.begin() + at + block);
            std::vector<float> right(input.right.begin() + at, input.right.begin() + at + block);
            buffer.copyFrom(0, 0, left.data(), block);
            buffer.copyFrom(1, 0, right.data(), block);
            processor.processBlock(buffer, midi);
            engine.process(left.data(), right.data(), block, params);
            EXPECT_LE(largestDifference(buffer.getReadPointer(0), left.data(), block).largest, 0.0f) << "block " << b;
            EXPECT_LE(largestDifference(buffer.getReadPointer(1), right.data(), block).largest, 0.0f) << "block " << b;
        }
    };
    run("defaults", 375);
    for (const auto& step : steps)
    {
        switch (step.kind)
        {
        case Kind::parameter:
            setValue(processor, step.id, step.value);
            break;
        case Kind::tempo:
            playHead.bpm = step.value;
            break;
        case Kind::rate:
            // Against a fresh engine: whatever either kept from the old rate must go.
            processor.prepareToPlay(step.value, block);
            engine = DelayEngine {};
            engine.prepare(step.value);
            break;
        case Kind::state:
            processor.getStateInformation(state);
            saved.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            for (const auto& [id, value] : { std::pair { "timeMs", 150.0f }, { "feedback", 60.0f }, { "mix", 50.0f } })
                setValue(saved, id, value);
            saved.getStateInformation(state);
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            break;
        }
        run(std::string(step.id) + " " + std::to_string(step.value), step.blocks);
    }
    processor.setPlayHead(nullptr);
}

TEST_F(ProcessorAudio, HostBypassLeavesAudioAndStateAlone)
{
    processor.prepareToPlay(48000.0, 512);
    auto buffer = constantBuffer(2, 512, 0.3f, 0.3f);
    processor.processBlock(buffer, midi);
    const auto before = published(processor);

    auto bypassed = constantBuffer(2, 512, 0.8f, -0.8f);
    const auto original = bypassed;
    processor.processBlockBypassed(bypassed, midi);
    EXPECT_TRUE(sameSamples(bypassed, original));
    EXPECT_EQ(published(processor), before);
}
