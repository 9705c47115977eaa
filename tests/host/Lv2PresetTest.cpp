// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets in the built LV2 bundle, as LV2 hosts see them through lilv: every one is
// listed for the plug-in, and restoring one into a new instance gives the table's values and the
// sound of the VST3 build set to the same values by hand.
#include "hosts/Lv2Host.h"
#include "presets/FactoryPresets.h"
#include "support/BufferTesting.h"
#include "support/ParameterTable.h"
#include "support/TestNames.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>

static void PrintTo(const FactoryPreset& preset, std::ostream* os)
{
    *os << preset.name;
}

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

// A setting's real value as the bundle publishes it: switches and note values by their labels.
float realValue(const PresetSetting& setting, const std::vector<lv2host::ParameterInfo>& published)
{
    for (const auto& parameter : published)
        if (parameter.uri == pluginUri + ":" + setting.id.toStdString())
            for (const auto& point : parameter.scalePoints)
                if (point.label == setting.text.toStdString())
                    return point.value;
    return setting.text.getFloatValue();
}

// The VST3 build with the preset's values typed into its parameters, as a user sets them by hand.
juce::AudioBuffer<float> renderVst3SetByHand(const FactoryPreset& preset, const juce::AudioBuffer<float>& input)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, vst3Path);
    juce::AudioBuffer<float> output(input);
    if (found.size() != 1)
    {
        ADD_FAILURE() << "no plug-in in " << vst3Path;
        return output;
    }
    juce::String error;
    auto instance = vst3.createInstanceFromDescription(*found[0], rate, blockSize, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << error;
        return output;
    }
    const auto& parameters = instance->getParameters();
    const auto settings = presetSettings(preset);
    for (size_t i = 0; i < settings.size(); ++i)
    {
        // The host lists the parameters in the plug-in's order.
        EXPECT_EQ(settings[i].id, parameterTable[i].id);
        auto* parameter = parameters[(int)i];
        parameter->setValue(parameter->getValueForText(settings[i].text));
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

TEST(Lv2Presets, LilvListsEveryFactoryPresetBesideTheDefaultProgram)
{
    lv2host::World world(bundlePath);
    std::vector<std::string> listed;
    for (const auto& preset : world.presets())
        listed.push_back(preset.label);

    std::vector<std::string> expected { "Default" };
    for (const auto& preset : factoryPresets)
        expected.push_back(preset.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

class Lv2FactoryPreset : public testing::TestWithParam<FactoryPreset>
{
};

TEST_P(Lv2FactoryPreset, RestoresTheTableValuesAndTheirSound)
{
    const auto& preset = GetParam();
    lv2host::World world(bundlePath);
    const auto presets = world.presets();
    const auto listed = std::find_if(presets.begin(), presets.end(),
                                     [&](const lv2host::PresetInfo& p) { return p.label == preset.name; });
    ASSERT_NE(listed, presets.end());

    lv2host::Instance instance(world, rate, blockSize);
    instance.restorePreset(listed->uri);
    const auto input = toBuffer(makeTestProgramme(rate, 4.0, 3));
    const auto lv2 = renderLv2(instance, input);

    const auto published = world.parameters();
    const auto saved = valuesInState(instance.saveState());
    ASSERT_EQ(saved.size(), 12u);
    for (const auto& setting : presetSettings(preset))
    {
        SCOPED_TRACE(setting.id);
        EXPECT_FLOAT_EQ(saved.at(setting.id.toStdString()), realValue(setting, published));
    }

    EXPECT_LE(largestDifference(lv2, renderVst3SetByHand(preset, input)).largest, 1.0e-6f);
    // Both renders must have echoes in them, or two silent plug-ins would agree.
    EXPECT_GT(largestDifference(lv2, input).largest, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, Lv2FactoryPreset, testing::ValuesIn(factoryPresets),
                         [](const testing::TestParamInfo<FactoryPreset>& info)
                         { return testNameFrom(info.param.name); });
