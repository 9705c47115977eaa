// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/QuentaPillButton.h"

#include "editor/Palette.h"
#include "editor/QuentaLookAndFeel.h"

QuentaPillButton::QuentaPillButton(const juce::String& caption)
    : juce::Button(caption)
{
}

QuentaPillButton::~QuentaPillButton() = default;

void QuentaPillButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float>(juce::jmax(getWidth() - 2, 0));
    const auto h = static_cast<float>(juce::jmax(getHeight() - 2, 0));
    const juce::Rectangle<float> body { 1.0f, 1.0f, w, h };
    constexpr auto cornerSize = 5.0f;
    const auto on = getToggleState();
    const auto& accents = QuentaLookAndFeel::accentColoursOf(*this);

    // Once on, the pill stays lit whatever the mouse does; off, hover only changes the fill and
    // pressing only the outline.
    if (on)
        g.setColour(accents.glow.withAlpha(0.16f));
    else if (highlighted)
        g.setColour(Palette::panel.brighter(0.15f));
    else
        g.setColour(Palette::panel);
    g.fillRoundedRectangle(body, cornerSize);

    if (on)
    {
        g.setColour(accents.glow);
        g.drawRoundedRectangle(body, cornerSize, 1.6f);
    }
    else
    {
        g.setColour(Palette::textDim.withAlpha(down ? 1.0f : 0.55f));
        g.drawRoundedRectangle(body, cornerSize, 1.0f);
    }

    // Outside the plug-in's theme the pill still paints, in whatever font the context has.
    const auto captionHeight = largeCaption ? 22.0f : 15.0f;
    if (const auto* theme = dynamic_cast<const QuentaLookAndFeel*>(&getLookAndFeel()))
        g.setFont(theme->themeFont(captionHeight));
    else
        g.setFont(g.getCurrentFont().withHeight(captionHeight));

    g.setColour(on ? accents.glow : Palette::text);
    g.drawText(getButtonText(), juce::Rectangle<float> { 5.0f, 1.0f, juce::jmax(w - 8.0f, 0.0f), h },
               juce::Justification::centred, true);
}
