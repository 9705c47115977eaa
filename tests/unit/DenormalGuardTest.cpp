// SPDX-License-Identifier: AGPL-3.0-or-later
// The echo's filter and envelope tails fall through the denormal range, where a CPU without
// flush-to-zero slows down many times over. The engine relies on the framework's denormal guard
// alone, on x86-64 (MXCSR's FTZ and DAZ) and on ARM64 (FPCR's FZ) alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "audio/QuentalOveskaProcessor.h"
#include "support/ProcessorTesting.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
// The floating-point unit's mode, read here rather than through the framework, and its bits that
// make denormal inputs and results zero. x86-64 keeps the sticky exception flags in the same
// register, which arithmetic sets: those are left out.
std::uint64_t floatingPointMode()
{
#if defined(__aarch64__)
    std::uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#elif defined(__SSE2__)
    return _mm_getcsr() & ~std::uint64_t { 0x3f };
#else
    return 0;
#endif
}
#if defined(__aarch64__)
constexpr std::uint64_t flushBits = std::uint64_t { 1 } << 24; // FZ
#elif defined(__SSE2__)
constexpr std::uint64_t flushBits = 0x8040; // FTZ and DAZ
#endif

// Through volatiles, so the compiler cannot work them out at compile time.
float product(float a, float b)
{
    volatile float x = a, y = b;
    return x * y;
}
float sum(float a, float b)
{
    volatile float x = a, y = b;
    return x + y;
}

const float smallestNormal = std::numeric_limits<float>::min();
const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
} // namespace

#if defined(__aarch64__) || defined(__SSE2__)
TEST(DenormalGuard, FlushesDenormalInputsAndResultsToZeroAndRestoresTheMode)
{
    const auto before = floatingPointMode();
    ASSERT_EQ(before & flushBits, 0u) << "the test's thread starts with denormals on";
    ASSERT_NE(product(smallestNormal, 0.5f), 0.0f);
    ASSERT_NE(sum(denormal, 0.0f), 0.0f);
    {
        const juce::ScopedNoDenormals guard;
        EXPECT_EQ(floatingPointMode() & flushBits, flushBits);
        EXPECT_EQ(product(smallestNormal, 0.5f), 0.0f) << "a denormal result";
        EXPECT_EQ(sum(denormal, 0.0f), 0.0f) << "a denormal input";
    }
    EXPECT_EQ(floatingPointMode(), before);
}

TEST(DenormalGuard, HoldsThroughoutABlockAndEndsWithIt)
{
    QuentalOveskaProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    // The output is the input plus nothing: a denormal input comes out as it went in unless the
    // guard makes it zero.
    setValue(processor, "mix", 0.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(channel, i, (i % 2 == 0 ? 1.0f : -1.0f) * denormal);
    juce::MidiBuffer midi;

    const auto before = floatingPointMode();
    processor.processBlock(buffer, midi);
    EXPECT_EQ(floatingPointMode(), before);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(channel, i), 0.0f) << "channel " << channel << ", sample " << i;
}
#endif
