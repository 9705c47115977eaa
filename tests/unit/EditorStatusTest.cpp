// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's painting and its 33 ms refresh: readout and subtitle texts, the gain-reduction bar,
// repaint thresholds, dimming, meters, and where each piece of the faceplate lands at 900 x 520.
#include "unit/EditorFixture.h"

#include "common/MessagePump.h"
#include "editor/Palette.h"

#include <limits>

namespace
{
using rendertesting::blendFit;
using rendertesting::inkBounds;
using Rect = juce::Rectangle<int>;

const auto notANumber = std::numeric_limits<float>::quiet_NaN();

// Stands in for the window's backing store: counts what the editor asks to have repainted.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint(juce::Graphics&) override { }
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return true;
    }
    bool invalidate(const Rect& area) override
    {
        partialRepaints.add(area);
        return true;
    }
    void releaseResources() override { }

    int wholeRepaints = 0;
    juce::RectangleList<int> partialRepaints;
};

class EditorStatus : public EditorTest
{
protected:
    void SetUp() override
    {
        editor->setVisible(true);
        editor->setCachedComponentImage(recorder); // the editor owns it from here
    }

    void publish(float duckGain, float delayMs)
    {
        processor.uiDuckGain = duckGain;
        processor.uiDelayMs = delayMs;
    }

    void tick()
    {
        recorder->wholeRepaints = 0;
        recorder->partialRepaints.clear();
        editor->timerCallback();
    }

    RepaintRecorder* recorder = new RepaintRecorder;
};

// The pixel's reading as `colour` laid over `background`; passes for a glyph's solid core.
testing::AssertionResult inkOf(const juce::Image& image, Rect area, juce::Colour colour)
{
    const auto background = image.getPixelAt(area.getX(), area.getBottom() - 1);
    const auto ink = rendertesting::strongestPixel(image, area, background);
    const auto fit = blendFit(ink, background, colour);
    if (fit.coverage > 0.6f && fit.error <= 8)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "strongest pixel " << ink.toDisplayString(false) << " over "
                                       << background.toDisplayString(false) << " is not "
                                       << colour.toDisplayString(false) << " (coverage " << fit.coverage << ", error "
                                       << fit.error << ")";
}

Rect textInk(const juce::Image& image, Rect area)
{
    const auto background = image.getPixelAt(area.getX(), area.getBottom() - 1);
    return inkBounds(image, area, rendertesting::differsFrom(background, 30));
}

// Pixels of the readout bar's middle row that show the fill colour.
int barFillPixels(const juce::Image& image)
{
    int count = 0;
    for (int x = 182; x < 770; ++x)
        if (rendertesting::channelDistance(image.getPixelAt(x, 471), Palette::accentGlow) <= 40)
            ++count;
    return count;
}

//==============================================================================
TEST(EditorTexts, ReadoutTextAndBarFillForEachGain)
{
    const struct
    {
        float gain;
        const char* text;
        float fillOf588;
    } cases[] = {
        { 1.0f, "AGACHADO 0.0 dB", 0.0f },           { 0.5f, "AGACHADO -6.0 dB", 118.0f },
        { 0.25f, "AGACHADO -12.0 dB", 236.0f },      { 0.998f, "AGACHADO -0.0 dB", 0.34f },
        { 0.0316f, "AGACHADO -30.0 dB", 588.0f },    { 0.001f, "AGACHADO -30.0 dB", 588.0f },
        { 0.0f, "AGACHADO -30.0 dB", 588.0f },       { -0.5f, "AGACHADO -30.0 dB", 588.0f },
        { notANumber, "AGACHADO -30.0 dB", 588.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(QuentalOveskaEditor::readoutText(c.gain), c.text);
        const auto db = QuentalOveskaEditor::gainReductionDb(c.gain);
        EXPECT_TRUE(db >= -30.0f && db <= 0.0f) << db;
        EXPECT_NEAR(QuentalOveskaEditor::barFillWidth(588.0f, db), c.fillOf588, 0.05f);
    }
}

TEST(EditorTexts, SubtitleShowsTheDelayInTheFrameworksDefaultNumberFormat)
{
    const std::pair<float, const char*> cases[] = { { 375.0f, "DUCKING DELAY  -  375 ms" },
                                                    { 166.6667f, "DUCKING DELAY  -  166.667 ms" },
                                                    { 2500.0f, "DUCKING DELAY  -  2500 ms" },
                                                    { 3000.0f, "DUCKING DELAY  -  3000 ms" },
                                                    { 0.0f, "DUCKING DELAY  -  0 ms" } };
    for (const auto& [delayMs, text] : cases)
        EXPECT_EQ(QuentalOveskaEditor::subtitleText(delayMs), text);
}

TEST(EditorTexts, FooterShowsTheMakersDomain)
{
    EXPECT_EQ(QuentalOveskaEditor::footerText(), "quentalabs.com");
}

//==============================================================================
TEST_F(EditorStatus, BeforeTheFirstTickTheConstructorsValuesShow)
{
    EXPECT_FLOAT_EQ(probe.shownDuckGain(), 1.0f);
    EXPECT_FLOAT_EQ(probe.shownDelayMs(), 0.0f);
    EXPECT_FLOAT_EQ(probe.slider(0).getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(probe.divisionBox().getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(probe.meterLeft().levelDb, -100.0f);
    EXPECT_FLOAT_EQ(probe.meterRight().levelDb, -100.0f);
    EXPECT_EQ(barFillPixels(paintOnly()), 0) << "no ducking, empty bar";

    tick();
    EXPECT_FLOAT_EQ(probe.shownDelayMs(), 375.0f) << "the processor's first published delay";
    EXPECT_EQ(recorder->wholeRepaints, 1);
}

TEST_F(EditorStatus, RepaintsOnlyWhenAShownValueMovesPastItsThreshold)
{
    tick(); // takes gain 1.0 and 375 ms
    const struct
    {
        float gain, delayMs;
        bool repaints;
        float shownGain, shownDelayMs;
    } steps[] = {
        { 0.998f, 375.0f, false, 1.0f, 375.0f },
        { 0.996f, 375.0f, true, 0.996f, 375.0f },
        { 1.0f, 375.0f, true, 1.0f, 375.0f },
        { 1.0f, 375.4f, false, 1.0f, 375.0f },
        { 1.0f, 375.6f, true, 1.0f, 375.6f },
        // Creeping changes add up against the shown value; both values are taken together.
        { 0.998f, 375.9f, false, 1.0f, 375.6f },
        { 0.9965f, 375.9f, true, 0.9965f, 375.9f },
        // A value that is not a number never passes by itself...
        { notANumber, 375.9f, false, 0.9965f, 375.9f },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        publish(s.gain, s.delayMs);
        tick();
        EXPECT_EQ(recorder->wholeRepaints, s.repaints ? 1 : 0);
        EXPECT_FLOAT_EQ(probe.shownDuckGain(), s.shownGain);
        EXPECT_FLOAT_EQ(probe.shownDelayMs(), s.shownDelayMs);
    }
}

TEST_F(EditorStatus, AGainThatIsNotANumberShowsFullReductionOnceTheDelayMoves)
{
    tick();
    publish(0.5f, 375.0f);
    tick();
    EXPECT_NEAR(barFillPixels(paintOnly()), 118, 1);

    // ...and comes in with the other value when that one moves.
    publish(notANumber, 377.0f);
    tick();
    EXPECT_EQ(recorder->wholeRepaints, 1);
    EXPECT_TRUE(std::isnan(probe.shownDuckGain()));
    EXPECT_EQ(barFillPixels(paintOnly()), 588) << "full bar";
}

TEST_F(EditorStatus, BarFillFollowsTheShownGainAt900x520)
{
    const std::pair<float, int> cases[] = { { 0.5f, 118 }, { 1.0f, 0 }, { 0.0316f, 588 }, { 0.25f, 236 } };
    for (const auto& [gain, fill] : cases)
    {
        SCOPED_TRACE(gain);
        publish(gain, 375.0f);
        tick();
        const auto image = paintOnly();
        EXPECT_NEAR(barFillPixels(image), fill, 1);
        // The track is there whatever the fill: 588 px from x = 182 (738 - 150).
        EXPECT_TRUE(
            rendertesting::colourNear(image.getPixelAt(766, 471), fill == 588 ? Palette::accentGlow : Palette::track));
        EXPECT_FALSE(rendertesting::colourNear(image.getPixelAt(178, 471), Palette::track, 4)) << "text column";
    }
}

TEST_F(EditorStatus, MetersTakeThePublishedLevelsOnEveryTick)
{
    tick(); // the first tick takes the published delay and dims a control: that repaints more
    const std::pair<float, float> levels[]
        = { { -12.0f, -3.0f }, { -12.0f, -3.0f }, { -100.0f, 0.0f }, { 6.0f, -48.0f } };
    for (size_t i = 0; i < std::size(levels); ++i)
    {
        const auto [left, right] = levels[i];
        SCOPED_TRACE("tick " + std::to_string(i));
        processor.uiLevelLeftDb = left;
        processor.uiLevelRightDb = right;
        tick();
        EXPECT_FLOAT_EQ(probe.meterLeft().levelDb, left);
        EXPECT_FLOAT_EQ(probe.meterRight().levelDb, right);

        // Only the meters repaint, whole, even when nothing changed.
        EXPECT_EQ(recorder->wholeRepaints, 0);
        juce::RectangleList<int> meters { probe.meterLeft().getBounds() };
        meters.add(probe.meterRight().getBounds());
        EXPECT_TRUE(recorder->partialRepaints.containsRectangle(probe.meterLeft().getBounds()));
        EXPECT_TRUE(recorder->partialRepaints.containsRectangle(probe.meterRight().getBounds()));
        for (const auto& area : recorder->partialRepaints)
            EXPECT_TRUE(meters.containsRectangle(area)) << "also repainted " << area.toString();
    }
}

// The window's clock, counted in the real message loop against a 33 ms timer of the test's own:
// the meters take a newly published level once per tick of the window, as often as that timer
// ticks. Both run on the same clock and message loop, so a busy machine slows both alike.
TEST_F(EditorTest, TheWindowTakesThePublishedValuesEvery33Milliseconds)
{
    QuentaLadderMeter* meter = nullptr;
    for (auto* child : editor->getChildren())
        if ((meter = dynamic_cast<QuentaLadderMeter*>(child)) != nullptr)
            break;
    ASSERT_NE(meter, nullptr);

    struct Clock : juce::Timer
    {
        int ticks = 0;
        void timerCallback() override { ++ticks; }
    } clock;

    auto published = -60.0f;
    processor.uiLevelLeftDb = published;
    int windowTicks = 0;
    clock.startTimer(33);
    messagepump::runUntil(
        [&]
        {
            if (juce::exactlyEqual(meter->levelDb, published))
            {
                ++windowTicks;
                published = published < -20.0f ? published + 1.0f : -60.0f;
                processor.uiLevelLeftDb = published;
            }
            return clock.ticks >= 60;
        },
        20000);
    clock.stopTimer();

    ASSERT_GE(clock.ticks, 60);
    const auto ratio = (double)windowTicks / (double)clock.ticks;
    EXPECT_GT(ratio, 0.9) << windowTicks << " ticks of the window against " << clock.ticks;
    EXPECT_LT(ratio, 1.1) << windowTicks << " ticks of the window against " << clock.ticks;
}

TEST_F(EditorStatus, DimsWhicheverTimeControlIsNotInEffect)
{
    const struct
    {
        bool sync;
        float timeAlpha, boxAlpha;
    } cases[] = { { true, 0.4f, 1.0f }, { false, 1.0f, 0.4f }, { true, 0.4f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sync ? "sync on" : "sync off");
        hostSets(ParamIDs::sync, c.sync ? 1.0f : 0.0f);
        tick();
        EXPECT_FLOAT_EQ(probe.slider(0).getAlpha(), c.timeAlpha);
        EXPECT_FLOAT_EQ(probe.divisionBox().getAlpha(), c.boxAlpha);
        EXPECT_FLOAT_EQ(probe.caption(0).getAlpha(), 1.0f) << "the caption is never dimmed";
        EXPECT_TRUE(probe.slider(0).isEnabled() && probe.divisionBox().isEnabled()) << "dimmed, still playable";
    }
    // A switch shows on the next tick, not before.
    hostSets(ParamIDs::sync, 0.0f);
    EXPECT_FLOAT_EQ(probe.slider(0).getAlpha(), 0.4f);
}

//==============================================================================
TEST_F(EditorStatus, FaceplatePiecesLandWhereTheyBelongAt900x520)
{
    publish(0.5f, 375.0f);
    tick();
    const auto image = paintOnly();

    EXPECT_FALSE(rendertesting::colourNear(image.getPixelAt(450, 8), juce::Colours::black, 8)) << "chassis";

    // Emblem: black artwork centred in (32, 26, 38, 38), drawn about 33.6 x 38.
    const auto emblem = inkBounds(image, { 22, 18, 70, 54 }, [](juce::Colour c) { return c.getBrightness() < 0.03f; });
    EXPECT_TRUE(Rect(32, 26, 38, 38).contains(emblem)) << emblem.toString();
    EXPECT_NEAR(emblem.toFloat().getCentreX(), 51.0f, 1.5f) << emblem.toString();
    EXPECT_NEAR(emblem.toFloat().getCentreY(), 45.0f, 1.5f) << emblem.toString();

    // Wordmark: light artwork at the left of (78, 33, 200, 24), about 92.6 px wide.
    const auto wordmark
        = inkBounds(image, { 72, 18, 220, 54 }, [](juce::Colour c) { return c.getBrightness() > 0.6f; });
    EXPECT_TRUE(Rect(78, 33, 200, 24).contains(wordmark)) << wordmark.toString();
    EXPECT_LE(wordmark.getX(), 80);
    EXPECT_NEAR(wordmark.getRight(), 170, 3) << wordmark.toString();

    // Title at the left and subtitle at the right of (296, 26, 572, 38).
    const auto title = textInk(image, { 296, 26, 200, 38 });
    EXPECT_NEAR(title.getX(), 297, 3) << title.toString();
    EXPECT_TRUE(inkOf(image, { 296, 26, 200, 38 }, Palette::accentGlow));
    const auto subtitle = textInk(image, { 600, 26, 268, 38 });
    EXPECT_NEAR(subtitle.getRight(), 867, 3) << subtitle.toString();
    EXPECT_TRUE(inkOf(image, { 600, 26, 268, 38 }, Palette::textDim));

    // Headings, left-aligned in their 16 px strips.
    for (const auto& heading : { Rect { 34, 86, 734, 16 }, Rect { 34, 297, 734, 16 } })
    {
        SCOPED_TRACE(heading.toString());
        const auto ink = textInk(image, heading.expanded(0, 2));
        EXPECT_NEAR(ink.getX(), 35, 3) << ink.toString();
        EXPECT_TRUE(heading.expanded(0, 1).contains(ink)) << ink.toString();
        EXPECT_TRUE(inkOf(image, heading, Palette::textDim));
    }

    // Readout text at the left of the readout strip.
    const auto readout = textInk(image, { 32, 458, 150, 26 });
    EXPECT_NEAR(readout.getX(), 33, 3) << readout.toString();
    EXPECT_TRUE(inkOf(image, { 32, 458, 150, 26 }, Palette::textDim));

    // Meter caption centred in (798, 468, 70, 16).
    const auto caption = textInk(image, { 798, 466, 70, 20 });
    EXPECT_NEAR(caption.toFloat().getCentreX(), 833.0f, 2.0f) << caption.toString();

    // Footer: the domain at the right of (16, 501, 852, 16), nothing at its left. (Read left of
    // the bottom-right screw, which starts at x 875.)
    const auto footer = textInk(image, { 300, 499, 575, 20 });
    EXPECT_NEAR(footer.getRight(), 867, 3) << footer.toString();
    EXPECT_GT(footer.getX(), 700) << footer.toString();
    EXPECT_TRUE(textInk(image, { 40, 499, 600, 20 }).isEmpty());
    EXPECT_TRUE(inkOf(image, { 700, 501, 168, 16 }, Palette::textDim));
}

TEST_F(EditorStatus, WithoutImagesTheTitleTakesTheWholeTitleArea)
{
    probe.dogImage() = {};
    probe.wordmarkImage() = {};
    const auto image = paintOnly();
    const auto title = textInk(image, { 32, 26, 200, 38 });
    EXPECT_NEAR(title.getX(), 33, 3) << title.toString();
    EXPECT_TRUE(inkOf(image, { 32, 26, 200, 38 }, Palette::accentGlow));
}
} // namespace
