#include "DelayEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double lfoRadiansPerSecond = 5.654866776461628; // 0.9 Hz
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

bool isFinite(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// What enters a delay line or a filter state must be a number, or one bad sample would
// recirculate for ever.
float finiteOrZero(float x) noexcept
{
    return isFinite(x) ? x : 0.0f;
}

float smoothingCoefficient(double seconds, double rate) noexcept
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

float onePoleCoefficient(float cutoffHz, double rate) noexcept
{
    return static_cast<float>(std::exp(-twoPi * static_cast<double>(cutoffHz) / rate));
}

// log2 of a positive, normal float, to about 1e-9: exponent bits plus an atanh series on the
// mantissa folded into [0.707, 1.414].
inline double fastLog2(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissaF;
    std::memcpy(&mantissaF, &bits, sizeof bits);
    double m = static_cast<double>(mantissaF);
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++exponent;
    }
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    const double series = t * (2.0 + t2 * (2.0 / 3.0 + t2 * (2.0 / 5.0 + t2 * (2.0 / 7.0 + t2 * (2.0 / 9.0)))));
    return static_cast<double>(exponent) + series * 1.4426950408889634;
}

// 2 to the power y for y in a sane range (|y| < 1000), to about 1e-9 relative.
inline double fastExp2(double y) noexcept
{
    const double whole = std::floor(y);
    const double r = (y - whole - 0.5) * 0.6931471805599453; // in [-0.347, 0.347]
    const double e = 1.0
        + r
            * (1.0
               + r
                   * (1.0 / 2.0
                      + r
                          * (1.0 / 6.0
                             + r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0 + r * (1.0 / 5040.0)))))));
    const auto n = static_cast<std::int64_t>(whole) + 1023;
    const std::uint64_t scaleBits = static_cast<std::uint64_t>(n) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return e * 1.4142135623730951 * scale;
}

// The ducking gain between the threshold and 12 dB above it, where it falls linearly in dB:
// 10^(-depth * 30 * (level - threshold) / 12 / 20) with level = 20 log10(envelope), which is
// 2^(slope * log2(envelope) + offset).
// Clamped to [full duck, 1] like the over-threshold amount it stands for.
inline float duckGainBetween(float envelope, double slope, double offset, float fullDuckGain) noexcept
{
    const auto gain = static_cast<float>(fastExp2(slope * fastLog2(envelope + 1.0e-9f) + offset));
    return gain < 1.0f ? (gain > fullDuckGain ? gain : fullDuckGain) : 1.0f;
}

float duckTargetGain(float envelope, float thresholdDb, float duckDepth) noexcept
{
    const float level = 20.0f * std::log10(envelope + 1.0e-9f);
    const float over = clampNumber((level - thresholdDb) / 12.0f, 0.0f, 1.0f);
    return std::pow(10.0f, -(duckDepth * 30.0f * over) / 20.0f);
}
} // namespace

double DelayEngine::usableSampleRate(double rate) noexcept
{
    // Not above 1000 Hz, not a number, or infinite: no host means it.
    return rate > 1000.0 && rate <= std::numeric_limits<double>::max() ? rate : 44100.0;
}

int DelayEngine::lineLengthFor(double rate) noexcept
{
    const double length = std::trunc(usableSampleRate(rate) * 2.6) + 4.0;
    return length <= static_cast<double>(std::numeric_limits<int>::max()) ? static_cast<int>(length) : 0;
}

void DelayEngine::prepare(double newSampleRate) noexcept
{
    sampleRate = usableSampleRate(newSampleRate);
    const int length = lineLengthFor(sampleRate);
    bool allocated = false;
    if (length > 0)
    {
        try
        {
            bufferLeft.assign(static_cast<size_t>(length), 0.0f);
            bufferRight.assign(static_cast<size_t>(length), 0.0f);
            allocated = true;
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    if (!allocated)
    {
        // Lines this long cannot be had: without them the audio passes through untouched, as it
        // does before the first prepare, and the host never sees an exception.
        std::vector<float>().swap(bufferLeft);
        std::vector<float>().swap(bufferRight);
    }

    writeIndex = 0;
    lowPassLeft = lowPassRight = 0.0f;
    highPassLeft = highPassRight = 0.0f;
    highPassInLeft = highPassInRight = 0.0f;
    lfoPhase = 0.0;
    lfoPhaseFast = 0.0;
    smoothedDelay = -1.0;
    envelope = 0.0f;
    duckGain = 1.0f;
    lastDelaySamples = 0.0;
    oscillatorsInSync = false;
    coeffs = Coefficients {};
}

void DelayEngine::updateCoefficients(const EngineParams& p) noexcept
{
    auto& c = coeffs;
    const double sr = sampleRate;

    if (!same(c.rate, sr))
    {
        c = Coefficients {};
        c.rate = sr;
        c.attack = smoothingCoefficient(0.005, sr);
        c.fall = smoothingCoefficient(0.06, sr);
        c.phaseIncrement = lfoRadiansPerSecond / sr;
        c.cosStep = std::cos(c.phaseIncrement);
        c.sinStep = std::sin(c.phaseIncrement);
        c.cosStepFast = std::cos(3.7 * c.phaseIncrement);
        c.sinStepFast = std::sin(3.7 * c.phaseIncrement);
    }

    const float highCut = clampNumber(p.highCutHz, 500.0f, 20000.0f);
    if (!same(highCut, c.highCutHz))
    {
        c.highCutHz = highCut;
        c.lowPass = onePoleCoefficient(highCut, sr);
    }

    const float lowCut = clampNumber(p.lowCutHz, 20.0f, 2000.0f);
    if (!same(lowCut, c.lowCutHz))
    {
        c.lowCutHz = lowCut;
        c.highPass = onePoleCoefficient(lowCut, sr);
    }

    const float releaseMs = p.releaseMs >= 10.0f ? p.releaseMs : 10.0f;
    if (!same(releaseMs, c.releaseMs))
    {
        c.releaseMs = releaseMs;
        c.release = smoothingCoefficient(static_cast<double>(releaseMs) * 0.001, sr);
    }

    const bool thresholdChanged = !same(p.thresholdDb, c.thresholdDb);
    if (thresholdChanged)
    {
        // Envelopes clearly below the threshold get no reduction, those clearly 12 dB above it
        // the full one; the margins keep the shortcut exact against the dB computation.
        c.thresholdDb = p.thresholdDb;
        const double below = std::pow(10.0, static_cast<double>(p.thresholdDb) / 20.0) * (1.0 - 1.0e-4) - 1.0e-9;
        const double above = std::pow(10.0, (static_cast<double>(p.thresholdDb) + 12.0) / 20.0) * (1.0 + 1.0e-4);
        c.envelopeBelow = static_cast<float>(below > 0.0 ? below : 0.0);
        c.envelopeAbove = above < 3.0e38 ? static_cast<float>(above) : 3.0e38f;
    }

    if (!same(p.duckDepth, c.duckDepth) || thresholdChanged)
    {
        c.duckDepth = p.duckDepth;
        c.fullDuckGain = duckTargetGain(1.0e30f, -1.0e30f, p.duckDepth);
        const double depth = static_cast<double>(p.duckDepth);
        c.gainSlope = -2.5 * depth;
        c.gainOffset = depth * static_cast<double>(p.thresholdDb) * 3.321928094887362 / 8.0;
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

void DelayEngine::process(float* left, float* right, int numSamples, const EngineParams& p) noexcept
{
    if (numSamples <= 0 || bufferLeft.empty())
        return;

    updateCoefficients(p);

    const double target = static_cast<double>(clampNumber(p.delayMs, 1.0f, 2500.0f)) * 0.001 * sampleRate;
    if (smoothedDelay < 0.0)
        smoothedDelay = target;

    Block block;
    block.targetDelay = target;
    block.wobbleDepth = static_cast<double>(p.wobbleDepth) * 0.004 * sampleRate;
    block.feedback = clampNumber(p.feedbackGain, 0.0f, 0.95f);
    block.wetGain = p.wetGain;

    const bool wobbling = !same(block.wobbleDepth, 0.0);
    const bool ducking = !same(p.duckDepth, 0.0f);
    if (wobbling && (!oscillatorsInSync || samplesSinceSync >= samplesBetweenOscillatorSyncs))
        syncOscillators();

    // The ducking gain depends on the dry input alone, so it is worked out first for a chunk and
    // the echo loop then only applies it. Each loop is compiled per combination of the per-block
    // switches, so none of them is tested per sample.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(numSamples - done, chunkSize);
        float* const l = left + done;
        float* const r = right + done;
        float wetScale[chunkSize];
        if (ducking)
            duckBlock<true>(l, r, wetScale, n, p.wetGain);
        else
            duckBlock<false>(l, r, wetScale, n, p.wetGain);

        switch ((p.pingPongOn ? 2 : 0) | (wobbling ? 1 : 0))
        {
        case 0:
            echoBlock<false, false>(l, r, wetScale, n, block);
            break;
        case 1:
            echoBlock<false, true>(l, r, wetScale, n, block);
            break;
        case 2:
            echoBlock<true, false>(l, r, wetScale, n, block);
            break;
        default:
            echoBlock<true, true>(l, r, wetScale, n, block);
            break;
        }
        done += n;
    }

    // Only the sines need the phases, so they advance once per block.
    lfoPhase = advancePhase(lfoPhase, coeffs.phaseIncrement * numSamples);
    lfoPhaseFast = advancePhase(lfoPhaseFast, 3.7 * coeffs.phaseIncrement * numSamples);

    if (wobbling)
        samplesSinceSync += numSamples;
    else
        oscillatorsInSync = false;
}

template <bool ducking>
void DelayEngine::duckBlock(const float* left, const float* right, float* wetScale, int numSamples,
                            float wetGain) noexcept
{
    const auto& c = coeffs;
    const float attack = c.attack, fall = c.fall, release = c.release;
    const float envelopeBelow = c.envelopeBelow, envelopeAbove = c.envelopeAbove, fullDuckGain = c.fullDuckGain;
    const double gainSlope = c.gainSlope, gainOffset = c.gainOffset;
    float env = envelope, gain = duckGain;

    for (int i = 0; i < numSamples; ++i)
    {
        // The detector hears the dry input only, whatever the routing.
        const float x = std::abs(finiteOrZero(left[i]) * 0.5f + finiteOrZero(right[i]) * 0.5f);
        env += (x - env) * (x > env ? attack : fall);

        float targetGain = 1.0f;
        if constexpr (ducking)
        {
            if (env >= envelopeBelow)
                targetGain
                    = env > envelopeAbove ? fullDuckGain : duckGainBetween(env, gainSlope, gainOffset, fullDuckGain);
        }
        gain += (targetGain - gain) * (gain > targetGain ? attack : release);
        wetScale[i] = gain * wetGain;
    }

    envelope = env;
    duckGain = gain;
}

template <bool pingPong, bool wobbling>
void DelayEngine::echoBlock(float* left, float* right, const float* wetScale, int numSamples,
                            const Block& block) noexcept
{
    const auto& c = coeffs;
    const int length = static_cast<int>(bufferLeft.size());
    const double target = block.targetDelay;
    const double depth = block.wobbleDepth;
    const float a = c.lowPass;
    const float oneMinusA = 1.0f - a;
    const float b = c.highPass;
    const float g = block.feedback;
    const double longestDelay = static_cast<double>(length - 3);
    const double glideKeep = 1.0 - glideCoefficient;

    float* const lineL = bufferLeft.data();
    float* const lineR = bufferRight.data();

    // Locals instead of members, so the compiler can keep the state in registers.
    int w = writeIndex;
    float lpL = lowPassLeft, lpR = lowPassRight;
    float hpL = highPassLeft, hpR = highPassRight;
    float hpInL = highPassInLeft, hpInR = highPassInRight;
    // The glide as the distance still to go, which shrinks by a constant factor each sample.
    double toGo = target - smoothedDelay;
    double sS = sinSlow, cS = cosSlow, sF = sinFast, cF = cosFast;
    double d = lastDelaySamples;

    for (int i = 0; i < numSamples; ++i)
    {
        toGo *= glideKeep;
        d = target - toGo;
        if constexpr (wobbling)
        {
            const double s = sS * c.cosStep + cS * c.sinStep;
            cS = cS * c.cosStep - sS * c.sinStep;
            sS = s;
            const double sf = sF * c.cosStepFast + cF * c.sinStepFast;
            cF = cF * c.cosStepFast - sF * c.sinStepFast;
            sF = sf;
            d += (0.4 * sF + 0.6 * sS) * depth;
        }
        d = clampNumber(d, 1.0, longestDelay);

        double pos = static_cast<double>(w) - d;
        if (pos < 0.0)
            pos += static_cast<double>(length);
        // A position a hair below zero rounds up to the length itself when wrapped; it is really
        // the start of the line. Wrapping the position, not just the index, keeps the fraction
        // at 0 instead of the whole line length.
        if (pos >= static_cast<double>(length))
            pos -= static_cast<double>(length);
        const int i0 = static_cast<int>(pos);
        const int i1 = i0 + 1 == length ? 0 : i0 + 1;
        const float f = static_cast<float>(pos - static_cast<double>(i0));

        const float tapL = lineL[i0] + (lineL[i1] - lineL[i0]) * f;
        const float tapR = lineR[i0] + (lineR[i1] - lineR[i0]) * f;

        lpL = a * lpL + oneMinusA * tapL;
        lpR = a * lpR + oneMinusA * tapR;
        hpL = b * (hpL + (lpL - hpInL));
        hpR = b * (hpR + (lpR - hpInR));
        hpInL = lpL;
        hpInR = lpR;

        // x - x is 0 for every finite x and NaN otherwise: one test tells whether a state overflowed.
        if (!isFinite((lpL - lpL) + (lpR - lpR) + (hpL - hpL) + (hpR - hpR)))
        {
            lpL = finiteOrZero(lpL);
            lpR = finiteOrZero(lpR);
            hpL = finiteOrZero(hpL);
            hpR = finiteOrZero(hpR);
            hpInL = lpL;
            hpInR = lpR;
        }

        const float inL = left[i];
        const float inR = right[i];
        const float cleanL = finiteOrZero(inL);
        const float cleanR = finiteOrZero(inR);

        if constexpr (pingPong)
        {
            // Halves first, so two loud but finite inputs cannot overflow the sum.
            lineL[w] = finiteOrZero(cleanL * 0.5f + cleanR * 0.5f + g * hpR);
            lineR[w] = finiteOrZero(g * hpL);
        }
        else
        {
            lineL[w] = finiteOrZero(cleanL + g * hpL);
            lineR[w] = finiteOrZero(cleanR + g * hpR);
        }
        w = w + 1 == length ? 0 : w + 1;

        left[i] = inL + wetScale[i] * hpL;
        right[i] = inR + wetScale[i] * hpR;
    }

    writeIndex = w;
    lastDelaySamples = d;
    lowPassLeft = lpL;
    lowPassRight = lpR;
    highPassLeft = hpL;
    highPassRight = hpR;
    highPassInLeft = hpInL;
    highPassInRight = hpInR;
    smoothedDelay = target - toGo;
    sinSlow = sS;
    cosSlow = cS;
    sinFast = sF;
    cosFast = cF;
}
