// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets in the built LV2 bundle, as LV2 hosts see them through lilv: every one is
// listed for the plug-in under the URI that hosts store in their sessions, and restoring one into
// a new instance gives the values typed by hand in tests/support/factory-presets.txt and the sound
// of the VST3 build set to the same values by hand.
#include "LoadedVst3.h"
#include "hosts/Lv2Host.h"
#include "support/BufferTesting.h"
#include "support/HandTypedPresets.h"
#include "support/ParameterTable.h"
#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
const std::string bundlePath = OVESKA_LV2_BUNDLE;
const juce::String vst3Path = OVESKA_VST3_BUNDLE;
const std::string pluginUri = "https://quentalabs.com/plugins/oveska";

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The plug-in's values in a saved LV2 state: its base64 block under StateString, read as the
// XML the processor writes.
std::map<std::string, float> valuesInState(const std::string& stateText)
{
    const juce::String text(stateText);
    const auto value = text.fromFirstOccurrenceOf(":StateString>", false, false)
                           .fromFirstOccurrenceOf("\"", false, false)
                           .upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock block;
    std::map<std::string, float> values;
    if (!block.fromBase64Encoding(value))
        return values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id").toStdString()] = (float)param->getDoubleAttribute("value");
    return values;
}

// The VST3 build with the preset's values typed into its parameters, as a user sets them by hand.
juce::AudioBuffer<float> renderVst3SetByHand(const HandTypedPreset& preset, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output(input);
    juce::String error;
    const auto instance = loadVst3(vst3Path, rate, blockSize, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return output;
    }
    // The host lists the parameters in the plug-in's order.
    const auto& parameters = instance->getParameters();
    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = parameters[(int)i];
        parameter->setValue(parameter->getValueForText(preset.texts[i]));
    }
    instance->prepareToPlay(rate, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start,
                                       std::min(blockSize, output.getNumSamples() - start));
        instance->processBlock(block, midi);
    }
    instance->releaseResources();
    return output;
}

juce::AudioBuffer<float> renderLv2(lv2host::Instance& instance, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output(2, input.getNumSamples());
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const float* in[] = { input.getReadPointer(0, start), input.getReadPointer(1, start) };
        float* out[] = { output.getWritePointer(0, start), output.getWritePointer(1, start) };
        instance.run(in, out, std::min(blockSize, input.getNumSamples() - start));
    }
    return output;
}

} // namespace

TEST(Lv2Presets, LilvListsEveryFactoryPresetUnderItsUriBesideTheDefaultProgram)
{
    lv2host::World world(bundlePath);
    std::vector<std::string> labels, uris;
    for (const auto& preset : world.presets())
    {
        labels.push_back(preset.label);
        if (preset.label != "Default")
            uris.push_back(preset.uri);
    }

    std::vector<std::string> expectedLabels { "Default" }, expectedUris;
    for (const auto& preset : handTypedPresets())
    {
        expectedLabels.push_back(preset.name);
        expectedUris.push_back(preset.uri);
    }
    ASSERT_EQ(expectedUris.size(), 14u);
    std::sort(expectedLabels.begin(), expectedLabels.end());
    std::sort(expectedUris.begin(), expectedUris.end());
    std::sort(uris.begin(), uris.end());
    EXPECT_EQ(labels, expectedLabels);
    EXPECT_EQ(uris, expectedUris);
}

class Lv2FactoryPreset : public testing::TestWithParam<HandTypedPreset>
{
};

TEST_P(Lv2FactoryPreset, RestoresTheHandTypedValuesAndTheirSound)
{
    const auto& preset = GetParam();
    lv2host::World world(bundlePath);
    const auto presets = world.presets();
    const auto listed = std::find_if(presets.begin(), presets.end(),
                                     [&](const lv2host::PresetInfo& p) { return p.uri == preset.uri; });
    ASSERT_NE(listed, presets.end()) << "no preset " << preset.uri;
    EXPECT_EQ(listed->label, preset.name);

    lv2host::Instance instance(world, rate, blockSize);
    instance.restorePreset(listed->uri);
    const auto input = toBuffer(makeTestProgramme(rate, 4.0, 3));
    const auto lv2 = renderLv2(instance, input);

    const auto saved = valuesInState(instance.saveState());
    ASSERT_EQ(saved.size(), 12u);
    for (size_t i = 0; i < numParameters; ++i)
        EXPECT_FLOAT_EQ(saved.at(parameterTable[i].id), preset.values[i]) << parameterTable[i].id;

    EXPECT_LE(largestDifference(lv2, renderVst3SetByHand(preset, input)).largest, 1.0e-6f);
    // Both renders must have echoes in them, or two silent plug-ins would agree.
    EXPECT_GT(largestDifference(lv2, input).largest, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, Lv2FactoryPreset, testing::ValuesIn(handTypedPresets()),
                         [](const testing::TestParamInfo<HandTypedPreset>& testCase)
                         { return testNameFrom(testCase.param.name.c_str()); });
