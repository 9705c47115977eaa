// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// PipeWire as a Debian 12 desktop runs it, for the app's tests on PipeWire's JACK: a private
// instance of the test's own (its own runtime and configuration folders, a session bus of its
// own for WirePlumber, a null sink as its only device), so nothing on the machine is touched and
// nothing it starts outlives it.
#include "hosts/Subprocess.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pwtest
{
struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Server
{
public:
    // The JACK client name PipeWire gives the null sink, whose ports are the "system" ports here.
    static constexpr const char* sinkClient = "Oveska test sink";

    // Starts the instance under `folder` and waits for the sink's JACK ports. Throws Error with
    // the reason (and what the programs said) when it cannot. This process's own JACK clients
    // reach it only through PipeWire's libjack: the test program runs with that library first
    // on its library path.
    // `fragment`, when given, is one more part of PipeWire's configuration (a filter-chain, say),
    // and `environment` more entries for the PipeWire server alone (LV2_PATH, say).
    explicit Server(const std::string& folder, const std::string& fragment = {},
                    const std::vector<std::string>& environment = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Environment entries that send a program to this instance, through PipeWire's libjack.
    std::vector<std::string> clientEnvironment() const;
    std::string log() const;

private:
    std::string folder, runtime;
    std::unique_ptr<subprocess::Process> bus, pipewire, wireplumber;
};

// The folder of PipeWire's libjack, as Debian installs it.
std::string jackLibraryFolder();
} // namespace pwtest
