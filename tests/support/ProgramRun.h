// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The programs the tests start and the scratch folders they work in.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TargetEmulator.h"

// A folder of the test's own in the system's temporary folder, removed with all it holds.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(const juce::String& prefix)
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(prefix + "-" + juce::String::toHexString(juce::Random().nextInt64()), ""))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder()
    {
        if (!kept)
            folder.deleteRecursively();
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    juce::File file(const juce::String& relativePath) const { return folder.getChildFile(relativePath); }
    // Leaves the folder in place, e.g. for a person to read the logs of a failed test.
    void keep() { kept = true; }

    const juce::File folder;

private:
    bool kept = false;
};

struct ProgramRun
{
    int exitCode = -1; // -1 when it could not start, ended by a signal, or did not end in time
    bool timedOut = false; // it was still running at the time-out, and was killed with all it started
    juce::String output; // its standard output and errors
};

// Runs a program to its end, at most `timeoutMs`. Its output is read as it comes, never by
// waiting for the end, so a program that hangs (or leaves a child holding its output open) fails
// at this time-out, not at the test runner's. The program runs in a process group of its own,
// which is killed whole when it ends or times out.
inline ProgramRun runProgram(const juce::StringArray& command, int timeoutMs = 60000)
{
    ProgramRun result;
    if (command.isEmpty())
        return result;
    std::vector<std::string> arguments;
    for (const auto& argument : command)
        arguments.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    const pid_t child = fork();
    if (child < 0)
    {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return result;
    }
    if (child == 0)
    {
        setpgid(0, 0);
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0)
            dup2(nothing, STDIN_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    setpgid(child, child); // also here, so that the group exists before any time-out can strike
    close(pipeEnds[1]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string output;
    int status = 0;
    bool ended = false, closed = false;
    for (;;)
    {
        if (!ended && waitpid(child, &status, WNOHANG) == child)
            ended = true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (closed)
        {
            // Its output is closed but it runs on: wait for its end, a little at a time.
            if (ended)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Once the program has ended, what the pipe still holds is read without waiting for
        // anything it left behind to close it.
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        const int ready = poll(&readable, 1, ended ? 0 : static_cast<int>(std::clamp<long long>(left, 0, 50)));
        if (ready > 0)
        {
            char buffer[4096];
            const auto n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
            else
                closed = true;
        }
        else if (ended)
            break;
    }
    close(pipeEnds[0]);
    // Whatever it started goes with it: nothing a test runs outlives the test.
    kill(-child, SIGKILL);
    if (!ended)
    {
        result.timedOut = true;
        waitpid(child, &status, 0);
    }
    else if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.output = juce::String::fromUTF8(output.data(), static_cast<int>(output.size()));
    return result;
}

// Runs a program of this build (the command's first word) to its end, at most `timeoutMs`: in a
// cross build, under the target's emulator.
inline ProgramRun runBuiltProgram(const juce::StringArray& command, int timeoutMs = 60000)
{
    juce::StringArray fullCommand;
    for (const auto& word : builtProgramCommand(command[0].toStdString()))
        fullCommand.add(juce::String::fromUTF8(word.c_str()));
    for (int i = 1; i < command.size(); ++i)
        fullCommand.add(command[i]);
    return runProgram(fullCommand, timeoutMs);
}
