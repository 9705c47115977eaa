// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Software-rendered pictures of widgets and small pixel probes for the look-and-feel tests.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace rendertesting
{
// An opaque picture filled with `background`, ready to paint into.
inline juce::Image blankImage(int width, int height, juce::Colour background = juce::Colours::black)
{
    juce::Image image { juce::Image::RGB, width, height, false, juce::SoftwareImageType {} };
    juce::Graphics g { image };
    g.fillAll(background);
    return image;
}

// What a person would see of the component, painted over `background`.
inline juce::Image render(juce::Component& component, juce::Colour background = juce::Colours::black)
{
    auto image = blankImage(component.getWidth(), component.getHeight(), background);
    juce::Graphics g { image };
    component.paintEntireComponent(g, false);
    return image;
}

inline juce::Image render(int width, int height, const std::function<void(juce::Graphics&)>& paint,
                          juce::Colour background = juce::Colours::black)
{
    auto image = blankImage(width, height, background);
    juce::Graphics g { image };
    paint(g);
    return image;
}

// `colour` composited over `background` as the renderer does, as an opaque colour.
inline juce::Colour over(juce::Colour background, juce::Colour colour)
{
    return background.overlaidWith(colour);
}

// Largest difference of any colour channel.
inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()));
}

inline testing::AssertionResult colourNear(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto distance = channelDistance(actual, expected);
    if (distance <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << actual.toDisplayString(false) << ", expected "
                                       << expected.toDisplayString(false) << " (distance " << distance << ")";
}

// Passes when both pictures have the same size and every pixel the same colour; else says how many
// pixels differ, and where.
inline testing::AssertionResult identical(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return testing::AssertionFailure()
            << "sizes " << a.getBounds().toString() << " and " << b.getBounds().toString();
    const juce::Image::BitmapData pixelsA { a, juce::Image::BitmapData::readOnly };
    const juce::Image::BitmapData pixelsB { b, juce::Image::BitmapData::readOnly };
    int differing = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pixelsA.getPixelColour(x, y) != pixelsB.getPixelColour(x, y))
            {
                ++differing;
                where = where.isEmpty() ? juce::Rectangle<int> { x, y, 1, 1 } : where.getUnion({ x, y, 1, 1 });
            }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing << " pixels differ, within " << where.toString();
}

// Bounds of the pixels in `area` that `isInk` picks; empty when there are none.
inline juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area,
                                      const std::function<bool(juce::Colour)>& isInk)
{
    area = area.getIntersection(image.getBounds());
    int left = area.getRight(), top = area.getBottom(), right = area.getX(), bottom = area.getY();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk(image.getPixelAt(x, y)))
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x + 1);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y + 1);
            }
    if (right <= left || bottom <= top)
        return {};
    return { left, top, right - left, bottom - top };
}

inline juce::Rectangle<int> inkBounds(const juce::Image& image, const std::function<bool(juce::Colour)>& isInk)
{
    return inkBounds(image, image.getBounds(), isInk);
}

// Pixels that differ from `background` by more than `tolerance`.
inline std::function<bool(juce::Colour)> differsFrom(juce::Colour background, int tolerance = 24)
{
    return [background, tolerance](juce::Colour c) { return channelDistance(c, background) > tolerance; };
}

// The pixel of `area` farthest from `background`: the solid core of a glyph or a line.
inline juce::Colour strongestPixel(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Colour best = background;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (channelDistance(c, background) > channelDistance(best, background))
                best = c;
        }
    return best;
}
} // namespace rendertesting

namespace rendertesting
{
struct BlendFit
{
    float coverage; // how far `pixel` lies from `from` towards `to`
    int error; // largest channel distance of `pixel` from that blend
};

// Reads `pixel` as `to` painted over `from` at some coverage, as antialiased glyph edges are.
inline BlendFit blendFit(juce::Colour pixel, juce::Colour from, juce::Colour to)
{
    const float d[] = { float(to.getRed() - from.getRed()), float(to.getGreen() - from.getGreen()),
                        float(to.getBlue() - from.getBlue()) };
    const float p[] = { float(pixel.getRed() - from.getRed()), float(pixel.getGreen() - from.getGreen()),
                        float(pixel.getBlue() - from.getBlue()) };
    const auto lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const auto t = lengthSquared > 0.0f ? (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / lengthSquared : 0.0f;
    int error = 0;
    for (int i = 0; i < 3; ++i)
        error = juce::jmax(error, juce::roundToInt(std::abs(p[i] - t * d[i])));
    return { t, error };
}
} // namespace rendertesting
