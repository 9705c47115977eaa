// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// An editor on a fresh processor, and a probe into the editor's private parts for the tests.
#include "common/RenderTesting.h"

#include "audio/ParameterSet.h"
#include "audio/QuentalOveskaProcessor.h"
#include "editor/QuentalOveskaEditor.h"

#include <array>
#include <cmath>
#include <memory>

struct QuentalOveskaEditorProbe
{
    QuentalOveskaEditor& editor;

    // The knobs in layout order: time, feedback, low cut, high cut, wobble, duck, threshold, release, mix.
    static constexpr int numKnobs = 9;
    juce::Slider& slider(int knob) const { return knobs()[static_cast<size_t>(knob)]->slider; }
    juce::Label& caption(int knob) const { return knobs()[static_cast<size_t>(knob)]->label; }
    bool attached(int knob) const { return knobs()[static_cast<size_t>(knob)]->attachment != nullptr; }

    juce::ComboBox& divisionBox() const { return editor.divisionBox; }
    juce::Button& syncButton() const { return editor.syncButton; }
    juce::Button& pingPongButton() const { return editor.pingPongButton; }
    QuentaLadderMeter& meterLeft() const { return editor.meterLeft; }
    QuentaLadderMeter& meterRight() const { return editor.meterRight; }
    juce::TooltipWindow& tooltipWindow() const { return editor.tooltipWindow; }

    juce::Rectangle<int> headerArea() const { return editor.headerArea; }
    juce::Rectangle<int> titleArea() const { return editor.titleArea; }
    juce::Rectangle<int> echoPanelArea() const { return editor.echoPanelArea; }
    juce::Rectangle<int> duckPanelArea() const { return editor.duckPanelArea; }
    juce::Rectangle<int> meterPanelArea() const { return editor.meterPanelArea; }
    juce::Rectangle<int> duckReadoutArea() const { return editor.duckReadoutArea; }

    float shownDuckGain() const { return editor.shownDuckGain; }
    float shownDelayMs() const { return editor.shownDelayMs; }
    juce::Image& wordmarkImage() const { return editor.wordmarkImage; }
    juce::Image& dogImage() const { return editor.dogImage; }

    // Where a panel heading's letters fall: its 16 px strip, as wide as the text.
    juce::Rectangle<int> headingText(juce::Rectangle<int> panel, const juce::String& text) const
    {
        const auto width = juce::GlyphArrangement::getStringWidth(editor.theme.themeFont(14.0f), text);
        return panel.reduced(12, 6).removeFromTop(16).withWidth(static_cast<int>(std::ceil(width)));
    }

    // The editor's own painting done directly, without its faceplate image.
    void paintDirectly(juce::Graphics& g) const
    {
        editor.paintFaceplate(g);
        editor.paintReadouts(g);
    }

    // Places the time knob in `cell`, as resized() does for every knob.
    void layoutTimeKnob(juce::Rectangle<int> cell) const
    {
        QuentalOveskaEditor::layoutKnob(editor.knobOf(Params::timeMs), cell);
    }

private:
    std::array<QuentalOveskaEditor::Knob*, numKnobs> knobs() const
    {
        std::array<QuentalOveskaEditor::Knob*, numKnobs> all {};
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = &editor.knobs.at(i);
        return all;
    }
};

class EditorTest : public testing::Test
{
protected:
    static std::unique_ptr<QuentalOveskaEditor> openEditor(QuentalOveskaProcessor& p)
    {
        // Through the processor, as a host gets it.
        return std::unique_ptr<QuentalOveskaEditor>(dynamic_cast<QuentalOveskaEditor*>(p.createEditor()));
    }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *processor.apvts.getParameter(id); }
    float rawValue(const juce::String& id) { return processor.apvts.getRawParameterValue(id)->load(); }

    // Sets a parameter as host automation does: normalised, with notification.
    void hostSets(const juce::String& id, float realValue)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(realValue));
    }

    // The editor's own painting, without its children.
    juce::Image paintOnly()
    {
        return rendertesting::render(editor->getWidth(), editor->getHeight(),
                                     [this](juce::Graphics& g) { editor->paint(g); });
    }

    QuentalOveskaProcessor processor;
    std::unique_ptr<QuentalOveskaEditor> editor = openEditor(processor);
    QuentalOveskaEditorProbe probe { *editor };
};
