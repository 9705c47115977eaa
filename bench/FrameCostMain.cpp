// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-frame-cost: runs ten seconds of noise at 48 kHz through the echo: the engine on its own,
// its literal model, or the built module loaded through JUCE's VST3 hosting as a DAW does. Prints
// the frames processed and the time per frame. `bench/frame-cost` runs it under callgrind to count
// the instructions per frame, which hold still on a busy machine where times do not.
//
//   oveska-frame-cost engine|model|module [--plugin PATH] [--scenario defaults|features]
//                     [--block N] [--seconds S]
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FrameCostScenario.h"
#include "audio/DelayEngine.h"
#include "audio/EngineParams.h"
#include "render/HostedParameters.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"

namespace
{
using frameCost::sampleRate;

// The engine and the model both go through timeEngine, which differs only in its template
// argument; the module takes its own branch in main, because it has to be loaded and hosted first.
enum class Target
{
    engine,
    model,
    module
};

// These defaults stand for every option left off the command line. plugin is read only when the
// target is the module.
struct Options
{
    Target target = Target::engine;
    juce::String plugin = OVESKA_VST3_BUNDLE;
    bool features = false;
    int block = 512;
    double seconds = 10.0;
};

// Ends the process with status 2 and never returns, so callers need no else or return after it. A
// temporary string may be passed as why, since it lives until the call is over.
[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "oveska-frame-cost: %s\nusage: oveska-frame-cost engine|model|module [--plugin PATH] "
                 "[--scenario defaults|features] [--block N] [--seconds S]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    if (argc < 2)
        usage("say what to run: engine, model or module");
    Options o;
    const std::string what = argv[1];
    if (what == "engine")
        o.target = Target::engine;
    else if (what == "model")
        o.target = Target::model;
    else if (what == "module")
        o.target = Target::module;
    else
        usage("the first argument is engine, model or module");
    // Options come in pairs: the value is taken with a second ++i, so the loop steps over it. When
    // an option is repeated, the last one wins.
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        // A value that fails its test falls through to the final else. For "--block abc", atoi
        // gives 0, which is not above 0, so the run stops with the usage text instead of using the
        // default.
        if (arg == "--plugin")
            o.plugin = value;
        else if (arg == "--scenario" && (value == "defaults" || value == "features"))
            o.features = value == "features";
        else if (arg == "--block" && std::atoi(value.c_str()) > 0)
            o.block = std::atoi(value.c_str());
        else if (arg == "--seconds" && std::atof(value.c_str()) > 0.0)
            o.seconds = std::atof(value.c_str());
        else
            usage(("not understood: " + arg + " " + value).c_str());
    }
    return o;
}

// The features as the module's parameters take them: FrameCostScenario.h's rawValues(true).
const std::pair<const char*, const char*> featureSettings[]
    = { { "wobble", "100" }, { "pingPong", "on" }, { "duck", "100" }, { "threshold", "-24" } };

// Cuts the run into blocks and returns the mean wall-clock nanoseconds per frame. The last block
// holds what is left: 480000 frames in blocks of 512 make 937 full blocks and one of 256.
template <typename ProcessBlock> double timeBlocks(int frames, int block, ProcessBlock&& processBlock)
{
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < frames; done += block)
        processBlock(done, std::min(block, frames - done));
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / frames;
}

// As the processor runs it: denormals flushed, parameters read once per block.
template <typename Engine>
double timeEngine(const Options& options, std::vector<float>& left, std::vector<float>& right)
{
    const juce::ScopedNoDenormals noDenormals;
    // Built once, before the clock starts, so the time holds none of this work and each block gets
    // the same values.
    const auto params = makeEngineParams(frameCost::rawValues(options.features), 120.0);
    Engine engine;
    engine.prepare(sampleRate);
    // The blocks are processed in place, so the noise in left and right is overwritten by the
    // output.
    return timeBlocks(static_cast<int>(left.size()), options.block,
                      [&](int at, int n) { engine.process(left.data() + at, right.data() + at, n, params); });
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    const int frames = static_cast<int>(options.seconds * sampleRate);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    // The generator's seed is fixed, so each target and each run gets the same input for the same
    // length.
    frameCost::fillNoise(left, right);
    double nsPerFrame = 0.0;

    if (options.target == Target::engine)
        nsPerFrame = timeEngine<DelayEngine>(options, left, right);
    else if (options.target == Target::model)
        nsPerFrame = timeEngine<EngineOracle>(options, left, right);
    else
    {
        // Declared before the formats and the instance, so it is destroyed after them and JUCE
        // stays initialised for as long as they live.
        const juce::ScopedJuceInitialiser_GUI juceInit;
        juce::AudioPluginFormatManager formats;
        // The manager takes ownership of the format. It is the only one added, hence index 0
        // below.
        formats.addFormat(new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat(0)->findAllTypesForFile(found, options.plugin);
        if (found.isEmpty())
            usage(("no plug-in in " + options.plugin).toRawUTF8());
        juce::String error;
        auto instance = formats.createPluginInstance(*found[0], sampleRate, options.block, error);
        if (instance == nullptr)
            usage(error.toRawUTF8());
        render::HostedParameters parameters(*instance);
        // A setting that is refused ends the run, so a count is never taken with only some of the
        // features on.
        if (options.features)
            for (const auto& [id, value] : featureSettings)
                if (const auto problem = parameters.set(id, value); problem.isNotEmpty())
                    usage(problem.toRawUTF8());
        // options.block is the largest block the module will be handed: timeBlocks never passes
        // more, only a shorter one at the end.
        instance->setRateAndBufferSizeDetails(sampleRate, options.block);
        instance->prepareToPlay(sampleRate, options.block);

        juce::AudioBuffer<float> buffer(2, options.block);
        juce::MidiBuffer midi;
        nsPerFrame = timeBlocks(frames, options.block,
                                [&](int at, int n)
                                {
                                    // The last flag keeps the existing allocation when the final
                                    // block is shorter. Old content is neither kept nor cleared,
                                    // as the two copies below overwrite both channels. These
                                    // copies fall within the timed span, so the module's figure
                                    // includes them.
                                    buffer.setSize(2, n, false, false, true);
                                    buffer.copyFrom(0, 0, left.data() + at, n);
                                    buffer.copyFrom(1, 0, right.data() + at, n);
                                    instance->processBlock(buffer, midi);
                                });
        instance->releaseResources();
    }
    std::printf("frames %d\nns_per_frame %.2f\n", frames, nsPerFrame);
    return 0;
}
