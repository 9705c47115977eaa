// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio callback must never touch the heap: every allocation and release made while a block
// is processed is counted, across the parameter space, rates and block sizes.
#include <gtest/gtest.h>

#include "support/TestNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "audio/QuentalOveskaProcessor.h"
#include "support/TestPlayHead.h"

namespace
{
// Only the thread that runs the audio callback is watched; the framework's own timer threads
// may allocate whenever they like.
thread_local bool counting = false;
thread_local long heapCalls = 0;

void noteHeapCall() noexcept
{
    if (counting)
        ++heapCalls;
}

// Heap calls made by f on this thread.
template <typename F> long heapCallsDuring(F&& f)
{
    heapCalls = 0;
    counting = true;
    f();
    counting = false;
    return heapCalls;
}
} // namespace

// The C allocator itself is replaced, not only new and delete: the framework's HeapBlock, under
// AudioBuffer, Array and MemoryBlock, calls malloc, calloc and realloc directly, and the standard
// library's new and delete, aligned or not, end up here too. glibc keeps its own allocator under
// these names for replacements like this one.
extern "C"
{
    void* __libc_malloc(std::size_t size) noexcept;
    void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
    void* __libc_realloc(void* p, std::size_t size) noexcept;
    void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
    void* __libc_valloc(std::size_t size) noexcept;
    void* __libc_pvalloc(std::size_t size) noexcept;
    void __libc_free(void* p) noexcept;

    void* malloc(std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_realloc(p, size);
    }
    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        noteHeapCall();
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
    void* valloc(std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_valloc(size);
    }
    void* pvalloc(std::size_t size) noexcept
    {
        noteHeapCall();
        return __libc_pvalloc(size);
    }
    void free(void* p) noexcept
    {
        if (p != nullptr)
            noteHeapCall();
        __libc_free(p);
    }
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

        // Automation arrives inside the audio callback, as hosts deliver it, just before the
        // block: the parameters' listeners run there too, and count with it.
        const float moved[] = { random.nextFloat(), random.nextFloat(), random.nextFloat(), random.nextFloat() };
        calls += heapCallsDuring(
            [&]
            {
                setBlock(b);
                if (b % 3 == 0)
                {
                    int i = 0;
                    for (const char* id : { "feedback", "threshold", "wobble", "highCut" })
                        if (const auto value = moved[i++]; !setByTheCase(id))
                            processor.apvts.getParameter(id)->setValueNotifyingHost(value);
                }
                processor.processBlock(buffer, midi);
            });
    }
    EXPECT_EQ(calls, 0) << "heap calls during " << blocks << " blocks";
}

INSTANTIATE_TEST_SUITE_P(AcrossParameterSets, RealtimeSafety, testing::ValuesIn(rtCases),
                         caseName<testing::TestParamInfo<RtCase>>);

namespace
{
// Hands the optimiser a pointer it must assume is used, so that an allocation made only to be
// counted is not removed.
template <typename T> T* kept(T* p)
{
    __asm__ volatile("" : : "r"(p) : "memory");
    return p;
}

struct CounterCase
{
    const char* name;
    long heapCalls; // allocations and releases
    void (*run)();
};

const CounterCase counterCases[] = {
    { "new and delete", 2, [] { delete kept(new int(3)); } },
    { "new[] and delete[]", 2, [] { delete[] kept(new float[64]); } },
    { "aligned new and delete", 2,
      []
      {
          struct alignas(64) Line
          {
              float samples[16];
          };
          delete kept(new Line);
      } },
    { "malloc and free", 2, [] { std::free(kept(std::malloc(64))); } },
    { "calloc and free", 2, [] { std::free(kept(std::calloc(16, 4))); } },
    { "malloc, realloc and free", 3, [] { std::free(kept(std::realloc(kept(std::malloc(16)), 1 << 16))); } },
    { "posix_memalign and free", 2,
      []
      {
          void* p = nullptr;
          if (posix_memalign(&p, 64, 256) == 0)
              std::free(kept(p));
      } },
    { "aligned_alloc and free", 2, [] { std::free(kept(std::aligned_alloc(64, 256))); } },
    { "memalign and free", 2, [] { std::free(kept(memalign(64, 256))); } },
    { "valloc and free", 2, [] { std::free(kept(valloc(256))); } },
    { "pvalloc and free", 2, [] { std::free(kept(pvalloc(256))); } },
    { "a temporary AudioBuffer", 2,
      []
      {
          juce::AudioBuffer<float> scratch(2, 512);
          kept(scratch.getWritePointer(1));
      } },
};

void PrintTo(const CounterCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeapCounter : public testing::TestWithParam<CounterCase>
{
};
} // namespace

// A counter that missed one of these would let the callback use it unseen.
TEST_P(HeapCounter, SeesEveryKindOfAllocation)
{
    EXPECT_EQ(heapCallsDuring(GetParam().run), GetParam().heapCalls);
}

INSTANTIATE_TEST_SUITE_P(EveryAllocationFunction, HeapCounter, testing::ValuesIn(counterCases),
                         caseName<testing::TestParamInfo<CounterCase>>);

// ------------------------------------------------------------------------------------------------
// The standalone app's audio callback: the framework's player driving the processor, which asks
// the app's play head for its tempo (the JACK transport's or the app's own) every block.
#if OVESKA_TEST_THE_APP
#include "app/AppPlayHead.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// A sound card as the framework's player sees one, for its start and its callbacks.
class StereoDevice final : public juce::AudioIODevice
{
public:
    StereoDevice(double rateIn, int blockIn)
        : AudioIODevice("test", "test")
        , rate(rateIn)
        , block(blockIn)
    {
    }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { }
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override { }
    void stop() override { }
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
    int block;
};
} // namespace

TEST(RealtimeSafetyOfTheApp, TheAppsCallbackNeverAllocatesOrFrees)
{
    for (const auto& setting : { std::pair { 48000.0, 512 }, std::pair { 44100.0, 64 } })
    {
        const double rate = setting.first;
        const int block = setting.second;
        SCOPED_TRACE(block);
        juce::PropertySet settings;
        AppTempo ownTempo(&settings);
        const JackTransport transport; // no server here: the app's own tempo
        AppPlayHead playHead(transport, ownTempo);
        QuentalOveskaProcessor processor;
        processor.setPlayHead(&playHead);

        StereoDevice device(rate, block);
        juce::AudioProcessorPlayer player;
        player.setProcessor(&processor);
        player.audioDeviceAboutToStart(&device);

        juce::AudioBuffer<float> in(2, block), out(2, block);
        juce::Random random(7);
        long calls = 0;
        for (int b = 0; b < 200; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    in.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);
            // The user types and taps a tempo meanwhile, on another thread in the app.
            if (b % 50 == 10)
                ownTempo.setTyped(60.0 + b);
            calls += heapCallsDuring(
                [&]
                {
                    player.audioDeviceIOCallbackWithContext(in.getArrayOfReadPointers(), 2,
                                                            out.getArrayOfWritePointers(), 2, block, {});
                });
        }
        player.audioDeviceStopped();
        player.setProcessor(nullptr);
        processor.setPlayHead(nullptr);
        EXPECT_EQ(calls, 0) << "heap calls during 200 callbacks";
        EXPECT_EQ(playHead.shown().bpm, ownTempo.bpm()) << "the play head was not asked";
    }
}
#endif

// ------------------------------------------------------------------------------------------------
// The LV2 as hosts run it, through lilv: Audacity announces a maximum block of 2^20 frames and
// runs blocks of any length up to it, which the plug-in takes in pieces it prepared for. Its run
// must touch the heap no more than the processor's does, whatever the block and with parameter
// changes and the transport arriving as atom messages.
#if OVESKA_TEST_THE_LV2
#include "hosts/Lv2Host.h"

TEST(RealtimeSafetyOfTheLv2, RunNeverAllocatesOrFreesWhateverTheBlock)
{
    constexpr double rate = 48000.0;
    constexpr int largest = 1 << 20;
    lv2host::World world(OVESKA_LV2_BUNDLE);
    lv2host::HostTerms terms;
    terms.blockLengthAs = lv2host::HostTerms::BlockLength::int64;
    terms.maxBlockLength = largest;
    lv2host::Instance instance(world, rate, largest, terms);
    instance.aroundPluginRun = [](bool running)
    {
        if (running)
            heapCalls = 0;
        counting = running;
    };
    instance.setTempo(120.0);

    std::vector<float> left(largest), right(largest);
    for (int i = 0; i < largest; ++i)
        left[(size_t)i] = right[(size_t)i] = (i % 9000 == 0) ? 0.5f : 0.0f;
    const float* in[] = { left.data(), right.data() };
    float* out[] = { left.data(), right.data() };
    const std::string uri = "https://quentalabs.com/plugins/oveska:";
    struct Step
    {
        int block;
        const char* id;
        float value;
    };
    const Step steps[] = { { largest, "feedback", 70.0f }, { 8193, "division", 3.0f }, { 1, "duck", 100.0f },
                           { 65537, "wobble", 60.0f },     { 8192, "sync", 0.0f },     { 333333, "timeMs", 120.0f } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.block);
        instance.setParameter(uri + step.id, step.value);
        instance.run(in, out, step.block);
        EXPECT_EQ(heapCalls, 0) << "heap calls in a run of " << step.block << " frames";
    }
}
#endif
