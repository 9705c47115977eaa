// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterSet.h"

// The note values of the division parameter, "1/2" to "1/16.", as the framework's list: the
// parameter's choices and the editor's note value box.
const juce::StringArray& divisionChoices();

// The parameter set's rows as the framework's parameters, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Every parameter's value as the parameter tree keeps it for the audio thread, each looked up once,
// so that a block reads them with one atomic load apiece and never searches by ID. These are the
// tree's values rather than the parameters' own: until a parameter first changes, the tree holds
// its default as the framework converted it there and back (lowCut 150.000015, mix 30.0000019), and
// that is what every render and every project has played so far.
class ParameterReferences
{
public:
    explicit ParameterReferences(juce::AudioProcessorValueTreeState& tree);

    // In each parameter's own units: a switch 0 or 1, a choice its index.
    ParameterValues read() const noexcept;

private:
    std::array<const std::atomic<float>*, Params::count> values {};
};
