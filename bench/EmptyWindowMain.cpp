// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-empty-window: a JUCE window with nothing in it, titled and buttoned as the app's window
// is, of the same size as another program's window. bench/window-cpu measures the app's CPU
// against it: what the framework alone costs to keep a window of that size open.
//
//   oveska-empty-window TITLE    waits for a top-level window named TITLE, opens an empty window of
//                                its size, prints the size once it shows, and runs until killed
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

namespace
{
// Without a window manager (bare Xvfb) the framework names atoms nobody has made yet, and Xlib's
// default handler ends the process on such harmless errors.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The size of a shown top-level window with this title, if there is one.
std::optional<juce::Rectangle<int>> windowNamed(const char* title)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return std::nullopt;
    std::optional<juce::Rectangle<int>> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count && !found; ++i)
        {
            // The framework names its windows in UTF-8, which XFetchName does not read.
            XTextProperty name {};
            XWindowAttributes attributes {};
            if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr)
            {
                const juce::String shown(juce::CharPointer_UTF8(reinterpret_cast<const char*>(name.value)),
                                         static_cast<size_t>(name.nitems));
                if (shown == title && XGetWindowAttributes(display, children[i], &attributes) != 0
                    && attributes.map_state == IsViewable)
                    found = juce::Rectangle<int> { attributes.width, attributes.height };
                XFree(name.value);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

class EmptyWindow final : public juce::DocumentWindow
{
public:
    explicit EmptyWindow(juce::Rectangle<int> size)
        : DocumentWindow("empty window", juce::Colours::black,
                         DocumentWindow::minimiseButton | DocumentWindow::closeButton)
    {
        setTitleBarButtonsRequired(DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);
        setContentOwned(new juce::Component, false);
        setSize(size.getWidth(), size.getHeight());
        setVisible(true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

// Says the window's size once it is on the screen, so that the measuring can start.
class ShownReporter final : public juce::Timer
{
public:
    explicit ShownReporter(juce::Component& shown)
        : window(shown)
    {
        startTimer(20);
    }

    void timerCallback() override
    {
        if (!window.isShowing())
            return;
        stopTimer();
        std::cout << window.getWidth() << "x" << window.getHeight() << std::endl;
    }

private:
    juce::Component& window;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: oveska-empty-window TITLE" << std::endl;
        return 2;
    }
    // A window may show at one size and take its own a moment later: the size counts once it has
    // held for a second.
    std::optional<juce::Rectangle<int>> size, previous;
    int heldFor = 0;
    for (int tries = 0; tries < 300 && heldFor < 10; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        previous = std::exchange(size, windowNamed(argv[1]));
        heldFor = size && size == previous ? heldFor + 1 : 0;
    }
    if (heldFor < 10)
    {
        std::cerr << "oveska-empty-window: no window named '" << argv[1] << "' showed and held its size within 30 s"
                  << std::endl;
        return 1;
    }

    XSetErrorHandler(ignoreXError);
    const juce::ScopedJuceInitialiser_GUI gui;
    EmptyWindow window { *size };
    const ShownReporter reporter { window };
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
