// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppTempo.h"

#include <cmath>

namespace
{
const char* const bpmKey = "tempoBpm";
const char* const tappedKey = "tempoTapped";

double tenths(double bpm)
{
    // Rounds to a tenth: 97.46 becomes 974.6, then 975, then 97.5.
    return std::round(bpm * 10.0) / 10.0;
}
} // namespace

juce::String tempoText(TempoSource source, double bpm)
{
    const auto number = juce::String(bpm, 1) + " BPM";
    switch (source)
    {
    case TempoSource::jack:
        return "JACK " + number;
    case TempoSource::tapped:
        return "Tap " + number;
    case TempoSource::typed:
        break;
    }
    return number;
}

AppTempo::AppTempo(juce::PropertySet* settingsToUse)
    : settings(settingsToUse)
{
    if (settings == nullptr)
        return;
    // A damaged or hand-edited value falls back to the default rather than to a tempo nobody chose.
    const auto kept = parse(settings->getValue(bpmKey));
    if (kept.has_value())
    {
        // The tapped flag is read only with a usable tempo, so the default always counts as typed.
        current = *kept;
        tapped = settings->getBoolValue(tappedKey, false);
    }
}

std::optional<double> AppTempo::parse(const juce::String& typed)
{
    auto text = typed.trim();
    if (text.endsWithIgnoreCase("bpm"))
        text = text.dropLastCharacters(3).trim();
    // Signs, exponents and commas are refused. Two dots are caught because the first and last
    // positions differ; with no dot both are -1.
    if (text.isEmpty() || !text.containsOnly("0123456789.") || text.indexOfChar('.') != text.lastIndexOfChar('.'))
        return std::nullopt;
    // Rounded before the range check, so "19.96" counts as 20.0 and passes, while "19.94" gives
    // 19.9 and is refused. A lone "." reads as 0 and fails there too.
    const auto bpm = tenths(text.getDoubleValue());
    if (!(bpm >= minBpm && bpm <= maxBpm))
        return std::nullopt;
    return bpm;
}

void AppTempo::setTyped(double bpm)
{
    set(bpm, false);
}

bool AppTempo::tap(double timeMs)
{
    const auto bpm = taps.tap(timeMs);
    if (!bpm.has_value())
        return false;
    set(*bpm, true);
    return true;
}

void AppTempo::set(double bpm, bool wasTapped)
{
    current = tenths(juce::jlimit(minBpm, maxBpm, bpm));
    tapped = wasTapped;
    if (settings != nullptr)
    {
        // Written with one decimal, a form parse() reads back to the same tempo on the next start.
        settings->setValue(bpmKey, juce::String(current.load(), 1));
        settings->setValue(tappedKey, wasTapped);
    }
}
