// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's window: size limits, children, and every rectangle resized() computes at the
// initial, minimum and maximum sizes.
#include "unit/EditorFixture.h"

namespace
{
using Rect = juce::Rectangle<int>;

// A row gives only the first cell and the step, so a table line can describe five or four knobs at
// once.
struct Row
{
    int firstX, step, y, width, height; // equal cells side by side
    // `i` counts from 0 within the row. At 900 x 520, upper cell 2 is { 172 + 2 * 119, 90, 119,
    // 183 }, so it starts at x = 410.
    Rect cell(int i) const { return { firstX + i * step, y, width, height }; }
};

// One window size with the results expected there, written out as plain numbers so that the test
// doesn't repeat the layout's own arithmetic. A deliberate change to the layout means working out
// all three table entries again.
struct LayoutCase
{
    const char* name;
    int width, height;
    // The two panels share the meter panel's height less an 8 px gap: at 900 x 520, (414 - 8) / 2
    // = 203 each.
    Rect header, title, echoPanel, duckPanel, meterPanel;
    Rect sync, division, pingPong;
    // Knobs 0 to 4. The cells share what the 130 px button column and its 10 px gap leave of the
    // panel's inner width: at 900 x 520, (738 - 140) / 5 = 119, with 3 px left over.
    Row upperCells;
    // A slider is 18 px taller than it is wide. In the upper row the cell's width is the limit:
    // 119 wide gives 137 tall, centred in the 167 px below the 16 px caption, so y = 90 + 16 + 15
    // = 121.
    int upperSliderWidth, upperSliderHeight, upperSliderY;
    Row lowerCells;
    // In the lower row the height is the limit: a 133 px cell less the 16 px caption leaves 117,
    // so the slider is 99 wide and starts right below the caption, at 319 + 16 = 335.
    int lowerSliderWidth, lowerSliderHeight, lowerSliderY;
    Rect readout, meterLeft, meterRight;
};

// Lower knob row: 18 px under the duck panel's top edge stay free for its heading (see resized()).
// clang-format off
const LayoutCase layoutCases[] = {
    { "Initial900x520", 900, 520,
      { 22, 18, 856, 54 }, { 32, 26, 836, 38 }, { 22, 80, 758, 203 }, { 22, 291, 758, 203 }, { 788, 80, 90, 414 },
      { 32, 108, 130, 30 }, { 32, 146, 130, 28 }, { 32, 182, 130, 30 },
      { 172, 119, 90, 119, 183 }, 119, 137, 121,
      { 32, 184, 319, 184, 133 }, 99, 117, 335,
      { 32, 458, 738, 26 }, { 802, 92, 28, 370 }, { 836, 92, 28, 370 } },
    { "Minimum780x460", 780, 460,
      { 22, 18, 736, 54 }, { 32, 26, 716, 38 }, { 22, 80, 638, 173 }, { 22, 261, 638, 173 }, { 668, 80, 90, 354 },
      { 32, 108, 130, 30 }, { 32, 146, 130, 28 }, { 32, 182, 130, 30 },
      { 172, 95, 90, 95, 153 }, 95, 113, 118,
      { 32, 154, 289, 154, 103 }, 69, 87, 305,
      { 32, 398, 618, 26 }, { 682, 92, 28, 310 }, { 716, 92, 28, 310 } },
    { "Maximum1500x900", 1500, 900,
      { 22, 18, 1456, 54 }, { 32, 26, 1436, 38 }, { 22, 80, 1358, 393 }, { 22, 481, 1358, 393 }, { 1388, 80, 90, 794 },
      { 32, 108, 130, 30 }, { 32, 146, 130, 28 }, { 32, 182, 130, 30 },
      { 172, 239, 90, 239, 373 }, 239, 257, 156,
      { 32, 334, 509, 334, 323 }, 289, 307, 525,
      { 32, 838, 1338, 26 }, { 1402, 92, 28, 750 }, { 1436, 92, 28, 750 } },
};
// clang-format on

class EditorLayout : public EditorTest, public testing::WithParamInterface<LayoutCase>
{
};

// Runs once for each entry of layoutCases, each time with a fresh processor and editor from the
// fixture.
TEST_P(EditorLayout, EveryRectangleAtThisSize)
{
    const auto& c = GetParam();
    // setSize() doesn't consult the resize limits, and it lays out again only when the size
    // changes. The 900 x 520 case therefore checks the layout the editor opened with.
    editor->setSize(c.width, c.height);
    // A wrong size would make every rectangle below fail as well, so the test stops here instead.
    ASSERT_EQ(editor->getWidth(), c.width);
    ASSERT_EQ(editor->getHeight(), c.height);

    EXPECT_EQ(probe.headerArea(), c.header);
    EXPECT_EQ(probe.titleArea(), c.title);
    EXPECT_EQ(probe.echoPanelArea(), c.echoPanel);
    EXPECT_EQ(probe.duckPanelArea(), c.duckPanel);
    EXPECT_EQ(probe.meterPanelArea(), c.meterPanel);
    EXPECT_EQ(probe.duckReadoutArea(), c.readout);
    EXPECT_EQ(probe.syncButton().getBounds(), c.sync);
    EXPECT_EQ(probe.divisionBox().getBounds(), c.division);
    EXPECT_EQ(probe.pingPongButton().getBounds(), c.pingPong);
    EXPECT_EQ(probe.meterLeft().getBounds(), c.meterLeft);
    EXPECT_EQ(probe.meterRight().getBounds(), c.meterRight);

    // The probe numbers the knobs straight through, while each row counts its cells from 0: knob 5
    // is cell 0 of the lower row.
    for (int k = 0; k < QuentalOveskaEditorProbe::numKnobs; ++k)
    {
        SCOPED_TRACE("knob " + std::to_string(k));
        const auto upper = k < 5;
        const auto cell = upper ? c.upperCells.cell(k) : c.lowerCells.cell(k - 5);
        const auto w = upper ? c.upperSliderWidth : c.lowerSliderWidth;
        const auto h = upper ? c.upperSliderHeight : c.lowerSliderHeight;
        const auto y = upper ? c.upperSliderY : c.lowerSliderY;
        // The slider is centred across its cell, with an odd pixel going to the right. Knob 5 at
        // 900 x 520: 32 + (184 - 99) / 2 = 74.
        EXPECT_EQ(probe.slider(k).getBounds(), Rect(cell.getX() + (cell.getWidth() - w) / 2, y, w, h));
        EXPECT_EQ(probe.slider(k).getTextBoxWidth(), w) << "the value box spans the knob";
        EXPECT_EQ(probe.slider(k).getTextBoxHeight(), 16);
        // The caption keeps the cell's full width but sits directly on the slider, not at the top
        // of the cell: in the upper row at 900 x 520 it starts at y = 105, while the cell starts
        // at 90.
        EXPECT_EQ(probe.caption(k).getBounds(), Rect(cell.getX(), y - 16, cell.getWidth(), 16));
    }
}

// The generator turns `name` into the end of the test's name, so names in the table must be unique
// and made of characters GoogleTest accepts there: no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Sizes, EditorLayout, testing::ValuesIn(layoutCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(EditorTest, OpensAt900x520ResizableWithinItsLimits)
{
    ASSERT_NE(editor, nullptr) << "createEditor must make the plug-in's own window";
    EXPECT_EQ(editor->getBounds(), Rect(0, 0, 900, 520));
    EXPECT_TRUE(editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 780);
    EXPECT_EQ(constrainer->getMinimumHeight(), 460);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1500);
    EXPECT_EQ(constrainer->getMaximumHeight(), 900);
    EXPECT_EQ(constrainer->getFixedAspectRatio(), 0.0) << "width and height vary independently";
}

// Compares addresses, not types: a child with a theme object of its own would fail even if that
// object were of the same class.
TEST_F(EditorTest, TheWindowAndEveryControlDrawWithTheTheme)
{
    auto* theme = dynamic_cast<QuentaLookAndFeel*>(&editor->getLookAndFeel());
    ASSERT_NE(theme, nullptr) << "the window draws with the plug-in's theme";
    for (auto* child : editor->getChildren())
        EXPECT_EQ(&child->getLookAndFeel(), theme) << "child " << editor->getIndexOfChildComponent(child);
    // So a caption is lettered in the theme's label font.
    auto* caption = dynamic_cast<juce::Label*>(editor->getChildComponent(1));
    // Child 1 is the first knob's caption, which comes right after its slider;
    // ChildrenInTheOrderTheyWereAdded pins that order.
    ASSERT_NE(caption, nullptr);
    const auto font = caption->getLookAndFeel().getLabelFont(*caption);
    ASSERT_NE(font.getTypefacePtr(), nullptr);
    EXPECT_EQ(font.getTypefacePtr()->getName(), "Chakra Petch");
}

// Drives the corner component with hand-made mouse events, so no real pointer or visible window is
// involved.
TEST_F(EditorTest, DraggingTheBottomRightCornerResizesTheWindowWithinItsLimits)
{
    juce::Component* corner = nullptr;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr)
            corner = child;
    ASSERT_NE(corner, nullptr) << "a resize corner";

    const struct
    {
        // Distances count from 900 x 520. The first two stay within the limits (900 + 100 = 1000,
        // 520 + 50 = 570); the last two overshoot and stop at the maximum and the minimum.
        int dx, dy, expectedWidth, expectedHeight;
    } drags[] = { { 100, 50, 1000, 570 }, { -60, -30, 840, 490 }, { 2000, 2000, 1500, 900 }, { -900, -900, 780, 460 } };
    for (const auto& d : drags)
    {
        SCOPED_TRACE("dragged by " + std::to_string(d.dx) + ", " + std::to_string(d.dy));
        // Each drag must start from the same size, or the previous row's result would add to this
        // one.
        editor->setSize(900, 520);
        ASSERT_TRUE(corner->isVisible());
        EXPECT_EQ(corner->getBounds().getBottomRight(), juce::Point<int>(900, 520));
        EXPECT_GE(corner->getWidth(), 10);
        EXPECT_GE(corner->getHeight(), 10);

        // In the corner's own coordinates, as are all positions passed to `at`.
        const auto start = corner->getLocalBounds().getCentre().toFloat();
        // Every event carries `start` as its mouse-down position. The resize follows the distance
        // between that and the current position, so the lambda's argument alone decides how far
        // the window is dragged.
        const auto at = [&](juce::Point<float> position)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent { juce::Desktop::getInstance().getMainMouseSource(),
                                      position,
                                      juce::ModifierKeys::leftButtonModifier,
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation,
                                      juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY,
                                      corner,
                                      corner,
                                      now,
                                      start,
                                      now,
                                      1,
                                      false };
        };
        // The press has to come first: the corner notes the window's bounds then, and the drag
        // adds its distance to them.
        corner->mouseDown(at(start));
        corner->mouseDrag(at(start + juce::Point<float>((float)d.dx, (float)d.dy)));
        corner->mouseUp(at(start + juce::Point<float>((float)d.dx, (float)d.dy)));
        EXPECT_EQ(editor->getWidth(), d.expectedWidth);
        EXPECT_EQ(editor->getHeight(), d.expectedHeight);
        EXPECT_EQ(corner->getBounds().getBottomRight(), juce::Point<int>(d.expectedWidth, d.expectedHeight))
            << "the corner stays in the corner";
    }
}

// Unlike setSize(), setBoundsConstrained() passes through the constrainer. Each dimension is
// limited separately: 2000 x 300 becomes 1500 x 460.
TEST_F(EditorTest, HostSizesOutsideTheLimitsAreBroughtWithinThem)
{
    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = { { 2000, 1200, 1500, 900 },
                  { 300, 200, 780, 460 },
                  { 2000, 300, 1500, 460 },
                  { 500, 1000, 780, 900 },
                  { 1000, 600, 1000, 600 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        editor->setBoundsConstrained({ 0, 0, c.width, c.height });
        EXPECT_EQ(editor->getWidth(), c.expectedWidth);
        EXPECT_EQ(editor->getHeight(), c.expectedHeight);
        // The layout follows the size it was given, not the size asked for.
        EXPECT_EQ(probe.meterPanelArea().getRight(), c.expectedWidth - 22);
    }
}

TEST_F(EditorTest, MeterPanelAndMetersKeepTheirWidthsAtEverySize)
{
    // Sizes that don't divide evenly are included on purpose: at 901 the upper row shares 599 px
    // among five cells, which makes 119 each and leaves 4.
    for (const auto& size : { juce::Point<int> { 780, 460 }, { 901, 521 }, { 1111, 777 }, { 1499, 899 } })
    {
        SCOPED_TRACE(size.toString().toStdString());
        editor->setSize(size.x, size.y);
        EXPECT_EQ(probe.meterPanelArea().getWidth(), 90);
        EXPECT_EQ(probe.meterLeft().getWidth(), 28);
        EXPECT_EQ(probe.meterRight().getWidth(), 28);
        EXPECT_EQ(probe.meterRight().getX() - probe.meterLeft().getRight(), 6);
        EXPECT_EQ(probe.syncButton().getBounds().getWidth(), 130);
        // Leftover pixels of the cell division stay at the right end of each row.
        EXPECT_LE(probe.slider(4).getRight(), probe.echoPanelArea().getRight() - 10);
        // The caption is measured here because it fills its cell, whereas a lower slider can be
        // narrower. At 900 x 520 it ends at 32 + 4 * 184 = 768, within the limit of 770.
        EXPECT_LE(probe.caption(8).getRight(), probe.duckPanelArea().getRight() - 10);
    }
}

// In a wide, short window the upper captions rise into the rows of the heading's strip. Only the
// horizontal distance then keeps them apart, as the heading starts at x = 34 and the cells at 172,
// so a longer heading could collide.
TEST_F(EditorTest, PanelHeadingsStayClearOfTheControlsAtEverySize)
{
    for (const auto& size :
         { juce::Point<int> { 780, 460 }, { 840, 480 }, { 900, 520 }, { 1500, 460 }, { 780, 900 }, { 1500, 900 } })
    {
        SCOPED_TRACE(size.toString().toStdString());
        editor->setSize(size.x, size.y);
        // These texts are repeated here only to measure their width; they have to match what the
        // editor paints for the check to mean anything.
        const auto echoHeading = probe.headingText(probe.echoPanelArea(), "[ ECO ]");
        const auto duckHeading = probe.headingText(probe.duckPanelArea(), "[ AGACHADO ]");
        for (int k = 0; k < QuentalOveskaEditorProbe::numKnobs; ++k)
        {
            const auto heading = k < 5 ? echoHeading : duckHeading;
            EXPECT_FALSE(probe.caption(k).getBounds().intersects(heading)) << "caption " << k;
            EXPECT_FALSE(probe.slider(k).getBounds().intersects(heading)) << "knob " << k;
        }
        EXPECT_FALSE(probe.syncButton().getBounds().intersects(echoHeading));
    }
}

TEST_F(EditorTest, FooterEndsClearOfTheScrewAndTheResizeCornerAtEverySize)
{
    for (const auto& size : { juce::Point<int> { 780, 460 },
                              { 900, 520 },
                              { 901, 521 },
                              { 1111, 777 },
                              { 1500, 460 },
                              { 780, 900 },
                              { 1500, 900 } })
    {
        SCOPED_TRACE(size.toString().toStdString());
        editor->setSize(size.x, size.y);
        const auto w = size.x, h = size.y;
        // Children aren't in this picture, so the resize corner can't be mistaken for footer ink.
        const auto image = paintOnly();
        // Takes the area's bottom-left pixel as the background, so every area passed in must have
        // that pixel free of lettering.
        const auto ink = [&image](Rect area)
        {
            return rendertesting::inkBounds(
                image, area, rendertesting::differsFrom(image.getPixelAt(area.getX(), area.getBottom() - 1), 30));
        };

        // Right-aligned in (16, h - 19, w - 48, 16): read left of the screw, which starts at w - 25...
        // (searched in a band taller than the box, so that ink above it would show, and ending
        // 2 px short of the screw, whose antialiased edge reaches into x = w - 26)
        const auto footer = ink({ 200, h - 24, w - 25 - 200 - 2, 24 });
        // An empty rectangle intersects nothing, so without this stop a footer that wasn't painted
        // would pass the overlap checks below.
        ASSERT_FALSE(footer.isEmpty());
        // The text box ends at 16 + (w - 48) = w - 32; the ink may stop up to 3 px short of that.
        EXPECT_GE(footer.getRight(), w - 35) << footer.toString();
        EXPECT_LE(footer.getRight(), w - 32) << footer.toString();
        EXPECT_GE(footer.getY(), h - 19) << footer.toString();
        EXPECT_LE(footer.getBottom(), h - 3) << footer.toString();
        // ...and nothing of it beyond, under the screw and in the resize corner.
        EXPECT_TRUE(ink({ w - 32, h - 11, 16, 10 }).isEmpty()) << ink({ w - 32, h - 11, 16, 10 }).toString();
        ASSERT_NE(editor->resizableCorner, nullptr);
        EXPECT_FALSE(footer.intersects(editor->resizableCorner->getBounds()));
        EXPECT_FALSE(footer.intersects(Rect { w - 25, h - 25, 13, 13 })) << "the screw";
        EXPECT_TRUE(ink({ w - 32, h - 19, 7, 16 }).isEmpty()) << "the gap before the screw";
    }
}

// Calls the layout for one knob directly, since the window can't get this small within its limits:
// its smallest cells are 95 x 153 and 154 x 103. The slider is centred on what remains below the
// caption, even when that is less than its own height: in the second case nothing remains at y =
// 60, so it starts at 60 - 58 / 2 = 31 and the caption 16 px higher.
TEST_F(EditorTest, KnobInACellTooSmallOverhangsItEvenly)
{
    const struct
    {
        Rect cell, slider, caption;
    } cases[] = {
        // Caption 16, rest 4: the knob is raised to 40 (slider 56 x 58) and the halves round toward zero.
        { { 0, 0, 30, 20 }, { -13, -11, 56, 58 }, { 0, -27, 30, 16 } },
        // Shorter than a caption: the caption takes all 10 pixels and nothing is left for the knob.
        { { 100, 50, 60, 10 }, { 102, 31, 56, 58 }, { 100, 15, 60, 16 } },
        // Wide and short: the knob follows the height.
        { { 0, 0, 300, 100 }, { 117, 16, 66, 84 }, { 0, 0, 300, 16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cell.toString().toStdString());
        probe.layoutTimeKnob(c.cell);
        EXPECT_EQ(probe.slider(0).getBounds(), c.slider);
        EXPECT_EQ(probe.slider(0).getTextBoxWidth(), c.slider.getWidth());
        EXPECT_EQ(probe.caption(0).getBounds(), c.caption);
    }
}

TEST_F(EditorTest, ChildrenInTheOrderTheyWereAdded)
{
    // Ends up with 23 entries: nine slider and caption pairs at 0 to 17, then the five other
    // controls.
    std::vector<juce::Component*> expected;
    for (int k = 0; k < QuentalOveskaEditorProbe::numKnobs; ++k)
    {
        expected.push_back(&probe.slider(k));
        expected.push_back(&probe.caption(k));
    }
    for (auto* c :
         std::initializer_list<juce::Component*> { &probe.divisionBox(), &probe.syncButton(), &probe.pingPongButton(),
                                                   &probe.meterLeft(), &probe.meterRight() })
        expected.push_back(c);

    const auto& children = editor->getChildren();
    // More children may follow, such as the resize corner and the tooltip window, so only the
    // leading ones are compared. Stopping here also keeps the loop's indices in range.
    ASSERT_GE(children.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(children[static_cast<int>(i)], expected[i]) << "child " << i;
    // The tooltip window joined first, but as an always-on-top child it stays in front of the rest.
    EXPECT_EQ(probe.tooltipWindow().getParentComponent(), editor.get());
    // The right meter is the last of the expected children, so coming after it means being in
    // front of all of them.
    EXPECT_GT(children.indexOf(&probe.tooltipWindow()), children.indexOf(&probe.meterRight()));
    // The captions are the editor's children, not attached to their sliders.
    EXPECT_EQ(probe.caption(0).getAttachedComponent(), nullptr);
}
} // namespace
