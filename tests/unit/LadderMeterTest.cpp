// SPDX-License-Identifier: AGPL-3.0-or-later
// The ladder meter as it is painted: segment geometry, lit counts and zone colours.
#include "common/RenderTesting.h"

#include "editor/Palette.h"
#include "editor/QuentaLadderMeter.h"

#include <vector>

namespace
{
using rendertesting::colourNear;
using rendertesting::render;

// The body runs at each call, so no palette colour is read during static initialisation. Blending
// the 15% alpha over black gives the opaque colour that ends up in the image.
const auto unlitColour = [] { return rendertesting::over(juce::Colours::black, Palette::textDim.withAlpha(0.15f)); };

// Segments count from 0 at the bottom: 0 to 10 glow, 11 to 13 are yellow, 14 and 15 use the alert
// colour.
juce::Colour zoneColour(int segment)
{
    return segment <= 10 ? Palette::accents.glow : segment <= 13 ? juce::Colours::yellow : Palette::alert;
}

// One unbroken vertical run, with top counted in rows from the upper edge. Comparing vectors of
// these with EXPECT_EQ needs the equality operator.
struct Stripe
{
    int top, height;
    bool operator==(const Stripe& other) const { return top == other.top && height == other.height; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Stripe;
// failures then print rows and heights instead of raw bytes.
void PrintTo(const Stripe& run, std::ostream* os)
{
    *os << "{y " << run.top << ", h " << run.height << "}";
}

// Vertical runs of non-black pixels down one column.
std::vector<Stripe> litRuns(const juce::Image& image, int x)
{
    std::vector<Stripe> runs;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        // Dim unlit segments are not black either, so they count as well: the runs show geometry,
        // not level.
        const auto isSegment = image.getPixelAt(x, y) != juce::Colours::black;
        // A run goes on only if it ends exactly at this row. The run { 3, 22 } ends at row 25;
        // when that row is black, a segment at row 26 starts a new entry.
        const auto continues = !runs.empty() && runs.back().top + runs.back().height == y;
        if (isSegment && continues)
            ++runs.back().height;
        else if (isSegment)
            runs.push_back({ y, 1 });
    }
    return runs;
}

class LadderMeterTest : public testing::Test
{
protected:
    QuentaLadderMeter meter;

    juce::Image paintAt(float levelDb, int width = 28, int height = 370)
    {
        meter.setSize(width, height);
        meter.levelDb = levelDb;
        return render(meter, juce::Colours::magenta);
    }
};

TEST_F(LadderMeterTest, StartsAtMinus100AndShowsNothingLit)
{
    // This must come before paintAt, which overwrites levelDb; the painting below then uses the
    // meter's own starting value.
    EXPECT_FLOAT_EQ(meter.levelDb, -100.0f);
    const auto image = paintAt(meter.levelDb);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(colourNear(image.getPixelAt(14, 348 - 23 * i + 11), unlitColour(), 1)) << "segment " << i;
}

TEST_F(LadderMeterTest, DefaultSizeStacksSixteen22PixelSegmentsFromTheBottom)
{
    const auto image = paintAt(3.0f);

    // Listed from segment 15 down because litRuns scans from the top. Segment 15 starts at 348 -
    // 345 = 3 and segment 0 covers rows 348 to 369, the last of the 370.
    std::vector<Stripe> expected;
    for (int i = 15; i >= 0; --i)
        expected.push_back({ 348 - 23 * i, 22 });
    // Columns 0 and 27 are the outermost of the 28, so the segments must span the full width.
    for (const auto x : { 0, 14, 27 })
    {
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_EQ(litRuns(image, x), expected);
    }
    // The whole component is painted: gaps and the 3 px left over at the top are black.
    for (const auto y : { 0, 1, 2, 25, 347 })
        EXPECT_EQ(image.getPixelAt(5, y), juce::Colours::black) << "row " << y;
}

struct LevelCase
{
    float levelDb;
    int lit;
};

// The base fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LadderMeterLevels : public LadderMeterTest, public testing::WithParamInterface<LevelCase>
{
};

TEST_P(LadderMeterLevels, LightsSegmentsFromTheBottomInTheirZoneColours)
{
    const auto [levelDb, lit] = GetParam();
    const auto image = paintAt(levelDb);
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE("segment " + std::to_string(i));
        // Each segment stands for 3 dB above -48 dB. At -12 dB, 36 / 3 = 12 are lit: 0 to 10 glow,
        // 11 is yellow and 12 to 15 stay dim.
        const auto expected = i < lit ? zoneColour(i) : unlitColour();
        for (const auto x : { 0, 27 })
            EXPECT_TRUE(colourNear(image.getPixelAt(x, 348 - 23 * i + 11), expected, 1));
    }
}

// Exact segment edges round half to even: -46.5 dB is 0.5 segments (0 lit), -43.5 dB is 1.5
// (2 lit), -4.5 dB is 14.5 (14 lit).
INSTANTIATE_TEST_SUITE_P(Levels, LadderMeterLevels,
                         testing::Values(LevelCase { -100.0f, 0 }, LevelCase { -48.0f, 0 }, LevelCase { -46.5f, 0 },
                                         LevelCase { -46.4f, 1 }, LevelCase { -43.5f, 2 }, LevelCase { -12.0f, 12 },
                                         LevelCase { -4.5f, 14 }, LevelCase { -4.4f, 15 }, LevelCase { 0.0f, 16 },
                                         LevelCase { 3.0f, 16 }));

struct ShortMeterCase
{
    int height;
    int visibleSegments;
};

class ShortLadderMeter : public LadderMeterTest, public testing::WithParamInterface<ShortMeterCase>
{
};

// Below 31 px the segments are 1 px high with 1 px gaps, and the upper ones fall off the top.
TEST_P(ShortLadderMeter, UsesOnePixelSegmentsAndClipsTheUpperOnes)
{
    const auto [height, visibleSegments] = GetParam();
    const auto image = paintAt(3.0f, 10, height);
    const auto runs = litRuns(image, 5);
    // Fatal on a mismatch, because the loop indexes runs by visibleSegments.
    ASSERT_EQ(static_cast<int>(runs.size()), visibleSegments);
    for (int i = 0; i < visibleSegments; ++i)
    {
        SCOPED_TRACE("segment " + std::to_string(i));
        // Runs are ordered from the top, so segment 0 is the last one. At height 20 it sits on row
        // 19 and segment 9 on row 1, leaving row 0 black.
        EXPECT_EQ(runs[static_cast<size_t>(visibleSegments - 1 - i)], (Stripe { height - 1 - 2 * i, 1 }));
        EXPECT_EQ(image.getPixelAt(5, height - 1 - 2 * i), zoneColour(i));
    }
}

// Sixteen segments and fifteen gaps need 31 px, the smallest height that shows them all; at 30 px
// the top one would fall on row -1.
INSTANTIATE_TEST_SUITE_P(Heights, ShortLadderMeter,
                         testing::Values(ShortMeterCase { 31, 16 }, ShortMeterCase { 30, 15 },
                                         ShortMeterCase { 20, 10 }, ShortMeterCase { 1, 1 }));
} // namespace
