// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

#include "Subprocess.h"
#include "support/TargetEmulator.h"

namespace appprobe
{
namespace
{
using Clock = std::chrono::steady_clock;

// Launches a program, recognises its windows by the process id they carry in _NET_WM_PID, and
// drives and reads them through Xlib, XTest and Composite. run() is the way in: it prepares the
// display, starts the process, polls until a window turns up, hands a Shown to the caller's
// callback, captures the pixels, asks the window to close and gathers the exit status.
// visitWindowsOf() is the one tree walk that the searches, the menu check and the report listing
// share. Waiting is done by polling against a steady-clock deadline. The display must be prepared
// before the launch, and the pixels must be read before the close request.
void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Where each thread of a program that will not end is waiting, for the report: gdb's backtraces
// where gdb is installed. A hang that comes once in a while is found from this or not at all.
std::string stacksOf(pid_t pid)
{
    // The shell runs gdb only if `command -v` finds it, `timeout` ends a gdb that itself hangs
    // after 60 seconds, and grep keeps the thread headings and the frame lines, which start with
    // #. The process must still exist, so run() calls this before it stops the program.
    const std::string command = "command -v gdb >/dev/null 2>&1 && timeout 60 gdb -p " + std::to_string(pid)
        + " -batch -nx -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)'";
    std::string stacks;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        // fread() gives 0 at the end of the output, which ends the loop; a short last block is
        // appended with its true length.
        while (const size_t n = fread(buffer, 1, sizeof buffer, pipe))
            stacks.append(buffer, n);
        pclose(pipe);
    }
    return stacks.empty() ? "(no stacks: gdb is not installed or could not attach)" : stacks;
}

// WM_NAME as the program set it; a UTF-8 title is stored as UTF8_STRING, which XFetchName skips.
std::string titleOf(Display* display, Window window)
{
    // An empty result can mean a window without a title, one that has gone, or a property that is
    // not made of bytes. Format 8 means 8-bit units, so nitems is then the length in bytes; the
    // bytes are taken as stored, without conversion.
    XTextProperty property {};
    std::string title;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        if (property.format == 8)
            title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

// Gives each window of the program, to `depth` levels below `parent`, to `visit` until it returns
// true; true if it did. A window manager is not required, and without one there is no frame
// between the root and the program's own top-level windows.
bool visitWindowsOf(Display* display, Window parent, pid_t pid, Atom pidAtom, int depth,
                    const std::function<bool(Window)>& visit)
{
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A window that went away since its parent was listed ends up here, and the walk goes on with
    // its siblings.
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0)
        return false;
    bool done = false;
    for (unsigned i = 0; i < count && !done; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // One 32-bit item of type CARDINAL is asked for. Xlib hands format 32 data over as an
        // array of long, even where long has 64 bits, hence the cast to unsigned long before the
        // value is narrowed to pid_t.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data)
                == Success
            && data != nullptr && items == 1 && format == 32
            && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
            done = visit(children[i]);
        // Xlib allocates the data even when the value is not the one sought, so it is freed
        // outside the test above.
        if (data != nullptr)
            XFree(data);
        // The search goes below windows that belong to others too, since a window manager's frame
        // carries no id of this program but holds its window. With depth 2 at the root, the calls
        // run with 2, 1 and 0 and so look at three generations: children, grandchildren and
        // great-grandchildren.
        if (!done && depth > 0)
            done = visitWindowsOf(display, children[i], pid, pidAtom, depth - 1, visit);
    }
    if (children != nullptr)
        XFree(children);
    return done;
}

// A shown window of the program, with this title when one is given.
bool findWindowOf(Display* display, Window parent, pid_t pid, Atom pidAtom, int depth, Window& found,
                  const std::string& title = {})
{
    // Returning false from the visitor means "keep looking", so the first match in tree order wins
    // and `found` stays untouched when there is none. Both sides must exceed 100 pixels: 101 x 101
    // counts, 400 x 100 does not, which leaves out small helper windows. The title is fetched
    // last, only for windows that pass the other tests.
    return visitWindowsOf(display, parent, pid, pidAtom, depth,
                          [&](Window window)
                          {
                              XWindowAttributes a;
                              if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable
                                  || a.width <= 100 || a.height <= 100
                                  || (!title.empty() && titleOf(display, window) != title))
                                  return false;
                              found = window;
                              return true;
                          });
}

// Every window of the program, shown or not, for a report: id, state, size, title.
std::string windowsOf(Display* display, Window parent, pid_t pid, Atom pidAtom, int depth)
{
    std::string list;
    // The visitor never returns true, so the walk covers the whole depth instead of stopping at
    // the first window.
    visitWindowsOf(display, parent, pid, pidAtom, depth,
                   [&](Window window)
                   {
                       XWindowAttributes a;
                       if (XGetWindowAttributes(display, window, &a) != 0)
                           list += "  window " + std::to_string(window)
                               + (a.map_state == IsViewable ? " shown " : " hidden ") + std::to_string(a.width) + "x"
                               + std::to_string(a.height) + " \"" + titleOf(display, window) + "\"\n";
                       return false;
                   });
    return list;
}

// The window's pixels, from its own pixmap when the server keeps one (see run()).
std::vector<uint32_t> capturePixels(Display* display, Window window, bool composite, int& width, int& height)
{
    std::vector<uint32_t> pixels;
    XWindowAttributes attributes;
    // A window that has gone gives no pixels and leaves width and height as the caller set them.
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return pixels;
    width = attributes.width;
    height = attributes.height;
    const Pixmap pixmap = composite ? XCompositeNameWindowPixmap(display, window) : 0;
    // A null image, as when the window vanished after its size was read, leaves the list empty
    // although width and height are set. sampleColours() compares the two and then returns its
    // zeros.
    XImage* image = XGetImage(display, pixmap != 0 ? pixmap : window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image != nullptr)
    {
        pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffffUL));
        XDestroyImage(image);
    }
    // The name obtained from Composite is a reference of its own to the pixmap; without this each
    // capture would leave one behind on the server.
    if (pixmap != 0)
        XFreePixmap(display, pixmap);
    return pixels;
}

// Asks a window to close, as a window manager's close button does.
void sendDeleteWindow(Display* display, Window window)
{
    // The message follows the ICCCM form: WM_PROTOCOLS as its type, the wanted protocol in the
    // first long and a timestamp in the second. With NoEventMask it goes to the client that
    // created the window. It is a request, which the program may answer with a dialog or not at
    // all, so callers wait for the effect themselves.
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Acts on the main window by its id, but looks up other windows by process and title on each call,
// so dialogs and menus opened later are found. It borrows the display connection that run() opens
// and closes, so it must not be kept after the callback returns.
class Shown : public ShownWindow
{
public:
    Shown(Display* d, Window w, bool c, pid_t p)
        : display(d)
        , window(w)
        , composite(c)
        , pid(p)
    {
    }

    int width() const override { return size(true); }
    int height() const override { return size(false); }

    void click(int x, int y) override { clickAt(window, x, y); }

    bool clickIn(const std::string& title, int x, int y, int timeoutMs) override
    {
        const auto other = waitForWindow(title, timeoutMs);
        if (other != 0)
            clickAt(other, x, y);
        return other != 0;
    }

    bool close(const std::string& title, int timeoutMs) override
    {
        // The timeout applies twice, once to the window coming up and once to it going away, so a
        // call with 10000 ms can take about 20 seconds.
        const auto other = waitForWindow(title, timeoutMs);
        if (other == 0)
            return false;
        sendDeleteWindow(display, other);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        Window stillThere = 0;
        // The search counts shown windows only, so a dialog that is hidden rather than destroyed
        // is taken as closed.
        while (findWindowOf(display, DefaultRootWindow(display), pid, pidAtom(), 2, stillThere, title))
        {
            if (Clock::now() > deadline)
                return false;
            sleepMs(50);
        }
        return true;
    }

    bool waitForMenu(int timeoutMs) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // No title or least size is asked for, unlike in findWindowOf(), because a menu may be
        // small and nameless. The override_redirect flag is what tells a window manager to leave a
        // window alone.
        const auto menuShown = [&](Window candidate)
        {
            XWindowAttributes a;
            return XGetWindowAttributes(display, candidate, &a) != 0 && a.map_state == IsViewable
                && a.override_redirect == True;
        };
        while (!visitWindowsOf(display, DefaultRootWindow(display), pid, pidAtom(), 2, menuShown))
        {
            if (Clock::now() > deadline)
                return false;
            sleepMs(50);
        }
        return true;
    }

    void key(const std::string& keysym) override
    {
        // Zero means that the name is unknown or that no key of the current layout gives it; the
        // call then does nothing. No modifier is pressed, so "A" strikes the same key as "a".
        // XTest sends the stroke to whatever has the input focus, not to `window`.
        const auto code = XKeysymToKeycode(display, XStringToKeysym(keysym.c_str()));
        if (code == 0)
            return;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XSync(display, False);
        sleepMs(30);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        sleepMs(30);
    }

    std::vector<uint32_t> capture() override
    {
        // The size is dropped here; a caller that needs rows takes width() as the row length.
        int w = 0, h = 0;
        return capturePixels(display, window, composite, w, h);
    }

private:
    Atom pidAtom() const { return XInternAtom(display, "_NET_WM_PID", False); }

    Window waitForWindow(const std::string& title, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        Window found = 0;
        // The search comes before the deadline test, so even a timeout of 0 looks once.
        while (!findWindowOf(display, DefaultRootWindow(display), pid, pidAtom(), 2, found, title))
        {
            if (Clock::now() > deadline)
                return 0;
            sleepMs(50);
        }
        return found;
    }

    void clickAt(Window target, int x, int y)
    {
        Window child = 0;
        int rootX = 0, rootY = 0;
        // XTest moves the real pointer in root coordinates, so the point is translated first. A
        // window whose corner is at (200, 100) turns (10, 20) into (210, 120). Whatever lies on
        // top at that spot gets the click.
        XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
        // The pauses give the program time to handle the move before the press, and the press
        // before the release; XSync() only waits for the server, not for the program.
        sleepMs(100);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        sleepMs(50);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    int size(bool wide) const
    {
        // Asked of the server each time, so a resize shows at once; 0 when the window has gone.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) == 0)
            return 0;
        return wide ? attributes.width : attributes.height;
    }

    Display* display;
    Window window;
    bool composite;
    pid_t pid;
};

// Xlib's default handler ends the whole process on such an error. With this one installed the
// failing call just returns, and the callers test its result.
int xErrorsIgnored(Display*, XErrorEvent*)
{
    // Windows can vanish between listing and reading them; that is no failure of the program.
    return 0;
}
} // namespace

// Once the display is open there is no early return: a failure is noted in the report, later steps
// are skipped by their own conditions, and control still reaches the cleanup at the end.
Report run(const Options& options)
{
    Report report;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        report.failure = "no X display to show the window on (DISPLAY is not set or not reachable)";
        return report;
    }
    // The handler belongs to the whole process, not to this connection, so the former one is kept
    // and put back at the end.
    auto* previousHandler = XSetErrorHandler(xErrorsIgnored);

    // The X server keeps no pixels for the parts of a window that others cover, and other
    // programs may open windows on this display meanwhile. Redirected from the start, every
    // top-level window paints into a pixmap of its own, which is read instead of the screen; what
    // the screen shows stays the same.
    int compositeEvent = 0, compositeError = 0;
    const bool composite = XCompositeQueryExtension(display, &compositeEvent, &compositeError) != 0;
    if (composite)
        XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);

    // A window manager would have made these; the program only looks them up as it starts, so
    // without them it would ignore every request to close a window.
    const auto pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Waits until the server has handled the redirection and the atoms, which the program must
    // find in place when it starts.
    XSync(display, False);

    char logName[] = "/tmp/oveska-app-output-XXXXXX";
    // mkstemp() replaces the X's and creates the file; only the name is needed, since the process
    // gets it as its log, so the descriptor is closed at once.
    const int logFile = mkstemp(logName);
    if (logFile >= 0)
        close(logFile);
    std::unique_ptr<subprocess::Process> program;
    try
    {
        subprocess::Options spawn;
        spawn.command = builtProgramCommand(options.executable);
        spawn.command.insert(spawn.command.end(), options.arguments.begin(), options.arguments.end());
        spawn.environment = options.environment;
        spawn.logFile = logFile >= 0 ? logName : "";
        program = std::make_unique<subprocess::Process>(spawn);
    }
    catch (const subprocess::Error& e)
    {
        report.failure = e.what();
    }

    Window window = 0;
    if (program != nullptr)
    {
        report.started = true;
        const auto windowDeadline = Clock::now() + std::chrono::milliseconds(options.windowTimeoutMs);
        // A program that ends early ends the wait too, instead of using up the whole timeout.
        while (Clock::now() < windowDeadline && program->running())
        {
            if (findWindowOf(display, DefaultRootWindow(display), program->pid(), pidAtom, 2, window))
                break;
            sleepMs(50);
        }
    }

    if (window != 0)
    {
        report.windowShown = true;
        report.windowTitle = titleOf(display, window);
        // Brings the window to the top, since simulated clicks go to whatever is uppermost at
        // their position.
        XRaiseWindow(display, window);
        XSync(display, False);
        sleepMs(options.runMs);
        if (options.whileShown)
        {
            Shown shown(display, window, composite, program->pid());
            options.whileShown(shown);
        }
        // Taken after the callback, so the picture shows what its clicks and keys led to. The step
        // of 7 samples about one pixel in 49.
        report.pixels = capturePixels(display, window, composite, report.width, report.height);
        const auto sample = sampleColours(report.pixels, report.width, report.height, 7);
        report.distinctColours = sample.distinctColours;
        report.paintedFraction = sample.paintedFraction;
        XSync(display, False);
        // Noted before the close request, so that a program that ended by itself is told apart
        // from one that ended because it was asked to.
        report.runningAfterwards = program->running();
    }
    else if (program != nullptr && program->running())
        report.failure = "no window of the program appeared";

    if (report.runningAfterwards)
    {
        sendDeleteWindow(display, window);
        report.endedAfterClose = program->waitForExit(options.quitTimeoutMs);
        // The windows and stacks are gathered now, while the process still hangs; after stop()
        // there would be nothing to list.
        if (!report.endedAfterClose)
            report.failure = "the program did not end after its window " + std::to_string(window)
                + " was closed; its windows:\n"
                + windowsOf(display, DefaultRootWindow(display), program->pid(), pidAtom, 2)
                + "its threads wait here:\n" + stacksOf(program->pid());
    }
    else if (report.windowShown && report.failure.empty())
        report.failure = "the program ended while its window was shown";
    else if (program != nullptr && !program->running() && report.failure.empty())
        report.failure = "the program ended before it showed a window";

    if (program != nullptr)
    {
        // Read before stop(), so a program killed here is not reported with an exit status of its
        // own; exitStatus then stays -1.
        const bool ended = !program->running();
        program->stop(); // whatever still runs is killed
        if (ended)
        {
            report.exitedNormally = program->exitedNormally();
            report.exitStatus = program->exitStatus();
            // An earlier failure is kept, as it is nearer to the cause. A signal comes as a
            // negative status: -11 is reported as "signal 11".
            if (report.failure.empty() && !(report.exitedNormally && report.exitStatus == 0))
                report.failure = "the program ended with "
                    + (report.exitedNormally ? "status " + std::to_string(report.exitStatus)
                                             : "signal " + std::to_string(-report.exitStatus));
        }
        report.output = program->output();
    }
    if (logFile >= 0)
        unlink(logName);

    if (composite)
        XCompositeUnredirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return report;
}
ColourSample sampleColours(const std::vector<uint32_t>& pixels, int width, int height, int step)
{
    ColourSample result;
    // Pixels that do not fit the stated size, as after a failed capture, give zeros instead of a
    // read past the end.
    if (width <= 0 || height <= 0 || step <= 0
        || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return result;
    std::set<uint32_t> colours;
    int samples = 0, painted = 0;
    // Starting at half a step centres the grid. For 100 x 50 pixels and a step of 7, x runs 3, 10
    // ... 94 and y runs 3 ... 45, so 14 x 7 = 98 samples; 49 of them not black give 0.5. A picture
    // smaller than half a step yields no samples, hence the guard on the division below.
    for (int y = step / 2; y < height; y += step)
        for (int x = step / 2; x < width; x += step)
        {
            const auto pixel = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            colours.insert(pixel);
            ++samples;
            painted += pixel != 0;
        }
    result.distinctColours = static_cast<int>(colours.size());
    result.paintedFraction = samples > 0 ? static_cast<double>(painted) / samples : 0.0;
    return result;
}
} // namespace appprobe
