// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "TapTempo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <optional>

// Where the tempo in use comes from, and the strip's words for it: "JACK 90.0 BPM" for the JACK
// transport's, "Tap 97.5 BPM" for a tapped one, "120.0 BPM" for one typed in (or the default).
enum class TempoSource
{
    typed,
    tapped,
    jack
};
juce::String tempoText(TempoSource source, double bpm);

// The app's own tempo, used while no JACK transport gives one: typed in or tapped, kept in the
// app's settings between runs (not in the plug-in's state, which the formats share).
class AppTempo
{
public:
    static constexpr double minBpm = 20.0, maxBpm = 300.0, defaultBpm = 120.0;

    // Reads the tempo kept in `settings` (may be null: nothing is kept).
    explicit AppTempo(juce::PropertySet* settings);

    double bpm() const { return current.load(); }
    TempoSource source() const { return tapped.load() ? TempoSource::tapped : TempoSource::typed; }
    // Audio thread: the tempo as one atomic read.
    const std::atomic<double>& bpmForAudio() const { return current; }
    const std::atomic<bool>& tappedForAudio() const { return tapped; }

    // What a user typed: "100", "97.5", "100 bpm". Empty for anything that is not a tempo in range.
    static std::optional<double> parse(const juce::String& typed);
    // Sets a typed tempo (kept within range, to a tenth of a BPM, as it is shown).
    void setTyped(double bpm);
    // A tap at `timeMs`; once enough taps are in, the tapped tempo takes over. True when it did.
    bool tap(double timeMs);
    int tapsSoFar() const { return taps.count(); }

private:
    void set(double bpm, bool wasTapped);

    juce::PropertySet* settings;
    TapTempo taps;
    std::atomic<double> current { defaultBpm };
    std::atomic<bool> tapped { false };
};
