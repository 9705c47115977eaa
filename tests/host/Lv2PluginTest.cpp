// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle through lilv, the library most LV2 hosts are built on: what it declares,
// audio that must match the VST3 build of the same code, and state saved and restored through
// the LV2 state interface.
#include "LoadedVst3.h"
#include "hosts/Lv2Host.h"
#include "support/BufferTesting.h"
#include "support/ParameterTable.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace
{
const std::string bundlePath = OVESKA_LV2_BUNDLE;
const juce::String vst3Path = OVESKA_VST3_BUNDLE;
const std::string pluginUri = "https://quentalabs.com/plugins/oveska";

std::string parameterUri(const std::string& id)
{
    return pluginUri + ":" + id;
}

std::map<std::string, lv2host::ParameterInfo> parametersByUri(const lv2host::World& world)
{
    std::map<std::string, lv2host::ParameterInfo> result;
    for (const auto& p : world.parameters())
        result[p.uri] = p;
    return result;
}

// A value from the parameter's own published range: a scale point when it has them, else a whole
// number (every continuous parameter's step divides 1).
float randomValue(const lv2host::ParameterInfo& p, std::mt19937& random)
{
    if (!p.scalePoints.empty())
    {
        std::uniform_int_distribution<size_t> pick(0, p.scalePoints.size() - 1);
        return p.scalePoints[pick(random)].value;
    }
    std::uniform_int_distribution<int> pick(static_cast<int>(std::ceil(p.minimum)),
                                            static_cast<int>(std::floor(p.maximum)));
    return static_cast<float>(pick(random));
}

// The text a user would type into the VST3 host for the same value.
juce::String textFor(const lv2host::ParameterInfo& p, float value)
{
    for (const auto& point : p.scalePoints)
        if (juce::approximatelyEqual(point.value, value))
            return point.label;
    return juce::String(value);
}

struct Change
{
    int block;
    std::string id;
    float value;
};

// The host's transport from a block on: its tempo, and whether it rolls.
struct TransportChange
{
    int block;
    double bpm;
    bool playing;
};

struct RenderPlan
{
    double rate = 48000.0;
    double seconds = 3.0;
    unsigned seed = 1;
    int maxBlock = 512;
    bool randomBlockSizes = false;
    double bpm = 0.0; // 0: no tempo reported
    std::vector<TransportChange> transport; // from the block they name on
    lv2host::Instance::PositionUpdates positionUpdates = lv2host::Instance::PositionUpdates::whenChanged;
    std::vector<Change> changes; // applied before the block they name
    lv2host::HostTerms terms; // how the LV2's host meets it
    std::vector<int> blocks; // block sizes taken in turn, when given, instead of maxBlock
};

std::vector<int> blockSizes(const RenderPlan& plan, int length)
{
    std::mt19937 random(plan.seed * 7919u + 13u);
    std::uniform_int_distribution<int> size(1, plan.maxBlock);
    std::vector<int> sizes;
    for (int done = 0; done < length;)
    {
        const auto next = !plan.blocks.empty() ? plan.blocks[sizes.size() % plan.blocks.size()]
            : plan.randomBlockSizes            ? size(random)
                                               : plan.maxBlock;
        const auto n = std::min(length - done, next);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

juce::AudioBuffer<float> renderLv2(lv2host::World& world, const RenderPlan& plan, const juce::AudioBuffer<float>& input)
{
    lv2host::Instance instance(world, plan.rate, plan.maxBlock, plan.terms);
    instance.setPositionUpdates(plan.positionUpdates);
    if (plan.bpm > 0.0 && plan.terms.connectAtomPorts)
        instance.setTempo(plan.bpm);
    juce::AudioBuffer<float> output(2, input.getNumSamples());
    int start = 0, block = 0;
    for (const auto n : blockSizes(plan, input.getNumSamples()))
    {
        for (const auto& t : plan.transport)
            if (t.block == block)
            {
                instance.setTempo(t.bpm);
                instance.setPlaying(t.playing);
            }
        for (const auto& change : plan.changes)
            if (change.block == block)
                instance.setParameter(parameterUri(change.id), change.value);
        const float* in[] = { input.getReadPointer(0, start), input.getReadPointer(1, start) };
        float* out[] = { output.getWritePointer(0, start), output.getWritePointer(1, start) };
        instance.run(in, out, n);
        start += n;
        ++block;
    }
    return output;
}

juce::AudioBuffer<float> renderVst3(const std::map<std::string, lv2host::ParameterInfo>& published,
                                    const RenderPlan& plan, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output(input);
    juce::String error;
    const auto instance = loadVst3(vst3Path, plan.rate, plan.maxBlock, error);
    EXPECT_NE(instance, nullptr) << error;
    if (instance == nullptr)
        return output;

    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* p : instance->getParameters())
        byName[p->getName(100)] = p;

    // The same transport as the LV2 side's time:Position; VST3 hosts report it with every block.
    TestPlayHead playHead;
    playHead.sampleRate = plan.rate;
    playHead.bpm = plan.bpm;
    if (plan.bpm > 0.0)
        instance->setPlayHead(&playHead);
    instance->prepareToPlay(plan.rate, plan.maxBlock);
    juce::MidiBuffer midi;
    int start = 0, block = 0;
    for (const auto n : blockSizes(plan, input.getNumSamples()))
    {
        for (const auto& t : plan.transport)
            if (t.block == block)
            {
                playHead.bpm = t.bpm;
                playHead.playing = t.playing;
            }
        for (const auto& change : plan.changes)
            if (change.block == block)
            {
                const auto& info = published.at(parameterUri(change.id));
                auto* p = byName[juce::String(info.label)];
                EXPECT_NE(p, nullptr) << info.label;
                if (p != nullptr)
                    p->setValue(p->getValueForText(textFor(info, change.value)));
            }
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, start, n);
        instance->processBlock(view, midi);
        if (playHead.playing)
            playHead.frames += n;
        start += n;
        ++block;
    }
    instance->releaseResources();
    return output;
}

// The plug-in's own block in the LV2 state, decoded: parameter ID to value.
std::map<juce::String, float> savedValues(const std::string& stateText)
{
    std::map<juce::String, float> values;
    const juce::String text(stateText);
    const auto afterKey = text.fromFirstOccurrenceOf("StateString>", false, false);
    const auto encoded = afterKey.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(encoded))
        return values;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    if (xml == nullptr)
        return values;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
        values[child->getStringAttribute("id")] = (float)child->getDoubleAttribute("value");
    return values;
}
} // namespace

TEST(Lv2Bundle, DeclaresItsIdentityPortsAndTheTwelveParameters)
{
    lv2host::World world(bundlePath);
    EXPECT_EQ(world.uri(), pluginUri);
    EXPECT_EQ(world.name(), "QuentaLabs Oveska");
    // Filed as a delay by lv2info and by hosts' plug-in lists, not under some other type it has.
    EXPECT_EQ(world.classUri(), LV2_CORE__DelayPlugin);
    // No empty mailto: an empty IRI resolves to the file's own path.
    EXPECT_EQ(lv2host::readFile(bundlePath + "/dsp.ttl").find("foaf:mbox"), std::string::npos);
    EXPECT_EQ(world.requiredFeatures(),
              (std::vector<std::string> { LV2_BUF_SIZE__boundedBlockLength, LV2_OPTIONS__options, LV2_URID__map }));

    struct PortCase
    {
        const char* symbol;
        bool isInput, isAudio, isAtom, isControl, optional;
        const char* designation;
    };
    const PortCase expectedPorts[] = {
        { "audio_in_1", true, true, false, false, false, "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_in_2", true, true, false, false, false, "http://lv2plug.in/ns/ext/port-groups#right" },
        { "audio_out_1", false, true, false, false, false, "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_out_2", false, true, false, false, false, "http://lv2plug.in/ns/ext/port-groups#right" },
        // Hosts that speak only control ports (PipeWire's filter-chain) leave the atom ports out.
        { "in", true, false, true, false, true, LV2_CORE__control },
        { "out", false, false, true, false, true, LV2_CORE__control },
        { "latency", false, false, false, true, true, LV2_CORE__latency },
        { "freeWheeling", true, false, false, true, true, LV2_CORE__freeWheeling },
        { "enabled", true, false, false, true, true, LV2_CORE_PREFIX "enabled" },
    };
    const auto ports = world.ports();
    ASSERT_EQ(ports.size(), std::size(expectedPorts));
    for (const auto& expected : expectedPorts)
    {
        SCOPED_TRACE(expected.symbol);
        const auto found
            = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.symbol == expected.symbol; });
        ASSERT_NE(found, ports.end());
        EXPECT_EQ(found->isInput, expected.isInput);
        EXPECT_EQ(found->isAudio, expected.isAudio);
        EXPECT_EQ(found->isAtom, expected.isAtom);
        EXPECT_EQ(found->isControl, expected.isControl);
        EXPECT_EQ(found->connectionOptional, expected.optional);
        EXPECT_EQ(found->designation, expected.designation);
    }

    const auto parameters = parametersByUri(world);
    EXPECT_EQ(parameters.size(), 12u);
    for (const auto& expected : parameterTable)
    {
        SCOPED_TRACE(expected.id);
        const auto found = parameters.find(parameterUri(expected.id));
        ASSERT_NE(found, parameters.end());
        EXPECT_EQ(found->second.label, expected.name);
        EXPECT_FLOAT_EQ(found->second.defaultValue, expected.defaultValue);
        EXPECT_FLOAT_EQ(found->second.minimum, expected.start);
        EXPECT_FLOAT_EQ(found->second.maximum, expected.end);
    }

    // The switches and the note values are offered by name, in index order.
    const auto& division = parameters.at(parameterUri("division"));
    std::vector<std::string> names;
    for (const auto& point : division.scalePoints)
        names.push_back(point.label);
    EXPECT_EQ(names,
              (std::vector<std::string> { "1/2", "1/4", "1/4.", "1/4T", "1/8", "1/8.", "1/8T", "1/16", "1/16." }));
    for (const auto* id : { "sync", "pingPong" })
    {
        SCOPED_TRACE(id);
        const auto& toggle = parameters.at(parameterUri(id));
        ASSERT_EQ(toggle.scalePoints.size(), 2u);
        EXPECT_EQ(toggle.scalePoints[0].value, 0.0f);
        EXPECT_EQ(toggle.scalePoints[0].label, "Off");
        EXPECT_EQ(toggle.scalePoints[1].value, 1.0f);
        EXPECT_EQ(toggle.scalePoints[1].label, "On");
    }
    EXPECT_TRUE(parameters.at(parameterUri("timeMs")).scalePoints.empty());
}

TEST(Lv2Bundle, OffersItsEditorAsAnX11Ui)
{
    lv2host::World world(bundlePath);
    const auto uis = world.uis();
    ASSERT_EQ(uis.size(), 1u);
    EXPECT_EQ(uis[0].uri, pluginUri + ":UI");
    EXPECT_EQ(uis[0].typeUri, LV2_UI__X11UI);
    EXPECT_TRUE(juce::File(uis[0].binaryPath).existsAsFile()) << uis[0].binaryPath;
}

// ------------------------------------------------------------------------------------------------
struct MatchCase
{
    const char* name;
    double rate;
    unsigned seed;
    bool randomBlockSizes;
    double bpm;
    std::vector<std::pair<std::string, float>> settings; // sent before the first block
    int automatedBlocks; // blocks that each move one random parameter, from block 1 on
    // The transport from a point of the run on (a fraction of it): a tempo change, a stop, a start.
    struct Transport
    {
        double at;
        double bpm;
        bool playing;
    };
    std::vector<Transport> transport = {};
    lv2host::Instance::PositionUpdates positionUpdates = lv2host::Instance::PositionUpdates::whenChanged;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2MatchesVst3 : public testing::TestWithParam<MatchCase>
{
};

// The same input through the LV2 and the VST3 build, block for block, with the same parameter
// values reaching each through its own protocol: LV2 patch:Set in real units, VST3 normalised
// values from the text a user would type.
TEST_P(Lv2MatchesVst3, SampleForSample)
{
    const auto& c = GetParam();
    lv2host::World world(bundlePath);
    const auto published = parametersByUri(world);

    RenderPlan plan;
    plan.rate = c.rate;
    plan.seed = c.seed;
    plan.randomBlockSizes = c.randomBlockSizes;
    plan.bpm = c.bpm;
    plan.positionUpdates = c.positionUpdates;
    for (const auto& [id, value] : c.settings)
        plan.changes.push_back({ 0, id, value });

    std::mt19937 random(c.seed);
    std::vector<std::string> ids;
    for (const auto& p : parameterTable)
        ids.push_back(p.id);
    std::uniform_int_distribution<size_t> pickParameter(0, ids.size() - 1);
    // Anywhere in the run, after the first block.
    const auto numBlocks = static_cast<int>(blockSizes(plan, static_cast<int>(c.rate * plan.seconds)).size());
    for (const auto& t : c.transport)
        plan.transport.push_back({ static_cast<int>(t.at * numBlocks), t.bpm, t.playing });
    std::uniform_int_distribution<int> pickBlock(1, std::max(1, numBlocks - 1));
    for (int i = 0; i < c.automatedBlocks; ++i)
    {
        const auto& id = ids[pickParameter(random)];
        plan.changes.push_back({ pickBlock(random), id, randomValue(published.at(parameterUri(id)), random) });
    }
    std::cout << "seed " << c.seed << ", " << plan.changes.size() << " parameter changes" << std::endl;

    const auto input = toBuffer(makeTestProgramme(c.rate, plan.seconds, c.seed));
    const auto lv2 = renderLv2(world, plan, input);
    const auto vst3 = renderVst3(published, plan, input);

    const auto difference = largestDifference(lv2, vst3);
    EXPECT_LE(difference.largest, 1.0e-6f) << "at sample " << difference.at;

    // Guards against two equally broken renders: the echoes must be there, and the case's tempo
    // and parameter changes must be heard.
    EXPECT_GT(largestDifference(lv2, input).largest, 0.01f);
    if (!plan.changes.empty() || plan.bpm > 0.0)
    {
        RenderPlan untouched = plan;
        untouched.changes.clear();
        untouched.transport.clear();
        untouched.bpm = 0.0;
        EXPECT_GT(largestDifference(lv2, renderLv2(world, untouched, input)).largest, 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P(FormatsAgree, Lv2MatchesVst3,
                         testing::Values(MatchCase { "Defaults48k", 48000.0, 1, false, 0.0, {}, 0 },
                                         MatchCase { "MovedFree44k",
                                                     44100.0,
                                                     2,
                                                     false,
                                                     0.0,
                                                     { { "sync", 0.0f },
                                                       { "timeMs", 250.0f },
                                                       { "feedback", 70.0f },
                                                       { "pingPong", 1.0f },
                                                       { "wobble", 60.0f },
                                                       { "lowCut", 300.0f },
                                                       { "highCut", 4000.0f },
                                                       { "duck", 100.0f },
                                                       { "threshold", -42.0f },
                                                       { "release", 900.0f },
                                                       { "mix", 80.0f } },
                                                     0 },
                                         // As LV2 hosts send the transport: only when it changes.
                                         MatchCase { "SyncedAt96Bpm96kThen132StoppedBetween",
                                                     96000.0,
                                                     3,
                                                     false,
                                                     96.0,
                                                     { { "division", 3.0f } },
                                                     0,
                                                     { { 0.3, 96.0, false }, { 0.5, 132.0, true } } },
                                         MatchCase { "AutomatedRandomBlocks22k", 22050.0, 4, true, 0.0, {}, 40 },
                                         MatchCase {
                                             "AutomatedAt140Bpm48kThen100StoppedAfter",
                                             48000.0,
                                             5,
                                             true,
                                             140.0,
                                             {},
                                             40,
                                             { { 0.45, 100.0, true }, { 0.7, 100.0, false }, { 0.85, 100.0, true } } },
                                         MatchCase { "AutomatedRandomBlocks88k", 88200.0, 6, true, 0.0, {}, 40 },
                                         // As some hosts send it: with every run.
                                         MatchCase { "AutomatedAt75Bpm192kThen90EveryRun",
                                                     192000.0,
                                                     7,
                                                     true,
                                                     75.0,
                                                     {},
                                                     40,
                                                     { { 0.5, 90.0, true } },
                                                     lv2host::Instance::PositionUpdates::everyRun }),
                         [](const testing::TestParamInfo<MatchCase>& param) { return std::string(param.param.name); });

// Hosts that meet the plug-in in their own terms: Audacity announces a maximum block of 2^20 as
// an 8-byte atom:Int and runs blocks as long as it likes; others announce an atom:Long; PipeWire's
// filter-chain connects neither atom port. The audio must be what the VST3 makes of the same
// blocks, and without atom ports what the LV2 makes with them.
struct HostTermsCase
{
    const char* name;
    lv2host::HostTerms terms;
    std::vector<int> blocks;
    double bpm = 0.0;
    std::vector<std::pair<std::string, float>> settings = {};
};

void PrintTo(const HostTermsCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2InTheHostsTerms : public testing::TestWithParam<HostTermsCase>
{
};

TEST_P(Lv2InTheHostsTerms, StartsAndSoundsAsTheVst3)
{
    const auto& c = GetParam();
    lv2host::World world(bundlePath);
    const auto published = parametersByUri(world);

    RenderPlan plan;
    plan.rate = 48000.0;
    plan.terms = c.terms;
    plan.blocks = c.blocks;
    plan.maxBlock = *std::max_element(c.blocks.begin(), c.blocks.end());
    plan.bpm = c.bpm;
    for (const auto& [id, value] : c.settings)
        plan.changes.push_back({ 0, id, value });
    // Long enough for every block of the case, twice over.
    int total = 0;
    for (const auto n : c.blocks)
        total += n;
    plan.seconds = std::max(3.0, 2.0 * total / plan.rate);

    const auto input = toBuffer(makeTestProgramme(plan.rate, plan.seconds, 11));
    const auto lv2 = renderLv2(world, plan, input);
    const auto vst3 = renderVst3(published, plan, input);
    const auto difference = largestDifference(lv2, vst3);
    EXPECT_LE(difference.largest, 1.0e-6f) << "at sample " << difference.at;
    EXPECT_GT(largestDifference(lv2, input).largest, 0.01f) << "no echoes";

    if (!c.terms.connectAtomPorts)
    {
        RenderPlan connected = plan;
        connected.terms.connectAtomPorts = true;
        const auto withPorts = largestDifference(lv2, renderLv2(world, connected, input));
        EXPECT_EQ(withPorts.largest, 0.0f) << "at sample " << withPorts.at;
    }
}

using BlockLength = lv2host::HostTerms::BlockLength;
constexpr int64_t audacityMaximum = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    HostsDiffer, Lv2InTheHostsTerms,
    testing::Values(
        // Audacity 3.2: a size_t for the maximum, and blocks far beyond what the plug-in prepares for.
        HostTermsCase { "AudacityInt8OfTwoToThe20",
                        { BlockLength::int64, audacityMaximum, true },
                        { 1 << 20, 8193, 1, 65537, 8192, 16385, 333333 } },
        HostTermsCase { "AudacityInt8Synced",
                        { BlockLength::int64, audacityMaximum, true },
                        { 100003, 8191, 1 << 20 },
                        120.0,
                        { { "division", 4.0f }, { "wobble", 80.0f }, { "duck", 100.0f } } },
        HostTermsCase { "AtomLong", { BlockLength::long64, 65536, true }, { 65536, 4097, 8192, 8193, 31 } },
        HostTermsCase { "AtomInt4", { BlockLength::int32, 0, true }, { 4096, 1, 4095 } },
        // PipeWire's filter-chain: no atom ports, so the defaults and no transport.
        HostTermsCase { "AtomPortsUnconnected", { BlockLength::int32, 0, false }, { 1024, 512, 1 } }),
    [](const testing::TestParamInfo<HostTermsCase>& param) { return std::string(param.param.name); });

// Our host sends the transport as real hosts do: the cases above rely on it.
TEST(Lv2Host, SendsThePositionWhenTheTransportChangesOrOnEveryRun)
{
    lv2host::World world(bundlePath);
    std::vector<float> silence(64, 0.0f), out0(64), out1(64);
    const float* in[] = { silence.data(), silence.data() };
    float* out[] = { out0.data(), out1.data() };
    using Updates = lv2host::Instance::PositionUpdates;
    struct Step
    {
        double bpm;
        bool playing;
        int runs;
        int sentWhenChanged, sentEveryRun; // positions sent so far in each mode
    };
    const Step steps[] = {
        { 0.0, true, 3, 0, 0 }, // no tempo: nothing to send
        { 120.0, true, 4, 1, 4 }, // the first position
        { 90.0, true, 3, 2, 7 }, // a tempo change
        { 90.0, false, 5, 3, 12 }, // a stop
        { 90.0, true, 2, 4, 14 }, // a start
    };
    for (const auto mode : { Updates::whenChanged, Updates::everyRun })
    {
        lv2host::Instance instance(world, 48000.0, 64);
        instance.setPositionUpdates(mode);
        for (const auto& step : steps)
        {
            SCOPED_TRACE(testing::Message() << (mode == Updates::whenChanged ? "when changed" : "every run") << ", "
                                            << step.bpm << " BPM " << (step.playing ? "rolling" : "stopped"));
            instance.setTempo(step.bpm);
            instance.setPlaying(step.playing);
            for (int r = 0; r < step.runs; ++r)
                instance.run(in, out, 64);
            EXPECT_EQ(instance.positionsSent(),
                      mode == Updates::whenChanged ? step.sentWhenChanged : step.sentEveryRun);
        }
    }
}

// ------------------------------------------------------------------------------------------------
// A host saves the session, quits, and opens it again in a new instance: the new instance holds
// the same values, reports them to the host, saves them again, and sounds like an instance whose
// values were set by hand.
struct Lv2StateCase
{
    const char* name;
    unsigned seed; // picks the values
    double rate;
    int block;
};

void PrintTo(const Lv2StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2State : public testing::TestWithParam<Lv2StateCase>
{
};

TEST_P(Lv2State, RestoredInstanceHoldsReportsAndSoundsTheSavedValues)
{
    const auto& c = GetParam();
    lv2host::World world(bundlePath);
    const auto published = parametersByUri(world);
    std::mt19937 random(c.seed);
    std::map<std::string, float> chosen;
    lv2host::Instance original(world, c.rate, c.block);
    lv2host::Instance byHand(world, c.rate, c.block);
    for (const auto& p : parameterTable)
    {
        chosen[p.id] = randomValue(published.at(parameterUri(p.id)), random);
        original.setParameter(parameterUri(p.id), chosen[p.id]);
        byHand.setParameter(parameterUri(p.id), chosen[p.id]);
    }
    // The original applies its values on a run; the host then saves it.
    std::vector<float> silence((size_t)c.block, 0.0f), out0((size_t)c.block), out1((size_t)c.block);
    const float* quiet[] = { silence.data(), silence.data() };
    float* scratch[] = { out0.data(), out1.data() };
    original.run(quiet, scratch, c.block);

    const auto saved = original.saveState();
    EXPECT_NE(saved.find(pluginUri), std::string::npos);
    const auto savedByOriginal = savedValues(saved);
    ASSERT_EQ(savedByOriginal.size(), 12u) << saved;
    for (const auto& [id, value] : chosen)
        EXPECT_FLOAT_EQ(savedByOriginal.at(id), value) << id;

    lv2host::Instance restored(world, c.rate, c.block);
    restored.restoreState(saved);
    lv2host::Instance listened(world, c.rate, c.block);
    listened.restoreState(saved);
    restored.run(quiet, scratch, c.block);

    // What the host hears back from the plug-in about its parameters...
    for (const auto& [id, value] : chosen)
    {
        const auto reported = restored.reportedParameters().find(parameterUri(id));
        const auto defaultValue = published.at(parameterUri(id)).defaultValue;
        if (reported != restored.reportedParameters().end())
            EXPECT_FLOAT_EQ(reported->second, value) << id;
        else
            EXPECT_FLOAT_EQ(value, defaultValue) << id << " changed but was not reported to the host";
    }
    // ...what the new instance saves in turn...
    EXPECT_EQ(savedValues(restored.saveState()), savedByOriginal);

    // ...and the values the audio runs with, not just the ones it reports.
    const auto input = toBuffer(makeTestProgramme(c.rate, 2.0, c.seed));
    auto a = input, b = input; // each run writes over a copy of the input
    for (int start = 0; start < input.getNumSamples(); start += c.block)
    {
        const auto n = std::min(c.block, input.getNumSamples() - start);
        const float* in[] = { input.getReadPointer(0, start), input.getReadPointer(1, start) };
        float* outA[] = { a.getWritePointer(0, start), a.getWritePointer(1, start) };
        float* outB[] = { b.getWritePointer(0, start), b.getWritePointer(1, start) };
        byHand.run(in, outA, n);
        listened.run(in, outB, n);
    }
    const auto difference = largestDifference(a, b);
    EXPECT_EQ(difference.largest, 0.0f) << "at sample " << difference.at;
    EXPECT_GT(largestDifference(a, input).largest, 0.01f) << "echoes to compare";
}

INSTANTIATE_TEST_SUITE_P(SavedAndRestored, Lv2State,
                         testing::Values(Lv2StateCase { "Seed11At48kHz", 11u, 48000.0, 256 },
                                         Lv2StateCase { "Seed12At48kHz", 12u, 48000.0, 256 },
                                         Lv2StateCase { "Seed13At48kHz", 13u, 48000.0, 256 },
                                         Lv2StateCase { "Seed21At44k1Hz", 21u, 44100.0, 512 }),
                         [](const testing::TestParamInfo<Lv2StateCase>& testCase)
                         { return std::string(testCase.param.name); });

// ------------------------------------------------------------------------------------------------
// LV2 hosts bypass a plug-in through its `enabled` port: while it is 0 the audio passes dry and
// unchanged, and the echoes come back when it is 1 again.
TEST(Lv2Bypass, EnabledPortPassesTheAudioDryAndTheEchoesResume)
{
    lv2host::World world(bundlePath);
    constexpr double rate = 48000.0;
    constexpr int block = 480, echoSamples = 9600; // a free 200 ms echo
    lv2host::Instance instance(world, rate, block);
    for (const auto& [id, value] : std::vector<std::pair<std::string, float>> {
             { "sync", 0.0f }, { "timeMs", 200.0f }, { "feedback", 0.0f }, { "duck", 0.0f }, { "mix", 100.0f } })
        instance.setParameter(parameterUri(id), value);

    // One second each: playing, bypassed, playing again; an impulse every half second.
    const int second = static_cast<int>(rate);
    juce::AudioBuffer<float> input(2, 3 * second), output(2, 3 * second);
    input.clear();
    for (int at = 1000; at < 3 * second; at += second / 2)
        for (int c = 0; c < 2; ++c)
            input.setSample(c, at, 0.5f);
    for (int start = 0; start < 3 * second; start += block)
    {
        instance.setControl("enabled", start >= second && start < 2 * second ? 0.0f : 1.0f);
        const float* in[] = { input.getReadPointer(0, start), input.getReadPointer(1, start) };
        float* out[] = { output.getWritePointer(0, start), output.getWritePointer(1, start) };
        instance.run(in, out, block);
    }

    // The echo of an impulse, where it should be, in each stretch.
    const auto echoAfter = [&](int impulse)
    {
        return std::max(std::abs(output.getSample(0, impulse + echoSamples)),
                        std::abs(output.getSample(1, impulse + echoSamples)));
    };
    EXPECT_GT(echoAfter(1000), 0.01f) << "playing: the echo";
    for (int c = 0; c < 2; ++c)
        for (int i = second; i < 2 * second; ++i)
            ASSERT_EQ(output.getSample(c, i), input.getSample(c, i)) << "bypassed, channel " << c << ", sample " << i;
    EXPECT_GT(echoAfter(2 * second + 1000), 0.01f) << "enabled again: the echoes resume";
    EXPECT_GT(echoAfter(2 * second + 1000 + second / 2), 0.01f);
}
