// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the plug-in's audio path against its literal model, side by side, under
// whatever a host and a user can throw at it: any sample rate from 8 to 384 kHz, block sizes from
// 1 to 8192, any parameter moved to any value a host can send between blocks (biased towards
// delays that land on whole samples, where rounding bites), tempo changes and blocks without
// tempo, and programme material from silence to full-scale noise, louder than full scale, not a
// number, infinite or denormal, for up to 12 M frames per input (over four minutes at 48 kHz,
// half a minute at 384 kHz).
//
// The plug-in side is driven as a host drives it: normalised values through the real parameter
// objects, the tempo through a play head, audio through processBlock. The model side reads the
// same normalised values and tempo by its own reading of the rules (ModelParameters, OracleTempo)
// and runs the literal model. It fails on any difference above the model tolerance, in the audio
// or in the published ducking gain and delay time; on a non-finite output where the input was
// finite; and on any output louder than the loop gain allows.
//
// The input bytes are read front to back; running out of bytes reads zeros. The first byte picks
// the rate (below 13: a common rate; 255: four more bytes give any rate), then each event starts
// with a byte whose value modulo 8 says what comes next:
//   0 block size  one byte: below 12 a common size, else two more bytes give 1 to 8192
//   1 parameter   one byte: which (modulo 12, in host order); one byte: how (modulo 4: 0 any
//                 normalised value from the next two bytes, 1 minimum, 2 maximum, 3 for the time a
//                 whole-sample time picked by the next two bytes, for the others the default)
//   2 tempo       one byte modulo 4: 0 none, 1 a common tempo (next byte), 2 any tempo from 0.5 to
//                 999 BPM (next two bytes), 3 a tempo that makes the current division a whole
//                 number of samples (next two bytes)
//   3 signal      kind (modulo 8), level, two bytes of frequency or period, then one byte: its low
//                 two bits the stereo mode, the next three what a hostile host adds (0 nothing,
//                 1 sixteen times louder, 2 at 1e30, 3 NaNs, 4 infinities, 5 denormal, 6 at 1e36)
//   4 blocks      renders 1 to 256 blocks (next byte)
//   5 long run    renders up to 10 s in steps of 50 ms (next byte below 200), or up to 165 s in
//                 steps of 3 s (200 and above)
//   6             renders one block
//   7 re-activate the host stops and starts the plug-in at another rate: one byte picks the rate as
//                 the first byte does, then one byte whose low bit says whether the position goes
//                 away with it (until the next tempo event); the last tempo given must hold
// After the last event, the current delay and 50 ms more are rendered, so that the echoes of the
// last change are compared too.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "audio/DelayEngine.h"
#include "audio/QuentalOveskaProcessor.h"
#include "support/Digest.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"
#include "support/ModelParameters.h"
#include "support/TestPlayHead.h"

namespace
{
constexpr std::array<double, 13> commonRates { 8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0, 48000.0,
                                               88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr std::array<int, 12> commonBlocks { 1, 2, 16, 32, 64, 128, 256, 441, 480, 512, 1024, 8192 };
constexpr std::array<double, 8> commonTempos { 60.0, 90.0, 100.0, 120.0, 128.0, 140.0, 174.0, 40.0 };
constexpr int maxBlock = 8192;

// Beyond this much audio per input the fuzzer spends its time on few inputs.
constexpr long long maxFramesPerInput = 12'000'000;
constexpr float modelTolerance = 1.0e-5f;
// Past this input level the lines reach the engine's ceiling, which the model does not have: there
// only finiteness and the level bound are checked.
constexpr float beyondTheModel = 1.0e35f;

class ByteReader
{
public:
    ByteReader(const uint8_t* d, size_t n)
        : data(d)
        , size(n)
    {
    }
    bool done() const { return at >= size; }
    unsigned byte() { return at < size ? data[at++] : 0u; }
    unsigned u16() { return byte() | byte() << 8; }
    unsigned u32() { return u16() | u16() << 16; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// Programme material, generated block by block so that any length costs no memory.
struct Signal
{
    unsigned kind = 0, stereo = 0, hostile = 0;
    float level = 0.0f;
    double frequency = 440.0, phase = 0.0;
    unsigned period = 1, counter = 0;
    uint32_t noiseState = 12345u;
    float held = 0.0f;

    float noise()
    {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return static_cast<float>(noiseState) * (2.0f / 4294967296.0f) - 1.0f;
    }

    void next(double rate, float& left, float& right)
    {
        float a = 0.0f, b = 0.0f;
        const bool periodStart = counter == 0;
        switch (kind)
        {
        case 0: // silence
            break;
        case 1: // DC
            a = b = level;
            break;
        case 2: // sine, the right side a quarter turn behind
            a = level * static_cast<float>(std::sin(phase));
            b = level * static_cast<float>(std::cos(phase));
            phase = std::fmod(phase + 6.283185307179586 * frequency / rate, 6.283185307179586);
            break;
        case 3: // white noise
            a = level * noise();
            b = level * noise();
            break;
        case 4: // impulses
            a = b = periodStart ? level : 0.0f;
            break;
        case 5: // full-scale square wave
            a = b = counter < period / 2 ? 1.0f : -1.0f;
            break;
        case 6: // full-scale alternation at the Nyquist frequency
            a = b = (counter & 1u) != 0 ? -1.0f : 1.0f;
            break;
        default: // sample-and-hold noise, steps every period
            if (periodStart)
                held = level * noise();
            a = held;
            b = -held;
            break;
        }
        counter = counter + 1 >= period ? 0 : counter + 1;
        switch (stereo)
        {
        case 1:
            b = 0.0f;
            break;
        case 2:
            a = 0.0f;
            break;
        case 3:
            b = -a;
            break;
        default:
            break;
        }
        // What hosts send beyond clean audio: far louder than full scale, not a number, infinite,
        // or so quiet it is denormal. The odd values come once a period, on one side or both.
        const auto sprinkle = [&](float value)
        {
            if (periodStart)
            {
                a = value;
                if ((noiseState & 1u) != 0)
                    b = -value;
            }
        };
        switch (hostile)
        {
        case 1:
            a *= 16.0f;
            b *= 16.0f;
            break;
        case 2:
            a *= 1.0e30f;
            b *= 1.0e30f;
            break;
        case 3:
            sprinkle(std::numeric_limits<float>::quiet_NaN());
            break;
        case 4:
            sprinkle(std::numeric_limits<float>::infinity());
            break;
        case 5:
            a *= 1.0e-39f;
            b *= 1.0e-39f;
            break;
        case 6:
            a *= 1.0e36f;
            b *= 1.0e36f;
            break;
        default:
            break;
        }
        left = a;
        right = b;
    }
};

[[noreturn]] void fail(const char* what, long long frame, double rate, float pluginValue, float modelValue,
                       const EngineParams& p)
{
    std::fprintf(stderr,
                 "engine fuzzer: %s at frame %lld (rate %.3f Hz): plug-in %.9g, model %.9g\n"
                 "  model's settings: delay %.9g ms, feedback %.4f, ping-pong %d, low cut %g, high cut %g, wobble "
                 "%.2f, duck %.2f, threshold %.1f, release %g, wet %.2f\n",
                 what, frame, rate, static_cast<double>(pluginValue), static_cast<double>(modelValue),
                 static_cast<double>(p.delayMs), static_cast<double>(p.feedbackGain), p.pingPongOn ? 1 : 0,
                 static_cast<double>(p.lowCutHz), static_cast<double>(p.highCutHz), static_cast<double>(p.wobbleDepth),
                 static_cast<double>(p.duckDepth), static_cast<double>(p.thresholdDb), static_cast<double>(p.releaseMs),
                 static_cast<double>(p.wetGain));
    std::abort();
}

// Times on the knob's 1 ms grid whose length in samples is a whole number, or within rounding of one.
std::vector<float> wholeSampleTimes(double rate)
{
    std::vector<float> times;
    for (int ms = 10; ms <= 2500; ++ms)
    {
        const double samples = static_cast<double>(static_cast<float>(ms)) * 0.001 * rate;
        const double fraction = samples - std::floor(samples);
        if (fraction < 1.0e-6 || fraction > 1.0 - 1.0e-6)
            times.push_back(static_cast<float>(ms));
    }
    return times;
}

// The loudest output of the model over about the last second: the tolerance follows it, so that a
// fault in a quiet stretch after a loud one still shows. A block that no later block outshines is
// all that is kept, so each block costs the same however short the blocks are.
class RecentPeak
{
public:
    explicit RecentPeak(double rate)
        : window(static_cast<long long>(rate))
    {
    }
    void add(long long endFrame, float peak)
    {
        while (!blocks.empty() && blocks.back().peak <= peak)
            blocks.pop_back();
        blocks.push_back({ endFrame, peak });
        while (blocks.front().endFrame < endFrame - window)
            blocks.pop_front();
    }
    float value() const { return blocks.empty() ? 0.0f : blocks.front().peak; }

private:
    struct Block
    {
        long long endFrame;
        float peak;
    };
    long long window;
    std::deque<Block> blocks;
};

class Run
{
public:
    explicit Run(double sampleRate)
        : rate(DelayEngine::usableSampleRate(sampleRate)) // the plug-in falls back for rates it cannot use
        , wholeTimes(wholeSampleTimes(sampleRate))
        , recentPeak(rate)
    {
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(sampleRate, maxBlock);
        model.prepare(sampleRate);
        for (size_t i = 0; i < numParameters; ++i)
        {
            parameters[i] = processor.apvts.getParameter(parameterTable[i].id);
            normalised[i] = parameters[i]->getValue();
        }
        playHead.hasPosition = true;
    }

    void setBlockSize(int size) { blockSize = std::clamp(size, 1, maxBlock); }

    void setParameter(size_t index, unsigned how, unsigned value)
    {
        float n = 0.0f;
        switch (how)
        {
        case 0:
            n = static_cast<float>(value) / 65535.0f;
            break;
        case 1:
            n = 0.0f;
            break;
        case 2:
            n = 1.0f;
            break;
        default:
            n = index == 2 && !wholeTimes.empty()
                ? parameters[index]->convertTo0to1(wholeTimes[value % wholeTimes.size()])
                : parameters[index]->getDefaultValue();
            break;
        }
        // A value whose unsnapped reading falls on the boundary between two steps may be rounded
        // either way, and both readers are right: such values move to the next one a host can send.
        const auto& row = parameterTable[index];
        for (int nudge = 0; nudge < 64 && distanceFromSnapBoundary(row, n) < 1.0e-3f; ++nudge)
            n = n < 0.5f ? n + 1.0f / 65535.0f : n - 1.0f / 65535.0f;
        normalised[index] = n;
        parameters[index]->setValueNotifyingHost(n);
    }

    void setTempo(unsigned how, ByteReader& in)
    {
        playHead.hasPosition = true;
        switch (how)
        {
        case 0:
            playHead.bpm.reset();
            break;
        case 1:
            playHead.bpm = commonTempos[in.byte() % commonTempos.size()];
            break;
        case 2:
            playHead.bpm = 0.5 + static_cast<double>(in.u16()) / 65535.0 * 998.5;
            break;
        default:
        {
            // A tempo at which the current division lasts exactly k samples.
            const auto index = static_cast<size_t>(modelRealValue(parameterTable[1], normalised[1]));
            const double k = 1.0 + static_cast<double>(in.u16() % static_cast<unsigned>(2.5 * rate));
            static constexpr double beats[] = { 2.0, 1.0, 1.5, 2.0 / 3.0, 0.5, 0.75, 1.0 / 3.0, 0.25, 0.375 };
            const double candidate = beats[std::min<size_t>(index, 8)] * 60.0 * rate / k;
            if (candidate > 1.0 && candidate < 1000.0)
                playHead.bpm = candidate;
            break;
        }
        }
    }

    // As a host changes the rate: released, then prepared anew, both sides starting from silence.
    // The model keeps its reading of the tempo, as the plug-in must.
    void reactivate(double sampleRate, bool positionGoes)
    {
        processor.releaseResources();
        processor.prepareToPlay(sampleRate, maxBlock);
        model.prepare(sampleRate);
        rate = DelayEngine::usableSampleRate(sampleRate);
        wholeTimes = wholeSampleTimes(sampleRate);
        recentPeak = RecentPeak(rate);
        pastTheModel = false;
        playHead.sampleRate = sampleRate;
        playHead.hasPosition = !positionGoes;
    }

    Signal signal;
    // The plug-in's output, bit for bit.
    Digest output;

    void renderBlocks(long long count)
    {
        for (long long b = 0; b < count && framesDone < maxFramesPerInput; ++b)
            renderBlock();
    }

    // Long enough for the current delay's echo, wobble included, to come out.
    void renderTail() { renderSeconds(static_cast<double>(modelShownDelayMs(modelParams)) * 0.001 + 0.05); }

    void renderSeconds(double seconds)
    {
        const auto frames = static_cast<long long>(seconds * rate);
        const long long end = std::min(framesDone + frames, maxFramesPerInput);
        while (framesDone < end)
            renderBlock(static_cast<int>(std::min<long long>(blockSize, end - framesDone)));
    }

private:
    void renderBlock(int frames = 0)
    {
        const int n = frames > 0 ? frames : blockSize;
        RealValues real {};
        for (size_t i = 0; i < numParameters; ++i)
            real[i] = modelRealValue(parameterTable[i], normalised[i]);
        // A tempo reaches the plug-in only with a position.
        modelParams = modelEngineParams(real, modelTempo.next(playHead.hasPosition ? playHead.bpm : std::nullopt));

        bool anyHuge = false;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        {
            signal.next(rate, inLeft[i], inRight[i]);
            for (const float x : { inLeft[i], inRight[i] })
                if (std::isfinite(x))
                {
                    peakIn = std::max(peakIn, std::abs(x));
                    anyHuge = anyHuge || std::abs(x) > beyondTheModel;
                }
        }
        pastTheModel = pastTheModel || anyHuge;
        std::copy_n(inLeft.begin(), n, pluginLeft.begin());
        std::copy_n(inRight.begin(), n, pluginRight.begin());
        std::copy_n(inLeft.begin(), n, modelLeft.begin());
        std::copy_n(inRight.begin(), n, modelRight.begin());

        float* channels[] = { pluginLeft.data(), pluginRight.data() };
        juce::AudioBuffer<float> buffer(channels, 2, n);
        processor.processBlock(buffer, midi);
        output.add(pluginLeft.data(), static_cast<size_t>(n));
        output.add(pluginRight.data(), static_cast<size_t>(n));
        {
            // As the plug-in runs: denormals flushed. Without it the model crawls through
            // denormal input thousands of times slower, and hears what the plug-in never does.
            const juce::ScopedNoDenormals noDenormals;
            model.process(modelLeft.data(), modelRight.data(), n, modelParams);
        }

        widestWet = std::max(widestWet, modelParams.wetGain);
        widestLoop = std::max(widestLoop, modelParams.feedbackGain);
        const float bound = loudestPossibleOutput(peakIn, widestWet, widestLoop);

        float blockPeak = 0.0f;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
            for (const float m : { modelLeft[i], modelRight[i] })
                if (std::isfinite(m))
                    blockPeak = std::max(blockPeak, std::abs(m));
        recentPeak.add(framesDone + n, blockPeak);
        const float tolerance = modelTolerance * std::max(1.0f, recentPeak.value());

        const auto check = [&](float in, float p, float m, long long frame)
        {
            if (!std::isfinite(in))
            {
                // The input passes to the output as it came, with the echo added.
                if (std::isfinite(p) || std::isnan(p) != std::isnan(m) || (!std::isnan(p) && !juce::exactlyEqual(p, m)))
                    fail("a non-finite input came out otherwise than the model says", frame, rate, p, m, modelParams);
                return;
            }
            if (!std::isfinite(p))
                fail("non-finite output", frame, rate, p, m, modelParams);
            if (std::abs(p) > bound)
                fail("output louder than the loop allows", frame, rate, p, m, modelParams);
            if (pastTheModel)
                return;
            if (!std::isfinite(m))
                fail("non-finite model output", frame, rate, p, m, modelParams);
            if (std::abs(m) > bound)
                fail("model louder than the loop allows", frame, rate, p, m, modelParams);
            if (std::abs(p - m) > tolerance)
                fail("plug-in and model differ", frame, rate, p, m, modelParams);
        };
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        {
            check(inLeft[i], pluginLeft[i], modelLeft[i], framesDone + static_cast<long long>(i));
            check(inRight[i], pluginRight[i], modelRight[i], framesDone + static_cast<long long>(i));
        }
        framesDone += n;

        // What the editor shows: the delay heard and the ducking gain, after the block.
        const float shownDelay = processor.uiDelayMs.load();
        if (std::abs(shownDelay - modelShownDelayMs(modelParams)) > 1.0e-3f * std::max(1.0f, shownDelay))
            fail("published delay differs", framesDone, rate, shownDelay, modelShownDelayMs(modelParams), modelParams);
        const float shownGain = processor.uiDuckGain.load();
        if (!pastTheModel && !(std::abs(shownGain - model.duckGain) <= modelTolerance))
            fail("published ducking gain differs", framesDone, rate, shownGain, model.duckGain, modelParams);
    }

    double rate;
    std::vector<float> wholeTimes;
    QuentalOveskaProcessor processor;
    TestPlayHead playHead;
    juce::MidiBuffer midi;
    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    std::array<float, numParameters> normalised {};
    EngineOracle model;
    OracleTempo modelTempo;
    EngineParams modelParams;
    RecentPeak recentPeak;
    int blockSize = 512;
    long long framesDone = 0;
    bool pastTheModel = false;
    float peakIn = 0.0f, widestWet = 0.0f, widestLoop = 0.0f;
    std::array<float, maxBlock> inLeft {}, inRight {}, pluginLeft {}, pluginRight {}, modelLeft {}, modelRight {};
};

double rateFrom(ByteReader& in)
{
    const unsigned pick = in.byte();
    if (pick == 255)
        return 8000.0 + static_cast<double>(in.u32() % 37'600'001u) / 100.0;
    return commonRates[pick % commonRates.size()];
}

// For the processors' parameter trees. Kept to the very end: the framework makes some of its
// statics on first use, after this, and ending it at exit would free them twice.
juce::ScopedJuceInitialiser_GUI* juceLibrary = nullptr;

std::string lastDigest;
} // namespace

// The digest of the plug-in's output for the last input, for the replay's --digests.
std::string lastOutputDigest();

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    juceLibrary = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    auto run = std::make_unique<Run>(rateFrom(in));

    while (!in.done())
    {
        switch (in.byte() % 8)
        {
        case 0:
        {
            const unsigned pick = in.byte();
            run->setBlockSize(pick < commonBlocks.size() ? commonBlocks[pick] : 1 + static_cast<int>(in.u16() % 8192));
            break;
        }
        case 1:
        {
            const size_t index = in.byte() % 12;
            const unsigned how = in.byte() % 4;
            run->setParameter(index, how, how == 0 || how == 3 ? in.u16() : 0u);
            break;
        }
        case 2:
            run->setTempo(in.byte() % 4, in);
            break;
        case 3:
        {
            auto& s = run->signal;
            s.kind = in.byte() % 8;
            s.level = static_cast<float>(in.byte()) / 255.0f;
            const unsigned shape = in.u16();
            s.frequency = 1.0 + static_cast<double>(shape) * 0.4;
            s.period = 1 + shape;
            s.counter = 0;
            const unsigned mode = in.byte();
            s.stereo = mode % 4;
            s.hostile = (mode / 4) % 8;
            break;
        }
        case 4:
            run->renderBlocks(1 + static_cast<long long>(in.byte()));
            break;
        case 5:
        {
            const unsigned length = in.byte();
            run->renderSeconds(length < 200 ? length * 0.05 : 10.0 + (length - 200) * 3.0);
            break;
        }
        case 7:
        {
            const double rate = rateFrom(in);
            run->reactivate(rate, (in.byte() & 1u) != 0);
            break;
        }
        default:
            run->renderBlocks(1);
            break;
        }
    }
    run->renderTail();
    lastDigest = run->output.hex();
    return 0;
}

std::string lastOutputDigest()
{
    return lastDigest;
}
