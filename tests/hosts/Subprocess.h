// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A program started beside the tests or the tools: a JACK server, jalv, the standalone app. It
// never outlives its owner: the destructor ends it by its process id, and the system ends it when
// its owner dies without running destructors.
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace subprocess
{
struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    std::vector<std::string> command; // the program, then its arguments
    // NAME=VALUE entries that replace or join the environment the program inherits.
    std::vector<std::string> environment;
    // Where its output and errors go; empty: discarded.
    std::string logFile;
    // Some programs (jalv) end when their input ends: give them a pipe that stays open.
    bool keepInputOpen = false;
};

// The environment this process has, with `changes` (NAME=VALUE) applied.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

class Process
{
public:
    // Throws Error when the program cannot be started.
    explicit Process(const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return id; }
    bool running();
    // True when it ended within the time; its status is then known.
    bool waitForExit(int timeoutMs);
    // Asks it to end (SIGTERM), and kills it if it has not ended within the grace time.
    void stop(int graceMs = 5000);
    // Sends a signal, e.g. SIGINT, without waiting.
    void signal(int number);

    bool exitedNormally() const { return ended && normalExit; }
    int exitStatus() const { return status; } // the exit code, or minus the signal's number
    // What it has written to its log so far.
    std::string output() const;

private:
    void noteStatus(int waitStatus);

    pid_t id = -1;
    int inputPipe = -1;
    std::string log;
    bool ended = false, normalExit = false;
    int status = -1;
};
} // namespace subprocess
