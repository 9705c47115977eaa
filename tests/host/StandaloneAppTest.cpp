// The standalone app as a user starts it: on an X display with no sound card, it must still come
// up with its window and the editor in it, run, and end cleanly when the window is closed.
#include "formats/AppWindowProbe.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
const juce::File app { OVESKA_STANDALONE_APP };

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
protected:
    void SetUp() override
    {
        // Its settings file goes under this home, not the user's.
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("oveska-app-home-" + juce::String::toHexString(juce::Random().nextInt64()),
                                            "");
        ASSERT_TRUE(home.createDirectory());
    }
    void TearDown() override { home.deleteRecursively(); }

    appprobe::Report start(std::vector<std::string> environment) const
    {
        environment.push_back("HOME=" + home.getFullPathName().toStdString());
        appprobe::Options options;
        options.executable = app.getFullPathName().toStdString();
        options.environment = environment;
        options.runMs = 3000;
        return appprobe::run(options);
    }

    juce::File home;
};
} // namespace

TEST_P(StandaloneApp, ShowsTheEditorRunsAndQuitsWhenClosed)
{
    ASSERT_TRUE(app.existsAsFile()) << app.getFullPathName();
    // Twice: the second start reads the settings the first one saved when it quit.
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE("start " + std::to_string(run));
        const auto report = start(GetParam().environment);
        EXPECT_TRUE(report.windowShown) << report.failure;
        EXPECT_EQ(report.windowTitle, "QuentaLabs Oveska");
        // The editor opens at 900 x 520; the window adds its own strip above it.
        EXPECT_GE(report.width, 900);
        EXPECT_GE(report.height, 520);
        EXPECT_GT(report.distinctColours, 20);
        EXPECT_GT(report.paintedFraction, 0.9);
        EXPECT_TRUE(report.runningAfterwards) << report.failure;
        EXPECT_TRUE(report.endedAfterClose) << report.failure;
        EXPECT_TRUE(report.exitedNormally) << report.failure;
        EXPECT_EQ(report.exitStatus, 0) << report.failure;
        std::cout << report.width << " x " << report.height << ", " << report.distinctColours << " colours, "
                  << report.paintedFraction * 100.0 << " % painted" << std::endl;
    }
    EXPECT_TRUE(home.getChildFile(".config/QuentaLabs Oveska.settings").existsAsFile());
}

// First with whatever default device the machine has (none on the build machines, which have no
// sound card), then with ALSA's configuration taken away, so that no device opens even where a
// card exists.
INSTANTIATE_TEST_SUITE_P(NoSoundCard, StandaloneApp,
                         testing::Values(AppCase { "DefaultDevice", {} },
                                         AppCase { "NoAlsaConfiguration",
                                                   { "ALSA_CONFIG_PATH=/nonexistent/alsa.conf" } }),
                         [](const testing::TestParamInfo<AppCase>& param) { return std::string(param.param.name); });
