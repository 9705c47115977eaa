// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "editor/AccentColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look: a near-black rack unit with cyan and blue accents and pixel-terminal
// lettering. Sets the palette's colour ids, owns the two typefaces, draws knobs, faders, combo
// boxes, buttons and tooltips, and paints the window's faceplate parts.
class QuentaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit QuentaLookAndFeel(const AccentColours& accentsToUse);

    // Builds the typefaces from the given font file bytes instead of the compiled-in resources.
    // Bytes that make no typeface leave its handle null and its text falls back to the default
    // typeface; the tests use this to check that fallback.
    QuentaLookAndFeel(const AccentColours& accentsToUse, juce::Span<const std::byte> labelFontFile,
                      juce::Span<const std::byte> displayFontFile);

    // Button::LookAndFeelMethods
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    // ComboBox::LookAndFeelMethods
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;

    // Label::LookAndFeelMethods
    juce::Font getLabelFont(juce::Label&) override;

    // Slider::LookAndFeelMethods
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider&) override;

    // TooltipWindow::LookAndFeelMethods
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    // The pixel-terminal display font at the given height, for the editor's readouts and the pill
    // button's caption.
    juce::Font themeFont(float height) const;

    // The accents this theme paints with.
    const AccentColours& accentColours() const noexcept { return accents; }
    // The accents a component paints with: those of its theme, or the palette's outside one.
    static const AccentColours& accentColoursOf(const juce::Component&);

    // Faceplate painters for the editor's paint(); an accented panel takes this theme's accent.
    static void drawChassis(juce::Graphics&, juce::Rectangle<float> area, float cornerSize);
    void drawPanel(juce::Graphics&, juce::Rectangle<float> area, bool accented, float cornerSize) const;
    static void drawSideRails(juce::Graphics&, juce::Rectangle<float> area);
    static void drawScrews(juce::Graphics&, juce::Rectangle<float> area, float inset);

    // A font of the given typeface, or of the default typeface when the handle is null.
    static juce::Font makeFont(const juce::Typeface::Ptr& typeface, float height);
    // The tooltip text laid out as it is measured and drawn.
    static juce::TextLayout layoutTooltip(const juce::String& text, juce::Colour colour);

private:
    const AccentColours accents;
    juce::Typeface::Ptr labelTypeface;
    juce::Typeface::Ptr displayTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuentaLookAndFeel)
};
