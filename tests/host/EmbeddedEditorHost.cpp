// SPDX-License-Identifier: AGPL-3.0-or-later
// A VST3 host of the bare interfaces, as Linux hosts embed an editor: its own X window holding
// the plug-in's, an IRunLoop that runs the plug-in's events and timers, the window moved and
// resized while open, and then closed in one of the orders hosts use. Every X error, on the
// host's connection or the plug-in's, is counted: a host such as Ardour (GTK) ends at the first.
//   oveska-embed-host MODULE.so ORDER CYCLES
// ORDER is how the host closes the editor:
//   removed-first   IPlugView::removed(), then the window destroyed
//   destroy-first   the host's window destroyed (and the plug-in's inside it), then removed()
//   destroy-pump    the window destroyed, the host's loop runs while another window moves, then removed()
//   pending-moves   the window moved twenty times and destroyed with the moves still queued, then removed()
// Exits 0 when no X error was raised, 1 when one was (each listed), 2 when it could not host.
#define INIT_CLASS_IID
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// Loads a VST3 module, joins its component to its controller, then opens, moves and closes its
// editor once per cycle while X errors are collected. main drives the sequence; each view gets the
// Frame, whose queryInterface hands out the one global runLoop, and iterate then serves the
// plug-in's descriptors and timers between the host's own X calls. main sets phase before each
// step and recordXError copies it into every error, so the tally at the end can group by step.
// hostDisplay has to be open before the loop first runs, because iterate polls its connection.
Display* hostDisplay = nullptr;

struct XError
{
    // False for an error on a connection other than hostDisplay, which in this process means the
    // plug-in's.
    bool onHostConnection;
    int code, request;
    std::string phase;
};
std::vector<XError> errors;
// X reports errors asynchronously, so this names the step in which an error was read, not always
// the one that sent the bad request. The XSync calls in main narrow that gap for the host's
// connection.
std::string phase = "start";

// Returning lets the process go on, where Xlib's default handler would end it. The fields are
// copied out because the event belongs to Xlib and lasts only for the call.
int recordXError(Display* display, XErrorEvent* event)
{
    errors.push_back({ display == hostDisplay, event->error_code, event->request_code, phase });
    return 0;
}

// A steady clock, so a change of the system time can neither stall a timer nor fire it early.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lives on main's stack and is never deleted through its reference count, so addRef and release
// return a constant.
struct HostApplication final : Vst::IHostApplication
{
    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        const char* text = "oveska-embed-host";
        int i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (Vst::TChar)text[i];
        // The text is 17 characters long, so the closing zero lands at index 17, well inside the
        // 128 units of a String128.
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** object) override
    {
        *object = nullptr;
        // The host makes no objects for the plug-in, such as messages. The pointer is cleared as
        // well as the call refused, so that the caller holds no stale value.
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual(iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The host's main loop: the plug-in's file descriptors and timers, and the host's own X events.
struct RunLoop final : Linux::IRunLoop
{
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        // Both in milliseconds; next is a point on the nowMs clock, not a time left to wait.
        int64_t period, next;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        handlers.push_back({ h, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override
    {
        // Drops every descriptor the handler was registered for. This can be called from inside
        // onFDIsSet, which is why iterate works from a copy of the list.
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [h](auto& e) { return e.handler == h; }),
                       handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        // The first tick comes a full period after registration: at 1000 with a period of 16, it
        // is due at 1016.
        timers.push_back({ h, (int64_t)ms, nowMs() + (int64_t)ms });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override
    {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [h](auto& t) { return t.handler == h; }),
                     timers.end());
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // One pass: wait, serve ready descriptors, fire due timers, then empty the host's event queue.
    // Callbacks may register or unregister handlers and timers at any point in it.
    void iterate(int timeoutMs)
    {
        std::vector<pollfd> polled;
        for (const auto& h : handlers)
            polled.push_back({ h.fd, POLLIN, 0 });
        // The host's own connection goes in last, so that polled[i] still belongs to handlers[i]
        // for every handler.
        polled.push_back({ ConnectionNumber(hostDisplay), POLLIN, 0 });
        auto timeout = timeoutMs;
        const auto now = nowMs();
        // Shortens the wait to the nearest timer. With 5 ms asked for and a timer due in 3, poll
        // waits 3; one that is overdue gives a negative number, which is raised to 0 because poll
        // would take it as no limit.
        for (const auto& t : timers)
            timeout = (int)std::max<int64_t>(0, std::min<int64_t>(timeout, t.next - now));
        // Xlib buffers requests. Without the flush they could sit unsent while poll sleeps.
        XFlush(hostDisplay);
        poll(polled.data(), polled.size(), timeout);
        // The copy keeps its indices in step with polled even when a callback changes handlers.
        const auto before = handlers;
        // An earlier callback in this loop may have unregistered this pair, and its handler may no
        // longer exist, so it is called only if it is still in the live list.
        for (size_t i = 0; i < before.size(); ++i)
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0
                && std::any_of(handlers.begin(), handlers.end(),
                               [&](auto& h) { return h.handler == before[i].handler && h.fd == before[i].fd; }))
                before[i].handler->onFDIsSet(before[i].fd);
        // Read again after the descriptor callbacks, so timers that fell due while those ran fire
        // in this pass.
        const auto later = nowMs();
        // Walks a copy and looks each due timer up in the live list, so one unregistered by an
        // earlier tick is skipped.
        for (const auto& due : std::vector<Timer>(timers))
            if (due.next <= later)
                for (auto& t : timers)
                    if (t.handler == due.handler)
                    {
                        // Set before the callback, which may erase the entry that t refers to.
                        // Counting from now means missed ticks are not made up: a 16 ms timer
                        // served at 1050 is next due at 1066.
                        t.next = later + t.period;
                        t.handler->onTimer();
                        // onTimer may have changed the vector under this loop, so its iterators
                        // must not be used again.
                        break;
                    }
        // The events themselves are thrown away, but reading them is also how Xlib comes to
        // deliver errors on this connection, and leftovers would wake poll at once. XPending is
        // asked first because XNextEvent blocks on an empty queue.
        while (XPending(hostDisplay) != 0)
        {
            XEvent event;
            XNextEvent(hostDisplay, &event);
        }
    }

    // Waits at most 5 ms per pass, so the end time is overshot by little more than one pass and
    // its callbacks.
    void run(int ms)
    {
        const auto end = nowMs() + ms;
        while (nowMs() < end)
            iterate(5);
    }
};

RunLoop runLoop;

struct Frame final : IPlugFrame
{
    Window parent = 0;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override
    {
        // Only the window given to the plug-in follows the request; the outer one keeps its size.
        // The plug-in then learns the new size through onSize.
        if (parent != 0)
            XResizeWindow(hostDisplay, parent, (unsigned)rect->getWidth(), (unsigned)rect->getHeight());
        return view->onSize(rect);
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        // On Linux a plug-in asks its frame for the run loop, so this answer is what lets it
        // register descriptors and timers.
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
        {
            *object = &runLoop;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Returns 2 so that main can end with it in one statement, apart from the 1 that means X errors.
int fail(const std::string& why)
{
    std::fprintf(stderr, "oveska-embed-host: %s\n", why.c_str());
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail("usage: oveska-embed-host MODULE.so removed-first|destroy-first|destroy-pump|pending-moves CYCLES");
    const std::string order = argv[2];
    const int cycles = std::atoi(argv[3]);
    if (order != "removed-first" && order != "destroy-first" && order != "destroy-pump" && order != "pending-moves")
        return fail("no close order " + order);

    // Xlib keeps one error handler per process, so this one also hears errors on the connection
    // the plug-in opens, as long as nothing replaces it.
    XSetErrorHandler(recordXError);
    hostDisplay = XOpenDisplay(nullptr);
    if (hostDisplay == nullptr)
        return fail("no X display");
    // A desktop's window manager has made these; bare Xvfb has not, and the framework would ask
    // for properties by atom None.
    for (const char* atom :
         { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
           "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS",
           "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS", "_NET_WM_ICON", "_NET_WM_NAME" })
        XInternAtom(hostDisplay, atom, False);
    const Window root = RootWindow(hostDisplay, DefaultScreen(hostDisplay));

    // RTLD_NOW makes an unresolved symbol fail here with a message instead of in the middle of a
    // cycle.
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return fail(std::string("cannot load the module: ") + dlerror());
    // The entry point takes the dlopen handle and has to succeed before the factory is asked for.
    if (auto* entry = (bool (*)(void*))dlsym(module, "ModuleEntry"); entry == nullptr || !entry(module))
        return fail("ModuleEntry is missing or failed");
    auto* getFactory = (IPluginFactory * (*)()) dlsym(module, "GetPluginFactory");
    if (getFactory == nullptr)
        return fail("no GetPluginFactory");
    IPluginFactory* factory = getFactory();
    HostApplication host;
    // IPluginFactory3 is optional. The release gives back the reference that queryInterface added.
    if (IPluginFactory3* factory3 = nullptr;
        factory->queryInterface(IPluginFactory3::iid, (void**)&factory3) == kResultOk && factory3 != nullptr)
    {
        factory3->setHostContext(&host);
        factory3->release();
    }
    Vst::IComponent* component = nullptr;
    // Stops at the first audio effect class that yields a component.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        factory->getClassInfo(i, &info);
        if (std::strcmp(info.category, kVstAudioEffectClass) == 0)
            factory->createInstance(info.cid, Vst::IComponent::iid, (void**)&component);
    }
    if (component == nullptr)
        return fail("no audio component");
    component->initialize(&host);
    TUID controllerId;
    component->getControllerClassId(controllerId);
    Vst::IEditController* controller = nullptr;
    factory->createInstance(controllerId, Vst::IEditController::iid, (void**)&controller);
    if (controller == nullptr)
        return fail("no edit controller");
    controller->initialize(&host);
    Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    component->queryInterface(Vst::IConnectionPoint::iid, (void**)&componentPoint);
    controller->queryInterface(Vst::IConnectionPoint::iid, (void**)&controllerPoint);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // Each side is told of its peer, because messages travel both ways.
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }

    // Another window of the desktop: its moves reach every client that watches the screen.
    const Window other = XCreateSimpleWindow(hostDisplay, root, 600, 600, 100, 100, 0, 0, 0);
    XMapWindow(hostDisplay, other);
    Frame frame;
    runLoop.run(100);

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        phase = "open";
        IPlugView* view = controller->createView(Vst::ViewType::kEditor);
        if (view == nullptr)
            return fail("no editor");
        ViewRect size;
        view->getSize(&size);
        const auto width = (unsigned)size.getWidth(), height = (unsigned)size.getHeight();
        // The host's window and, inside it, the one it gives the plug-in, as a toolkit nests them.
        const Window top = XCreateSimpleWindow(hostDisplay, root, 50, 50, width + 20, height + 20, 0, 0, 0);
        // Asks for moves, resizes and the destruction of the outer window, which iterate then
        // drains.
        XSelectInput(hostDisplay, top, StructureNotifyMask);
        // Leaves a 10 pixel border: for a 900 x 520 editor the outer window is 920 x 540.
        const Window parent = XCreateSimpleWindow(hostDisplay, top, 10, 10, width, height, 0, 0, 0);
        XMapWindow(hostDisplay, parent);
        XMapWindow(hostDisplay, top);
        // The plug-in uses this window over its own connection, where the order of requests is not
        // shared. Waiting for the server makes sure the id exists before attached() names it.
        XSync(hostDisplay, False);
        // Set before the view gets the frame, so that a resize asked for during attached() finds
        // its window.
        frame.parent = parent;
        view->setFrame(&frame);
        if (view->attached((void*)parent, kPlatformTypeX11EmbedWindowID) != kResultOk)
            return fail("the editor would not attach");
        runLoop.run(60);

        phase = "move";
        for (unsigned i = 0; i < 5; ++i)
        {
            XMoveWindow(hostDisplay, top, 50 + (int)i * 7, 50 + (int)i * 3);
            // The container grows by up to 4 pixels without onSize being called, while the outer
            // window moves from (50, 50) to (78, 62).
            XResizeWindow(hostDisplay, parent, width + i, height);
            runLoop.run(5);
        }
        runLoop.run(20);

        phase = "close";
        if (order == "removed-first")
        {
            // Here the plug-in takes its window down while the parent still exists.
            view->removed();
            XDestroyWindow(hostDisplay, top);
            XSync(hostDisplay, False);
        }
        else if (order == "destroy-first")
        {
            XDestroyWindow(hostDisplay, top);
            // Makes the server carry out the destruction first, so removed() meets windows that
            // are already gone.
            XSync(hostDisplay, False);
            view->removed();
        }
        else
        {
            // The order was checked at the start, so only destroy-pump and pending-moves reach
            // this branch.
            if (order == "pending-moves")
                for (unsigned i = 0; i < 20; ++i)
                    XMoveResizeWindow(hostDisplay, top, 40 + (int)i, 40 + (int)i, width + 20 + i, height + 20);
            XDestroyWindow(hostDisplay, top);
            // The place runs through 600 to 604 and starts over, so it differs from one cycle to
            // the next.
            XMoveWindow(hostDisplay, other, 600 + cycle % 5, 600);
            XSync(hostDisplay, False);
            phase = "closed, before removed()";
            // The view has not been told yet, so its handlers are still registered and may deal
            // with events for destroyed windows.
            runLoop.run(30);
            phase = "removed()";
            view->removed();
        }
        // Runs on with the view alive, so that late events and errors still count towards this
        // cycle's close.
        runLoop.run(30);
        view->setFrame(nullptr);
        view->release();
    }

    phase = "end";
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // Unlinked before either side is terminated, so that neither keeps a peer that has shut
        // down.
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
        componentPoint->release();
        controllerPoint->release();
    }
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    factory->release();
    runLoop.run(20);

    // Errors alike in connection, code, request and phase share a key: three such errors print as
    // one line starting with 3 x.
    std::map<std::string, int> counted;
    for (const auto& e : errors)
        ++counted[std::string(e.onHostConnection ? "the host's" : "the plug-in's") + " connection, error code "
                  + std::to_string(e.code) + ", request " + std::to_string(e.request) + ", " + e.phase];
    std::printf("%s: %d cycles, %zu X errors\n", order.c_str(), cycles, errors.size());
    for (const auto& [what, n] : counted)
        std::printf("  %d x %s\n", n, what.c_str());
    // _Exit does not flush stdio, so the report would be lost without this when stdout is a pipe
    // or file.
    std::fflush(stdout);
    // The module stays loaded to the end, as hosts keep theirs.
    std::_Exit(errors.empty() ? 0 : 1);
}
