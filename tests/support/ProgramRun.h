// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The programs the tests start and the scratch folders they work in.
#include <juce_core/juce_core.h>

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
    int exitCode = -1; // -1 when it could not start or did not end in time
    juce::String output; // its standard output and errors
};

// Runs a command to its end, at most `timeoutMs`.
inline ProgramRun runCommand(const juce::StringArray& command, int timeoutMs = 60000)
{
    juce::ChildProcess process;
    ProgramRun result;
    if (!process.start(command))
        return result;
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(timeoutMs))
        result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

// Runs a program of this build (the command's first word) to its end, at most `timeoutMs`.
inline ProgramRun runProgram(const juce::StringArray& command, int timeoutMs = 60000)
{
    juce::StringArray fullCommand;
    for (const auto& word : builtProgramCommand(command[0].toStdString()))
        fullCommand.add(juce::String::fromUTF8(word.c_str()));
    for (int i = 1; i < command.size(); ++i)
        fullCommand.add(command[i]);
    return runCommand(fullCommand, timeoutMs);
}
