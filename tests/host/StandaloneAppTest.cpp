// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone app as a user starts it: on an X display with no sound card, and on a JACK
// server as most Linux audio setups run. It must come up with the plug-in's editor in its window,
// play, keep what the user changed for the next start, and end cleanly when the window is closed.
#include "AppWindowChecks.h"
#include "JackEchoes.h"
#include "JackTesting.h"
#include "support/EveryValue.h"
#include "support/ProgramRun.h"
#include "support/SavedFixtures.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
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
    options.runMs = 0; // each check waits for what it needs itself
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

// Waits until the window shows the editor as `reference` shows it, up to a deadline; a picture of
// the window is kept when it never does.
void expectEditor(appprobe::ShownWindow& window, const juce::Image& reference, const juce::String& pictureName)
{
    constexpr int deadlineMs = 20000;
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const auto pixels = window.capture();
        const auto shows = appwindow::showsEditor(pixels, window.width(), window.height(), reference);
        if (shows)
            return;
        if (juce::Time::getMillisecondCounter() - start > deadlineMs)
        {
            ADD_FAILURE()
                << shows.message() << "\nthe window as shown: "
                << appwindow::savePicture(pixels, window.width(), window.height(), pictureName).getFullPathName();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Flips ping-pong with a click, as a person would, and waits for the window to show it on.
void clickPingPong(appprobe::ShownWindow& window, const juce::Image& before, const juce::Image& after,
                   const juce::String& pictureName)
{
    const auto pixels = window.capture();
    const auto origin = appwindow::findEditor(pixels, window.width(), window.height(), before);
    ASSERT_TRUE(origin.has_value()) << "no editor to click in";
    window.click(origin->x + appwindow::pingPongCentre().x, origin->y + appwindow::pingPongCentre().y);
    expectEditor(window, after, pictureName);
}

// Plays impulses through the running app on JACK and returns the echoes of each channel. No
// timebase master: the app plays at its own tempo, 120 BPM until the user sets one.
void playThrough(jacktest::Server& server, std::vector<std::vector<jackechoes::Echo>>& echoes)
{
    const auto rate = server.sampleRate();
    const auto programme = jackechoes::impulseTrain(rate, 5.0);
    jacktest::PlayRecord clients(server, programme.channels);
    const std::vector<std::string> ports { std::string(jackClientName) + ":in_1", std::string(jackClientName) + ":in_2",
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
}

// A device the app runs on. On JACK, its settings tell it to use JACK with the input unmuted, as
// a user sets it up once; it joins the server as a client with two inputs and two outputs, and
// plays what it is given with its echo at its own tempo (120 BPM until the user sets one).
struct AppCase
{
    const char* name;
    std::vector<std::string> environment;
    bool onJack = false;
};

void PrintTo(const AppCase& c, std::ostream* os)
{
    *os << c.name;
}

class StandaloneApp : public testing::TestWithParam<AppCase>
{
};
} // namespace

// The first start shows the editor at its defaults, plays, and the user switches ping-pong on and
// quits; the second start reads what the first saved when it quit: ping-pong is still on, in the
// window and in the sound.
TEST_P(StandaloneApp, ShowsTheEditorKeepsWhatChangedAndQuitsWhenClosed)
{
    const auto& c = GetParam();
    ASSERT_TRUE(app.existsAsFile()) << app.getFullPathName();
    const TemporaryHome home;
    auto environment = c.environment;
    environment.push_back(home.environment());
    std::unique_ptr<jacktest::Server> server;
    if (c.onJack)
    {
        try
        {
            server = std::make_unique<jacktest::Server>(
                home.folder.getChildFile("jackd.log").getFullPathName().toStdString());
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
        for (const auto& entry : server->clientEnvironment())
            environment.push_back(entry);
    }
    const auto defaults = appwindow::referenceEditor(false);
    const auto pingPongOn = appwindow::referenceEditor(true);
    const auto picture = juce::String("oveska-app-") + c.name;
    const auto expectedLag = server != nullptr ? jackechoes::modelEchoLag(server->sampleRate(), 120.0) : 0;

    {
        SCOPED_TRACE("first start");
        const auto report = startApp(environment,
                                     [&](appprobe::ShownWindow& window)
                                     {
                                         expectEditor(window, defaults, picture + "-first-start");
                                         if (server != nullptr)
                                         {
                                             std::vector<std::vector<jackechoes::Echo>> echoes;
                                             playThrough(*server, echoes);
                                             for (const auto& channel : echoes)
                                                 for (const auto& echo : channel)
                                                     EXPECT_NEAR(echo.lag, expectedLag, 1)
                                                         << echo.lag * 1000.0 / server->sampleRate() << " ms";
                                         }
                                         clickPingPong(window, defaults, pingPongOn, picture + "-after-click");
                                     });
        expectCleanRun(report);
    }
    EXPECT_TRUE(home.settings().existsAsFile());

    {
        SCOPED_TRACE("second start");
        const auto report = startApp(environment,
                                     [&](appprobe::ShownWindow& window)
                                     {
                                         expectEditor(window, pingPongOn, picture + "-second-start");
                                         if (server == nullptr)
                                             return;
                                         // Ping-pong: the first repeat on the left alone, the second
                                         // (after this window) on the right.
                                         std::vector<std::vector<jackechoes::Echo>> echoes;
                                         playThrough(*server, echoes);
                                         for (size_t i = 0; i < echoes[0].size(); ++i)
                                         {
                                             EXPECT_NEAR(echoes[0][i].lag, expectedLag, 1);
                                             EXPECT_LT(echoes[1][i].level, 0.05f * echoes[0][i].level)
                                                 << "the right side's first repeat";
                                         }
                                     });
        expectCleanRun(report);
        std::cout << report.width << " x " << report.height << ", " << report.distinctColours << " colours"
                  << std::endl;
    }
}

// With whatever default device the machine has (none on the build machines, which have no sound
// card); with ALSA's configuration taken away, so that no device opens even where a card exists;
// and on a JACK server of the test's own.
INSTANTIATE_TEST_SUITE_P(Devices, StandaloneApp,
                         testing::Values(AppCase { "DefaultDevice", {} },
                                         AppCase { "NoAlsaConfiguration",
                                                   { "ALSA_CONFIG_PATH=/nonexistent/alsa.conf" } },
                                         AppCase { "Jack", {}, true }),
                         [](const testing::TestParamInfo<AppCase>& param) { return std::string(param.param.name); });

// The settings file that 0.1.0 wrote when it quit: the app starts with its values, in the window
// as the editor shows them, and quitting keeps the same twelve values in the file.
TEST(StandaloneAppSettings, SavedBy010ComeBackAndStay)
{
    ASSERT_TRUE(app.existsAsFile()) << app.getFullPathName();
    const TemporaryHome home;
    const juce::File fixture(fixtures::path("0.1.0", "QuentaLabs Oveska.settings"));
    ASSERT_TRUE(home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE(fixture.copyFileTo(home.settings()));
    const auto filterState = [&](const juce::File& settings)
    {
        juce::MemoryBlock block;
        if (const auto xml = juce::parseXML(settings))
            if (auto* state = xml->getChildByAttribute("name", "filterState"))
                block.fromBase64Encoding(state->getStringAttribute("val"));
        return block;
    };
    const auto saved = filterState(fixture);
    ASSERT_GT(saved.getSize(), 8u);
    const auto restored
        = appwindow::referenceEditor([&](QuentalOveskaProcessor& processor)
                                     { processor.setStateInformation(saved.getData(), (int)saved.getSize()); });

    const auto report
        = startApp({ home.environment(), "ALSA_CONFIG_PATH=/nonexistent/alsa.conf" },
                   [&](appprobe::ShownWindow& window) { expectEditor(window, restored, "oveska-app-settings-0.1.0"); });
    expectCleanRun(report);

    const auto kept = filterState(home.settings());
    const auto xml = juce::AudioProcessor::getXmlFromBinary(kept.getData(), (int)kept.getSize());
    ASSERT_NE(xml, nullptr) << "no state in the settings the app left";
    const auto expected = fixtures::values("0.1.0");
    expectEveryValue(
        [&](std::size_t i) -> std::optional<float>
        {
            const auto* param = xml->getChildByAttribute("id", parameterTable[i].id);
            if (param == nullptr)
                return std::nullopt;
            return static_cast<float>(param->getDoubleAttribute("value"));
        },
        expected, ", in the settings the app left");
}
