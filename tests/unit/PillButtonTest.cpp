// SPDX-License-Identifier: AGPL-3.0-or-later
// The pill button as it is painted: body fill, outline and caption for every state.
#include "common/RenderTesting.h"

#include "editor/Palette.h"
#include "editor/QuentaLookAndFeel.h"
#include "editor/QuentaPillButton.h"

namespace
{
using rendertesting::blendFit;
using rendertesting::colourNear;
using rendertesting::over;
using rendertesting::render;

constexpr int width = 120;
constexpr int height = 30;
// Caption ink is searched for only in x 6 to 113 and y 3 to 26, so that outline pixels near the
// edge are not mistaken for the caption.
const juce::Rectangle<int> captionArea { 6, 3, width - 12, height - 6 };

class PillButtonTest : public testing::Test
{
protected:
    // Members are destroyed in reverse order, so the theme, declared first, outlives the button
    // that may refer to it.
    QuentaLookAndFeel theme { Palette::accents };
    QuentaPillButton button { "SYNC" };

    void SetUp() override { button.setSize(width, height); }
};

TEST_F(PillButtonTest, CaptionIsTheButtonTextAndStartsSmall)
{
    EXPECT_EQ(button.getButtonText(), "SYNC");
    EXPECT_EQ(button.getName(), "SYNC");
    EXPECT_FALSE(button.largeCaption);
}

struct StateCase
{
    const char* name;
    bool on;
    juce::Button::ButtonState state;
    // Decides only whether the theme is attached. The expected colours ignore it, so they must be
    // the same without the theme.
    bool themed;
};

class PillButtonStates : public PillButtonTest, public testing::WithParamInterface<StateCase>
{
};

TEST_P(PillButtonStates, FillOutlineAndCaptionFollowTheState)
{
    const auto& c = GetParam();
    if (c.themed)
        button.setLookAndFeel(&theme);
    button.setToggleState(c.on, juce::dontSendNotification);
    button.setState(c.state);
    const auto image = render(button);
    // Detached as soon as the image exists, before the checks, so the button no longer refers to
    // the theme however they end.
    button.setLookAndFeel(nullptr);

    const auto highlighted = c.state != juce::Button::buttonNormal;
    const auto down = c.state == juce::Button::buttonDown;
    // When on, the fill is the glow at 16 % over black whatever the mouse does. When off, hover
    // and press share one fill, since both differ from buttonNormal.
    const auto fill = c.on ? over(juce::Colours::black, Palette::accents.glow.withAlpha(0.16f))
                           : over(juce::Colours::black, highlighted ? juce::Colour { 0xff2c2e36U } : Palette::panel);
    EXPECT_TRUE(colourNear(image.getPixelAt(3, height / 2), fill)) << "fill";

    // The outline is centred on x = 1: a 1 px line covers half of column 0, a 1.6 px line 0.8.
    const auto edge
        = c.on ? Palette::accents.glow.withAlpha(0.8f) : Palette::textDim.withAlpha((down ? 1.0f : 0.55f) * 0.5f);
    // When off, only a press strengthens the outline: column 0 gets textDim at 0.5 when pressed
    // (1.0 * 0.5) and at 0.275 otherwise (0.55 * 0.5), hover included.
    EXPECT_TRUE(colourNear(image.getPixelAt(0, height / 2), over(juce::Colours::black, edge), 3)) << "outline";

    const auto caption = c.on ? Palette::accents.glow : Palette::text;
    const auto strongest = rendertesting::strongestPixel(image, captionArea, fill);
    // Glyph edges are antialiased, so even the strongest pixel may not be the pure caption colour.
    // It is fitted as a mix of fill and caption colour: coverage above half shows real ink, a
    // small error shows the right colour.
    const auto fit = blendFit(strongest, fill, caption);
    EXPECT_GT(fit.coverage, 0.5f) << "caption ink " << strongest.toDisplayString(false);
    EXPECT_LE(fit.error, 4) << "caption ink " << strongest.toDisplayString(false) << " is not "
                            << caption.toDisplayString(false);
}

// Each case's name becomes the suffix of its test's name, so it must be unique and hold no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(States, PillButtonStates,
                         testing::Values(StateCase { "Off", false, juce::Button::buttonNormal, true },
                                         StateCase { "OffHovered", false, juce::Button::buttonOver, true },
                                         StateCase { "OffPressed", false, juce::Button::buttonDown, true },
                                         StateCase { "On", true, juce::Button::buttonNormal, true },
                                         StateCase { "OnHovered", true, juce::Button::buttonOver, true },
                                         StateCase { "OnPressed", true, juce::Button::buttonDown, true },
                                         StateCase { "OffOutsideTheTheme", false, juce::Button::buttonNormal, false },
                                         StateCase { "OnOutsideTheTheme", true, juce::Button::buttonNormal, false }),
                         [](const testing::TestParamInfo<StateCase>& param)
                         { return std::string { param.param.name }; });

struct CaptionCase
{
    const char* name;
    bool themed;
    bool large;
};

class PillButtonCaptions : public PillButtonTest, public testing::WithParamInterface<CaptionCase>
{
};

// The caption lands where the expected font, centred in (5, 1, w - 8, h), puts it: the theme's
// display font under the theme, else the context's own font, at 15 or 22 px.
TEST_P(PillButtonCaptions, UseTheExpectedFontAndHeight)
{
    const auto& c = GetParam();
    const auto captionHeight = c.large ? 22.0f : 15.0f;
    if (c.themed)
        button.setLookAndFeel(&theme);
    button.largeCaption = c.large;
    const auto image = render(button);
    button.setLookAndFeel(nullptr);

    const auto font
        = c.themed ? theme.themeFont(captionHeight) : juce::Font { juce::FontOptions {} }.withHeight(captionHeight);
    // The background is the panel colour because this button is off and not hovered. The text
    // rectangle runs from 5 to 115 and from 1 to 29, so its centre is (60, 15), that of the
    // button.
    const auto reference
        = render(width, height,
                 [&](juce::Graphics& g)
                 {
                     g.fillAll(Palette::panel);
                     g.setFont(font);
                     g.setColour(Palette::text);
                     g.drawText("SYNC", juce::Rectangle<float> { 5.0f, 1.0f, width - 10.0f, height - 2.0f },
                                juce::Justification::centred, true);
                 });

    const auto ink = rendertesting::differsFrom(Palette::panel, 40);
    const auto captionInk = rendertesting::inkBounds(image, captionArea, ink);
    // Were both images blank, the comparison below could pass without a caption, so empty bounds
    // stop the test here.
    ASSERT_FALSE(captionInk.isEmpty());
    EXPECT_EQ(captionInk, rendertesting::inkBounds(reference, captionArea, ink));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, PillButtonCaptions,
    testing::Values(CaptionCase { "Themed15", true, false }, CaptionCase { "Themed22", true, true },
                    CaptionCase { "Unthemed15", false, false }, CaptionCase { "Unthemed22", false, true }),
    [](const testing::TestParamInfo<CaptionCase>& param) { return std::string { param.param.name }; });

TEST_F(PillButtonTest, LargeCaptionIsTallerByTheRatioOfTheHeights)
{
    button.setLookAndFeel(&theme);
    const auto ink = rendertesting::differsFrom(Palette::panel, 40);
    const auto small = rendertesting::inkBounds(render(button), captionArea, ink);
    button.largeCaption = true;
    const auto large = rendertesting::inkBounds(render(button), captionArea, ink);
    button.setLookAndFeel(nullptr);

    ASSERT_GT(small.getHeight(), 0);
    // 22 / 15 is about 1.467, so ratios from about 1.317 to 1.617 pass. Ink bounds are whole
    // pixels: if the small caption is 11 px high, the large one may be 15 to 17 px.
    EXPECT_NEAR(static_cast<double>(large.getHeight()) / small.getHeight(), 22.0 / 15.0, 0.15);
}

} // namespace
