// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A toggle drawn as a rounded pill with a centred caption that lights up in the accent colour
// when on. Whether a click toggles it is the owner's choice.
class QuentaPillButton : public juce::Button
{
public:
    explicit QuentaPillButton(const juce::String& caption);
    ~QuentaPillButton() override;

    // Caption at 22 px instead of 15 px.
    bool largeCaption = false;

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuentaPillButton)
};
