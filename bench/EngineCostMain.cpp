// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-engine-cost: the engine alone over the frame-cost noise (FrameCostScenario.h), for
// counting its instructions per frame where callgrind cannot go: ARM64 code under qemu, whose insn
// plugin counts every instruction of the whole program. "none" does all the rest and skips the
// engine, so that the difference between the two runs is the engine's (bench/arm64-frame-cost).
//
//   oveska-engine-cost engine|none [--scenario defaults|features] [--block N] [--seconds S]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameCostScenario.h"
#include "audio/DelayEngine.h"
#include "audio/StereoPair.h"

namespace
{
[[noreturn]] void usage(const std::string& why)
{
    std::fprintf(stderr,
                 "oveska-engine-cost: %s\nusage: oveska-engine-cost engine|none [--scenario defaults|features] "
                 "[--block N] [--seconds S]\n",
                 why.c_str());
    std::exit(2);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (std::string(argv[1]) != "engine" && std::string(argv[1]) != "none"))
        usage("say what to run: engine or none");
    const bool runEngine = std::string(argv[1]) == "engine";
    bool features = false;
    int block = 512;
    double seconds = 10.0;
    for (int i = 2; i < argc; i += 2)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage("missing value after " + arg);
        const std::string value = argv[i + 1];
        if (arg == "--scenario" && (value == "defaults" || value == "features"))
            features = value == "features";
        else if (arg == "--block" && std::atoi(value.c_str()) > 0)
            block = std::atoi(value.c_str());
        else if (arg == "--seconds" && std::atof(value.c_str()) > 0.0)
            seconds = std::atof(value.c_str());
        else
            usage("not understood: " + arg + " " + value);
    }

    const int frames = static_cast<int>(seconds * frameCost::sampleRate);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    frameCost::fillNoise(left, right);
    const auto params = makeEngineParams(frameCost::rawValues(features), 120.0);
    DelayEngine engine;
    engine.prepare(frameCost::sampleRate);
    for (int done = 0; done < frames; done += block)
        if (runEngine)
            engine.process(left.data() + done, right.data() + done, std::min(block, frames - done), params);

    // The output is used, so that no compiler leaves the engine out.
    float sum = 0.0f;
    for (int i = 0; i < frames; i += 997)
        sum += left[static_cast<size_t>(i)] + right[static_cast<size_t>(i)];
    std::printf("frames %d\npath %s\nchecksum %.6g\n", frames, stereo::pathName, static_cast<double>(sum));
    return 0;
}
