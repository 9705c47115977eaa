// libFuzzer target: the delay engine against its literal model, side by side, under whatever a
// host and a user can throw at it: any sample rate from 8 to 384 kHz, block sizes from 1 to 8192,
// any parameter moved to any value it can hold between blocks (biased towards delays that land on
// whole samples, where rounding bites), tempo changes and blocks without tempo, and programme
// material from silence to full-scale noise, for up to a few minutes of audio per input.
//
// It fails on any difference above the model tolerance, on a non-finite output (the input is always
// finite), and on any output louder than the loop gain allows.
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
//   3 signal      kind (modulo 8), level, two bytes of frequency or period, stereo mode (modulo 4)
//   4 blocks      renders 1 to 256 blocks (next byte)
//   5 long run    renders up to 10 s in steps of 50 ms (next byte below 200), or up to 165 s in
//                 steps of 3 s (200 and above)
//   6, 7          renders one block
// After the last event, the current delay and 50 ms more are rendered, so that the echoes of the
// last change are compared too.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "audio/DelayEngine.h"
#include "audio/EngineParams.h"
#include "audio/ParamIDs.h"
#include "audio/QuentalOveskaProcessor.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"

namespace
{
constexpr std::array<double, 13> commonRates { 8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0, 48000.0,
                                               88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr std::array<int, 12> commonBlocks { 1, 2, 16, 32, 64, 128, 256, 441, 480, 512, 1024, 8192 };
constexpr std::array<double, 8> commonTempos { 60.0, 90.0, 100.0, 120.0, 128.0, 140.0, 174.0, 40.0 };

// Beyond this much audio per input the fuzzer spends its time on few inputs.
constexpr long long maxFramesPerInput = 12'000'000;
constexpr float modelTolerance = 1.0e-5f;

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
    unsigned kind = 0, stereo = 0;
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
            a = b = counter == 0 ? level : 0.0f;
            break;
        case 5: // full-scale square wave
            a = b = counter < period / 2 ? 1.0f : -1.0f;
            break;
        case 6: // full-scale alternation at the Nyquist frequency
            a = b = (counter & 1u) != 0 ? -1.0f : 1.0f;
            break;
        default: // sample-and-hold noise, steps every period
            if (counter == 0)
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
        left = a;
        right = b;
    }
};

[[noreturn]] void fail(const char* what, long long frame, double rate, float engineValue, float modelValue,
                       const EngineParams& p)
{
    std::fprintf(stderr,
                 "engine fuzzer: %s at frame %lld (rate %.3f Hz): engine %.9g, model %.9g\n"
                 "  delay %.9g ms, feedback %.4f, ping-pong %d, low cut %g, high cut %g, wobble %.2f, duck %.2f, "
                 "threshold %.1f, release %g, wet %.2f\n",
                 what, frame, rate, static_cast<double>(engineValue), static_cast<double>(modelValue),
                 static_cast<double>(p.delayMs), static_cast<double>(p.feedbackGain), p.pingPongOn ? 1 : 0,
                 static_cast<double>(p.lowCutHz), static_cast<double>(p.highCutHz), static_cast<double>(p.wobbleDepth),
                 static_cast<double>(p.duckDepth), static_cast<double>(p.thresholdDb), static_cast<double>(p.releaseMs),
                 static_cast<double>(p.wetGain));
    std::abort();
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Only for the parameters' own ranges, steps and defaults: the values the fuzzer sets are the
    // ones a host could set.
    QuentalOveskaProcessor processor;
    std::array<juce::RangedAudioParameter*, 12> parameters {};

    Fixture()
    {
        const juce::String ids[] = { ParamIDs::sync,     ParamIDs::division,  ParamIDs::timeMs,  ParamIDs::feedback,
                                     ParamIDs::pingPong, ParamIDs::lowCut,    ParamIDs::highCut, ParamIDs::wobble,
                                     ParamIDs::duck,     ParamIDs::threshold, ParamIDs::release, ParamIDs::mix };
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i] = processor.apvts.getParameter(ids[i]);
    }
};

Fixture* fixture = nullptr;

float& field(RawParameterValues& raw, size_t index)
{
    float* const fields[] = { &raw.sync,    &raw.division, &raw.timeMs, &raw.feedback,  &raw.pingPong, &raw.lowCut,
                              &raw.highCut, &raw.wobble,   &raw.duck,   &raw.threshold, &raw.release,  &raw.mix };
    return *fields[index];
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

class Run
{
public:
    explicit Run(double sampleRate)
        : rate(sampleRate)
        , wholeTimes(wholeSampleTimes(sampleRate))
    {
        engine.prepare(rate);
        model.prepare(rate);
        // The engine falls back for rates it cannot use; the model must hear the same.
        rate = DelayEngine::usableSampleRate(rate);
        raw = defaultRawValues();
    }

    void setBlockSize(int size) { blockSize = std::clamp(size, 1, 8192); }

    void setParameter(size_t index, unsigned how, unsigned value)
    {
        auto* parameter = fixture->parameters[index];
        float& target = field(raw, index);
        switch (how)
        {
        case 0:
            target = parameter->convertFrom0to1(static_cast<float>(value) / 65535.0f);
            break;
        case 1:
            target = parameter->convertFrom0to1(0.0f);
            break;
        case 2:
            target = parameter->convertFrom0to1(1.0f);
            break;
        default:
            if (index == 2 && !wholeTimes.empty())
                target = wholeTimes[value % wholeTimes.size()];
            else
                target = parameter->convertFrom0to1(parameter->getDefaultValue());
            break;
        }
    }

    void setTempo(unsigned how, ByteReader& in)
    {
        switch (how)
        {
        case 0:
            bpm.reset();
            break;
        case 1:
            bpm = commonTempos[in.byte() % commonTempos.size()];
            break;
        case 2:
            bpm = 0.5 + static_cast<double>(in.u16()) / 65535.0 * 998.5;
            break;
        default:
        {
            // A tempo at which the current division lasts exactly k samples.
            const auto index = static_cast<size_t>(std::clamp(raw.division, 0.0f, 8.0f));
            const double k = 1.0 + static_cast<double>(in.u16() % static_cast<unsigned>(2.5 * rate));
            const double candidate = divisionBeats[index] * 60.0 * rate / k;
            if (candidate > 1.0 && candidate < 1000.0)
                bpm = candidate;
            break;
        }
        }
    }

    Signal signal;

    void renderBlocks(long long count)
    {
        for (long long b = 0; b < count && framesDone < maxFramesPerInput; ++b)
            renderBlock();
    }

    // Long enough for the current delay's echo, wobble included, to come out.
    void renderTail()
    {
        const auto params = makeEngineParams(raw, modelTempoNow);
        renderSeconds(std::clamp(static_cast<double>(params.delayMs), 1.0, 2500.0) * 0.001 + 0.05);
    }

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
        // A block without a tempo keeps the last one given: each side by its own reading of the rule.
        const auto params = makeEngineParams(raw, engineTempo.blockBpm(bpm));
        modelTempoNow = modelTempo.next(bpm);
        const auto modelParams = makeEngineParams(raw, modelTempoNow);
        for (int i = 0; i < n; ++i)
        {
            signal.next(rate, inLeft[(size_t)i], inRight[(size_t)i]);
            peakIn = std::max({ peakIn, std::abs(inLeft[(size_t)i]), std::abs(inRight[(size_t)i]) });
        }
        std::copy_n(inLeft.begin(), n, engineLeft.begin());
        std::copy_n(inRight.begin(), n, engineRight.begin());
        std::copy_n(inLeft.begin(), n, modelLeft.begin());
        std::copy_n(inRight.begin(), n, modelRight.begin());
        engine.process(engineLeft.data(), engineRight.data(), n, params);
        model.process(modelLeft.data(), modelRight.data(), n, modelParams);

        widestWet = std::max(widestWet, params.wetGain);
        widestLoop = std::max(widestLoop, params.feedbackGain);
        const float bound = loudestPossibleOutput(peakIn, widestWet, widestLoop);

        const auto check = [&](float e, float m, long long frame)
        {
            if (!std::isfinite(e))
                fail("non-finite output", frame, rate, e, m, params);
            if (!std::isfinite(m))
                fail("non-finite model output", frame, rate, e, m, params);
            if (std::abs(e) > bound)
                fail("output louder than the loop allows", frame, rate, e, m, params);
            if (std::abs(m) > bound)
                fail("model louder than the loop allows", frame, rate, e, m, params);
            loudest = std::max(loudest, std::abs(m));
            if (std::abs(e - m) > modelTolerance * std::max(1.0f, loudest))
                fail("engine and model differ", frame, rate, e, m, params);
        };
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        {
            check(engineLeft[i], modelLeft[i], framesDone + static_cast<long long>(i));
            check(engineRight[i], modelRight[i], framesDone + static_cast<long long>(i));
        }
        framesDone += n;
    }

    double rate;
    std::vector<float> wholeTimes;
    DelayEngine engine;
    EngineOracle model;
    RawParameterValues raw {};
    std::optional<double> bpm;
    HostTempo engineTempo;
    OracleTempo modelTempo;
    double modelTempoNow = 120.0;
    int blockSize = 512;
    long long framesDone = 0;
    float peakIn = 0.0f, widestWet = 0.0f, widestLoop = 0.0f, loudest = 0.0f;
    std::array<float, 8192> inLeft {}, inRight {}, engineLeft {}, engineRight {}, modelLeft {}, modelRight {};
};

double rateFrom(ByteReader& in)
{
    const unsigned pick = in.byte();
    if (pick == 255)
        return 8000.0 + static_cast<double>(in.u32() % 37'600'001u) / 100.0;
    return commonRates[pick % commonRates.size()];
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixture = new Fixture();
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
            s.stereo = in.byte() % 4;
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
        default:
            run->renderBlocks(1);
            break;
        }
    }
    run->renderTail();
    return 0;
}
