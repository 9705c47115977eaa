// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The three accent colours a theme is built with and paints with.
struct AccentColours
{
    juce::Colour glow;
    juce::Colour main;
    juce::Colour soft;
};
