// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/QuentalOveskaEditor.h"

#include "audio/Parameters.h"
#include "editor/Palette.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
juce::Image decodeImage(const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(juce::jmax(size, 0)));
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    g.drawText(text, area.toFloat(), justification, true);
}

// Anti-aliased letters may reach a pixel or two past the rectangle they are laid out in.
constexpr int readoutMargin = 3;
} // namespace

QuentalOveskaEditor::QuentalOveskaEditor(QuentalOveskaProcessor& p)
    : AudioProcessorEditor(p)
    , processorRef(p)
{
    setLookAndFeel(&theme);

    wordmarkImage = decodeImage(BinaryData::wordmark_png, BinaryData::wordmark_pngSize);
    dogImage = decodeImage(BinaryData::dog_png, BinaryData::dog_pngSize);

    for (std::size_t i = 0; i < numKnobs; ++i)
        setupKnob(knobs[i], knobTable[i]);

    // Item ID = choice index + 1; the attachment maps by position, so the order must be the list's.
    divisionBox.addItemList(divisionChoices(), 1);
    divisionBox.setTooltip(
        juce::String::fromUTF8(u8"Figura del eco cuando SYNC está prendido (sigue el tempo del DAW)."));
    addAndMakeVisible(divisionBox);
    divisionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processorRef.apvts, Params::division.id, divisionBox);

    syncButton.setClickingTogglesState(true);
    pingPongButton.setClickingTogglesState(true);
    syncButton.setTooltip(juce::String::fromUTF8(u8"Tiempo sincronizado al tempo del DAW (figuras) o libre en ms."));
    pingPongButton.setTooltip(juce::String::fromUTF8(u8"Los ecos van saltando de izquierda a derecha."));
    addAndMakeVisible(syncButton);
    addAndMakeVisible(pingPongButton);
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processorRef.apvts, Params::sync.id, syncButton);
    pingPongAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processorRef.apvts, Params::pingPong.id, pingPongButton);

    addAndMakeVisible(meterLeft);
    addAndMakeVisible(meterRight);

    setSize(900, 520);
    setResizable(true, true);
    setResizeLimits(780, 460, 1500, 900);

    startTimer(33);
}

QuentalOveskaEditor::~QuentalOveskaEditor()
{
    stopTimer();
    // The children are released after this body; none may still point at the theme by then.
    setLookAndFeel(nullptr);
}

void QuentalOveskaEditor::setupKnob(Knob& knob, const KnobEntry& entry)
{
    knob.slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 16);
    knob.slider.setTooltip(juce::String::fromUTF8(entry.tooltipUtf8));
    addAndMakeVisible(knob.slider);

    knob.label.setText(entry.caption, juce::dontSendNotification);
    knob.label.setJustificationType(juce::Justification::centred);
    knob.label.setColour(juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible(knob.label);

    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processorRef.apvts, entry.row->id, knob.slider);
}

//==============================================================================
void QuentalOveskaEditor::resized()
{
    faceplate = {};

    auto area = getLocalBounds().reduced(22, 18);
    area.removeFromBottom(8);
    headerArea = area.removeFromTop(54);
    titleArea = headerArea.reduced(10, 8);
    area.removeFromTop(8);
    meterPanelArea = area.removeFromRight(90);
    area.removeFromRight(8);
    echoPanelArea = area.removeFromTop(area.getHeight() / 2 - 4);
    area.removeFromTop(8);
    duckPanelArea = area;

    {
        auto inner = echoPanelArea.reduced(10);
        auto column = inner.removeFromLeft(130);
        column.removeFromTop(18);
        syncButton.setBounds(column.removeFromTop(30));
        column.removeFromTop(8);
        divisionBox.setBounds(column.removeFromTop(28));
        column.removeFromTop(8);
        pingPongButton.setBounds(column.removeFromTop(30));

        inner.removeFromLeft(10);
        layoutKnobs(KnobPanel::echo, inner);
    }

    {
        auto inner = duckPanelArea.reduced(10);
        // Room for the panel heading, as the echo panel's column leaves: without it the first
        // caption runs into "[ AGACHADO ]" once the window is narrower than about 900 pixels.
        inner.removeFromTop(18);
        duckReadoutArea = inner.removeFromBottom(26);
        inner.removeFromBottom(6);
        layoutKnobs(KnobPanel::duck, inner);
    }

    {
        auto inner = meterPanelArea.reduced(14, 12);
        inner.removeFromBottom(20);
        meterLeft.setBounds(inner.removeFromLeft(inner.getWidth() / 2 - 3));
        inner.removeFromLeft(6);
        meterRight.setBounds(inner);
    }
}

void QuentalOveskaEditor::layoutKnobs(KnobPanel panel, juce::Rectangle<int> area)
{
    const auto cellWidth = area.getWidth() / static_cast<int>(knobsIn(panel));
    for (std::size_t i = 0; i < numKnobs; ++i)
        if (knobTable[i].panel == panel)
            layoutKnob(knobs[i], area.removeFromLeft(cellWidth));
}

void QuentalOveskaEditor::layoutKnob(Knob& knob, juce::Rectangle<int> cell)
{
    const auto captionHeight = juce::jmin(cell.getHeight(), 16);
    const auto rest = cell.getHeight() - captionHeight;
    const auto knobSide = juce::jmax(juce::jmin(rest - 18, cell.getWidth()), 40);
    const auto sliderWidth = juce::jmax(knobSide, 56);
    const auto sliderHeight = knobSide + 18;

    knob.slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, sliderWidth, 16);

    // Integer halves round toward zero, so a slider bigger than its cell overhangs it evenly.
    const auto sliderY = cell.getY() + captionHeight + (rest - sliderHeight) / 2;
    const auto sliderX = cell.getX() + (cell.getWidth() - sliderWidth) / 2;
    knob.slider.setBounds(sliderX, sliderY, sliderWidth, sliderHeight);
    knob.label.setBounds(cell.getX(), sliderY - 16, cell.getWidth(), 16);
}

//==============================================================================
juce::String QuentalOveskaEditor::subtitleText(float delayMs)
{
    // Zero decimals asked of the framework means its default stream format: 166.667, not 167.
    return "DUCKING DELAY  -  " + juce::String(static_cast<double>(delayMs), 0) + " ms";
}

float QuentalOveskaEditor::gainReductionDb(float duckGain)
{
    // Written so that a gain that is not a number fails the test and reads as full reduction.
    if (duckGain > 0.0f)
        return juce::jmax(-30.0f, 20.0f * std::log10(duckGain));
    return -30.0f;
}

juce::String QuentalOveskaEditor::readoutText(float duckGain)
{
    return "AGACHADO " + juce::String(static_cast<double>(gainReductionDb(duckGain)), 1) + " dB";
}

float QuentalOveskaEditor::barFillWidth(float trackWidth, float reductionDb)
{
    return juce::jmax(0.0f, trackWidth * juce::jlimit(0.0f, 1.0f, -reductionDb / 30.0f));
}

juce::String QuentalOveskaEditor::footerText()
{
    return juce::URL(JucePlugin_ManufacturerWebsite).getDomain();
}

QuentalOveskaEditor::TitleStrip QuentalOveskaEditor::titleStrip() const
{
    // An image that is missing takes its gap with it, and the text moves left.
    TitleStrip strip;
    auto area = titleArea;
    if (dogImage.isValid())
    {
        strip.emblem = area.removeFromLeft(area.getHeight());
        area.removeFromLeft(8);
    }
    if (wordmarkImage.isValid())
    {
        strip.wordmark = area.removeFromLeft(200).reduced(0, 7);
        area.removeFromLeft(18);
    }
    strip.text = area;
    return strip;
}

void QuentalOveskaEditor::paintFaceplate(juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    QuentaLookAndFeel::drawChassis(g, bounds, 14.0f);
    QuentaLookAndFeel::drawSideRails(g, bounds);
    QuentaLookAndFeel::drawScrews(g, bounds, 12.0f);

    theme.drawPanel(g, headerArea.toFloat(), false, 8.0f);
    theme.drawPanel(g, echoPanelArea.toFloat(), true, 8.0f);
    theme.drawPanel(g, duckPanelArea.toFloat(), false, 8.0f);
    theme.drawPanel(g, meterPanelArea.toFloat(), true, 8.0f);

    // The panel painters leave a translucent colour behind, and images are drawn at its opacity.
    g.setOpacity(1.0f);
    const auto strip = titleStrip();
    if (dogImage.isValid())
        g.drawImage(dogImage, strip.emblem.toFloat(), juce::RectanglePlacement::centred);
    if (wordmarkImage.isValid())
        g.drawImage(wordmarkImage, strip.wordmark.toFloat(),
                    juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    g.setColour(theme.accentColours().glow);
    g.setFont(theme.themeFont(22.0f));
    drawText(g, "OVESKA", strip.text, juce::Justification::centredLeft);

    g.setColour(Palette::textDim);
    g.setFont(theme.themeFont(14.0f));
    drawText(g, "[ ECO ]", echoPanelArea.reduced(12, 6).removeFromTop(16), juce::Justification::centredLeft);
    drawText(g, "[ AGACHADO ]", duckPanelArea.reduced(12, 6).removeFromTop(16), juce::Justification::centredLeft);

    g.setFont(theme.themeFont(13.0f));
    drawText(g, "L    R", meterPanelArea.reduced(10).removeFromBottom(16), juce::Justification::centred);

    // Plain text: the window opens no web page. It ends 7 px before the bottom-right screw (which
    // starts 25 px from the right edge), so also before the resize corner in the last 18 px.
    drawText(g, footerText(), { 16, getHeight() - 19, getWidth() - 48, 16 }, juce::Justification::centredRight);
}

void QuentalOveskaEditor::paintReadouts(juce::Graphics& g) const
{
    g.setColour(Palette::textDim);
    g.setFont(theme.themeFont(15.0f));
    drawText(g, subtitleText(shownDelayMs), titleStrip().text, juce::Justification::centredRight);

    g.setFont(theme.themeFont(14.0f));
    const auto readout = duckReadoutArea.toFloat();
    const auto textWidth = juce::jmin(readout.getWidth(), 150.0f);
    const auto reductionDb = gainReductionDb(shownDuckGain);
    g.drawText(readoutText(shownDuckGain), readout.withWidth(textWidth), juce::Justification::centredLeft, true);
    const auto track = readout.withTrimmedLeft(textWidth);
    g.setColour(Palette::track);
    g.fillRoundedRectangle(track, 3.0f);
    g.setColour(theme.accentColours().glow);
    g.fillRoundedRectangle(track.withWidth(barFillWidth(track.getWidth(), reductionDb)), 3.0f);
}

QuentalOveskaEditor::FaceplateImage QuentalOveskaEditor::paintedFaceplate(float scale) const
{
    const auto width = juce::jmax(1, static_cast<int>(std::ceil(static_cast<float>(getWidth()) * scale)));
    const auto height = juce::jmax(1, static_cast<int>(std::ceil(static_cast<float>(getHeight()) * scale)));
    const auto paintedOver = [&](juce::Colour background)
    {
        juce::Image image { juce::Image::ARGB, width, height, false, juce::SoftwareImageType {} };
        juce::Graphics g { image };
        g.fillAll(background);
        g.addTransform(juce::AffineTransform::scale(scale));
        paintFaceplate(g);
        return image;
    };

    // Painted over black and over white. Where the two agree, the faceplate alone makes the pixel,
    // whatever lies behind the window. Where they differ (along the rounded corners) the background
    // shows through, and those pixels are painted directly over it: laying a partly clear image
    // over it would round differently.
    FaceplateImage painted { paintedOver(juce::Colours::black),
                             { juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType {} },
                             scale };
    const auto overWhite = paintedOver(juce::Colours::white);
    const juce::Image::BitmapData pixels { painted.opaque, juce::Image::BitmapData::readWrite };
    const juce::Image::BitmapData whitePixels { overWhite, juce::Image::BitmapData::readOnly };
    const juce::Image::BitmapData mask { painted.fringe, juce::Image::BitmapData::writeOnly };
    for (int y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        const auto* whiteRow = reinterpret_cast<const juce::PixelARGB*>(whitePixels.getLinePointer(y));
        auto* maskRow = mask.getLinePointer(y);
        for (int x = 0; x < width; ++x)
            if (row[x].getNativeARGB() != whiteRow[x].getNativeARGB())
            {
                row[x] = juce::PixelARGB {};
                maskRow[x] = 255;
            }
    }
    return painted;
}

void QuentalOveskaEditor::paint(juce::Graphics& g)
{
    // Where the window's edge falls inside a display pixel (an odd size at a scale of 1.5), that
    // pixel comes out of the framework's clipping otherwise than out of painting the whole window:
    // there everything is painted directly.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto fillsWholePixels = [scale](int length)
    {
        const auto scaled = static_cast<float>(length) * scale;
        return juce::exactlyEqual(std::floor(scaled), scaled);
    };
    if (!fillsWholePixels(getWidth()) || !fillsWholePixels(getHeight()))
    {
        faceplate = {};
        paintFaceplate(g);
        paintReadouts(g);
        return;
    }

    if (faceplate.opaque.isNull() || !juce::exactlyEqual(faceplate.scale, scale))
        faceplate = paintedFaceplate(scale);

    // Drawn a display pixel onto a display pixel: the framework blits an image whose transform is
    // a whole-pixel move.
    const auto toWindow = juce::AffineTransform::scale(1.0f / scale);
    g.drawImageTransformed(faceplate.opaque, toWindow);
    {
        const juce::Graphics::ScopedSaveState state { g };
        g.reduceClipRegion(faceplate.fringe, toWindow);
        if (!g.isClipEmpty())
            paintFaceplate(g);
    }
    paintReadouts(g);
}

void QuentalOveskaEditor::timerCallback()
{
    // A meter repaints only when it lights another number of segments: that is all it shows.
    for (auto [meter, levelDb] : { std::pair { &meterLeft, processorRef.levelLeftDb() },
                                   std::pair { &meterRight, processorRef.levelRightDb() } })
    {
        const auto shownBefore = QuentaLadderMeter::litSegments(meter->levelDb);
        meter->levelDb = levelDb;
        if (QuentaLadderMeter::litSegments(levelDb) != shownBefore)
            meter->repaint();
    }

    const auto synced = processorRef.apvts.getRawParameterValue(Params::sync.id)->load() > 0.5f;
    // Whichever of the two is not in effect is dimmed, never disabled: both stay playable.
    static_assert(knobIndexOf(Params::timeMs) < numKnobs, "the time knob is in the table");
    knobOf(Params::timeMs).slider.setAlpha(synced ? 0.4f : 1.0f);
    divisionBox.setAlpha(synced ? 1.0f : 0.4f);

    // Small steps accumulate until they show; the two values are always taken together, and each
    // readout whose value changed repaints its own area, with a margin for its letters' edges.
    const auto gain = processorRef.uiDuckGain.load();
    const auto delayMs = processorRef.uiDelayMs.load();
    if (std::abs(gain - shownDuckGain) > 0.003f || std::abs(delayMs - shownDelayMs) > 0.5f)
    {
        if (!juce::exactlyEqual(delayMs, shownDelayMs))
            repaint(titleStrip().text.expanded(readoutMargin));
        if (!juce::exactlyEqual(gain, shownDuckGain))
            repaint(duckReadoutArea.expanded(readoutMargin));
        shownDuckGain = gain;
        shownDelayMs = delayMs;
    }
}
