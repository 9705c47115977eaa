// SPDX-License-Identifier: AGPL-3.0-or-later
// A .vstpreset as the app writes it, loaded the way a DAW loads one: through JUCE's VST3 hosting,
// whose preset reader is the VST3 SDK's own, into a fresh instance of the built module. Every
// value the app saved must come back.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "LoadedVst3.h"
#include "PresetLoading.h"
#include "presets/VstPresetFile.h"
#include "support/ParameterTable.h"

namespace
{
// The module's own preset of its state, for the class it names in its presets.
struct Vst3Preset final : juce::ExtensionsVisitor
{
    void visitVST3Client(const VST3Client& client) override { own = client.getPreset(); }
    juce::MemoryBlock own;
};
} // namespace

TEST(AppPresetInTheVst3, LoadsWithEveryValueTheAppSaved)
{
    juce::String error;
    const auto instance = loadVst3(OVESKA_VST3_BUNDLE, 48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    // The processor's state as the app's processor writes it, with every value moved.
    juce::XmlElement parameters("PARAMETERS");
    for (const auto& row : parameterTable)
    {
        auto* child = parameters.createNewChildElement("PARAM");
        child->setAttribute("id", row.id);
        child->setAttribute("value", row.moved);
    }
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(parameters, state);

    // The class the module itself names in its presets.
    Vst3Preset preset;
    instance->getExtensions(preset);
    ASSERT_GE(preset.own.getSize(), 40u);
    const auto classId = juce::String::fromUTF8(static_cast<const char*>(preset.own.getData()) + 8, 32);

    ASSERT_TRUE(loadVstPreset(*instance, VstPresetFile::write(classId, state)));

    const auto& hosted = instance->getParameters();
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE(row.id);
        auto* parameter = hosted[(int)i];
        const auto expected = (row.moved - row.start) / (row.end - row.start);
        if (row.kind == ParameterKind::floating)
            EXPECT_NEAR(parameter->getCurrentValueAsText().getDoubleValue(), row.moved, 1.0e-3);
        else
            EXPECT_NEAR(parameter->getValue(), expected, 1.0e-6);
    }
}
