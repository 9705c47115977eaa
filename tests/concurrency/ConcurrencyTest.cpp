// SPDX-License-Identifier: AGPL-3.0-or-later
// The threads a host drives at once: audio running with tempo changes, automation from another
// thread, and the message thread saving and restoring state and opening, ticking and closing the
// editor. Built with ThreadSanitizer this shows every data race; in any build, no crash and a
// final save that restores exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/QuentalOveskaProcessor.h"
#include "common/MessagePump.h"
#include "support/TestPlayHead.h"

namespace
{
std::map<juce::String, float> valuesOf(QuentalOveskaProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = p.apvts.getRawParameterValue(ranged->getParameterID())->load();
    return values;
}
} // namespace

TEST(Concurrency, AudioAutomationStateAndEditorAtOnce)
{
    QuentalOveskaProcessor processor;
    TestPlayHead tempo; // its tempo changes on the audio thread, before each block
    processor.setPlayHead(&tempo);
    processor.prepareToPlay(48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, moves { 0 };

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            juce::Random random(1);
            const double tempos[] = { 120.0, 0.0, 1.0, 90.0, 174.0, 40.0, 300.0 };
            while (running)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);
                tempo.bpm = tempos[(size_t)(blocks % 7)];
                processor.processBlock(buffer, midi);
                ++blocks;
            }
        });

    std::thread automation(
        [&]
        {
            juce::Random random(2);
            const auto& parameters = processor.getParameters();
            while (running)
            {
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost(random.nextFloat());
                ++moves;
                std::this_thread::yield();
            }
        });

    // The message thread: what a host does between audio callbacks.
    juce::MemoryBlock saved;
    for (int round = 0; round < 12; ++round)
    {
        processor.getStateInformation(saved);
        processor.setStateInformation(saved.getData(), (int)saved.getSize());

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        editor->addToDesktop(0);
        messagepump::run(60); // long enough for the editor's timer to tick and the attachments to follow
        editor.reset();
        messagepump::run(5);
    }

    running = false;
    audio.join();
    automation.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(moves.load(), 0);

    // With everything quiet, the last save restores exactly.
    processor.getStateInformation(saved);
    QuentalOveskaProcessor fresh;
    fresh.setStateInformation(saved.getData(), (int)saved.getSize());
    const auto expected = valuesOf(processor), restored = valuesOf(fresh);
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ(restored.at(id), value) << id;
    processor.setPlayHead(nullptr);
}
