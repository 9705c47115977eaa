// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// In a cross build the tests run under the target's emulator (qemu-aarch64 for the arm64 preset),
// and a program the emulator runs cannot start another program of the target by itself: where a
// test or one of our hosts starts a program of this build, it goes through the emulator too.
// Programs of the build machine (jackd, jalv) start as they are.
#include <sstream>
#include <string>
#include <vector>

// How many times longer the tests give a program of this build to show its window painted. Under
// the emulator the app's message thread paints its editor many times slower, and on the tests' ALSA
// device, which keeps no time, its audio thread takes a whole core.
#ifdef OVESKA_TARGET_EMULATOR
inline constexpr int emulatorSlowdown = 3;
#else
inline constexpr int emulatorSlowdown = 1;
#endif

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
