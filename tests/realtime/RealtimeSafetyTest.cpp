// The audio callback must never touch the heap: every allocation and release made while a block
// is processed is counted, across the parameter space, rates and block sizes.
#include <gtest/gtest.h>

#include "support/TestNames.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/QuentalOveskaProcessor.h"
#include "support/TestPlayHead.h"

namespace
{
// Only the thread that runs the audio callback is watched; the framework's own timer threads
// may allocate whenever they like.
thread_local bool counting = false;
thread_local long heapCalls = 0;

void noteHeapCall()
{
    if (counting)
        ++heapCalls;
}

void* allocate(std::size_t size)
{
    noteHeapCall();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteHeapCall();
    const auto a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release(void* p)
{
    if (p != nullptr)
        noteHeapCall();
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteHeapCall();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteHeapCall();
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

namespace
{
struct RtCase
{
    const char* name;
    // Values held through the run; a parameter given two values takes them in turn, block by block.
    std::vector<std::pair<const char*, std::vector<float>>> settings;
    std::optional<double> bpm;
    double rate;
    int block;
};

const RtCase rtCases[] = {
    { "defaults", {}, 120.0, 48000.0, 512 },
    { "time 10 ms", { { "sync", { 0 } }, { "timeMs", { 10 } } }, std::nullopt, 48000.0, 64 },
    { "time 2500 ms", { { "sync", { 0 } }, { "timeMs", { 2500 } } }, std::nullopt, 44100.0, 4096 },
    { "feedback 0 and 100", { { "feedback", { 0, 100 } } }, 120.0, 48000.0, 7 },
    { "ping-pong, wobble 100", { { "pingPong", { 1 } }, { "wobble", { 100 } } }, 90.0, 96000.0, 1 },
    { "duck 100 at -60 and 0", { { "duck", { 100 } }, { "threshold", { -60, 0 } } }, 120.0, 192000.0, 512 },
    { "release 20, mix 100", { { "release", { 20 } }, { "mix", { 100 } } }, 300.0, 22050.0, 64 },
    { "sync at 40 BPM, 1/2", { { "division", { 0 } } }, 40.0, 48000.0, 512 },
};

class RealtimeSafety : public testing::TestWithParam<RtCase>
{
};
} // namespace

TEST_P(RealtimeSafety, ProcessBlockNeverAllocatesOrFrees)
{
    const auto& c = GetParam();
    QuentalOveskaProcessor processor;
    TestPlayHead playHead;
    playHead.bpm = c.bpm;
    processor.setPlayHead(&playHead);
    const auto setBlock = [&](int b)
    {
        for (const auto& [id, values] : c.settings)
        {
            auto* p = processor.apvts.getParameter(id);
            p->setValueNotifyingHost(p->convertTo0to1(values[(size_t)b % values.size()]));
        }
    };
    const auto setByTheCase = [&](const char* id)
    {
        return std::any_of(c.settings.begin(), c.settings.end(),
                           [id](const auto& setting) { return std::strcmp(setting.first, id) == 0; });
    };
    setBlock(0);
    processor.prepareToPlay(c.rate, c.block);

    juce::AudioBuffer<float> buffer(2, c.block);
    juce::MidiBuffer midi;
    juce::Random random(5);
    long calls = 0;
    const int blocks = std::max(8, (int)(c.rate * 0.5) / c.block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.block; ++i)
                buffer.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);

        // Automation between blocks, as a host sends it (outside the counted region).
        setBlock(b);
        if (b % 3 == 0)
            for (const char* id : { "feedback", "threshold", "wobble", "highCut" })
                if (!setByTheCase(id))
                {
                    auto* p = processor.apvts.getParameter(id);
                    p->setValueNotifyingHost(random.nextFloat());
                }

        heapCalls = 0;
        counting = true;
        processor.processBlock(buffer, midi);
        counting = false;
        calls += heapCalls;
    }
    EXPECT_EQ(calls, 0) << "heap calls during " << blocks << " blocks";

    // The counter itself works.
    heapCalls = 0;
    counting = true;
    auto* probe = new int(3);
    delete probe;
    counting = false;
    EXPECT_EQ(heapCalls, 2);
}

INSTANTIATE_TEST_SUITE_P(AcrossParameterSets, RealtimeSafety, testing::ValuesIn(rtCases),
                         caseName<testing::TestParamInfo<RtCase>>);
