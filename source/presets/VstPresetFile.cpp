// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VstPresetFile.h"

#include <cstring>
#include <optional>

namespace VstPresetFile
{
namespace
{
// "VST3", the format version, the class ID in 32 ASCII characters and the offset of the chunk
// list; at that offset "List", an entry count, and per entry a chunk ID, its offset and its size.
// All numbers little-endian.
constexpr size_t headerSize = 4 + 4 + 32 + 8;
constexpr size_t classIdOffset = 8;
constexpr int classIdSize = 32;
constexpr size_t listEntrySize = 4 + 8 + 8;
constexpr juce::uint32 formatVersion = 1;

// The framework's VST3 wrapper ends the state it gives hosts with its private data, its size and
// this name.
constexpr const char* wrapperTrailerName = "JUCEPrivateData";

juce::String hex8(juce::uint32 word)
{
    return juce::String::toHexString(static_cast<juce::int64>(word)).paddedLeft('0', 8).toUpperCase();
}

juce::String fourCharacters(const char* bytes)
{
    return juce::String::fromUTF8(bytes, 4);
}

juce::MemoryBlock withoutWrapperTrailer(const char* state, size_t size)
{
    const auto nameLength = std::strlen(wrapperTrailerName);
    if (size >= nameLength + 16 && std::memcmp(state + size - nameLength, wrapperTrailerName, nameLength) == 0)
    {
        const auto privateSize = static_cast<juce::uint64>(
            juce::ByteOrder::littleEndianInt64(state + size - nameLength - sizeof(juce::uint64)));
        const auto trailerSize = privateSize + nameLength + 2 * sizeof(juce::uint64);
        if (privateSize < size && trailerSize <= size)
            return { state, static_cast<size_t>(size - trailerSize) };
    }
    return { state, size };
}
} // namespace

juce::String classIdText(juce::uint32 w1, juce::uint32 w2, juce::uint32 w3, juce::uint32 w4)
{
    // Each word most significant byte first, as the SDK writes IDs on every platform but Windows.
    return hex8(w1) + hex8(w2) + hex8(w3) + hex8(w4);
}

juce::MemoryBlock write(const juce::String& classId, const juce::MemoryBlock& pluginState)
{
    juce::MemoryOutputStream out;
    out.write("VST3", 4);
    out.writeInt(static_cast<int>(formatVersion));
    out.write(classId.toRawUTF8(), classIdSize);
    const auto stateOffset = static_cast<juce::int64>(headerSize);
    const auto listOffset = stateOffset + static_cast<juce::int64>(pluginState.getSize());
    out.writeInt64(listOffset);
    out.write(pluginState.getData(), pluginState.getSize());
    out.write("List", 4);
    out.writeInt(1);
    out.write("Comp", 4);
    out.writeInt64(stateOffset);
    out.writeInt64(static_cast<juce::int64>(pluginState.getSize()));
    return out.getMemoryBlock();
}

juce::String classIdOf(const juce::MemoryBlock& file)
{
    if (file.getSize() < headerSize)
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(file.getData()) + classIdOffset, classIdSize);
}

Reading read(const juce::MemoryBlock& file, const juce::String& classId)
{
    const auto* bytes = static_cast<const char*>(file.getData());
    const auto size = file.getSize();
    if (size < 4 || fourCharacters(bytes) != "VST3")
        return { {}, "not a VST3 preset: a .vstpreset file starts with 'VST3'" };
    if (size < headerSize)
        return { {}, "cut short: " + juce::String(size) + " bytes, not even a whole header" };

    const auto fileClassId = classIdOf(file);
    if (fileClassId != classId)
        return { {},
                 "a preset for another plug-in: it is for the class " + fileClassId.quoted() + ", Oveska's is "
                     + classId.quoted() };

    const auto listOffset = static_cast<juce::uint64>(juce::ByteOrder::littleEndianInt64(bytes + headerSize - 8));
    if (listOffset < headerSize || listOffset > size - 8)
        return { {},
                 "cut short or damaged: its chunk list should start at byte " + juce::String(listOffset)
                     + ", and the file has " + juce::String(size) + " bytes" };
    const auto* list = bytes + listOffset;
    if (fourCharacters(list) != "List")
        return { {}, "damaged: there is no chunk list at byte " + juce::String(listOffset) };

    // Every chunk is checked, not only the state: a host loading the file reads them all.
    std::optional<juce::MemoryBlock> state; // from the first "Comp" chunk
    const auto count = static_cast<juce::uint64>(juce::ByteOrder::littleEndianInt(list + 4));
    for (juce::uint64 i = 0; i < count; ++i)
    {
        const auto entryOffset = listOffset + 8 + i * listEntrySize;
        if (entryOffset + listEntrySize > size)
            return { {}, "cut short: its chunk list ends early" };
        const auto* entry = bytes + entryOffset;
        const auto id = fourCharacters(entry);
        const auto offset = static_cast<juce::uint64>(juce::ByteOrder::littleEndianInt64(entry + 4));
        const auto length = static_cast<juce::uint64>(juce::ByteOrder::littleEndianInt64(entry + 12));
        if (offset > size || length > size - offset)
            return { {}, "cut short or damaged: its " + id.quoted() + " chunk runs past the end of the file" };
        if (id == "Comp" && !state)
        {
            if (length == 0)
                return { {}, "no plug-in state in it (its state is empty)" };
            state = withoutWrapperTrailer(bytes + offset, static_cast<size_t>(length));
        }
    }
    if (!state)
        return { {}, "no plug-in state in it (no 'Comp' chunk)" };
    return { *state, {} };
}
} // namespace VstPresetFile
