// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PipeWireTesting.h"

#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace pwtest
{
namespace
{
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Parent folders are made first because an ofstream creates the file but never a missing folder. A
// file already at that path is overwritten, so a folder used before gets the current text.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The sink, in a fragment PipeWire adds to its own configuration.
const char* const nullSink = R"(context.properties = {
    default.clock.rate    = 48000
    default.clock.quantum = 1024
}
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "oveska-test-sink"
            node.description = "Oveska test sink"
            media.class      = "Audio/Sink"
            audio.position   = "FL,FR"
            object.linger    = true
        }
    }
]
)";

// WirePlumber as Debian configures it, less the monitors that would open the machine's own
// sound cards, cameras and Bluetooth devices.
const char* const sessionWithoutDevices = R"(load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
)";

// The file of the libjack this process uses.
std::string libjackInUse()
{
    // RTLD_DEFAULT searches in the order the loader binds this program's own calls, so the address
    // found is that of the library really in use, whatever folders are installed. dladdr then
    // turns the address back into that library's file name.
    void* symbol = dlsym(RTLD_DEFAULT, "jack_client_open");
    Dl_info info {};
    return dladdr(symbol, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

// Turns whatever the Process constructor throws into an Error that names the program. The command
// must hold at least the program's name, since the message reads its first entry.
std::unique_ptr<subprocess::Process> start(std::vector<std::string> command, std::vector<std::string> environment,
                                           const std::string& log)
{
    subprocess::Options options;
    options.command = std::move(command);
    options.environment = std::move(environment);
    options.logFile = log;
    try
    {
        return std::make_unique<subprocess::Process>(options);
    }
    catch (const std::exception& e)
    {
        // The name is read from options because command was moved from above and no longer holds
        // it.
        throw Error("cannot start " + options.command.front() + ": " + e.what());
    }
}

// A file that cannot be opened reads as an empty string, so a log can be asked for before its
// program has written one.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}
} // namespace

std::string jackLibraryFolder()
{
    // The first folder that holds the library wins, so Debian's per-architecture folders go before
    // the plain ones.
    for (const char* folder :
         { "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack", "/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack",
           "/usr/lib/pipewire-0.3/jack", "/usr/lib64/pipewire-0.3/jack" })
        if (fs::exists(fs::path(folder) / "libjack.so.0"))
            return folder;
    return {};
}

// Checks the library, writes the configuration, starts the three programs, then polls until the
// sink is usable. When it throws, ~Server does not run; the members already set are destroyed in
// reverse order of declaration: wireplumber, pipewire, bus.
Server::Server(const std::string& folderIn, const std::string& fragment, const std::vector<std::string>& more)
    : folder(folderIn)
    , runtime(folderIn + "/run")
{
    // Both library checks stand before the first file is written and the first program started, so
    // a wrong setup is reported at once and not as a 20 s wait.
    const auto libjack = libjackInUse();
    if (jackLibraryFolder().empty())
        throw Error("PipeWire's libjack is not installed (Debian's pipewire-jack, which scripts/setup installs)");
    // Recognised by path alone: each folder that jackLibraryFolder() knows has "pipewire" in its
    // name.
    if (libjack.find("pipewire") == std::string::npos)
        throw Error("this test program uses " + libjack + ", not PipeWire's libjack: run it with LD_LIBRARY_PATH="
                    + jackLibraryFolder() + " (as pw-jack does)");

    fs::create_directories(runtime);
    // A runtime folder is meant for its owner alone. Replacing the permissions, rather than adding
    // to them, makes the result independent of the umask.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    write(folder + "/config/pipewire/pipewire.conf.d/oveska-null-sink.conf", nullSink);
    if (!fragment.empty())
        write(folder + "/config/pipewire/pipewire.conf.d/oveska-test.conf", fragment);
    // A file of the same name in the user's configuration folder takes the place of the system's,
    // so the two names here must stay those of the stock scripts.
    write(folder + "/config/wireplumber/main.lua.d/90-enable-all.lua", sessionWithoutDevices);
    write(folder + "/config/wireplumber/bluetooth.lua.d/90-enable-all.lua", "");

    // With folder "/tmp/t" this is "unix:path=/tmp/t/run/bus". The daemon listens on it and the
    // other programs are told of it, so both must use this one string.
    const auto busAddress = "unix:path=" + runtime + "/bus";
    // No display: PipeWire would ring the X bell through it, and the session bus would be
    // looked for on it.
    const std::vector<std::string> environment { "XDG_RUNTIME_DIR=" + runtime,
                                                 "PIPEWIRE_RUNTIME_DIR=" + runtime,
                                                 "XDG_CONFIG_HOME=" + folder + "/config",
                                                 "XDG_STATE_HOME=" + folder + "/state",
                                                 "XDG_DATA_HOME=" + folder + "/data",
                                                 "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                                                 "DISPLAY=",
                                                 "PIPEWIRE_LOG_SYSTEMD=false" };
    // The bus goes first because the others look for it when they start. --nofork keeps the daemon
    // in the process started here, the one that running() and stop() act on.
    bus = start({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress }, environment,
                folder + "/dbus.log");
    // A copy, so that the extra entries reach the PipeWire server and not WirePlumber.
    auto serverEnvironment = environment;
    serverEnvironment.insert(serverEnvironment.end(), more.begin(), more.end());
    pipewire = start({ "pipewire" }, serverEnvironment, folder + "/pipewire.log");
    wireplumber = start({ "wireplumber" }, environment, folder + "/wireplumber.log");

    // This process's own clients (the test's player and recorder) find the instance through these.
    setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);
    // Set before the probe below, which connects from this process. The last argument replaces
    // values inherited from the desktop session, which would lead to the user's own PipeWire.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // Up once the sink's ports show through JACK: WirePlumber gives the sink its ports.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline)
    {
        // Looked at before each probe, so a program that has ended fails the start within one
        // round instead of using up the deadline.
        for (auto* process : { bus.get(), pipewire.get(), wireplumber.get() })
            if (!process->running())
                throw Error("a part of PipeWire ended at its start; what they said:\n" + log());
        jack_status_t status {};
        // JackNoStartServer keeps libjack from launching a server of its own. No client is normal
        // while PipeWire is still starting, and simply means another round.
        if (auto* probe = jack_client_open("oveska-test-probe", JackNoStartServer, &status))
        {
            // The pattern is "Oveska test sink:", with the colon that ends the client's part of a
            // port name. JACK returns null when no port matches, and otherwise an array the caller
            // frees with jack_free.
            const char** ports = jack_get_ports(probe, (std::string(sinkClient) + ":").c_str(), nullptr, 0);
            const bool ready = ports != nullptr && ports[0] != nullptr;
            if (ports != nullptr)
                jack_free(static_cast<void*>(ports));
            // Closed in each round, ready or not, so no probe client is left in the graph that the
            // tests then look at.
            jack_client_close(probe);
            if (ready)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw Error("PipeWire's null sink did not show its JACK ports within 20 s; what they said:\n" + log());
}

Server::~Server()
{
    // The session manager first, then the server, then the bus they used.
    for (auto* process : { wireplumber.get(), pipewire.get(), bus.get() })
        if (process != nullptr)
            process->stop();
}

std::vector<std::string> Server::clientEnvironment() const
{
    return { "XDG_RUNTIME_DIR=" + runtime, "PIPEWIRE_RUNTIME_DIR=" + runtime,
             "LD_LIBRARY_PATH=" + jackLibraryFolder() };
}

std::string Server::log() const
{
    std::string said;
    // Each log gets a heading even when its file is missing or empty, which shows which program
    // said nothing.
    for (const char* name : { "pipewire.log", "wireplumber.log", "dbus.log" })
        said += std::string("--- ") + name + "\n" + readFile(fs::path(folder) / name);
    return said;
}
} // namespace pwtest
