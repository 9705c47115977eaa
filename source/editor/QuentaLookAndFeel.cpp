// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/QuentaLookAndFeel.h"

#include "editor/Palette.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
// Paints the editor's controls, tooltips and faceplate, and supplies the fonts they are lettered
// in. The constructors build two typefaces, keep the accents and register colour ids; no method
// here changes the typefaces or accents afterwards, so a painter works from its arguments, the
// component it is given and that fixed state. Fonts come from makeFont, which copes with a
// typeface that did not load. Shared colours are read from Palette and theme colours from the
// accents. The faceplate painters lay translucent layers over one another, so the chassis has to
// go down before the panels.
juce::Span<const std::byte> resourceBytes(const char* data, int size)
{
    // A negative size becomes 0 before the cast; cast directly, -1 would wrap to a huge length.
    // The span only refers to the bytes and copies nothing, so the data must outlive its use.
    return { reinterpret_cast<const std::byte*>(data), static_cast<size_t>(juce::jmax(size, 0)) };
}

juce::Typeface::Ptr typefaceFrom(juce::Span<const std::byte> fontFile)
{
    // The handle may come back null for bytes that hold no usable font. It is passed on as it is,
    // because makeFont does the null test.
    return juce::Typeface::createSystemTypefaceFor(fontFile.data(), fontFile.size());
}

// A faint catch-light along the top edge, shared by the chassis and the panels.
void drawTopHighlight(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    // Both ends stop cornerSize short, so the line stays on the straight part of a rounded edge.
    // At 1 px thick and centred on y + 1, it covers y + 0.5 to y + 1.5 and overlaps the lower half
    // of the outline's row.
    g.drawLine(area.getX() + cornerSize, area.getY() + 1.0f, area.getRight() - cornerSize, area.getY() + 1.0f, 1.0f);
}

// The rectangle half a pixel in from the area's top-left, one pixel smaller, so a 1 px outline
// lands on whole pixels.
juce::Rectangle<float> outlineArea(juce::Rectangle<float> area, float dy)
{
    // A 100 px wide area at x = 0 gives edges at 0.5 and 99.5, whose 1 px stroke covers exactly 0
    // to 100. Only dy varies: 0.5 is the outline itself, and drawPanel passes 1.5 for its lowered
    // dark line. The limits keep areas under 1 px from getting a negative size.
    return { area.getX() + 0.5f, area.getY() + dy, juce::jmax(area.getWidth() - 1.0f, 0.0f),
             juce::jmax(area.getHeight() - 1.0f, 0.0f) };
}
} // namespace

// Delegates, so the compiled-in fonts take the same path as font bytes handed in by a caller.
QuentaLookAndFeel::QuentaLookAndFeel(const AccentColours& accentsToUse)
    : QuentaLookAndFeel(accentsToUse,
                        resourceBytes(BinaryData::ChakraPetchRegular_ttf, BinaryData::ChakraPetchRegular_ttfSize),
                        resourceBytes(BinaryData::VT323Regular_ttf, BinaryData::VT323Regular_ttfSize))
{
}

// The accents are copied into a const member, so the caller's object need not outlive the theme,
// and a theme with other accents means constructing another one.
QuentaLookAndFeel::QuentaLookAndFeel(const AccentColours& accentsToUse, juce::Span<const std::byte> labelFontFile,
                                     juce::Span<const std::byte> displayFontFile)
    : accents(accentsToUse)
{
    labelTypeface = typefaceFrom(labelFontFile);
    displayTypeface = typefaceFrom(displayFontFile);

    // These ids serve code that looks colours up by id, such as the framework's own popup menu
    // painting. drawComboBox and drawButtonBackground below read Palette directly, so changing the
    // combo box background or outline id here does not change what they paint.
    setColour(juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour(juce::Label::textColourId, Palette::text);
    setColour(juce::ComboBox::backgroundColourId, Palette::panel);
    setColour(juce::ComboBox::textColourId, Palette::text);
    setColour(juce::ComboBox::outlineColourId, Palette::textDim);
    setColour(juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour(juce::PopupMenu::textColourId, Palette::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accents.main);
    setColour(juce::Slider::textBoxTextColourId, Palette::text);
    setColour(juce::Slider::textBoxBackgroundColourId, Palette::panel);
    setColour(juce::Slider::textBoxOutlineColourId, Palette::textDim);
    setColour(juce::TextButton::textColourOffId, Palette::text);
    setColour(juce::TextButton::textColourOnId, Palette::background);
}

//==============================================================================
juce::Font QuentaLookAndFeel::makeFont(const juce::Typeface::Ptr& typeface, float height)
{
    // withHeight and withTypeface return a changed copy, so each result has to be kept; calling
    // withTypeface without assigning it would do nothing.
    auto options = juce::FontOptions {}.withHeight(height);
    if (typeface != nullptr)
        options = options.withTypeface(typeface);
    return juce::Font { options };
}

juce::Font QuentaLookAndFeel::themeFont(float height) const
{
    return makeFont(displayTypeface, height);
}

const AccentColours& QuentaLookAndFeel::accentColoursOf(const juce::Component& component)
{
    // getLookAndFeel gives the component's own theme or the nearest one set on a parent. The
    // returned reference points into that theme, so fetch it for each paint, as QuentaPillButton
    // does, and do not store it beyond the theme's life.
    if (const auto* theme = dynamic_cast<const QuentaLookAndFeel*>(&component.getLookAndFeel()))
        return theme->accents;
    return Palette::accents;
}

// Every label, including the text parts of combo boxes and sliders, is lettered alike whatever
// font its owner set.
juce::Font QuentaLookAndFeel::getLabelFont(juce::Label&)
{
    return makeFont(labelTypeface, 15.0f);
}

juce::Font QuentaLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return makeFont(displayTypeface, 20.0f);
}

juce::Font QuentaLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    // The button height is ignored: a low button gets the same 18 px letters as a tall one.
    return makeFont(displayTypeface, 18.0f);
}

//==============================================================================
void QuentaLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float startAngle, float endAngle, juce::Slider&)
{
    // Keeps a 3 px margin on each side. Anything under 6 px wide or high ends up with radius 0
    // rather than a negative one.
    const auto innerWidth = static_cast<float>(juce::jmax(width - 6, 0));
    const auto innerHeight = static_cast<float>(juce::jmax(height - 6, 0));
    const auto radius = juce::jmin(innerWidth, innerHeight) / 2.0f;
    const juce::Point<float> centre { static_cast<float>(x) + 3.0f + innerWidth / 2.0f,
                                      static_cast<float>(y) + 3.0f + innerHeight / 2.0f };
    // sliderPos is the proportion of the travel, 0 to 1. With angles from 4.0 to 8.0 radians, a
    // position of 0.25 points at 5.0.
    const auto valueAngle = startAngle + sliderPos * (endAngle - startAngle);

    g.setColour(Palette::textDim.withAlpha(0.5f));
    // Both ends are included, so this draws 21 ticks: i = 0 at startAngle, i = 10 halfway, i = 20
    // at endAngle. The rings are nested by fractions of the radius: at radius 50 the ticks run
    // from 43 to 49, the value arc lies at 39, the body ends at 33 and the pointer at 30.
    for (int i = 0; i <= 20; ++i)
    {
        const auto angle = startAngle + (static_cast<float>(i) / 20.0f) * (endAngle - startAngle);
        g.drawLine({ centre.getPointOnCircumference(0.86f * radius, angle),
                     centre.getPointOnCircumference(0.98f * radius, angle) },
                   1.0f);
    }

    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, 0.78f * radius, 0.78f * radius, 0.0f, startAngle, valueAngle, true);
    // The gradient spans the whole knob and not the arc, so a given point of the arc keeps its
    // colour as the value changes.
    g.setGradientFill({ accents.main, centre.x - radius, centre.y, accents.glow, centre.x + radius, centre.y, false });
    g.strokePath(arc, { 3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    const auto side = juce::jmax(1.32f * radius, 0.0f);
    const juce::Rectangle<float> body { centre.x - 0.66f * radius, centre.y - 0.66f * radius, side, side };
    juce::Path bodyPath;
    bodyPath.addEllipse(body);
    // The shadow is filled under the whole shape, not just around it, so it must come before the
    // body or it would darken it.
    juce::DropShadow { juce::Colours::black.withAlpha(0.6f), 8, { 0, 3 } }.drawForPath(g, bodyPath);
    g.setGradientFill({ juce::Colour { 0xff454b60U }, body.getTopLeft(), juce::Colour { 0xff1a1c26U },
                        body.getBottomRight(), false });
    g.fillPath(bodyPath);
    // A second fill of the same shape: a radial highlight centred up and to the left, 32% across
    // and 26% down, fading out at a distance of 0.49 of the body's side.
    const auto sheenX = body.getX() + 0.32f * side;
    g.setGradientFill({ juce::Colours::white.withAlpha(0.35f), sheenX, body.getY() + 0.26f * side,
                        juce::Colours::transparentWhite, sheenX, body.getY() + 0.75f * side, true });
    g.fillPath(bodyPath);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.strokePath(bodyPath, juce::PathStrokeType { 1.0f });

    const juce::Line<float> pointer { centre, centre.getPointOnCircumference(0.6f * radius, valueAngle) };
    // A wide translucent line under a narrow opaque one makes the pointer look lit. It comes last,
    // since the body would cover it.
    g.setColour(accents.glow.withAlpha(0.4f));
    g.drawLine(pointer, 4.0f);
    g.setGradientFill({ accents.glow, pointer.getStart(), accents.soft, pointer.getEnd(), false });
    g.drawLine(pointer, 2.0f);
}

// The style is ignored: whatever linear style the slider has, it is painted as a vertical fader
// with a 6 px track down the middle and a thumb as wide as the slider.
void QuentaLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                         float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto left = static_cast<float>(x);
    const auto sliderWidth = static_cast<float>(width);
    const juce::Rectangle<float> track { left + static_cast<float>(width - 6) / 2.0f, static_cast<float>(y), 6.0f,
                                         static_cast<float>(height) };
    g.setColour(Palette::track);
    g.fillRect(track);
    g.setColour(Palette::textDim.withAlpha(0.5f));
    g.drawRect(track, 1.0f);

    // The fill runs from the thumb down to the bottom of the travel. The framework's min/max
    // positions belong to two-value sliders (for a plain slider both are the position of value 0),
    // so the travel's ends are taken from the range.
    const auto minPos = slider.getPositionOfValue(slider.getMinimum());
    const auto maxPos = slider.getPositionOfValue(slider.getMaximum());
    // On a vertical slider the maximum normally has the smaller y. Sorting the two also gives
    // jlimit the ordered bounds it requires.
    const auto top = juce::jmin(minPos, maxPos);
    const auto bottom = juce::jmax(minPos, maxPos);
    const auto v = juce::jlimit(top, bottom, sliderPos);
    // The gradient is tied to the full travel, so each height keeps its colour while the fill
    // grows. With the travel from 10 to 190 and the thumb at 100, the fill covers 100 to 190.
    g.setGradientFill({ accents.main, track.getX(), bottom, accents.glow, track.getX(), top, false });
    g.fillRect(juce::Rectangle<float> { track.getX(), v, 6.0f, juce::jmax(bottom - v, 0.0f) });

    // The zero line is drawn only when 0 lies strictly inside the range; a range starting at 0
    // gets none. For an unskewed range of -24 to 12, p is 24 / 36, so with the travel from 10 to
    // 190 the line falls at 190 - 120 = 70. Asking the slider for the proportion takes any skew
    // into account.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        const auto p = static_cast<float>(slider.valueToProportionOfLength(0.0));
        const auto zeroY = bottom + p * (top - bottom);
        g.setColour(Palette::textDim.withAlpha(0.8f));
        g.drawLine(left, zeroY, left + sliderWidth, zeroY, 1.0f);
    }

    // Half of the 11 px thumb height, so the thumb is centred on sliderPos.
    const auto thumbTop = sliderPos - 5.5f;
    juce::Path thumb;
    thumb.addRoundedRectangle(left, thumbTop, sliderWidth, 11.0f, 2.0f);
    juce::DropShadow { juce::Colours::black.withAlpha(0.55f), 5, { 0, 2 } }.drawForPath(g, thumb);
    // Dragging counts as well as hovering, so the thumb stays lit when the pointer leaves it
    // during a drag. This colour ends the gradient, so it shows only below the last stop at 0.58,
    // in roughly the lower 4.6 px.
    const auto thumbEnd = slider.isMouseOverOrDragging() ? accents.soft : juce::Colour { 0xff5a6280U };
    juce::ColourGradient metal { juce::Colours::white, left, thumbTop, thumbEnd, left, thumbTop + 11.0f, false };
    metal.addColour(0.18, juce::Colour { 0xffd7dce6U });
    metal.addColour(0.46, juce::Colour { 0xff98a3baU });
    metal.addColour(0.58, juce::Colour { 0xffb7c0d4U });
    g.setGradientFill(metal);
    g.fillPath(thumb);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.strokePath(thumb, { 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
    g.setColour(Palette::background.withAlpha(0.6f));
    g.drawLine(left + 2.0f, sliderPos, left + sliderWidth - 2.0f, sliderPos, 1.5f);
}

//==============================================================================
void QuentaLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    g.setColour(Palette::panel);
    g.fillRect(0, 0, width, height);
    g.setColour(box.isMouseOver(false) ? accents.soft : Palette::textDim);
    g.drawRect(0, 0, width, height, 1);

    // Centred in the rightmost 18 px, or in the whole box when it is narrower.
    const auto zone = static_cast<float>(juce::jmin(width, 18));
    // A 100 px box puts the arrow at 91; a 10 px box has a 10 px zone and puts it at 5.
    const auto arrowX = static_cast<float>(width) - zone / 2.0f;
    const auto middleY = static_cast<float>(height) / 2.0f;
    juce::Path arrow;
    arrow.addTriangle(arrowX - 4.0f, middleY - 3.0f, arrowX + 4.0f, middleY - 3.0f, arrowX, middleY + 4.0f);
    g.setColour(accents.glow);
    g.fillPath(arrow);
}

//==============================================================================
void QuentaLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds();
    // Pressed is tested first because a pressed button is usually hovered too. The background
    // colour passed in is ignored, so a colour set on one button does not show.
    if (shouldDrawButtonAsDown)
        g.setColour(accents.main);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour(Palette::panel.brighter(0.2f));
    else
        g.setColour(Palette::panel);
    g.fillRect(bounds);
    g.setColour(Palette::textDim);
    g.drawRect(bounds, 1);
}

void QuentaLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto bounds = button.getLocalBounds();
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // The shorter side sets the lamp's width and where the text begins. At 100 by 30 the lamp is
    // 20 px across at (5, 5), and the text runs from 34 to 96.
    const auto d = juce::jmin(w, h);
    const auto on = button.getToggleState();

    // Off means recording: the lamp breathes with the clock, whenever something repaints it.
    const auto alpha
        = on ? 1.0f : 0.55f + 0.45f * static_cast<float>(std::sin(0.003 * juce::Time::getMillisecondCounterHiRes()));
    // While off, alpha swings between 0.1 and 1.0, one cycle taking 2π / 0.003 ms, about 2.1 s. No
    // repaint is requested here, so the owner has to keep repainting for the lamp to move.
    g.setColour((on ? Palette::textDim : Palette::alert).withAlpha(alpha));
    g.fillEllipse(static_cast<float>(x + 5), static_cast<float>(y + 5), static_cast<float>(juce::jmax(d - 10, 0)),
                  static_cast<float>(juce::jmax(h - 10, 0)));

    g.setColour(on ? Palette::textDim : Palette::text);
    g.setFont(makeFont(displayTypeface, 18.0f));
    g.drawText(on ? "BYPASS" : "REC", juce::Rectangle<int> { x + d + 4, y, juce::jmax(w - d - 8, 0), h },
               juce::Justification::centredLeft, true);
}

//==============================================================================
juce::TextLayout QuentaLookAndFeel::layoutTooltip(const juce::String& text, juce::Colour colour)
{
    juce::AttributedString string;
    string.setJustification(juce::Justification::topLeft);
    // The null handle picks the default typeface, not one of the theme's two.
    string.append(text, makeFont(nullptr, 13.0f), colour);

    juce::TextLayout layout;
    // Lines wrap at 340 px at most and are evened out, so the result may be narrower.
    // getTooltipBounds and drawTooltip both lay out through here; a different font or limit in one
    // of them would break the lines differently from the size measured.
    layout.createLayoutWithBalancedLineLengths(string, 340.0f);
    return layout;
}

juce::Rectangle<int> QuentaLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip(tipText, Palette::text);
    // The padding matches drawTooltip, which takes 18 px off the width and 12 off the height,
    // leaving the text 2 px to spare each way. Text 120.3 px wide gives a tip of 141 and a text
    // area of 123.
    const auto w = static_cast<int>(std::ceil(layout.getWidth())) + 20;
    const auto h = static_cast<int>(std::ceil(layout.getHeight())) + 14;
    const auto centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const auto centreY = parentArea.getY() + parentArea.getHeight() / 2;

    // Away from the pointer, towards the middle of the parent, so the tip never hides the control.
    const auto x = screenPos.x > centreX ? screenPos.x - w - 12 : screenPos.x + 24;
    // In a parent 520 px high, a pointer at y = 400 and a tip 40 px high give 354, so the tip ends
    // 6 px above the pointer. A pointer exactly on the centre goes the other way, right and down.
    const auto y = screenPos.y > centreY ? screenPos.y - h - 6 : screenPos.y + 8;
    // Moves the tip back inside the parent, and shrinks it if it is larger than the parent.
    return juce::Rectangle<int> { x, y, w, h }.constrainedWithin(parentArea);
}

void QuentaLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour(Palette::background.withAlpha(0.98f));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 5.0f);
    g.setColour(accents.glow.withAlpha(0.75f));
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(juce::jmax(width - 1, 0)),
                           static_cast<float>(juce::jmax(height - 1, 0)), 5.0f, 1.0f);
    layoutTooltip(text, Palette::text)
        .draw(g,
              { 9.0f, 6.0f, static_cast<float>(juce::jmax(width - 18, 0)),
                static_cast<float>(juce::jmax(height - 12, 0)) });
}

//==============================================================================
void QuentaLookAndFeel::drawChassis(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto x = area.getX();
    const auto y = area.getY();

    juce::ColourGradient body {
        juce::Colour { 0xff1c1f2bU }, x, y, juce::Colour { 0xff14161fU }, x, area.getBottom(), false
    };
    // Repeating the end colour here finishes the fade 60% of the way down; below that the body is
    // flat.
    body.addColour(0.6, juce::Colour { 0xff14161fU });
    g.setGradientFill(body);
    // The corners outside the rounding are left unpainted, so the background shows through.
    // QuentalOveskaEditor::paintedFaceplate detects such pixels by comparing the result over black
    // and over white.
    g.fillRoundedRectangle(area, cornerSize);

    juce::ColourGradient sheen {
        juce::Colours::transparentWhite, x, y, juce::Colours::transparentWhite, area.getRight(), area.getBottom(), false
    };
    // The clear stops at 0.42 and 0.58 confine the sheen to a narrow diagonal band peaking at 5%
    // white; without them it would spread from corner to corner.
    sheen.addColour(0.42, juce::Colours::transparentWhite);
    sheen.addColour(0.5, juce::Colours::white.withAlpha(0.05f));
    sheen.addColour(0.58, juce::Colours::transparentWhite);
    g.setGradientFill(sheen);
    g.fillRoundedRectangle(area, cornerSize);

    g.setColour(juce::Colour { 0xff2a2e3dU });
    g.drawRoundedRectangle(outlineArea(area, 0.5f), cornerSize, 1.0f);
    drawTopHighlight(g, area, cornerSize);
}

void QuentaLookAndFeel::drawPanel(juce::Graphics& g, juce::Rectangle<float> area, bool accented, float cornerSize) const
{
    // The fill is nearly clear in both cases, so the panel takes most of its colour from the
    // chassis beneath.
    g.setColour(accented ? accents.main.withAlpha(0.1f) : juce::Colours::white.withAlpha(0.015f));
    g.fillRoundedRectangle(area, cornerSize);

    // A dark line a pixel lower than the outline reads as the panel being recessed.
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    // The 2 px stroke reaches 1.5 px below the area. The outline is drawn afterwards so that it
    // stays on top where the two overlap.
    g.drawRoundedRectangle(outlineArea(area, 1.5f), cornerSize, 2.0f);

    g.setColour(accented ? accents.main.withAlpha(0.3f) : juce::Colour { 0xff2a2e3dU });
    g.drawRoundedRectangle(outlineArea(area, 0.5f), cornerSize, 1.0f);
    drawTopHighlight(g, area, cornerSize);
}

void QuentaLookAndFeel::drawSideRails(juce::Graphics& g, juce::Rectangle<float> area)
{
    // Each 16 px rail is centred on a side edge, so half of it lies outside the area. Given the
    // window's bounds, as the editor does, 8 px of each rail remain visible.
    const juce::Rectangle<float> rails[] = {
        { area.getX() - 8.0f, area.getY() + 10.0f, 16.0f, area.getHeight() - 20.0f },
        { area.getRight() - 8.0f, area.getY() + 10.0f, 16.0f, area.getHeight() - 20.0f },
    };
    for (const auto& rail : rails)
    {
        g.setColour(juce::Colour { 0xff0a0b10U });
        g.fillRoundedRectangle(rail, 5.0f);
        g.setColour(juce::Colour { 0xff1c1f2bU });
        // Slots 3 px high alternate with 3 px gaps. A 500 px rail gets 83 of them, the last
        // starting 495 px down; a rail 3 px high or less gets none.
        for (auto slotY = rail.getY() + 3.0f; slotY < rail.getBottom(); slotY += 6.0f)
            g.fillRect(rail.getX() + 1.0f, slotY, 14.0f, 3.0f);
        g.setColour(juce::Colours::black);
        g.drawRoundedRectangle(rail, 5.0f, 1.0f);
    }
}

void QuentaLookAndFeel::drawScrews(juce::Graphics& g, juce::Rectangle<float> area, float inset)
{
    constexpr auto size = 13.0f;
    const auto left = area.getX() + inset;
    // Positions are top-left corners, so the screw's size comes off as well as the inset. With the
    // editor's inset of 12 the right-hand screws start 25 px from the edge, and the footer text in
    // paintFaceplate is placed by that figure, so change them together.
    const auto right = area.getRight() - inset - size;
    const auto top = area.getY() + inset;
    const auto bottom = area.getBottom() - inset - size;
    const juce::Point<float> corners[] = { { left, top }, { right, top }, { left, bottom }, { right, bottom } };

    for (const auto& corner : corners)
    {
        const juce::Rectangle<float> head { corner.x, corner.y, size, size };
        const auto centre = head.getCentre();

        // The offsets are fractions of the 13 px size (0.32 gives 4.16, 0.28 gives 3.64) written
        // out as numbers, so they must be recalculated if the size changes. The radial gradient
        // starts up and to the left, which makes the head look domed.
        juce::ColourGradient metal { juce::Colour { 0xff6a7186U },
                                     corner.x + 4.16f,
                                     corner.y + 3.64f,
                                     juce::Colour { 0xff0e0f14U },
                                     corner.x + size,
                                     corner.y + size,
                                     true };
        metal.addColour(0.55, juce::Colour { 0xff363b4aU });
        g.setGradientFill(metal);
        g.fillEllipse(head);
        g.setColour(juce::Colours::black.withAlpha(0.7f));
        g.drawEllipse(head, 1.0f);

        g.setColour(juce::Colours::black.withAlpha(0.8f));
        // Each arm reaches about 5.9 px from the centre along the diagonal, so the cross stays
        // inside the head's 6.5 px radius.
        g.drawLine(centre.x - 4.16f, centre.y - 4.16f, centre.x + 4.16f, centre.y + 4.16f, 1.0f);
        g.drawLine(centre.x - 4.16f, centre.y + 4.16f, centre.x + 4.16f, centre.y - 4.16f, 1.0f);
    }
}
