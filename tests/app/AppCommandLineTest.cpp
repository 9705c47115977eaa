// SPDX-License-Identifier: AGPL-3.0-or-later
// The app's own command line: --help and --version answer before any window, with the licence;
// anything else it does not know is refused.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/TestNames.h"

namespace
{
// One command line and the outcome it must give. An empty out or err is a demand too: that stream
// must then stay empty.
struct LineCase
{
    const char* name;
    std::vector<std::string> arguments;
    std::optional<int> exitCode; // none: the app starts
    const char* out; // a part of what it prints
    const char* err;
};

// The version row takes its number from JucePlugin_VersionString, so a version bump needs no edit
// here. In "help with more" the extra argument wins over --help: exit code 2, and the message
// names 'x'.
const LineCase lineCases[] = {
    { "no arguments start the app", {}, std::nullopt, "", "" },
    { "version",
      { "--version" },
      0,
      "oveska " JucePlugin_VersionString
      "\nLicense AGPL-3.0-or-later: GNU Affero GPL version 3 or later, with NO WARRANTY.\n",
      "" },
    { "help", { "--help" }, 0, "Usage: oveska [--help | --version]", "" },
    { "help names the licence",
      { "-h" },
      0,
      "\nLicense AGPL-3.0-or-later: GNU Affero GPL version 3 or later, with NO WARRANTY.\n",
      "" },
    { "an unknown option", { "--bogus" }, 2, "", "oveska: unknown argument '--bogus'; see oveska --help" },
    { "help with more", { "--help", "x" }, 2, "", "unknown argument 'x'" },
    { "a file", { "song.wav" }, 2, "", "unknown argument 'song.wav'" },
};

class AppCommandLine : public testing::TestWithParam<LineCase>
{
};
} // namespace

TEST_P(AppCommandLine, AnswersOrStarts)
{
    const auto& c = GetParam();
    const auto outcome = CommandLine::handle(c.arguments);
    // Stops the test on a mismatch, because both optionals are dereferenced below; the return then
    // covers the rows where both are empty.
    ASSERT_EQ(outcome.has_value(), c.exitCode.has_value());
    if (!outcome.has_value())
        return;
    EXPECT_EQ(outcome->exitCode, *c.exitCode);
    // Finding an empty string succeeds at position 0, so for "--bogus", whose out is "", only the
    // emptiness checks below catch stray output.
    EXPECT_NE(outcome->out.find(c.out), std::string::npos) << outcome->out;
    EXPECT_NE(outcome->err.find(c.err), std::string::npos) << outcome->err;
    EXPECT_EQ(outcome->out.empty(), std::string(c.out).empty());
    EXPECT_EQ(outcome->err.empty(), std::string(c.err).empty());
}

// Each row runs as its own test, so one failing does not hide the others.
INSTANTIATE_TEST_SUITE_P(Cases, AppCommandLine, testing::ValuesIn(lineCases),
                         caseName<testing::TestParamInfo<LineCase>>);
