// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/Palette.h"

namespace Palette
{
// Defines three non-const, opaque ARGB colours with the values Palette::accents also holds.
juce::Colour accentGlow { 0xffa6f0ffU };
juce::Colour accent { 0xff3d7bffU };
juce::Colour accentSoft { 0xff7fa8ffU };
} // namespace Palette
