// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-gallery: paints every state of the theme's widgets and the four faceplate painters into
// PNG sheets, for a person to look at. docs/gallery holds the reference copies.
//
//   oveska-gallery OUTDIR [--scale N]
//
// Hovered combo boxes and faders need a real mouse position, so they are drawn only when a
// display is available (run it under xvfb-run on a headless machine).
#include "editor/Palette.h"
#include "editor/QuentaLadderMeter.h"
#include "editor/QuentaLookAndFeel.h"
#include "editor/QuentaPillButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <functional>
#include <iostream>
#include <vector>

namespace
{
// Paints theme widgets and faceplate painters into images and writes one PNG sheet per widget
// family. Each builder function returns a list of captioned images, sheet() lays them out on one
// canvas and save() writes the file, with main() driving those steps in that order. Painters and
// components work in unscaled units through paintOf(), while sheet() works in final pixels. Both
// read the shared scale, so it has to be settled before the first picture is painted.
struct Shot
{
    juce::String caption;
    juce::Image image;
};

// Image pixels per unscaled unit: at 2, a 90 by 90 knob becomes a 180 by 180 image. main() refuses
// zero and negative values, because image sizes are multiplied by it.
float scale = 2.0f;

// Runs the painter in unscaled coordinates on an image of scaled size, so a painter that fills 0,
// 0, 90, 90 fills the picture at any scale.
juce::Image paintOf(int width, int height, const std::function<void(juce::Graphics&)>& paint,
                    juce::Colour background = Palette::background)
{
    juce::Image image { juce::Image::ARGB, juce::roundToInt(static_cast<float>(width) * scale),
                        juce::roundToInt(static_cast<float>(height) * scale), true, juce::SoftwareImageType {} };
    juce::Graphics g { image };
    g.fillAll(background);
    // Added after the fill, so it affects only what the painter draws.
    g.addTransform(juce::AffineTransform::scale(scale));
    paint(g);
    return image;
}

// The image takes the component's current size, so setSize() has to come first. The component
// needs no window for this; passing false keeps its own alpha level in effect.
juce::Image snapshot(juce::Component& component, juce::Colour background = Palette::background)
{
    return paintOf(
        component.getWidth(), component.getHeight(),
        [&](juce::Graphics& g) { component.paintEntireComponent(g, false); }, background);
}

// The shots side by side, captions under them, wrapping at about 1000 px (unscaled).
juce::Image sheet(const juce::String& title, const std::vector<Shot>& shots)
{
    // These sizes are already multiplied by scale, as the shots' images are, so the layout below
    // adds them up without a transform.
    const auto gap = juce::roundToInt(16.0f * scale);
    const auto captionHeight = juce::roundToInt(18.0f * scale);
    const auto titleHeight = juce::roundToInt(26.0f * scale);
    const auto maxRowWidth = juce::roundToInt(1000.0f * scale);

    struct Placed
    {
        // Points into the caller's vector, which stays unchanged until the drawing loop at the end
        // has used it.
        const Shot* shot;
        juce::Point<int> at;
    };
    std::vector<Placed> placed;
    // The width grows to the right edge of the widest row plus a gap. It would stay 0 for an empty
    // list; each builder returns at least one shot, since only hovered ones are skipped.
    int x = gap, y = titleHeight + gap, rowHeight = 0, width = 0;
    for (const auto& shot : shots)
    {
        // The first shot of a row is placed even if it is wider than the limit, otherwise an empty
        // row would come before it. With the pill sheet at scale 2, the gap is 32 and a 110 unit
        // pill takes 220 + 32 = 252 pixels, so the eighth pill starts at 1796. It is 160 wide and
        // ends at 1956, within 2000; the ninth would start at 2008 and wraps.
        if (x > gap && x + shot.image.getWidth() > maxRowWidth)
        {
            x = gap;
            // Moves down by the tallest image of the finished row and its caption strip; images in
            // a row share their top edge.
            y += rowHeight + captionHeight + gap;
            rowHeight = 0;
        }
        placed.push_back({ &shot, { x, y } });
        // A narrow shot still reserves 90 units so that its caption has room. At scale 2 the 12
        // unit combo box is 24 pixels wide but advances x by 180 + 32 = 212.
        x += juce::jmax(shot.image.getWidth(), juce::roundToInt(90.0f * scale)) + gap;
        // Taken from x rather than from the row limit, because the reserved caption room may reach
        // beyond that limit and must still fit on the canvas.
        width = juce::jmax(width, x);
        rowHeight = juce::jmax(rowHeight, shot.image.getHeight());
    }
    // The loop adds a row's height only when it wraps, so the last row is added here.
    const auto height = y + rowHeight + captionHeight + gap;

    juce::Image result { juce::Image::ARGB, width, height, true, juce::SoftwareImageType {} };
    juce::Graphics g { result };
    g.fillAll(juce::Colour { 0xff1a1c24U });
    g.setColour(Palette::text);
    g.setFont(juce::FontOptions { 16.0f * scale, juce::Font::bold });
    g.drawText(title, gap, 0, width - 2 * gap, titleHeight + gap / 2, juce::Justification::bottomLeft);
    g.setFont(juce::FontOptions { 12.0f * scale });
    for (const auto& p : placed)
    {
        g.drawImageAt(p.shot->image, p.at.x, p.at.y);
        g.setColour(Palette::textDim);
        // Uses the same 90 unit minimum as the placement loop; the two must agree or captions
        // could run into the next shot.
        g.drawText(p.shot->caption, p.at.x, p.at.y + p.shot->image.getHeight(),
                   juce::jmax(p.shot->image.getWidth(), juce::roundToInt(90.0f * scale)), captionHeight,
                   juce::Justification::centredLeft);
    }
    return result;
}

// JUCE installs its forgiving X error handlers only in standalone apps. Without a window manager
// (a bare Xvfb) a new window names atoms that nobody has created yet, which Xlib's default
// handler treats as fatal; for a picture of a hovered widget those errors do not matter.
int ignoreXError(Display*, XErrorEvent*)
{
    // Xlib ignores the value; what matters is that the handler returns instead of ending the
    // process as the default one does.
    return 0;
}

// Puts the component in a window of its own with the mouse over the given point of it, so that
// it paints hovered.
class Hovered
{
public:
    // Success is reported through active rather than by an exception, so callers have to check it
    // before taking a snapshot.
    Hovered(juce::Component& c, juce::Point<int> localPoint)
        : component(c)
    {
        // With no display, active stays false and the component never gets a window; the
        // destructor allows for that.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return;
        // Installed before the window is created, since creating it is what raises the errors. The
        // handler applies to the whole process and stays in place after this object is gone.
        XSetErrorHandler(ignoreXError);
        // Only a visible component can be found under the mouse.
        component.setVisible(true);
        // Style flags of 0 ask for a bare window without a title bar. This also creates the peer
        // that receives the mouse event below.
        component.addToDesktop(0);
        // isMouseOver() asks where the real pointer is, so move it there before telling the peer.
        juce::Desktop::setMousePosition(component.localPointToGlobal(localPoint));
        // The component is the window's top level, so its local point is also the peer's point.
        // The empty modifiers make this a plain move with no button held.
        if (auto* peer = component.getPeer())
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, localPoint.toFloat(), {},
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   juce::Time::currentTimeMillis());
        // Records what the component itself reports, so a pointer that did not arrive counts as a
        // failure.
        active = component.isMouseOver();
    }

    // Ends the hover, so the snapshot has to be taken while this object is in scope.
    ~Hovered()
    {
        // False when the constructor returned early for want of a display.
        if (component.isOnDesktop())
            component.removeFromDesktop();
        component.setVisible(false);
    }

    bool active = false;

private:
    // Not owned: the component has to outlive this object, as the destructor still uses it.
    juce::Component& component;
};

// Returns false after reporting the failure, so the caller can go on with the next sheet.
bool save(const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream opens an existing file at its end, so without this the new PNG would be
    // appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out { file };
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
    {
        std::cerr << "oveska-gallery: cannot write " << file.getFullPathName() << std::endl;
        return false;
    }
    std::cout << file.getFullPathName() << std::endl;
    return true;
}

// Calls the theme's painter directly with a position from 0 to 1. The slider is never painted as a
// component; it supplies the rotary angles and the argument the painter expects.
std::vector<Shot> knobs(QuentaLookAndFeel& theme)
{
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    const auto rotary = slider.getRotaryParameters();
    std::vector<Shot> shots;
    for (const auto position : { 0.0f, 0.25f, 0.5f, 1.0f })
        shots.push_back({ "at " + juce::String(position, 2),
                          paintOf(90, 90,
                                  [&](juce::Graphics& g) {
                                      theme.drawRotarySlider(g, 0, 0, 90, 90, position, rotary.startAngleRadians,
                                                             rotary.endAngleRadians, slider);
                                  }) });
    shots.push_back({ "small, 0.7",
                      paintOf(40, 40,
                              [&](juce::Graphics& g) {
                                  theme.drawRotarySlider(g, 0, 0, 40, 40, 0.7f, rotary.startAngleRadians,
                                                         rotary.endAngleRadians, slider);
                              }) });
    return shots;
}

// Unlike the knobs, these are real sliders painted through snapshot(), so the theme has to be
// attached to each of them.
std::vector<Shot> faders(QuentaLookAndFeel& theme)
{
    std::vector<Shot> shots;
    // Covers a range with zero in the middle and one that starts at zero. In -12..12, the value 6
    // lies at 18 / 24 = 0.75 of the range and -9 at 3 / 24 = 0.125.
    const struct
    {
        const char* caption;
        double minimum, maximum, value;
        bool hovered;
    } cases[] = { { "-12..12 at 6", -12.0, 12.0, 6.0, false },
                  { "-12..12 at -9", -12.0, 12.0, -9.0, false },
                  { "0..1 at 0.3", 0.0, 1.0, 0.3, false },
                  { "hovered", -12.0, 12.0, 6.0, true } };
    for (const auto& c : cases)
    {
        juce::Slider slider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
        slider.setLookAndFeel(&theme);
        // The range goes before the value because setValue() limits the value to the range in
        // force; -9 would be cut to 0 by a slider's default range.
        slider.setRange(c.minimum, c.maximum);
        slider.setValue(c.value, juce::dontSendNotification);
        slider.setSize(44, 180);
        if (c.hovered)
        {
            // The inner block ends the hover, and with it the window, before the theme is detached
            // below.
            const Hovered hover { slider, slider.getLocalBounds().getCentre() };
            if (hover.active)
                shots.push_back({ c.caption, snapshot(slider) });
            else
                std::cout << "oveska-gallery: could not hover the fader (no display?), skipping it" << std::endl;
        }
        else
        {
            shots.push_back({ c.caption, snapshot(slider) });
        }
        slider.setLookAndFeel(nullptr);
    }
    return shots;
}

std::vector<Shot> comboBoxes(QuentaLookAndFeel& theme)
{
    std::vector<Shot> shots;
    const struct
    {
        const char* caption;
        int width;
        bool hovered;
    } cases[] = { { "1/8.", 110, false }, { "hovered (arrow)", 110, true }, { "12 px wide", 12, false } };
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setLookAndFeel(&theme);
        // IDs count up from 1 in list order, so ID 6 selected below is "1/8.", the text the first
        // case is captioned with. Inserting an item before it would change the selection.
        box.addItemList({ "1/2", "1/4", "1/4.", "1/4T", "1/8", "1/8.", "1/8T", "1/16", "1/16." }, 1);
        box.setSelectedId(6, juce::dontSendNotification);
        box.setSize(c.width, 28);
        if (c.hovered)
        {
            // Over the arrow: the text part is the box's label, a child, which does not count.
            const Hovered hover { box, { box.getWidth() - 9, box.getHeight() / 2 } };
            if (hover.active)
                shots.push_back({ c.caption, snapshot(box) });
            else
                std::cout << "oveska-gallery: could not hover the combo box (no display?), skipping it" << std::endl;
        }
        else
        {
            shots.push_back({ c.caption, snapshot(box) });
        }
        box.setLookAndFeel(nullptr);
    }
    return shots;
}

// One button of each kind is reused for its states; each snapshot is an image of its own, so later
// changes do not touch earlier shots.
std::vector<Shot> buttons(QuentaLookAndFeel& theme)
{
    std::vector<Shot> shots;
    juce::TextButton text { "APLICAR" };
    text.setLookAndFeel(&theme);
    text.setSize(110, 30);
    const std::pair<const char*, juce::Button::ButtonState> states[]
        = { { "text: normal", juce::Button::buttonNormal },
            { "text: hovered", juce::Button::buttonOver },
            { "text: pressed", juce::Button::buttonDown } };
    for (const auto& [caption, state] : states)
    {
        // Sets the state by hand, so hovered and pressed text buttons need neither a mouse nor a
        // display.
        text.setState(state);
        shots.push_back({ caption, snapshot(text) });
    }
    text.setLookAndFeel(nullptr);

    juce::ToggleButton toggle { "ignored" };
    toggle.setLookAndFeel(&theme);
    toggle.setSize(130, 30);
    for (const auto on : { false, true })
    {
        toggle.setToggleState(on, juce::dontSendNotification);
        shots.push_back({ on ? "toggle: on" : "toggle: off", snapshot(toggle) });
    }
    toggle.setLookAndFeel(nullptr);
    return shots;
}

std::vector<Shot> tooltips(QuentaLookAndFeel& theme)
{
    std::vector<Shot> shots;
    // The accented letters are UTF-8 bytes, which the plain String constructor does not accept; it
    // expects ASCII.
    for (const auto& text : { juce::String::fromUTF8("Cuánto eco se suma a la señal."),
                              juce::String::fromUTF8("Temblor de cinta: los ecos se desafinan apenas, como un delay "
                                                     "de cinta. Más alto, más temblor.") })
    {
        // Only the width and height are used. The 1000 by 1000 area stands for the screen the tip
        // would have to fit in.
        const auto bounds = theme.getTooltipBounds(text, {}, { 0, 0, 1000, 1000 });
        // The length picks the caption only; the theme decides where the text breaks. The first
        // text has 30 characters and is labelled as one line.
        shots.push_back(
            { text.length() > 40 ? "wrapped" : "one line",
              paintOf(bounds.getWidth(), bounds.getHeight(),
                      [&](juce::Graphics& g) { theme.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight()); }) });
    }
    return shots;
}

std::vector<Shot> pills(QuentaLookAndFeel& theme)
{
    std::vector<Shot> shots;
    const struct
    {
        const char* caption;
        const char* text;
        bool on;
        juce::Button::ButtonState state;
        bool large, themed;
    } cases[] = {
        { "off", "SYNC", false, juce::Button::buttonNormal, false, true },
        { "off, hovered", "SYNC", false, juce::Button::buttonOver, false, true },
        { "off, pressed", "SYNC", false, juce::Button::buttonDown, false, true },
        { "on", "SYNC", true, juce::Button::buttonNormal, false, true },
        { "on, hovered", "SYNC", true, juce::Button::buttonOver, false, true },
        { "on, pressed", "SYNC", true, juce::Button::buttonDown, false, true },
        { "large caption", "PING-PONG", true, juce::Button::buttonNormal, true, true },
        { "too long", "PING-PONG-PING", false, juce::Button::buttonNormal, false, true },
        { "outside the theme", "PING-PONG", false, juce::Button::buttonNormal, false, false },
    };
    for (const auto& c : cases)
    {
        QuentaPillButton pill { c.text };
        // A pill without this call falls back on the default look and feel, which is the case the
        // last entry shows.
        if (c.themed)
            pill.setLookAndFeel(&theme);
        pill.largeCaption = c.large;
        pill.setToggleState(c.on, juce::dontSendNotification);
        pill.setState(c.state);
        // The narrow width is chosen by comparing the caption, so rewording "too long" in the
        // table would quietly bring that pill back to 110.
        pill.setSize(juce::String(c.caption) == "too long" ? 80 : 110, 30);
        shots.push_back({ c.caption, snapshot(pill) });
        pill.setLookAndFeel(nullptr);
    }
    return shots;
}

std::vector<Shot> meters()
{
    std::vector<Shot> shots;
    // A fresh meter for each level keeps one picture from depending on the level shown before it.
    for (const auto level : { -100.0f, -46.4f, -24.0f, -12.0f, -4.5f, -4.4f, 0.0f })
    {
        QuentaLadderMeter meter;
        meter.setSize(28, 370);
        meter.levelDb = level;
        shots.push_back({ juce::String(level, 1) + " dB", snapshot(meter) });
    }
    // The same full level at 24 units of height instead of 370, to show the meter with very little
    // room.
    QuentaLadderMeter shortMeter;
    shortMeter.setSize(28, 24);
    shortMeter.levelDb = 0.0f;
    shots.push_back({ "24 px, 0 dB", snapshot(shortMeter) });
    return shots;
}

// Only drawPanel() needs a theme object; the other three painters are static, so their lambdas
// capture nothing.
std::vector<Shot> faceplate(const QuentaLookAndFeel& theme)
{
    std::vector<Shot> shots;
    shots.push_back({ "drawChassis",
                      paintOf(260, 140,
                              [](juce::Graphics& g) {
                                  QuentaLookAndFeel::drawChassis(g, { 10, 10, 240, 120 }, 8);
                              }) });
    // The panel is painted over a chassis, with a margin of 16 on each side: 260 - 32 = 228 wide
    // and 140 - 32 = 108 high.
    for (const auto accented : { false, true })
        shots.push_back({ accented ? "drawPanel, accented" : "drawPanel",
                          paintOf(260, 140,
                                  [accented, &theme](juce::Graphics& g)
                                  {
                                      QuentaLookAndFeel::drawChassis(g, { 0, 0, 260, 140 }, 8);
                                      theme.drawPanel(g, { 16, 16, 228, 108 }, accented, 6);
                                  }) });
    shots.push_back({ "drawSideRails",
                      paintOf(260, 140,
                              [](juce::Graphics& g) {
                                  QuentaLookAndFeel::drawSideRails(g, { 20, 0, 220, 140 });
                              }) });
    shots.push_back({ "drawScrews",
                      paintOf(260, 140,
                              [](juce::Graphics& g) {
                                  QuentaLookAndFeel::drawScrews(g, { 0, 0, 260, 140 }, 6);
                              }) });
    // Order matters, as later painters cover earlier ones: chassis first, then rails and screws,
    // then panels. The area leaves 12 units free at the left and right, 420 - 24 = 396, and the
    // two panels stand 12 apart, at 24 to 134 and 146 to 222.
    shots.push_back({ "all four",
                      paintOf(420, 240,
                              [&theme](juce::Graphics& g)
                              {
                                  const juce::Rectangle<float> area { 12, 0, 396, 240 };
                                  QuentaLookAndFeel::drawChassis(g, area, 8);
                                  QuentaLookAndFeel::drawSideRails(g, area);
                                  QuentaLookAndFeel::drawScrews(g, area.reduced(10, 0), 6);
                                  theme.drawPanel(g, { 36, 24, 348, 110 }, true, 6);
                                  theme.drawPanel(g, { 36, 146, 348, 76 }, false, 6);
                              }) });
    return shots;
}
} // namespace

// Exits with 0 when all sheets are written, 1 when the directory or a sheet cannot be written, and
// 2 for wrong arguments.
int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    const auto scaleAt = args.indexOf("--scale");
    if (scaleAt >= 0)
    {
        // Reading past the end of a StringArray gives an empty string, whose float value is 0. A
        // --scale without a number is therefore caught by the check below, as is one followed by a
        // word.
        scale = args[scaleAt + 1].getFloatValue();
        // Removes the option with its value, so OUTDIR may stand before or after it.
        args.removeRange(scaleAt, 2);
    }
    if (args.size() != 1 || args[0].startsWith("-") || scale <= 0.0f)
    {
        std::cerr << "usage: oveska-gallery OUTDIR [--scale N]" << std::endl;
        return 2;
    }

    // Components need JUCE's GUI set up first. Declared ahead of the theme and the images, it is
    // also destroyed after them.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    if (!outDir.createDirectory())
    {
        std::cerr << "oveska-gallery: cannot create " << outDir.getFullPathName() << std::endl;
        return 1;
    }

    QuentaLookAndFeel theme { Palette::accents };
    // All the sheets are painted while this array is filled, before the first one is saved.
    const std::pair<const char*, juce::Image> sheets[] = {
        { "knob", sheet("Rotary knob", knobs(theme)) },
        { "fader", sheet("Fader", faders(theme)) },
        { "combo-box", sheet("Combo box", comboBoxes(theme)) },
        { "buttons", sheet("Text button and toggle", buttons(theme)) },
        { "tooltip", sheet("Tooltip", tooltips(theme)) },
        { "pill-button", sheet("Pill button", pills(theme)) },
        { "ladder-meter", sheet("Ladder meter", meters()) },
        { "faceplate", sheet("Faceplate painters", faceplate(theme)) },
    };
    auto ok = true;
    for (const auto& [name, image] : sheets)
        ok = save(image, outDir.getChildFile(juce::String(name) + ".png")) && ok;
    return ok ? 0 : 1;
}
