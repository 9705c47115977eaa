// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/QuentaLadderMeter.h"

#include "editor/Palette.h"

namespace
{
juce::Colour zoneColour(int segment)
{
    if (segment <= 10)
        return Palette::accentGlow;
    if (segment <= 13)
        return juce::Colours::yellow;
    return Palette::alert;
}
} // namespace

void QuentaLadderMeter::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);

    // roundToInt rounds halves to even, so a level exactly on a segment's edge lights it only
    // when the count above it is even.
    const auto proportion = juce::jlimit(0.0f, 1.0f, (levelDb + 48.0f) / 48.0f);
    const auto lit = juce::roundToInt(static_cast<float>(numSegments) * proportion);

    // Stacked from the bottom with 1 px black gaps; what is left over stays black at the top, and
    // a meter too short for 1 px segments loses its upper ones to clipping.
    const auto height = getHeight();
    const auto segmentHeight = juce::jmax((height - (numSegments - 1)) / numSegments, 1);
    for (int i = 0; i < numSegments; ++i)
    {
        g.setColour(i < lit ? zoneColour(i) : Palette::textDim.withAlpha(0.15f));
        g.fillRect(0, height - segmentHeight - i * (segmentHeight + 1), getWidth(), segmentHeight);
    }
}
