// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets as .vstpreset files, loaded the way a DAW loads them: through JUCE's VST3
// hosting into a fresh instance of the built module, whose parameters must then read back the
// values typed by hand in tests/support/factory-presets.txt.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "LoadedVst3.h"
#include "PresetLoading.h"
#include "support/HandTypedPresets.h"
#include "support/ParameterTable.h"
#include "support/TestNames.h"

namespace
{
const juce::String bundlePath = OVESKA_VST3_BUNDLE;
const juce::File presetFolder { OVESKA_VST3_PRESETS_DIR };

class VstPresetFile : public testing::TestWithParam<HandTypedPreset>
{
};
} // namespace

TEST(VstPresetFiles, OneFilePerFactoryPresetNamedAfterItAndNothingElse)
{
    juce::StringArray expected, found;
    for (const auto& preset : handTypedPresets())
        expected.add(juce::String(preset.name) + ".vstpreset");
    for (const auto& file : presetFolder.findChildFiles(juce::File::findFilesAndDirectories, false))
        found.add(file.getFileName());
    expected.sort(false);
    found.sort(false);
    EXPECT_EQ(found, expected);
}

TEST_P(VstPresetFile, LoadsIntoAFreshInstanceWithTheHandTypedValues)
{
    const auto& preset = GetParam();
    juce::MemoryBlock data;
    ASSERT_TRUE(presetFolder.getChildFile(juce::String(preset.name) + ".vstpreset").loadFileAsData(data));

    juce::String error;
    const auto instance = loadVst3(bundlePath, 44100.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    ASSERT_TRUE(loadVstPreset(*instance, data));

    const auto& parameters = instance->getParameters();
    for (size_t i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE(parameterTable[i].id);
        // As the host shows it, and in the parameter's own units as the model reads the host's value.
        EXPECT_EQ(parameters[(int)i]->getCurrentValueAsText(), juce::String(preset.texts[i]));
        EXPECT_FLOAT_EQ(modelRealValue(parameterTable[i], parameters[(int)i]->getValue()), preset.values[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, VstPresetFile, testing::ValuesIn(handTypedPresets()),
                         [](const testing::TestParamInfo<HandTypedPreset>& testCase)
                         { return testNameFrom(testCase.param.name.c_str()); });
