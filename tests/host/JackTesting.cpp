// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JackTesting.h"

#include "JackRegistry.h"

#include <jack/transport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace jacktest
{
namespace
{
using Clock = std::chrono::steady_clock;

// Brings up a private jackd and puts two JACK clients around a program under test, one playing a
// programme into it and one storing what returns. A test connects the ports, waits with clicks
// until sound gets through, calls start() and waits until the recording is full. The process
// callbacks run on JACK's threads: the plain members they read are filled before activation, and
// what changes during a run is atomic or belongs to one callback. In each cycle the player notes
// where it was, and the recorder uses that note to place its audio.
constexpr const char* serverNamePrefix = "oveska-test-";
constexpr const char* playerName = "oveska-test-play";
constexpr const char* recorderName = "oveska-test-record";

// With an empty name libjack picks its default server. JackNoStartServer makes an attempt against
// an absent server fail with null, where libjack could otherwise start a jackd of its own.
jack_client_t* openClient(const std::string& server, const char* name)
{
    jack_status_t status {};
    if (server.empty())
        return jack_client_open(name, JackNoStartServer, &status);
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

// Quiet: a test polls for the server, and libjack reports every failed attempt.
void ignoreMessage(const char*) { }
} // namespace

Server::Server(const std::string& logFile, int sampleRate, int period)
    : serverName(serverNamePrefix + std::to_string(getpid()) + "-"
                 + std::to_string(Clock::now().time_since_epoch().count() % 1000000))
    , rate(sampleRate)
{
    jack_set_error_function(ignoreMessage);
    jack_set_info_function(ignoreMessage);
    reclaimDeadServers(jackRegistryPath, serverNamePrefix);
    subprocess::Options options;
    // Not realtime: a test machine may not grant it, and cycles in step make it unnecessary.
    const auto microsecondsPerPeriod = static_cast<long>(1.0e6 * period / sampleRate);
    // The dummy driver waits one period between cycles, cut to whole microseconds: 512 frames at
    // 48000 Hz give 10666.
    options.command = { "jackd",
                        "--no-realtime",
                        "--sync",
                        "--timeout",
                        "10000",
                        "--name",
                        serverName,
                        "-d",
                        "dummy",
                        "-r",
                        std::to_string(sampleRate),
                        "-p",
                        std::to_string(period),
                        "-w",
                        std::to_string(microsecondsPerPeriod),
                        "-C",
                        "2",
                        "-P",
                        "2" };
    options.logFile = logFile;
    jackd = std::make_unique<subprocess::Process>(options);

    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline)
    {
        // Looked at before each probe, so a jackd that dies early is reported with its output at
        // once and not after the full 20 s.
        if (!jackd->running())
            throw Error("jackd ended at its start (status " + std::to_string(jackd->exitStatus()) + "); it said:\n"
                        + jackd->output());
        if (auto* probe = openClient(serverName, "oveska-test-probe"))
        {
            jack_client_close(probe);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto said = jackd->output();
    jackd->stop();
    throw Error("jackd did not take clients within 20 s; it said:\n" + said);
}

Server::~Server()
{
    jackd->stop();
}

std::vector<std::string> Server::clientEnvironment() const
{
    return { "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_START_SERVER=1" };
}

// ------------------------------------------------------------------------------------------------
PlayRecord::PlayRecord(const Server& server, std::vector<std::vector<float>> programmeIn, double bpm,
                       std::vector<TempoChange> tempoChanges)
    : PlayRecord(server.name(), std::move(programmeIn), bpm, std::move(tempoChanges))
{
}

PlayRecord::PlayRecord(const std::string& serverName, std::vector<std::vector<float>> programmeIn, double bpm,
                       std::vector<TempoChange> tempoChanges)
    : programme(std::move(programmeIn))
    , changes(std::move(tempoChanges))
    , bpmNow(bpm)
{
    for (const auto& channel : programme)
        length = std::max<int64_t>(length, static_cast<int64_t>(channel.size()));
    // Allocated in full here, so the recorder's callback only copies; places it skips keep these
    // zeros.
    recorded.assign(programme.size(), std::vector<float>(static_cast<size_t>(length), 0.0f));
    // playerProcess walks the changes with one index that only moves forward.
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });

    player = openClient(serverName, playerName);
    recorder = openClient(serverName, recorderName);
    if (player == nullptr || recorder == nullptr)
    {
        if (player != nullptr)
            jack_client_close(player);
        if (recorder != nullptr)
            jack_client_close(recorder);
        throw Error("our test clients could not join the JACK server " + serverName);
    }
    for (size_t c = 0; c < programme.size(); ++c)
    {
        const auto suffix = std::to_string(c + 1);
        playerPorts.push_back(
            jack_port_register(player, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        recorderPorts.push_back(
            jack_port_register(recorder, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    // Set before activation, as JACK requires, and after the ports exist, since the callbacks go
    // through the port lists without a lock.
    jack_set_process_callback(player, playerProcess, this);
    jack_set_process_callback(recorder, recorderProcess, this);
    if (bpm > 0.0 && jack_set_timebase_callback(player, 0, timebase, this) != 0)
        throw Error("our test client could not become the transport's timebase master");
    if (jack_activate(player) != 0 || jack_activate(recorder) != 0)
        throw Error("our test clients could not be activated");
}

// The transport's frame and the programme's place are separate counts: this call sets only the
// former going, start() only the latter.
void PlayRecord::rollTransport()
{
    jack_transport_locate(player, 0);
    jack_transport_start(player);
}

PlayRecord::~PlayRecord()
{
    for (auto* client : { player, recorder })
    {
        // Ends the callbacks before the members they use are destroyed.
        jack_deactivate(client);
        jack_client_close(client);
    }
}

std::string PlayRecord::playerPort(int channel) const
{
    return std::string(playerName) + ":out_" + std::to_string(channel + 1);
}

std::string PlayRecord::recorderPort(int channel) const
{
    return std::string(recorderName) + ":in_" + std::to_string(channel + 1);
}

std::vector<std::string> PlayRecord::portsOf(const std::string& client) const
{
    std::vector<std::string> result;
    // The colon keeps "app" from matching the ports of "app-2". Comparing here takes the name
    // literally, where jack_get_ports would read a pattern as a regular expression.
    const auto prefix = client + ":";
    if (const char** names = jack_get_ports(player, nullptr, nullptr, 0))
    {
        for (const char** n = names; *n != nullptr; ++n)
            if (std::strncmp(*n, prefix.c_str(), prefix.size()) == 0)
                result.emplace_back(*n);
        jack_free(static_cast<void*>(names));
    }
    std::sort(result.begin(), result.end());
    return result;
}

bool PlayRecord::waitForPorts(const std::vector<std::string>& ports, int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const bool all
            = std::all_of(ports.begin(), ports.end(),
                          [&](const auto& name) { return jack_port_by_name(player, name.c_str()) != nullptr; });
        if (all)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PlayRecord::connect(const std::string& from, const std::string& to)
{
    // A client's ports show as soon as it registers them, but JACK connects them only once the
    // client is active, which a loaded machine may delay: try again until then, up to a deadline.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        const auto result = jack_connect(player, from.c_str(), to.c_str());
        if (result == 0 || result == EEXIST)
            return;
        if (Clock::now() >= deadline)
            throw Error("could not connect " + from + " to " + to);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

namespace
{
constexpr float clickLevel = 1.0e-3f;

// Where in a cycle the click goes: two cycles in a row never put it at the same place, so the
// recorder tells its own cycle's click from the one before.
jack_nframes_t clickOffset(jack_nframes_t cycleStart, jack_nframes_t frames)
{
    // At 512 frames the cycle that starts at 5120 is number 10 and clicks at sample 3, and the
    // next, at 5632, clicks at sample 4. The bound keeps the click inside a period shorter than
    // seven samples.
    return std::min<jack_nframes_t>((cycleStart / frames) % 7, frames - 1);
}
} // namespace

// Works only before start(), after which both callbacks leave the clicks alone and this would run
// into its timeout. Any click counts, even one that comes back a cycle late.
bool PlayRecord::waitForClickThrough(int timeoutMs)
{
    clickHeard = false;
    clicking = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!clickHeard.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clicking = false;
    return clickHeard.load();
}

// The recorder counts good cycles in cyclesInOrder and goes back to 0 at the first that misses its
// own click: with `cycles` at 10, nine good ones and a late one start the count again.
bool PlayRecord::waitForSettledPath(int cycles, int timeoutMs)
{
    cyclesInOrder = 0;
    clicking = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (cyclesInOrder.load() < cycles && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clicking = false;
    return cyclesInOrder.load() >= cycles;
}

void PlayRecord::disconnect(const std::string& from, const std::string& to)
{
    jack_disconnect(player, from.c_str(), to.c_str());
}

bool PlayRecord::setBufferSize(int frames)
{
    return jack_set_buffer_size(player, static_cast<jack_nframes_t>(frames)) == 0;
}

int PlayRecord::bufferSize() const
{
    return static_cast<int>(jack_get_buffer_size(player));
}

bool PlayRecord::waitForBufferSize(int frames, int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bufferSize() != frames)
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PlayRecord::start()
{
    // A PlayRecord plays once: played and recordedFrames begin at 0 and nothing sets them back.
    started = true;
}

bool PlayRecord::waitUntilDone(int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (recordedFrames.load() < length)
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int PlayRecord::playerProcess(jack_nframes_t frames, void* selfPointer)
{
    auto& self = *static_cast<PlayRecord*>(selfPointer);
    // Before start() the place is the end of the programme, so the loop below finds only silence.
    const auto from = self.started.load() ? self.played.load() : self.length;
    for (size_t c = 0; c < self.playerPorts.size(); ++c)
    {
        auto* out = static_cast<float*>(jack_port_get_buffer(self.playerPorts[c], frames));
        const auto& source = self.programme[c];
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto at = from + static_cast<int64_t>(i);
            out[i] = at < static_cast<int64_t>(source.size()) ? source[static_cast<size_t>(at)] : 0.0f;
        }
        if (!self.started.load() && self.clicking.load() && frames > 0)
            out[clickOffset(jack_last_frame_time(self.player), frames)] = clickLevel;
    }
    if (self.started.load())
    {
        // Written before playerCycleStart, which the recorder checks first: once it sees this
        // cycle's start, the place it reads belongs to it.
        self.playerCycleFrom = from;
        self.playerCycleStart = jack_last_frame_time(self.player);
        // A change takes effect in the cycle that reaches it: with 512 frames and a change at
        // 1000, the cycle from 512 ends at 1024 and sets the new tempo. Of several changes within
        // a cycle the last one stays.
        const auto now = from + frames;
        self.played = now;
        // The timebase callback, which follows in this cycle, reports the new tempo from the next.
        while (self.nextChange < self.changes.size() && self.changes[self.nextChange].frame <= now)
            self.bpmNow = self.changes[self.nextChange++].bpm;
    }
    return 0;
}

int PlayRecord::recorderProcess(jack_nframes_t frames, void* selfPointer)
{
    auto& self = *static_cast<PlayRecord*>(selfPointer);
    const auto cycleStart = jack_last_frame_time(self.recorder);
    if (!self.started.load())
    {
        if (self.clicking.load() && frames > 0)
        {
            // The loudest sample: the click itself, above any echo of earlier ones.
            jack_nframes_t loudest = 0;
            float level = 0.0f;
            for (auto* port : self.recorderPorts)
            {
                const auto* in = static_cast<const float*>(jack_port_get_buffer(port, frames));
                for (jack_nframes_t i = 0; i < frames; ++i)
                    if (std::abs(in[i]) > level)
                    {
                        level = std::abs(in[i]);
                        loudest = i;
                    }
            }
            const bool heard = level > 0.5f * clickLevel;
            if (heard)
                self.clickHeard = true;
            // A click from the cycle before lies at that cycle's offset, say 3 where 4 is
            // expected, and sets the count to 0. The program under test has to pass the click on
            // without delay for this to match.
            self.cyclesInOrder
                = heard && loudest == clickOffset(cycleStart, frames) ? self.cyclesInOrder.load() + 1 : 0;
        }
        return 0;
    }
    const auto expected = self.recordedFrames.load();
    auto from = expected;
    // The player runs before the app, and the app before the recorder, within a cycle.
    if (self.playerCycleStart.load() == static_cast<int64_t>(cycleStart))
    {
        const auto playerFrom = self.playerCycleFrom.load();
        if (!self.aligned)
        {
            self.aligned = true;
            // The difference is taken once. If start() falls between the player's and the
            // recorder's turn, the recorder stores one cycle before the player begins: 0 - 512 =
            // -512, kept for the rest of the run.
            self.playerAhead = playerFrom - expected;
        }
        // After one skipped cycle of 512 with playerAhead 0, the player is at 1536 where 1024 is
        // expected: the audio goes to 1536 and 512 frames are missed. The bounds keep the place
        // from moving back over recorded audio or past the end.
        from = std::clamp(playerFrom - self.playerAhead, expected, self.length);
    }
    self.missed += from - expected;
    const auto count = std::min<int64_t>(frames, self.length - from);
    if (count > 0)
        for (size_t c = 0; c < self.recorderPorts.size(); ++c)
        {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self.recorderPorts[c], frames));
            std::copy(in, in + count, self.recorded[c].begin() + from);
        }
    // Stored after the copy, so waitUntilDone does not return true over audio still being written.
    self.recordedFrames = from + std::max<int64_t>(count, 0);
    return 0;
}

void PlayRecord::timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void* selfPointer)
{
    auto& self = *static_cast<PlayRecord*>(selfPointer);
    const double bpm = self.bpmNow.load();
    constexpr double ticksPerBeat = 1920.0;
    // Counted from frame 0 at the present tempo, so a tempo change shifts the position too: at 10
    // s, going from 120 to 60 BPM turns 20 beats into 10.
    const double beats = static_cast<double>(position->frame) / position->frame_rate / 60.0 * bpm;
    position->valid = JackPositionBBT;
    position->beats_per_bar = 4.0f;
    position->beat_type = 4.0f;
    position->ticks_per_beat = ticksPerBeat;
    position->beats_per_minute = bpm;
    // Bars and beats count from 1, ticks from 0: frame 132000 at 48000 Hz and 120 BPM is 5.5 beats
    // in, which gives bar 2, beat 2, tick 960 and a bar start at tick 7680.
    position->bar = static_cast<int32_t>(beats / 4.0) + 1;
    position->beat = static_cast<int32_t>(std::fmod(beats, 4.0)) + 1;
    position->tick = static_cast<int32_t>((beats - std::floor(beats)) * ticksPerBeat);
    position->bar_start_tick = (position->bar - 1) * 4.0 * ticksPerBeat;
}
} // namespace jacktest
