// SPDX-License-Identifier: AGPL-3.0-or-later
// Every control of the editor drives its parameter and follows the host, through the attachments.
#include "unit/EditorFixture.h"

#include "audio/Parameters.h"
#include "common/MessagePump.h"
#include "editor/Palette.h"

#include <thread>

namespace
{
struct KnobCase
{
    const char* parameterId;
    const char* caption;
    const char* tooltip;
    float moveTo; // a value the user drags to
    const char* typed; // text typed into the value box
    float typedValue; // what the parameter holds afterwards
};

// In layout order, matching the probe's knob indices.
const KnobCase knobCases[] = {
    { "timeMs", "TIEMPO (ms)", u8"Tiempo del eco en milisegundos (cuando SYNC está apagado).", 1223.0f, "1200",
      1200.0f },
    { "feedback", "FEEDBACK", u8"Cuántas repeticiones: más alto, más ecos.", 85.0f, "12", 12.0f },
    { "lowCut", "LOW CUT", u8"Saca graves de los ecos (cada vuelta un poco más).", 370.0f, "99999", 2000.0f },
    { "highCut", "HIGH CUT", u8"Oscurece los ecos (cada vuelta un poco más).", 9999.0f, "4000", 4000.0f },
    { "wobble", "WOBBLE", u8"Temblor de cinta: los ecos se desafinan apenas, como un delay de cinta.", 64.0f, "7.4",
      7.0f },
    { "duck", "DUCK", u8"Cuánto se agachan los ecos mientras suena la señal (hasta 30 dB).", 20.0f, "100", 100.0f },
    { "threshold", "UMBRAL", u8"Desde qué nivel de la señal se empiezan a agachar los ecos.", -12.5f, "-24.5", -24.5f },
    { "release", "RELEASE", u8"Cuánto tardan los ecos en volver cuando la señal se calla.", 1000.0f, "20", 20.0f },
    { "mix", "MIX", u8"Cuánto eco se suma a la señal.", 55.0f, "-5", 0.0f },
};

juce::MouseEvent mouseEventOn(juce::Component& c, int numberOfClicks)
{
    const auto at = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             {},
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             at,
             now,
             numberOfClicks,
             false };
}

// Types into the slider's value box as a person does: open it, type, press return.
void typeIntoValueBox(juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            box = label;
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEditable()) << "the value box takes typed values";
    box->showEditor();
    auto* textEditor = box->getCurrentTextEditor();
    ASSERT_NE(textEditor, nullptr);
    textEditor->selectAll();
    textEditor->insertTextAtCaret(text);
    textEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The text editor hands the return key on as a message.
    EXPECT_TRUE(messagepump::runUntil([box] { return box->getCurrentTextEditor() == nullptr; }, 1000))
        << "return closes the box";
}

class EditorKnobBinding : public EditorTest, public testing::WithParamInterface<int>
{
protected:
    const KnobCase& knobCase() const { return knobCases[GetParam()]; }
};

TEST_P(EditorKnobBinding, CaptionTooltipAndStyle)
{
    const auto& c = knobCase();
    auto& caption = probe.caption(GetParam());
    auto& slider = probe.slider(GetParam());
    EXPECT_EQ(caption.getText(), c.caption);
    EXPECT_EQ(caption.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(caption.findColour(juce::Label::textColourId), Palette::textDim);
    EXPECT_TRUE(caption.getTooltip().isEmpty()) << "the tip belongs to the knob, not its caption";
    EXPECT_EQ(slider.getTooltip(), juce::String::fromUTF8(c.tooltip));
    EXPECT_EQ(slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE(probe.attached(GetParam()));
}

TEST_P(EditorKnobBinding, MovesItsParameterAndFollowsTheHost)
{
    const auto& c = knobCase();
    auto& slider = probe.slider(GetParam());
    auto& param = parameter(c.parameterId);

    slider.setValue(c.moveTo, juce::sendNotificationSync);
    EXPECT_NEAR(rawValue(c.parameterId), c.moveTo, 1e-3f) << "a drag reaches the parameter";

    hostSets(c.parameterId, param.getNormalisableRange().start);
    EXPECT_NEAR(slider.getValue(), param.getNormalisableRange().start, 1e-3) << "automation moves the knob";

    typeIntoValueBox(slider, c.typed);
    EXPECT_NEAR(rawValue(c.parameterId), c.typedValue, 1e-3f) << "typed " << c.typed;
    EXPECT_EQ(slider.getTextFromValue(slider.getValue()), param.getCurrentValueAsText())
        << "the box shows the parameter's own text";

    slider.mouseDoubleClick(mouseEventOn(slider, 2));
    const auto defaultValue = param.convertFrom0to1(param.getDefaultValue());
    EXPECT_NEAR(rawValue(c.parameterId), defaultValue, 1e-3f) << "double-click returns to the default";
    EXPECT_NEAR(slider.getValue(), defaultValue, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Knobs, EditorKnobBinding, testing::Range(0, QuentalOveskaEditorProbe::numKnobs),
                         [](const auto& testCase) { return std::string(knobCases[testCase.param].parameterId); });

TEST_F(EditorTest, DivisionBoxItemNIsChoiceIndexN)
{
    auto& box = probe.divisionBox();
    const auto& names = divisionChoices();
    ASSERT_EQ(box.getNumItems(), 9);
    EXPECT_TRUE(box.getName().isEmpty());
    EXPECT_EQ(box.getTooltip(),
              juce::String::fromUTF8(u8"Figura del eco cuando SYNC está prendido (sigue el tempo del DAW)."));
    EXPECT_EQ(box.getSelectedItemIndex(), 5) << "opens on the parameter's value, 1/8.";

    for (int n = 0; n < 9; ++n)
    {
        SCOPED_TRACE(names[n].toStdString());
        EXPECT_EQ(box.getItemId(n), n + 1);
        EXPECT_EQ(box.getItemText(n), names[n]);

        box.setSelectedItemIndex(n, juce::sendNotificationSync);
        EXPECT_EQ(juce::roundToInt(rawValue(Params::division.id)), n) << "picked by the user";

        box.setSelectedItemIndex((n + 4) % 9, juce::sendNotificationSync);
        hostSets(Params::division.id, static_cast<float>(n));
        EXPECT_EQ(box.getSelectedItemIndex(), n) << "set by the host";
        EXPECT_EQ(box.getText(), names[n]);
    }
}

TEST_F(EditorTest, PillButtonsToggleTheirSwitchesAndFollowTheHost)
{
    const struct
    {
        juce::Button& button;
        const char* parameterId;
        const char* text;
        const char* tooltip;
        bool initiallyOn;
    } cases[] = {
        { probe.syncButton(), "sync", "SYNC", u8"Tiempo sincronizado al tempo del DAW (figuras) o libre en ms.", true },
        { probe.pingPongButton(), "pingPong", "PING-PONG", u8"Los ecos van saltando de izquierda a derecha.", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameterId);
        EXPECT_EQ(c.button.getButtonText(), c.text);
        EXPECT_EQ(c.button.getTooltip(), juce::String::fromUTF8(c.tooltip));
        EXPECT_FALSE(dynamic_cast<QuentaPillButton&>(c.button).largeCaption);
        EXPECT_EQ(c.button.getToggleState(), c.initiallyOn);

        // A click is delivered as a message, as a real one is.
        for (const auto expectOn : { !c.initiallyOn, c.initiallyOn })
        {
            c.button.triggerClick();
            EXPECT_TRUE(messagepump::runUntil([&] { return c.button.getToggleState() == expectOn; }, 1000));
            EXPECT_EQ(rawValue(c.parameterId) > 0.5f, expectOn);
        }

        hostSets(c.parameterId, c.initiallyOn ? 0.0f : 1.0f);
        EXPECT_EQ(c.button.getToggleState(), !c.initiallyOn) << "host change on the message thread";

        // Automation from another thread reaches the button later, on the message thread.
        std::thread automation { [&] { hostSets(c.parameterId, c.initiallyOn ? 1.0f : 0.0f); } };
        automation.join();
        EXPECT_TRUE(messagepump::runUntil([&] { return c.button.getToggleState() == c.initiallyOn; }, 1000));
    }
}
} // namespace

namespace
{
// A control of the test's own in the window, which notes every time the window's tooltip asks it
// for its tip: those are the moments the tooltip looks at what lies under the mouse.
class TipAsker : public juce::Component, public juce::SettableTooltipClient
{
public:
    juce::String getTooltip() override
    {
        asked.push_back(juce::Time::getMillisecondCounter());
        return "Hola.";
    }

    std::vector<juce::uint32> asked;
};

// Moves the real pointer, so this runs on its own (see tests/CMakeLists.txt).
class EditorTooltip : public EditorTest
{
};
} // namespace

// A tip shows once the mouse has rested 600 ms. The tooltip looks every so often; it must first
// show at the first look that comes more than 600 ms after the mouse arrived.
TEST_F(EditorTooltip, ShowsAfterTheMouseRests600Milliseconds)
{
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "needs an X display: run under xvfb-run (scripts/run-tests does)";
    juce::TooltipWindow* tooltip = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*>(child))
            tooltip = t;
    ASSERT_NE(tooltip, nullptr) << "the window shows its own tooltips";

    TipAsker asker;
    asker.setBounds(760, 360, 60, 40);
    editor->addAndMakeVisible(asker);
    // In the bottom-right corner of the screen, away from the top left, where the windows of
    // other tests open.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    editor->setTopLeftPosition(screen.getBottomRight() - juce::Point<int> { editor->getWidth(), editor->getHeight() });
    editor->setVisible(true);
    editor->addToDesktop(0);
    editor->toFront(true);
    ASSERT_TRUE(messagepump::runUntil([&] { return editor->isShowing(); }, 3000));
    // The framework shows tips only while the window's process is the one in front, which on X
    // means it holds the input focus.
    ASSERT_TRUE(messagepump::runUntil(
        [&]
        {
            if (!juce::Process::isForegroundProcess())
                editor->toFront(true);
            return juce::Process::isForegroundProcess();
        },
        3000))
        << "the window never got the input focus";
    messagepump::run(300);

    const auto restingPoint = asker.localPointToGlobal(asker.getLocalBounds().getCentre());
    ASSERT_TRUE(screen.contains(restingPoint)) << "a screen of at least 300 x 200 pixels";
    juce::Desktop::setMousePosition(restingPoint);
    std::vector<juce::uint32> askedBeforeTheTip;
    const auto shown = messagepump::runUntil(
        [&]
        {
            if (tooltip->isVisible())
                return true;
            askedBeforeTheTip = asker.asked;
            return false;
        },
        10000);
    ASSERT_TRUE(shown) << "asked " << asker.asked.size() << " times";
    ASSERT_FALSE(askedBeforeTheTip.empty());
    ASSERT_GT(asker.asked.size(), askedBeforeTheTip.size());

    // The tip showed at the look after the last one noted before it; the mouse arrived at the first.
    const auto arrived = askedBeforeTheTip.front();
    const auto lastLookWithout = askedBeforeTheTip.back() - arrived;
    const auto lookThatShowed = asker.asked[askedBeforeTheTip.size()] - arrived;
    // The tooltip reads a clock that may lag this one by a few milliseconds. It looks about every
    // 123 ms, so a delay is told from 600 ms only to within a look; the framework's 700 ms shows.
    EXPECT_LE(lastLookWithout, 600u + 10u) << "no tip at " << lastLookWithout << " ms";
    EXPECT_GE(lookThatShowed, 600u - 10u) << "the tip at " << lookThatShowed << " ms";
    editor->removeFromDesktop();
}
