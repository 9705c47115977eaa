#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The framework's own step of its message loop on Linux; its public loop functions are compiled
// only where modal loops are allowed, which a plug-in build does not allow.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

// Runs the message loop of the calling (message) thread for a while: timers, async updates, repaints.
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
