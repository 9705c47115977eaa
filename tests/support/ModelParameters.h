// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The twelve parameters as the model reads the rules, written from them and not from the plug-in's
// parameter classes: what a host's normalised value means in each parameter's own units, and the
// block's settings those values give. Tests that drive the plug-in the way a host does use it to
// know what the plug-in should have heard.
#include <array>
#include <optional>

#include "ParameterTable.h"
#include "audio/EngineParams.h"

using RealValues = std::array<float, numParameters>; // in host order, each in its own units

// The value a host's normalised value stands for: on the skewed range, snapped to the step.
float modelRealValue(const ParameterRow& row, float normalised);

// How far the unsnapped value lies from the nearest point where the snap changes, in steps (0 at a
// boundary, 0.5 half way between two): a value near 0 may be rounded either way by a correct reader.
float distanceFromSnapBoundary(const ParameterRow& row, float normalised);

// The block's settings for these values at this tempo.
EngineParams modelEngineParams(const RealValues& values, double bpm);

// The delay the readout shows for these settings: the one heard, 1 to 2500 ms.
float modelShownDelayMs(const EngineParams& params);
