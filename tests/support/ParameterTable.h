// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

// The twelve parameters as the tests expect them, once for every test: identity, range, default
// and how a host shows it, plus a value away from the default for tests that must tell
// "unchanged" from "reset". Plain data, so that tests which load the built module can use it too.
enum class ParameterKind
{
    boolean,
    choice,
    floating
};

struct ParameterRow
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float start, end, step, skew, defaultValue;
    const char* label;
    float normalisedDefault; // to four places, as a host reads it
    const char* defaultText;
    float moved; // in the parameter's own units, on its step, never a value a state test restores
};

// In host order.
inline constexpr ParameterRow parameterTable[] = {
    { "sync", "Sync", ParameterKind::boolean, 0, 1, 1, 1, 1, "", 1.0f, "On", 0 },
    { "division", "Division", ParameterKind::choice, 0, 8, 1, 1, 5, "", 0.625f, "1/8.", 6 },
    { "timeMs", "Time", ParameterKind::floating, 10, 2500, 1, 0.4f, 375, "ms", 0.4639f, "375", 777 },
    { "feedback", "Feedback", ParameterKind::floating, 0, 100, 1, 1, 40, "%", 0.4f, "40", 81 },
    { "pingPong", "Ping-Pong", ParameterKind::boolean, 0, 1, 1, 1, 0, "", 0.0f, "Off", 1 },
    { "lowCut", "Low Cut", ParameterKind::floating, 20, 2000, 1, 0.4f, 150, "Hz", 0.3364f, "150", 420 },
    { "highCut", "High Cut", ParameterKind::floating, 500, 20000, 1, 0.4f, 6000, "Hz", 0.6027f, "6000", 2500 },
    { "wobble", "Wobble", ParameterKind::floating, 0, 100, 1, 1, 0, "%", 0.0f, "0", 33 },
    { "duck", "Duck", ParameterKind::floating, 0, 100, 1, 1, 70, "%", 0.7f, "70", 12 },
    { "threshold", "Threshold", ParameterKind::floating, -60, 0, 0.1f, 1, -30, "dB", 0.5f, "-30.0", -41.5f },
    { "release", "Release", ParameterKind::floating, 20, 2000, 1, 0.4f, 300, "ms", 0.4573f, "300", 900 },
    { "mix", "Mix", ParameterKind::floating, 0, 100, 1, 1, 30, "%", 0.3f, "30", 64 },
};

inline constexpr std::size_t numParameters = sizeof(parameterTable) / sizeof(parameterTable[0]);
