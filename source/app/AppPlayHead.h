// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AppTempo.h"
#include "JackTransport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

// The app's play head: the tempo the processor plays at. The JACK transport's while a timebase
// master gives one, otherwise the app's own. The processor asks once per block, on the audio
// thread: nothing here allocates, locks or blocks.
class AppPlayHead : public juce::AudioPlayHead
{
public:
    // A locate, or a cycle in which the master has not filled in the tempo, keeps the JACK tempo;
    // after this long without one (the master has gone), the app's own tempo plays again.
    static constexpr double jackHoldMs = 1000.0;

    AppPlayHead(const JackTransport& transport, const AppTempo& ownTempo);

    juce::Optional<PositionInfo> getPosition() const override;

    struct Choice
    {
        double bpm;
        TempoSource source;
    };
    // The tempo for a block at `nowMs` (a monotonic clock) given what the transport said.
    Choice choose(std::optional<double> jackBpm, double nowMs) const noexcept;

    // The latest choice, for the strip to show (message thread).
    Choice shown() const noexcept;

private:
    const JackTransport& transport;
    const AppTempo& ownTempo;

    // Audio thread only.
    mutable std::optional<double> lastJackBpm;
    mutable double lastJackMs = 0.0;

    mutable std::atomic<double> shownBpm { AppTempo::defaultBpm };
    mutable std::atomic<int> shownSource { static_cast<int>(TempoSource::typed) };
};
