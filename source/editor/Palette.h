// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "editor/AccentColours.h"

#include <juce_graphics/juce_graphics.h>

// The plug-in's named colours, shared by the theme, the widgets and the editor's painting.
namespace Palette
{
inline const juce::Colour background { 0xff06070dU };
inline const juce::Colour panel { 0xff0d0f18U };
inline const juce::Colour track { 0xff11131aU };
inline const juce::Colour text { 0xffc9d2e0U };
inline const juce::Colour textDim { 0xff7a87a3U };
inline const juce::Colour alert { 0xffff5a36U };

// The accents the editor makes its theme with. Each theme keeps a copy of its own and everything
// under it paints with that copy, so two windows in one host never recolour each other; a widget
// outside any theme of ours paints with these.
inline const AccentColours accents { juce::Colour { 0xffa6f0ffU }, juce::Colour { 0xff3d7bffU },
                                     juce::Colour { 0xff7fa8ffU } };
} // namespace Palette
