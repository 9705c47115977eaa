// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

// A tempo tapped in: the average gap between the taps since the last long pause, once there are
// enough of them to trust. A few taps cannot tell a tempo from a stumble.
class TapTempo
{
public:
    static constexpr int tapsNeeded = 4;
    // A gap this long or longer starts a new count: the slowest tempo that can be tapped is just
    // over 30 BPM.
    static constexpr double resetAfterMs = 2000.0;
    // Only the latest taps count, so that the tempo follows a player who speeds up.
    static constexpr int tapsKept = 16;

    // Notes a tap at `timeMs` (any clock in milliseconds); the tempo in BPM once there are enough.
    std::optional<double> tap(double timeMs);
    int count() const { return static_cast<int>(taps.size()); }

private:
    std::vector<double> taps;
};
