// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OveskaApp.h"

#include "CommandLine.h"

#include <iostream>

OveskaApp::OveskaApp()
{
    // The framework's own app keeps its settings here; so does this one, so nothing a user set
    // is lost.
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters(options);
}

void OveskaApp::initialise(const juce::String&)
{
    auto& settings = *appProperties.getUserSettings();
    // No display, no window: there is nothing for the app to do.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "oveska: no display to open a window on" << std::endl;
        setApplicationReturnValue(1);
        quit();
        return;
    }
    mainWindow
        = std::make_unique<OveskaAppWindow>(getApplicationName(), std::make_unique<OveskaPluginHolder>(settings));
    mainWindow->setVisible(true);
}

void OveskaApp::shutdown()
{
    // The holder writes the device and the plug-in's state as it goes.
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void OveskaApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100,
                                    []
                                    {
                                        if (auto* app = juce::JUCEApplicationBase::getInstance())
                                            app->systemRequestedQuit();
                                    });
    }
    else
    {
        quit();
    }
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new OveskaApp();
}

int main(int argc, char* argv[])
{
    if (const auto outcome = CommandLine::handle({ argv + 1, argv + argc }))
    {
        std::cout << outcome->out << std::flush;
        std::cerr << outcome->err << std::flush;
        return outcome->exitCode;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
