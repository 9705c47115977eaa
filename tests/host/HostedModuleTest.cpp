// SPDX-License-Identifier: AGPL-3.0-or-later
// The built .vst3 bundle loaded through JUCE's VST3 hosting, as a DAW loads it.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "audio/DelayEngine.h"
#include "audio/EngineParams.h"
#include "common/MessagePump.h"
#include "support/Compare.h"
#include "support/EngineRun.h"
#include "support/ModelParameters.h"
#include "support/ParameterTable.h"
#include "support/TestPlayHead.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <array>
#include <optional>

namespace
{
// Checks the built plug-in from the host's side: what it declares, how its parameters and buses
// read, what its audio does and whether its state survives a save. The fixture scans the bundle
// once per suite and keeps the description, from which createInstance gives each test instances of
// its own. The audio cases send the same normalised values down two paths, through the hosted
// module and through the model helpers into a bare DelayEngine, and compare the results frame by
// frame. The state and switch tests need no engine and compare what the parameters or the saved
// bytes say.
const juce::String bundlePath = OVESKA_VST3_BUNDLE;

class HostedModule : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(juce::File(bundlePath).isDirectory()) << bundlePath;
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        // The manager takes ownership of the format.
        formats->addFormat(new juce::VST3PluginFormat());
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile(found, bundlePath);
        // One bundle holds one plug-in here, so found[0] is the only candidate.
        ASSERT_EQ(found.size(), 1);
        // Copied, because found deletes its descriptions when this function returns.
        description = *found[0];
    }

    // Frees the manager while the test program is still running, not during static destruction.
    static void TearDownTestSuite() { formats.reset(); }

    // Uses EXPECT because an ASSERT cannot return from a function with a result. A failure
    // therefore hands back null, and callers have to check before they use it.
    static std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = formats->createPluginInstance(description, 44100.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // JUCE's host wraps the plug-in's own state in binary XML, with the component's part as base64
    // text in a child element. This unwraps both layers and returns an empty block when either is
    // absent, which the caller's size check catches.
    static juce::MemoryBlock componentState(juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostBlock;
        instance.getStateInformation(hostBlock);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hostBlock.getData(), (int)hostBlock.getSize());
        juce::MemoryBlock component;
        if (xml != nullptr)
            if (auto* child = xml->getChildByName("IComponent"))
                component.fromBase64Encoding(child->getAllSubText());
        return component;
    }

    // Static, because gtest builds a new fixture object for each test while the scan is done once.
    static inline std::unique_ptr<juce::AudioPluginFormatManager> formats;
    static inline juce::PluginDescription description;
};
} // namespace

TEST_F(HostedModule, DescriptionAsTheHostListsIt)
{
    EXPECT_EQ(description.name, "QuentaLabs Oveska");
    EXPECT_EQ(description.descriptiveName, "QuentaLabs Oveska");
    EXPECT_EQ(description.manufacturerName, "QuentaLabs");
    EXPECT_EQ(description.version, "0.1.0");
    EXPECT_EQ(description.category, "Fx");
    EXPECT_EQ(description.pluginFormatName, "VST3");
    EXPECT_FALSE(description.isInstrument);
}

TEST_F(HostedModule, ThirteenParametersWithTheFrameworkBypassLast)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();
    ASSERT_EQ(params.size(), 13);
    // Covers the plug-in's own parameters, whose host order has to be that of the table. The
    // bypass at index 12 has no row and is checked after the loop.
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(params[(int)i]->getName(100), row.name);
        // The tolerance is half a unit in the fourth decimal place, enough for a table value
        // rounded to four.
        EXPECT_NEAR(params[(int)i]->getValue(), row.normalisedDefault, 5e-5f);
        EXPECT_NEAR(params[(int)i]->getDefaultValue(), row.normalisedDefault, 5e-5f);
        EXPECT_TRUE(params[(int)i]->isAutomatable());
    }
    EXPECT_EQ(params[12]->getName(100), "Bypass");
    EXPECT_EQ(instance->getBypassParameter(), params[12]);
    // These texts come from the plug-in's own formatting, so a right normalised default on a wrong
    // range would still show up here.
    EXPECT_EQ(params[2]->getCurrentValueAsText(), "375");
    EXPECT_EQ(params[9]->getCurrentValueAsText(), "-30.0");
    EXPECT_EQ(params[1]->getCurrentValueAsText(), "1/8.");
}

TEST_F(HostedModule, BusesProgramsTailAndMidi)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "QuentaLabs Oveska");
    EXPECT_EQ(instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(instance->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());

    // A host asks before it activates the plug-in.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(instance->checkBusesLayoutSupported(mono));
    // The counterpart of the refusal above: a plug-in that turned down every layout would pass
    // that check but not this one.
    EXPECT_TRUE(instance->checkBusesLayoutSupported(instance->getBusesLayout()));

    instance->prepareToPlay(44100.0, 512);
    EXPECT_NEAR(instance->getTailLengthSeconds(), 5.0, 1e-6);
    instance->releaseResources();
}

// The module's audio, with the host's values and tempo, against the engine run on the settings
// those values stand for as the model reads them (the processor class cannot be linked beside the
// framework's hosting copy; its processBlock is exactly this). A module that dropped a value,
// swapped two, misread a range or ignored the tempo would not match.
struct HostedAudioCase
{
    // Also used as the gtest case name, so it may hold only letters, digits and underscores.
    const char* name;
    // Without a value the expected render uses fallbackBpm.
    std::optional<double> bpm; // what the host's play head reports
    std::array<float, numParameters> normalised; // what the host sets, in host order
};

// gtest finds this by argument lookup and prints the name in place of the raw bytes of the struct.
void PrintTo(const HostedAudioCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostedModuleAudio : public HostedModule, public testing::WithParamInterface<HostedAudioCase>
{
};

TEST_P(HostedModuleAudio, IsWhatTheEngineMakesOfTheHostsValues)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    TestPlayHead playHead;
    playHead.bpm = c.bpm;
    // The instance keeps a plain pointer, so playHead has to stay alive through every processBlock
    // below.
    instance->setPlayHead(&playHead);
    RealValues real {};
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        // Stepped parameters round to the nearest step. Close to the midpoint between two steps a
        // tiny float difference could send the module and the model to different ones, and the
        // test would fail without a real fault.
        ASSERT_GT(distanceFromSnapBoundary(row, c.normalised[i]), 0.01f) << row.id << ": pick a value off the boundary";
        instance->getParameters()[(int)i]->setValueNotifyingHost(c.normalised[i]);
        // The same normalised value goes to the module and, turned into its real value by the
        // model, to the engine.
        real[i] = modelRealValue(row, c.normalised[i]);
    }
    instance->prepareToPlay(rate, blockSize);
    const auto settings = modelEngineParams(real, c.bpm.value_or(fallbackBpm));

    // Sound and silence in turn: loud enough to duck, quiet long enough for the echoes to show.
    const auto input = makeTestProgramme(rate, 2.0, 4);
    // Builds a new engine for each render, so no echoes carry over from one to the next, and hands
    // it the same settings for every block.
    const auto engineRender = [&](const EngineParams& p)
    {
        DelayEngine engine;
        engine.prepare(rate);
        // Fading echoes end in extremely small floats; these are flushed to zero while the render
        // runs.
        const juce::ScopedNoDenormals noDenormals;
        return runInBlocks(engine, input, blockSizes(input.size(), blockSize), [&](int) { return p; });
    };
    auto expected = engineRender(settings);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    // Starts as a copy of the input only to get its length. Every whole block is overwritten below
    // and the rest is cut off before the comparison.
    StereoSignal hosted = input;
    // Only whole blocks go through the host. With 1000 frames they would start at 0, 256 and 512,
    // leaving the last 232 out.
    for (int start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // processBlock works in place, so the buffer holds the previous output and has to be
            // filled again each time.
            buffer.setSample(0, i, input.left[(size_t)(start + i)]);
            buffer.setSample(1, i, input.right[(size_t)(start + i)]);
        }
        instance->processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            hosted.left[(size_t)(start + i)] = buffer.getSample(0, i);
            hosted.right[(size_t)(start + i)] = buffer.getSample(1, i);
        }
    }
    instance->releaseResources();
    // The frames the host processed, in whole blocks: the shared comparison, which takes a NaN on
    // either side as infinitely far.
    const auto whole = (size_t)(input.size() / blockSize * blockSize);
    // The engine also rendered the frames after the last whole block, so both signals are cut to
    // the same length: 1000 frames would become 768.
    for (auto* signal : { &hosted, &expected })
    {
        signal->left.resize(whole);
        signal->right.resize(whole);
    }
    const auto difference = largestDifference(hosted, expected);
    // Leaves room for rounding only. The checks that follow use limits from 0.01 up, thousands of
    // times larger, so a setting that was lost cannot hide inside this tolerance.
    EXPECT_LE(difference.largest, 1.0e-6f) << "at frame " << difference.at;

    // The case is worth its name only if what it sets is heard: without it, the sound differs.
    EXPECT_GT(largestDifference(expected, input).largest, 0.05f) << "echoes to compare";
    // Each copy changes one thing and keeps the rest, so a difference can be put down to that one
    // setting.
    auto withoutWobble = settings, withoutPingPong = settings, atTheFallbackTempo = settings;
    withoutWobble.wobbleDepth = 0.0f;
    // Flipped, not switched off, so cases without ping-pong test the routing too.
    withoutPingPong.pingPongOn = !settings.pingPongOn;
    atTheFallbackTempo = modelEngineParams(real, fallbackBpm);
    // With no wobble in the case the two renders would be the same, and the check could not pass.
    if (settings.wobbleDepth > 0.0f)
        EXPECT_GT(largestDifference(hosted, engineRender(withoutWobble)).largest, 0.01f) << "wobble heard";
    EXPECT_GT(largestDifference(hosted, engineRender(withoutPingPong)).largest, 0.01f) << "the routing heard";
    // The tempo matters only when the host reports one and sync is on. The free-time case reports
    // 140 but has sync at 0, so it is left out here.
    if (c.bpm.has_value() && real[0] > 0.5f)
        EXPECT_GT(largestDifference(hosted, engineRender(atTheFallbackTempo)).largest, 0.01f) << "the tempo heard";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    HostValues, HostedModuleAudio,
    testing::Values(
        //                                 sync  div    time  fb    pp    lowCut highCut wob   duck  thr   rel   mix
        HostedAudioCase { "Defaults", std::nullopt,
                          { 1.0f, 0.625f, 0.4639f, 0.4f, 0.0f, 0.3364f, 0.6027f, 0.0f, 0.7f, 0.5f, 0.4573f, 0.3f } },
        HostedAudioCase { "EveryValueMovedSyncedAt96Bpm", 96.0,
                          { 1.0f, 0.375f, 0.3f, 0.823f, 1.0f, 0.42f, 0.55f, 0.603f, 0.853f, 0.623f, 0.33f, 0.703f } },
        HostedAudioCase { "EveryValueMovedFreeTime", 140.0,
                          { 0.0f, 0.875f, 0.37f, 0.613f, 1.0f, 0.25f, 0.71f, 0.333f, 0.4f, 0.413f, 0.52f, 0.553f } },
        HostedAudioCase { "WobbleWithoutPingPongAt75Bpm", 75.0,
                          { 1.0f, 0.5f, 0.2f, 0.553f, 0.0f, 0.3f, 0.8f, 0.953f, 0.25f, 0.7503f, 0.6f, 0.803f } }),
    [](const testing::TestParamInfo<HostedAudioCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(HostedModule, StateSavedThroughTheHostRestoresIntoAnotherInstance)
{
    // Both are alive at once, so values can reach the second only through the saved block.
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_TRUE(first != nullptr && second != nullptr);

    // Every value differs from the one in the Defaults case above, so a parameter the restore
    // skipped would keep its old text and be noticed.
    const float moved[] = { 0.0f, 0.25f, 0.8f, 0.9f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.95f };
    for (size_t i = 0; i < std::size(moved); ++i)
        first->getParameters()[(int)i]->setValueNotifyingHost(moved[i]);

    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    second->setStateInformation(saved.getData(), (int)saved.getSize());

    // The plug-in snaps each value to its step, so compare what both show.
    for (size_t i = 0; i < std::size(moved); ++i)
        EXPECT_EQ(second->getParameters()[(int)i]->getCurrentValueAsText(),
                  first->getParameters()[(int)i]->getCurrentValueAsText())
            << parameterTable[i].name;
    // The loop would also pass if both instances had stayed at their defaults, and this rules that
    // out.
    EXPECT_NE(second->getParameters()[2]->getCurrentValueAsText(), "375") << "the time really moved";
}

TEST_F(HostedModule, ComponentStateIsOurBlockFollowedByTheFrameworkTrailer)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto component = componentState(*instance);
    // The eight header bytes, one closing zero and fifteen characters of trailer name make 24 on
    // their own, so anything useful is longer. The check also keeps the fixed reads below inside
    // the block.
    ASSERT_GT(component.getSize(), 24u);
    const auto* bytes = static_cast<const uint8_t*>(component.getData());

    // The number JUCE puts in front of XML saved as binary, stored with its low byte first.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    // Counts the XML text alone, without the eight bytes of header or the zero that ends it.
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    // Keeps the reads at the end of the text in range. For a length of 1000 the closing zero is
    // byte 1008 and the eight trailer zeros are 1009 to 1016, so the block has to be longer than
    // 1017.
    ASSERT_LT(8 + length + 9, component.getSize());
    EXPECT_EQ(bytes[8 + length], 0);
    // Header, text and closing zero are length + 9 bytes, so the parser sees our block without the
    // trailer.
    const auto ours = juce::AudioProcessor::getXmlFromBinary(bytes, (int)(length + 9));
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->getTagName(), "PARAMETERS");
    // One fewer than the host's thirteen parameters: the framework's bypass is not part of our
    // block.
    EXPECT_EQ(ours->getNumChildElements(), 12);

    // The trailer is found from the end of the block, where its name takes the last 15 bytes.
    const juce::String tail(reinterpret_cast<const char*>(bytes) + component.getSize() - 15, 15);
    EXPECT_EQ(tail, "JUCEPrivateData");
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[8 + length + 1 + i], 0) << "eight zero bytes open the trailer";
}

// A host may write any number to a switch. It reads back the switch's position, 0 or 1, and the
// position is what a save keeps and a restore brings back.
TEST_F(HostedModule, SwitchesReadBackAsOffOrOnWhateverTheHostWrote)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();
    auto& sync = *params[0];
    auto& pingPong = *params[4];
    // The tests below rely on these two indices, so a change of order stops here with a clear
    // message.
    ASSERT_EQ(sync.getName(100), "Sync");
    ASSERT_EQ(pingPong.getName(100), "Ping-Pong");

    // Pumps messages for up to three seconds until both positions have arrived. The result of the
    // wait is not used: on a timeout the checks below fail and show the values actually read.
    const auto readsBack = [&](float syncPosition, float pingPongPosition)
    {
        // The host hears of the position a moment later, as it hears of any change the plug-in makes.
        messagepump::runUntil(
            [&]
            {
                // Exact comparison is right because a position is precisely 0 or 1; a raw value
                // still waiting to be replaced, such as 0.35, keeps the wait going.
                return juce::exactlyEqual(sync.getValue(), syncPosition)
                    && juce::exactlyEqual(pingPong.getValue(), pingPongPosition);
            },
            3000);
        EXPECT_FLOAT_EQ(sync.getValue(), syncPosition);
        EXPECT_FLOAT_EQ(pingPong.getValue(), pingPongPosition);
        EXPECT_EQ(sync.getCurrentValueAsText(), syncPosition > 0.5f ? "On" : "Off");
        EXPECT_EQ(pingPong.getCurrentValueAsText(), pingPongPosition > 0.5f ? "On" : "Off");
    };

    juce::Random random;
    const auto seed = random.nextInt64();
    random.setSeed(seed);
    // Puts the seed into every failure message, so that a run with random values can be repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct Written
    {
        float sync, pingPong;
    };
    // The third pair sits on either side of the threshold: 0.5 has to read as on and 0.4999 as
    // off.
    std::vector<Written> cases = { { 0.35f, 0.65f }, { 0.65f, 0.35f }, { 0.5f, 0.4999f }, { 0.0f, 1.0f } };
    for (int i = 0; i < 4; ++i)
        cases.push_back({ random.nextFloat(), random.nextFloat() });

    for (const auto& written : cases)
    {
        SCOPED_TRACE("host wrote " + std::to_string(written.sync) + " and " + std::to_string(written.pingPong));
        // The test's own rule for the position: 0.35 becomes 0 and 0.65 becomes 1, with 0.5
        // counted as on.
        const auto syncPosition = written.sync >= 0.5f ? 1.0f : 0.0f;
        const auto pingPongPosition = written.pingPong >= 0.5f ? 1.0f : 0.0f;
        sync.setValueNotifyingHost(written.sync);
        pingPong.setValueNotifyingHost(written.pingPong);
        readsBack(syncPosition, pingPongPosition);

        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        // Moves each switch to the other side, again with a value between the ends: a switch at 1
        // is written 0.25 and has to read 0. Without this the restore would have nothing to
        // change.
        sync.setValueNotifyingHost(syncPosition > 0.5f ? 0.25f : 0.75f);
        pingPong.setValueNotifyingHost(pingPongPosition > 0.5f ? 0.25f : 0.75f);
        // Waits until both have really flipped, so that the next check cannot succeed on values
        // left over from before the save.
        readsBack(1.0f - syncPosition, 1.0f - pingPongPosition);

        instance->setStateInformation(saved.getData(), (int)saved.getSize());
        // The positions have to come back from the saved block, since both switches stood at the
        // opposite side just before.
        readsBack(syncPosition, pingPongPosition);
    }
}
