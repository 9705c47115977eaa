// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AppLookAndFeel.h"
#include "AppStrip.h"
#include "OveskaPluginHolder.h"

// The framework's standalone window (the plug-in's editor, the options button, the muted-input
// notice) with the app's strip in its title bar, in the plug-in's theme.
class OveskaAppWindow : public juce::StandaloneFilterWindow
{
public:
    static constexpr int stripHeight = 34;

    OveskaAppWindow(const juce::String& title, std::unique_ptr<OveskaPluginHolder> holder);
    ~OveskaAppWindow() override;

    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    OveskaPluginHolder* oveskaHolder;
    AppLookAndFeel theme;
    AppStrip strip;
};
