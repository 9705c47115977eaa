// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/QuentaLadderMeter.h"

#include "editor/Palette.h"
#include "editor/QuentaLookAndFeel.h"

namespace
{
juce::Colour zoneColour(int segment, const AccentColours& accents)
{
    if (segment <= 10)
        return accents.glow;
    if (segment <= 13)
        return juce::Colours::yellow;
    return Palette::alert;
}
} // namespace

int QuentaLadderMeter::litSegments(float levelDb) noexcept
{
    // roundToInt rounds halves to even, so a level exactly on a segment's edge lights it only
    // when the count above it is even.
    const auto proportion = juce::jlimit(0.0f, 1.0f, (levelDb + 48.0f) / 48.0f);
    return juce::roundToInt(static_cast<float>(numSegments) * proportion);
}

void QuentaLadderMeter::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);

    const auto lit = litSegments(levelDb);

    // Stacked from the bottom with 1 px black gaps; what is left over stays black at the top, and
    // a meter too short for 1 px segments loses its upper ones to clipping.
    const auto height = getHeight();
    const auto segmentHeight = juce::jmax((height - (numSegments - 1)) / numSegments, 1);
    const auto& accents = QuentaLookAndFeel::accentColoursOf(*this);
    for (int i = 0; i < numSegments; ++i)
    {
        g.setColour(i < lit ? zoneColour(i, accents) : Palette::textDim.withAlpha(0.15f));
        g.fillRect(0, height - segmentHeight - i * (segmentHeight + 1), getWidth(), segmentHeight);
    }
}
