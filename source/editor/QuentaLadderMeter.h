// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A vertical level meter of 16 segments from -48 dB to 0 dB, 3 dB per segment, coloured by
// zone. It shows exactly the last level written: no peak hold, no decay; the owner writes
// levelDb and repaints.
class QuentaLadderMeter : public juce::Component
{
public:
    // It paints every one of its pixels, so what lies behind it is never painted for its repaints.
    QuentaLadderMeter() { setOpaque(true); }

    void paint(juce::Graphics&) override;

    // How many segments a level lights, from the bottom: what the meter shows of it.
    static int litSegments(float levelDb) noexcept;

    // dBFS; -48 and below lights nothing, 0 and above lights all.
    float levelDb = -100.0f;

    static constexpr int numSegments = 16;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuentaLadderMeter)
};
