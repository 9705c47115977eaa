// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: arbitrary bytes as a saved project's state. Whatever comes in, nothing
// crashes or hangs, every parameter stays inside its range and on its step, and the block saved
// afterwards is well formed and restores to exactly the same values.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/QuentalOveskaProcessor.h"

namespace
{
// Aborting is what makes a broken rule count as a crash for the fuzzer. Since this never returns,
// callers can use what they have just checked, such as a pointer found not to be null.
[[noreturn]] void fail(const char* what, const juce::String& detail = {})
{
    std::fprintf(stderr, "state fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

void checkValues(QuentalOveskaProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            fail("a parameter that is not ranged");
        const auto& range = ranged->getNormalisableRange();
        const float raw = p.apvts.getRawParameterValue(ranged->getParameterID())->load();
        // Written as a negated "inside" test so that NaN fails too: every comparison with NaN is
        // false.
        if (!(raw >= range.start && raw <= range.end))
            fail("value out of range:", ranged->getParameterID() + " = " + juce::String(raw));
        if (range.interval > 0.0f)
        {
            // An interval of 0 means no steps. Otherwise the distance from the start must be a
            // whole number of intervals, give or take float rounding: with start 20 and interval
            // 0.5, 30.5 gives 21 and passes, 30.6 gives 21.2 and fails.
            const double steps = (double)(raw - range.start) / (double)range.interval;
            if (std::abs(steps - std::round(steps)) > 1e-3)
                fail("value off its step:", ranged->getParameterID() + " = " + juce::String(raw));
        }
    }
}

void checkBlock(const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // Nine bytes surround the text: four of magic number, four of length, one zero at the end. The
    // size test comes first so that both header reads stay inside the block.
    if (block.getSize() <= 9 || juce::ByteOrder::littleEndianInt(bytes) != 0x21324356u)
        fail("saved block without the magic number");
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    // The length is compared first, which keeps the terminator's index in bounds: a 100-byte block
    // must say 91, and its zero is at 99.
    if (length != block.getSize() - 9 || bytes[8 + length] != 0)
        fail("saved block with a wrong length or terminator");
    if (juce::AudioProcessor::getXmlFromBinary(bytes, (int)block.getSize()) == nullptr)
        fail("saved block that does not parse");
}

struct Fixture
{
    // Declared before the processors, so JUCE is initialised when they are constructed.
    juce::ScopedJuceInitialiser_GUI juce;
    QuentalOveskaProcessor target, second;
};

Fixture* fixture = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Must run before the first input; both processors are then reused for every input.
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t)std::numeric_limits<int>::max())
        return 0;
    auto& p = fixture->target;
    p.setStateInformation(data, (int)size);
    checkValues(p);

    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    checkBlock(saved);

    auto& q = fixture->second;
    q.setStateInformation(saved.getData(), (int)saved.getSize());
    checkValues(q);
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // No null check is needed: checkValues(p) has already aborted on a parameter that is not
        // ranged.
        const auto& id = ranged->getParameterID();
        const float a = p.apvts.getRawParameterValue(id)->load(), b = q.apvts.getRawParameterValue(id)->load();
        if (!juce::exactlyEqual(a, b))
            fail("a saved block restored to another value:", id + " " + juce::String(a) + " -> " + juce::String(b));
    }
    return 0;
}
