// SPDX-License-Identifier: AGPL-3.0-or-later
// What the processor tells a host about itself: name, buses, programs, tail and MIDI.
#include <gtest/gtest.h>

#include "audio/QuentalOveskaProcessor.h"

using Set = juce::AudioChannelSet;

TEST(ProcessorShell, IdentityAndHostAnswers)
{
    QuentalOveskaProcessor p;
    EXPECT_EQ(p.getName(), "QuentaLabs Oveska");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBypassParameter(), nullptr) << "the VST3 client adds its own bypass switch";
    EXPECT_TRUE(p.hasEditor());
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 5.0);

    // This sets the rate and block size without preparing the processor. The tail is a time, so
    // its length in samples follows the rate: 5.0 s * 44100 = 220500.
    p.setRateAndBufferSizeDetails(44100.0, 512);
    EXPECT_EQ(juce::roundToInt(p.getTailLengthSeconds() * p.getSampleRate()), 220500);
}

TEST(ProcessorShell, OneProgramNamedDefaultThatNothingChanges)
{
    QuentalOveskaProcessor p;
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(p.getProgramName(1), "");
    EXPECT_EQ(p.getProgramName(-1), "");

    // A program switch could overwrite parameters; comparing the mix value before and after shows
    // whether it was touched.
    const auto mixBefore = p.apvts.getRawParameterValue("mix")->load();
    // Index 0 is the one existing program and the others are out of range; neither kind may change
    // the selection or the name.
    for (int index : { -1, 0, 1, 7 })
    {
        p.setCurrentProgram(index);
        p.changeProgramName(index, "Renamed");
    }
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("mix")->load(), mixBefore);
}

TEST(ProcessorShell, StereoInAndOutIsTheOnlyLayout)
{
    QuentalOveskaProcessor p;
    // getBus gives null for a missing bus, so a wrong count has to stop the test before the
    // pointers below are used.
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE(p.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());
    EXPECT_FALSE(p.canAddBus(true));
    EXPECT_FALSE(p.canRemoveBus(false));

    struct Case
    {
        const char* what;
        Set in, out;
        bool accepted;
    };
    // Two discrete channels are rejected although their number matches stereo: the channel set
    // decides, not its size.
    const Case cases[] = {
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "mono in, mono out", Set::mono(), Set::mono(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "disabled input", Set::disabled(), Set::stereo(), false },
        { "disabled output", Set::stereo(), Set::disabled(), false },
        { "LCR in and out", Set::createLCR(), Set::createLCR(), false },
        { "discrete two channels", Set::discreteChannels(2), Set::discreteChannels(2), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.accepted);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted);
    }

    juce::AudioProcessor::BusesLayout noBuses;
    // JUCE's checkBusesLayoutSupported compares the number of buses before it asks the processor,
    // so only this direct call tests the processor's own answer to empty bus lists.
    EXPECT_FALSE(p.isBusesLayoutSupported(noBuses));
}

TEST(ProcessorShell, EditorCanBeCreatedAndDestroyedRepeatedly)
{
    QuentalOveskaProcessor p;
    for (int i = 0; i < 3; ++i)
    {
        // createEditor hands over ownership, and the pointer deletes the editor at the end of each
        // pass, while the processor is still alive. The second and third passes thus create an
        // editor after an earlier one has gone.
        std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getAudioProcessor(), &p);
    }
}
