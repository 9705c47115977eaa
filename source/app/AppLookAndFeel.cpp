// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppLookAndFeel.h"

#include "editor/Palette.h"

// The editor's accents.
AppLookAndFeel::AppLookAndFeel()
    : QuentaLookAndFeel(Palette::accents)
{
}

// Fills the bar and draws a one-pixel accent line along its bottom edge. The title text, icon and
// space arguments are unused.
void AppLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics& g, int width, int height, int,
                                                int, const juce::Image*, bool)
{
    g.fillAll(Palette::background);
    g.setColour(accentColours().main.withAlpha(0.3f));
    g.fillRect(0, height - 1, width, 1);
}
