// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 state that a host saved with its session under 0.1.0, restored through lilv from the
// state file as the host restores it: the plug-in reports every value back to the host, saves
// them again, and sounds as the model says those values sound.
#include "hosts/Lv2Host.h"
#include "support/Compare.h"
#include "support/EveryValue.h"
#include "support/SavedFixtures.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const std::string bundlePath = OVESKA_LV2_BUNDLE;
const std::string pluginUri = "https://quentalabs.com/plugins/oveska";

struct Lv2FixtureCase
{
    const char* version;
    const char* file;
};

void PrintTo(const Lv2FixtureCase& c, std::ostream* os)
{
    *os << c.version << "/" << c.file;
}

class Lv2SavedState : public testing::TestWithParam<Lv2FixtureCase>
{
};
} // namespace

TEST_P(Lv2SavedState, RestoresEveryValueAndSoundsAsTheModelSays)
{
    const auto& c = GetParam();
    const auto expected = fixtures::values(c.version);
    lv2host::World world(bundlePath);
    constexpr int block = 512;
    lv2host::Instance instance(world, fixtures::sampleRate, block);
    lv2host::Instance listened(world, fixtures::sampleRate, block);
    instance.restoreStateFile(fixtures::path(c.version, c.file));
    listened.restoreStateFile(fixtures::path(c.version, c.file));

    // Every value differs from its default, so the plug-in must tell the host of each.
    std::vector<float> silence(block, 0.0f), out0(block), out1(block);
    const float* quiet[] = { silence.data(), silence.data() };
    float* scratch[] = { out0.data(), out1.data() };
    instance.run(quiet, scratch, block);
    expectEveryValue(
        [&](std::size_t i) -> std::optional<float>
        {
            const auto reported = instance.reportedParameters().find(pluginUri + ":" + parameterTable[i].id);
            if (reported == instance.reportedParameters().end())
                return std::nullopt;
            return reported->second;
        },
        expected, ", as reported to the host");

    // The host's transport at a tempo, as it sends it: a synced fixture would be heard at it.
    listened.setTempo(fixtures::bpm);
    const auto input = fixtures::programme();
    auto output = input;
    for (int start = 0; start < input.size(); start += block)
    {
        const int n = std::min(block, input.size() - start);
        const float* in[] = { input.left.data() + start, input.right.data() + start };
        float* out[] = { output.left.data() + start, output.right.data() + start };
        listened.run(in, out, n);
    }
    const auto difference = largestDifference(output, fixtures::modelRender(expected, input));
    EXPECT_LT(difference.largest, fixtures::modelTolerance) << "at frame " << difference.at;
}

INSTANTIATE_TEST_SUITE_P(Released, Lv2SavedState,
                         testing::Values(Lv2FixtureCase { "0.1.0",
                                                          "ardour/oveska-0.1.0/plugins/361/state1/state.ttl" }),
                         [](const testing::TestParamInfo<Lv2FixtureCase>& testCase)
                         {
                             std::string name = "Lv2State";
                             for (const char* c = testCase.param.version; *c != 0; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });
