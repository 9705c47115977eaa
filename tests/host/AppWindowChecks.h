// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the standalone app's window must show: the plug-in's own editor. The app's pixels are
// compared with the editor rendered here, by the same code, on regions that no audio changes.
#include "common/MessagePump.h"
#include "hosts/AppWindowProbe.h"

#include "audio/ParameterSet.h"
#include "audio/QuentalOveskaProcessor.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace appwindow
{
constexpr int editorWidth = 900, editorHeight = 520;

// Regions of the editor at its opening size that only the settings change: the emblem and the
// wordmark, the title and the delay shown beside it, the panel headings, and the two switches.
struct Region
{
    const char* what;
    juce::Rectangle<int> area;
};
inline const std::vector<Region>& staticRegions()
{
    static const std::vector<Region> regions {
        { "emblem", { 32, 26, 38, 38 } },
        { "wordmark", { 78, 33, 200, 24 } },
        { "title and subtitle", { 296, 26, 572, 38 } },
        { "echo heading", { 34, 86, 120, 16 } },
        { "duck heading", { 34, 297, 150, 16 } },
        { "SYNC switch", { 32, 108, 130, 30 } },
        { "PING-PONG switch", { 32, 182, 130, 30 } },
    };
    return regions;
}

// Where a person clicks to flip ping-pong.
inline juce::Point<int> pingPongCentre()
{
    return { 32 + 65, 182 + 15 };
}

// The editor as the app should show it for a processor set up by `setUp`, painted once its first
// status update has run.
inline juce::Image referenceEditor(const std::function<void(QuentalOveskaProcessor&)>& setUp)
{
    QuentalOveskaProcessor processor;
    setUp(processor);
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    editor->setSize(editorWidth, editorHeight);
    messagepump::run(200);
    return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
}

// With ping-pong on or off and everything else at its default.
inline juce::Image referenceEditor(bool pingPong)
{
    return referenceEditor(
        [pingPong](QuentalOveskaProcessor& processor)
        { processor.apvts.getParameter(Params::pingPong.id)->setValueNotifyingHost(pingPong ? 1.0f : 0.0f); });
}

inline juce::Colour pixelOf(const std::vector<uint32_t>& pixels, int width, int x, int y)
{
    return juce::Colour(0xff000000u
                        | pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
}

inline int distance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()) });
}

// Share of a region's pixels that differ from the reference by more than a rounding step.
inline double mismatch(const std::vector<uint32_t>& pixels, int width, juce::Point<int> origin,
                       const juce::Image& reference, juce::Rectangle<int> area)
{
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += distance(pixelOf(pixels, width, origin.x + x, origin.y + y), reference.getPixelAt(x, y)) > 3;
    return static_cast<double>(differing) / static_cast<double>(area.getWidth() * area.getHeight());
}

// Where the editor sits in the app's window: the app adds its own strip around it.
inline std::optional<juce::Point<int>> findEditor(const std::vector<uint32_t>& pixels, int width, int height,
                                                  const juce::Image& reference)
{
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return std::nullopt;
    const auto wordmark = staticRegions()[1].area;
    std::optional<juce::Point<int>> best;
    double bestMismatch = 0.05; // nothing worse counts as found
    for (int y = 0; y + editorHeight <= height; ++y)
        for (int x = 0; x + editorWidth <= width; ++x)
        {
            const auto m = mismatch(pixels, width, { x, y }, reference, wordmark);
            if (m < bestMismatch)
            {
                bestMismatch = m;
                best = juce::Point<int> { x, y };
            }
        }
    return best;
}

// The window shows the editor, in the state `reference` was painted in.
inline testing::AssertionResult showsEditor(const std::vector<uint32_t>& pixels, int width, int height,
                                            const juce::Image& reference)
{
    const auto origin = findEditor(pixels, width, height, reference);
    if (!origin.has_value())
        return testing::AssertionFailure()
            << "no Oveska wordmark anywhere in the " << width << " x " << height << " window";
    for (const auto& region : staticRegions())
    {
        const auto m = mismatch(pixels, width, *origin, reference, region.area);
        if (m > 0.01)
            return testing::AssertionFailure()
                << region.what << " differs from the editor's own in " << m * 100.0 << " % of its pixels (editor at "
                << origin->x << ", " << origin->y << ")";
    }
    return testing::AssertionSuccess();
}

// Keeps a picture of what the window showed, for a person to look at when a check fails.
inline juce::File savePicture(const std::vector<uint32_t>& pixels, int width, int height, const juce::String& name)
{
    juce::Image image(juce::Image::RGB, std::max(width, 1), std::max(height, 1), true);
    if (pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height))
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt(x, y, pixelOf(pixels, width, x, y));
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}
} // namespace appwindow
