// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineOracle.h"

#include <algorithm>
#include <cmath>

namespace
{
const double twoPi = 2.0 * 3.14159265358979323846;

// One NaN or infinity in the delay lines would go round the feedback and stay in the filter
// states, so `process` passes what it stores through here.
float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

// Sizes and clears both delay lines and returns the filters, oscillators and detector to rest. It
// has to run before `process`, which leaves the audio untouched while the lines are empty.
void EngineOracle::prepare(double rate)
{
    // Written as a negation so that a NaN rate takes the fallback too.
    if (!(rate > 1000.0))
        rate = 44100.0;
    sampleRate = rate;
    // Room for the longest delay plus the full wobble: at 48000 Hz the lines hold 124804 frames,
    // and the furthest read is 120000 + 192 back.
    const auto n = static_cast<size_t>(std::trunc(rate * 2.6)) + 4;
    bufferLeft.assign(n, 0.0f);
    bufferRight.assign(n, 0.0f);
    writeIndex = 0;
    lowPassLeft = lowPassRight = highPassLeft = highPassRight = highPassInLeft = highPassInRight = 0.0f;
    lfoPhase = lfoPhaseFast = 0.0;
    // Negative means no delay is set yet: the first block then starts at its target instead of
    // gliding there.
    smoothedDelay = -1.0;
    envelope = 0.0f;
    duckGain = 1.0f;
}

// Works in place, one frame at a time: read the lines, filter, write input plus feedback, then
// duck the wet signal by the level of the dry. The read comes before the write, and all state
// carries over between calls, so block sizes matter only through when the parameters change.
void EngineOracle::process(float* left, float* right, int numSamples, const EngineParams& p)
{
    if (bufferLeft.empty() || numSamples <= 0)
        return;

    const double sr = sampleRate;
    const int length = static_cast<int>(bufferLeft.size());
    const double target = static_cast<double>(std::clamp(p.delayMs, 1.0f, 2500.0f)) * 0.001 * sr;
    if (smoothedDelay < 0.0)
        smoothedDelay = target;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = static_cast<float>(
            std::exp(-twoPi * static_cast<double>(std::clamp(p.highCutHz, 500.0f, 20000.0f)) / sr));
        const auto b
            = static_cast<float>(std::exp(-twoPi * static_cast<double>(std::clamp(p.lowCutHz, 20.0f, 2000.0f)) / sr));
        const double increment = 5.654866776461628 / sr;
        // Held within 0..1, a NaN as 0, as the engine holds it: only a direct caller gives more.
        const float wobble = p.wobbleDepth >= 0.0f ? std::min(p.wobbleDepth, 1.0f) : 0.0f;
        // Peak swing in samples, 192 at full wobble and 48000 Hz; the two sine weights below add
        // up to 1, so the swing never exceeds it.
        const double depth = static_cast<double>(wobble) * 0.004 * sr;
        const float g = std::clamp(p.feedbackGain, 0.0f, 0.95f);

        // 1. glide and LFO
        smoothedDelay += (target - smoothedDelay) * 0.0005;
        lfoPhase += increment;
        // One subtraction is enough, as a step is far smaller than a full turn at the rates
        // `prepare` accepts.
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        lfoPhaseFast += 3.7 * increment;
        if (lfoPhaseFast > twoPi)
            lfoPhaseFast -= twoPi;

        // 2. modulated delay
        double d = (0.4 * std::sin(lfoPhaseFast) + 0.6 * std::sin(lfoPhase)) * depth + smoothedDelay;
        // At least 1, because the slot at `writeIndex` still holds the oldest frame and a shorter
        // delay would blend it in.
        d = std::clamp(d, 1.0, static_cast<double>(length - 3));
        lastDelaySamples = d;

        // 3. fractional read
        double pos = writeIndex - d;
        // With a length of 124804, a write index of 100 and a delay of 18000, -17900 becomes
        // 106904.
        while (pos < 0.0)
            pos += length;
        // pos can round up to the length itself, which is position 0 of the line.
        const double whole = std::floor(pos);
        const int i0 = static_cast<int>(whole) % length;
        const int i1 = (i0 + 1) % length;
        const auto f = static_cast<float>(pos - whole);
        const float tapL = bufferLeft[static_cast<size_t>(i0)]
            + (bufferLeft[static_cast<size_t>(i1)] - bufferLeft[static_cast<size_t>(i0)]) * f;
        const float tapR = bufferRight[static_cast<size_t>(i0)]
            + (bufferRight[static_cast<size_t>(i1)] - bufferRight[static_cast<size_t>(i0)]) * f;

        // 4. high cut, 5. low cut
        lowPassLeft = a * lowPassLeft + (1.0f - a) * tapL;
        lowPassRight = a * lowPassRight + (1.0f - a) * tapR;
        // Needs the low-pass output of the previous frame, so `highPassInLeft` is updated only
        // afterwards.
        highPassLeft = b * (highPassLeft + lowPassLeft - highPassInLeft);
        highPassInLeft = lowPassLeft;
        highPassRight = b * (highPassRight + lowPassRight - highPassInRight);
        highPassInRight = lowPassRight;
        const float wetL = highPassLeft, wetR = highPassRight;

        // 6. inputs; what enters the lines and the detector is never a NaN or an infinity
        const float inL = left[i], inR = right[i];
        const float mono = (finiteOrZero(inL) + finiteOrZero(inR)) * 0.5f;

        // 7. write
        if (p.pingPongOn)
        {
            // The input enters the left line only and each line feeds the other: the first echo is
            // on the left, the second on the right, a delay later and scaled by `g`.
            bufferLeft[static_cast<size_t>(writeIndex)] = finiteOrZero(mono + g * wetR);
            bufferRight[static_cast<size_t>(writeIndex)] = finiteOrZero(g * wetL);
        }
        else
        {
            bufferLeft[static_cast<size_t>(writeIndex)] = finiteOrZero(finiteOrZero(inL) + g * wetL);
            bufferRight[static_cast<size_t>(writeIndex)] = finiteOrZero(finiteOrZero(inR) + g * wetR);
        }
        writeIndex = (writeIndex + 1) % length;

        // 8. detector
        const float x = std::abs(mono);
        const auto attack = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sr)));
        if (x > envelope)
            envelope += (x - envelope) * attack;
        else
            envelope += (x - envelope) * static_cast<float>(1.0 - std::exp(-1.0 / (0.06 * sr)));

        // 9. gain computer
        const float level = 20.0f * std::log10(envelope + 1e-9f);
        // Ducking grows over the 12 dB above the threshold. At -24 dB with a threshold of -30,
        // `over` is 0.5; a depth of 0.7 then gives -10.5 dB, a gain of about 0.30.
        const float over = std::clamp((level - p.thresholdDb) / 12.0f, 0.0f, 1.0f);
        const float gainTarget = std::pow(10.0f, -(p.duckDepth * 30.0f * over) / 20.0f);

        // 10. ballistics
        const auto release = static_cast<float>(
            1.0 - std::exp(-1.0 / (std::max(static_cast<double>(p.releaseMs), 10.0) * 0.001 * sr)));
        // Falls with the detector's 5 ms attack and recovers with the release time.
        if (duckGain > gainTarget)
            duckGain += (gainTarget - duckGain) * attack;
        else
            duckGain += (gainTarget - duckGain) * release;

        // 11. output
        left[i] = inL + duckGain * p.wetGain * wetL;
        right[i] = inR + duckGain * p.wetGain * wetR;
    }
}
