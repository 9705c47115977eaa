// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JackTransport.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <dlfcn.h>
#include <thread>

// The few libjack functions used, looked up once. The library stays loaded for the life of the
// process, as the framework's own handle keeps it.
struct JackTransport::Library
{
    jack_client_t* (*clientOpen)(const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose)(jack_client_t*) = nullptr;
    int (*activate)(jack_client_t*) = nullptr;
    jack_transport_state_t (*transportQuery)(const jack_client_t*, jack_position_t*) = nullptr;

    bool complete() const { return clientOpen && clientClose && activate && transportQuery; }
};

const JackTransport::Library* JackTransport::library()
{
    static const Library loaded = []
    {
        Library l;
        void* handle = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            handle = dlopen("libjack.so", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            return l;
        l.clientOpen = reinterpret_cast<decltype(l.clientOpen)>(dlsym(handle, "jack_client_open"));
        l.clientClose = reinterpret_cast<decltype(l.clientClose)>(dlsym(handle, "jack_client_close"));
        l.activate = reinterpret_cast<decltype(l.activate)>(dlsym(handle, "jack_activate"));
        l.transportQuery = reinterpret_cast<decltype(l.transportQuery)>(dlsym(handle, "jack_transport_query"));
        return l;
    }();
    return loaded.complete() ? &loaded : nullptr;
}

JackTransport::~JackTransport()
{
    close();
}

bool JackTransport::open(const juce::String& clientName)
{
    if (isOpen())
        return true;
    const auto* jack = library();
    if (jack == nullptr)
        return false;
    jack_status_t status {};
    auto* opened = jack->clientOpen(clientName.toRawUTF8(), JackNoStartServer, &status);
    if (opened == nullptr)
        return false;
    // PipeWire's JACK fills in the transport only for clients that take part in the cycle.
    if (jack->activate(opened) != 0)
    {
        jack->clientClose(opened);
        return false;
    }
    client = opened;
    return true;
}

void JackTransport::close()
{
    auto* closing = client.exchange(nullptr);
    if (closing == nullptr)
        return;
    // A query that loaded the client before the exchange may still be reading through it.
    while (readers.load() > 0)
        std::this_thread::yield();
    library()->clientClose(closing);
}

std::optional<double> JackTransport::tempo() const noexcept
{
    ++readers;
    std::optional<double> bpm;
    if (auto* c = client.load())
    {
        jack_position_t position {};
        library()->transportQuery(c, &position);
        // The struct is packed: the field is copied, never referred to.
        const double beatsPerMinute = position.beats_per_minute;
        if ((position.valid & JackPositionBBT) != 0 && beatsPerMinute > 1.0)
            bpm = beatsPerMinute;
    }
    --readers;
    return bpm;
}
