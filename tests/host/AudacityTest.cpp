// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 in Debian 12's Audacity (3.2, which has no VST3): Audacity must start it, which it did
// not while the plug-in refused its 8-byte block length, and apply it to a file. Driven through
// its scripting pipe by audacity-apply-lv2 (two starts: the first checks new plug-ins); the export
// is a 32-bit float WAV and must be what oveska-render makes of the same file at the defaults,
// which are all Audacity can use (it sets LV2 plug-ins only through control ports).
#include "support/BufferTesting.h"
#include "support/ProgramRun.h"
#include "support/TestSignals.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::File lv2Bundle { OVESKA_LV2_BUNDLE };
const juce::File applyScript { OVESKA_AUDACITY_APPLY_SCRIPT };
const juce::File renderTool { OVESKA_RENDER_TOOL };

juce::AudioBuffer<float> readWav(const juce::File& file, int& bits)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    bits = (int)reader->bitsPerSample;
    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
} // namespace

TEST(Audacity, AppliesTheLv2ToAFileAsOveskaRenderDoes)
{
    const TemporaryFolder scratch("oveska-audacity");
    // A copy of the bundle of its own, as a user's ~/.lv2 holds one.
    const auto plugins = scratch.file("lv2");
    ASSERT_TRUE(plugins.createDirectory());
    ASSERT_TRUE(lv2Bundle.copyDirectoryTo(plugins.getChildFile(lv2Bundle.getFileName())));

    constexpr double rate = 48000.0;
    const auto input = scratch.file("input.wav");
    const auto programme = toBuffer(makeTestProgramme(rate, 4.0, 21));
    ASSERT_TRUE(writeFloatWav(input, programme, rate));

    const auto exported = scratch.file("audacity.wav");
    const auto audacity = runProgram({ applyScript.getFullPathName(), scratch.file("audacity").getFullPathName(),
                                       plugins.getFullPathName(), input.getFullPathName(), exported.getFullPathName(),
                                       "QuentaLabs Oveska" },
                                     600000);
    ASSERT_FALSE(audacity.timedOut) << audacity.output;
    ASSERT_EQ(audacity.exitCode, 0) << audacity.output;

    const auto rendered = scratch.file("render.wav");
    const auto render = runProgram(
        { renderTool.getFullPathName(), input.getFullPathName(), rendered.getFullPathName(), "--tail", "0" }, 120000);
    ASSERT_EQ(render.exitCode, 0) << render.output;

    int exportBits = 0, renderBits = 0;
    const auto fromAudacity = readWav(exported, exportBits);
    const auto fromTool = readWav(rendered, renderBits);
    EXPECT_EQ(exportBits, 32) << "a float export";
    ASSERT_EQ(fromAudacity.getNumChannels(), 2);
    ASSERT_EQ(fromAudacity.getNumSamples(), programme.getNumSamples());
    ASSERT_EQ(fromTool.getNumSamples(), programme.getNumSamples());
    const auto difference = largestDifference(fromAudacity, fromTool);
    EXPECT_LE(difference.largest, 1.0e-6f) << "at sample " << difference.at;
    EXPECT_GT(largestDifference(fromAudacity, programme).largest, 0.01f) << "echoes in the export";
}
