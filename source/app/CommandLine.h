// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// The app's own command line, handled before the framework starts (so --help needs no display).
namespace CommandLine
{
struct Outcome
{
    int exitCode;
    std::string out; // for standard output
    std::string err; // for standard error
};

// What to print and the exit status for `oveska ARGS`; nothing when the app is to start.
std::optional<Outcome> handle(const std::vector<std::string>& arguments);
} // namespace CommandLine
