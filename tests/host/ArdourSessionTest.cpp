// SPDX-License-Identifier: AGPL-3.0-or-later
// The Ardour session that 0.1.0 saved, with the VST3 on one track and the LV2 on another, opened
// by today's build in Ardour itself (ardour7-lua, headless on its dummy backend): Ardour must
// read back every value, and the export of each track must be what a fresh instance set by hand
// to the same values makes of the same recording, and what the model makes of it.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "LoadedVst3.h"
#include "hosts/Lv2Host.h"
#include "support/BufferTesting.h"
#include "support/Compare.h"
#include "support/EveryValue.h"
#include "support/HandTypedPresets.h"
#include "support/ProgramRun.h"
#include "support/SavedFixtures.h"
#include "support/WavFiles.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{
const juce::File vst3Bundle { OVESKA_VST3_BUNDLE };
const juce::File lv2Bundle { OVESKA_LV2_BUNDLE };
const juce::File exportScript { OVESKA_ARDOUR_EXPORT_SCRIPT };
const juce::File presetScript { OVESKA_ARDOUR_PRESET_SCRIPT };
const juce::File renderTool { OVESKA_RENDER_TOOL };
const juce::File vst3Presets { OVESKA_VST3_PRESETS_DIR };
const std::string pluginUri = "https://quentalabs.com/plugins/oveska";

constexpr const char* version = "0.1.0";
constexpr const char* snapshot = "oveska-0.1.0";
constexpr double rate = 48000.0;
constexpr int exportFrames = 3 * 48000; // the recording, and the echoes after it
// Headless Ardour 7.3 now and then crashes: at start-up before it has loaded anything, and in an
// export, with a corrupt heap of its own (it does so with the same session stripped of our
// plug-ins too). A run that did not end with status 0 is tried again from a fresh copy of the
// session, this many times at most. A run that ended with 0 is never tried again, whatever it
// reported, and neither is one that hung.
constexpr int attemptsAtMost = 5;

// Ardour's export format "BWAV 32float Export": 32-bit float samples, no dither, no normalising.
constexpr const char* floatWavFormat = "20b4ab09-6452-4cb3-bd66-b921cdbd2942";
constexpr const char* presetId = "3e56cbbb-8d2c-4e5f-9a0b-0a1b5ea0a01f";

juce::String exportPreset()
{
    return juce::String(R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id=")")
        + presetId + R"(" name="Oveska tests, float WAV">
  <ExportFormat id=")"
        + floatWavFormat + R"("/>
  <ExportFilename>
    <Folder relative="0" path="/"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";
}

juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

StereoSignal toSignal(const juce::AudioBuffer<float>& audio, int frames)
{
    StereoSignal s;
    s.left.assign((size_t)frames, 0.0f);
    s.right.assign((size_t)frames, 0.0f);
    for (int i = 0; i < std::min(frames, audio.getNumSamples()); ++i)
    {
        s.left[(size_t)i] = audio.getSample(0, i);
        s.right[(size_t)i] = audio.getSample(std::min(1, audio.getNumChannels() - 1), i);
    }
    return s;
}

// What Ardour reported: each track's values by control name, and its recording's two files.
struct ArdourRun
{
    ProgramRun program;
    int attempts = 0;
    juce::StringArray endings; // how each attempt ended, for the report
    std::map<juce::String, std::map<juce::String, float>> values; // track -> control -> value
    std::map<juce::String, juce::StringArray> sources; // track -> left and right source files
    std::map<juce::String, int> lengths; // track -> frames of the recording that it plays
};

// Each attempt starts from the saved session and empty export folders.
bool freshSession(const juce::File& session, const juce::File& out)
{
    if (!session.deleteRecursively() || !out.deleteRecursively())
        return false;
    if (!juce::File(fixtures::path(version, std::string("ardour/") + snapshot)).copyDirectoryTo(session))
        return false;
    for (const auto* track : { "VST3", "LV2" })
        if (!out.getChildFile(track).createDirectory())
            return false;
    return true;
}

// Runs one of our scripts on the session: SCRIPT SESSION SNAPSHOT OUT FRAMES EXPORT-PRESET, then
// `more`. A run is cut off after `deadlineMs`.
ArdourRun runArdour(const juce::File& home, const juce::File& session, const juce::File& out,
                    const juce::File& script = exportScript, const juce::StringArray& more = {},
                    int deadlineMs = 300000)
{
    ArdourRun run;
    juce::StringArray command { "env",
                                "HOME=" + home.getFullPathName(),
                                "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName(),
                                "ardour7-lua",
                                script.getFullPathName(),
                                session.getFullPathName(),
                                snapshot,
                                out.getFullPathName(),
                                juce::String(exportFrames),
                                presetId };
    command.addArray(more);
    for (run.attempts = 1;; ++run.attempts)
    {
        if (!freshSession(session, out))
            return run;
        run.program = runProgram(command, deadlineMs);
        run.endings.add(run.program.timedOut ? juce::String("timed out")
                            : run.program.exitCode == 0
                            ? juce::String("ended")
                            : "failed (exit " + juce::String(run.program.exitCode) + ", -1 for a signal)");
        // Any run that did not end, crashed or not, is no result; only a hang is not tried again.
        const bool unfinished = run.program.exitCode != 0 && !run.program.timedOut;
        if (!unfinished || run.attempts == attemptsAtMost)
            break;
    }
    for (const auto& line : juce::StringArray::fromLines(run.program.output))
    {
        if (line.startsWith("oveska: value "))
        {
            const auto rest = line.fromFirstOccurrenceOf("oveska: value ", false, false);
            const auto track = rest.upToFirstOccurrenceOf(" ", false, false);
            const auto setting = rest.fromFirstOccurrenceOf(" ", false, false);
            run.values[track][setting.upToLastOccurrenceOf("=", false, false)]
                = setting.fromLastOccurrenceOf("=", false, false).getFloatValue();
        }
        else if (line.startsWith("oveska: source "))
        {
            // "oveska: source TRACK LENGTH PATH"
            const auto fields
                = juce::StringArray::fromTokens(line.fromFirstOccurrenceOf("oveska: source ", false, false), " ", "");
            const auto track = fields[0];
            run.lengths[track] = fields[1].getIntValue();
            run.sources[track].add(line.fromFirstOccurrenceOf(track + " " + fields[1] + " ", false, false));
        }
    }
    return run;
}

// What Ardour saved again of the plug-in on each track: the VST3's chunk in the session file,
// the LV2's state file beside it.
std::map<juce::String, std::map<std::string, float>> resavedValues(const juce::File& session)
{
    std::map<juce::String, std::map<std::string, float>> result;
    const auto xml = juce::parseXML(session.getChildFile("resaved.ardour"));
    auto* routes = xml != nullptr ? xml->getChildByName("Routes") : nullptr;
    if (routes == nullptr)
        return result;
    for (auto* route : routes->getChildWithTagNameIterator("Route"))
        for (auto* processor : route->getChildWithTagNameIterator("Processor"))
        {
            const auto type = processor->getStringAttribute("type");
            juce::MemoryBlock block;
            if (auto* vst3 = processor->getChildByName("vst3"); type == "vst3" && vst3 != nullptr)
            {
                juce::MemoryOutputStream decoded;
                if (auto* chunk = vst3->getChildByName("chunk"))
                    juce::Base64::convertFromBase64(decoded, chunk->getAllSubText().trim());
                block = fixtures::componentOfVstPreset(decoded.getMemoryBlock());
            }
            else if (auto* lv2 = processor->getChildByName("lv2"); type == "lv2" && lv2 != nullptr)
                block = fixtures::blockOfLv2State(session.getChildFile("plugins")
                                                      .getChildFile(processor->getStringAttribute("id"))
                                                      .getChildFile(lv2->getStringAttribute("state-dir"))
                                                      .getChildFile("state.ttl")
                                                      .loadFileAsString());
            else
                continue;
            result[route->getStringAttribute("name")] = fixtures::valuesInBlock(block);
        }
    return result;
}

// A fresh VST3 through JUCE's hosting, each value typed in as a user types it.
StereoSignal renderFreshVst3(const RealValues& values, const StereoSignal& input)
{
    auto output = input;
    juce::String error;
    const auto instance = loadVst3(vst3Bundle.getFullPathName(), rate, 1024, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return output;
    }
    const auto& parameters = instance->getParameters();
    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = parameters[(int)i];
        const auto& row = parameterTable[i];
        const auto text = row.kind == ParameterKind::boolean ? juce::String(values[i] > 0.5f ? "On" : "Off")
            : row.kind == ParameterKind::choice              ? parameter->getAllValueStrings()[(int)values[i]]
                                                             : juce::String(values[i]);
        parameter->setValue(parameter->getValueForText(text));
    }
    instance->prepareToPlay(rate, 1024);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.size(); start += 1024)
    {
        const int n = std::min(1024, input.size() - start);
        float* channels[] = { output.left.data() + start, output.right.data() + start };
        juce::AudioBuffer<float> view(channels, 2, n);
        instance->processBlock(view, midi);
    }
    instance->releaseResources();
    return output;
}

// A fresh LV2 through lilv, each value sent in its own units as LV2 hosts send them.
StereoSignal renderFreshLv2(const RealValues& values, const StereoSignal& input)
{
    lv2host::World world(lv2Bundle.getFullPathName().toStdString());
    lv2host::Instance instance(world, rate, 1024);
    for (size_t i = 0; i < numParameters; ++i)
        instance.setParameter(pluginUri + ":" + parameterTable[i].id, values[i]);
    auto output = input;
    for (int start = 0; start < input.size(); start += 1024)
    {
        const int n = std::min(1024, input.size() - start);
        const float* in[] = { input.left.data() + start, input.right.data() + start };
        float* out[] = { output.left.data() + start, output.right.data() + start };
        instance.run(in, out, n);
    }
    return output;
}

// Ardour's engine runs the plug-ins from the moment the session opens, on silence while its
// transport rests, for as many of its cycles as opening the session and preparing the export take:
// a number that no one chooses. Silence leaves the echo at rest and moves only the wobble's phase,
// which the export then hears. The model finds that number by trying every whole cycle, up to two
// minutes, on the first echoes; -1 when none gives the export.
constexpr int ardourCycle = 1024;

int silentFramesBefore(const StereoSignal& exported, const RealValues& values, const StereoSignal& recording,
                       double bpm = fixtures::bpm)
{
    constexpr int window = 36000; // the recording and its first echoes
    const auto settings = modelEngineParams(values, bpm);
    StereoSignal start = recording;
    start.left.resize(window);
    start.right.resize(window);
    EngineOracle atRest;
    atRest.prepare(rate);
    std::vector<float> silenceLeft(ardourCycle), silenceRight(ardourCycle);
    for (int frames = 0; frames <= 120 * (int)rate; frames += ardourCycle)
    {
        auto oracle = atRest;
        auto heard = start;
        oracle.process(heard.left.data(), heard.right.data(), window, settings);
        if (largestDifference(exported, heard).largest < fixtures::modelTolerance)
            return frames;
        std::fill(silenceLeft.begin(), silenceLeft.end(), 0.0f);
        std::fill(silenceRight.begin(), silenceRight.end(), 0.0f);
        atRest.process(silenceLeft.data(), silenceRight.data(), ardourCycle, settings);
    }
    return -1;
}

// The recording after that much silence, and back: what a fresh instance and the model are given.
StereoSignal afterSilence(const StereoSignal& recording, int frames)
{
    StereoSignal s;
    s.left.assign((size_t)frames, 0.0f);
    s.right.assign((size_t)frames, 0.0f);
    s.left.insert(s.left.end(), recording.left.begin(), recording.left.end());
    s.right.insert(s.right.end(), recording.right.begin(), recording.right.end());
    return s;
}

StereoSignal withoutTheFirst(StereoSignal s, int frames)
{
    s.left.erase(s.left.begin(), s.left.begin() + frames);
    s.right.erase(s.right.begin(), s.right.begin() + frames);
    return s;
}

struct TrackCase
{
    const char* track;
    bool readsBack; // Ardour shows the VST3's values in its controls, normalised; the LV2's it does not
    StereoSignal (*renderFresh)(const RealValues&, const StereoSignal&);
};

// A home of the test's own, where Ardour finds the plug-ins and their presets as a user installs
// them, and our export format.
void prepareHome(const juce::File& home)
{
    ASSERT_TRUE(home.getChildFile(".vst3").createDirectory());
    const auto installed = home.getChildFile(".vst3").getChildFile(vst3Bundle.getFileName());
    ASSERT_TRUE(vst3Bundle.createSymbolicLink(installed, true));
    const auto presets = home.getChildFile(".vst3/presets/QuentaLabs/QuentaLabs Oveska");
    ASSERT_TRUE(presets.getParentDirectory().createDirectory());
    ASSERT_TRUE(vst3Presets.createSymbolicLink(presets, true));
    // Ardour lists a VST3 once its scanner has indexed it, as it does when a user asks it to scan.
    const auto scan = runProgram({ "env", "HOME=" + home.getFullPathName(), "LD_LIBRARY_PATH=/usr/lib/ardour7",
                                   "/usr/lib/ardour7/ardour-vst3-scanner", "-q", installed.getFullPathName() },
                                 120000);
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    const auto formats = home.getChildFile(".config/ardour7/export");
    ASSERT_TRUE(formats.createDirectory());
    ASSERT_TRUE(formats.getChildFile("oveska-tests.preset").replaceWithText(exportPreset()));
}

// The recording a track plays, as Ardour reported its files, padded to the export's length.
StereoSignal recordingOf(const ArdourRun& ardour, const juce::String& track)
{
    const auto& sources = ardour.sources.at(track);
    const auto length = ardour.lengths.at(track);
    auto recording = toSignal(readWav(sources[0]), length);
    recording.right = toSignal(readWav(sources[1]), length).left;
    recording.left.resize(exportFrames);
    recording.right.resize(exportFrames);
    return recording;
}

juce::String reportOf(const ArdourRun& ardour)
{
    return "Ardour started " + juce::String(ardour.attempts) + " time(s): " + ardour.endings.joinIntoString("; ") + "\n"
        + ardour.program.output;
}
} // namespace

TEST(ArdourSession, OpensTheSessionOf010AndExportsWhatAFreshInstanceMakes)
{
    const TemporaryFolder scratch("oveska-ardour");
    const auto home = scratch.file("home");
    const auto session = scratch.file(snapshot);
    const auto out = scratch.file("export");
    prepareHome(home);
    if (HasFatalFailure())
        return;

    const auto ardour = runArdour(home, session, out);
    std::cout << "Ardour started " << ardour.attempts << " time(s): " << ardour.endings.joinIntoString("; ")
              << std::endl;
    ASSERT_TRUE(ardour.program.output.contains("oveska: session loaded"))
        << "Ardour did not open the session in " << ardour.attempts
        << " attempt(s): " << ardour.endings.joinIntoString("; ") << "\n"
        << ardour.program.output;
    ASSERT_FALSE(ardour.program.timedOut) << ardour.program.output;
    ASSERT_EQ(ardour.program.exitCode, 0)
        << "Ardour failed " << ardour.attempts << " time(s): " << ardour.endings.joinIntoString("; ") << "\n"
        << ardour.program.output;

    const auto expected = fixtures::values(version);
    const TrackCase tracks[] = { { "VST3", true, renderFreshVst3 }, { "LV2", false, renderFreshLv2 } };
    for (const auto& track : tracks)
    {
        SCOPED_TRACE(track.track);
        // Every value, as Ardour read it back from the session and saved it again.
        const auto resaved = resavedValues(session);
        ASSERT_EQ(resaved.count(track.track), 1u) << "Ardour did not save the session again";
        const auto& saved = resaved.at(track.track);
        expectEveryValue(
            [&](std::size_t i) -> std::optional<float>
            {
                const auto value = saved.find(parameterTable[i].id);
                return value == saved.end() ? std::nullopt : std::optional<float>(value->second);
            },
            expected, ", saved again");
        if (track.readsBack)
        {
            ASSERT_EQ(ardour.values.count(track.track), 1u) << ardour.program.output;
            const auto& shown = ardour.values.at(track.track);
            expectEveryValue(
                [&](std::size_t i) -> std::optional<float>
                {
                    const auto value = shown.find(parameterTable[i].name);
                    if (value == shown.end())
                        return std::nullopt;
                    return modelRealValue(parameterTable[i], value->second);
                },
                expected, ", as Ardour shows it", 1.0e-3f);
        }

        // The sound: the track's recording through a fresh instance, and through the model.
        ASSERT_EQ(ardour.sources.count(track.track), 1u) << ardour.program.output;
        ASSERT_EQ(ardour.sources.at(track.track).size(), 2);
        ASSERT_GT(ardour.lengths.at(track.track), 0);
        const auto recording = recordingOf(ardour, track.track);
        ASSERT_GT(peakOf(recording), 0.1f) << "no recording to play";

        const auto files = out.getChildFile(track.track).findChildFiles(juce::File::findFiles, false, "*.wav");
        ASSERT_EQ(files.size(), 1) << "no export of " << track.track;
        const auto exported = toSignal(readWav(files[0]), exportFrames);
        const auto silent = silentFramesBefore(exported, expected, recording);
        ASSERT_GE(silent, 0) << "no run of silence before the recording makes the model sound as the export";
        std::cout << track.track << ": Ardour ran the plug-in on " << silent << " frames of silence first" << std::endl;
        const auto fresh = withoutTheFirst(track.renderFresh(expected, afterSilence(recording, silent)), silent);
        const auto model = withoutTheFirst(fixtures::modelRender(expected, afterSilence(recording, silent)), silent);
        const auto fromFresh = largestDifference(exported, fresh);
        EXPECT_LE(fromFresh.largest, 1.0e-6f) << "at frame " << fromFresh.at;
        const auto fromModel = largestDifference(exported, model);
        EXPECT_LT(fromModel.largest, fixtures::modelTolerance) << "at frame " << fromModel.at;
        EXPECT_GT(largestDifference(exported, recording).largest, 0.05f) << "echoes in the export";
    }
}

// A factory preset picked in Ardour's preset menu: Ardour 7.3 holds a lock while it loads a VST3
// preset and took it again when the plug-in told it of the new values from inside the load, so
// it hung for good. The load must return, Ardour must read the preset's values back, and the
// track must sound as oveska-render makes the same recording with the same preset.
TEST(ArdourSession, LoadsAVst3FactoryPresetFromItsMenuAndExportsItsSound)
{
    const std::string presetName = "Vocal Throw";
    const auto& presets = handTypedPresets();
    const auto preset
        = std::find_if(presets.begin(), presets.end(), [&](const HandTypedPreset& p) { return p.name == presetName; });
    ASSERT_NE(preset, presets.end());

    const TemporaryFolder scratch("oveska-ardour-preset");
    const auto home = scratch.file("home");
    const auto session = scratch.file(snapshot);
    const auto out = scratch.file("export");
    prepareHome(home);
    if (HasFatalFailure())
        return;

    // The load itself takes well under a second; a hang is cut off, not waited out.
    const auto ardour = runArdour(home, session, out, presetScript, { juce::String(presetName) }, 120000);
    std::cout << "Ardour started " << ardour.attempts << " time(s): " << ardour.endings.joinIntoString("; ")
              << std::endl;
    ASSERT_TRUE(ardour.program.output.contains("oveska: preset listed " + juce::String(presetName)))
        << reportOf(ardour);
    ASSERT_TRUE(ardour.program.output.contains("oveska: loading preset")) << reportOf(ardour);
    ASSERT_TRUE(ardour.program.output.contains("oveska: preset loaded"))
        << "the preset's load never returned: " << reportOf(ardour);
    ASSERT_FALSE(ardour.program.timedOut) << reportOf(ardour);
    ASSERT_EQ(ardour.program.exitCode, 0) << reportOf(ardour);

    // Every value, as Ardour reads it back from the plug-in.
    ASSERT_EQ(ardour.values.count("VST3"), 1u) << reportOf(ardour);
    const auto& shown = ardour.values.at("VST3");
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        ASSERT_EQ(shown.count(row.name), 1u) << row.name << "\n" << reportOf(ardour);
        EXPECT_NEAR(modelRealValue(row, shown.at(row.name)), preset->values[i], 1.0e-3f) << row.id;
    }

    // The sound: the recording through oveska-render with the same preset, after as much silence
    // as Ardour ran the plug-in on first.
    ASSERT_EQ(ardour.sources.count("VST3"), 1u) << reportOf(ardour);
    const auto recording = recordingOf(ardour, "VST3");
    ASSERT_GT(peakOf(recording), 0.1f) << "no recording to play";
    const auto files = out.getChildFile("VST3").findChildFiles(juce::File::findFiles, false, "*.wav");
    ASSERT_EQ(files.size(), 1) << "no export";
    const auto exported = toSignal(readWav(files[0]), exportFrames);
    // The preset's echoes follow the session's tempo.
    constexpr double sessionBpm = 120.0;
    const auto silent = silentFramesBefore(exported, preset->values, recording, sessionBpm);
    ASSERT_GE(silent, 0) << "no run of silence before the recording makes the model sound as the export";

    const auto input = scratch.file("input.wav");
    const auto rendered = scratch.file("rendered.wav");
    ASSERT_TRUE(writeFloatWav(input, toBuffer(afterSilence(recording, silent)), rate));
    const auto render = runProgram({ renderTool.getFullPathName(), input.getFullPathName(), rendered.getFullPathName(),
                                     "--preset", juce::String(presetName), "--bpm", juce::String(sessionBpm), "--block",
                                     juce::String(ardourCycle), "--tail", "0" },
                                   120000);
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const auto byTool = withoutTheFirst(toSignal(readWav(rendered), silent + exportFrames), silent);
    const auto difference = largestDifference(exported, byTool);
    EXPECT_LE(difference.largest, 1.0e-6f) << "at frame " << difference.at;
    // The preset ducks its echoes under the voice; they still show.
    EXPECT_GT(largestDifference(exported, recording).largest, 0.01f) << "echoes in the export";
}
