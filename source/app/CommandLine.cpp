// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CommandLine.h"

#include "Licence.h"

namespace CommandLine
{
namespace
{
const std::string program = "oveska";
const std::string licence = licenceLine;

std::string usage()
{
    // The literals between the plus signs join into one before the additions run, so only program
    // and licence are added at run time.
    return "Usage: " + program
        + " [--help | --version]\n"
          "QuentaLabs Oveska, a stereo ducking delay, as a standalone app: the plug-in's editor in a window of its\n"
          "own, with the audio input played through the delay to the output, on ALSA or JACK.\n"
          "\n"
          "  --help      print this help and exit\n"
          "  --version   print the version and exit\n"
          "\n"
          "The strip above the editor holds the options (audio settings), the presets, the tempo and TAP.\n"
          "Keys: T taps the tempo, B types one, P opens the presets, Tab moves through the strip.\n"
          "See oveska(1).\n"
        + licence + "\n";
}
} // namespace

std::optional<Outcome> handle(const std::vector<std::string>& arguments)
{
    // No arguments means no outcome, and main then starts the app.
    if (arguments.empty())
        return std::nullopt;
    const auto& first = arguments.front();
    if (arguments.size() == 1 && (first == "--help" || first == "-h"))
        return Outcome { 0, usage(), {} };
    if (arguments.size() == 1 && first == "--version")
        return Outcome { 0, program + " " + JucePlugin_VersionString + "\n" + licence + "\n", {} };
    // A known option standing alone has already returned, so if one comes first here, a second
    // argument must exist and is the one to blame: "--help foo" and "foo --help" both name "foo".
    const auto& wrong = (first == "--help" || first == "-h" || first == "--version") ? arguments[1] : first;
    // Wrong usage exits with 2 and leaves standard output empty.
    return Outcome { 2, {}, program + ": unknown argument '" + wrong + "'; see " + program + " --help\n" };
}
} // namespace CommandLine
