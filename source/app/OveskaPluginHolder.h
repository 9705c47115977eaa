// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AppPlayHead.h"
#include "AppTempo.h"
#include "JackTransport.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The framework's standalone holder (the plug-in, the audio device, the settings), given a play
// head with a tempo, and told what to do when the settings name a JACK server that is not there.
class OveskaPluginHolder : public juce::StandalonePluginHolder, private juce::ChangeListener
{
public:
    static constexpr const char* jackTypeName = "JACK";

    explicit OveskaPluginHolder(juce::PropertySet& settings);
    ~OveskaPluginHolder() override;

    // The framework calls this again for "Reset to default state": the new plug-in gets the play
    // head too, before it plays.
    void createPlugin() override;

    AppTempo& tempo() { return ownTempo; }
    const AppPlayHead& playHead() const { return appPlayHead; }
    bool jackTransportOpen() const { return transport.isOpen(); }

    // Non-empty while the settings name a device type that could not be opened (JACK without a
    // server): what the window says about it.
    juce::String deviceProblem() const { return problem; }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void followDeviceType();
    void fallBackFromJack();

    AppTempo ownTempo;
    JackTransport transport;
    AppPlayHead appPlayHead { transport, ownTempo };

    juce::String problem;
};
