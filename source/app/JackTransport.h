// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

struct _jack_client;

// The JACK transport's tempo, for the play head. JUCE's JACK device keeps its client to itself,
// so this opens one of its own on the same server: no ports, nothing to connect, only there to
// ask the transport where it is. Like the framework, it loads libjack when it runs, so the app
// still starts where there is none.
class JackTransport
{
public:
    JackTransport() = default;
    ~JackTransport();
    JackTransport(const JackTransport&) = delete;
    JackTransport& operator=(const JackTransport&) = delete;

    // Message thread. Joins the running server as `clientName`, never starting one. False, with
    // nothing held, when there is no libjack or no server.
    bool open(const juce::String& clientName);
    // Message thread. Waits for a tempo() in progress on the audio thread, then leaves the server.
    void close();
    bool isOpen() const { return client.load() != nullptr; }

    // Audio thread: the tempo a timebase master gives the transport in this cycle, if any. Reads
    // the server's shared transport state: no lock, no allocation, no system call.
    std::optional<double> tempo() const noexcept;

private:
    struct Library;
    static const Library* library();

    std::atomic<_jack_client*> client { nullptr };
    mutable std::atomic<int> readers { 0 };
};
