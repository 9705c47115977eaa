// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The one place that spells the parameter IDs. They are also the saved-state keys and the
// host-visible identifiers, so renaming one breaks every saved project.
namespace ParamIDs
{
inline const juce::String sync { "sync" };
inline const juce::String division { "division" };
inline const juce::String timeMs { "timeMs" };
inline const juce::String feedback { "feedback" };
inline const juce::String pingPong { "pingPong" };
inline const juce::String lowCut { "lowCut" };
inline const juce::String highCut { "highCut" };
inline const juce::String wobble { "wobble" };
inline const juce::String duck { "duck" };
inline const juce::String threshold { "threshold" };
inline const juce::String release { "release" };
inline const juce::String mix { "mix" };
} // namespace ParamIDs
