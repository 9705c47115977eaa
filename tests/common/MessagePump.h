// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Runs the message loop for a while, for tests that wait on posted messages, timers or a window.
#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce::detail
{
// The Linux message loop's dispatcher; the framework builds without modal loops, so
// runDispatchLoopUntil is not there to call.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace messagepump
{
// Dispatches messages until `done` holds or `milliseconds` have passed; returns `done()`.
inline bool runUntil(const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

inline void run(int milliseconds)
{
    runUntil([] { return false; }, milliseconds);
}
} // namespace messagepump
