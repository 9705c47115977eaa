// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-render end to end: small files generated here, the built tool run as a user runs it,
// its output read back and listened to by numbers.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <presets/FactoryPresets.h>

#include "support/BufferTesting.h"
#include "support/HandTypedPresets.h"
#include "support/ProgramRun.h"

#include <cstring>
#include <functional>
#include <memory>

namespace
{
// The path is compiled in by the build, so the cases start this build's binary and not one found
// on the PATH.
const juce::File renderTool { OVESKA_RENDER_TOOL };

// What a file holds once decoded. The first four fields describe how it was stored; the audio is
// float whatever the stored format, so integer and float files compare with the same code.
struct Decoded
{
    juce::String formatName;
    int bitsPerSample = 0;
    bool isFloat = false;
    double sampleRate = 0.0;
    juce::AudioBuffer<float> audio;
};

// A single non-zero sample at index 0 of each channel, followed by silence. Since the click sits
// at 0, the index of an echo in the output is the delay itself, in samples.
juce::AudioBuffer<float> impulse(int channels, int length, float height = 0.5f)
{
    juce::AudioBuffer<float> audio(channels, length);
    audio.clear();
    for (int c = 0; c < channels; ++c)
        audio.setSample(c, 0, height);
    return audio;
}

// The fixed seed makes two calls with the same arguments return the same samples, so renders made
// in separate runs can be compared exactly. Values lie in -0.5 to 0.5. The channels are filled one
// after the other from a single random sequence, so left and right differ and a swap or a mix of
// the two would show.
juce::AudioBuffer<float> noiseBurst(int channels, int length)
{
    juce::Random random(1234);
    juce::AudioBuffer<float> audio(channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample(c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
    return audio;
}

// Largest absolute sample in [from, to). Both ends are clamped to the buffer, `from` first, so
// that `to` cannot fall below it and the length cannot go negative. A window wholly past the end
// becomes empty and gives 0, which reads as silence: a caller that means to prove silence needs to
// know that the samples exist.
float peakIn(const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    from = juce::jlimit(0, audio.getNumSamples(), from);
    to = juce::jlimit(from, audio.getNumSamples(), to);
    return audio.getMagnitude(channel, from, to - from);
}

// The usual path of a case is write or writeWav for the input, run for the tool, then read on the
// output. Each case gets its own fixture object, hence its own folder, so names such as "out.wav"
// can be reused between cases.
class RenderTool : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so a tool that was not built is
    // reported once with its path and not as a string of failed renders.
    void SetUp() override
    {
        ASSERT_TRUE(renderTool.existsAsFile()) << renderTool.getFullPathName();
        ASSERT_TRUE(dir.isDirectory());
    }

    // Encodes the audio with the given format and returns the path. The writer completes the file
    // when it is destroyed, so the file is ready to read once this method has returned. A failure
    // is an EXPECT because ASSERT cannot be used in a function that returns a value; the path then
    // comes back without usable audio behind it.
    juce::File write(const juce::String& name, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                     double rate, int bits)
    {
        const auto file = dir.getChildFile(name);
        file.deleteFile(); // a FileOutputStream appends
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, (unsigned)audio.getNumChannels(), bits, {}, 0));
        EXPECT_NE(writer, nullptr) << name;
        if (writer != nullptr)
        {
            // A writer that was created owns the stream and deletes it, so the unique_ptr has to
            // let go here or the stream would be deleted twice. When creation fails the stream
            // stays ours and the unique_ptr closes it.
            stream.release();
            writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        }
        return file;
    }

    // At the default 32 bits JUCE writes WAV samples as floats, so the tool reads exactly the
    // values generated here, with no rounding to an integer step.
    juce::File writeWav(const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 48000.0,
                        int bits = 32)
    {
        juce::WavAudioFormat wav;
        return write(name, wav, audio, rate, bits);
    }

    // Gives nullopt when the file is missing or no basic format recognises it, so callers assert
    // has_value() before they touch the result.
    static std::optional<Decoded> read(const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
            return std::nullopt;
        // The braces fill the members in their order of declaration, so a change to the order in
        // Decoded must be made here too. The buffer takes its size from the reader first, because
        // the read below fills only the space it is given.
        Decoded d { reader->getFormatName(), (int)reader->bitsPerSample, reader->usesFloatingPointData,
                    reader->sampleRate,
                    juce::AudioBuffer<float>((int)reader->numChannels, (int)reader->lengthInSamples) };
        reader->read(&d.audio, 0, d.audio.getNumSamples(), 0, true, true);
        return d;
    }

    // The program comes first in the list and its arguments after it. Static, so that
    // expectRefusal, which is static too, can call it.
    static ProgramRun run(const juce::StringArray& args)
    {
        juce::StringArray command { renderTool.getFullPathName() };
        command.addArray(args);
        return runBuiltProgram(command);
    }

    juce::String path(const juce::String& name) const { return dir.getChildFile(name).getFullPathName(); }

    // A run that must fail: its status, and one last line "oveska-render: ..." that holds `message`.
    static void expectRefusal(const juce::StringArray& args, int exitCode, const juce::String& message)
    {
        // The exit code and the message are checked separately, so a refusal with the right words
        // but the wrong status still fails.
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, exitCode);
        // Trimming the end first keeps a final newline from leaving an empty last line. Lines
        // before the last are not judged, so a banner printed earlier does no harm. With no output
        // at all the index is -1, for which StringArray returns an empty string: the checks then
        // fail instead of reading out of bounds.
        const auto lines = juce::StringArray::fromLines(result.output.trimEnd());
        EXPECT_TRUE(lines[lines.size() - 1].startsWith("oveska-render: ")) << result.output;
        EXPECT_TRUE(lines[lines.size() - 1].contains(message)) << result.output;
    }

    // Unique per process: ctest runs the cases of this binary side by side.
    const TemporaryFolder scratch { "oveska-render" };
    // A short name for the folder inside scratch. It must stay declared after scratch, because
    // members are initialised in the order of their declaration.
    const juce::File& dir = scratch.folder;
};
} // namespace

// The first loop accepts a word anywhere in the text, which is enough for the parameter names; the
// second asks for more of the options.
TEST_F(RenderTool, HelpNamesEveryOptionAndParameter)
{
    const auto result = run({ "--help" });
    EXPECT_EQ(result.exitCode, 0);
    for (const auto* word : { "--set", "--preset", "--list-presets", "--bpm", "--block", "--tail", "--plugin", "timeMs",
                              "division", "mix" })
        EXPECT_TRUE(result.output.contains(word)) << word;

    // Each option has an entry of its own, not just a mention: a line "  --option ARGUMENT  what it does".
    juce::StringArray entries;
    // Keeps the part of an entry before its first double space and splits it at commas and spaces.
    // A line "  -h, --help  text" yields "-h", an empty token and "--help". An argument's name
    // becomes a token as well, which is harmless since the check below only looks for the options.
    for (const auto& line : juce::StringArray::fromLines(result.output))
        if (line.startsWith("  -"))
            entries.addTokens(line.trim().upToFirstOccurrenceOf("  ", false, false), ", ", "");
    for (const auto* option :
         { "--set", "--preset", "--list-presets", "--bpm", "--block", "--tail", "--plugin", "-h", "--help" })
        EXPECT_TRUE(entries.contains(option)) << option;
}

// The tool and the plug-in carry the one version of the build: what the tool says is what a host
// lists for the module, and the packages are named after it.
TEST_F(RenderTool, VersionIsTheOneTheModuleReportsToHosts)
{
    // The module is scanned here through JUCE's own VST3 hosting, the way a host would do it, so
    // the version compared is the one the built binary reports and not a constant shared with the
    // tool.
    const auto result = run({ "--version" });
    EXPECT_EQ(result.exitCode, 0);
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, juce::File(OVESKA_VST3_BUNDLE).getFullPathName());
    // Fatal, because the lines below index the first description.
    ASSERT_EQ(found.size(), 1);
    // Digits and dots only, so a suffix such as "-dev" would fail here even if the tool printed
    // the same one.
    EXPECT_TRUE(found[0]->version.containsOnly("0123456789.")) << found[0]->version;
    EXPECT_EQ(juce::StringArray::fromLines(result.output)[0], "oveska-render " + found[0]->version);
}

// Whoever gets the tool learns its licence from it, in one line of its own, whichever way they ask.
TEST_F(RenderTool, HelpAndVersionEachStateTheLicenceInOneLine)
{
    for (const auto* option : { "--help", "-h", "--version" })
    {
        SCOPED_TRACE(option);
        const auto result = run({ option });
        EXPECT_EQ(result.exitCode, 0);
        juce::StringArray licenceLines;
        for (const auto& line : juce::StringArray::fromLines(result.output))
            if (line.contains("AGPL-3.0-or-later"))
                licenceLines.add(line);
        // Counts the lines that hold the licence identifier: none means it is missing, two that it
        // is repeated. It has to be fatal, since the next check reads the first of them.
        ASSERT_EQ(licenceLines.size(), 1) << result.output;
        EXPECT_TRUE(licenceLines[0].contains("GNU Affero GPL version 3 or later")) << licenceLines[0];
    }
}

// Every input format comes out as a stereo 32-bit float WAV at its own rate. At mix 0 the
// plug-in must hand the dry signal back untouched, sample for sample, even across partial blocks.
TEST_F(RenderTool, EveryInputFormatComesOutAsStereoFloatWavWithTheDryPathUntouched)
{
    // `bits`, `channels` and `rate` describe the input file. Of these only the rate carries over
    // to the output, which is expected to be 32-bit stereo in each case. `format` builds the
    // encoder when the case runs.
    struct FormatCase
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioFormat>()> format;
        const char* extension;
        int bits;
        int channels;
        double rate;
    };
    const FormatCase cases[] = {
        { "WAV 16-bit stereo", [] { return std::make_unique<juce::WavAudioFormat>(); }, ".wav", 16, 2, 44100.0 },
        { "WAV float mono", [] { return std::make_unique<juce::WavAudioFormat>(); }, ".wav", 32, 1, 48000.0 },
        { "AIFF 24-bit stereo", [] { return std::make_unique<juce::AiffAudioFormat>(); }, ".aiff", 24, 2, 96000.0 },
        { "FLAC 16-bit mono", [] { return std::make_unique<juce::FlacAudioFormat>(); }, ".flac", 16, 1, 22050.0 },
        { "FLAC 24-bit stereo", [] { return std::make_unique<juce::FlacAudioFormat>(); }, ".flac", 24, 2, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto format = c.format();
        // 0.2 s of noise: 8820 samples at 44100 Hz, 4410 at 22050 Hz. With blocks of 100 the
        // latter leaves 10 samples over, so the end of the input falls inside a block.
        const auto input = write(juce::String("in") + c.extension, *format, noiseBurst(c.channels, (int)(0.2 * c.rate)),
                                 c.rate, c.bits);
        // The reference is the input as decoded from disk, not the generated noise: storing it in
        // 16 or 24 bits rounds the samples, and an exact comparison with the noise would fail for
        // that reason alone.
        const auto original = read(input);
        ASSERT_TRUE(original.has_value());

        const auto result
            = run({ input.getFullPathName(), path("out.wav"), "--set", "mix=0", "--tail", "0.25", "--block", "100" });
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.contains("dual mono"), c.channels == 1) << result.output;

        const auto rendered = read(dir.getChildFile("out.wav"));
        ASSERT_TRUE(rendered.has_value());
        EXPECT_EQ(rendered->formatName, "WAV file");
        EXPECT_EQ(rendered->bitsPerSample, 32);
        EXPECT_TRUE(rendered->isFloat);
        EXPECT_EQ(rendered->sampleRate, c.rate);
        ASSERT_EQ(rendered->audio.getNumChannels(), 2);
        const int inputLength = original->audio.getNumSamples();
        // Input plus tail, with the tail rounded to the nearest sample. At 22050 Hz, 0.25 s is
        // 5512.5 samples, which lround takes up to 5513, for 4410 + 5513 = 9923 in all. Being
        // fatal, it also guarantees that the loops below stay inside the buffer.
        ASSERT_EQ(rendered->audio.getNumSamples(), inputLength + (int)std::lround(0.25 * c.rate));

        for (int channel = 0; channel < 2; ++channel)
        {
            // For a mono input this is 0 for both outputs, so left and right must each equal the
            // one input channel; for stereo each output is compared with its own side.
            const int source = std::min(channel, c.channels - 1);
            // Mismatches are counted and judged once, so a broken dry path gives one failure per
            // channel and not thousands.
            int mismatches = 0;
            for (int i = 0; i < inputLength; ++i)
                mismatches
                    += !juce::exactlyEqual(rendered->audio.getSample(channel, i), original->audio.getSample(source, i));
            EXPECT_EQ(mismatches, 0) << "channel " << channel;
            // Exactly zero, not merely quiet: at mix 0 nothing of the echoes may reach the tail.
            EXPECT_EQ(peakIn(rendered->audio, channel, inputLength, rendered->audio.getNumSamples()), 0.0f);
        }
        // Removed so that the next case cannot pass by reading this one's output.
        dir.getChildFile("out.wav").deleteFile();
    }
}

// An impulse through the echo alone (mix 100, no feedback): the first echo lands at the delay
// that the settings, the tempo and the division name, and nothing comes before it.
TEST_F(RenderTool, TheFirstEchoComesAtTheSetTime)
{
    struct EchoCase
    {
        const char* name;
        juce::StringArray args;
        double expectedMs;
    };
    // The synced delays follow from the length of a quarter note, 60000 / BPM. At 60 BPM a quarter
    // is 1000 ms. Without --bpm the expected value rests on 120 BPM: an eighth is 250 ms, dotted
    // 250 x 1.5 = 375. At 90 BPM a quarter is 666.67 ms and its triplet two thirds of that,
    // 444.44. The sync values also take in several spellings of on and off.
    const EchoCase cases[] = {
        { "free time", { "--set", "sync=off", "--set", "timeMs=250" }, 250.0 },
        { "free time in blocks of 7", { "--set", "sync=off", "--set", "timeMs=100", "--block", "7" }, 100.0 },
        { "words and units", { "--set", "sync=false", "--set", "timeMs=300ms" }, 300.0 },
        { "1/4 at 60 BPM", { "--set", "sync=on", "--set", "division=1/4", "--bpm", "60" }, 1000.0 },
        { "1/8. without a host tempo", { "--set", "sync=1", "--set", "division=1/8." }, 375.0 },
        { "division index 3 (1/4T) at 90 BPM", { "--set", "sync=yes", "--set", "division=3", "--bpm", "90" }, 444.44 },
    };
    constexpr double rate = 48000.0;
    const auto input = writeWav("impulse.wav", impulse(2, 2400), rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With feedback at 0 there is one echo to find. The tail must outlast the longest delay:
        // 2400 + 57600 = 60000 samples of output, against an echo at 48000 for the 1000 ms case.
        juce::StringArray args {
            input.getFullPathName(), path("out.wav"), "--set", "mix=100", "--set", "feedback=0", "--tail", "1.2"
        };
        args.addArray(c.args);
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto rendered = read(dir.getChildFile("out.wav"));
        ASSERT_TRUE(rendered.has_value());

        // The delay in samples, for example 444.44 ms x 48 = 21333 after rounding. The slack is 48
        // samples, or 1 ms, on either side.
        const int expected = (int)std::lround(c.expectedMs * rate / 1000.0);
        const int slack = (int)(0.001 * rate);
        for (int channel = 0; channel < 2; ++channel)
        {
            // For 250 ms the echo is due at 12000 and the window runs from 48 to 11952. It skips
            // the first millisecond, where the impulse itself sits, and stops a millisecond short
            // of the echo. The limit of 1.0e-4 is -80 dBFS.
            EXPECT_LT(peakIn(rendered->audio, channel, slack, expected - slack), 1.0e-4f) << "an early echo";
            // The search runs to the end of the file, so a louder peak later on would be found and
            // fail the position check.
            const int peak = peakIndex(rendered->audio, channel, slack, rendered->audio.getNumSamples());
            EXPECT_NEAR(peak, expected, slack) << "channel " << channel;
            EXPECT_GT(std::abs(rendered->audio.getSample(channel, peak)), 0.1f);
            EXPECT_LT(std::abs(rendered->audio.getSample(channel, peak)), 1.0f) << "the echo of a full-scale impulse";
        }
    }
}

// With feedback the echo repeats every delay time, each one quieter; in ping-pong mode the
// repeats of a centred impulse alternate left, right, left.
TEST_F(RenderTool, FeedbackRepeatsDecayAndPingPongAlternatesSides)
{
    // Whether the first, second and third echo should be heard on each side.
    struct RepeatCase
    {
        const char* pingPong;
        bool left[3];
        bool right[3];
    };
    const RepeatCase cases[] = {
        { "off", { true, true, true }, { true, true, true } },
        { "on", { true, false, true }, { false, true, false } },
    };
    constexpr double rate = 48000.0;
    // 0.2 s x 48000. It must agree with the timeMs=200 passed to the tool below.
    constexpr int delay = 9600; // 200 ms
    const auto input = writeWav("impulse.wav", impulse(2, 2400), rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("ping-pong ") + c.pingPong);
        const auto result = run({ input.getFullPathName(), path("out.wav"), "--set", "sync=off", "--set", "timeMs=200",
                                  "--set", "feedback=50", "--set", "mix=100", "--set",
                                  juce::String("pingPong=") + c.pingPong, "--tail", "1" });
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto rendered = read(dir.getChildFile("out.wav"));
        ASSERT_TRUE(rendered.has_value());

        for (int channel = 0; channel < 2; ++channel)
        {
            const bool* expected = channel == 0 ? c.left : c.right;
            // Holds the last audible level on this side. It starts at 1, above the 0.5 of the
            // input, so the first repeat is merely bounded. Silent repeats leave it alone: in
            // ping-pong mode the third echo on the left is compared with the first one there.
            float previous = 1.0f;
            for (int repeat = 1; repeat <= 3; ++repeat)
            {
                // From 1 ms before the due time to 2 ms after it. The second repeat is due at
                // 19200, so its window is 19152 to 19296. The third, at 28800, lies well inside
                // the 50400 samples of output.
                const float level = peakIn(rendered->audio, channel, repeat * delay - 48, repeat * delay + 96);
                if (expected[repeat - 1])
                {
                    EXPECT_GT(level, 0.005f) << "channel " << channel << ", repeat " << repeat;
                    EXPECT_LT(level, previous) << "channel " << channel << ", repeat " << repeat;
                    previous = level;
                }
                else
                    EXPECT_LT(level, 1.0e-4f) << "channel " << channel << ", repeat " << repeat;
            }
        }
    }
}

// By default the output runs on until the echoes have died away (below -100 dBFS), never longer
// than the plug-in's 5 s tail; --tail fixes the length. The input is 100 ms of noise.
TEST_F(RenderTool, TheTailLastsAsLongAsTheEchoes)
{
    // Limits for what follows the end of the input, both inclusive. Equal limits demand an exact
    // length.
    struct TailCase
    {
        const char* name;
        juce::StringArray args;
        double minSeconds;
        double maxSeconds;
    };
    // An echo 250 ms late of a 100 ms input ends at 350 ms, which is 250 ms after the input; the
    // extra 0.05 s leaves room for it to fade. At 2500 ms the output is silent from 100 ms until
    // 2500 ms, so a render that stopped at the first silence would miss the echo. Feedback 100
    // does not decay, so there the limit of 5 s decides the length.
    const TailCase cases[] = {
        { "dry only", { "--set", "mix=0" }, 0.0, 0.0 },
        { "one echo, ending 250 ms after the input", { "--set", "timeMs=250" }, 0.25, 0.3 },
        { "one echo after 2.4 s of silence", { "--set", "timeMs=2500" }, 2.5, 2.55 },
        { "endless echoes, cut at the plug-in's tail", { "--set", "timeMs=2500", "--set", "feedback=100" }, 5.0, 5.0 },
        { "fixed", { "--set", "feedback=100", "--tail", "1.5" }, 1.5, 1.5 },
        { "fixed at none", { "--set", "feedback=100", "--tail", "0" }, 0.0, 0.0 },
    };
    constexpr double rate = 48000.0;
    const auto input = writeWav("noise.wav", noiseBurst(2, 4800), rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No ducking, so that the echoes are as loud as the input.
        juce::StringArray args { input.getFullPathName(),
                                 path("out.wav"),
                                 "--set",
                                 "sync=off",
                                 "--set",
                                 "mix=100",
                                 "--set",
                                 "feedback=0",
                                 "--set",
                                 "duck=0" };
        args.addArray(c.args); // later settings win
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto rendered = read(dir.getChildFile("out.wav"));
        ASSERT_TRUE(rendered.has_value());

        // 4800 is the length of the noise, 0.1 s at 48000 Hz. For the 250 ms case the tail must
        // lie between 12000 and 14400 samples.
        const auto tail = rendered->audio.getNumSamples() - 4800;
        EXPECT_GE(tail, (int)std::lround(c.minSeconds * rate));
        EXPECT_LE(tail, (int)std::lround(c.maxSeconds * rate));
    }
}

// Whatever is wrong, the user gets one line naming it and a non-zero status, and the output
// (here an existing file) is left exactly as it was, with no temporary file beside it.
TEST_F(RenderTool, BadInputIsRefusedWithOneClearLineAndNoOutput)
{
    const auto good = writeWav("in.wav", impulse(2, 480)).getFullPathName();
    const auto sixChannels = writeWav("six.wav", impulse(6, 480)).getFullPathName();
    const auto garbage = dir.getChildFile("garbage.wav");
    garbage.replaceWithText("not audio at all");
    dir.getChildFile("folder").createDirectory();
    // Laid out as a Linux VST3 bundle, so that the path exists and the failure comes from loading
    // it. This keeps "could not load" apart from "no plug-in module at", which the missing
    // None.vst3 gives.
    const auto fakeModule = dir.getChildFile("Fake.vst3/Contents/x86_64-linux/Fake.so");
    fakeModule.create();
    fakeModule.replaceWithText("not a shared library");
    const auto out = dir.getChildFile("out.wav");
    out.replaceWithText("an earlier render");

    // `message` need only occur somewhere in the last line, so a case can quote the part that
    // matters.
    struct BadCase
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const auto o = out.getFullPathName();
    // The exit codes follow one rule: 2 when the command line itself is wrong (options, values,
    // the output's extension, output equal to input), 1 when the command is well formed but a
    // file, folder or module it names cannot be used.
    const BadCase cases[] = {
        { {}, 2, "an input and an output file are needed" },
        { { good }, 2, "an output file is needed" },
        { { "--frobnicate", good, o }, 2, "unknown option '--frobnicate'" },
        { { "--block", "0", good, o }, 2, "--block takes a whole number" },
        { { "--bpm", "fast", good, o }, 2, "--bpm takes a tempo from 20 to 999" },
        { { "--tail", "-1", good, o }, 2, "--tail takes seconds" },
        { { "--set", "feedback", good, o }, 2, "--set takes ID=VALUE" },
        { { path("missing.wav"), o }, 1, "no such file" },
        { { path("folder"), o }, 1, "is a folder" },
        { { garbage.getFullPathName(), o }, 1, "not a WAV, AIFF or FLAC file" },
        { { sixChannels, o }, 1, "has 6 channels" },
        { { good, path("out.mp3") }, 2, "must end in .wav" },
        { { good, good }, 2, "would overwrite the input" },
        { { good, path("nowhere/out.wav") }, 1, "no such folder" },
        { { "--set", "bogus=1", good, o },
          2,
          "unknown parameter 'bogus'; the parameters are: sync, division, timeMs, feedback, pingPong, lowCut, "
          "highCut, wobble, duck, threshold, release, mix" },
        { { "--set", "feedback=loud", good, o }, 2, "feedback=loud: not a number" },
        { { "--set", "feedback=150", good, o }, 2, "feedback=150 is out of range: feedback takes 0 to 100 %" },
        { { "--set", "threshold=-61", good, o }, 2, "threshold takes -60.0 to 0.0 dB" },
        { { "--set", "division=1/3", good, o }, 2, "division takes one of 1/2 1/4 1/4. 1/4T" },
        { { "--set", "division=9", good, o }, 2, "(or its index 0 to 8)" },
        { { "--set", "sync=maybe", good, o }, 2, "sync is a switch" },
        { { "--plugin", path("None.vst3"), good, o }, 1, "no plug-in module at" },
        { { "--plugin", dir.getChildFile("Fake.vst3").getFullPathName(), good, o }, 1, "could not load" },
    };

    // Taken after the last fixture file is written; a file created later would make the counts
    // below differ. The listing is not recursive, but it includes folders, so a "nowhere" folder
    // made by the tool would be noticed.
    const auto filesBefore
        = dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        expectRefusal(c.args, c.exitCode, c.message);
        // Checked after each case, so the case that touched the earlier output is the one named by
        // the trace.
        EXPECT_EQ(out.loadFileAsString(), "an earlier render");
        EXPECT_EQ(
            dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(),
            filesBefore.size());
    }
}

// ------------------------------------------------------------------------------------------------
// Presets: a factory preset by name, or a .vstpreset file, is where the render starts; every
// --set then changes it, wherever it stands on the command line.
namespace
{
// Where the build puts the .vstpreset files. The cases below read them from there and write their
// altered copies to their own folder.
const juce::File vstPresetFolder { OVESKA_VST3_PRESETS_DIR };

// Counts the samples that are not bit-for-bit equal, over all channels. Buffers of different shape
// count as different for their whole length, so a render that is too short cannot pass as equal.
// Two empty buffers give 0.
int samplesThatDiffer(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::max(a.getNumSamples(), b.getNumSamples());
    int differ = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differ += !juce::exactlyEqual(a.getSample(c, i), b.getSample(c, i));
    return differ;
}
} // namespace

// One line per preset, in the table's order, so that a script can read it. (A debug build's
// framework adds a banner line of its own.)
TEST_F(RenderTool, ListPresetsNamesEveryFactoryPresetWithItsDescription)
{
    const auto result = run({ "--list-presets" });
    EXPECT_EQ(result.exitCode, 0);
    const auto lines = juce::StringArray::fromLines(result.output.trimEnd());
    // Points into `lines` at the line found for the preset before, so `previous + 1` is the next
    // printed line. Other lines may come before or after the list, but not inside it.
    const juce::String* previous = nullptr;
    for (const auto& preset : factoryPresets)
    {
        // The two spaces after the name keep a preset whose name begins another's from matching
        // the longer one.
        const auto line
            = std::find_if(lines.begin(), lines.end(),
                           [&](const juce::String& l) { return l.startsWith(juce::String(preset.name) + "  "); });
        ASSERT_NE(line, lines.end()) << preset.name << "\n" << result.output;
        // What follows the name, with the padding of the column trimmed off, must be the whole
        // description and nothing more.
        EXPECT_EQ(line->fromFirstOccurrenceOf(preset.name, false, false).trim(), preset.description);
        EXPECT_TRUE(previous == nullptr || line == previous + 1) << preset.name << "\n" << result.output;
        previous = line;
    }
}

// Every way of asking for a preset renders exactly what its twelve values typed as --set render.
TEST_F(RenderTool, APresetRendersAsItsValuesSetByHand)
{
    const auto input = writeWav("in.wav", noiseBurst(2, 4800)).getFullPathName();
    // Runs the tool and returns the decoded audio, or an empty buffer if the output cannot be
    // read. The tail is fixed at 1.5 s so that the renders have the same length and can be
    // compared sample by sample, whatever their echoes do.
    const auto render = [&](const juce::String& name, const juce::StringArray& options)
    {
        juce::StringArray args { input, path(name), "--tail", "1.5" };
        args.addArray(options);
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const auto rendered = read(dir.getChildFile(name));
        return rendered ? rendered->audio : juce::AudioBuffer<float>();
    };
    const auto defaults = render("defaults.wav", {});

    for (const char* name : { "Wide Ping-Pong", "Tape Wobble" })
    {
        SCOPED_TRACE(name);
        // begin() and end() come from two separate calls, so handTypedPresets() has to return a
        // reference to one lasting container; a copy per call would break the search.
        const auto row = std::find_if(handTypedPresets().begin(), handTypedPresets().end(),
                                      [&](const HandTypedPreset& p) { return p.name == name; });
        ASSERT_NE(row, handTypedPresets().end());
        juce::StringArray byHand;
        // Text i belongs to parameter i, so the hand-typed rows must keep the order of
        // parameterTable.
        for (size_t i = 0; i < numParameters; ++i)
            byHand.addArray({ "--set", juce::String(parameterTable[i].id) + "=" + row->texts[i] });
        const auto expected = render("by-hand.wav", byHand);
        // Shows that the preset really changes the sound. Without this, a tool that ignored
        // --preset could pass for a preset equal to the defaults.
        EXPECT_GT(samplesThatDiffer(expected, defaults), 1000);

        const auto file = vstPresetFolder.getChildFile(juce::String(name) + ".vstpreset").getFullPathName();
        // By name, by name in capitals, joined with an equals sign, and as a file. The capitals
        // require the lookup to ignore case.
        const juce::StringArray ways[] = { { "--preset", name },
                                           { "--preset", juce::String(name).toUpperCase() },
                                           { "--preset=" + juce::String(name) },
                                           { "--preset", file } };
        for (const auto& way : ways)
        {
            SCOPED_TRACE(way.joinIntoString(" "));
            EXPECT_EQ(samplesThatDiffer(render("preset.wav", way), expected), 0);
        }
    }
}

// Every factory preset by name sets the twelve values typed by hand, as the tool reports them.
TEST_F(RenderTool, EveryPresetSetsItsHandTypedValues)
{
    // Short input and no tail, because this case reads what the tool prints and not what it
    // renders.
    const auto input = writeWav("in.wav", impulse(2, 480)).getFullPathName();
    for (const auto& preset : handTypedPresets())
    {
        SCOPED_TRACE(preset.name);
        const auto result = run({ input, path("out.wav"), "--tail", "0", "--preset", preset.name });
        EXPECT_EQ(result.exitCode, 0) << result.output;
        juce::StringArray expected;
        for (size_t i = 0; i < numParameters; ++i)
            expected.add(juce::String(parameterTable[i].id) + "=" + preset.texts[i]);
        EXPECT_TRUE(result.output.contains("Preset   " + juce::String(preset.name) + " (factory preset)\n"))
            << result.output;
        // The settings are expected on one line, in the table's order and separated by single
        // spaces. "(no host tempo)" is there because the run passes no --bpm.
        EXPECT_TRUE(result.output.contains("Settings " + expected.joinIntoString(" ") + "  (no host tempo)\n"))
            << result.output;
    }
}

// Both orders must end the same way: the preset's feedback of 85 stays, which proves that it was
// loaded, while the mix typed by hand replaces the preset's own.
TEST_F(RenderTool, SettingsApplyAfterThePresetWhereverTheyStand)
{
    const auto input = writeWav("in.wav", noiseBurst(2, 4800));
    for (const juce::StringArray& args : { juce::StringArray { "--set", "mix=0", "--preset", "Dub Feedback" },
                                           juce::StringArray { "--preset", "Dub Feedback", "--set", "mix=0" } })
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        auto all = args;
        // Long enough for the preset's first echo, a dotted quarter at 120 BPM (750 ms).
        all.addArray({ input.getFullPathName(), path("out.wav"), "--tail", "1.5" });
        const auto result = run(all);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(result.output.contains("Preset   Dub Feedback")) << result.output;
        EXPECT_TRUE(result.output.contains("feedback=85")) << result.output;
        EXPECT_TRUE(result.output.contains("mix=0")) << result.output;
        const auto rendered = read(dir.getChildFile("out.wav"));
        ASSERT_TRUE(rendered.has_value());
        // Mix 0: the dry signal alone, though the preset's echoes run on inside.
        EXPECT_EQ(peakIn(rendered->audio, 0, 4800, rendered->audio.getNumSamples()), 0.0f);
    }
}

// A preset that cannot be used says why, in one line, and nothing is rendered.
TEST_F(RenderTool, BadPresetsAreRefusedSayingWhatIsWrong)
{
    const auto good = writeWav("in.wav", impulse(2, 480)).getFullPathName();
    const auto o = path("out.wav");
    // A real preset, from which the bad ones are made. Each copy below is damaged in one place, so
    // that the message can be tied to one cause.
    juce::MemoryBlock preset;
    ASSERT_TRUE(vstPresetFolder.getChildFile("Slapback.vstpreset").loadFileAsData(preset));
    // Writes the bytes and returns the path, so it can be called inside the table of cases. The
    // files therefore all exist before the first run.
    const auto writePreset = [&](const juce::String& name, const void* data, size_t size)
    {
        dir.getChildFile(name).replaceWithData(data, size);
        return path(name);
    };
    auto* bytes = static_cast<char*>(preset.getData());
    // Byte 40 of the header holds the position of the chunk list. In that list an 8-byte head
    // comes first, then the entries: a 4-byte id, an 8-byte offset and an 8-byte size. So the
    // first entry's id is at +8 and its size at +8 + 4 + 8 = +20, the two places overwritten
    // below.
    const auto listOffset = (size_t)juce::ByteOrder::littleEndianInt64(bytes + 40);

    auto otherPlugin = preset;
    // Replaces the 32 characters of the class id, which start at byte 8. The length is given
    // because the literal's closing zero must not be copied over the next field.
    std::memcpy(static_cast<char*>(otherPlugin.getData()) + 8, "0123456789ABCDEF0123456789ABCDEF", 32);
    auto withoutState = preset;
    // The edits at +8 and +20 assume that the component's state is listed first. If the presets
    // were written in another order, they would damage a different chunk and the expected messages
    // would not fit.
    ASSERT_EQ(std::memcmp(bytes + listOffset + 8, "Comp", 4), 0) << "the first chunk is the component's state";
    std::memcpy(static_cast<char*>(withoutState.getData()) + listOffset + 8, "Junk", 4);
    auto chunkPastTheEnd = preset;
    // 2 to the power 40 bytes, far beyond the end of the file. The cast comes before the shift
    // because a 32-bit int cannot hold the result, and the swap keeps the stored bytes
    // little-endian on any machine.
    const auto hugeSize = juce::ByteOrder::swapIfBigEndian((juce::int64)1 << 40);
    std::memcpy(static_cast<char*>(chunkPastTheEnd.getData()) + listOffset + 20, &hugeSize, 8); // its size
    auto emptyState = preset;
    std::memset(static_cast<char*>(emptyState.getData()) + listOffset + 20, 0, 8);
    // The folder carries the preset extension, and its case expects to be told about a folder, not
    // about an unknown preset name.
    dir.getChildFile("folder.vstpreset").createDirectory();

    // The message is a String here, since one of them is put together at run time from the list of
    // preset names and a plain pointer to it would dangle.
    struct BadCase
    {
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };
    // A name that matches no preset is a usage error and exits with 2; a file that cannot be used
    // exits with 1. The two cut files stop at different stages: 30 bytes end before the list
    // position at byte 40, while the other keeps its header but stops 10 bytes short of where the
    // list should start.
    const BadCase cases[] = {
        { { "--preset", "Slap Back", good, o },
          2,
          "unknown preset 'Slap Back'; the factory presets are: " + factoryPresetNames().joinIntoString(", ") },
        { { "--preset", "Slapback", "--preset", "Canyon", good, o }, 2, "--preset is given twice" },
        { { "--preset", path("missing.vstpreset"), good, o }, 1, "no such preset file: " },
        { { "--preset", path("folder.vstpreset"), good, o }, 1, "is a folder" },
        { { "--preset", writePreset("text.vstpreset", "not a preset", 12), good, o },
          1,
          "text.vstpreset: not a VST3 preset" },
        { { "--preset", writePreset("short.vstpreset", preset.getData(), 30), good, o },
          1,
          "short.vstpreset: cut short: 30 bytes" },
        { { "--preset", writePreset("half.vstpreset", preset.getData(), listOffset - 10), good, o },
          1,
          "half.vstpreset: cut short or damaged: its chunk list should start at byte" },
        { { "--preset", writePreset("other.vstpreset", otherPlugin.getData(), otherPlugin.getSize()), good, o },
          1,
          "other.vstpreset: a preset for another plug-in: it is for the class \"0123456789ABCDEF0123456789ABCDEF\"" },
        { { "--preset", writePreset("stateless.vstpreset", withoutState.getData(), withoutState.getSize()), good, o },
          1,
          "stateless.vstpreset: no plug-in state in it" },
        { { "--preset", writePreset("long.vstpreset", chunkPastTheEnd.getData(), chunkPastTheEnd.getSize()), good, o },
          1,
          "long.vstpreset: cut short or damaged: its \"Comp\" chunk runs past the end of the file" },
        { { "--preset", writePreset("empty.vstpreset", emptyState.getData(), emptyState.getSize()), good, o },
          1,
          "empty.vstpreset: no plug-in state in it (its state is empty)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        expectRefusal(c.args, c.exitCode, c.message);
        // No output exists beforehand in this test, so its mere presence would show that a render
        // had begun.
        EXPECT_FALSE(dir.getChildFile("out.wav").exists());
    }
}
