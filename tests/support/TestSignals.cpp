// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

// The seed fixes the noise, so the same arguments give the same signal again within one standard
// library; the distribution's exact output may differ between libraries. A length other than zero
// must come to at least four frames, as the section length is a divisor below.
StereoSignal makeTestProgramme(double sampleRate, double seconds, unsigned seed)
{
    const auto n = static_cast<size_t>(sampleRate * seconds);
    StereoSignal s { std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f) };
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double pi = 3.14159265358979323846;

    // Four sections of equal length; each sounds for its first 60 %, then silence lets the echoes through.
    const size_t section = n / 4;
    // For 3 seconds at 48000 Hz a section has 36000 frames, of which 21600 sound and 14400 are
    // silent.
    const auto sounding = static_cast<size_t>(static_cast<double>(section) * 0.6);
    float formantL = 0.0f, formantR = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        // Frames left over when n is no multiple of 4 would count as a fifth section; the limit
        // adds them to the silence of the last one.
        const size_t kind = std::min<size_t>(i / section, 3);
        const size_t at = i - kind * section;
        // The buffers were filled with zeros, so skipping a frame leaves it silent.
        if (at >= sounding)
            continue;
        // Time restarts with each section, so every tone and envelope begins at its own zero.
        const double t = static_cast<double>(at) / sampleRate;
        switch (kind)
        {
        case 0: // impulses: full scale on the left, half on the right, a few times
            // One impulse every 137 ms, the first on the section's first frame. The 450 ms that
            // sound in a 3 second programme hold four.
            if (at % static_cast<size_t>(sampleRate * 0.137) == 0)
            {
                s.left[i] = 1.0f;
                s.right[i] = -0.5f;
            }
            break;
        case 1: // sines
            s.left[i] = static_cast<float>(std::sin(2.0 * pi * 440.0 * t));
            s.right[i] = static_cast<float>(0.7 * std::sin(2.0 * pi * 1250.0 * t + 0.3));
            break;
        case 2: // noise bursts, 50 ms on, 50 ms off
            if (std::fmod(t, 0.1) < 0.05)
            {
                // Left is drawn before right from one generator, so changing the order or adding a
                // draw changes all noise after it.
                s.left[i] = noise(rng);
                s.right[i] = noise(rng);
            }
            break;
        default:
        {
            // speech-like: resonant noise under a 4 Hz syllable envelope with pauses
            const double syllable = std::max(0.0, std::sin(2.0 * pi * 4.0 * t));
            // One-pole low-pass filters, which keep running through the pauses between syllables.
            formantL = 0.9f * formantL + 0.1f * noise(rng);
            formantR = 0.8f * formantR + 0.2f * noise(rng);
            const double voice = 0.6 * std::sin(2.0 * pi * 140.0 * t) + 2.5 * formantL;
            // Voice and noise together can pass full scale, so both sides are clamped.
            s.left[i] = static_cast<float>(std::clamp(syllable * voice, -1.0, 1.0));
            s.right[i] = static_cast<float>(std::clamp(syllable * (0.5 * voice + 2.0 * formantR), -1.0, 1.0));
            break;
        }
        }
    }
    return s;
}

StereoSignal makeImpulse(int length)
{
    StereoSignal s { std::vector<float>(static_cast<size_t>(length), 0.0f),
                     std::vector<float>(static_cast<size_t>(length), 0.0f) };
    // Needs a length of at least 1.
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

StereoSignal makeNoise(int length, float peak, unsigned seed)
{
    StereoSignal s { std::vector<float>(static_cast<size_t>(length)), std::vector<float>(static_cast<size_t>(length)) };
    std::mt19937 rng(seed);
    // The peak must not be negative, as it sets both ends of the range.
    std::uniform_real_distribution<float> noise(-peak, peak);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = noise(rng);
        s.right[i] = noise(rng);
    }
    return s;
}

StereoSignal makeConstant(int length, float value)
{
    return { std::vector<float>(static_cast<size_t>(length), value),
             std::vector<float>(static_cast<size_t>(length), value) };
}
