// SPDX-License-Identifier: AGPL-3.0-or-later
// The app where JACK is not: without a loadable libjack it comes up as ever, on ALSA or with no
// device; with settings naming JACK while no server runs, it says so in its window, starts no
// server, falls back, and keeps the user's JACK choice for the next run.
#include "AppSession.h"
#include "AppWindowChecks.h"

#include <jack/jack.h>

#include <unistd.h>

namespace
{
using namespace appsession;

// Pixels of the strip's status text in the alert colour, where the app reports a device problem.
int alertPixels(const std::vector<uint32_t>& pixels, int width, int height)
{
    int count = 0;
    for (int y = 0; y < std::min(height, titleBarHeight); ++y)
        for (int x = statusX; x < width; ++x)
            count += appwindow::distance(appwindow::pixelOf(pixels, width, x, y), juce::Colour(0xffff5a36)) < 40;
    return count;
}

class AppWithoutLibjack : public testing::TestWithParam<bool>
{
};
} // namespace

TEST_P(AppWithoutLibjack, StartsOnAlsaOrWithNoDevice)
{
    const Home home;
    // Found first on the library path, and no library at all: the loader gives up on it.
    const auto fakeLibraries = home.file("lib");
    ASSERT_TRUE(fakeLibraries.createDirectory());
    for (const char* name : { "libjack.so.0", "libjack.so" })
        ASSERT_TRUE(fakeLibraries.getChildFile(name).replaceWithText(""));
    std::vector<std::string> environment { home.environment(),
                                           "LD_LIBRARY_PATH=" + fakeLibraries.getFullPathName().toStdString() };
    if (GetParam())
        environment.push_back(home.alsaWithADevice());
    const auto report = run(environment, {});
    expectCleanRun(report);
    EXPECT_TRUE(appwindow::showsEditor(report.pixels, report.width, report.height, appwindow::referenceEditor(false)));
    EXPECT_EQ(alertPixels(report.pixels, report.width, report.height), 0) << "nothing to complain about";
}

INSTANTIATE_TEST_SUITE_P(Devices, AppWithoutLibjack, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& device)
                         { return std::string(device.param ? "AlsaDevice" : "NoDevice"); });

TEST(AppWithoutJack, SaysSoFallsBackAndKeepsTheJackChoiceWhenNoServerRuns)
{
    const Home home;
    home.useJack();
    // A server name nobody uses; nothing stops libjack from starting one but the app itself.
    const std::string serverName = "oveska-absent-" + std::to_string(getpid());
    // With an ALSA device to fall back to, as a machine with a sound card has.
    const auto environment
        = std::vector<std::string> { home.environment(), "JACK_DEFAULT_SERVER=" + serverName, home.alsaWithADevice() };
    for (int runNumber = 1; runNumber <= 2; ++runNumber)
    {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        const auto report = run(environment, {});
        expectCleanRun(report);
        EXPECT_GT(alertPixels(report.pixels, report.width, report.height), 20)
            << "no word of JACK in the strip: "
            << appwindow::savePicture(report.pixels, report.width, report.height, "oveska-app-no-jack")
                   .getFullPathName();
        EXPECT_TRUE(home.setting("audioSetup").contains("deviceType=\"JACK\"")) << home.setting("audioSetup");

        jack_status_t status {};
        auto* client
            = jack_client_open("oveska-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                               &status, serverName.c_str());
        EXPECT_EQ(client, nullptr) << "a JACK server was started";
        if (client != nullptr)
            jack_client_close(client);
    }
}

// The user, told that JACK is not running, picks ALSA in the Audio/MIDI settings: ALSA is already
// what plays, and the pick makes it the user's choice. The note goes, and the next run starts on
// ALSA without a word of JACK.
TEST(AppWithoutJack, TheNoteGoesOnceTheUserPicksAlsaAndAlsaIsKept)
{
    const Home home;
    home.useJack();
    const std::string serverName = "oveska-absent-" + std::to_string(getpid());
    const auto environment
        = std::vector<std::string> { home.environment(), "JACK_DEFAULT_SERVER=" + serverName, home.alsaWithADevice() };
    const auto alertShown
        = [](appprobe::ShownWindow& window) { return alertPixels(window.capture(), window.width(), window.height()); };
    const auto waitForAlert = [&](appprobe::ShownWindow& window, bool shown)
    {
        for (int i = 0; i < 100 && (alertShown(window) > 20) != shown; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return alertShown(window);
    };

    expectCleanRun(run(environment,
                       [&](appprobe::ShownWindow& window)
                       {
                           ASSERT_GT(waitForAlert(window, true), 20) << "no word of JACK to begin with";
                           chooseDeviceType(window, sameDeviceType, [&] { return alertShown(window) == 0; });
                           EXPECT_EQ(waitForAlert(window, false), 0) << "the note stayed after ALSA was picked";
                       }));
    EXPECT_TRUE(home.setting("audioSetup").contains("deviceType=\"ALSA\"")) << home.setting("audioSetup");
    const auto next = run(environment, {});
    expectCleanRun(next);
    EXPECT_EQ(alertPixels(next.pixels, next.width, next.height), 0) << "JACK tried again at the next start";
}

// The built app answers --version and --help before it opens anything: no display is needed.
TEST(AppCommandLine, AnswersWithoutADisplay)
{
    const auto withoutDisplay = [](const char* argument)
    {
        juce::StringArray command { "env", "-u", "DISPLAY" };
        for (const auto& word : builtProgramCommand(OVESKA_STANDALONE_APP))
            command.add(juce::String::fromUTF8(word.c_str()));
        command.add(argument);
        return runProgram(command, 20000);
    };
    const auto version = withoutDisplay("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output,
              "oveska " JucePlugin_VersionString
              "\nLicense AGPL-3.0-or-later: GNU Affero GPL version 3 or later, with NO WARRANTY.\n");
    const auto help = withoutDisplay("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.startsWith("Usage: oveska [--help | --version]\n")) << help.output;
    const auto wrong = withoutDisplay("--bogus");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.output.contains("unknown argument '--bogus'")) << wrong.output;
}
