// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Starts a desktop program on the current X display, waits for its window, lets it run, then
// closes the window as a window manager does (WM_DELETE_WINDOW) and waits for the program to
// end. The standalone app's tests and oveska-inspect use it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace appprobe
{
// The program's window while it is shown, for checks of a test's own.
class ShownWindow
{
public:
    virtual ~ShownWindow() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // A click of the left button at a point of the window, as a person's mouse makes it.
    virtual void click(int x, int y) = 0;
    // A click in another top-level window of the program (a dialog), found by its title and
    // waited for; false when no such window came up in time.
    virtual bool clickIn(const std::string& title, int x, int y, int timeoutMs = 10000) = 0;
    // Closes another window of the program as a window manager's close button does, and waits for
    // it to go; false when it did not come up or did not go in time.
    virtual bool close(const std::string& title, int timeoutMs = 10000) = 0;
    // Waits until the program shows a pop-up menu (a window that no window manager frames, as
    // the framework opens its menus); false when none came up in time.
    virtual bool waitForMenu(int timeoutMs = 10000) = 0;
    // A press and release of one key, named as X names it ("t", "Tab", "Down", "Return", "period").
    virtual void key(const std::string& keysym) = 0;
    // The window as painted, one 0xRRGGBB value per pixel, row by row.
    virtual std::vector<uint32_t> capture() = 0;
};

struct Options
{
    std::string executable;
    std::vector<std::string> arguments;
    // NAME=VALUE entries that replace or join the environment the program inherits.
    std::vector<std::string> environment;
    int windowTimeoutMs = 30000; // how long to wait for the window at most
    int runMs = 3000; // how long the program runs with its window shown
    int quitTimeoutMs = 15000; // how long to wait for the program to end once closed
    // Runs once the window has been shown for `runMs`, before it is closed.
    std::function<void(ShownWindow&)> whileShown;
};

struct Report
{
    bool started = false; // the program was launched
    bool windowShown = false; // a top-level window of that process was mapped
    std::string windowTitle;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // the window as painted once it ran (0xRRGGBB, row by row)
    int distinctColours = 0; // in a grid of samples across the window once it ran
    double paintedFraction = 0.0; // of those samples, the share that is not black
    bool runningAfterwards = false; // still alive when the run time was over
    bool endedAfterClose = false; // ended by itself once its window was closed
    bool exitedNormally = false; // ended through exit(), not a signal
    int exitStatus = -1;
    std::string output; // what it wrote to its standard output and error
    std::string failure; // the first thing that went wrong, empty when nothing did
};

// Needs DISPLAY; the program is killed if it outlives the timeouts.
Report run(const Options& options);

// What a grid of samples, every `step` pixels, finds in a picture of a window (0xRRGGBB, row by
// row): how many colours, and the share that is not black. A window that shows nothing has one.
struct ColourSample
{
    int distinctColours = 0;
    double paintedFraction = 0.0;
};
ColourSample sampleColours(const std::vector<uint32_t>& pixels, int width, int height, int step);
} // namespace appprobe
