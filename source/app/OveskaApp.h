// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "OveskaAppWindow.h"

// The standalone app: the framework's standalone app with the Oveska window, its strip and its
// settings file.
class OveskaApp : public juce::JUCEApplication
{
public:
    OveskaApp();

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override { }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<OveskaAppWindow> mainWindow;
};
