// SPDX-License-Identifier: AGPL-3.0-or-later
// The app on PipeWire's JACK, as a Debian 12 desktop runs it: a private PipeWire with WirePlumber
// and a null sink. The app joins with two inputs and two outputs, plays with its echoes where the
// model puts them, and keeps playing when the period size changes under it.
#include "AppSession.h"
#include "PipeWireTesting.h"

namespace
{
using namespace appsession;

// Whether every impulse of the left channel came back with its first echo `lag` samples later.
bool echoesAt(const std::vector<std::vector<float>>& recording, const jackechoes::Programme& programme, int rate,
              int lag)
{
    if (recording.size() != 2)
        return false;
    const auto echoes = jackechoes::echoesIn(recording[0], programme.level, rate);
    return echoes.size() == programme.impulses.size()
        && std::all_of(echoes.begin(), echoes.end(), [&](const auto& e) { return std::abs(e.lag - lag) <= 1; });
}

void playAndCheck(int rate, const char* what)
{
    SCOPED_TRACE(what);
    const auto programme = jackechoes::impulseTrain(rate, 3.5);
    const auto lag = jackechoes::modelEchoLag(rate, 120.0);
    // PipeWire drops the cycle of a client that is late, ours or the app's, the more often the busier
    // the machine; a drop between an impulse and its echo moves the echo by whole periods in what
    // the recorder hears, as a fault of the app's would. So the programme plays again, up to three
    // times in all, while its echoes are off: a fault of the app's is off every time.
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        jacktest::PlayRecord clients(std::string(), programme.channels);
        ASSERT_TRUE(clients.waitForPorts(appPorts(), 20000)) << "the app is not on PipeWire";
        // The app takes the sink as its device, its monitor as input too: that would feed the app's
        // own output back into it, so only the test's player is left on its inputs.
        for (int c = 0; c < 2; ++c)
            clients.disconnect(std::string(pwtest::Server::sinkClient) + (c == 0 ? ":monitor_FL" : ":monitor_FR"),
                               appPorts()[(size_t)c]);
        // PipeWire links the new clients while it runs: 50 cycles in order (a quarter of a second
        // or more) before playing.
        const auto recording = playThrough(clients, 50);
        if (attempt < attempts && !echoesAt(recording, programme, rate, lag))
        {
            std::cout << "note: the echoes of play " << attempt << " were off; playing the programme again"
                      << std::endl;
            continue;
        }
        expectEchoesAt(recording, programme, rate, lag);
        return;
    }
}
} // namespace

TEST(AppOnPipeWire, JoinsPlaysAndSurvivesAChangeOfPeriod)
{
    const Home home;
    home.useDevice("JACK", pwtest::Server::sinkClient);
    std::unique_ptr<pwtest::Server> server;
    try
    {
        server = std::make_unique<pwtest::Server>(home.file("pipewire").getFullPathName().toStdString());
    }
    catch (const std::exception& e)
    {
        FAIL() << "PipeWire could not start, so the app cannot be tried on it: " << e.what();
    }
    auto environment = server->clientEnvironment();
    environment.push_back(home.environment());
    constexpr int rate = 48000; // PipeWire's default clock

    const auto report = run(environment,
                            [&](appprobe::ShownWindow&)
                            {
                                playAndCheck(rate, "at PipeWire's own period");
                                {
                                    jacktest::PlayRecord control(std::string(), { {} });
                                    ASSERT_TRUE(control.setBufferSize(256)) << "PipeWire refused a period of 256";
                                    ASSERT_TRUE(control.waitForBufferSize(256, 10000))
                                        << "PipeWire still runs periods of " << control.bufferSize();
                                }
                                playAndCheck(rate, "after a change to 256 frames");
                            });
    expectCleanRun(report);
    if (HasFailure())
        std::cout << server->log() << std::endl;
}
