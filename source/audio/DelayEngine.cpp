// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DelayEngine.h"

#include "DuckingMath.h"
#include "StereoPair.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double lfoRadiansPerSecond = 5.654866776461628; // 0.9 Hz
// The wobble is a slow sine at that rate and a fast one at 3.7 times it, mixed 0.6 to 0.4.
constexpr double fastWobbleRatio = 3.7;
constexpr double slowWobbleWeight = 0.6, fastWobbleWeight = 0.4;
constexpr double log2Of10 = 3.321928094887362;
constexpr double glideCoefficient = 0.0005;
constexpr int samplesBetweenOscillatorSyncs = 8192;
constexpr int chunkSize = 256;

double advancePhase(double phase, double by) noexcept
{
    phase += by;
    return phase > twoPi ? phase - twoPi * std::floor(phase / twoPi) : phase;
}

// Like std::clamp, but a NaN lands on the lower bound instead of passing through.
template <typename T> T clampNumber(T value, T low, T high) noexcept
{
    return value >= low ? (value > high ? high : value) : low;
}

// Exact comparison, for caches keyed on parameter values.
template <typename T> bool same(T a, T b) noexcept
{
    return std::equal_to<T>()(a, b);
}

float smoothingCoefficient(double seconds, double rate) noexcept
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

// The pole of a one-pole filter with this cutoff: the low-pass's a and the high-pass's b.
float poleFor(float cutoffHz, double rate) noexcept
{
    return static_cast<float>(std::exp(-twoPi * static_cast<double>(cutoffHz) / rate));
}

// The gain at the deepest reduction the depth allows, depth x 30 dB down: 10^(-1.5 depth). Worked
// out in the order the gain computer's formula reads at its top, so that it is the same float.
float fullDuckGainFor(float duckDepth) noexcept
{
    return std::pow(10.0f, -(duckDepth * 30.0f) / 20.0f);
}

// Where the taps of two samples sit in a line of the given length: the write positions less the
// delays, brought into [0, length). A position a hair below zero rounds up to the length itself
// when wrapped; it is really the start of the line. Wrapping the position, not just the index,
// keeps the fraction at 0 instead of the whole line length.
inline stereo::DoublePair readPositions(stereo::DoublePair write, stereo::DoublePair delay,
                                        stereo::DoublePair length) noexcept
{
    using namespace stereo;
    DoublePair pos = write - delay;
    pos = pos + ((pos < bothDoubles(0.0)) & length);
    return pos - ((length <= pos) & length);
}

// The same for one sample. Where no wrap is due the pair version adds and subtracts +0, which
// leaves a position as it is: both give the same bits.
inline double readPosition(double write, double delay, double length) noexcept
{
    double pos = write - delay;
    if (pos < 0.0)
        pos += length;
    return length <= pos ? pos - length : pos;
}

// Exact comparison of every field, bit for bit, for the block plan's key: equal bits give equal
// results, where == would take -0 for 0 and never match a NaN. The floats are compared as the
// bytes on either side of the switch, whose padding holds no value.
bool sameParameters(const EngineParams& a, const EngineParams& b) noexcept
{
    constexpr size_t before = offsetof(EngineParams, pingPongOn), after = offsetof(EngineParams, lowCutHz);
    static_assert(before == 2 * sizeof(float) && sizeof(EngineParams) - after == 7 * sizeof(float),
                  "a new field of EngineParams joins the comparison");
    return std::memcmp(&a, &b, before) == 0 && a.pingPongOn == b.pingPongOn
        && std::memcmp(&a.lowCutHz, &b.lowCutHz, sizeof(EngineParams) - after) == 0;
}

// Below this distance, in samples, the glide has arrived: freezing the delay for a block then
// moves the read by less than a millionth of a sample.
constexpr double settledGlide = 1.0e-9;
} // namespace

double DelayEngine::usableSampleRate(double rate) noexcept
{
    // Not above 1000 Hz, not a number, or infinite: no host means it.
    return rate > 1000.0 && rate <= std::numeric_limits<double>::max() ? rate : 44100.0;
}

int DelayEngine::lineLengthFor(double rate) noexcept
{
    const double length = std::trunc(usableSampleRate(rate) * 2.6) + 4.0;
    // The loops index the interleaved lines with int offsets counted in floats, and the largest,
    // the mirror frame's right sample, is 2 length + 1. Longer lines, above about 413 MHz, are
    // refused rather than indexed past what an int holds.
    return 2.0 * length + 1.0 <= static_cast<double>(std::numeric_limits<int>::max()) ? static_cast<int>(length) : 0;
}

void DelayEngine::prepare(double newSampleRate) noexcept
{
    sampleRate = usableSampleRate(newSampleRate);
    const int length = lineLengthFor(sampleRate);
    lineLength = 0;
    if (length > 0)
    {
        try
        {
            lines.assign(2 * (static_cast<size_t>(length) + 1), 0.0f);
            lineLength = length;
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    if (lineLength == 0)
    {
        // Lines this long cannot be had: without them the audio passes through untouched, as it
        // does before the first prepare, and the host never sees an exception.
        std::vector<float>().swap(lines);
    }

    writeIndex = 0;
    lowPass[0] = lowPass[1] = highPass[0] = highPass[1] = highPassIn[0] = highPassIn[1] = 0.0f;
    lfoPhase = 0.0;
    lfoPhaseFast = 0.0;
    smoothedDelay = -1.0;
    ducker = ducking::State {};
    lastDelaySamples = 0.0;
    oscillatorsInSync = false;
    coeffs = Coefficients {};
    planned = false;
}

void DelayEngine::updateCoefficients(const EngineParams& p) noexcept
{
    auto& c = coeffs;
    const double sr = sampleRate;

    if (!same(c.rate, sr))
    {
        c = Coefficients {};
        c.rate = sr;
        c.ducker.attack = smoothingCoefficient(0.005, sr);
        c.ducker.fall = smoothingCoefficient(0.06, sr);
        c.phaseIncrement = lfoRadiansPerSecond / sr;
        c.cosStep = std::cos(c.phaseIncrement);
        c.sinStep = std::sin(c.phaseIncrement);
        c.cosStepFast = std::cos(fastWobbleRatio * c.phaseIncrement);
        c.sinStepFast = std::sin(fastWobbleRatio * c.phaseIncrement);
        c.cosTwoSteps = std::cos(2.0 * c.phaseIncrement);
        c.sinTwoSteps = std::sin(2.0 * c.phaseIncrement);
        c.cosTwoStepsFast = std::cos(2.0 * fastWobbleRatio * c.phaseIncrement);
        c.sinTwoStepsFast = std::sin(2.0 * fastWobbleRatio * c.phaseIncrement);
    }

    const float highCut = clampNumber(p.highCutHz, Params::highCut.start, Params::highCut.end);
    if (!same(highCut, c.highCutHz))
    {
        c.highCutHz = highCut;
        c.lowPassPole = poleFor(highCut, sr);
    }

    const float lowCut = clampNumber(p.lowCutHz, Params::lowCut.start, Params::lowCut.end);
    if (!same(lowCut, c.lowCutHz))
    {
        c.lowCutHz = lowCut;
        c.highPassPole = poleFor(lowCut, sr);
    }

    const float releaseMs = p.releaseMs >= 10.0f ? p.releaseMs : 10.0f;
    if (!same(releaseMs, c.releaseMs))
    {
        c.releaseMs = releaseMs;
        c.ducker.release = smoothingCoefficient(static_cast<double>(releaseMs) * 0.001, sr);
    }

    if (!same(p.thresholdDb, c.thresholdDb) || !same(p.duckDepth, c.duckDepth))
    {
        c.thresholdDb = p.thresholdDb;
        c.duckDepth = p.duckDepth;
        // 10^(-depth * 30 * (level - threshold) / 12 / 20) with level = 20 log10(envelope) is
        // 2^(slope * log2(envelope) + offset); the over-threshold clamp becomes a gain clamp.
        c.ducker.fullDuckGain = fullDuckGainFor(p.duckDepth);
        const double depth = static_cast<double>(p.duckDepth);
        c.ducker.slope = static_cast<float>(-2.5 * depth);
        c.ducker.offset = static_cast<float>(depth * static_cast<double>(p.thresholdDb) * log2Of10 / 8.0);
    }
}

void DelayEngine::syncOscillators() noexcept
{
    sinSlow = std::sin(lfoPhase);
    cosSlow = std::cos(lfoPhase);
    sinFast = std::sin(lfoPhaseFast);
    cosFast = std::cos(lfoPhaseFast);
    samplesSinceSync = 0;
    oscillatorsInSync = true;
}

void DelayEngine::planBlock(const EngineParams& p) noexcept
{
    updateCoefficients(p);
    block.targetDelay
        = static_cast<double>(clampNumber(p.delayMs, shortestDelayMs, longestDelayMs)) * 0.001 * sampleRate;
    // Held within 0..1 like the other values: a NaN from a caller other than the processor would
    // otherwise reach the conversion of the read position to an index.
    block.wobbleDepth = static_cast<double>(clampNumber(p.wobbleDepth, 0.0f, 1.0f)) * 0.004 * sampleRate;
    block.settledDelay = clampNumber(block.targetDelay, 1.0, static_cast<double>(lineLength - 3));
    block.feedback = clampNumber(p.feedbackGain, 0.0f, 0.95f);
    block.wetGain = p.wetGain;
    block.wobbling = !same(block.wobbleDepth, 0.0);
    block.ducking = !same(p.duckDepth, 0.0f);
    block.pingPong = p.pingPongOn;
    plannedFor = p;
    planned = true;
}

void DelayEngine::process(float* left, float* right, int numSamples, const EngineParams& p) noexcept
{
    if (numSamples <= 0 || lineLength == 0)
        return;

    if (!planned || !sameParameters(p, plannedFor))
        planBlock(p);

    const double target = block.targetDelay;
    if (smoothedDelay < 0.0)
        smoothedDelay = target;

    const bool wobbling = block.wobbling;
    if (wobbling && (!oscillatorsInSync || samplesSinceSync >= samplesBetweenOscillatorSyncs))
        syncOscillators();

    // The ducking gain depends on the dry input alone, so it is worked out first for a chunk and
    // the echo loop then only applies it. The echo loop is compiled per routing and for a delay
    // that moves (glide or wobble) or stands still, so none of that is tested per sample.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(numSamples - done, chunkSize);
        float* const l = left + done;
        float* const r = right + done;
        float wetScale[chunkSize];
        const bool allFinite = duckChunk(l, r, wetScale, n);

        // A NaN or an infinity must not reach the lines, but the output adds the echo to the
        // untouched input. Such a chunk runs with 0 in their place and gets them back afterwards.
        float hostileLeft[chunkSize], hostileRight[chunkSize];
        if (!allFinite)
            for (int i = 0; i < n; ++i)
            {
                hostileLeft[i] = l[i];
                hostileRight[i] = r[i];
                l[i] = std::isfinite(l[i]) ? l[i] : 0.0f;
                r[i] = std::isfinite(r[i]) ? r[i] : 0.0f;
            }

        const bool gliding = !(std::abs(target - smoothedDelay) < settledGlide);
        if (!gliding && !wobbling)
        {
            if (block.pingPong)
                echoSettled<true>(l, r, wetScale, n);
            else
                echoSettled<false>(l, r, wetScale, n);
        }
        else
        {
            // The tap moves: where it sits for each sample first, then the echo.
            // One spare slot: positions are worked out in pairs.
            int reads[chunkSize + 1];
            float fractions[chunkSize + 1];
            if (!gliding)
                tapPositions<true, false>(reads, fractions, n);
            else if (wobbling)
                tapPositions<true, true>(reads, fractions, n);
            else
                tapPositions<false, true>(reads, fractions, n);
            if (block.pingPong)
                echoMoving<true>(l, r, wetScale, reads, fractions, n);
            else
                echoMoving<false>(l, r, wetScale, reads, fractions, n);
        }

        if (!allFinite)
            for (int i = 0; i < n; ++i)
            {
                // The chunk put out 0 + echo where the input was not a number.
                if (!std::isfinite(hostileLeft[i]))
                    l[i] += hostileLeft[i];
                if (!std::isfinite(hostileRight[i]))
                    r[i] += hostileRight[i];
            }
        done += n;
    }

    // Only the sines need the phases, so they advance once per block.
    lfoPhase = advancePhase(lfoPhase, coeffs.phaseIncrement * numSamples);
    lfoPhaseFast = advancePhase(lfoPhaseFast, fastWobbleRatio * coeffs.phaseIncrement * numSamples);

    if (wobbling)
        samplesSinceSync += numSamples;
    else
        oscillatorsInSync = false;
}

bool DelayEngine::duckChunk(const float* left, const float* right, float* wetScale, int numSamples) noexcept
{
    return ducking::run(left, right, wetScale, numSamples, block.wetGain, block.ducking, ducker, coeffs.ducker);
}

struct EchoFilters
{
    stereo::Pair lowPass, highPass, highPassIn;
};

inline EchoFilters DelayEngine::loadFilters() const noexcept
{
    using stereo::loadFrame;
    return { loadFrame(lowPass), loadFrame(highPass), loadFrame(highPassIn) };
}

inline void DelayEngine::storeFilters(const EchoFilters& s) noexcept
{
    stereo::storeFrame(lowPass, s.lowPass);
    stereo::storeFrame(highPass, s.highPass);
    stereo::storeFrame(highPassIn, s.highPassIn);
}

namespace
{
// Every value written into the lines stays within this, so that the taps and the filters, whose
// intermediate values reach four times it, can never overflow. It is 740 dB above full scale.
constexpr float lineLimit = 1.0e37f;

// Both filters' poles, the low-pass's input gain 1 - its pole, and the loop gain, in both lanes.
struct LoopCoefficients
{
    stereo::Pair lowPassPole, lowPassGain, highPassPole, feedback;

    LoopCoefficients(float lowPass, float highPass, float loopGain) noexcept
        : lowPassPole(stereo::both(lowPass))
        , lowPassGain(stereo::both(1.0f - lowPass))
        , highPassPole(stereo::both(highPass))
        , feedback(stereo::both(loopGain))
    {
    }
};

// One sample of the echo, from the two frames around the tap to the output: high cut, low cut,
// the frame to write into the lines and the output. The input must be finite; mono is its
// (left / 2 + right / 2, 0), needed only for ping-pong.
template <bool pingPong>
inline stereo::Pair echoSample(stereo::Pair first, stereo::Pair second, stereo::Pair fraction, stereo::Pair in,
                               stereo::Pair mono, stereo::Pair scale, EchoFilters& s, const LoopCoefficients& k,
                               stereo::Pair& write) noexcept
{
    using namespace stereo;
    const Pair tap = first + (second - first) * fraction;
    s.lowPass = k.lowPassPole * s.lowPass + k.lowPassGain * tap;
    // In the order the formula reads: at high rates the low cut remembers hundreds of samples, and
    // its rounding then shows at -100 dB; this way it is the same rounding a literal reading has.
    s.highPass = k.highPassPole * ((s.highPass + s.lowPass) - s.highPassIn);
    s.highPassIn = s.lowPass;
    if constexpr (pingPong)
        write = within(mono + k.feedback * swapped(s.highPass), lineLimit);
    else
        write = within(in + k.feedback * s.highPass, lineLimit);
    return in + scale * s.highPass;
}

template <bool pingPong> inline stereo::Pair monoOf(stereo::Pair in) noexcept
{
    using namespace stereo;
    if constexpr (pingPong)
    {
        const Pair halves = in * both(0.5f);
        return leftOnly(halves + swapped(halves));
    }
    else
        return in;
}

// Four frames of input, as pairs and, for ping-pong, as mono.
template <bool pingPong> struct FourInputs
{
    stereo::Pair in[4], mono[4];

    FourInputs(const float* left, const float* right) noexcept
    {
        stereo::loadFour(left, right, in);
        if constexpr (pingPong)
            stereo::monoFour(left, right, mono);
    }
};
} // namespace

template <bool pingPong>
void DelayEngine::echoSettled(float* left, float* right, const float* wetScale, int numSamples) noexcept
{
    using namespace stereo;
    const int length = lineLength;
    const auto& c = coeffs;
    const LoopCoefficients k(c.lowPassPole, c.highPassPole, block.feedback);
    EchoFilters s = loadFilters();

    // The delay stands still, so the tap sits at the same fraction behind the write position for
    // the whole block and moves on by one frame per sample.
    const double d = block.settledDelay;
    const double pos = readPosition(static_cast<double>(writeIndex), d, static_cast<double>(length));
    int read = static_cast<int>(pos);
    const Pair fraction = both(static_cast<float>(pos - static_cast<double>(read)));

    float* const frames = lines.data();
    int w = writeIndex;
    for (int done = 0; done < numSamples;)
    {
        // Runs in which neither position wraps. Frame 0 is written on its own, with its mirror.
        const int run = w == 0 ? 1 : std::min({ numSamples - done, length - w, length - read });
        const float* tap = frames + 2 * read;
        float* out = frames + 2 * w;
        int i = done;
        for (; i + 4 <= done + run; i += 4, tap += 8, out += 8)
        {
            const FourInputs<pingPong> inputs(left + i, right + i);
            Pair scale[4], result[4];
            spreadFour(wetScale + i, scale);
            for (int j = 0; j < 4; ++j)
            {
                Pair first, second, write;
                loadTwoFrames(tap + 2 * j, first, second);
                result[j] = echoSample<pingPong>(first, second, fraction, inputs.in[j], inputs.mono[j], scale[j], s, k,
                                                 write);
                storeFrame(out + 2 * j, write);
            }
            storeFour(left + i, right + i, result);
        }
        for (; i < done + run; ++i, tap += 2, out += 2)
        {
            Pair first, second, write;
            loadTwoFrames(tap, first, second);
            const Pair in = loadPlanar(left + i, right + i);
            const Pair result = echoSample<pingPong>(first, second, fraction, in, monoOf<pingPong>(in),
                                                     both(wetScale[i]), s, k, write);
            storeFrame(out, write);
            storePlanar(left + i, right + i, result);
        }
        if (w == 0)
            storeFrame(frames + 2 * length, loadFrame(frames));
        done += run;
        w += run;
        read += run;
        if (w == length)
            w = 0;
        if (read == length)
            read = 0;
    }

    writeIndex = w;
    lastDelaySamples = d;
    smoothedDelay = block.targetDelay;
    storeFilters(s);
}

template <bool wobbling, bool gliding>
void DelayEngine::tapPositions(int* reads, float* fractions, int numSamples) noexcept
{
    using namespace stereo;
    const int length = lineLength;
    const auto& c = coeffs;
    const double target = block.targetDelay;
    const double glideKeep = 1.0 - glideCoefficient;
    const int w = writeIndex;

    // Two samples side by side, n and n + 1: the glide and the sines step two samples at a time,
    // the first two worked out one step at a time.
    const double toGo1 = (target - smoothedDelay) * glideKeep;
    DoublePair toGo = doubles(toGo1, toGo1 * glideKeep);
    const DoublePair keepTwice = bothDoubles(glideKeep * glideKeep);
    const auto firstTwo
        = [](double sine, double cosine, double cosStep, double sinStep, DoublePair& sines, DoublePair& cosines)
    {
        const double s1 = sine * cosStep + cosine * sinStep, c1 = cosine * cosStep - sine * sinStep;
        sines = doubles(s1, s1 * cosStep + c1 * sinStep);
        cosines = doubles(c1, c1 * cosStep - s1 * sinStep);
    };
    DoublePair sSlow, cSlow, sFast, cFast;
    firstTwo(sinSlow, cosSlow, c.cosStep, c.sinStep, sSlow, cSlow);
    firstTwo(sinFast, cosFast, c.cosStepFast, c.sinStepFast, sFast, cFast);
    const DoublePair cos2 = bothDoubles(c.cosTwoSteps), sin2 = bothDoubles(c.sinTwoSteps);
    const DoublePair cos2Fast = bothDoubles(c.cosTwoStepsFast), sin2Fast = bothDoubles(c.sinTwoStepsFast);
    const DoublePair slowWeight = bothDoubles(slowWobbleWeight * block.wobbleDepth);
    const DoublePair fastWeight = bothDoubles(fastWobbleWeight * block.wobbleDepth);
    const DoublePair targets = bothDoubles(target), lengths = bothDoubles(static_cast<double>(length));
    const DoublePair shortest = bothDoubles(1.0), longest = bothDoubles(static_cast<double>(length - 3));
    const DoublePair two = bothDoubles(2.0);
    DoublePair writes = doubles(static_cast<double>(w), static_cast<double>(w + 1 == length ? 0 : w + 1));
    DoublePair d = bothDoubles(0.0);

    int i = 0;
    for (;; i += 2)
    {
        d = gliding ? targets - toGo : targets;
        if constexpr (wobbling)
            d = d + (sSlow * slowWeight + sFast * fastWeight);
        d = min(max(d, shortest), longest);
        const DoublePair pos = readPositions(writes, d, lengths);
        const IntPair whole = truncated(pos);
        store(reads + i, whole + whole);
        storeFrame(fractions + i, rounded(pos - converted(whole)));
        if (i + 2 >= numSamples)
            break;

        if constexpr (gliding)
            toGo = toGo * keepTwice;
        if constexpr (wobbling)
        {
            const DoublePair s = sSlow * cos2 + cSlow * sin2;
            cSlow = cSlow * cos2 - sSlow * sin2;
            sSlow = s;
            const DoublePair f = sFast * cos2Fast + cFast * sin2Fast;
            cFast = cFast * cos2Fast - sFast * sin2Fast;
            sFast = f;
        }
        writes = writes + two;
        writes = writes - ((lengths <= writes) & lengths);
    }

    // The state after the last sample: the first of the two if it came first in its pair.
    const auto last = [odd = (numSamples - 1 - i) == 0](DoublePair v) { return odd ? first(v) : second(v); };
    lastDelaySamples = last(d);
    smoothedDelay = gliding ? target - last(toGo) : target;
    if constexpr (wobbling)
    {
        sinSlow = last(sSlow);
        cosSlow = last(cSlow);
        sinFast = last(sFast);
        cosFast = last(cFast);
    }
}

template <bool pingPong>
void DelayEngine::echoMoving(float* left, float* right, const float* wetScale, const int* reads, const float* fractions,
                             int numSamples) noexcept
{
    using namespace stereo;
    const int length = lineLength;
    const auto& c = coeffs;
    const LoopCoefficients k(c.lowPassPole, c.highPassPole, block.feedback);
    EchoFilters s = loadFilters();
    float* const frames = lines.data();
    int w = writeIndex;

    int i = 0;
    while (i < numSamples)
    {
        if (i + 4 <= numSamples && w != 0 && w + 4 <= length)
        {
            const FourInputs<pingPong> inputs(left + i, right + i);
            Pair scale[4], fraction[4], result[4];
            spreadFour(wetScale + i, scale);
            spreadFour(fractions + i, fraction);
            float* const out = frames + 2 * w;
            for (int j = 0; j < 4; ++j)
            {
                Pair first, second, write;
                loadTwoFrames(frames + reads[i + j], first, second);
                result[j] = echoSample<pingPong>(first, second, fraction[j], inputs.in[j], inputs.mono[j], scale[j], s,
                                                 k, write);
                storeFrame(out + 2 * j, write);
            }
            storeFour(left + i, right + i, result);
            w += 4;
            i += 4;
        }
        else
        {
            Pair first, second, write;
            loadTwoFrames(frames + reads[i], first, second);
            const Pair in = loadPlanar(left + i, right + i);
            const Pair result = echoSample<pingPong>(first, second, both(fractions[i]), in, monoOf<pingPong>(in),
                                                     both(wetScale[i]), s, k, write);
            storePlanar(left + i, right + i, result);
            storeFrame(frames + 2 * w, write);
            if (w == 0)
                storeFrame(frames + 2 * length, write);
            ++w;
            ++i;
        }
        if (w == length)
            w = 0;
    }

    writeIndex = w;
    storeFilters(s);
}
