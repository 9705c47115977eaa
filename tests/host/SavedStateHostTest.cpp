// SPDX-License-Identifier: AGPL-3.0-or-later
// What released versions saved, handed to the built .vst3 the way VST3 hosts hand it over: the
// component's chunk as a host stored it in a project, and a .vstpreset loaded through the SDK's
// preset code. The host then reads every value back, and the sound must be the model's.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "LoadedVst3.h"
#include "PresetLoading.h"
#include "support/Compare.h"
#include "support/EveryValue.h"
#include "support/SavedFixtures.h"
#include "support/TestNames.h"

namespace
{
const juce::String bundlePath = OVESKA_VST3_BUNDLE;

// The component's chunk, stored as JUCE's hosting stores it in a project and handed back.
bool restoreChunk(juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
{
    juce::XmlElement project("VST3PluginState");
    project.createNewChildElement("IComponent")->addTextElement(chunk.toBase64Encoding());
    juce::MemoryBlock stored;
    juce::AudioProcessor::copyXmlToBinary(project, stored);
    instance.setStateInformation(stored.getData(), (int)stored.getSize());
    return true;
}

struct HostFixtureCase
{
    const char* name;
    const char* version;
    const char* file;
    bool (*restore)(juce::AudioPluginInstance&, const juce::MemoryBlock&);
};

void PrintTo(const HostFixtureCase& c, std::ostream* os)
{
    *os << c.version << "/" << c.file;
}

const HostFixtureCase hostFixtureCases[] = {
    { "VST3 chunk in a project", "0.1.0", "vst3-component-state.bin", restoreChunk },
    { "vstpreset", "0.1.0", "Fixture.vstpreset", loadVstPreset },
};

class SavedStateInTheHost : public testing::TestWithParam<HostFixtureCase>
{
};
} // namespace

TEST_P(SavedStateInTheHost, RestoresEveryValueAndSoundsAsTheModelSays)
{
    const auto& c = GetParam();
    const auto expected = fixtures::values(c.version);
    const auto bytes = fixtures::readBytes(fixtures::path(c.version, c.file));

    juce::String error;
    const auto instance = loadVst3(bundlePath, fixtures::sampleRate, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    ASSERT_TRUE(c.restore(*instance, juce::MemoryBlock(bytes.data(), bytes.size())));

    // What the host reads back, taken in each parameter's units as the model reads a host's value.
    const auto& parameters = instance->getParameters();
    expectEveryValue([&](std::size_t i) -> std::optional<float>
                     { return modelRealValue(parameterTable[i], parameters[(int)i]->getValue()); },
                     expected, ", as the host reads it");

    const auto input = fixtures::programme();
    const auto output = fixtures::playedThrough(*instance, input);
    const auto difference = largestDifference(output, fixtures::modelRender(expected, input));
    EXPECT_LT(difference.largest, fixtures::modelTolerance) << "at frame " << difference.at;
}

INSTANTIATE_TEST_SUITE_P(Released, SavedStateInTheHost, testing::ValuesIn(hostFixtureCases),
                         [](const testing::TestParamInfo<HostFixtureCase>& testCase) {
                             return testNameFrom(
                                 (std::string(testCase.param.name) + " " + testCase.param.version).c_str());
                         });
