// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets as .vstpreset files, loaded the way a DAW loads them: through JUCE's VST3
// hosting into a fresh instance of the built module, whose parameters must then read back the
// table's values.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/FactoryPresets.h"
#include "support/ParameterTable.h"
#include "support/TestNames.h"

static void PrintTo(const FactoryPreset& preset, std::ostream* os)
{
    *os << preset.name;
}

namespace
{
const juce::String bundlePath = OVESKA_VST3_BUNDLE;
const juce::File presetFolder { OVESKA_VST3_PRESETS_DIR };

struct LoadPreset final : juce::ExtensionsVisitor
{
    explicit LoadPreset(const juce::MemoryBlock& presetData)
        : data(presetData)
    {
    }
    void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(data); }

    const juce::MemoryBlock& data;
    bool loaded = false;
};

class VstPresetFile : public testing::TestWithParam<FactoryPreset>
{
};
} // namespace

TEST(VstPresetFiles, OneFilePerFactoryPresetNamedAfterItAndNothingElse)
{
    juce::StringArray expected, found;
    for (const auto& preset : factoryPresets)
        expected.add(juce::String(preset.name) + ".vstpreset");
    for (const auto& file : presetFolder.findChildFiles(juce::File::findFilesAndDirectories, false))
        found.add(file.getFileName());
    expected.sort(false);
    found.sort(false);
    EXPECT_EQ(found, expected);
}

TEST_P(VstPresetFile, LoadsIntoAFreshInstanceWithTheTableValues)
{
    const auto& preset = GetParam();
    juce::MemoryBlock data;
    ASSERT_TRUE(presetFolder.getChildFile(juce::String(preset.name) + ".vstpreset").loadFileAsData(data));

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, bundlePath);
    ASSERT_EQ(found.size(), 1);
    juce::String error;
    auto instance = vst3.createInstanceFromDescription(*found[0], 44100.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    LoadPreset load(data);
    instance->getExtensions(load);
    ASSERT_TRUE(load.loaded);

    const auto& parameters = instance->getParameters();
    for (const auto& setting : presetSettings(preset))
    {
        SCOPED_TRACE(setting.id);
        const auto row = std::find_if(std::begin(parameterTable), std::end(parameterTable),
                                      [&](const ParameterRow& r) { return setting.id == r.id; });
        ASSERT_NE(row, std::end(parameterTable));
        const auto shown = parameters[(int)(row - std::begin(parameterTable))]->getCurrentValueAsText();
        // Numbers as numbers (the plug-in shows the threshold with a decimal), the rest as text.
        if (row->kind == ParameterKind::floating)
            EXPECT_NEAR(shown.getDoubleValue(), setting.text.getDoubleValue(), 1.0e-3) << shown;
        else
            EXPECT_EQ(shown, setting.text);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, VstPresetFile, testing::ValuesIn(factoryPresets),
                         [](const testing::TestParamInfo<FactoryPreset>& info)
                         { return testNameFrom(info.param.name); });
