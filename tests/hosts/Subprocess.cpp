// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Subprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a program with fork and exec, follows it with waitpid and ends it on request or on
// destruction. The constructor either leaves a started child behind or throws once its own
// descriptors and the child are cleared up. After that, running() polls for the exit, and
// waitForExit(), signal() and stop() build on it. They share `ended`: once it is set, the process
// id is neither waited for nor signalled again, because the system may give a reaped id to another
// process.
extern char** environ;

namespace subprocess
{
namespace
{
using Clock = std::chrono::steady_clock;

// Splits at the first '=', so "A=b=c" gives A the value "b=c". An entry without '=' is dropped.
void putEntry(std::map<std::string, std::string>& env, const std::string& entry)
{
    const auto eq = entry.find('=');
    if (eq != std::string::npos)
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
}
} // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        putEntry(env, *e);
    // Applied after the inherited entries, so a change replaces the value of the same name; of two
    // changes to one name, the last wins.
    for (const auto& entry : changes)
        putEntry(env, entry);
    std::vector<std::string> result;
    for (const auto& [name, value] : env)
        result.push_back(name + "=" + value);
    return result;
}

Process::Process(const Options& options)
    : log(options.logFile)
{
    if (options.command.empty())
        throw Error("no program to start");

    // Everything the child needs is made before the fork: after it, only plain system calls.
    auto envStrings = environmentWith(options.environment);
    // These pointers reach into envStrings, which must stay unchanged until the exec.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    auto argStrings = options.command;
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const auto* out = log.empty() ? "/dev/null" : log.c_str();

    int pipeEnds[2] = { -1, -1 };
    // O_CLOEXEC keeps the program from inheriting the write end, which would hold its own input
    // open after stop() closes ours. The copy dup2 makes on standard input lacks the flag and
    // survives the exec.
    if (options.keepInputOpen && pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw Error("no pipe for " + options.command.front());
    // The child learns through this pipe whether its program started: it closes on exec.
    int execReport[2] = { -1, -1 };
    if (pipe2(execReport, O_CLOEXEC) != 0)
        throw Error("no pipe for " + options.command.front());

    const pid_t parent = getpid();
    id = fork();
    if (id == 0)
    {
        // Ends with the test or tool that started it, even one that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would send no death signal; a changed parent
        // id reveals that.
        if (getppid() != parent)
            _exit(127);
        const int input = pipeEnds[0] >= 0 ? pipeEnds[0] : open("/dev/null", O_RDONLY);
        const int output = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0
            || dup2(output, STDERR_FILENO) < 0)
            _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const auto written = write(execReport[1], &error, sizeof(error));
        _exit(127);
    }
    // While this copy of the write end is open, the read below would never see end of file after a
    // successful exec.
    close(execReport[1]);
    if (pipeEnds[0] >= 0)
        close(pipeEnds[0]);
    int childError = 0;
    // Blocks until the exec closes the pipe (0 bytes) or the child sends its errno (a whole int).
    const bool execFailed = id > 0 && read(execReport[0], &childError, sizeof(childError)) == sizeof(childError);
    close(execReport[0]);
    if (id < 0 || execFailed)
    {
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        if (id > 0)
            waitpid(id, nullptr, 0);
        ended = true;
        throw Error("could not start " + options.command.front() + ": " + std::strerror(childError)
                    + " (scripts/setup installs what the tests run)");
    }
    inputPipe = pipeEnds[1];
}

Process::~Process()
{
    stop();
}

void Process::noteStatus(int waitStatus)
{
    ended = true;
    normalExit = WIFEXITED(waitStatus);
    // Exit code 3 is stored as 3, an end by SIGKILL as -9.
    status = normalExit ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
}

bool Process::running()
{
    if (ended)
        return false;
    int waitStatus = 0;
    // WNOHANG returns 0 while the child still runs; getting its id back also reaps it, which
    // happens only once.
    const auto done = waitpid(id, &waitStatus, WNOHANG);
    if (done == id)
        noteStatus(waitStatus);
    else if (done < 0)
        ended = true; // not ours to wait for any more
    return !ended;
}

bool Process::waitForExit(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The state is checked before the clock, so a timeout of 0 still notices a program that has
    // ended.
    while (running())
    {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Process::signal(int number)
{
    if (running())
        kill(id, number);
}

void Process::stop(int graceMs)
{
    // Done even when the program has already ended, so the descriptor is released; -1 makes a
    // second stop() skip it.
    if (inputPipe >= 0)
    {
        close(inputPipe);
        inputPipe = -1;
    }
    if (!running())
        return;
    kill(id, SIGTERM);
    if (waitForExit(graceMs))
        return;
    kill(id, SIGKILL);
    int waitStatus = 0;
    if (waitpid(id, &waitStatus, 0) == id)
        noteStatus(waitStatus);
    ended = true;
}

std::string Process::output() const
{
    if (log.empty())
        return {};
    std::ifstream in(log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace subprocess
