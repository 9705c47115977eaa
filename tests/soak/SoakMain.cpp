// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-soak: minutes of audio at 48 kHz through the processor with every parameter automated at
// every block boundary, feedback at full much of the time, and now and then all of them held for
// a few seconds, so that echoes build up or die away on settings that stay. The output must stay
// finite and bounded, and the CPU time per block must stay flat from the first minute to the
// last: a denormal stall in a decaying tail would show as minutes that cost many times more.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "audio/QuentalOveskaProcessor.h"
#include "support/TestSignals.h"

namespace
{
double threadCpuNanoseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int usage()
{
    std::fprintf(stderr, "usage: oveska-soak [--minutes N] (1 to 60, default 10)\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    int minutes = 10;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--minutes" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789"))
            minutes = juce::String(argv[++i]).getIntValue();
        else
            return usage();
    }
    if (minutes < 1 || minutes > 60)
        return usage();

    const juce::ScopedJuceInitialiser_GUI juceInit;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int blocksPerMinute = (int)(rate * 60.0) / blockSize;

    QuentalOveskaProcessor processor;
    processor.prepareToPlay(rate, blockSize);
    const auto music = makeTestProgramme(rate, 16.0, 9); // sound and silence in turn, looped
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto& parameters = processor.getParameters();
    auto* feedback = processor.apvts.getParameter("feedback");

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> minuteCpu;
    float largest = 0.0f;
    size_t musicAt = 0;
    // A hold keeps every setting for 2 to 8 seconds; about one starts every 8 seconds of automation.
    std::uniform_int_distribution<int> holdBlocks((int)(rate * 2.0) / blockSize, (int)(rate * 8.0) / blockSize);
    int heldFor = 0, holds = 0;
    long heldBlocks = 0;

    std::printf("minute  mean us/block  peak |out|\n");
    for (int minute = 0; minute < minutes; ++minute)
    {
        double cpu = 0.0;
        float minutePeak = 0.0f;
        for (int b = 0; b < blocksPerMinute; ++b)
        {
            if (heldFor > 0)
            {
                --heldFor;
                ++heldBlocks;
            }
            else
            {
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost(unit(rng));
                if (unit(rng) < 0.6f)
                    feedback->setValueNotifyingHost(1.0f);
                if (unit(rng) < (float)blockSize / (float)(rate * 8.0))
                {
                    heldFor = holdBlocks(rng);
                    ++holds;
                }
            }

            for (int i = 0; i < blockSize; ++i, musicAt = (musicAt + 1) % music.left.size())
            {
                buffer.setSample(0, i, music.left[musicAt]);
                buffer.setSample(1, i, music.right[musicAt]);
            }

            const double before = threadCpuNanoseconds();
            processor.processBlock(buffer, midi);
            cpu += threadCpuNanoseconds() - before;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float v = buffer.getSample(c, i);
                    if (!std::isfinite(v))
                    {
                        std::fprintf(stderr, "oveska-soak: non-finite output in minute %d\n", minute + 1);
                        return 1;
                    }
                    minutePeak = std::max(minutePeak, std::abs(v));
                }
        }
        minuteCpu.push_back(cpu / blocksPerMinute);
        largest = std::max(largest, minutePeak);
        std::printf("%6d  %13.1f  %10.3f\n", minute + 1, minuteCpu.back() / 1000.0, (double)minutePeak);
        std::fflush(stdout);
    }

    // Input never exceeds full scale and the loop gain stays below 1: the output stays bounded.
    constexpr float bound = 64.0f;
    const auto [fastest, slowest] = std::minmax_element(minuteCpu.begin(), minuteCpu.end());
    const double spread = *slowest / *fastest;
    std::printf("largest |output| %.3f (bound %.0f); slowest minute %.2fx the fastest (limit 3x)\n", (double)largest,
                (double)bound, spread);
    std::printf("%d holds, %.0f %% of the blocks held\n", holds,
                100.0 * (double)heldBlocks / ((double)blocksPerMinute * minutes));
    if (holds == 0)
    {
        std::fprintf(stderr, "oveska-soak: no setting was ever held, so no echo built up or died away\n");
        return 1;
    }
    if (largest > bound)
    {
        std::fprintf(stderr, "oveska-soak: output grew beyond %.0f\n", (double)bound);
        return 1;
    }
    if (spread > 3.0)
    {
        std::fprintf(stderr, "oveska-soak: the time per block did not stay flat\n");
        return 1;
    }
    return 0;
}
