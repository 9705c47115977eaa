// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The standalone app run as a user runs it, for the tests of its strip, its tempo and its audio
// devices: a home of its own with a settings file, the app started on the X display, and audio
// played through it on a JACK server (jackd's or PipeWire's).
#include "JackEchoes.h"
#include "JackTesting.h"
#include "hosts/AppWindowProbe.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace appsession
{
constexpr const char* jackClientName = "QuentaLabs Oveska";
// The strip in the window's title bar, as the app lays it out (window coordinates).
constexpr int stripY = 17;
constexpr int presetBoxX = 76 + 100;
constexpr int tapButtonX = 76 + 200 + 8 + 130 + 6 + 27;
constexpr int statusX = 76 + 200 + 8 + 130 + 6 + 54 + 10; // the status text runs from here
constexpr int titleBarHeight = 34;

// A home of the test's own: the app keeps its settings under it, not under the user's.
struct Home : TemporaryFolder
{
    Home()
        : TemporaryFolder("oveska-app-home")
    {
    }
    juce::File settings() const { return file(".config/QuentaLabs Oveska.settings"); }
    std::string environment() const { return "HOME=" + folder.getFullPathName().toStdString(); }

    // Settings that send the app to JACK with its input unmuted, as a user sets it up once.
    void useJack(const juce::String& device = "system") const
    {
        settings().getParentDirectory().createDirectory();
        settings().replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
            "  <VALUE name=\"audioSetup\">\n"
            "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\""
            + device + "\" audioInputDeviceName=\"" + device
            + "\"/>\n  </VALUE>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n</PROPERTIES>\n");
    }

    // A value the app kept in its settings file, as text; empty when there is none.
    juce::String setting(const juce::String& name) const
    {
        const auto xml = juce::parseXML(settings());
        if (xml == nullptr)
            return {};
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == name)
                return value->hasAttribute("val")              ? value->getStringAttribute("val")
                    : value->getFirstChildElement() != nullptr ? value->getFirstChildElement()->toString()
                                                               : juce::String();
        return {};
    }
};

inline appprobe::Report run(std::vector<std::string> environment,
                            std::function<void(appprobe::ShownWindow&)> whileShown, int runMs = 1500)
{
    appprobe::Options options;
    options.executable = OVESKA_STANDALONE_APP;
    options.environment = std::move(environment);
    options.runMs = runMs * emulatorSlowdown;
    options.whileShown = std::move(whileShown);
    return appprobe::run(options);
}

inline void expectCleanRun(const appprobe::Report& report)
{
    EXPECT_TRUE(report.windowShown) << report.failure;
    EXPECT_TRUE(report.runningAfterwards) << report.failure;
    EXPECT_TRUE(report.endedAfterClose) << report.failure;
    EXPECT_TRUE(report.exitedNormally) << report.failure;
    EXPECT_EQ(report.exitStatus, 0) << report.failure << "\n" << report.output;
}

// The pointer in the window (the focus follows it without a window manager) on the strip's
// quiet part, then the keys.
inline void keys(appprobe::ShownWindow& window, const std::vector<std::string>& keysyms)
{
    window.click(statusX + 150, stripY);
    for (const auto& k : keysyms)
        window.key(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The app's four ports, once it has joined.
inline std::vector<std::string> appPorts()
{
    const std::string c = jackClientName;
    return { c + ":in_1", c + ":in_2", c + ":out_1", c + ":out_2" };
}

// Plays `programme` through the running app and returns what came out of it, channel by channel.
inline std::vector<std::vector<float>> playThrough(jacktest::PlayRecord& clients)
{
    const auto ports = appPorts();
    if (!clients.waitForPorts(ports, 20000))
    {
        ADD_FAILURE() << "the app did not join the JACK server";
        return {};
    }
    EXPECT_EQ(clients.portsOf(jackClientName), ports) << "two inputs and two outputs, nothing else";
    for (int c = 0; c < 2; ++c)
    {
        clients.connect(clients.playerPort(c), ports[(size_t)c]);
        clients.connect(ports[(size_t)c + 2], clients.recorderPort(c));
    }
    clients.start();
    if (!clients.waitUntilDone(90000))
    {
        ADD_FAILURE() << "the programme did not play through";
        return {};
    }
    return clients.recording();
}

// Every impulse of the left channel came back with its first echo `lag` samples later. The
// recording is as long as the programme, and holds numbers only: a NaN is neither loud nor quiet
// to the search for echoes, so it would pass unseen.
inline void expectEchoesAt(const std::vector<std::vector<float>>& recording, const jackechoes::Programme& programme,
                           int rate, int lag, size_t fromImpulse = 0, size_t toImpulse = SIZE_MAX)
{
    ASSERT_EQ(recording.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ(recording[c].size(), programme.channels[c].size()) << "channel " << c << " was not all recorded";
        const auto odd
            = std::find_if(recording[c].begin(), recording[c].end(), [](float x) { return !std::isfinite(x); });
        ASSERT_EQ(odd, recording[c].end())
            << "channel " << c << " holds " << *odd << " at frame " << (odd - recording[c].begin());
    }
    const auto echoes = jackechoes::echoesIn(recording[0], programme.level, rate);
    ASSERT_EQ(echoes.size(), programme.impulses.size());
    for (size_t i = fromImpulse; i < std::min(toImpulse, echoes.size()); ++i)
        EXPECT_NEAR(echoes[i].lag, lag, 1)
            << "impulse " << i << ": " << echoes[i].lag * 1000.0 / rate << " ms, not " << lag * 1000.0 / rate;
}
} // namespace appsession
