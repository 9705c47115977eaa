// SPDX-License-Identifier: AGPL-3.0-or-later
// Every sample rate and block pattern a host may choose, and some it should not.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/QuentalOveskaProcessor.h"
#include "support/Compare.h"
#include "support/ProcessorTesting.h"
#include "support/TestSignals.h"

namespace
{
// Feeds an impulse, then silence, in the given block sizes; returns where the first echo peaks
// (left channel), how loud it is, and whether everything stayed finite.
struct EchoResult
{
    // Counted in samples from the impulse. It stays at -1 when nothing after the first sample
    // rises above zero.
    int echoAt = -1;
    float echoLevel = 0.0f;
    bool finite = true;
};

// The processor must be prepared by the caller and is not reset here, so a tail from earlier calls
// is still in it. The function nextBlock may return 0, but not for ever, since only samples
// advance the loop.
EchoResult impulseEcho(QuentalOveskaProcessor& p, int totalSamples, const std::function<int()>& nextBlock)
{
    juce::MidiBuffer midi;
    EchoResult result;
    float best = 0.0f;
    bool first = true;
    for (int done = 0; done < totalSamples;)
    {
        const int n = std::min(nextBlock(), totalSamples - done);
        juce::AudioBuffer<float> buffer(2, n);
        buffer.clear();
        // Waits for the first block that holds a sample. Empty blocks before it leave the position
        // at 0, so the impulse is at index 0 whatever the pattern.
        if (first && n > 0)
        {
            buffer.setSample(0, 0, 1.0f);
            buffer.setSample(1, 0, 1.0f);
            first = false;
        }
        p.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            const float v = buffer.getSample(0, i);
            result.finite = result.finite && std::isfinite(v) && std::isfinite(buffer.getSample(1, i));
            // Index 0 is skipped so that the impulse itself cannot count as the echo. The strict
            // comparison keeps the earliest of equal peaks, and a NaN fails it, which is why
            // finiteness is tracked separately.
            if (done + i > 0 && std::abs(v) > best)
            {
                best = std::abs(v);
                result.echoAt = done + i;
            }
        }
        done += n;
    }
    result.echoLevel = best;
    return result;
}

// The impulse through the two filters, at full mix and without feedback: well below its own height.
void expectPlainEchoLevel(const EchoResult& r)
{
    EXPECT_GT(r.echoLevel, 0.05f); // the high cut smooths an impulse more at high rates
    EXPECT_LT(r.echoLevel, 1.0f);
}

// With sync off the time is the 50 ms set here, 2400 samples at 48 kHz. Without feedback there is
// one echo, and without ducking the impulse cannot turn that echo down.
void echoSetup(QuentalOveskaProcessor& p)
{
    setValue(p, "sync", 0.0f);
    setValue(p, "timeMs", 50.0f);
    setValue(p, "feedback", 0.0f);
    setValue(p, "duck", 0.0f);
    setValue(p, "mix", 100.0f);
}
} // namespace

TEST(RatesAndBlocks, EchoComesOnTimeAtEveryRate)
{
    struct Case
    {
        double hostRate, effectiveRate;
    };
    // The last four rates, zero, negative, NaN and 1000, are not usable as they stand, and the
    // engine is expected to run at 44100 instead.
    const Case cases[] = {
        { 8000, 8000 },   { 22050, 22050 },        { 44100, 44100 },   { 48000, 48000 },   { 88200, 88200 },
        { 96000, 96000 }, { 176400, 176400 },      { 192000, 192000 }, { 384000, 384000 }, { 0, 44100 },
        { -1, 44100 },    { std::nan(""), 44100 }, { 1000, 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hostRate);
        QuentalOveskaProcessor p;
        echoSetup(p);
        p.prepareToPlay(c.hostRate, 512);
        EXPECT_DOUBLE_EQ(p.engine.getSampleRate(), c.effectiveRate);
        const int expected = (int)std::lround(0.05 * c.effectiveRate);
        const auto r = impulseEcho(p, expected * 2, [] { return 512; });
        EXPECT_TRUE(r.finite);
        EXPECT_GE(r.echoAt, expected);
        // The allowance grows with the rate: 3 samples at 44100, where the division gives 0, 4 at
        // 48000 and 11 at 384000.
        EXPECT_LE(r.echoAt, expected + 3 + (int)(c.effectiveRate / 48000.0)); // the filters lag a little
        expectPlainEchoLevel(r);
    }
}

namespace
{
// Runs sound and silence through a fresh processor in the given block sizes, with echoes
// feeding back, wobbling and ducked, and returns the whole output, left then right.
std::vector<float> wholeOutput(const StereoSignal& input, const std::function<int()>& nextBlock)
{
    QuentalOveskaProcessor p;
    setValue(p, "sync", 0.0f);
    setValue(p, "timeMs", 50.0f);
    setValue(p, "feedback", 80.0f);
    setValue(p, "wobble", 70.0f);
    setValue(p, "duck", 100.0f);
    setValue(p, "threshold", -24.0f);
    setValue(p, "release", 40.0f);
    setValue(p, "mix", 100.0f);
    p.prepareToPlay(48000.0, 8192);

    // Copies, because the processor writes its output over its input and the same signal is used
    // again for the next pattern.
    auto left = input.left, right = input.right;
    juce::MidiBuffer midi;
    for (int done = 0; done < input.size();)
    {
        const int n = std::min(nextBlock(), input.size() - done);
        float* channels[] = { left.data() + done, right.data() + done };
        // The buffer refers to the vectors' own memory at the current position, so each block's
        // output lands in left and right without being copied back.
        juce::AudioBuffer<float> buffer(channels, 2, n);
        p.processBlock(buffer, midi);
        done += n;
    }
    // The right channel follows the left. With 48000 frames, an index of 50000 in a failure
    // message means the right channel's sample 2000.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST(RatesAndBlocks, EveryBlockPatternGivesTheSameSound)
{
    const auto input = makeTestProgramme(48000.0, 1.0, 11);
    const auto expected = wholeOutput(input, [] { return 4096; });

    std::mt19937 rng(3);
    // Zero is in the range on purpose. The generator's seed is fixed, so a failure comes back when
    // the test is run again.
    std::uniform_int_distribution<int> random(0, 1500);
    const std::pair<const char*, std::function<int()>> patterns[] = {
        { "1", [] { return 1; } },
        { "2", [] { return 2; } },
        { "3", [] { return 3; } },
        { "17", [] { return 17; } },
        { "64", [] { return 64; } },
        { "8192", [] { return 8192; } },
        { "random, zero included", [&] { return random(rng); } },
    };
    for (const auto& [name, next] : patterns)
    {
        SCOPED_TRACE(name);
        const auto output = wholeOutput(input, next);
        ASSERT_EQ(output.size(), expected.size());
        // Checked before the difference is taken, since comparisons with a NaN are false and could
        // let one go unnoticed.
        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_TRUE(std::isfinite(output[i])) << "sample " << i;
        const auto difference = largestDifference(output.data(), expected.data(), output.size());
        EXPECT_LE(difference.largest, 1.0e-6f) << "at sample " << difference.at;
    }
}

TEST(RatesAndBlocks, PreparingAgainMidStreamStartsCleanAtTheNewRate)
{
    QuentalOveskaProcessor p;
    echoSetup(p);
    setValue(p, "feedback", 90.0f);
    p.prepareToPlay(44100.0, 256);
    // The result is not needed. At 44100 the echo returns after 2205 samples, so 30000 samples
    // leave more than a dozen loud repeats behind.
    impulseEcho(p, 30000, [] { return 256; });

    p.prepareToPlay(96000.0, 1024);
    EXPECT_EQ(p.engine.getLineLength(), 249604);
    juce::AudioBuffer<float> silence(2, 1024);
    silence.clear();
    juce::MidiBuffer midi;
    // The block is shorter than the delay, which is 4800 samples at the new rate, so any echo
    // heard in it could only come from before the second prepareToPlay.
    p.processBlock(silence, midi);
    EXPECT_FLOAT_EQ(silence.getMagnitude(0, 1024), 0.0f) << "the old tail is gone";

    // The window ends just before the second echo at 9600, so with feedback still at 90 there is
    // one echo to find, at 0.05 x 96000 = 4800.
    const auto r = impulseEcho(p, 9600, [] { return 1024; });
    EXPECT_TRUE(r.finite);
    EXPECT_GE(r.echoAt, 4800);
    EXPECT_LE(r.echoAt, 4806);
    expectPlainEchoLevel(r);
}
