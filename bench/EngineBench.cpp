// SPDX-License-Identifier: AGPL-3.0-or-later
// Cost of the echo in ns per stereo frame at 48 kHz, for the engine and for the literal model
// of its algorithm on the same input in the same run. Ends with the speed-up per scenario and
// a check that the two still agree.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "audio/DelayEngine.h"
#include "support/EngineOracle.h"
#include "support/EngineRun.h"

namespace
{
constexpr double sampleRate = 48000.0;

struct Scenario
{
    const char* name;
    ParameterValues raw;
    float inputGain;
};

Scenario scenario(int index)
{
    auto raw = defaultRawValues();
    switch (index)
    {
    case 0:
        return { "defaults", raw, 1.0f };
    case 1:
        raw[Params::wobble] = 100.0f;
        return { "wobble100", raw, 1.0f };
    case 2:
        raw[Params::threshold] = -60.0f;
        raw[Params::duck] = 100.0f;
        return { "ducking", raw, 1.0f };
    case 3:
        raw[Params::pingPong] = 1.0f;
        return { "pingpong", raw, 1.0f };
    default:
        raw[Params::wobble] = 100.0f;
        raw[Params::threshold] = -60.0f;
        raw[Params::duck] = 100.0f;
        return { "wobble100+ducking", raw, 1.0f };
    }
}
constexpr int scenarioCount = 5;

const StereoSignal& music()
{
    static const StereoSignal signal = makeTestProgramme(sampleRate, 2.0, 3);
    return signal;
}

template <typename Engine> void runScenario(benchmark::State& state)
{
    const auto s = scenario(static_cast<int>(state.range(0)));
    const int block = static_cast<int>(state.range(1));
    const auto params = makeEngineParams(s.raw, 120.0);
    const auto& input = music();

    Engine engine;
    engine.prepare(sampleRate);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    int offset = 0;
    for (auto _ : state)
    {
        if (offset + block > input.size())
            offset = 0;
        std::copy_n(input.left.begin() + offset, block, left.begin());
        std::copy_n(input.right.begin() + offset, block, right.begin());
        offset += block;
        engine.process(left.data(), right.data(), block, params);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetLabel(s.name);
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Engine(benchmark::State& state)
{
    runScenario<DelayEngine>(state);
}
void Oracle(benchmark::State& state)
{
    runScenario<EngineOracle>(state);
}

// Frames per block: what pedalboards and live rigs run, and what hosts commonly do.
constexpr int benchBlocks[] = { 32, 64, 512 };

void scenarioArgs(benchmark::internal::Benchmark* b)
{
    for (int s = 0; s < scenarioCount; ++s)
        for (int block : benchBlocks)
            b->Args({ s, block });
}

BENCHMARK(Engine)->Apply(scenarioArgs);
BENCHMARK(Oracle)->Apply(scenarioArgs);

// Collects every result, then prints the engine's speed-up over the model per scenario.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            // CPU time per iteration over the frames of one block (the last number of the name).
            const auto name = run.benchmark_name();
            const double block = std::stod(name.substr(name.rfind('/') + 1));
            const double ns = run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond)
                / benchmark::GetTimeUnitMultiplier(run.time_unit);
            nsPerFrame[name] = ns / block;
        }
    }

    void printRatios() const
    {
        std::printf("\n%-20s %6s %12s %12s %8s\n", "scenario", "block", "engine ns", "model ns", "speed-up");
        for (int s = 0; s < scenarioCount; ++s)
            for (int block : benchBlocks)
            {
                const auto key = "/" + std::to_string(s) + "/" + std::to_string(block);
                const auto e = nsPerFrame.find("Engine" + key), o = nsPerFrame.find("Oracle" + key);
                if (e == nsPerFrame.end() || o == nsPerFrame.end())
                    continue;
                std::printf("%-20s %6d %12.2f %12.2f %7.1fx\n", scenario(s).name, block, e->second, o->second,
                            o->second / e->second);
            }
    }

private:
    std::map<std::string, double> nsPerFrame;
};

// The speed is worth nothing unless the engine still matches the model.
float largestDeviationFromModel()
{
    float worst = 0.0f;
    for (int s = 0; s < scenarioCount; ++s)
    {
        const auto params = makeEngineParams(scenario(s).raw, 120.0);
        DelayEngine engine;
        EngineOracle oracle;
        engine.prepare(sampleRate);
        oracle.prepare(sampleRate);
        const auto sizes = blockSizes(music().size(), 64);
        const auto a = runInBlocks(engine, music(), sizes, [&](int) { return params; });
        const auto b = runInBlocks(oracle, music(), sizes, [&](int) { return params; });
        for (int i = 0; i < a.size(); ++i)
            worst = std::max({ worst, std::abs(a.left[(size_t)i] - b.left[(size_t)i]),
                               std::abs(a.right[(size_t)i] - b.right[(size_t)i]) });
    }
    return worst;
}
} // namespace

int main(int argc, char** argv)
{
    // The plug-in runs the engine with denormals flushed to zero; so does the benchmark.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    const float deviation = largestDeviationFromModel();
    std::printf("\nlargest deviation from the model: %.3g (limit 1e-5): %s\n", static_cast<double>(deviation),
                deviation < 1e-5f ? "ok" : "TOO LARGE");
    benchmark::Shutdown();
    return deviation < 1e-5f ? 0 : 1;
}
