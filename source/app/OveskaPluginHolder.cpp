// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OveskaPluginHolder.h"

namespace
{
// The holder's own client takes the app's name; this one only reads the transport.
const char* const transportClientName = JucePlugin_Name " tempo";
} // namespace

OveskaPluginHolder::OveskaPluginHolder(juce::PropertySet& settingsToUse)
    : StandalonePluginHolder(&settingsToUse, false)
    , ownTempo(&settingsToUse)
{
    // The base class opened the device and started playing before this object existed: the play
    // head goes in while nothing plays, so the framework's player never swaps its own in meanwhile.
    stopPlaying();
    processor->setPlayHead(&appPlayHead);
    startPlaying();

    const auto savedChoice = settingsToUse.getXmlValue("audioSetup");
    const bool askedForJack
        = savedChoice != nullptr && savedChoice->getStringAttribute("deviceType") == juce::String(jackTypeName);
    const bool onJack
        = deviceManager.getCurrentAudioDeviceType() == jackTypeName && deviceManager.getCurrentAudioDevice() != nullptr;
    if (askedForJack && !onJack)
    {
        // The framework stays on JACK with no device at all: the next kind of device plays instead.
        // The framework keeps the settings' choice as the one to save all the same, so the next
        // run tries JACK again.
        fallBackFromJack();
        const auto* device = deviceManager.getCurrentAudioDevice();
        problem = "JACK is not running: "
            + (device != nullptr ? "playing through " + deviceManager.getCurrentAudioDeviceType() + " instead"
                                 : juce::String("no other audio device to play through"));
    }
    deviceManager.addChangeListener(this);
    followDeviceType();
}

OveskaPluginHolder::~OveskaPluginHolder()
{
    deviceManager.removeChangeListener(this);
    // The processor goes with the base class: it must not keep a play head that is gone by then.
    stopPlaying();
    if (processor != nullptr)
        processor->setPlayHead(nullptr);
    transport.close();
}

void OveskaPluginHolder::createPlugin()
{
    StandalonePluginHolder::createPlugin();
    processor->setPlayHead(&appPlayHead);
}

void OveskaPluginHolder::fallBackFromJack()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == jackTypeName)
            continue;
        type->scanForDevices();
        if (type->getDeviceNames(false).isEmpty())
            continue;
        // Not as the user's choice: that stays JACK, which the settings save for the next run.
        deviceManager.setCurrentAudioDeviceType(type->getTypeName(), false);
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return;
    }
}

void OveskaPluginHolder::changeListenerCallback(juce::ChangeBroadcaster*)
{
    followDeviceType();
}

void OveskaPluginHolder::followDeviceType()
{
    const bool onJack
        = deviceManager.getCurrentAudioDeviceType() == jackTypeName && deviceManager.getCurrentAudioDevice() != nullptr;
    if (onJack)
    {
        problem.clear();
        transport.open(transportClientName);
    }
    else
    {
        transport.close();
        // Once the user has chosen another kind of device, JACK's absence is no longer news.
        const auto chosen = deviceManager.createStateXml();
        if (chosen == nullptr || chosen->getStringAttribute("deviceType") != juce::String(jackTypeName))
            problem.clear();
    }
}
