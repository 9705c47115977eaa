// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// In a cross build the tests run under the target's emulator (qemu-aarch64 for the arm64 preset),
// and a program the emulator runs cannot start another program of the target by itself: where a
// test or one of our hosts starts a program of this build, it goes through the emulator too.
// Programs of the build machine (jackd, jalv) start as they are.
#include <sstream>
#include <string>
#include <vector>

// The command that runs `program` of this build (the emulator's words first, when there is one).
inline std::vector<std::string> builtProgramCommand(const std::string& program)
{
    std::vector<std::string> command;
#ifdef OVESKA_TARGET_EMULATOR
    std::istringstream words(OVESKA_TARGET_EMULATOR);
    for (std::string word; words >> word;)
        command.push_back(word);
#endif
    command.push_back(program);
    return command;
}
