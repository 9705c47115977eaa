// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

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

// One instance each for the whole module: every theme construction overwrites them and all
// painting reads them when it paints, so every window shows the accents of the newest theme.
extern juce::Colour accentGlow;
extern juce::Colour accent;
extern juce::Colour accentSoft;
} // namespace Palette
