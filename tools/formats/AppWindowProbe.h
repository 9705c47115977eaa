#pragma once
// Starts a desktop program on the current X display, waits for its window, lets it run, then
// closes the window as a window manager does (WM_DELETE_WINDOW) and waits for the program to
// end. The standalone app's test and oveska-inspect use it.
#include <string>
#include <vector>

namespace appprobe
{
struct Options
{
    std::string executable;
    std::vector<std::string> arguments;
    // NAME=VALUE entries that replace or join the environment the program inherits.
    std::vector<std::string> environment;
    int windowTimeoutMs = 30000; // how long to wait for the window at most
    int runMs = 3000; // how long the program runs with its window shown
    int quitTimeoutMs = 15000; // how long to wait for the program to end once closed
};

struct Report
{
    bool started = false; // the program was launched
    bool windowShown = false; // a top-level window of that process was mapped
    std::string windowTitle;
    int width = 0, height = 0;
    int distinctColours = 0; // in a grid of samples across the window once it ran
    double paintedFraction = 0.0; // of those samples, the share that is not black
    bool runningAfterwards = false; // still alive when the run time was over
    bool endedAfterClose = false; // ended by itself once its window was closed
    bool exitedNormally = false; // ended through exit(), not a signal
    int exitStatus = -1;
    std::string failure; // the first thing that went wrong, empty when nothing did
};

// Needs DISPLAY; the program is killed if it outlives the timeouts.
Report run(const Options& options);
} // namespace appprobe
