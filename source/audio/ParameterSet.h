// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The twelve parameters, each declared once, as plain data the engine reads without the framework.
// Everything else is made from these rows: the host's parameter layout and the audio thread's
// references to the parameters (Parameters.h), the engine's limits, the factory presets' checks,
// and the render tool's list of parameters, its help and its man page. Hosts store the IDs, the
// order and the ranges in their projects, so none of them may change.

namespace Params
{
enum class Kind
{
    toggle, // off or on, 0 or 1
    choice, // the index of one of its texts
    number // a value in its own units on a stepped, skewed range
};

struct Row
{
    const char* id; // what hosts and saved state know it by
    const char* name; // what hosts show
    Kind kind;
    float start, end, step, skew; // toggles and choices: 0 to their last index, in steps of 1
    float defaultValue; // in its own units: a toggle's 0 or 1, a choice's index
    const char* label; // the unit hosts show beside the value
    // The value as text: a number with this many decimals; a toggle or a choice as its text.
    int decimals;
    const char* const* texts; // a toggle's off and on, a choice's one per index; null for a number
    // What it does, for the render tool's help: "{range}" stands for the range, "{choices}" for the texts.
    const char* help;

    constexpr std::size_t numTexts() const noexcept
    {
        return texts == nullptr ? 0 : static_cast<std::size_t>(end - start) + 1;
    }

    // Whether the parameter keeps `value` as it is: within the range and on a step.
    constexpr bool holds(float value) const noexcept
    {
        if (!(value >= start && value <= end))
            return false;
        const float steps = (value - start) / step;
        const float whole = static_cast<float>(static_cast<long>(steps + 0.5f));
        return steps - whole < 1.0e-3f && whole - steps < 1.0e-3f;
    }
};

inline constexpr const char* toggleTexts[] = { "Off", "On" };
// The note values of `division`; the index is the parameter's value, so the order is in every project.
inline constexpr const char* divisionTexts[] = { "1/2", "1/4", "1/4.", "1/4T", "1/8", "1/8.", "1/8T", "1/16", "1/16." };

constexpr Row toggle(const char* id, const char* name, bool defaultOn, const char* help)
{
    return { id, name, Kind::toggle, 0, 1, 1, 1, defaultOn ? 1.0f : 0.0f, "", 0, toggleTexts, help };
}

template <std::size_t numChoices>
constexpr Row choice(const char* id, const char* name, const char* const (&texts)[numChoices], int defaultIndex,
                     const char* help)
{
    const auto last = static_cast<float>(numChoices - 1);
    return { id, name, Kind::choice, 0, last, 1, 1, static_cast<float>(defaultIndex), "", 0, texts, help };
}

constexpr Row number(const char* id, const char* name, float start, float end, float step, float skew,
                     float defaultValue, const char* label, int decimals, const char* help)
{
    return { id, name, Kind::number, start, end, step, skew, defaultValue, label, decimals, nullptr, help };
}

// clang-format off
inline constexpr Row sync      = toggle("sync", "Sync", true,
    "on: the echo time is a note value at the host's tempo (division); off: it is timeMs");
inline constexpr Row division  = choice("division", "Division", divisionTexts, 5,
    "the note value when sync is on: {choices}");
//                              ID           name        start    end   step  skew  default label decimals
inline constexpr Row timeMs    = number("timeMs",    "Time",        10,   2500,   1,    0.4f,   375, "ms", 0,
    "the echo time in ms when sync is off, {range}");
inline constexpr Row feedback  = number("feedback",  "Feedback",     0,    100,   1,    1,       40, "%",  0,
    "how much of each echo comes back as the next, {range} %");
inline constexpr Row pingPong  = toggle("pingPong", "Ping-Pong", false,
    "on: the repeats alternate between left and right");
inline constexpr Row lowCut    = number("lowCut",    "Low Cut",     20,   2000,   1,    0.4f,   150, "Hz", 0,
    "low cut on every repeat, {range} Hz");
inline constexpr Row highCut   = number("highCut",   "High Cut",   500,  20000,   1,    0.4f,  6000, "Hz", 0,
    "high cut on every repeat, {range} Hz");
inline constexpr Row wobble    = number("wobble",    "Wobble",       0,    100,   1,    1,        0, "%",  0,
    "tape-like drift of the echo time, {range} %");
inline constexpr Row duck      = number("duck",      "Duck",         0,    100,   1,    1,       70, "%",  0,
    "how far the echoes dip while the input is loud, {range} % of 30 dB");
inline constexpr Row threshold = number("threshold", "Threshold",  -60,      0,   0.1f, 1,      -30, "dB", 1,
    "the input level at which the echoes start to dip, {range} dBFS");
inline constexpr Row release   = number("release",   "Release",     20,   2000,   1,    0.4f,   300, "ms", 0,
    "how long the echoes take to come back once the input is quiet, {range} ms");
inline constexpr Row mix       = number("mix",       "Mix",          0,    100,   1,    1,       30, "%",  0,
    "how much echo is added to the dry signal, which always passes at full level, {range} %");
// clang-format on

// Host order: the index by which hosts enumerate the parameters, and the order of every list made
// from them.
inline constexpr std::array all { &sync,    &division, &timeMs, &feedback,  &pingPong, &lowCut,
                                  &highCut, &wobble,   &duck,   &threshold, &release,  &mix };
inline constexpr std::size_t count = all.size();

constexpr std::size_t indexOf(const Row& row) noexcept
{
    std::size_t i = 0;
    while (i < count && all[i] != &row)
        ++i;
    return i;
}

constexpr bool rowsAreSound() noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& row = *all[i];
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(row.id) == all[j]->id)
                return false;
        if (!(row.start < row.end) || !(row.step > 0.0f) || !(row.skew > 0.0f) || !row.holds(row.defaultValue))
            return false;
        if ((row.kind == Kind::number) != (row.texts == nullptr))
            return false;
    }
    return true;
}
static_assert(rowsAreSound(), "every ID once, every default on its range and step, texts for toggles and choices");
} // namespace Params

// A value for every parameter, each in its own units: what a block reads, or what a preset sets.
class ParameterValues
{
public:
    // Every parameter at its default.
    constexpr ParameterValues() noexcept
    {
        for (std::size_t i = 0; i < Params::count; ++i)
            values[i] = Params::all[i]->defaultValue;
    }

    constexpr float& operator[](const Params::Row& row) noexcept { return values[Params::indexOf(row)]; }
    constexpr float operator[](const Params::Row& row) const noexcept { return values[Params::indexOf(row)]; }

    // By host order.
    constexpr float& operator[](std::size_t index) noexcept { return values[index]; }
    constexpr float operator[](std::size_t index) const noexcept { return values[index]; }

private:
    std::array<float, Params::count> values {};
};
