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
    int bufferSize() const;
    // Waits until the server runs periods of `frames`; false after the time.
    bool waitForBufferSize(int frames, int timeoutMs) const;

    // Until the programme starts, sends a quiet click each cycle and waits, up to the time, for one
    // to come back at the recorder: the program under test is then running what it was given.
    // The clicks are far below the programme's level and its echoes.
    bool waitForClickThrough(int timeoutMs);
    // The same clicks, until `cycles` cycles in a row each brought back its own click in the cycle
    // it was sent: every link is in place and the server runs the player, the program under test
    // and the recorder in that order, as it will through the programme. A server that links
    // clients while it runs (PipeWire) may at first run the recorder before the program, hearing
    // each click a cycle late, and only later in order: a recording across that change would
    // lose a cycle between an impulse and its echo.
    bool waitForSettledPath(int cycles, int timeoutMs);

    // Starts the transport rolling from its beginning, as a user presses play.
    void rollTransport();
    // Plays the programme from the next cycle and records as long as it lasts.
    void start();
    bool waitUntilDone(int timeoutMs) const;
    // Each cycle's audio lies where the player was in that cycle: a cycle that the server ran the
    // player and the program under test for, but not the recorder (PipeWire drops a late client's
    // cycle), leaves silence in its place instead of drawing what follows closer to what came
    // before. A cycle the server skipped for everyone leaves no gap: nothing played in it.
    const std::vector<std::vector<float>>& recording() const { return recorded; }
    // Frames of the programme's length for which the recorder was not run.
    int64_t framesMissed() const { return missed.load(); }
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
    std::atomic<int> cyclesInOrder { 0 };
    std::atomic<int64_t> missed { 0 };
    // Where the player began the cycle that began at `playerCycleStart` (-1: none yet).
    std::atomic<int64_t> playerCycleStart { -1 }, playerCycleFrom { 0 };
    // The recording's place less the player's, once a cycle found both (the recorder's thread).
    bool aligned = false;
    int64_t playerAhead = 0;
    std::atomic<int64_t> played { 0 }, recordedFrames { 0 };
    int64_t length = 0;
    size_t nextChange = 0; // the player's thread only
};
} // namespace jacktest
