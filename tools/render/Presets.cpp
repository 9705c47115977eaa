// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Presets.h"

#include "Renderer.h"

#include <presets/VstPresetFile.h>

namespace render
{
namespace
{
// The instance tells what kind of plug-in it is by calling the matching method of a visitor, so
// `visit` runs only for a VST3. It must be assigned before the visitor is handed over, since
// calling an empty std::function throws.
struct VisitPreset final : juce::ExtensionsVisitor
{
    void visitVST3Client(const VST3Client& client) override { visit(client); }
    std::function<void(const VST3Client&)> visit;
};
} // namespace

bool namesPresetFile(const juce::String& argument)
{
    return argument.endsWithIgnoreCase(".vstpreset") || argument.containsChar('/');
}

juce::String applyFactoryPreset(HostedParameters& parameters, const FactoryPreset& preset)
{
    // Stops at the first value refused; those set before it stay set.
    for (const auto& setting : presetSettings(preset))
        if (const auto error = parameters.set(setting.id, setting.text); error.isNotEmpty())
            return "factory preset '" + juce::String(preset.name) + "': " + error;
    return {};
}

juce::MemoryBlock vstPresetOf(const juce::AudioPluginInstance& instance)
{
    // Stays empty when the visitor is never called, which loadVstPresetFile relies on to recognise
    // an instance that is not a VST3.
    juce::MemoryBlock preset;
    VisitPreset visitor;
    visitor.visit = [&preset](const auto& client) { preset = client.getPreset(); };
    instance.getExtensions(visitor);
    return preset;
}

void loadVstPresetFile(juce::AudioPluginInstance& instance, const juce::File& file, const juce::String& shownPath)
{
    // Tested before existsAsFile(), which is false for a folder too and would report it as
    // missing.
    if (file.isDirectory())
        throw RenderError("the preset is a folder, not a .vstpreset file: " + shownPath);
    if (!file.existsAsFile())
        throw RenderError("no such preset file: " + shownPath);
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        throw RenderError("cannot read the preset " + shownPath);

    // The plug-in's own class ID, as the SDK writes it into a preset of it.
    const auto classId = VstPresetFile::classIdOf(vstPresetOf(instance));
    if (classId.isEmpty())
        throw RenderError("the plug-in cannot take a .vstpreset: it is not hosted as a VST3");

    // Checked here, to say what is wrong with a bad file; the host's SDK then loads the file whole.
    if (const auto problem = VstPresetFile::read(data, classId).problem; problem.isNotEmpty())
        throw RenderError(shownPath + ": " + problem);

    // Stays false both when the plug-in refuses the data and when no VST3 client is visited, so
    // either case ends in the error below.
    bool loaded = false;
    VisitPreset visitor;
    visitor.visit = [&](const auto& client) { loaded = client.setPreset(data); };
    instance.getExtensions(visitor);
    if (!loaded)
        throw RenderError(shownPath + ": damaged: the plug-in did not take the state in it");
}
} // namespace render
