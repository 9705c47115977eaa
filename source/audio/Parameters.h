// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The nine note values of the division parameter, "1/2" to "1/16.". The index is the
// parameter's value, so the order is part of every saved project.
const juce::StringArray& divisionChoices();

// The twelve parameters in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
