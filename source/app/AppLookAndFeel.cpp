// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppLookAndFeel.h"

#include "editor/Palette.h"

// The accents the editor paints with now: constructing a theme overwrites them for every window.
AppLookAndFeel::AppLookAndFeel()
    : QuentaLookAndFeel({ Palette::accentGlow, Palette::accent, Palette::accentSoft })
{
}

void AppLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics& g, int width, int height, int,
                                                int, const juce::Image*, bool)
{
    g.fillAll(Palette::background);
    g.setColour(Palette::accent.withAlpha(0.3f));
    g.fillRect(0, height - 1, width, 1);
}
