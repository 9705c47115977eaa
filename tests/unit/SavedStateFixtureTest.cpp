// SPDX-License-Identifier: AGPL-3.0-or-later
// What released versions saved, restored by today's processor: every fixture must bring back
// each of its twelve values and sound as the model says those values sound. The bytes are read
// here the way each host hands them to the plug-in, without the plug-in's own code.
#include <gtest/gtest.h>

#include "audio/QuentalOveskaProcessor.h"
#include "support/Compare.h"
#include "support/EveryValue.h"
#include "support/SavedFixtures.h"
#include "support/TestNames.h"

#include <functional>

namespace
{
// The state block inside each kind of file.
juce::MemoryBlock asBlock(const std::string& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// A VST3 host hands the component its chunk, the framework's trailer included.
juce::MemoryBlock vst3Chunk(const std::string& bytes)
{
    return asBlock(bytes);
}

juce::MemoryBlock vstPresetComponent(const std::string& bytes)
{
    return fixtures::componentOfVstPreset(asBlock(bytes));
}

juce::MemoryBlock lv2StateString(const std::string& bytes)
{
    return fixtures::blockOfLv2State(juce::String::fromUTF8(bytes.data(), (int)bytes.size()));
}

// The app keeps it in its settings file as the value "filterState", in the same encoding.
juce::MemoryBlock appFilterState(const std::string& bytes)
{
    const auto xml = juce::parseXML(juce::String::fromUTF8(bytes.data(), (int)bytes.size()));
    juce::MemoryBlock block;
    if (xml != nullptr)
        if (auto* value = xml->getChildByAttribute("name", "filterState"))
            if (!block.fromBase64Encoding(value->getStringAttribute("val")))
                return {};
    return block;
}

struct FixtureCase
{
    const char* name;
    const char* version;
    const char* file; // in the version's folder
    juce::MemoryBlock (*stateOf)(const std::string& bytes);
};

void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.version << "/" << c.file;
}

const FixtureCase fixtureCases[] = {
    { "VST3 chunk", "0.1.0", "vst3-component-state.bin", vst3Chunk },
    { "vstpreset", "0.1.0", "Fixture.vstpreset", vstPresetComponent },
    { "LV2 state", "0.1.0", "ardour/oveska-0.1.0/plugins/361/state1/state.ttl", lv2StateString },
    { "app settings", "0.1.0", "QuentaLabs Oveska.settings", appFilterState },
};

class SavedStateFixture : public testing::TestWithParam<FixtureCase>
{
};
} // namespace

TEST_P(SavedStateFixture, RestoresEveryValueAndSoundsAsTheModelSays)
{
    const auto& c = GetParam();
    const auto expected = fixtures::values(c.version);
    const auto block = c.stateOf(fixtures::readBytes(fixtures::path(c.version, c.file)));
    ASSERT_GT(block.getSize(), 8u) << "no state block found in the file";

    QuentalOveskaProcessor processor;
    processor.setStateInformation(block.getData(), (int)block.getSize());
    expectEveryValue([&](std::size_t i) -> std::optional<float>
                     { return processor.apvts.getRawParameterValue(parameterTable[i].id)->load(); },
                     expected);

    const auto input = fixtures::programme();
    const auto output = fixtures::playedThrough(processor, input);
    const auto model = fixtures::modelRender(expected, input);
    const auto difference = largestDifference(output, model);
    EXPECT_LT(difference.largest, fixtures::modelTolerance) << "at frame " << difference.at;
    // Worth its name only if the values are heard: the defaults sound otherwise.
    RealValues defaults {};
    for (size_t i = 0; i < numParameters; ++i)
        defaults[i] = parameterTable[i].defaultValue;
    EXPECT_GT(largestDifference(model, fixtures::modelRender(defaults, input)).largest, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Released, SavedStateFixture, testing::ValuesIn(fixtureCases),
                         [](const testing::TestParamInfo<FixtureCase>& testCase) {
                             return testNameFrom(
                                 (std::string(testCase.param.name) + " " + testCase.param.version).c_str());
                         });
