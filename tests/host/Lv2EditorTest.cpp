// The LV2 editor in a real X window, hosted through suil as LV2 hosts embed X11 UIs: the host
// makes the parent window, the plug-in's UI puts its editor inside and is driven by idle calls.
// Opened and closed a few times on one running instance, with audio running between openings.
#include "common/MessagePump.h"
#include "formats/Lv2Host.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <set>
#include <thread>

namespace
{
const std::string bundlePath = OVESKA_LV2_BUNDLE;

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

    // Distinct colours on a coarse grid of the area; a blank window gives one.
    int distinctColours(int width, int height) const
    {
        XImage* image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 3; y < height; y += 9)
            for (int x = 3; x < width; x += 9)
                colours.insert(XGetPixel(image, x, y) & 0xffffffUL);
        XDestroyImage(image);
        return (int)colours.size();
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
} // namespace

TEST(Lv2Editor, OpensInTheHostsXWindowAndClosesRepeatedly)
{
    HostWindow host;
    ASSERT_NE(host.display, nullptr) << "no X display";
    lv2host::World world(bundlePath);
    const auto uis = world.uis();
    ASSERT_EQ(uis.size(), 1u);
    const auto& ui = uis[0];
    ASSERT_GT(suil_ui_supported(LV2_UI__X11UI, ui.typeUri.c_str()), 0u);

    lv2host::Instance plugin(world, 48000.0, 512);
    std::vector<float> signal(512), out0(512), out1(512);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * std::sin(0.05f * (float)i);
    const float* in[] = { signal.data(), signal.data() };
    float* out[] = { out0.data(), out1.data() };

    SuilHost* suilHost = suil_host_new(portWrite, portIndex, nullptr, nullptr);
    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        for (int block = 0; block < 20; ++block)
            plugin.run(in, out, 512);

        std::vector<std::pair<int, int>> requestedSizes;
        LV2UI_Resize resize { &requestedSizes, uiResize };
        LV2_Feature mapFeature { LV2_URID__map, world.urids().mapFeatureData() };
        LV2_Feature unmapFeature { LV2_URID__unmap, world.urids().unmapFeatureData() };
        LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*>(host.window) };
        LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin.lilvInstance()) };
        LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature* features[]
            = { &mapFeature, &unmapFeature, &parentFeature, &instanceFeature, &idleFeature, &resizeFeature, nullptr };

        SuilInstance* instance
            = suil_instance_new(suilHost, nullptr, LV2_UI__X11UI, world.uri().c_str(), ui.uri.c_str(),
                                ui.typeUri.c_str(), ui.bundlePath.c_str(), ui.binaryPath.c_str(), features);
        ASSERT_NE(instance, nullptr);
        const auto* idle
            = static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(instance, LV2_UI__idleInterface));
        EXPECT_NE(idle, nullptr);
        const auto handle = suil_instance_get_handle(instance);

        // The editor's window appears inside the host's, at the editor's opening size.
        const auto shown = idleUntil(
            idle, handle, [&] { return !host.mappedChildren().empty(); }, 20000);
        EXPECT_TRUE(shown);
        if (shown)
        {
            const auto children = host.mappedChildren();
            ASSERT_EQ(children.size(), 1u);
            EXPECT_EQ(children[0].second.width, 900);
            EXPECT_EQ(children[0].second.height, 520);
            EXPECT_EQ(reinterpret_cast<Window>(suil_instance_get_widget(instance)), children[0].first);
            // The UI told the host how big to make its window.
            ASSERT_FALSE(requestedSizes.empty());
            EXPECT_EQ(requestedSizes.back(), std::make_pair(900, 520));
            // Painted: the faceplate, its panels, captions and knobs, not one flat colour.
            EXPECT_TRUE(idleUntil(
                idle, handle, [&] { return host.distinctColours(900, 520) > 20; }, 20000))
                << host.distinctColours(900, 520) << " colours";
        }

        // Audio goes on while the editor is open, as in any host.
        for (int block = 0; block < 20; ++block)
        {
            plugin.run(in, out, 512);
            if (idle != nullptr)
                idle->idle(handle);
        }
        suil_instance_free(instance);
        EXPECT_TRUE(idleUntil(
            nullptr, nullptr, [&] { return host.mappedChildren().empty(); }, 10000))
            << "the editor's window stayed in the host's after the UI was freed";
    }
    suil_host_free(suilHost);
}
