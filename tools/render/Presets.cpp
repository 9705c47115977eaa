// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Presets.h"

#include "Renderer.h"

namespace render
{
namespace
{
// The .vstpreset layout: "VST3", a format version, the class ID as 32 ASCII characters and the
// offset of the chunk list; at that offset "List", an entry count, and per entry a four-letter
// chunk ID, its offset and its size. All numbers little-endian.
constexpr size_t headerSize = 4 + 4 + 32 + 8;
constexpr size_t classIdOffset = 8;
constexpr size_t classIdSize = 32;
constexpr size_t listEntrySize = 4 + 8 + 8;

juce::String fourCharacters(const char* bytes)
{
    return juce::String::fromUTF8(bytes, 4);
}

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
    for (const auto& setting : presetSettings(preset))
        if (const auto error = parameters.set(setting.id, setting.text); error.isNotEmpty())
            return "factory preset '" + juce::String(preset.name) + "': " + error;
    return {};
}

juce::MemoryBlock vstPresetOf(const juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock preset;
    VisitPreset visitor;
    visitor.visit = [&preset](const auto& client) { preset = client.getPreset(); };
    instance.getExtensions(visitor);
    return preset;
}

juce::String vstPresetProblem(const juce::MemoryBlock& data, const juce::String& classId)
{
    const auto* bytes = static_cast<const char*>(data.getData());
    const auto size = data.getSize();
    if (size < 4 || fourCharacters(bytes) != "VST3")
        return "not a VST3 preset: a .vstpreset file starts with 'VST3'";
    if (size < headerSize)
        return "cut short: " + juce::String(size) + " bytes, not even a whole header";

    const auto fileClassId = juce::String::fromUTF8(bytes + classIdOffset, (int)classIdSize);
    if (fileClassId != classId)
        return "a preset for another plug-in: it is for the class " + fileClassId.quoted() + ", Oveska's is "
            + classId.quoted();

    const juce::uint64 listOffset = juce::ByteOrder::littleEndianInt64(bytes + headerSize - 8);
    if (listOffset < headerSize || listOffset > size - 8)
        return "cut short or damaged: its chunk list should start at byte " + juce::String(listOffset)
            + ", and the file has " + juce::String(size) + " bytes";
    const auto* list = bytes + listOffset;
    if (fourCharacters(list) != "List")
        return "damaged: there is no chunk list at byte " + juce::String(listOffset);

    const juce::uint64 count = juce::ByteOrder::littleEndianInt(list + 4);
    bool hasComponentState = false;
    for (juce::uint64 i = 0; i < count; ++i)
    {
        const auto entryOffset = listOffset + 8 + i * listEntrySize;
        if (entryOffset + listEntrySize > size)
            return "cut short: its chunk list ends early";
        const auto* entry = bytes + entryOffset;
        const auto id = fourCharacters(entry);
        const juce::uint64 offset = juce::ByteOrder::littleEndianInt64(entry + 4);
        const juce::uint64 length = juce::ByteOrder::littleEndianInt64(entry + 12);
        if (offset > size || length > size - offset)
            return "cut short or damaged: its " + id.quoted() + " chunk runs past the end of the file";
        hasComponentState = hasComponentState || id == "Comp";
    }
    if (!hasComponentState)
        return "no plug-in state in it (no 'Comp' chunk)";
    return {};
}

void loadVstPresetFile(juce::AudioPluginInstance& instance, const juce::File& file, const juce::String& shownPath)
{
    if (file.isDirectory())
        throw RenderError("the preset is a folder, not a .vstpreset file: " + shownPath);
    if (!file.existsAsFile())
        throw RenderError("no such preset file: " + shownPath);
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        throw RenderError("cannot read the preset " + shownPath);

    // The plug-in's own class ID, as the SDK writes it into a preset of it.
    const auto own = vstPresetOf(instance);
    if (own.getSize() < headerSize)
        throw RenderError("the plug-in cannot take a .vstpreset: it is not hosted as a VST3");
    const auto classId
        = juce::String::fromUTF8(static_cast<const char*>(own.getData()) + classIdOffset, (int)classIdSize);

    if (const auto problem = vstPresetProblem(data, classId); problem.isNotEmpty())
        throw RenderError(shownPath + ": " + problem);

    bool loaded = false;
    VisitPreset visitor;
    visitor.visit = [&](const auto& client) { loaded = client.setPreset(data); };
    instance.getExtensions(visitor);
    if (!loaded)
        throw RenderError(shownPath + ": damaged: the plug-in did not take the state in it");
}
} // namespace render
