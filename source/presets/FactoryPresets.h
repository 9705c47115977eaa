// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include "audio/ParameterSet.h"

#include <array>
#include <string_view>

// One value of a factory preset, in its parameter's own units: a switch as true or false, a note
// value as its text ("1/8."), a number as it is.
struct PresetValue
{
    constexpr PresetValue(bool on) : value(on ? 1.0f : 0.0f) { }
    constexpr PresetValue(int number) : value(static_cast<float>(number)) { }
    constexpr PresetValue(float number) : value(number) { }
    constexpr PresetValue(const char* choiceText) : text(choiceText) { }

    float value = 0.0f;
    const char* text = nullptr; // a choice's text, instead of its index
};

// The factory presets: the one place their settings are written. The build makes the LV2
// presets, the .vstpreset files and the render tool's --preset from this table, and the guide's
// list of presets is made from it too. The plug-in itself never sees it: presets are files that
// hosts list, not programs, so its program list and its parameters stay as they are.
struct FactoryPreset
{
    const char* name; // also the .vstpreset's file name: letters, digits, spaces and hyphens
    const char* description; // one line, for a musician
    // A value for every parameter, in host order (Params::all): the table's columns.
    std::array<PresetValue, Params::count> values;
};

// Every value lies on its parameter's step and within its range: the compiler stops on one that
// does not (below), and oveska-presets checks that the plug-in keeps each as written. A synced preset
// keeps the default time, a free one the default note value, so that switching SYNC lands on
// something sensible.
// clang-format off
inline constexpr FactoryPreset factoryPresets[] = {
    //                                                                                                           sync   division time fdbk pingPong lowCut highCut wobble duck threshold release mix
    { "Slapback",           "One quick, bright repeat right behind the note, for rockabilly vocals and guitar.",  {{ false, "1/8.",  110,    0, false,  100,  7000,   0,   0, -30.0f,  300, 40 }} },
    { "Thickener",          "A very short, gently wavering double that widens a part without a distinct echo.",   {{ false, "1/8.",   24,   15, false,  120, 12000,  40,   0, -30.0f,  300, 25 }} },
    { "Quarter Note",       "Plain quarter-note echoes with a few repeats: a starting point for anything.",       {{ true,  "1/4",   375,   40, false,  150,  6000,   0,  50, -30.0f,  300, 30 }} },
    { "Dotted Eighth Lead", "Dotted-eighth repeats that fill the gaps between picked notes with a running beat.", {{ true,  "1/8.",  375,   35, false,  200,  6500,   8,  40, -24.0f,  250, 35 }} },
    { "Vocal Throw",        "Quarter-note echoes that hide while the singer sings and bloom after each line.",    {{ true,  "1/4",   375,   40, false,  300,  5000,   0, 100, -36.0f,  500, 45 }} },
    { "Wide Ping-Pong",     "Eighth-note repeats that bounce from left to right across the stereo field.",        {{ true,  "1/8",   375,   55, true,   180,  8000,   0,  40, -30.0f,  300, 40 }} },
    { "Triplet Bounce",     "Eighth-note triplet repeats for a shuffling, rolling groove.",                       {{ true,  "1/8T",  375,   45, false,  200,  6000,   0,  60, -30.0f,  250, 30 }} },
    { "Synced Sixteenths",  "Tight sixteenth-note repeats that turn a sparse synth or guitar part into a pattern.", {{ true, "1/16",  375,   45, false,  250,  9000,   0,  30, -24.0f,  200, 30 }} },
    { "Ducked Drums",       "Dotted-sixteenth echoes that dip under every drum hit and fill the space between.",  {{ true,  "1/16.", 375,   30, true,   500,  7000,   0, 100, -20.0f,   80, 35 }} },
    { "Tape Wobble",        "A worn tape echo: warm repeats that darken and drift gently in pitch.",              {{ false, "1/8.",  330,   50, false,  150,  3500,  65,  30, -30.0f,  400, 35 }} },
    { "Dub Feedback",       "Long, dark dotted-quarter trails that repeat for bars; ride the mix for dub throws.", {{ true, "1/4.",  375,   85, false,  400,  2200,  20,   0, -30.0f,  300, 45 }} },
    { "Lo-Fi Dark",         "Thin, muffled echoes like a worn cassette delay, for a dusty background.",           {{ false, "1/8.",  260,   45, false,  700,  1200,  35,  20, -30.0f,  300, 40 }} },
    { "Ambient Wash",       "Long half-note repeats that swell behind held chords and dip while you play.",       {{ true,  "1/2",   375,   75, true,   350,  3000,  25,  80, -40.0f, 1200, 50 }} },
    { "Canyon",             "One far-off answer more than a second later, like a shout across a valley.",         {{ false, "1/8.", 1200,   25, false,  250,  4000,   5,  50, -30.0f,  600, 35 }} },
};
// clang-format on

inline constexpr std::size_t numFactoryPresets = sizeof(factoryPresets) / sizeof(factoryPresets[0]);

// A preset's value for every parameter, in its own units: a switch 0 or 1, a choice its index (-1
// for a text that is none).
constexpr ParameterValues presetValues(const FactoryPreset& preset)
{
    ParameterValues values;
    for (std::size_t i = 0; i < Params::count; ++i)
    {
        const auto& given = preset.values[i];
        if (given.text == nullptr)
        {
            values[i] = given.value;
            continue;
        }
        const auto& row = *Params::all[i];
        values[i] = -1.0f;
        for (std::size_t t = 0; t < row.numTexts(); ++t)
            if (std::string_view(row.texts[t]) == given.text)
                values[i] = static_cast<float>(t);
    }
    return values;
}

constexpr bool everyPresetValueIsHeld()
{
    for (const auto& preset : factoryPresets)
    {
        const auto values = presetValues(preset);
        for (std::size_t i = 0; i < Params::count; ++i)
            if (!Params::all[i]->holds(values[i]))
                return false;
    }
    return true;
}
static_assert(everyPresetValueIsHeld(), "a preset value off its parameter's range or step, or an unknown choice");

// One parameter of a preset: its ID and its value as text in the parameter's own units, the way
// a user types it ("250", "-24.5", "1/8.", "On").
struct PresetSetting
{
    juce::String id;
    juce::String text;
};

inline juce::String presetNumberText(float value)
{
    const auto whole = static_cast<int>(value);
    return juce::exactlyEqual(static_cast<float>(whole), value) ? juce::String(whole) : juce::String(value, 1);
}

// The twelve settings in host order.
inline std::array<PresetSetting, Params::count> presetSettings(const FactoryPreset& preset)
{
    const auto values = presetValues(preset);
    std::array<PresetSetting, Params::count> settings;
    for (std::size_t i = 0; i < Params::count; ++i)
    {
        const auto& row = *Params::all[i];
        settings[i]
            = { row.id,
                row.kind == Params::Kind::number ? presetNumberText(values[i])
                                                 : juce::String(row.texts[static_cast<std::size_t>(values[i])]) };
    }
    return settings;
}

// Names are matched as a user types them: case does not matter.
inline const FactoryPreset* findFactoryPreset(const juce::String& name)
{
    for (const auto& preset : factoryPresets)
        if (name.trim().equalsIgnoreCase(preset.name))
            return &preset;
    return nullptr;
}

inline juce::StringArray factoryPresetNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets)
        names.add(preset.name);
    return names;
}

// "Dotted Eighth Lead" -> "dotted-eighth-lead": the last part of the preset's LV2 URI. LV2 hosts
// store that URI in their sessions, so a preset keeps its name for good.
inline juce::String presetSlug(const FactoryPreset& preset)
{
    juce::String slug;
    for (auto c : juce::String(preset.name).toLowerCase())
        slug += juce::CharacterFunctions::isLetterOrDigit(c) ? juce::String::charToString(c) : juce::String("-");
    return slug;
}
