// SPDX-License-Identifier: AGPL-3.0-or-later
// A cross build's render tool and module, run under the target's emulator, against the build
// machine's own build of both: the same file, rendered by parameters, with each factory preset,
// synced to a tempo and in small blocks, must come out the same to the last bit. Built only in
// cross builds (the arm64 preset), with the build machine's release build beside it.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <presets/FactoryPresets.h>

#include "support/BufferTesting.h"
#include "support/ProgramRun.h"
#include "support/TestNames.h"

#include <cstring>
#include <memory>
#include <optional>

namespace
{
const juce::File targetTool { OVESKA_RENDER_TOOL };
const juce::File targetModule { OVESKA_VST3_BUNDLE };
// Loads the module built with it, through the note beside it.
const juce::File nativeTool { OVESKA_NATIVE_RENDER_TOOL };

struct RenderCase
{
    std::string name;
    juce::StringArray arguments;
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases {
        { "defaults", {} },
        { "every parameter set",
          { "--set", "sync=off",      "--set", "timeMs=250",   "--set", "feedback=70", "--set", "pingPong=on",
            "--set", "lowCut=220",    "--set", "highCut=5200", "--set", "wobble=80",   "--set", "duck=60",
            "--set", "threshold=-32", "--set", "release=350",  "--set", "mix=55" } },
        { "synced at 97 BPM in 64-frame blocks", { "--bpm", "97", "--set", "division=1/8T", "--block", "64" } },
    };
    for (const auto& preset : factoryPresets)
        cases.push_back({ std::string("preset ") + preset.name, { "--preset", preset.name } });
    return cases;
}

std::optional<juce::AudioBuffer<float>> readWav(const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return std::nullopt;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

bool sameBits(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

class CrossRender : public testing::TestWithParam<RenderCase>
{
protected:
    static void SetUpTestSuite()
    {
        // Two seconds of the tests' programme (impulses, a sine, noise bursts, babble): loud enough to
        // duck, with gaps for the echoes, and different on each side.
        scratch = std::make_unique<TemporaryFolder>("oveska-cross-render");
        const auto programme = toBuffer(makeTestProgramme(48000.0, 2.0));
        input = scratch->file("programme.wav");
        auto stream = std::make_unique<juce::FileOutputStream>(input);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(programme, 0, programme.getNumSamples()));
    }
    static void TearDownTestSuite() { scratch.reset(); }

    // The target's tool runs under the emulator, the build machine's as it is.
    static juce::File render(const juce::File& tool, bool target, const juce::String& name,
                             const juce::StringArray& arguments)
    {
        const auto output = scratch->file(name + ".wav");
        juce::StringArray command { tool.getFullPathName(), input.getFullPathName(), output.getFullPathName() };
        command.addArray(arguments);
        const auto run = target ? runBuiltProgram(command, 300000) : runProgram(command, 300000);
        EXPECT_EQ(run.exitCode, 0) << tool.getFullPathName() << ":\n" << run.output;
        return output;
    }

    static inline std::unique_ptr<TemporaryFolder> scratch;
    static inline juce::File input;
};
} // namespace

TEST_P(CrossRender, SoundsTheSameAsTheBuildMachinesRender)
{
    ASSERT_TRUE(targetTool.existsAsFile()) << targetTool.getFullPathName();
    ASSERT_TRUE(nativeTool.existsAsFile())
        << nativeTool.getFullPathName() << ": build the release preset's oveska-render first";
    const auto& c = GetParam();
    const auto id = juce::String(testNameFrom(c.name.c_str()));
    auto targetArguments = c.arguments;
    targetArguments.addArray({ "--plugin", targetModule.getFullPathName() });
    const auto target = readWav(render(targetTool, true, "target-" + id, targetArguments));
    const auto native = readWav(render(nativeTool, false, "native-" + id, c.arguments));
    ASSERT_TRUE(target.has_value() && native.has_value());
    ASSERT_EQ(target->getNumChannels(), 2);
    ASSERT_EQ(target->getNumSamples(), native->getNumSamples()) << "the tails end apart";
    // Echoes were added: two renders that passed the input through untouched would agree too.
    EXPECT_GT(largestDifference(*target, *readWav(input)).largest, 0.01f) << "the render is the input";
    const auto d = largestDifference(*target, *native);
    EXPECT_TRUE(sameBits(*target, *native)) << "largest difference " << d.largest << " at frame " << d.at;
}

INSTANTIATE_TEST_SUITE_P(RendersOfTheProgramme, CrossRender, testing::ValuesIn(renderCases()),
                         [](const auto& c) { return testNameFrom(c.param.name.c_str()); });
