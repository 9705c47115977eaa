// SPDX-License-Identifier: AGPL-3.0-or-later
// A window manager's request to close a window must reach the window even when the message thread,
// busy with a request that waits for its reply (painting, a query of the pointer), read it off the
// X connection first: left in Xlib's queue, where the message loop's poll() never looks, it waited
// for more traffic, and the app stayed running after its window was closed.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "common/MessagePump.h"

#include <X11/Xlib.h>

#include <cstring>

namespace
{
struct ClosableWindow : juce::DocumentWindow
{
    ClosableWindow()
        : DocumentWindow("oveska close test", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        setSize(240, 160);
        setVisible(true);
    }
    void closeButtonPressed() override { closed = true; }
    bool closed = false;
};
} // namespace

TEST(WindowClose, AnsweredWhenARoundTripReadTheRequestFirst)
{
    // Another client's connection, as a window manager's. The framework looks up the atoms of the
    // close protocol without making them, as it opens its own connection: they exist first.
    Display* manager = XOpenDisplay(nullptr);
    ASSERT_NE(manager, nullptr) << "no X display";
    const auto protocols = XInternAtom(manager, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom(manager, "WM_DELETE_WINDOW", False);
    XSync(manager, False);

    ClosableWindow window;
    messagepump::run(500);
    ASSERT_FALSE(window.closed);

    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(reinterpret_cast<uintptr_t>(window.getWindowHandle()));
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(manager, event.xclient.window, False, NoEventMask, &event);
    XSync(manager, False);

    // The request is on the connection. A query of the pointer waits for its reply and reads it,
    // and nothing else comes after it.
    juce::Desktop::getMousePosition();
    messagepump::runUntil([&] { return window.closed; }, 1000);
    EXPECT_TRUE(window.closed) << "the request to close was left in Xlib's queue";
    XCloseDisplay(manager);
}
