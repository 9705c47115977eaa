// SPDX-License-Identifier: AGPL-3.0-or-later
// The app on PipeWire's JACK, as a Debian 12 desktop runs it: a private PipeWire with WirePlumber
// and a null sink. The app joins with two inputs and two outputs, plays with its echoes where the
// model puts them, and keeps playing when the period size changes under it.
#include "AppSession.h"
#include "PipeWireTesting.h"

namespace
{
using namespace appsession;

void playAndCheck(int rate, const char* what)
{
    SCOPED_TRACE(what);
    const auto programme = jackechoes::impulseTrain(rate, 3.5);
    jacktest::PlayRecord clients(std::string(), programme.channels);
    ASSERT_TRUE(clients.waitForPorts(appPorts(), 20000)) << "the app is not on PipeWire";
    // The app takes the sink as its device, its monitor as input too: that would feed the app's
    // own output back into it, so only the test's player is left on its inputs.
    for (int c = 0; c < 2; ++c)
        clients.disconnect(std::string(pwtest::Server::sinkClient) + (c == 0 ? ":monitor_FL" : ":monitor_FR"),
                           appPorts()[(size_t)c]);
    // PipeWire links the new clients while it runs: 50 cycles in order (a quarter of a second or
    // more) before playing.
    expectEchoesAt(playThrough(clients, 50), programme, rate, jackechoes::modelEchoLag(rate, 120.0));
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
