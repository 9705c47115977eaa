// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OveskaAppWindow.h"

#include "editor/Palette.h"

OveskaAppWindow::OveskaAppWindow(const juce::String& title, std::unique_ptr<OveskaPluginHolder> holderToUse)
    : StandaloneFilterWindow(title, Palette::background,
                             std::unique_ptr<juce::StandalonePluginHolder>(holderToUse.release()))
    , oveskaHolder(static_cast<OveskaPluginHolder*>(pluginHolder.get()))
    , strip(*oveskaHolder)
{
    setLookAndFeel(&theme);
    // A taller title bar holds the strip; the editor keeps the size it opened at.
    const auto content = getContentComponent()->getBounds();
    setTitleBarHeight(stripHeight);
    setContentComponentSize(content.getWidth(), content.getHeight());
    Component::addAndMakeVisible(strip);
    resized();
}

OveskaAppWindow::~OveskaAppWindow()
{
    setLookAndFeel(nullptr);
}

void OveskaAppWindow::resized()
{
    StandaloneFilterWindow::resized();
    // Beside the framework's options button (8 px in, 60 wide), up to the window's own buttons.
    auto right = getWidth();
    for (auto* button : { getMinimiseButton(), getCloseButton() })
        if (button != nullptr && button->isVisible())
            right = juce::jmin(right, button->getX());
    strip.setBounds(76, 0, juce::jmax(0, right - 76 - 8), getTitleBarHeight());
}

bool OveskaAppWindow::keyPressed(const juce::KeyPress& key)
{
    // Keys nothing in the window took: the strip's shortcuts, and Tab into the strip.
    const auto c = juce::CharacterFunctions::toLowerCase(key.getTextCharacter());
    if (!key.getModifiers().isCommandDown() && !key.getModifiers().isAltDown())
    {
        if (c == 't')
        {
            strip.tapAt(static_cast<double>(juce::Time::currentTimeMillis()));
            return true;
        }
        if (c == 'b')
        {
            strip.editTempo();
            return true;
        }
        if (c == 'p')
        {
            strip.showPresetMenu();
            return true;
        }
    }
    // Tab from anywhere outside the strip lands on its first control; inside, it moves on.
    const auto* focused = getCurrentlyFocusedComponent();
    if (key == juce::KeyPress::tabKey && (focused == nullptr || !strip.isParentOf(focused)))
    {
        strip.focusFirst();
        return true;
    }
    return StandaloneFilterWindow::keyPressed(key);
}
