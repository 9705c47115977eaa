// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's look-and-feel: colour ids, typefaces, accents, and what its drawing operations
// and faceplate painters put on screen.
#include "common/RenderTesting.h"

#include "editor/Palette.h"
#include "editor/QuentaLadderMeter.h"
#include "editor/QuentaLookAndFeel.h"
#include "editor/QuentaPillButton.h"

#include <cmath>

namespace
{
using rendertesting::blendFit;
using rendertesting::colourNear;
using rendertesting::over;
using rendertesting::render;

// In the order glow, main, soft. The colours are written out here rather than taken from Palette,
// so that a test below can hold the palette to them.
const AccentColours editorAccents { juce::Colour { 0xffa6f0ffU }, juce::Colour { 0xff3d7bffU },
                                    juce::Colour { 0xff7fa8ffU } };

class ThemeTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so a test cannot see what another did to its
    // theme.
    QuentaLookAndFeel theme { editorAccents };
};

//==============================================================================
TEST_F(ThemeTest, SetsThirteenColourIdsFromThePalette)
{
    // The expected colours are written as numbers, so a change in the palette shows here. The menu
    // highlight is the main accent and follows the accents the theme is made with; the accent test
    // further down checks it under a second theme.
    const struct
    {
        const char* name;
        int id;
        juce::uint32 argb;
    } cases[] = {
        { "window background", juce::ResizableWindow::backgroundColourId, 0xff06070d },
        { "label text", juce::Label::textColourId, 0xffc9d2e0 },
        { "combo background", juce::ComboBox::backgroundColourId, 0xff0d0f18 },
        { "combo text", juce::ComboBox::textColourId, 0xffc9d2e0 },
        { "combo outline", juce::ComboBox::outlineColourId, 0xff7a87a3 },
        { "menu background", juce::PopupMenu::backgroundColourId, 0xff0d0f18 },
        { "menu text", juce::PopupMenu::textColourId, 0xffc9d2e0 },
        { "menu highlight", juce::PopupMenu::highlightedBackgroundColourId, 0xff3d7bff },
        { "slider text", juce::Slider::textBoxTextColourId, 0xffc9d2e0 },
        { "slider text box", juce::Slider::textBoxBackgroundColourId, 0xff0d0f18 },
        { "slider text outline", juce::Slider::textBoxOutlineColourId, 0xff7a87a3 },
        { "button text off", juce::TextButton::textColourOffId, 0xffc9d2e0 },
        { "button text on", juce::TextButton::textColourOnId, 0xff06070d },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme.findColour(c.id).getARGB(), c.argb);
    }
}

TEST_F(ThemeTest, KeepsTheAccentsItIsMadeWithAndTheEditorsAreThePalettes)
{
    // Accents unlike the editor's and unlike each other, so that a constructor that kept nothing,
    // or put one in the wrong place, shows.
    const AccentColours other { juce::Colour { 0xff102030U }, juce::Colour { 0xff405060U },
                                juce::Colour { 0xff708090U } };
    const QuentaLookAndFeel recoloured { other };
    EXPECT_EQ(recoloured.accentColours().glow.getARGB(), 0xff102030U);
    EXPECT_EQ(recoloured.accentColours().main.getARGB(), 0xff405060U);
    EXPECT_EQ(recoloured.accentColours().soft.getARGB(), 0xff708090U);

    // Asked after the second theme exists, so accents kept in one shared place would show up here
    // as the newer ones.
    EXPECT_EQ(theme.accentColours().glow.getARGB(), 0xffa6f0ffU) << "untouched by the newer theme";
    for (const auto& [palette, editor] : { std::pair { Palette::accents.glow, editorAccents.glow },
                                           std::pair { Palette::accents.main, editorAccents.main },
                                           std::pair { Palette::accents.soft, editorAccents.soft } })
        EXPECT_EQ(palette, editor);
}

//==============================================================================
struct FontCase
{
    const char* name;
    // Takes the theme as an argument so that the same table serves the compiled-in typefaces and
    // the fallback.
    std::function<juce::Font(QuentaLookAndFeel&)> get;
    const char* family;
    float height;
};

// The label is given a bold 40 px font and the button a height of 60, neither of which may
// influence the answer: the theme's own heights are expected back.
const FontCase fontCases[] = {
    { "label, whatever its own font",
      [](QuentaLookAndFeel& t)
      {
          juce::Label label;
          label.setFont(juce::FontOptions { 40.0f, juce::Font::bold });
          return t.getLabelFont(label);
      },
      "Chakra Petch", 15.0f },
    { "combo box",
      [](QuentaLookAndFeel& t)
      {
          juce::ComboBox box;
          return t.getComboBoxFont(box);
      },
      "VT323", 20.0f },
    { "text button, whatever its height",
      [](QuentaLookAndFeel& t)
      {
          juce::TextButton button;
          return t.getTextButtonFont(button, 60);
      },
      "VT323", 18.0f },
    { "themeFont", [](QuentaLookAndFeel& t) { return t.themeFont(27.0f); }, "VT323", 27.0f },
};

TEST_F(ThemeTest, FontsUseTheTwoCompiledInTypefaces)
{
    for (const auto& c : fontCases)
    {
        SCOPED_TRACE(c.name);
        const auto font = c.get(theme);
        ASSERT_NE(font.getTypefacePtr(), nullptr);
        EXPECT_EQ(font.getTypefacePtr()->getName(), c.family);
        EXPECT_EQ(font.getTypefacePtr()->getStyle(), "Regular");
        EXPECT_FLOAT_EQ(font.getHeight(), c.height);
    }
}

// Font bytes that make no typeface leave the default typeface at the same heights, and the
// theme still draws.
TEST(ThemeFallback, UnreadableFontDataFallsBackToTheDefaultTypeface)
{
    const std::byte garbage[] = { std::byte { 1 }, std::byte { 2 }, std::byte { 3 }, std::byte { 4 } };
    // Two ways for a typeface to fail: nothing to read at all, and four bytes that are not a font.
    // Both of the theme's typefaces get the same bytes.
    const struct
    {
        const char* name;
        juce::Span<const std::byte> bytes;
    } sources[] = { { "no bytes", {} }, { "not a font", garbage } };

    const auto defaultFamily = juce::Font { juce::FontOptions {} }.getTypefaceName();
    for (const auto& source : sources)
    {
        SCOPED_TRACE(source.name);
        QuentaLookAndFeel fallback { editorAccents, source.bytes, source.bytes };
        for (const auto& c : fontCases)
        {
            SCOPED_TRACE(c.name);
            const auto font = c.get(fallback);
            EXPECT_EQ(font.getTypefaceName(), defaultFamily);
            EXPECT_FLOAT_EQ(font.getHeight(), c.height);
        }

        juce::ToggleButton toggle;
        toggle.setSize(120, 30);
        toggle.setLookAndFeel(&fallback);
        const auto image = render(toggle);
        toggle.setLookAndFeel(nullptr);
        // The area starts at x = 34, the 30 px lamp square plus a 4 px gap, so ink from the lamp
        // cannot be taken for the caption.
        EXPECT_FALSE(
            rendertesting::inkBounds(image, { 34, 0, 80, 30 }, rendertesting::differsFrom(juce::Colours::black))
                .isEmpty())
            << "caption drawn in the default typeface";
    }
}

//==============================================================================
// Everything that paints an accent, painted under two themes at once: each shows its own theme's
// accents, whichever theme was made last.
TEST(ThemeAccents, EachThemePaintsWithItsOwnAccents)
{
    // One function paints something under the given theme and returns a single pixel known to
    // carry the accent; the other works out from the accents alone what that pixel should be.
    struct AccentCase
    {
        const char* what;
        std::function<juce::Colour(QuentaLookAndFeel&)> paintedPixel;
        std::function<juce::Colour(const AccentColours&)> expected;
    };
    const AccentCase cases[] = {
        { "combo box arrow",
          [](QuentaLookAndFeel& theme)
          {
              // The arrow is centred 9 px from the right edge, at x = 51 in a box 60 px wide, and
              // its ink starts 3 px above the middle. The pixel at (51, 10) is one row below that
              // start.
              juce::ComboBox box;
              box.setSize(60, 24);
              return render(60, 24, [&](juce::Graphics& g) { theme.drawComboBox(g, 60, 24, false, 0, 0, 0, 0, box); })
                  .getPixelAt(51, 10);
          },
          [](const AccentColours& a) { return a.glow; } },
        { "accented panel",
          [](QuentaLookAndFeel& theme)
          {
              return render(40, 40,
                            [&](juce::Graphics& g) {
                                theme.drawPanel(g, { 0, 0, 40, 40 }, true, 4);
                            })
                  .getPixelAt(20, 20);
          },
          [](const AccentColours& a) { return over(juce::Colours::black, a.main.withAlpha(0.1f)); } },
        { "text button held down",
          [](QuentaLookAndFeel& theme)
          {
              juce::TextButton button;
              button.setSize(40, 20);
              // The last two flags say that the mouse is not over the button and that it is held
              // down. Pressing alone must bring out the main accent.
              return render(40, 20, [&](juce::Graphics& g) { theme.drawButtonBackground(g, button, {}, false, true); })
                  .getPixelAt(20, 10);
          },
          [](const AccentColours& a) { return a.main; } },
        { "pill button that is on",
          [](QuentaLookAndFeel& theme)
          {
              // The caption is empty because the pixel read is the centre of the pill, where text
              // would cover the fill.
              QuentaPillButton pill { "" };
              pill.setSize(60, 24);
              pill.setToggleState(true, juce::dontSendNotification);
              pill.setLookAndFeel(&theme);
              const auto pixel = render(pill).getPixelAt(30, 12);
              pill.setLookAndFeel(nullptr);
              return pixel;
          },
          [](const AccentColours& a) { return over(juce::Colours::black, a.glow.withAlpha(0.16f)); } },
        { "ladder meter's lowest segment",
          [](QuentaLookAndFeel& theme)
          {
              QuentaLadderMeter meter;
              meter.setSize(28, 100);
              meter.levelDb = 0.0f;
              // The meter finds its theme through the component, so it is attached for the
              // painting and detached again afterwards, as the pill is above.
              meter.setLookAndFeel(&theme);
              const auto pixel = render(meter).getPixelAt(14, 97);
              meter.setLookAndFeel(nullptr);
              return pixel;
          },
          [](const AccentColours& a) { return a.glow; } },
    };

    QuentaLookAndFeel first { editorAccents };
    // Pure red, green and blue, so an accent used in another's role cannot pass within the colour
    // tolerance.
    const AccentColours other { juce::Colour { 0xffff0000U }, juce::Colour { 0xff00ff00U },
                                juce::Colour { 0xff0000ffU } };
    QuentaLookAndFeel second { other };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first theme is painted after the second has been made, which is what would expose
        // accents held in common.
        EXPECT_TRUE(colourNear(c.paintedPixel(first), c.expected(editorAccents)));
        EXPECT_TRUE(colourNear(c.paintedPixel(second), c.expected(other)));
    }
    EXPECT_EQ(first.findColour(juce::PopupMenu::highlightedBackgroundColourId), editorAccents.main);
    EXPECT_EQ(second.findColour(juce::PopupMenu::highlightedBackgroundColourId), other.main);
}

//==============================================================================
struct TooltipCase
{
    const char* name;
    juce::Rectangle<int> parent;
    juce::Point<int> point;
    // Expected top-left, from the tip's own size (w, h).
    std::function<juce::Point<int>(int w, int h)> expectedTopLeft;
};

// A point right of the centre puts the tip's right edge 12 px to its left; otherwise the tip
// starts 24 px to its right. A point below the centre puts the bottom 6 px above it; otherwise the
// top is 8 px below. The two directions are decided separately, so (700, 50) gives x = 688 - w and
// y = 58.
TEST_F(ThemeTest, TooltipSitsBesideThePointTowardsTheParentsCentre)
{
    const juce::String tip = "Hola.";
    const auto layout = QuentaLookAndFeel::layoutTooltip(tip, Palette::text);
    // The expected size is the laid-out text rounded up, plus 20 px across and 14 px down.
    const auto w = static_cast<int>(std::ceil(layout.getWidth())) + 20;
    const auto h = static_cast<int>(std::ceil(layout.getHeight())) + 14;
    // The two cases in the snug parent rely on this least size: a much smaller tip would fit
    // beside the point and would not be pushed back.
    ASSERT_GT(w, 40);
    ASSERT_GT(h, 20);

    const juce::Rectangle<int> screen { 0, 0, 800, 600 };
    const juce::Rectangle<int> offset { 1000, 200, 400, 300 }; // centre (1200, 350)
    // Just 40 px wider and 20 px taller than the tip. From its centre the tip would start at w/2 +
    // 44 and run over the right edge, so it is moved back to x = 40. One pixel further it would
    // start at 9 - w/2, left of the parent, and is moved to 0.
    const juce::Rectangle<int> snug { 0, 0, w + 40, h + 20 };
    const TooltipCase cases[] = {
        // Right edge 12 px left of the point, bottom 6 px above it.
        { "right of and below the centre",
          screen,
          { 600, 450 },
          [](int tw, int th) {
              return juce::Point { 588 - tw, 444 - th };
          } },
        { "left of and above the centre",
          screen,
          { 100, 100 },
          [](int, int) {
              return juce::Point { 124, 108 };
          } },
        { "on the centre",
          screen,
          { 400, 300 },
          [](int, int) {
              // A point exactly on the centre counts as left and above; the next case, one pixel
              // further, flips both directions.
              return juce::Point { 424, 308 };
          } },
        { "one past the centre",
          screen,
          { 401, 301 },
          [](int tw, int th) {
              return juce::Point { 389 - tw, 295 - th };
          } },
        { "right of and above",
          screen,
          { 700, 50 },
          [](int tw, int) {
              return juce::Point { 688 - tw, 58 };
          } },
        { "left of and below",
          screen,
          { 30, 580 },
          [](int, int th) {
              return juce::Point { 54, 574 - th };
          } },
        { "centre of an offset parent",
          offset,
          { 1150, 400 },
          [](int, int th) {
              // The point is 150 px into a parent 400 px wide, so it is left of the centre at
              // 1200. Measured against half the width alone, 200, it would be on the right.
              return juce::Point { 1174, 394 - th };
          } },
        // Near the parent's edges the tip is moved inside, its size kept.
        { "pushed back from the right and bottom", snug, snug.getCentre(),
          [](int, int) {
              return juce::Point { 40, 20 };
          } },
        { "pushed back from the left and top", snug, snug.getCentre() + juce::Point { 1, 1 },
          [](int, int) {
              return juce::Point { 0, 0 };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto bounds = theme.getTooltipBounds(tip, c.point, c.parent);
        EXPECT_EQ(bounds, juce::Rectangle<int>(w, h).withPosition(c.expectedTopLeft(w, h)));
        EXPECT_TRUE(c.parent.contains(bounds));
    }
}

TEST_F(ThemeTest, TooltipLargerThanItsParentIsCutToIt)
{
    // Smaller than the text in both directions, so wherever the point is, the answer is the
    // parent's own rectangle, its position included.
    const juce::Rectangle<int> tiny { 50, 60, 30, 12 };
    for (const auto point : { tiny.getTopLeft(), tiny.getCentre(), tiny.getBottomRight() })
        EXPECT_EQ(theme.getTooltipBounds("Cuánto eco se suma a la señal.", point, tiny), tiny);
}

TEST_F(ThemeTest, LongTooltipWrapsIntoBalancedLinesWithin340Pixels)
{
    const auto text = juce::String::fromUTF8(
        "Temblor de cinta: los ecos se desafinan apenas, como un delay de cinta, y vuelven a su lugar.");
    const auto single = QuentaLookAndFeel::layoutTooltip("Hola.", Palette::text);
    const auto layout = QuentaLookAndFeel::layoutTooltip(text, Palette::text);
    ASSERT_GE(layout.getNumLines(), 2);
    EXPECT_LE(layout.getWidth(), 340.0f);

    // Extreme starting values, so the first line measured replaces both.
    float shortest = 1.0e9f, longest = 0.0f;
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto length = layout.getLine(i).getLineBoundsX().getLength();
        shortest = juce::jmin(shortest, length);
        longest = juce::jmax(longest, length);
    }
    // Lines of 300 and 240 px give 0.8 and pass. Filling the first line and leaving a short rest,
    // say 330 and 100 px, gives 0.3 and fails.
    EXPECT_GT(shortest / longest, 0.75f) << "lines of balanced length";

    const auto bounds = theme.getTooltipBounds(text, { 10, 10 }, { 0, 0, 1200, 800 });
    // The limit is the 340 px for the text plus the 20 px added around it.
    EXPECT_LE(bounds.getWidth(), 360);
    // Room for two lines at least, measured by doubling the height of a tip with one line, plus
    // the 14 px added to the text's height.
    EXPECT_GE(bounds.getHeight(), static_cast<int>(2.0f * single.getHeight()) + 14);
}

TEST_F(ThemeTest, TooltipPaintsItsBodyBorderAndText)
{
    // Painted on white, because the body is not quite opaque and lets 2% of what lies beneath show
    // through.
    const auto image = render(
        200, 40, [&](juce::Graphics& g) { theme.drawTooltip(g, "Hola, mundo.", 200, 40); }, juce::Colours::white);
    EXPECT_TRUE(colourNear(image.getPixelAt(100, 3), over(juce::Colours::white, Palette::background.withAlpha(0.98f))));
    // The border is blended over the body, which is itself blended over the canvas, so the
    // expected colour is built up in the same order.
    EXPECT_TRUE(colourNear(
        image.getPixelAt(0, 20),
        over(over(juce::Colours::white, Palette::background.withAlpha(0.98f)), editorAccents.glow.withAlpha(0.75f)), 3))
        << "border on the first column";
    // The search area leaves out the outer 2 px, where the border would count as ink.
    const auto text
        = rendertesting::inkBounds(image, { 2, 2, 196, 36 }, rendertesting::differsFrom(Palette::background, 40));
    ASSERT_FALSE(text.isEmpty());
    // The tip's size adds 20 and 14 px, half of it on each side; one pixel less is allowed for
    // smoothed glyph edges.
    EXPECT_GE(text.getX(), 9);
    EXPECT_GE(text.getY(), 6);
}

//==============================================================================
struct ComboCase
{
    int width, height;
    float arrowCentreX;
};

TEST_F(ThemeTest, ComboArrowIsCentredInTheRightmost18PixelsOrTheWholeNarrowBox)
{
    // From 18 px up the centre is the width less 9: 120 gives 111 and 18 gives 9. Narrower boxes
    // use half their width: 12 gives 6 and 9 gives 4.5.
    const ComboCase cases[]
        = { { 120, 24, 111.0f }, { 40, 30, 31.0f }, { 18, 24, 9.0f }, { 12, 24, 6.0f }, { 9, 20, 4.5f } };
    juce::ComboBox box;
    for (const auto& c : cases)
    {
        SCOPED_TRACE("width " + std::to_string(c.width));
        box.setSize(c.width, c.height);
        // The button is passed as held down and its rectangle is the same 10 by 10 in all cases.
        // The expected positions come from the box's width alone, so neither may move the arrow.
        const auto image
            = render(c.width, c.height,
                     [&](juce::Graphics& g) { theme.drawComboBox(g, c.width, c.height, true, 0, 0, 10, 10, box); });

        EXPECT_EQ(image.getPixelAt(1, 1), Palette::panel);
        EXPECT_EQ(image.getPixelAt(0, c.height - 1), Palette::textDim) << "outline when the mouse is away";

        // Picks pixels that are a mix of panel and glow with more than 30% glow. The outline is a
        // different colour and does not fit that mix, so it is not measured as part of the arrow.
        const auto arrow = rendertesting::inkBounds(image,
                                                    [](juce::Colour p)
                                                    {
                                                        const auto fit
                                                            = blendFit(p, Palette::panel, editorAccents.glow);
                                                        return fit.coverage > 0.3f && fit.error <= 8;
                                                    });
        ASSERT_FALSE(arrow.isEmpty());
        EXPECT_NEAR(arrow.toFloat().getCentreX(), c.arrowCentreX, 0.5f);
        EXPECT_NEAR(arrow.getWidth(), 8, 1);
        // In a box 24 px high the arrow runs from row 9 to about row 16; at 20 px it runs from 7
        // to about 14.
        EXPECT_EQ(arrow.getY(), c.height / 2 - 3);
        EXPECT_NEAR(arrow.getBottom(), c.height / 2 + 4, 1);
    }
}

//==============================================================================
class KnobTest : public ThemeTest
{
protected:
    static constexpr int size = 206; // R = 100 around (103, 103)
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    // Calls the drawing function directly, with the position from 0 to 1 as an argument. The
    // slider lends its start and end angles, and its own value is not set.
    juce::Image paintKnob(float sliderPos)
    {
        const auto rotary = slider.getRotaryParameters();
        return render(size, size,
                      [&](juce::Graphics& g) {
                          theme.drawRotarySlider(g, 0, 0, size, size, sliderPos, rotary.startAngleRadians,
                                                 rotary.endAngleRadians, slider);
                      });
    }

    // The strongest pixel around the point at `degrees` and `radius`.
    static juce::Colour probe(const juce::Image& image, float degrees, float radius)
    {
        // Angles run clockwise from the top, so 180 degrees is straight down. The 3 by 3 px area
        // around the point makes up for rounding to whole pixels.
        const auto p = juce::Point { 103.0f, 103.0f }.getPointOnCircumference(radius, juce::degreesToRadians(degrees));
        return rendertesting::strongestPixel(image, juce::Rectangle<int> { 3, 3 }.withCentre(p.roundToInt()),
                                             juce::Colours::black);
    }

    // A small distance is allowed, so the faint edge of a neighbouring shape still counts as
    // background.
    static bool isDark(juce::Colour c) { return rendertesting::channelDistance(c, juce::Colours::black) < 8; }
};

TEST_F(KnobTest, TwentyOneTicksFrom216To504DegreesWithTheGapAtTheBottom)
{
    // The sweep is 504 - 216 = 288 degrees, which 20 steps divide into 14.4 each. Since 504 is a
    // full turn plus 144, the knob runs from lower left over the top to lower right.
    const auto rotary = slider.getRotaryParameters();
    EXPECT_NEAR(juce::radiansToDegrees(rotary.startAngleRadians), 216.0f, 1.0e-3f);
    EXPECT_NEAR(juce::radiansToDegrees(rotary.endAngleRadians), 504.0f, 1.0e-3f);

    const auto image = paintKnob(0.5f);
    for (int i = 0; i <= 20; ++i)
    {
        const auto degrees = 216.0f + 14.4f * static_cast<float>(i);
        SCOPED_TRACE("tick " + std::to_string(i) + " at " + std::to_string(degrees) + " degrees");
        // Radius 92 lies outside the value arc at 78 and inside the rim at 100, so what is found
        // there belongs to a tick.
        EXPECT_GT(rendertesting::channelDistance(probe(image, degrees, 92.0f), juce::Colours::black), 20);
        // Half a step past the last tick is already in the gap at the bottom, which the loop below
        // looks at.
        if (i < 20)
        {
            EXPECT_TRUE(isDark(probe(image, degrees + 7.2f, 92.0f))) << "between ticks";
        }
    }
    // The gap reaches from 144 to 216 degrees, and all three probes fall well inside it.
    for (const auto degrees : { 150.0f, 180.0f, 210.0f })
        EXPECT_TRUE(isDark(probe(image, degrees, 92.0f))) << "gap at " << degrees;
}

TEST_F(KnobTest, ArcAndPointerFollowTheValue)
{
    const struct
    {
        // At 260 degrees the arc is (260 - 216) / 288, about 0.15, of the way round. It is
        // therefore unlit at the minimum and lit at the middle and the maximum.
        const char* name;
        float sliderPos, pointerDegrees;
        bool arcAt260;
    } cases[]
        = { { "minimum", 0.0f, 216.0f, false }, { "middle", 0.5f, 360.0f, true }, { "maximum", 1.0f, 504.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = paintKnob(c.sliderPos);
        // The arc is 3 px wide at radius 78, blue to cyan.
        const auto arc = probe(image, 260.0f, 78.0f);
        // Both sides are truth values, so one line checks that the arc is there when it should be
        // and absent when it should not.
        EXPECT_EQ(arc.getBlue() > 150, c.arcAt260) << arc.toDisplayString(false);

        // The pointer, cyan over the grey body, runs from the centre to 0.6 R.
        const auto blueness = [](juce::Colour p) { return p.getBlue() - p.getRed(); };
        // Radius 40 is inside the pointer's reach of 60 px. The opposite side of the body, at the
        // same radius, must stay grey, which shows that the pointer does not cross the centre.
        EXPECT_GT(blueness(probe(image, c.pointerDegrees, 40.0f)), 50);
        EXPECT_LT(blueness(probe(image, c.pointerDegrees + 180.0f, 40.0f)), 40);
    }
}

// An area 6 px or less across gives R = 0 once the 3 px margins are clamped at 0: whatever is
// drawn lies on the centre, (x + 3 + w'/2, y + 3 + h'/2).
TEST_F(KnobTest, TinyKnobCollapsesOntoItsCentre)
{
    const auto rotary = slider.getRotaryParameters();
    const struct
    {
        int width, height;
        // Worked out from an origin of (40, 40): a side of 60 leaves 54 after the margins, so its
        // centre is 40 + 3 + 27 = 70, and a side of 80 gives 40 + 3 + 37 = 80. Sides up to 6 leave
        // nothing and give 43.
        juce::Point<int> centre;
    } cases[] = { { 0, 0, { 43, 43 } },  { 4, 4, { 43, 43 } },  { 6, 6, { 43, 43 } },
                  { 2, 60, { 43, 70 } }, { 60, 0, { 70, 43 } }, { 6, 80, { 43, 80 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto image = render(120, 140,
                                  [&](juce::Graphics& g)
                                  {
                                      theme.drawRotarySlider(g, 40, 40, c.width, c.height, 0.5f,
                                                             rotary.startAngleRadians, rotary.endAngleRadians, slider);
                                  });
        // The low threshold also catches very faint ink. Drawing nothing at all is accepted;
        // drawing away from the centre is not.
        const auto ink = rendertesting::inkBounds(image, rendertesting::differsFrom(juce::Colours::black, 2));
        const auto aroundTheCentre = juce::Rectangle<int>(5, 5).withCentre(c.centre);
        EXPECT_TRUE(ink.isEmpty() || aroundTheCentre.contains(ink)) << ink.toString();
    }
}

//==============================================================================
struct FaderCase
{
    const char* name;
    double minimum, maximum, value;
    bool zeroLine;
};

class FaderTest : public ThemeTest, public testing::WithParamInterface<FaderCase>
{
protected:
    juce::Slider slider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };

    // The slider paints itself here, so it needs the theme attached, unlike the knob, which is
    // drawn by a direct call. It also needs its size before it can say where a value lies.
    void SetUp() override
    {
        slider.setLookAndFeel(&theme);
        slider.setSize(40, 200);
    }
    void TearDown() override { slider.setLookAndFeel(nullptr); }
};

TEST_P(FaderTest, ZeroLineOnlyWhenTheRangeSpansZero)
{
    const auto& c = GetParam();
    // The range is set before the value because the slider limits a value to its current range:
    // 180 set too early would be cut down to the old range.
    slider.setRange(c.minimum, c.maximum);
    slider.setValue(c.value, juce::dontSendNotification);
    const auto image = render(slider);

    const auto thumbY = slider.getPositionOfValue(c.value);
    if (c.zeroLine)
    {
        const auto zeroY = slider.getPositionOfValue(0.0);
        // A strip 4 px wide at the left edge, beside the track, and 3 px either way from where
        // zero should be. The values that span zero lie far enough from it for the thumb to stay
        // out of the strip.
        const auto line = rendertesting::inkBounds(image, juce::Rectangle<int> { 0, juce::roundToInt(zeroY) - 3, 4, 6 },
                                                   rendertesting::differsFrom(juce::Colours::black, 20));
        ASSERT_FALSE(line.isEmpty());
        EXPECT_NEAR(line.toFloat().getCentreY(), zeroY, 1.0f);
        EXPECT_LE(line.getHeight(), 2);
    }
    // Beside the track there is nothing but the thumb (with its shadow) and the zero line.
    for (int y = 0; y < 200; ++y)
    {
        // Rows within 14 px of the thumb are left out to make room for its shadow, and rows within
        // 2 px of zero if the line is expected. In the cases without a line, the rows around zero
        // are held to black like the rest.
        const auto nearThumb = std::abs(static_cast<float>(y) - thumbY) < 14.0f;
        const auto nearZero = c.zeroLine && std::abs(static_cast<float>(y) - slider.getPositionOfValue(0.0)) < 2.0f;
        if (!nearThumb && !nearZero)
        {
            EXPECT_EQ(image.getPixelAt(1, y), juce::Colours::black) << "row " << y;
        }
    }
}

// The fill runs from the thumb down to the bottom of the travel; above the thumb the track shows.
TEST_P(FaderTest, FillRunsFromTheThumbToTheBottom)
{
    const auto& c = GetParam();
    slider.setRange(c.minimum, c.maximum);
    slider.setValue(c.value, juce::dontSendNotification);
    const auto image = render(slider);

    const auto thumbY = slider.getPositionOfValue(c.value);
    const auto bottom = slider.getPositionOfValue(c.minimum);
    const auto top = slider.getPositionOfValue(c.maximum);
    const auto middleOf = [](float a, float b) { return juce::roundToInt((a + b) / 2.0f); };
    // A stretch of more than 30 px puts its middle over 15 px from the thumb, clear of the thumb
    // and its shadow. A shorter stretch is not judged.
    if (bottom - thumbY > 30.0f)
    {
        EXPECT_GT(image.getPixelAt(20, middleOf(thumbY, bottom)).getBlue(), 200) << "fill below the thumb";
    }
    if (thumbY - top > 30.0f)
    {
        EXPECT_TRUE(colourNear(image.getPixelAt(20, middleOf(top, thumbY)), Palette::track)) << "track above the thumb";
    }
}

// Two cases put the thumb on either side of zero. Ranges that merely start or end at zero do not
// span it and expect no line. GoogleTest accepts only letters and digits in these names, with
// underscores best avoided.
INSTANTIATE_TEST_SUITE_P(Ranges, FaderTest,
                         testing::Values(FaderCase { "SpansZero", -12.0, 12.0, 8.0, true },
                                         FaderCase { "SpansZeroLow", -12.0, 12.0, -9.0, true },
                                         FaderCase { "FromZeroUp", 0.0, 10.0, 2.0, false },
                                         FaderCase { "UpToZero", -10.0, 0.0, -8.0, false },
                                         FaderCase { "AboveZero", 20.0, 200.0, 180.0, false }),
                         [](const testing::TestParamInfo<FaderCase>& param)
                         { return std::string { param.param.name }; });

//==============================================================================
TEST_F(ThemeTest, TextButtonBackgroundFollowsHoverAndPress)
{
    // The pressed fill is the main accent of the theme the fixture makes, so it changes if the
    // fixture's accents do.
    const struct
    {
        const char* name;
        juce::Button::ButtonState state;
        juce::uint32 fill;
    } cases[] = { { "normal", juce::Button::buttonNormal, 0xff0d0f18 },
                  { "hovered", juce::Button::buttonOver, 0xff35373e },
                  { "pressed", juce::Button::buttonDown, 0xff3d7bff } };

    juce::TextButton button { "OK" };
    button.setSize(80, 24);
    button.setLookAndFeel(&theme);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        button.setState(c.state);
        const auto image = render(button);
        // Column 3 is past the outline and left of the caption, so the plain fill is what is read
        // there.
        EXPECT_EQ(image.getPixelAt(3, 12).getARGB(), c.fill);
        EXPECT_EQ(image.getPixelAt(0, 12), Palette::textDim);
        // The last column and row: the outline reaches the very edge, and the corner is square.
        EXPECT_EQ(image.getPixelAt(79, 23), Palette::textDim);
    }
    button.setLookAndFeel(nullptr);
}

TEST_F(ThemeTest, ToggleShowsRecWithAPulsingAlertLampOrBypassWithASteadyDimLamp)
{
    const struct
    {
        const char* name;
        bool on;
        const char* caption;
        juce::Colour captionColour, lampColour;
    } cases[] = { { "off", false, "REC", Palette::text, Palette::alert },
                  { "on", true, "BYPASS", Palette::textDim, Palette::textDim } };

    // The text given to the toggle must not appear. Its caption comes from the state alone, and on
    // means BYPASS.
    juce::ToggleButton toggle { "ignored text" };
    toggle.setSize(140, 30);
    toggle.setLookAndFeel(&theme);
    // Starts after the lamp's 30 px square and a 4 px gap and ends 4 px before the right edge: 34
    // + 102 = 136.
    const juce::Rectangle<int> captionArea { 30 + 4, 0, 140 - 30 - 8, 30 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        toggle.setToggleState(c.on, juce::dontSendNotification);

        // The lamp (5, 5, 20, 20): steady and opaque when on; when off, at the pulse's alpha for
        // the moment it was painted, which lies between the clock's readings around the painting.
        // A few paintings, a while apart, catch the pulse at different points of its cycle.
        juce::Image image;
        // One pulse lasts 2 pi / 0.003, about 2.1 seconds. Four paintings 150 ms apart cover
        // roughly a fifth of it, enough for a lamp that stands still to fall out of step.
        for (int painting = 0; painting < (c.on ? 1 : 4); ++painting)
        {
            if (painting > 0)
                juce::Thread::sleep(150);
            const auto before = juce::Time::getMillisecondCounterHiRes();
            image = render(toggle);
            const auto after = juce::Time::getMillisecondCounterHiRes();

            const auto lamp = blendFit(image.getPixelAt(15, 15), juce::Colours::black, c.lampColour);
            EXPECT_LE(lamp.error, 3);
            // For the steady lamp both limits stay at 1, so its coverage must be full to within
            // 0.01.
            double lowest = 1.0, highest = 1.0;
            if (!c.on)
            {
                // Starts the wrong way round so that the first reading sets both limits.
                lowest = 1.0, highest = 0.0;
                // Steps through the interval instead of comparing its two ends, because the sine
                // may turn in between and its peak would then lie outside what the ends suggest.
                // The step is capped at the end time, so the last reading falls exactly there.
                for (auto t = before;; t = std::min(t + 0.01, after))
                {
                    // The alpha swings 0.45 either side of 0.55, from 0.10 to 1.00.
                    const auto alpha = 0.55 + 0.45 * std::sin(0.003 * t);
                    lowest = std::min(lowest, alpha);
                    highest = std::max(highest, alpha);
                    if (t >= after)
                        break;
                }
            }
            EXPECT_TRUE(lamp.coverage > lowest - 0.01 && lamp.coverage < highest + 0.01)
                << lamp.coverage << " painted while the lamp's alpha ran from " << lowest << " to " << highest;
        }

        // The same words drawn directly in the theme's font at 18 px. Equal ink bounds show that
        // caption, font size and placement all match, with no pixel positions written down.
        const auto reference = render(140, 30,
                                      [&](juce::Graphics& g)
                                      {
                                          g.setFont(theme.themeFont(18.0f));
                                          g.setColour(c.captionColour);
                                          g.drawText(c.caption, captionArea, juce::Justification::centredLeft, true);
                                      });
        const auto ink = rendertesting::differsFrom(juce::Colours::black, 30);
        const auto captionInk = rendertesting::inkBounds(image, captionArea, ink);
        ASSERT_FALSE(captionInk.isEmpty());
        EXPECT_EQ(captionInk, rendertesting::inkBounds(reference, captionArea, ink));
        // Most glyph pixels are softened at the edges, so the colour is judged on the strongest
        // one, which must be a mix of black and the caption's colour.
        const auto strongest = rendertesting::strongestPixel(image, captionArea, juce::Colours::black);
        EXPECT_LE(blendFit(strongest, juce::Colours::black, c.captionColour).error, 4);
    }
    toggle.setLookAndFeel(nullptr);
}

//==============================================================================
TEST(FaceplatePainters, ChassisShadesFromTopToBottom)
{
    // With a height of 100 the shading ends at row 60, and below it the colour stays the same. Row
    // 30 is sampled at its middle, 30.5 / 60 of the way. The sheen is judged on two pixels of the
    // same row, so the vertical shading is equal in both.
    const auto image = render(200, 100,
                              [](juce::Graphics& g) {
                                  QuentaLookAndFeel::drawChassis(g, { 0, 0, 200, 100 }, 6);
                              });
    EXPECT_TRUE(colourNear(image.getPixelAt(190, 95), juce::Colour { 0xff14161fU }, 1)) << "below the 0.6 stop";
    EXPECT_TRUE(colourNear(image.getPixelAt(190, 30),
                           juce::Colour { 0xff1c1f2bU }.interpolatedWith(juce::Colour { 0xff14161fU }, 30.5f / 60.0f),
                           2));
    // The sheen brightens the diagonal from the top-left to the bottom-right corner.
    EXPECT_GT(image.getPixelAt(100, 50).getBlue(), image.getPixelAt(190, 50).getBlue() + 5);
    // Halfway down the left edge, away from the rounded corners.
    EXPECT_TRUE(colourNear(image.getPixelAt(0, 50), juce::Colour { 0xff2a2e3dU })) << "outline";
}

TEST(FaceplatePainters, PanelIsTintedOnlyWhenAccented)
{
    const QuentaLookAndFeel theme { editorAccents };
    for (const auto accented : { false, true })
    {
        SCOPED_TRACE(accented ? "accented" : "plain");
        const auto image = render(100, 60,
                                  [&](juce::Graphics& g) {
                                      theme.drawPanel(g, { 0, 0, 100, 60 }, accented, 6);
                                  });
        // The plain panel is not empty: white at 1.5% adds about 4 to each channel. The accented
        // one adds about 6, 12 and 25 to red, green and blue, so a tolerance of 1 tells them
        // apart.
        const auto tint = accented ? editorAccents.main.withAlpha(0.1f) : juce::Colours::white.withAlpha(0.015f);
        EXPECT_TRUE(colourNear(image.getPixelAt(50, 30), over(juce::Colours::black, tint), 1));
    }
}

TEST(FaceplatePainters, SideRailsStraddleBothEdgesWithSlotsEverySixPixels)
{
    // The area runs from x = 20 to x = 80, and the canvas leaves 20 px on both sides for the outer
    // halves of the rails.
    const auto image = render(100, 100,
                              [](juce::Graphics& g) {
                                  QuentaLookAndFeel::drawSideRails(g, { 20, 0, 60, 100 });
                              });
    const juce::Colour rail { 0xff0a0b10U }, slot { 0xff1c1f2bU };
    for (const auto x : { 20, 80 })
    {
        SCOPED_TRACE("rail at x " + std::to_string(x));
        // Slots start at 13, 19 and so on up to 85, each 3 px high with 3 px of rail after it.
        for (int top = 13; top < 90; top += 6)
        {
            SCOPED_TRACE("slot at y " + std::to_string(top));
            for (int y = top; y < top + 3; ++y)
                EXPECT_EQ(image.getPixelAt(x, y), slot);
            // The rail is checked between slots only: the last gap looked at follows the slot at
            // 79, and what comes after the one at 85 is left open.
            if (top + 6 < 88)
            {
                for (int y = top + 3; y < top + 6; ++y)
                    EXPECT_EQ(image.getPixelAt(x, y), rail);
            }
        }
        EXPECT_EQ(image.getPixelAt(x, 5), juce::Colours::black) << "rails start 10 px down";
    }
    EXPECT_EQ(image.getPixelAt(50, 50), juce::Colours::black) << "nothing between the rails";
}

TEST(FaceplatePainters, ScrewsSitInsetInTheFourCorners)
{
    const auto image = render(100, 60,
                              [](juce::Graphics& g) {
                                  QuentaLookAndFeel::drawScrews(g, { 0, 0, 100, 60 }, 4);
                              });
    // Top-left corners of the screws, each 13 px across with 4 px to the edges: 100 - 4 - 13 = 83
    // and 60 - 4 - 13 = 43.
    for (const auto corner :
         { juce::Point { 4, 4 }, juce::Point { 83, 4 }, juce::Point { 4, 43 }, juce::Point { 83, 43 } })
    {
        SCOPED_TRACE(corner.toString());
        // A lit metal head crossed by two dark lines through its centre.
        EXPECT_GT(image.getPixelAt(corner.x + 6, corner.y + 2).getBlue(), 0x40) << "head";
        // The middle of a 13 px head is 6 px in from its corner, where both dark lines meet. The
        // head itself is sampled 4 px above that, between them.
        EXPECT_LT(image.getPixelAt(corner.x + 6, corner.y + 6).getBlue(), 0x20) << "cross";
        EXPECT_EQ(image.getPixelAt(corner.x - 2, corner.y + 6), juce::Colours::black) << "left of the head";
        // Two pixels past the head's right side, which together with the pixel on the left limits
        // how wide it may be.
        EXPECT_EQ(image.getPixelAt(corner.x + 15, corner.y + 6), juce::Colours::black) << "right of the head";
    }
}
} // namespace
