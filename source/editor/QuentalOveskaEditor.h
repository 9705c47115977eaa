// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audio/QuentalOveskaProcessor.h"
#include "editor/KnobTable.h"
#include "editor/Palette.h"
#include "editor/QuentaLadderMeter.h"
#include "editor/QuentaLookAndFeel.h"
#include "editor/QuentaPillButton.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The plug-in's window: a rack faceplate with the echo panel, the duck panel with its
// gain-reduction readout, and two output meters. Every control is bound to a parameter through an
// attachment; a 33 ms timer carries the audio thread's published values into the window.
class QuentalOveskaEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit QuentalOveskaEditor(QuentalOveskaProcessor&);
    ~QuentalOveskaEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // Public so that a test can stand in for the clock.
    void timerCallback() override;

    // What paint() shows, as pure functions of the displayed values.
    static juce::String subtitleText(float delayMs);
    static float gainReductionDb(float duckGain);
    static juce::String readoutText(float duckGain);
    static float barFillWidth(float trackWidth, float gainReductionDb);
    // The maker's web address without its scheme, as the footer shows it.
    static juce::String footerText();

private:
    friend struct QuentalOveskaEditorProbe;

    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void setupKnob(Knob&, const KnobEntry&);
    static void layoutKnob(Knob&, juce::Rectangle<int> cell);
    // Lays out the knobs of one panel side by side in `area`, in the table's order.
    void layoutKnobs(KnobPanel, juce::Rectangle<int> area);
    Knob& knobOf(const Params::Row& row) { return knobs[knobIndexOf(row)]; }

    // Where the title strip's pieces go: the emblem, the wordmark (empty without their images) and
    // the text, with the title at its left and the delay readout at its right.
    struct TitleStrip
    {
        juce::Rectangle<int> emblem, wordmark, text;
    };
    TitleStrip titleStrip() const;

    // What changes only with the window's size: chassis, rails, screws, panels, the title strip
    // but for its delay readout, the panel headings, the meter caption and the footer.
    void paintFaceplate(juce::Graphics&) const;
    // What the timer changes: the delay readout and the gain-reduction readout with its bar.
    void paintReadouts(juce::Graphics&) const;

    // The faceplate painted once for the window's size and the display's scale: every pixel it
    // makes alone, and a mask of those where what lies behind the window shows through.
    struct FaceplateImage
    {
        juce::Image opaque, fringe;
        float scale = 0.0f;
    };
    FaceplateImage paintedFaceplate(float scale) const;

    QuentalOveskaProcessor& processorRef;
    // Its accents are this window's own: another window's theme never recolours it.
    QuentaLookAndFeel theme { Palette::accents };
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::Image wordmarkImage;
    juce::Image dogImage;

    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> echoPanelArea;
    juce::Rectangle<int> duckPanelArea;
    juce::Rectangle<int> meterPanelArea;
    juce::Rectangle<int> titleArea;
    juce::Rectangle<int> duckReadoutArea;

    std::array<Knob, numKnobs> knobs; // as knobTable

    juce::ComboBox divisionBox;
    QuentaPillButton syncButton { "SYNC" };
    QuentaPillButton pingPongButton { "PING-PONG" };

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> divisionAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> pingPongAttachment;

    QuentaLadderMeter meterLeft;
    QuentaLadderMeter meterRight;

    // What the window shows; only the timer writes them, so paint() never touches the atomics.
    float shownDuckGain = 1.0f;
    float shownDelayMs = 0.0f;

    // Made by the first paint after a resize, at the scale that paint draws at.
    FaceplateImage faceplate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuentalOveskaEditor)
};
