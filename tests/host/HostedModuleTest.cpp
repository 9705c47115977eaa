// The built .vst3 bundle loaded through JUCE's VST3 hosting, as a DAW loads it.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "audio/DelayEngine.h"
#include "audio/EngineParams.h"
#include "common/MessagePump.h"
#include "support/EngineRun.h"
#include "support/ParameterTable.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <optional>

namespace
{
const juce::String bundlePath = OVESKA_VST3_BUNDLE;

class HostedModule : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(juce::File(bundlePath).isDirectory()) << bundlePath;
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat(new juce::VST3PluginFormat());
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile(found, bundlePath);
        ASSERT_EQ(found.size(), 1);
        description = *found[0];
    }

    static void TearDownTestSuite() { formats.reset(); }

    static std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = formats->createPluginInstance(description, 44100.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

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
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(params[(int)i]->getName(100), row.name);
        EXPECT_NEAR(params[(int)i]->getValue(), row.normalisedDefault, 5e-5f);
        EXPECT_NEAR(params[(int)i]->getDefaultValue(), row.normalisedDefault, 5e-5f);
        EXPECT_TRUE(params[(int)i]->isAutomatable());
    }
    EXPECT_EQ(params[12]->getName(100), "Bypass");
    EXPECT_EQ(instance->getBypassParameter(), params[12]);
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
    EXPECT_TRUE(instance->checkBusesLayoutSupported(instance->getBusesLayout()));

    instance->prepareToPlay(44100.0, 512);
    EXPECT_NEAR(instance->getTailLengthSeconds(), 5.0, 1e-6);
    instance->releaseResources();
}

TEST_F(HostedModule, AudioThroughTheHostIsWhatTheProcessorMakes)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(rate, blockSize);

    // The processor's audio path on its own: the twelve values at their defaults and no host
    // tempo make one block's settings, and the engine runs on them. (The processor class cannot
    // be linked beside the framework's hosting copy; its processBlock is exactly this.)
    DelayEngine engine;
    engine.prepare(rate);
    const auto settings = makeEngineParams(defaultRawValues(), fallbackBpm);

    // Sound and silence in turn: loud enough to duck, quiet long enough for the echoes to show.
    const auto input = makeTestProgramme(rate, 2.0, 4);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> left(blockSize), right(blockSize);
    float largestDifference = 0.0f, largestEcho = 0.0f;
    for (int start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t)i] = input.left[(size_t)(start + i)];
            right[(size_t)i] = input.right[(size_t)(start + i)];
            buffer.setSample(0, i, left[(size_t)i]);
            buffer.setSample(1, i, right[(size_t)i]);
        }
        instance->processBlock(buffer, midi);
        {
            const juce::ScopedNoDenormals noDenormals;
            engine.process(left.data(), right.data(), blockSize, settings);
        }
        for (int i = 0; i < blockSize; ++i)
        {
            largestDifference = std::max({ largestDifference, std::abs(buffer.getSample(0, i) - left[(size_t)i]),
                                           std::abs(buffer.getSample(1, i) - right[(size_t)i]) });
            largestEcho = std::max(largestEcho, std::abs(left[(size_t)i] - input.left[(size_t)(start + i)]));
        }
    }
    EXPECT_LE(largestDifference, 1.0e-6f);
    EXPECT_GT(largestEcho, 0.05f) << "echoes to compare";
    instance->releaseResources();
}

TEST_F(HostedModule, StateSavedThroughTheHostRestoresIntoAnotherInstance)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_TRUE(first != nullptr && second != nullptr);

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
    EXPECT_NE(second->getParameters()[2]->getCurrentValueAsText(), "375") << "the time really moved";
}

TEST_F(HostedModule, ComponentStateIsOurBlockFollowedByTheFrameworkTrailer)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto component = componentState(*instance);
    ASSERT_GT(component.getSize(), 24u);
    const auto* bytes = static_cast<const uint8_t*>(component.getData());

    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    ASSERT_LT(8 + length + 9, component.getSize());
    EXPECT_EQ(bytes[8 + length], 0);
    const auto ours = juce::AudioProcessor::getXmlFromBinary(bytes, (int)(length + 9));
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->getTagName(), "PARAMETERS");
    EXPECT_EQ(ours->getNumChildElements(), 12);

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
    ASSERT_EQ(sync.getName(100), "Sync");
    ASSERT_EQ(pingPong.getName(100), "Ping-Pong");

    const auto readsBack = [&](float syncPosition, float pingPongPosition)
    {
        // The host hears of the position a moment later, as it hears of any change the plug-in makes.
        messagepump::runUntil(
            [&]
            {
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
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct Written
    {
        float sync, pingPong;
    };
    std::vector<Written> cases = { { 0.35f, 0.65f }, { 0.65f, 0.35f }, { 0.5f, 0.4999f }, { 0.0f, 1.0f } };
    for (int i = 0; i < 4; ++i)
        cases.push_back({ random.nextFloat(), random.nextFloat() });

    for (const auto& written : cases)
    {
        SCOPED_TRACE("host wrote " + std::to_string(written.sync) + " and " + std::to_string(written.pingPong));
        const auto syncPosition = written.sync >= 0.5f ? 1.0f : 0.0f;
        const auto pingPongPosition = written.pingPong >= 0.5f ? 1.0f : 0.0f;
        sync.setValueNotifyingHost(written.sync);
        pingPong.setValueNotifyingHost(written.pingPong);
        readsBack(syncPosition, pingPongPosition);

        juce::MemoryBlock saved;
        instance->getStateInformation(saved);
        sync.setValueNotifyingHost(syncPosition > 0.5f ? 0.25f : 0.75f);
        pingPong.setValueNotifyingHost(pingPongPosition > 0.5f ? 0.25f : 0.75f);
        readsBack(1.0f - syncPosition, 1.0f - pingPongPosition);

        instance->setStateInformation(saved.getData(), (int)saved.getSize());
        readsBack(syncPosition, pingPongPosition);
    }
}
