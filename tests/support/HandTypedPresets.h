// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The factory presets as tests/support/factory-presets.txt lists them: typed by hand, once, apart
// from the table the build makes them from, so that a value sent to the wrong parameter or a
// changed preset URI shows. Each row: name | LV2 preset URI | the twelve values in host order, as
// the plug-in shows them (switches On or Off, the note value by its text).
#include <array>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelParameters.h"

struct HandTypedPreset
{
    std::string name;
    std::string uri;
    std::array<std::string, numParameters> texts; // in host order
    RealValues values; // the same, in each parameter's own units
};

// A test's parameter shows as the preset's name.
inline void PrintTo(const HandTypedPreset& preset, std::ostream* os)
{
    *os << preset.name;
}

namespace handtyped
{
inline std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The note values in index order, as the plug-in names them.
inline float noteIndex(const std::string& text)
{
    static const char* const notes[] = { "1/2", "1/4", "1/4.", "1/4T", "1/8", "1/8.", "1/8T", "1/16", "1/16." };
    for (int i = 0; i < 9; ++i)
        if (text == notes[i])
            return static_cast<float>(i);
    throw std::runtime_error("no note value " + text);
}

inline float realValue(std::size_t parameter, const std::string& text)
{
    if (parameterTable[parameter].kind == ParameterKind::boolean)
    {
        if (text != "On" && text != "Off")
            throw std::runtime_error(std::string(parameterTable[parameter].id) + " is On or Off, not " + text);
        return text == "On" ? 1.0f : 0.0f;
    }
    if (parameterTable[parameter].kind == ParameterKind::choice)
        return noteIndex(text);
    std::size_t used = 0;
    const float value = std::stof(text, &used);
    if (used != text.size())
        throw std::runtime_error("not a number: " + text);
    return value;
}
} // namespace handtyped

inline const std::vector<HandTypedPreset>& handTypedPresets()
{
    static const std::vector<HandTypedPreset> rows = []
    {
        std::ifstream file(OVESKA_HAND_TYPED_PRESETS);
        if (!file)
            throw std::runtime_error("cannot read " + std::string(OVESKA_HAND_TYPED_PRESETS));
        std::vector<HandTypedPreset> result;
        for (std::string line; std::getline(file, line);)
        {
            if (handtyped::trimmed(line).empty() || handtyped::trimmed(line)[0] == '#')
                continue;
            std::vector<std::string> cells;
            std::istringstream fields(line);
            for (std::string cell; std::getline(fields, cell, '|');)
                cells.push_back(handtyped::trimmed(cell));
            if (cells.size() != 2 + numParameters)
                throw std::runtime_error("a row needs a name, a URI and twelve values: " + line);
            HandTypedPreset row;
            row.name = cells[0];
            row.uri = cells[1];
            for (std::size_t i = 0; i < numParameters; ++i)
            {
                row.texts[i] = cells[2 + i];
                row.values[i] = handtyped::realValue(i, row.texts[i]);
            }
            result.push_back(row);
        }
        return result;
    }();
    return rows;
}
