// SPDX-License-Identifier: AGPL-3.0-or-later
// The tests' program runner: a program's status and all it wrote come back, and one that hangs
// fails at the runner's own time-out, with everything it started ended.
#include <gtest/gtest.h>

#include "support/ProgramRun.h"
#include "support/TestNames.h"

#include <csignal>

namespace
{
struct RunCase
{
    const char* name;
    juce::StringArray command;
    int timeoutMs;
    int exitCode;
    bool timedOut;
    const char* wrote; // a piece of what it wrote
    int outputLength; // how much it wrote; -1: any
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

const RunCase runCases[] = {
    { "a program that ends, writing to both outputs",
      { "sh", "-c", "echo out; echo err >&2; exit 3" },
      20000,
      3,
      false,
      "err",
      -1 },
    { "more output than a pipe holds",
      { "sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x" },
      20000,
      0,
      false,
      "xxxx",
      300000 },
    { "a program that hangs", { "sh", "-c", "echo waiting; exec sleep 600" }, 1000, -1, true, "waiting", -1 },
    { "a program that hangs without a word", { "sleep", "600" }, 1000, -1, true, "", 0 },
    { "a program that ends, leaving a child holding its output",
      { "sh", "-c", "sleep 600 & echo started" },
      20000,
      0,
      false,
      "started",
      -1 },
    { "a program that does not exist", { "/nonexistent/oveska-no-such-program" }, 20000, 127, false, "", 0 },
};

class ProgramRunner : public testing::TestWithParam<RunCase>
{
};
} // namespace

TEST_P(ProgramRunner, ReturnsItsStatusAndOutputAndEndsWhatHangs)
{
    const auto& c = GetParam();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = runProgram(c.command, c.timeoutMs);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(result.timedOut, c.timedOut);
    // A hang is cut off at its time-out, not before and not much after; nothing else waits for
    // what the program leaves running (the sleeps here last ten minutes). The margin is a loaded
    // machine's.
    if (c.timedOut)
    {
        // The runner counts the time left in whole milliseconds.
        EXPECT_GE(tookMs, c.timeoutMs - 2.0);
    }
    EXPECT_LT(tookMs, (c.timedOut ? c.timeoutMs : 0) + 15000.0) << "took " << tookMs << " ms";
    EXPECT_TRUE(result.output.contains(c.wrote)) << result.output;
    if (c.outputLength >= 0)
    {
        EXPECT_EQ(result.output.length(), c.outputLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramRunner, testing::ValuesIn(runCases),
                         [](const testing::TestParamInfo<RunCase>& testCase)
                         { return testNameFrom(testCase.param.name); });

// Nothing it started outlives it: the sleep that a hung program (or one that ended) left behind is
// gone once the runner returns.
TEST(ProgramRunner, LeavesNoProcessBehind)
{
    const TemporaryFolder scratch("oveska-program-run");
    const auto pidFile = scratch.file("child.pid");
    for (const bool hangs : { true, false })
    {
        SCOPED_TRACE(hangs ? "it hangs" : "it ends");
        const auto script = "sleep 600 & echo $! > '" + pidFile.getFullPathName() + "'" + (hangs ? "; wait" : "");
        runProgram({ "sh", "-c", script }, 1000);
        const auto child = pidFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT(child, 0);
        // The child is killed and, once its parent is gone, reaped by init; a zombie may linger
        // a moment, so ask until it is gone.
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i)
        {
            gone = kill(child, 0) != 0
                || juce::File("/proc/" + juce::String(child) + "/stat").loadFileAsString().contains(") Z ");
            if (!gone)
                juce::Thread::sleep(10);
        }
        EXPECT_TRUE(gone) << "process " << child << " outlived its run";
        if (!gone)
            kill(child, SIGKILL);
    }
}
