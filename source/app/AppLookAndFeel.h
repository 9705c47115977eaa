// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "editor/QuentaLookAndFeel.h"

// The plug-in's theme for the app's own parts: its title bar, where the strip sits, and the
// framework's options button beside it.
class AppLookAndFeel : public QuentaLookAndFeel
{
public:
    AppLookAndFeel();

    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int width, int height, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
};
