// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's painting and its 33 ms refresh: readout and subtitle texts, the gain-reduction bar,
// repaint thresholds, dimming, meters, and where each piece of the faceplate lands at 900 x 520.
#include "unit/EditorFixture.h"

#include "common/MessagePump.h"
#include "editor/Palette.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <limits>
#include <map>
#include <optional>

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

    // Whether the last tick asked to have all of `area` repainted.
    bool repainted(Rect area) const { return recorder->partialRepaints.containsRectangle(area); }
    // Whether it asked to have any of it repainted.
    bool touched(Rect area) const { return recorder->partialRepaints.intersectsRectangle(area); }

    // Where the delay readout is drawn at 900 x 520, beside the title, and the gain-reduction readout.
    const Rect subtitleArea { 296, 26, 572, 38 };
    Rect readoutArea() const { return probe.duckReadoutArea(); }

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
        if (rendertesting::channelDistance(image.getPixelAt(x, 471), Palette::accents.glow) <= 40)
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
    EXPECT_EQ(recorder->wholeRepaints, 0);
    EXPECT_TRUE(repainted(subtitleArea));
    EXPECT_FALSE(touched(readoutArea())) << "the gain is still 1";
}

TEST_F(EditorStatus, RepaintsOnlyWhenAShownValueMovesPastItsThreshold)
{
    tick(); // takes gain 1.0 and 375 ms
    // Each readout repaints its own area when its shown value changes, and nothing else repaints
    // but the meters.
    const struct
    {
        float gain, delayMs;
        bool readoutRepaints, subtitleRepaints;
        float shownGain, shownDelayMs;
    } steps[] = {
        { 0.998f, 375.0f, false, false, 1.0f, 375.0f },
        { 0.996f, 375.0f, true, false, 0.996f, 375.0f },
        { 1.0f, 375.0f, true, false, 1.0f, 375.0f },
        { 1.0f, 375.4f, false, false, 1.0f, 375.0f },
        { 1.0f, 375.6f, false, true, 1.0f, 375.6f },
        // Creeping changes add up against the shown value; both values are taken together.
        { 0.998f, 375.9f, false, false, 1.0f, 375.6f },
        { 0.9965f, 375.9f, true, true, 0.9965f, 375.9f },
        // A value that is not a number never passes by itself...
        { notANumber, 375.9f, false, false, 0.9965f, 375.9f },
    };
    juce::RectangleList<int> mayRepaint { probe.meterLeft().getBounds() };
    mayRepaint.add(probe.meterRight().getBounds());
    mayRepaint.add(subtitleArea.expanded(4));
    mayRepaint.add(readoutArea().expanded(4));
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        publish(s.gain, s.delayMs);
        tick();
        EXPECT_EQ(recorder->wholeRepaints, 0);
        EXPECT_EQ(repainted(readoutArea()), s.readoutRepaints);
        EXPECT_EQ(touched(readoutArea()), s.readoutRepaints);
        EXPECT_EQ(repainted(subtitleArea), s.subtitleRepaints);
        EXPECT_EQ(touched(subtitleArea), s.subtitleRepaints);
        for (const auto& area : recorder->partialRepaints)
            EXPECT_TRUE(mayRepaint.containsRectangle(area)) << "also repainted " << area.toString();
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
    EXPECT_TRUE(repainted(readoutArea()));
    EXPECT_TRUE(repainted(subtitleArea));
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
        EXPECT_TRUE(rendertesting::colourNear(image.getPixelAt(766, 471),
                                              fill == 588 ? Palette::accents.glow : Palette::track));
        EXPECT_FALSE(rendertesting::colourNear(image.getPixelAt(178, 471), Palette::track, 4)) << "text column";
    }
}

TEST_F(EditorStatus, MetersTakeThePublishedLevelsOnEveryTickAndRepaintWhenTheyShowAnother)
{
    tick(); // the first tick takes the published delay and dims a control: that repaints more
    const struct
    {
        float left, right;
        bool leftRepaints, rightRepaints;
    } steps[] = {
        { -12.0f, -3.0f, true, true }, // 12 and 15 segments lit
        { -12.0f, -3.0f, false, false },  { -100.0f, 0.0f, true, true }, // none, and all 16
        { 6.0f, -48.0f, true, true },     { -12.5f, -48.5f, true, false }, // 12 lit again; still none on the right
        { -12.2f, -60.0f, false, false }, // other levels, the same segments lit
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE("tick " + std::to_string(i));
        // The audio thread publishes peaks; the meters show them in dB.
        processor.uiPeakLeft = juce::Decibels::decibelsToGain(step.left, -100.0f);
        processor.uiPeakRight = juce::Decibels::decibelsToGain(step.right, -100.0f);
        tick();
        EXPECT_NEAR(probe.meterLeft().levelDb, step.left, 1e-4f);
        EXPECT_NEAR(probe.meterRight().levelDb, step.right, 1e-4f);

        // A meter repaints whole, and only when it lights another number of segments; nothing
        // else repaints.
        EXPECT_EQ(recorder->wholeRepaints, 0);
        EXPECT_EQ(repainted(probe.meterLeft().getBounds()), step.leftRepaints);
        EXPECT_EQ(touched(probe.meterLeft().getBounds()), step.leftRepaints);
        EXPECT_EQ(repainted(probe.meterRight().getBounds()), step.rightRepaints);
        EXPECT_EQ(touched(probe.meterRight().getBounds()), step.rightRepaints);
        juce::RectangleList<int> meters { probe.meterLeft().getBounds() };
        meters.add(probe.meterRight().getBounds());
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

    // Peaks from -60 to -20 dBFS, a new one each time the meter has taken the last.
    auto published = 0.001f;
    processor.uiPeakLeft = published;
    int windowTicks = 0;
    clock.startTimer(33);
    messagepump::runUntil(
        [&]
        {
            if (juce::exactlyEqual(meter->levelDb, QuentalOveskaProcessor::levelDb(published)))
            {
                ++windowTicks;
                published = published < 0.1f ? published * 1.125f : 0.001f;
                processor.uiPeakLeft = published;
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
        hostSets(Params::sync.id, c.sync ? 1.0f : 0.0f);
        tick();
        EXPECT_FLOAT_EQ(probe.slider(0).getAlpha(), c.timeAlpha);
        EXPECT_FLOAT_EQ(probe.divisionBox().getAlpha(), c.boxAlpha);
        EXPECT_FLOAT_EQ(probe.caption(0).getAlpha(), 1.0f) << "the caption is never dimmed";
        EXPECT_TRUE(probe.slider(0).isEnabled() && probe.divisionBox().isEnabled()) << "dimmed, still playable";
    }
    // A switch shows on the next tick, not before.
    hostSets(Params::sync.id, 0.0f);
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
    EXPECT_TRUE(inkOf(image, { 296, 26, 200, 38 }, Palette::accents.glow));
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

// The faceplate is painted once into an image for the window's size and the display's scale. Laid
// over the window with the readouts, it gives every pixel that painting the whole window directly
// gives: over any background, at any size, at display scales of 1, 2 and 1.5, for the whole window
// and for the parts that a repaint asks for, corners included, where the background shows through.
// (Painting directly under a repaint's clip is no reference: the framework's path fills lose the
// last column inside the clip. The image's pixels are copied whole.)
TEST_F(EditorStatus, TheFaceplateImageGivesThePixelsOfPaintingDirectly)
{
    publish(0.5f, 166.6667f);
    tick();
    const auto painted = [this](float scale, std::optional<Rect> clip, juce::Colour background)
    {
        const auto width = static_cast<int>(std::ceil(static_cast<float>(editor->getWidth()) * scale));
        const auto height = static_cast<int>(std::ceil(static_cast<float>(editor->getHeight()) * scale));
        auto image = rendertesting::blankImage(width, height, background);
        juce::Graphics g { image };
        if (clip)
        {
            // A window's repaint, clipped to whole display pixels.
            g.reduceClipRegion((clip->toFloat() * scale).getSmallestIntegerContainer());
            g.addTransform(juce::AffineTransform::scale(scale));
            editor->paint(g);
        }
        else
        {
            g.addTransform(juce::AffineTransform::scale(scale));
            probe.paintDirectly(g);
        }
        return image;
    };

    for (const auto& size : { Rect { 0, 0, 900, 520 }, Rect { 0, 0, 901, 523 }, Rect { 0, 0, 780, 460 } })
    {
        editor->setSize(size.getWidth(), size.getHeight());
        const auto corner = [&size](int x, int y) { return Rect { x, y, 24, 24 }.getIntersection(size); };
        const struct
        {
            const char* what;
            Rect clip;
            juce::Colour background;
        } cases[] = {
            { "the whole window over black", size, juce::Colours::black },
            { "the whole window over white", size, juce::Colours::white },
            { "the top-left corner over white", corner(0, 0), juce::Colours::white },
            { "the bottom-right corner over grey", corner(size.getRight() - 24, size.getBottom() - 24),
              juce::Colours::grey },
            { "the gain-reduction readout", readoutArea().expanded(3), juce::Colours::black },
            { "the title strip", probe.titleArea(), juce::Colours::black },
        };
        for (const auto scale : { 1.0f, 2.0f, 1.5f })
        {
            std::map<juce::uint32, juce::Image> wholeWindowOver;
            for (const auto& c : cases)
            {
                SCOPED_TRACE(size.toString() + " at scale " + juce::String(scale) + ": " + c.what);
                // A window whose edge falls inside a display pixel (901 x 523 at 1.5) is painted
                // directly, as before. The framework's clipping then drops the last column of a
                // repaint's path fills, so only the whole window compares.
                const auto edgeInsideAPixel
                    = !juce::exactlyEqual(std::floor(static_cast<float>(size.getWidth()) * scale),
                                          static_cast<float>(size.getWidth()) * scale)
                    || !juce::exactlyEqual(std::floor(static_cast<float>(size.getHeight()) * scale),
                                           static_cast<float>(size.getHeight()) * scale);
                if (edgeInsideAPixel && c.clip != size)
                    continue;
                const auto area = (c.clip.toFloat() * scale).getSmallestIntegerContainer();
                auto& reference = wholeWindowOver[c.background.getARGB()];
                if (reference.isNull())
                    reference = painted(scale, std::nullopt, c.background);
                EXPECT_TRUE(rendertesting::identical(painted(scale, c.clip, c.background).getClippedImage(area),
                                                     reference.getClippedImage(area)));
            }
        }
    }
}

TEST_F(EditorStatus, WithoutImagesTheTitleTakesTheWholeTitleArea)
{
    probe.dogImage() = {};
    probe.wordmarkImage() = {};
    const auto image = paintOnly();
    const auto title = textInk(image, { 32, 26, 200, 38 });
    EXPECT_NEAR(title.getX(), 33, 3) << title.toString();
    EXPECT_TRUE(inkOf(image, { 32, 26, 200, 38 }, Palette::accents.glow));
}

//==============================================================================
// The window as the X server shows it, read back whole; empty when it cannot be read.
juce::Image windowPixels(juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer();
    auto* display = XOpenDisplay(nullptr);
    if (peer == nullptr || display == nullptr)
        return {};
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(peer->getNativeHandle()));
    const auto width = topLevel.getWidth();
    const auto height = topLevel.getHeight();
    juce::Image pixels;
    if (auto* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                AllPlanes, ZPixmap))
    {
        pixels = juce::Image { juce::Image::RGB, width, height, false, juce::SoftwareImageType {} };
        const juce::Image::BitmapData out { pixels, juce::Image::BitmapData::writeOnly };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto p = XGetPixel(image, x, y);
                out.setPixelColour(x, y,
                                   juce::Colour { static_cast<juce::uint8>((p >> 16) & 0xff),
                                                  static_cast<juce::uint8>((p >> 8) & 0xff),
                                                  static_cast<juce::uint8>(p & 0xff) });
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

// Pixels of the window that differ from the editor's own picture, leaving out those its painting
// leaves partly clear (the rounded corners), where the window's background shows.
int pixelsUnlike(const juce::Image& window, const juce::Image& painted)
{
    if (window.getBounds() != painted.getBounds())
        return window.getWidth() * window.getHeight() + 1;
    int differing = 0;
    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
        {
            const auto expected = painted.getPixelAt(x, y);
            if (expected.getAlpha() == 255 && window.getPixelAt(x, y) != expected)
                ++differing;
        }
    return differing;
}

// Puts the window on the X screen, where only the tests that take turns with it open windows (see
// tests/CMakeLists.txt).
class EditorOnScreen : public EditorTest
{
};
} // namespace

// With its timer running, the window on screen follows the published values: each readout
// repaints its own area, so one that repainted too little would leave its old text on screen.
TEST_F(EditorOnScreen, ShowsWhatTheEditorPaintsForEachPublishedValue)
{
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "needs an X display: run under xvfb-run (scripts/run-tests does)";
    editor->setTopLeftPosition(40, 40);
    editor->setVisible(true);
    editor->addToDesktop(0);
    ASSERT_TRUE(messagepump::runUntil([&] { return editor->isShowing(); }, 3000));

    const struct
    {
        float duckGain, delayMs;
    } steps[] = { { 1.0f, 375.0f }, { 0.5f, 375.0f }, { 0.5f, 166.6667f }, { 0.0316f, 3000.0f }, { 1.0f, 375.0f } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.duckGain) + ", " + juce::String(step.delayMs) + " ms");
        processor.uiDuckGain = step.duckGain;
        processor.uiDelayMs = step.delayMs;
        ASSERT_TRUE(
            messagepump::runUntil([&] { return juce::exactlyEqual(probe.shownDelayMs(), step.delayMs); }, 3000));
        const auto painted = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        int unlike = -1;
        EXPECT_TRUE(messagepump::runUntil(
            [&]
            {
                unlike = pixelsUnlike(windowPixels(*editor), painted);
                return unlike == 0;
            },
            5000))
            << unlike << " pixels of the window differ from the editor's picture";
    }
    editor->removeFromDesktop();
}
