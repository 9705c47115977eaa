// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 in PipeWire's filter-chain, as a Debian 12 desktop loads an effect into its sound
// server: the filter-chain speaks only control ports, so it leaves both of the plug-in's atom
// ports unconnected and runs it at its defaults. It must run, and its echoes come where the
// model puts them.
#include "AppSession.h"
#include "PipeWireTesting.h"

#include <juce_core/juce_core.h>

namespace
{
const juce::File lv2Bundle { OVESKA_LV2_BUNDLE };

// A stereo filter of one Oveska node, its input a sink that nothing plays into but the test, its
// output left for the test to record.
const char* const filterChain = R"(context.modules = [
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Oveska filter"
            media.name       = "Oveska filter"
            filter.graph = {
                nodes = [
                    { type = lv2 name = oveska plugin = "https://quentalabs.com/plugins/oveska" }
                ]
            }
            audio.channels = 2
            audio.position = [ FL FR ]
            capture.props  = { node.name = "oveska-filter-in" media.class = "Audio/Sink" }
            playback.props = { node.name = "oveska-filter-out" node.autoconnect = false }
        }
    }
]
)";

// The filter's JACK ports, inputs then outputs, once PipeWire shows them.
std::vector<std::string> filterPorts(const jacktest::PlayRecord& clients)
{
    std::vector<std::string> inputs, outputs;
    for (const auto* client : { "Oveska filter", "oveska-filter-in", "oveska-filter-out" })
        for (const auto& port : clients.portsOf(client))
        {
            if (port.find("monitor") != std::string::npos)
                continue;
            (port.find("playback") != std::string::npos ? inputs : outputs).push_back(port);
        }
    std::sort(inputs.begin(), inputs.end());
    std::sort(outputs.begin(), outputs.end());
    inputs.insert(inputs.end(), outputs.begin(), outputs.end());
    return inputs;
}
} // namespace

TEST(Lv2InPipeWire, FilterChainRunsItAtItsDefaultsWithTheAtomPortsUnconnected)
{
    const appsession::Home home;
    std::unique_ptr<pwtest::Server> server;
    try
    {
        server = std::make_unique<pwtest::Server>(
            home.file("pipewire").getFullPathName().toStdString(), filterChain,
            std::vector<std::string> { "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName().toStdString() });
    }
    catch (const std::exception& e)
    {
        FAIL() << "PipeWire could not start: " << e.what();
    }
    constexpr int rate = 48000; // PipeWire's default clock
    const auto programme = jackechoes::impulseTrain(rate, 3.5);
    jacktest::PlayRecord clients(std::string(), programme.channels);

    std::vector<std::string> ports;
    for (int tries = 0; tries < 100 && ports.size() != 4; ++tries)
    {
        ports = filterPorts(clients);
        if (ports.size() != 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(ports.size(), 4u) << "the filter-chain did not come up with Oveska in it\n" << server->log();
    for (int c = 0; c < 2; ++c)
    {
        clients.connect(clients.playerPort(c), ports[(size_t)c]);
        clients.connect(ports[(size_t)c + 2], clients.recorderPort(c));
    }
    clients.start();
    ASSERT_TRUE(clients.waitUntilDone(90000)) << "the programme did not play through\n" << server->log();
    // At its defaults, with no tempo from anyone: the app's and the plug-in's own 120 BPM.
    appsession::expectEchoesAt(clients.recording(), programme, rate, jackechoes::modelEchoLag(rate, 120.0));
    if (HasFailure())
        std::cout << server->log() << std::endl;
}
