// SPDX-License-Identifier: AGPL-3.0-or-later
// Hosts create instances to scan them and open editors again and again; none of it may leak.
// The sanitizer build's leak checker (and the framework's own leak detector in debug builds)
// reports anything left behind when the test program ends.
#include <gtest/gtest.h>

#include "audio/QuentalOveskaProcessor.h"
#include "common/MessagePump.h"

TEST(Lifecycle, AThousandProcessorsComeAndGo)
{
    for (int i = 0; i < 1000; ++i)
    {
        std::unique_ptr<juce::AudioProcessor> p(createPluginFilter());
        ASSERT_NE(p, nullptr);
        if (i % 100 == 0)
        {
            p->prepareToPlay(48000.0, 512);
            juce::AudioBuffer<float> buffer(2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            p->processBlock(buffer, midi);
            p->releaseResources();
        }
    }
}

TEST(Lifecycle, TheEditorOpensAndClosesAHundredTimes)
{
    QuentalOveskaProcessor processor;
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        editor->addToDesktop(0);
        if (i % 10 == 0)
            messagepump::run(40);
        editor.reset();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
    messagepump::run(10);
}
