// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppPlayHead.h"

// Picks the tempo for each block and publishes the choice for display. getPosition() asks
// choose(), which prefers a recent JACK tempo to the app's own, and stores the result in atomics
// that shown() reads from another thread.
AppPlayHead::AppPlayHead(const JackTransport& transportToUse, const AppTempo& ownTempoToUse)
    : transport(transportToUse)
    , ownTempo(ownTempoToUse)
{
    shownBpm = ownTempo.bpm();
    shownSource = static_cast<int>(ownTempo.source());
}

juce::Optional<juce::AudioPlayHead::PositionInfo> AppPlayHead::getPosition() const
{
    // The monotonic clock is read from user space (vDSO): no system call on the audio thread.
    const auto choice = choose(transport.tempo(), juce::Time::getMillisecondCounterHiRes());
    shownBpm = choice.bpm;
    shownSource = static_cast<int>(choice.source);
    PositionInfo position;
    position.setBpm(choice.bpm);
    return position;
}

AppPlayHead::Choice AppPlayHead::choose(std::optional<double> jackBpm, double nowMs) const noexcept
{
    if (jackBpm.has_value())
    {
        lastJackBpm = jackBpm;
        lastJackMs = nowMs;
    }
    // With the 1000 ms hold, a tempo last given at 5000 ms still plays at 6000 and is dropped
    // after that.
    if (lastJackBpm.has_value() && nowMs - lastJackMs <= jackHoldMs)
        return { *lastJackBpm, TempoSource::jack };
    // Forgets the old tempo, so only a new one from the transport can bring JACK back.
    lastJackBpm.reset();
    return { ownTempo.bpmForAudio().load(),
             ownTempo.tappedForAudio().load() ? TempoSource::tapped : TempoSource::typed };
}

AppPlayHead::Choice AppPlayHead::shown() const noexcept
{
    return { shownBpm.load(), static_cast<TempoSource>(shownSource.load()) };
}
