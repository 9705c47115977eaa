// SPDX-License-Identifier: AGPL-3.0-or-later
// Whatever a host or a broken upstream plug-in feeds in, the echo recovers: no input leaves the
// output non-finite once it has passed, silences the echoes for good, or makes them grow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/QuentalOveskaProcessor.h"
#include "support/BlockPlayback.h"
#include "support/EngineRun.h"
#include "support/ProcessorTesting.h"
#include "support/TestSignals.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

enum class Side
{
    left,
    right,
    both
};

struct Hostile
{
    const char* name;
    float (*sample)(int i); // the hostile value at sample i of its stretch
    bool mixedIntoMusic;
    // Huge but finite values are real signal: their echoes and the ducking they cause last for
    // seconds, so only finiteness is asked of them.
    bool hugeButFinite = false;
};

float nanValue(int)
{
    return std::numeric_limits<float>::quiet_NaN();
}
float plusInfinity(int)
{
    return std::numeric_limits<float>::infinity();
}
float minusInfinity(int)
{
    return -std::numeric_limits<float>::infinity();
}
float denormal(int i)
{
    return (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * float(1 + i % 1000);
}
float fullScaleSquare(int i)
{
    return (i / 40) % 2 == 0 ? 1.0f : -1.0f;
}
float huge30(int i)
{
    return i % 2 == 0 ? 1e30f : -1e30f;
}
float huge38(int i)
{
    return i % 3 == 0 ? 3e38f : -3e38f;
}
float hugeSameSign(int)
{
    return 3e38f;
}

const Hostile hostiles[] = {
    { "NaN", nanValue, false },
    { "NaN in music", nanValue, true },
    { "+inf", plusInfinity, false },
    { "-inf in music", minusInfinity, true },
    { "denormals", denormal, false },
    { "denormals in music", denormal, true },
    { "full-scale square", fullScaleSquare, false },
    { "square in music", fullScaleSquare, true },
    { "+/-1e30", huge30, false, true },
    { "+/-3e38", huge38, false, true },
    { "3e38 in music", hugeSameSign, true, true },
};

float peak(const std::vector<float>& x, int from, int to)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max(m, std::abs(x[(size_t)i]));
    return m;
}

struct Setting
{
    float feedback;
    bool pingPong;
};

// A fresh processor with a 100 ms echo at full mix, the given feedback and routing.
StereoSignal runWith(const Setting& setting, const StereoSignal& input)
{
    QuentalOveskaProcessor p;
    p.prepareToPlay(rate, blockSize);
    setValue(p, "sync", 0.0f);
    setValue(p, "timeMs", 100.0f);
    setValue(p, "feedback", setting.feedback);
    setValue(p, "pingPong", setting.pingPong ? 1.0f : 0.0f);
    setValue(p, "mix", 100.0f);
    return playInBlocks(p, input, blockSize);
}

class HostileAudio : public testing::TestWithParam<Setting>
{
};
} // namespace

TEST_P(HostileAudio, RecoversOnceTheInputIsFiniteAgain)
{
    const auto setting = GetParam();
    for (const auto& hostile : hostiles)
        for (const Side side : { Side::left, Side::right, Side::both })
        {
            SCOPED_TRACE(testing::Message() << hostile.name << ", side " << (int)side);

            // 0.5 s of hostile input (alone or over music), 1 s of silence, a probe impulse, 0.5 s more.
            const int hostileEnd = 24000, probeAt = 72000, total = 96000;
            StereoSignal s
                = hostile.mixedIntoMusic ? makeTestProgramme(rate, total / rate, 4) : makeConstant(total, 0.0f);
            for (int i = hostileEnd; i < total; ++i)
                s.left[(size_t)i] = s.right[(size_t)i] = 0.0f;
            for (int i = 0; i < hostileEnd; ++i)
            {
                if (side != Side::right)
                    s.left[(size_t)i]
                        = hostile.mixedIntoMusic ? s.left[(size_t)i] + hostile.sample(i) : hostile.sample(i);
                if (side != Side::left)
                    s.right[(size_t)i]
                        = hostile.mixedIntoMusic ? s.right[(size_t)i] + hostile.sample(i) : hostile.sample(i);
            }
            const auto withoutProbe = s;
            s.left[probeAt] = s.right[probeAt] = 1.0f;

            const auto out = runWith(setting, s);
            for (int i = hostileEnd; i < total; ++i)
                ASSERT_TRUE(std::isfinite(out.left[(size_t)i]) && std::isfinite(out.right[(size_t)i]))
                    << "non-finite output at " << i;

            if (hostile.hugeButFinite)
                continue;

            // The probe's first echo, 100 ms later, over whatever tail the hostile stretch left.
            const auto tailOnly = runWith(setting, withoutProbe);
            const int echo = probeAt + 4800;
            float heard = 0.0f;
            for (int i = echo - 20; i < echo + 200; ++i)
                heard = std::max({ heard, std::abs(out.left[(size_t)i] - tailOnly.left[(size_t)i]),
                                   std::abs(out.right[(size_t)i] - tailOnly.right[(size_t)i]) });
            EXPECT_GT(heard, 0.05f) << "the echoes of later input are heard";
            EXPECT_LT(heard, 1.0f);
        }
}

TEST_P(HostileAudio, TailLosesAtLeastTheLoopGainPerRepeat)
{
    const auto setting = GetParam();
    // A full-scale square wave rich in every harmonic, then silence: the tail must keep falling.
    QuentalOveskaProcessor p;
    p.prepareToPlay(rate, blockSize);
    setValue(p, "sync", 0.0f);
    setValue(p, "timeMs", 30.0f);
    setValue(p, "feedback", setting.feedback);
    setValue(p, "pingPong", setting.pingPong ? 1.0f : 0.0f);
    setValue(p, "duck", 0.0f);
    setValue(p, "lowCut", 20.0f);
    setValue(p, "highCut", 20000.0f);
    setValue(p, "mix", 100.0f);

    const int second = 48000;
    StereoSignal s = makeConstant(second * 5, 0.0f);
    for (int i = 0; i < second; ++i)
        s.left[(size_t)i] = s.right[(size_t)i] = fullScaleSquare(i);
    const auto out = playInBlocks(p, s, blockSize);

    // Each 30 ms repeat keeps at most 0.95 squared of the energy before it, so one second, which
    // holds over 30 repeats, keeps at most 0.95 to the 60th of the second before.
    const auto energy = [&out](int from, int to)
    {
        double e = 0.0;
        for (int i = from; i < to; ++i)
            e += static_cast<double>(out.left[(size_t)i]) * out.left[(size_t)i]
                + static_cast<double>(out.right[(size_t)i]) * out.right[(size_t)i];
        return e;
    };
    const double mostKeptPerSecond = std::pow(0.95, 60.0);
    for (int k = 1; k < 4; ++k)
    {
        SCOPED_TRACE(testing::Message() << "second " << k);
        EXPECT_LE(energy((k + 1) * second, (k + 2) * second), mostKeptPerSecond * energy(k * second, (k + 1) * second));
        EXPECT_LT(std::max(peak(out.left, k * second, (k + 1) * second), peak(out.right, k * second, (k + 1) * second)),
                  loudestPossibleOutput(1.0f, 1.0f, setting.feedback * 0.0095f));
    }
    if (setting.feedback > 0.0f)
    {
        EXPECT_GT(energy(second, second + 4800), 0.0) << "there was a tail to measure";
    }
}

INSTANTIATE_TEST_SUITE_P(FeedbackAndRouting, HostileAudio,
                         testing::Values(Setting { 0, false }, Setting { 50, false }, Setting { 100, false },
                                         Setting { 0, true }, Setting { 50, true }, Setting { 100, true }),
                         [](const testing::TestParamInfo<Setting>& param) {
                             return "feedback" + std::to_string((int)param.param.feedback)
                                 + (param.param.pingPong ? "_pingpong" : "");
                         });

TEST(HostileHost, NoSampleRateMakesPrepareThrowOrManglesTheAudio)
{
    QuentalOveskaProcessor p;
    EXPECT_NO_THROW(p.prepareToPlay(std::numeric_limits<double>::infinity(), blockSize));
    EXPECT_DOUBLE_EQ(p.engine.getSampleRate(), 44100.0) << "infinity is taken as 44.1 kHz, like NaN";

    // No delay lines can be had for this rate: the audio passes through and nothing is published.
    // A time of 100 ms would show if it were: the published delay starts at the default's 375.
    setValue(p, "sync", 0.0f);
    setValue(p, "timeMs", 100.0f);
    setValue(p, "mix", 100.0f);
    EXPECT_NO_THROW(p.prepareToPlay(1.0e9, blockSize));
    const auto input = makeTestProgramme(rate, 0.5);
    const auto out = playInBlocks(p, input, blockSize);
    EXPECT_EQ(out.left, input.left);
    EXPECT_EQ(out.right, input.right);
    EXPECT_FLOAT_EQ(p.levelLeftDb(), -100.0f);
    EXPECT_FLOAT_EQ(p.uiDelayMs.load(), 375.0f);

    p.prepareToPlay(rate, blockSize);
    auto impulse = makeConstant(9600, 0.0f);
    impulse.left[0] = impulse.right[0] = 1.0f;
    const auto echoed = playInBlocks(p, impulse, blockSize);
    EXPECT_GT(peak(echoed.left, 4790, 4830), 0.2f) << "a sane rate afterwards echoes again";
    EXPECT_LT(peak(echoed.left, 4790, 4830), 1.0f);
}
