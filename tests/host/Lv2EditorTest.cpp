// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 editor in a real X window, hosted through suil as LV2 hosts embed X11 UIs: the host
// makes the parent window, the plug-in's UI puts its editor inside and is driven by idle calls.
// Opened and closed a few times on one running instance, with audio running between openings;
// and linked to the host both ways: what the host sets shows in the editor, and what the user
// turns in the editor reaches the host as a parameter change that it can record.
#include "AppWindowChecks.h"
#include "common/MessagePump.h"
#include "hosts/Lv2Host.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace
{
const std::string bundlePath = OVESKA_LV2_BUNDLE;
const std::string pluginUri = "https://quentalabs.com/plugins/oveska";

void portWrite(SuilController, uint32_t, uint32_t, uint32_t, const void*) { }
uint32_t portIndex(SuilController, const char*)
{
    return LV2UI_INVALID_PORT_INDEX;
}

int uiResize(LV2UI_Feature_Handle handle, int width, int height)
{
    auto* sizes = static_cast<std::vector<std::pair<int, int>>*>(handle);
    sizes->emplace_back(width, height);
    return 0;
}

// The host's side of the window: a plain X window, mapped, that the editor goes into.
class HostWindow
{
public:
    HostWindow()
        : display(XOpenDisplay(nullptr))
    {
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 600, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    // The child windows the UI put into the host's window, with their sizes, mapped ones only.
    std::vector<std::pair<Window, XWindowAttributes>> mappedChildren() const
    {
        std::vector<std::pair<Window, XWindowAttributes>> result;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XSync(display, False);
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
            for (unsigned i = 0; i < count; ++i)
            {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    result.emplace_back(children[i], attributes);
            }
        if (children != nullptr)
            XFree(children);
        return result;
    }

    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> capture(int width, int height) const
    {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffffUL));
        XDestroyImage(image);
        return pixels;
    }

    // Distinct colours on a coarse grid of the area; a blank window gives one.
    int distinctColours(int width, int height) const
    {
        return appprobe::sampleColours(capture(width, height), width, height, 9).distinctColours;
    }

    // A drag with the left button, as a person's mouse makes it, in the window's coordinates.
    void drag(juce::Point<int> from, juce::Point<int> to)
    {
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), from.x, from.y, &x, &y, &child);
        const auto screen = DefaultScreen(display);
        XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i)
        {
            XTestFakeMotionEvent(display, screen, x + (to.x - from.x) * i / steps, y + (to.y - from.y) * i / steps,
                                 CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    Display* display;
    Window window = 0;
};

bool idleUntil(const LV2UI_Idle_Interface* idle, LV2UI_Handle handle, const std::function<bool()>& done,
               int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        if (idle != nullptr && idle->idle(handle) != 0)
            return false; // the UI asked to be closed
        messagepump::run(10);
    }
    return done();
}

// The plug-in's UI opened through suil in the host's window, as an LV2 host opens it.
class OpenEditor
{
public:
    OpenEditor(SuilHost* host, HostWindow& parentWindow, lv2host::World& world, lv2host::Instance& plugin)
    {
        const auto uis = world.uis();
        if (uis.size() != 1)
            return;
        const auto& ui = uis[0];
        resize = { &requestedSizes, uiResize };
        mapFeature = { LV2_URID__map, world.urids().mapFeatureData() };
        unmapFeature = { LV2_URID__unmap, world.urids().unmapFeatureData() };
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*>(parentWindow.window) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin.lilvInstance()) };
        idleFeature = { LV2_UI__idleInterface, nullptr };
        resizeFeature = { LV2_UI__resize, &resize };
        const LV2_Feature* features[]
            = { &mapFeature, &unmapFeature, &parentFeature, &instanceFeature, &idleFeature, &resizeFeature, nullptr };
        instance = suil_instance_new(host, nullptr, LV2_UI__X11UI, world.uri().c_str(), ui.uri.c_str(),
                                     ui.typeUri.c_str(), ui.bundlePath.c_str(), ui.binaryPath.c_str(), features);
        if (instance == nullptr)
            return;
        idle = static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(instance, LV2_UI__idleInterface));
        handle = suil_instance_get_handle(instance);
    }
    ~OpenEditor()
    {
        if (instance != nullptr)
            suil_instance_free(instance);
    }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    bool idleUntil(const std::function<bool()>& done, int milliseconds) const
    {
        return ::idleUntil(idle, handle, done, milliseconds);
    }

    SuilInstance* instance = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    std::vector<std::pair<int, int>> requestedSizes;

private:
    LV2UI_Resize resize {};
    LV2_Feature mapFeature {}, unmapFeature {}, parentFeature {}, instanceFeature {}, idleFeature {}, resizeFeature {};
};

// A stretch of audio through the plug-in, as a host keeps running it while the editor is open.
struct AudioRun
{
    explicit AudioRun(lv2host::Instance& p)
        : plugin(p)
        , signal(512)
        , out0(512)
        , out1(512)
    {
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.5f * std::sin(0.05f * (float)i);
    }
    void blocks(int count, const OpenEditor* editor = nullptr)
    {
        const float* in[] = { signal.data(), signal.data() };
        float* out[] = { out0.data(), out1.data() };
        for (int block = 0; block < count; ++block)
        {
            plugin.run(in, out, 512);
            for (const auto& [uri, value] : plugin.reportedParameters())
                reported[uri] = value;
            if (editor != nullptr && editor->idle != nullptr)
                editor->idle->idle(editor->handle);
        }
    }
    lv2host::Instance& plugin;
    std::vector<float> signal, out0, out1;
    std::map<std::string, float> reported; // every patch:Set the plug-in sent, the last of each
};

// The editor sits where the UI put it in the host's window; this finds it by its wordmark.
std::optional<juce::Point<int>> editorIn(const HostWindow& host, const juce::Image& reference)
{
    return appwindow::findEditor(host.capture(1000, 600), 1000, 600, reference);
}

class Lv2Editor : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(host.display, nullptr) << "no X display";
        ASSERT_EQ(world.uis().size(), 1u);
        ASSERT_GT(suil_ui_supported(LV2_UI__X11UI, world.uis()[0].typeUri.c_str()), 0u);
        suilHost = suil_host_new(portWrite, portIndex, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (suilHost != nullptr)
            suil_host_free(suilHost);
    }

    // Where the open editor sits in the host's window, once it shows at its defaults, with audio
    // running meanwhile; nothing if it never does.
    std::optional<juce::Point<int>> waitForEditor(const OpenEditor& editor)
    {
        const auto defaults = appwindow::referenceEditor(false);
        std::optional<juce::Point<int>> origin;
        editor.idleUntil(
            [&]
            {
                audio.blocks(1, &editor);
                origin = editorIn(host, defaults);
                return origin.has_value();
            },
            20000);
        return origin;
    }

    HostWindow host;
    lv2host::World world { bundlePath };
    lv2host::Instance plugin { world, 48000.0, 512 };
    AudioRun audio { plugin };
    SuilHost* suilHost = nullptr;
};
} // namespace

TEST_F(Lv2Editor, OpensInTheHostsXWindowAndClosesRepeatedly)
{
    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        audio.blocks(20);
        std::optional<OpenEditor> editor;
        editor.emplace(suilHost, host, world, plugin);
        ASSERT_NE(editor->instance, nullptr);
        EXPECT_NE(editor->idle, nullptr);

        // The editor's window appears inside the host's, at the editor's opening size.
        const auto shown = editor->idleUntil([&] { return !host.mappedChildren().empty(); }, 20000);
        EXPECT_TRUE(shown);
        if (shown)
        {
            const auto children = host.mappedChildren();
            ASSERT_EQ(children.size(), 1u);
            EXPECT_EQ(children[0].second.width, 900);
            EXPECT_EQ(children[0].second.height, 520);
            EXPECT_EQ(reinterpret_cast<Window>(suil_instance_get_widget(editor->instance)), children[0].first);
            // The UI told the host how big to make its window.
            ASSERT_FALSE(editor->requestedSizes.empty());
            EXPECT_EQ(editor->requestedSizes.back(), std::make_pair(900, 520));
            // Painted: the faceplate, its panels, captions and knobs, not one flat colour.
            EXPECT_TRUE(editor->idleUntil([&] { return host.distinctColours(900, 520) > 20; }, 20000))
                << host.distinctColours(900, 520) << " colours";
        }

        // Audio goes on while the editor is open, as in any host.
        audio.blocks(20, &*editor);
        editor.reset();
        EXPECT_TRUE(idleUntil(
            nullptr, nullptr, [&] { return host.mappedChildren().empty(); }, 10000))
            << "the editor's window stayed in the host's after the UI was freed";
    }
}

// The host automates a parameter (patch:Set to the plug-in): the open editor shows the new value.
TEST_F(Lv2Editor, ShowsWhatTheHostSets)
{
    OpenEditor editor(suilHost, host, world, plugin);
    ASSERT_NE(editor.instance, nullptr);
    const auto origin = waitForEditor(editor);
    ASSERT_TRUE(origin.has_value()) << "the editor never showed its wordmark in the host's window";

    plugin.setParameter(pluginUri + ":pingPong", 1.0f);
    const auto pingPongOn = appwindow::referenceEditor(true);
    const auto shows = [&]
    {
        audio.blocks(1, &editor);
        return appwindow::showsEditor(host.capture(1000, 600), 1000, 600, pingPongOn);
    };
    EXPECT_TRUE(editor.idleUntil([&] { return bool(shows()); }, 10000)) << shows().message();
}

// The user turns a knob in the editor: the plug-in reports the new value to the host on its next
// run (patch:Set on its output), which is what hosts record as automation.
TEST_F(Lv2Editor, KnobTurnedInTheEditorReachesTheHost)
{
    OpenEditor editor(suilHost, host, world, plugin);
    ASSERT_NE(editor.instance, nullptr);
    const auto origin = waitForEditor(editor);
    ASSERT_TRUE(origin.has_value()) << "the editor never showed its wordmark in the host's window";
    audio.reported.clear();

    // The FEEDBACK knob, dragged upwards: the knob turns clockwise, the value grows.
    const auto knobCentre = *origin + juce::Point<int> { 291 + 59, 121 + 68 };
    host.drag(knobCentre, knobCentre - juce::Point<int> { 0, 60 });
    const auto feedbackUri = pluginUri + ":feedback";
    EXPECT_TRUE(editor.idleUntil(
        [&]
        {
            audio.blocks(1, &editor);
            return audio.reported.count(feedbackUri) != 0 && audio.reported.at(feedbackUri) > 45.0f;
        },
        10000))
        << "reported: " << (audio.reported.count(feedbackUri) != 0 ? audio.reported.at(feedbackUri) : -1.0f);
    EXPECT_LE(audio.reported.size(), 1u) << "only the knob that moved";
}
