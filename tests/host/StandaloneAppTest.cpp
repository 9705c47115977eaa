// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone app as a user starts it: on an X display with no sound card, and on a JACK
// server as most Linux audio setups run. It must come up with the plug-in's editor in its window,
// play, keep what the user changed for the next start, and end cleanly when the window is closed.
#include "AppWindowChecks.h"
#include "JackEchoes.h"
#include "JackTesting.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
const juce::File app { OVESKA_STANDALONE_APP };
constexpr const char* jackClientName = "QuentaLabs Oveska";

// A home of the test's own: the app keeps its settings under it, not under the user's.
struct TemporaryHome : TemporaryFolder
{
    TemporaryHome()
        : TemporaryFolder("oveska-app-home")
    {
    }
    juce::File settings() const { return file(".config/QuentaLabs Oveska.settings"); }
    std::string environment() const { return "HOME=" + folder.getFullPathName().toStdString(); }
};

appprobe::Report startApp(std::vector<std::string> environment, std::function<void(appprobe::ShownWindow&)> whileShown)
{
    appprobe::Options options;
    options.executable = app.getFullPathName().toStdString();
    options.environment = std::move(environment);
    options.runMs = 2000;
    options.whileShown = std::move(whileShown);
    return appprobe::run(options);
}

void expectCleanRun(const appprobe::Report& report)
{
    EXPECT_TRUE(report.windowShown) << report.failure;
    EXPECT_EQ(report.windowTitle, "QuentaLabs Oveska");
    EXPECT_TRUE(report.runningAfterwards) << report.failure;
    EXPECT_TRUE(report.endedAfterClose) << report.failure;
    EXPECT_TRUE(report.exitedNormally) << report.failure;
    EXPECT_EQ(report.exitStatus, 0) << report.failure << "\n" << report.output;
}

// The editor is there, as `reference` shows it; a picture of the window is kept when it is not.
void expectEditor(const std::vector<uint32_t>& pixels, int width, int height, const juce::Image& reference,
                  const juce::String& pictureName)
{
    const auto shows = appwindow::showsEditor(pixels, width, height, reference);
    EXPECT_TRUE(shows) << "the window as shown: "
                       << appwindow::savePicture(pixels, width, height, pictureName).getFullPathName();
}

// Flips ping-pong with a click, as a person would, and checks that the window shows it on.
void clickPingPong(appprobe::ShownWindow& window, const juce::Image& before, const juce::Image& after)
{
    const auto pixels = window.capture();
    const auto origin = appwindow::findEditor(pixels, window.width(), window.height(), before);
    ASSERT_TRUE(origin.has_value()) << "no editor to click in";
    window.click(origin->x + appwindow::pingPongCentre().x, origin->y + appwindow::pingPongCentre().y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the app repaints on its own time
    expectEditor(window.capture(), window.width(), window.height(), after, "oveska-app-after-click");
}

struct AppCase
{
    const char* name;
    std::vector<std::string> environment;
};

void PrintTo(const AppCase& c, std::ostream* os)
{
    *os << c.name;
}

class StandaloneApp : public testing::TestWithParam<AppCase>
{
};
} // namespace

TEST_P(StandaloneApp, ShowsTheEditorKeepsWhatChangedAndQuitsWhenClosed)
{
    ASSERT_TRUE(app.existsAsFile()) << app.getFullPathName();
    const TemporaryHome home;
    auto environment = GetParam().environment;
    environment.push_back(home.environment());
    const auto defaults = appwindow::referenceEditor(false);
    const auto pingPongOn = appwindow::referenceEditor(true);

    // The first start: the editor at its defaults; the user switches ping-pong on and quits.
    {
        SCOPED_TRACE("first start");
        const auto report = startApp(environment,
                                     [&](appprobe::ShownWindow& window)
                                     {
                                         expectEditor(window.capture(), window.width(), window.height(), defaults,
                                                      "oveska-app-first-start");
                                         clickPingPong(window, defaults, pingPongOn);
                                     });
        expectCleanRun(report);
    }
    EXPECT_TRUE(home.settings().existsAsFile());

    // The second start reads what the first saved when it quit: ping-pong is still on.
    {
        SCOPED_TRACE("second start");
        const auto report = startApp(environment, {});
        expectCleanRun(report);
        expectEditor(report.pixels, report.width, report.height, pingPongOn, "oveska-app-second-start");
        std::cout << report.width << " x " << report.height << ", " << report.distinctColours << " colours"
                  << std::endl;
    }
}

// First with whatever default device the machine has (none on the build machines, which have no
// sound card), then with ALSA's configuration taken away, so that no device opens even where a
// card exists.
INSTANTIATE_TEST_SUITE_P(NoSoundCard, StandaloneApp,
                         testing::Values(AppCase { "DefaultDevice", {} },
                                         AppCase { "NoAlsaConfiguration",
                                                   { "ALSA_CONFIG_PATH=/nonexistent/alsa.conf" } }),
                         [](const testing::TestParamInfo<AppCase>& param) { return std::string(param.param.name); });

// ------------------------------------------------------------------------------------------------
// The app told by its settings to use JACK, with its input unmuted, as a user sets it up once.
// It joins the server as a client with two inputs and two outputs, plays what it is given with
// its echo at its own tempo (120 BPM until the user sets one), and finds its
// device and the user's changes again at the next start.
TEST(StandaloneOnJack, PlaysThroughJackAndKeepsItsSettings)
{
    ASSERT_TRUE(app.existsAsFile()) << app.getFullPathName();
    const TemporaryHome home;
    std::unique_ptr<jacktest::Server> server;
    try
    {
        server
            = std::make_unique<jacktest::Server>(home.folder.getChildFile("jackd.log").getFullPathName().toStdString());
    }
    catch (const std::exception& e)
    {
        FAIL() << "JACK could not start, so the app cannot be tried on it: " << e.what();
    }
    ASSERT_TRUE(home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE(home.settings().replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
)"));
    auto environment = server->clientEnvironment();
    environment.push_back(home.environment());
    const auto rate = server->sampleRate();
    const auto expectedLag = jackechoes::modelEchoLag(rate, 120.0);
    const auto defaults = appwindow::referenceEditor(false);
    const auto pingPongOn = appwindow::referenceEditor(true);

    // Plays impulses through the running app and returns the echoes of each channel.
    const auto playThrough = [&](std::vector<std::vector<jackechoes::Echo>>& echoes)
    {
        const auto programme = jackechoes::impulseTrain(rate, 5.0);
        // No timebase master: the app plays at its own tempo, 120 BPM until the user sets one.
        jacktest::PlayRecord clients(*server, programme.channels);
        const std::vector<std::string> ports { std::string(jackClientName) + ":in_1",
                                               std::string(jackClientName) + ":in_2",
                                               std::string(jackClientName) + ":out_1",
                                               std::string(jackClientName) + ":out_2" };
        ASSERT_TRUE(clients.waitForPorts(ports, 20000)) << "the app did not join the JACK server";
        EXPECT_EQ(clients.portsOf(jackClientName), ports) << "two inputs and two outputs, nothing else";
        for (int c = 0; c < 2; ++c)
        {
            clients.connect(clients.playerPort(c), ports[(size_t)c]);
            clients.connect(ports[(size_t)c + 2], clients.recorderPort(c));
        }
        clients.start();
        ASSERT_TRUE(clients.waitUntilDone(60000)) << "the programme did not play through";
        for (int c = 0; c < 2; ++c)
            echoes.push_back(jackechoes::echoesIn(clients.recording()[(size_t)c], programme.level, rate));
        ASSERT_EQ(echoes[0].size(), programme.impulses.size());
        ASSERT_EQ(echoes[1].size(), programme.impulses.size());
    };

    {
        SCOPED_TRACE("first start");
        const auto report = startApp(environment,
                                     [&](appprobe::ShownWindow& window)
                                     {
                                         expectEditor(window.capture(), window.width(), window.height(), defaults,
                                                      "oveska-app-jack-first-start");
                                         std::vector<std::vector<jackechoes::Echo>> echoes;
                                         playThrough(echoes);
                                         for (const auto& channel : echoes)
                                             for (const auto& echo : channel)
                                                 EXPECT_NEAR(echo.lag, expectedLag, 1)
                                                     << echo.lag * 1000.0 / rate << " ms";
                                         clickPingPong(window, defaults, pingPongOn);
                                     });
        expectCleanRun(report);
    }

    {
        SCOPED_TRACE("second start");
        const auto report = startApp(environment,
                                     [&](appprobe::ShownWindow& window)
                                     {
                                         expectEditor(window.capture(), window.width(), window.height(), pingPongOn,
                                                      "oveska-app-jack-second-start");
                                         // Ping-pong: the first repeat on the left alone, the second
                                         // (after this window) on the right.
                                         std::vector<std::vector<jackechoes::Echo>> echoes;
                                         playThrough(echoes);
                                         for (size_t i = 0; i < echoes[0].size(); ++i)
                                         {
                                             EXPECT_NEAR(echoes[0][i].lag, expectedLag, 1);
                                             EXPECT_LT(echoes[1][i].level, 0.05f * echoes[0][i].level)
                                                 << "the right side's first repeat";
                                         }
                                     });
        expectCleanRun(report);
    }
}
