// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OveskaPluginHolder;

// The app's own controls, in its title bar beside the framework's options button: the preset menu,
// the tempo in use with its source (typed in or tapped when nothing else gives one), the tap
// button, and what the app has to say about its audio device.
class AppStrip : public juce::Component, private juce::Timer
{
public:
    explicit AppStrip(OveskaPluginHolder& holder);
    ~AppStrip() override;

    // The keyboard's way in, from anywhere in the window.
    void tapAt(double timeMs);
    void editTempo();
    void showPresetMenu();
    void focusFirst();

    void resized() override;
    void paint(juce::Graphics&) override;

private:
    void timerCallback() override;
    void presetChosen();
    void showPreset(const juce::String& name);
    void tempoTyped();
    void refreshTempo();
    void say(const juce::String& message);
    void savePresetTo(const juce::File& file);

    OveskaPluginHolder& holder;
    juce::ComboBox presetBox;
    juce::Label tempoLabel;
    // Taps at the moment of the press: the mouse's from the window system's own time stamp, so a
    // busy message thread does not shift them; Return or space when it has the keyboard focus.
    struct TapButton : juce::TextButton
    {
        TapButton()
            : juce::TextButton("TAP")
        {
        }
        void mouseDown(const juce::MouseEvent& e) override;
        bool keyPressed(const juce::KeyPress& key) override;
        std::function<void(double)> onTap;
    };
    TapButton tapButton;
    juce::Label statusLabel;
    std::unique_ptr<juce::FileChooser> chooser;

    // The preset shown, and the values it set: the name goes once any of them moves.
    juce::String presetName;
    juce::Array<float> presetValues;
    juce::String message; // the latest thing a preset load or save had to say
    int messageTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppStrip)
};
