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
#include <iostream>
#include <thread>

namespace appsession
{
constexpr const char* jackClientName = "QuentaLabs Oveska";
// The strip in the window's title bar, as the app lays it out (window coordinates).
constexpr int stripY = 17;
constexpr int presetBoxX = 76 + 100;
constexpr int tapButtonX = 76 + 200 + 8 + 130 + 6 + 27;
constexpr int statusX = 76 + 200 + 8 + 130 + 6 + 54 + 10; // the status text runs from here
constexpr int tempoX = 76 + 200 + 8, tempoWidth = 130; // the tempo shown, and its source
constexpr int titleBarHeight = 34;
// The framework's options button, left of the strip, and its menu's items counted from the last.
constexpr int optionsX = 38;
constexpr int resetFromLast = 1, audioSettingsFromLast = 4;
// The settings dialog's device type box (dialog coordinates). Its list opens on the type in use,
// and the framework lists two on Linux, ALSA and JACK: one step picks the other, two the same.
constexpr const char* audioSettingsTitle = "Audio/MIDI Settings";
constexpr int deviceTypeBoxX = 326, deviceTypeBoxY = 62;
constexpr int otherDeviceType = 1, sameDeviceType = 2;

// A home of the test's own: the app keeps its settings under it, not under the user's.
struct Home : TemporaryFolder
{
    Home()
        : TemporaryFolder("oveska-app-home")
    {
    }
    juce::File settings() const { return file(".config/QuentaLabs Oveska.settings"); }
    std::string environment() const { return "HOME=" + folder.getFullPathName().toStdString(); }

    // Settings that send the app to a device with its input unmuted, as a user sets it up once;
    // `more` holds further <VALUE> lines (a plug-in state, say).
    void useDevice(const juce::String& type, const juce::String& device, const juce::String& more = {}) const
    {
        settings().getParentDirectory().createDirectory();
        settings().replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                   "  <VALUE name=\"audioSetup\">\n"
                                   "    <DEVICESETUP deviceType=\""
                                   + type + "\" audioOutputDeviceName=\"" + device + "\" audioInputDeviceName=\""
                                   + device + "\"/>\n  </VALUE>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n" + more
                                   + "</PROPERTIES>\n");
    }
    void useJack() const { useDevice("JACK", "system"); }

    // ALSA with one device that takes any audio and gives silence, as a sound card would, in a
    // configuration of the test's own: the machines that run the tests have no sound card. The
    // environment entry that points ALSA at it.
    std::string alsaWithADevice() const
    {
        const auto config = file("alsa.conf");
        config.replaceWithText("pcm.!default {\n    type null\n    hint {\n        show on\n"
                               "        description \""
                               + juce::String(alsaDeviceName) + "\"\n    }\n}\n");
        return "ALSA_CONFIG_PATH=" + config.getFullPathName().toStdString();
    }
    static constexpr const char* alsaDeviceName = "Oveska test device";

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

// Asks `holds` every 100 ms until it says yes, up to `timeoutMs`; its last answer.
template <typename Condition> bool eventually(Condition&& holds, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!holds())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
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

// Picks an item of a menu that is open, `steps` up from the item it opened on (from below the
// last when none).
inline void pickUp(appprobe::ShownWindow& window, int steps)
{
    EXPECT_TRUE(window.waitForMenu()) << "no menu opened";
    for (int i = 0; i < steps; ++i)
        window.key("Up");
    window.key("Return");
}

// An item of the options button's menu, as a user picks it.
inline void chooseOption(appprobe::ShownWindow& window, int fromLast)
{
    window.click(optionsX, stripY);
    pickUp(window, fromLast);
}

// The kind of audio device picked in the app's Audio/MIDI settings while it runs, the dialog
// closed once `tookEffect` says the pick did what it should (closing it sooner could lose the pick,
// which the framework hands over after the menu has gone).
template <typename Condition> void chooseDeviceType(appprobe::ShownWindow& window, int steps, Condition&& tookEffect)
{
    chooseOption(window, audioSettingsFromLast);
    ASSERT_TRUE(window.clickIn(audioSettingsTitle, deviceTypeBoxX, deviceTypeBoxY)) << "no settings dialog";
    pickUp(window, steps);
    EXPECT_TRUE(eventually(tookEffect)) << "the device type picked did not take effect";
    ASSERT_TRUE(window.close(audioSettingsTitle)) << "the settings dialog did not close";
}

// The strip's tempo, as painted: the same text paints the same pixels.
inline std::vector<uint32_t> tempoShown(appprobe::ShownWindow& window)
{
    const auto pixels = window.capture();
    std::vector<uint32_t> area;
    for (int y = 4; y < titleBarHeight - 4; ++y)
        for (int x = tempoX; x < tempoX + tempoWidth; ++x)
            area.push_back(pixels[(size_t)(y * window.width() + x)]);
    return area;
}

// The app's four ports, once it has joined.
inline std::vector<std::string> appPorts()
{
    const std::string c = jackClientName;
    return { c + ":in_1", c + ":in_2", c + ":out_1", c + ":out_2" };
}

// Plays `programme` through the running app and returns what came out of it, channel by channel.
// On a server that links clients while it runs (PipeWire), `cyclesInOrder` cycles with the whole
// path running in order come first (PlayRecord::waitForSettledPath): the app hears quiet clicks
// until then, so it is for tests that look only at the programme's echoes.
inline std::vector<std::vector<float>> playThrough(jacktest::PlayRecord& clients, int cyclesInOrder = 0)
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
    if (cyclesInOrder > 0 && !clients.waitForSettledPath(cyclesInOrder, 20000))
    {
        ADD_FAILURE() << "the server did not run the player, the app and the recorder in order for " << cyclesInOrder
                      << " cycles in a row within 20 s";
        return {};
    }
    clients.start();
    if (!clients.waitUntilDone(90000))
    {
        ADD_FAILURE() << "the programme did not play through";
        return {};
    }
    if (clients.framesMissed() > 0)
        std::cout << "note: the server skipped the recorder for " << clients.framesMissed()
                  << " frames; they are silence in the recording, in their place" << std::endl;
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
