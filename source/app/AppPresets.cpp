// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppPresets.h"

#include "presets/FactoryPresets.h"
#include "presets/VstPresetFile.h"

namespace AppPresets
{
namespace
{
// Moves presets in and out of an audio processor: factory settings go in parameter by parameter,
// while files carry the processor's whole state through VstPresetFile. apply(), load() and save()
// return an empty string on success and otherwise a message to show. Loading and saving use the
// same class ID.
juce::RangedAudioParameter* parameterWithId(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}
} // namespace

juce::String oveskaClassId()
{
    // The framework's VST3 wrapper names its processor class with these four words.
    return VstPresetFile::classIdText(0xABCDEF01u, 0x9182FAEBu, static_cast<juce::uint32>(JucePlugin_ManufacturerCode),
                                      static_cast<juce::uint32>(JucePlugin_PluginCode));
}

juce::String apply(juce::AudioProcessor& processor, const FactoryPreset& preset)
{
    // Stops at the first unknown ID; settings before it stay applied.
    for (const auto& setting : presetSettings(preset))
    {
        auto* parameter = parameterWithId(processor, setting.id);
        if (parameter == nullptr)
            return "no parameter " + setting.id;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->getValueForText(setting.text));
        parameter->endChangeGesture();
    }
    return {};
}

juce::String load(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    // An empty file skips the loading and is passed on as empty data, leaving the verdict to the
    // preset reader.
    if (!file.existsAsFile() || (file.getSize() > 0 && !file.loadFileAsData(data)))
        return "cannot read " + file.getFullPathName();
    const auto reading = VstPresetFile::read(data, oveskaClassId());
    // Checked before the processor is touched, so a refused file leaves its state as it was.
    if (reading.problem.isNotEmpty())
        return file.getFileName() + ": " + reading.problem;
    processor.setStateInformation(reading.pluginState.getData(), static_cast<int>(reading.pluginState.getSize()));
    return {};
}

juce::String save(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto preset = VstPresetFile::write(oveskaClassId(), state);
    // Written beside the target and moved over it, so a failed save leaves an older preset whole.
    const juce::TemporaryFile temporary(file);
    if (!temporary.getFile().replaceWithData(preset.getData(), preset.getSize())
        || !temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + file.getFullPathName();
    return {};
}

SaveTarget saveTarget(const juce::File& chosen)
{
    // The extension is appended, not swapped: "Lead.v2" becomes "Lead.v2.vstpreset".
    const auto file
        = chosen.hasFileExtension(".vstpreset") ? chosen : chosen.getSiblingFile(chosen.getFileName() + ".vstpreset");
    // Looks for the final name, which may exist even when the chosen one does not.
    return { file, file.exists() };
}

// Values are normalised, 0 to 1, in the processor's parameter order, so two snapshots of one
// processor can be compared index by index.
juce::Array<float> snapshot(juce::AudioProcessor& processor)
{
    juce::Array<float> values;
    for (auto* parameter : processor.getParameters())
        values.add(parameter->getValue());
    return values;
}
} // namespace AppPresets
