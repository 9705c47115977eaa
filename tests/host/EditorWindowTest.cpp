// SPDX-License-Identifier: AGPL-3.0-or-later
// The built module's editor in a real X window, through JUCE's VST3 hosting: opened, resized to
// its limits and beyond, closed and opened again twenty times while another thread runs audio
// through the same instance.
#include "common/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <iostream>
#include <malloc.h>
#include <thread>

namespace
{
const juce::String bundlePath = OVESKA_VST3_BUNDLE;

// Without a window manager (bare Xvfb) windows name atoms nobody has made yet, and Xlib's default
// handler ends the process on such harmless errors. Log them and carry on.
std::atomic<int> xErrors { 0 };
int logXError(Display* display, XErrorEvent* event)
{
    // The same few errors recur on every window; the first ones tell the story.
    if (++xErrors > 5)
        return 0;
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    std::cerr << "X error (carrying on): " << text << ", request " << static_cast<int>(event->request_code)
              << std::endl;
    return 0;
}

// Runs blocks through the instance, as a host's audio thread does, until stopped.
class AudioThread
{
public:
    explicit AudioThread(juce::AudioPluginInstance& p)
        : instance(p)
    {
        thread = std::thread { [this] { run(); } };
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer { 2, 256 };
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (running)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // A burst every half second, loud enough to duck the echoes.
                const auto gate = std::fmod(phase, 24000.0) < 4000.0 ? 0.8 : 0.0;
                const auto x = static_cast<float>(gate * std::sin(phase * 0.06));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
                phase += 1.0;
            }
            instance.processBlock(buffer, midi);
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> running { true };
    std::thread thread;
};

// Reads one pixel of a window as the X server shows it, child windows included.
class WindowPixels
{
public:
    WindowPixels()
        : display(XOpenDisplay(nullptr))
    {
    }
    ~WindowPixels()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Black when the window cannot be read.
    juce::Colour at(juce::Component& topLevel, int x, int y) const
    {
        auto* peer = topLevel.getPeer();
        if (display == nullptr || peer == nullptr)
            return juce::Colours::black;
        const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(peer->getNativeHandle()));
        auto* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return juce::Colours::black;
        const auto pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return juce::Colour { static_cast<juce::uint8>((pixel >> 16) & 0xff),
                              static_cast<juce::uint8>((pixel >> 8) & 0xff), static_cast<juce::uint8>(pixel & 0xff) };
    }

    // The host paints its side of the window black; anything else there is the plug-in's painting.
    // The X server can only read back what lies on its screen: a point off it is no pass.
    testing::AssertionResult pluginPaintedAt(juce::Component& topLevel, int x, int y, int milliseconds) const
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
        if (!screen.contains(topLevel.localPointToGlobal(juce::Point<int> { x, y })))
            return testing::AssertionFailure()
                << "(" << x << ", " << y << ") is off this X screen (" << screen.toString()
                << "), so it cannot be read back: run on a larger display (scripts/with-xvfb makes 1920 x 1080)";
        if (messagepump::runUntil([&] { return at(topLevel, x, y).getBrightness() > 0.04f; }, milliseconds))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
            << "pixel (" << x << ", " << y << ") stayed " << at(topLevel, x, y).toDisplayString(false);
    }

private:
    Display* display;
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

TEST(EditorWindow, OpensResizesAndReopensTwentyTimesWhileAudioRuns)
{
    XSetErrorHandler(logXError);
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "needs an X display: run under xvfb-run (scripts/run-tests does)";

    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat {}.findAllTypesForFile(found, bundlePath);
    ASSERT_EQ(found.size(), 1) << bundlePath;
    juce::String error;
    auto instance = formats.createPluginInstance(*found[0], 48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    ASSERT_TRUE(instance->hasEditor());
    instance->prepareToPlay(48000.0, 256);

    const WindowPixels pixels;
    AudioThread audio { *instance };
    size_t heapAfterWarmUp = 0;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<juce::AudioProcessorEditor> editor { instance->createEditorIfNeeded() };
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        EXPECT_TRUE(
            messagepump::runUntil([&] { return editor->getWidth() == 900 && editor->getHeight() == 520; }, 2000))
            << "opens at 900 x 520, is " << editor->getWidth() << " x " << editor->getHeight();
        if (round == 0)
        {
            EXPECT_TRUE(pixels.pluginPaintedAt(*editor, 450, 300, 3000)) << "the plug-in paints its window";
        }

        const struct
        {
            int width, height, expectedWidth, expectedHeight;
        } sizes[]
            = { { 780, 460, 780, 460 }, { 1500, 900, 1500, 900 }, { 2000, 1200, 1500, 900 }, { 300, 200, 780, 460 } };
        for (const auto& s : sizes)
        {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
            editor->setSize(s.width, s.height);
            EXPECT_TRUE(messagepump::runUntil(
                [&] { return editor->getWidth() == s.expectedWidth && editor->getHeight() == s.expectedHeight; }, 2000))
                << "is " << editor->getWidth() << " x " << editor->getHeight();
            if (round == 0 && s.expectedWidth == 1500)
                EXPECT_TRUE(pixels.pluginPaintedAt(*editor, 1400, 850, 3000)) << "the plug-in's window grew with it";
        }

        // The host closes the window.
        editor.reset();
        messagepump::run(30);
        if (round == 4)
            heapAfterWarmUp = heapInUse();
    }

    // An editor that outlived its window would keep its decoded artwork alone (over 4 MB); the
    // framework's own bookkeeping for a window that came and went is a few kilobytes.
    const auto heapAtEnd = heapInUse();
    EXPECT_LT(static_cast<double>(heapAtEnd) - static_cast<double>(heapAfterWarmUp), 1024.0 * 1024.0)
        << heapAfterWarmUp << " -> " << heapAtEnd << " bytes";

    audio.stop();
    EXPECT_GT(audio.blocks.load(), 100) << "audio ran all along";
    instance->releaseResources();
    instance.reset();
    std::cout << "X errors ignored: " << xErrors.load() << "; heap after warm-up " << heapAfterWarmUp << ", at end "
              << heapAtEnd << " bytes" << std::endl;
}
} // namespace
