// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// JACK as Linux audio setups run it, for the tests of the plug-in in jalv and of the standalone
// app: a private server on the dummy driver, and our own clients around the program under test,
// one playing a programme into it (and acting as the transport's timebase master), one recording
// what comes out.
#include "hosts/Subprocess.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace jacktest
{
struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A JACK server of the test's own: the dummy driver, so no sound card is needed; a name no other
// test or user session shares; and cycles in step (every client finishes before the next cycle),
// so that a busy machine slows the run down instead of dropping audio from it.
class Server
{
public:
    // Throws Error, with what jackd said, when it does not come up.
    explicit Server(const std::string& logFile, int sampleRate = 48000, int period = 512);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& name() const { return serverName; }
    int sampleRate() const { return rate; }
    // Environment entries that send a program to this server, and never start another.
    std::vector<std::string> clientEnvironment() const;
    std::string log() const { return jackd->output(); }

private:
    std::string serverName;
    int rate;
    std::unique_ptr<subprocess::Process> jackd;
};

// A tempo for the transport from a frame of the programme on.
struct TempoChange
{
    int64_t frame;
    double bpm;
};

// The player and the recorder. The player plays `programme` (two channels) once started, and,
// when `bpm` is above 0, is the transport's timebase master at that tempo.
class PlayRecord
{
public:
    PlayRecord(const Server& server, std::vector<std::vector<float>> programme, double bpm = 0.0,
               std::vector<TempoChange> tempoChanges = {});
    // On the default server of this process's libjack (PipeWire's, for one), named by nothing.
    PlayRecord(const std::string& serverName, std::vector<std::vector<float>> programme, double bpm = 0.0,
               std::vector<TempoChange> tempoChanges = {});
    ~PlayRecord();
    PlayRecord(const PlayRecord&) = delete;
    PlayRecord& operator=(const PlayRecord&) = delete;

    std::string playerPort(int channel) const; // e.g. "oveska-test-play:out_1"
    std::string recorderPort(int channel) const;

    // The ports that clients named `client` have registered, input and output alike.
    std::vector<std::string> portsOf(const std::string& client) const;
    // Waits until every one of `ports` exists; false after the time.
    bool waitForPorts(const std::vector<std::string>& ports, int timeoutMs) const;
    void connect(const std::string& from, const std::string& to);
    void disconnect(const std::string& from, const std::string& to);
    // Asks the server for another period size, as a user does in a patchbay; false if refused.
    bool setBufferSize(int frames);

    // Until the programme starts, sends a quiet click each cycle and waits, up to the time, for one
    // to come back at the recorder: the program under test is then running what it was given.
    // The clicks are far below the programme's level and its echoes.
    bool waitForClickThrough(int timeoutMs);

    // Starts the transport rolling from its beginning, as a user presses play.
    void rollTransport();
    // Plays the programme from the next cycle and records as long as it lasts.
    void start();
    bool waitUntilDone(int timeoutMs) const;
    const std::vector<std::vector<float>>& recording() const { return recorded; }
    double currentBpm() const { return bpmNow.load(); }

private:
    static int playerProcess(jack_nframes_t frames, void* self);
    static int recorderProcess(jack_nframes_t frames, void* self);
    static void timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void* self);

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    std::vector<jack_port_t*> playerPorts, recorderPorts;
    std::vector<std::vector<float>> programme, recorded;
    std::vector<TempoChange> changes;
    std::atomic<double> bpmNow { 0.0 };
    std::atomic<bool> started { false };
    std::atomic<bool> clicking { false }, clickHeard { false };
    std::atomic<int64_t> played { 0 }, recordedFrames { 0 };
    int64_t length = 0;
    size_t nextChange = 0; // the player's thread only
};
} // namespace jacktest
