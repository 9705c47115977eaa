// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TapTempo.h"

std::optional<double> TapTempo::tap(double timeMs)
{
    // A clock that went backwards is as good as a long pause.
    if (!taps.empty() && (timeMs - taps.back() >= resetAfterMs || timeMs <= taps.back()))
        taps.clear();
    taps.push_back(timeMs);
    if (taps.size() > static_cast<size_t>(tapsKept))
        taps.erase(taps.begin());
    if (count() < tapsNeeded)
        return std::nullopt;
    const double averageGapMs = (taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
    return 60000.0 / averageGapMs;
}
