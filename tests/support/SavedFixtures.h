// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// State saved by released versions (tests/fixtures/<version>/), and what restoring it must give:
// the values written down in the folder's `values` file, and the sound the model makes of them.
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BlockPlayback.h"
#include "EngineOracle.h"
#include "EngineRun.h"
#include "ModelParameters.h"
#include "TestPlayHead.h"
#include "TestSignals.h"

namespace fixtures
{
inline std::string folder(const std::string& version)
{
    return std::string(OVESKA_FIXTURES_DIR) + "/" + version;
}

inline std::string path(const std::string& version, const std::string& name)
{
    return folder(version) + "/" + name;
}

inline std::string readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The twelve values in host order, each in its own units; every parameter must be listed.
inline RealValues values(const std::string& version)
{
    RealValues result {};
    bool listed[numParameters] = {};
    std::istringstream lines(readBytes(path(version, "values")));
    for (std::string line; std::getline(lines, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string id;
        float value = 0.0f;
        if (!(fields >> id >> value))
            throw std::runtime_error("a line of the values file reads no ID and value: " + line);
        std::size_t i = 0;
        while (i < numParameters && std::string_view(parameterTable[i].id) != id)
            ++i;
        if (i == numParameters)
            throw std::runtime_error("no parameter " + id);
        result[i] = value;
        listed[i] = true;
    }
    for (std::size_t i = 0; i < numParameters; ++i)
        if (!listed[i])
            throw std::runtime_error(std::string("the values file lacks ") + parameterTable[i].id);
    return result;
}

// The material every restored instance plays: sound and silence in turn, loud enough to duck.
constexpr double sampleRate = 48000.0;
constexpr double bpm = 97.0; // reported by the host, so that a synced fixture would be heard at it

inline StereoSignal programme()
{
    return makeTestProgramme(sampleRate, 3.0, 23);
}

// The programme played through a restored instance as a host plays it: prepared at the rate, in
// blocks of 512, with the transport at the tempo moving on block by block.
inline StereoSignal playedThrough(juce::AudioProcessor& instance, const StereoSignal& input)
{
    constexpr int block = 512;
    TestPlayHead playHead;
    playHead.bpm = bpm;
    playHead.sampleRate = sampleRate;
    instance.setPlayHead(&playHead);
    instance.prepareToPlay(sampleRate, block);
    auto output = playInBlocks(instance, input, block, [&](int n) { playHead.frames += n; });
    instance.releaseResources();
    instance.setPlayHead(nullptr);
    return output;
}

// What the model makes of the values: the literal engine, prepared at the rate, in one go.
inline StereoSignal modelRender(const RealValues& v, const StereoSignal& input)
{
    EngineOracle oracle;
    oracle.prepare(sampleRate);
    auto output = input;
    oracle.process(output.left.data(), output.right.data(), output.size(), modelEngineParams(v, bpm));
    return output;
}

// The same model tolerance as the engine's own tests against it.
constexpr float modelTolerance = 1.0e-5f;

// Where each kind of saved file keeps the plug-in's state block, read here without the plug-in's
// code. A .vstpreset (and Ardour's VST3 chunk, which has the same layout): "VST3", a version, the
// class ID, the offset of a list of chunks, of which "Comp" is the component's state.
inline juce::MemoryBlock componentOfVstPreset(const juce::MemoryBlock& preset)
{
    const auto* data = static_cast<const uint8_t*>(preset.getData());
    const auto size = preset.getSize();
    if (size < 48 || std::memcmp(data, "VST3", 4) != 0)
        return {};
    const auto listAt = static_cast<size_t>(juce::ByteOrder::littleEndianInt64(data + 40));
    if (listAt + 8 > size || std::memcmp(data + listAt, "List", 4) != 0)
        return {};
    const auto count = juce::ByteOrder::littleEndianInt(data + listAt + 4);
    for (size_t i = 0; i < count && listAt + 8 + 20 * (i + 1) <= size; ++i)
    {
        const auto* entry = data + listAt + 8 + 20 * i;
        const auto offset = static_cast<size_t>(juce::ByteOrder::littleEndianInt64(entry + 4));
        const auto length = static_cast<size_t>(juce::ByteOrder::littleEndianInt64(entry + 12));
        if (std::memcmp(entry, "Comp", 4) == 0 && offset + length <= size)
            return juce::MemoryBlock(data + offset, length);
    }
    return {};
}

// An LV2 state file: the JUCE wrapper keeps the block under its StateString key, in the
// framework's own text encoding of bytes.
inline juce::MemoryBlock blockOfLv2State(const juce::String& turtle)
{
    const auto encoded = turtle.fromFirstOccurrenceOf("StateString>", false, false)
                             .fromFirstOccurrenceOf("\"", false, false)
                             .upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(encoded))
        return {};
    return block;
}

// The values a state block holds, by parameter ID, read as the XML the plug-in writes.
inline std::map<std::string, float> valuesInBlock(const juce::MemoryBlock& block)
{
    std::map<std::string, float> values;
    if (block.getSize() < 9 || juce::ByteOrder::littleEndianInt(block.getData()) != 0x21324356u)
        return values;
    const auto length = juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + 4);
    if (length + 8 > block.getSize())
        return values;
    const auto xml = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)length));
    if (xml != nullptr)
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id").toStdString()] = (float)param->getDoubleAttribute("value");
    return values;
}
} // namespace fixtures
