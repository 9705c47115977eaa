/*
 * Runs a program as a child process and judges it from outside, through the X server and waitpid.
 * The entry point opens its own display connection, spawns the child, polls the window tree until
 * a window with the child's process id shows, samples its pixels after the run time, then asks it
 * to close and collects the exit status. The steps fill one Report, whose failure text keeps the
 * first problem. The flag ended records that waitpid has collected the child, and the last steps
 * rely on it to choose between killing and reading the status.
 */
#include "AppWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace appprobe
{
namespace
{
using Clock = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The windows of this program: a window manager is not required, and without one there is no
// frame between the root and the program's own top-level windows.
bool findWindowOf(Display* display, Window parent, pid_t pid, Atom pidAtom, int depth, Window& found)
{
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0)
        return false;
    bool result = false;
    for (unsigned i = 0; i < count && !result; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit item. A window without the property still gives Success, but with no
        // data, so the data, count and format are checked as well.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data)
                == Success
            && data != nullptr && items == 1 && format == 32)
        {
            // Xlib hands out format 32 items as longs, which take 8 bytes on 64-bit Linux, so the
            // value is read as unsigned long and then narrowed.
            const auto windowPid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            XWindowAttributes attributes;
            // IsViewable means that the window and its ancestors are mapped. The size limit passes
            // over small helper windows that carry the same process id.
            if (windowPid == pid && XGetWindowAttributes(display, children[i], &attributes) != 0
                && attributes.map_state == IsViewable && attributes.width > 100 && attributes.height > 100)
            {
                found = children[i];
                result = true;
            }
        }
        if (data != nullptr)
            XFree(data);
        if (!result && depth > 0)
            result = findWindowOf(display, children[i], pid, pidAtom, depth - 1, found);
    }
    if (children != nullptr)
        XFree(children);
    return result;
}

// WM_NAME as the program set it; a UTF-8 title is stored as UTF8_STRING, which XFetchName skips.
std::string titleOf(Display* display, Window window)
{
    XTextProperty property {};
    std::string title;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        // Format 8 means bytes. The length comes from nitems, so the text does not depend on a
        // closing zero.
        if (property.format == 8)
            title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

// Reads one pixel in seven each way, starting at 2. A 702 by 352 window gives 100 columns and 50
// rows, so 5000 samples; with 4500 of them not black, paintedFraction is 0.9. If the image cannot
// be read, both fields keep their zeros.
void sampleColours(Display* display, Drawable drawable, int width, int height, Report& report)
{
    XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return;
    std::set<unsigned long> colours;
    int samples = 0, painted = 0;
    for (int y = 2; y < height; y += 7)
        for (int x = 2; x < width; x += 7)
        {
            // Keeps the low 24 bits, so that differences in the top byte of a 32-bit pixel count
            // neither as a colour nor as paint.
            const auto pixel = XGetPixel(image, x, y) & 0xffffffUL;
            colours.insert(pixel);
            ++samples;
            painted += pixel != 0;
        }
    XDestroyImage(image);
    report.distinctColours = static_cast<int>(colours.size());
    report.paintedFraction = samples > 0 ? static_cast<double>(painted) / samples : 0.0;
}

// Waits for the child to end; true when it did within the time.
bool waitForExit(pid_t pid, int timeoutMs, int& status)
{
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end)
    {
        const auto done = waitpid(pid, &status, WNOHANG);
        // waitpid collects the child here, so its status can be had just this once; the caller
        // must neither wait for it nor signal it again.
        if (done == pid)
            return true;
        // There is no such child to wait for, so waiting out the time would change nothing.
        if (done < 0)
            return false;
        sleepMs(20);
    }
    return false;
}

// Xlib's default handler would end this whole process. With this one, a failed request shows in
// the return value of the call that waits for its reply.
int xErrorsIgnored(Display*, XErrorEvent*)
{
    // Windows can vanish between listing and reading them; that is no failure of the program.
    return 0;
}
} // namespace

Report run(const Options& options)
{
    Report report;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        report.failure = "no X display to show the window on (DISPLAY is not set or not reachable)";
        return report;
    }
    // The handler is shared by the whole process, so each way out from here on puts the previous
    // one back.
    auto* previousHandler = XSetErrorHandler(xErrorsIgnored);

    // The X server keeps no pixels for the parts of a window that others cover, and other
    // programs may open windows on this display meanwhile. Redirected from the start, every
    // top-level window paints into a pixmap of its own, which is read instead of the screen; what
    // the screen shows stays the same.
    int compositeEvent = 0, compositeError = 0;
    const bool composite = XCompositeQueryExtension(display, &compositeEvent, &compositeError) != 0;
    if (composite)
        XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);

    // A window manager would have made these; the program only looks them up.
    const auto protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const auto pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    // The child talks to the server over a connection of its own. Waiting here makes sure that the
    // redirection is in force before the child can map a window.
    XSync(display, False);

    // Keyed by name, so that an entry from the options replaces an inherited one instead of
    // standing beside it. The split is at the first equals sign: A=b=c gives the name A and the
    // value b=c.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry { *e };
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& entry : options.environment)
    {
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // The pointers are taken once envStrings is complete, since growing that vector could move the
    // strings. argStrings below follows the same order, and both lists must end in a null pointer.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings { options.executable };
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so the executable has to be a path. It returns an error
    // number, with 0 for success.
    if (posix_spawn(&pid, options.executable.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
    {
        report.failure = "could not start " + options.executable;
        XSetErrorHandler(previousHandler);
        XCloseDisplay(display);
        return report;
    }
    report.started = true;

    int status = 0;
    bool ended = false;
    Window window = 0;
    const auto windowDeadline = Clock::now() + std::chrono::milliseconds(options.windowTimeoutMs);
    while (Clock::now() < windowDeadline)
    {
        // Looked at in each round, so that a program that dies early is reported at once and not
        // after the whole window timeout.
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            ended = true;
            break;
        }
        if (findWindowOf(display, DefaultRootWindow(display), pid, pidAtom, 2, window))
            break;
        sleepMs(50);
    }

    if (window != 0)
    {
        report.windowShown = true;
        report.windowTitle = titleOf(display, window);
        XRaiseWindow(display, window);
        XSync(display, False);
        sleepMs(options.runMs);
        XWindowAttributes attributes;
        // Read after the run time, so the size is the one the window has settled at. If it has
        // gone by now, the size stays 0 and nothing is sampled.
        if (XGetWindowAttributes(display, window, &attributes) != 0)
        {
            report.width = attributes.width;
            report.height = attributes.height;
            // Named this late because a resize gives the window a new pixmap; a name taken earlier
            // would go on showing the old one.
            const Pixmap pixmap = composite ? XCompositeNameWindowPixmap(display, window) : 0;
            sampleColours(display, pixmap != 0 ? pixmap : window, attributes.width, attributes.height, report);
            if (pixmap != 0)
                XFreePixmap(display, pixmap);
        }
        XSync(display, False);
        // With WNOHANG, 0 means that the child is still running. Otherwise this call has collected
        // it, and ended must say so.
        report.runningAfterwards = waitpid(pid, &status, WNOHANG) == 0;
        if (!report.runningAfterwards)
            ended = true;
    }
    else if (!ended)
        report.failure = "no window of the program appeared";

    if (report.runningAfterwards)
    {
        XEvent event;
        std::memset(&event, 0, sizeof(event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        // The form that the window manager conventions give for a close request: type
        // WM_PROTOCOLS, with WM_DELETE_WINDOW as the first item. The program may then shut down in
        // its own way, which is what is being tested.
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        // The wait that follows makes no X calls, so without the flush the request could sit in
        // Xlib's buffer until the timeout.
        XFlush(display);
        report.endedAfterClose = waitForExit(pid, options.quitTimeoutMs, status);
        ended = report.endedAfterClose;
        if (!ended)
            report.failure = "the program did not end after its window was closed";
    }
    else if (report.windowShown && report.failure.empty())
        report.failure = "the program ended while its window was shown";
    else if (ended && report.failure.empty())
        report.failure = "the program ended before it showed a window";

    // Only a child that has not been collected is signalled, as the system may give a collected
    // one's id to another process. SIGKILL cannot be caught, so the wait can block; exitStatus
    // keeps its -1.
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    else
    {
        report.exitedNormally = WIFEXITED(status);
        // Signals are stored as negative numbers: exit(3) gives 3, an end by signal 11 gives -11,
        // and the message below turns that back into signal 11.
        report.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (report.failure.empty() && !(report.exitedNormally && report.exitStatus == 0))
            report.failure = "the program ended with "
                + (report.exitedNormally ? "status " + std::to_string(report.exitStatus)
                                         : "signal " + std::to_string(-report.exitStatus));
    }

    if (composite)
        XCompositeUnredirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return report;
}
} // namespace appprobe
