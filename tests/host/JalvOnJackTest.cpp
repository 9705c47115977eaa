// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 plug-in the way Linux users run LV2 effects: in jalv, the LV2 reference host, on a JACK
// server whose transport rolls at a tempo set by a timebase master. jalv sends the transport's
// position only when it changes, so the synced echoes must hold the tempo between those messages.
#include "JackEchoes.h"
#include "JackTesting.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
const juce::File bundle { OVESKA_LV2_BUNDLE };
const std::string pluginUri = "https://quentalabs.com/plugins/oveska";
} // namespace

TEST(JalvOnJack, SyncedEchoesFollowTheTransportTempo)
{
    ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
    TemporaryFolder scratch { "oveska-jalv" };
    const auto& work = scratch.folder;

    constexpr int rate = 48000;
    constexpr double firstBpm = 90.0, secondBpm = 120.0;
    const auto changeFrame = static_cast<int64_t>(5.6 * rate);
    const auto programme = jackechoes::impulseTrain(rate, 12.0);

    std::unique_ptr<jacktest::Server> server;
    try
    {
        server
            = std::make_unique<jacktest::Server>(work.getChildFile("jackd.log").getFullPathName().toStdString(), rate);
    }
    catch (const std::exception& e)
    {
        FAIL() << "JACK could not start, so jalv cannot be tried: " << e.what();
    }
    jacktest::PlayRecord clients(*server, programme.channels, firstBpm, { { changeFrame, secondBpm } });

    subprocess::Options jalvOptions;
    jalvOptions.command = { "jalv", "-x", "-n", "oveska-jalv", pluginUri };
    // Only our bundle: an installed copy of the plug-in elsewhere must not answer for it.
    jalvOptions.environment = server->clientEnvironment();
    jalvOptions.environment.push_back("LV2_PATH=" + bundle.getParentDirectory().getFullPathName().toStdString());
    jalvOptions.logFile = work.getChildFile("jalv.log").getFullPathName().toStdString();
    jalvOptions.keepInputOpen = true; // jalv's console ends with its input
    subprocess::Process jalv(jalvOptions);

    const std::vector<std::string> jalvPorts { "oveska-jalv:audio_in_1", "oveska-jalv:audio_in_2",
                                               "oveska-jalv:audio_out_1", "oveska-jalv:audio_out_2" };
    ASSERT_TRUE(clients.waitForPorts(jalvPorts, 30000)) << "jalv's ports did not appear; jalv said:\n" << jalv.output();
    for (int c = 0; c < 2; ++c)
    {
        clients.connect(clients.playerPort(c), jalvPorts[(size_t)c]);
        clients.connect(jalvPorts[(size_t)c + 2], clients.recorderPort(c));
    }
    // The user loads the effect, then presses play. (jalv joins JACK a moment before it runs the
    // plug-in, and a transport change in that moment never reaches the plug-in: with the
    // transport already rolling, a start can miss the tempo until the next change. A click that
    // has come back through jalv has been through the plug-in.)
    ASSERT_TRUE(clients.waitForClickThrough(30000)) << "nothing came back through jalv; jalv said:\n" << jalv.output();
    clients.rollTransport();
    clients.start();
    ASSERT_TRUE(clients.waitUntilDone(120000)) << "the programme did not play through; jalv said:\n" << jalv.output();
    EXPECT_TRUE(jalv.running()) << jalv.output();
    jalv.stop();

    // The default note value, "1/8.", at each tempo, as the model plays it.
    const auto expectedAtFirst = jackechoes::modelEchoLag(rate, firstBpm);
    const auto expectedAtSecond = jackechoes::modelEchoLag(rate, secondBpm);
    std::cout << "model: " << expectedAtFirst << " samples at " << firstBpm << " BPM, " << expectedAtSecond << " at "
              << secondBpm << std::endl;
    const auto afterChange = changeFrame + static_cast<int64_t>(0.3 * rate); // once the glide has settled
    int before = 0, after = 0;
    for (int c = 0; c < 2; ++c)
    {
        const auto echoes = jackechoes::echoesIn(clients.recording()[(size_t)c], programme.level, rate);
        ASSERT_EQ(echoes.size(), programme.impulses.size()) << "channel " << c;
        // From the recording's frames to the programme's: the recorder may start a cycle apart.
        const auto offset = echoes.front().impulseAt - programme.impulses.front();
        for (const auto& echo : echoes)
        {
            const auto playedAt = echo.impulseAt - offset;
            std::cout << "channel " << c << ", impulse at " << playedAt << ": echo after " << echo.lag << " samples ("
                      << echo.lag * 1000.0 / rate << " ms)" << std::endl;
            if (playedAt + echo.lag < changeFrame)
            {
                EXPECT_NEAR(echo.lag, expectedAtFirst, 1) << "before the tempo change, channel " << c;
                ++before;
            }
            else if (playedAt > afterChange)
            {
                EXPECT_NEAR(echo.lag, expectedAtSecond, 1) << "after the tempo change, channel " << c;
                ++after;
            }
        }
    }
    EXPECT_GE(before, 6) << "echoes heard at the first tempo, both channels";
    EXPECT_GE(after, 6) << "echoes heard at the second tempo, both channels";

    if (HasFailure())
    {
        scratch.keep();
        std::cout << "logs kept in " << work.getFullPathName() << std::endl;
    }
}
