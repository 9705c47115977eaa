// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AppStrip.h"

#include "AppPresets.h"
#include "OveskaPluginHolder.h"

#include "editor/Palette.h"
#include "editor/QuentaLookAndFeel.h"
#include "presets/FactoryPresets.h"

namespace
{
// Menu item ids for the two file actions. The factory presets take 1 up to numFactoryPresets, and
// 0 means no selection to a ComboBox, so these must stay above the whole range.
constexpr int loadItemId = 1000;
constexpr int saveItemId = 1001;
constexpr int ticksPerSecond = 10;
const char* const presetFolderKey = "presetFolder";
const char* const presetNameKey = "presetName";
const char* const presetValuesKey = "presetValues";

// The values a preset set, as the settings keep them.
juce::String valuesText(const juce::Array<float>& values)
{
    // Only these texts are compared after a restart, never raw floats. Each value gets six
    // decimals, so 0.5 is kept as "0.500000".
    juce::StringArray texts;
    for (const auto v : values)
        texts.add(juce::String(v, 6));
    return texts.joinIntoString(" ");
}

// Where VST3 hosts look for a user's presets of this plug-in.
juce::File defaultPresetFolder()
{
    // The folder need not exist yet; presetChosen creates it before a save.
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".vst3/presets")
        .getChildFile(JucePlugin_Manufacturer)
        .getChildFile(JucePlugin_Name);
}

double nowMs()
{
    // Milliseconds since the epoch, as in the mouse events' time stamps, so key taps and mouse
    // taps can count in one series.
    return static_cast<double>(juce::Time::currentTimeMillis());
}
} // namespace

void AppStrip::TapButton::mouseDown(const juce::MouseEvent& e)
{
    // The base class runs first so that the button still draws itself as pressed. The tap counts
    // on the press, while a button's click would come only on release.
    juce::TextButton::mouseDown(e);
    if (onTap && e.mods.isLeftButtonDown())
        onTap(static_cast<double>(e.eventTime.toMilliseconds()));
}

bool AppStrip::TapButton::keyPressed(const juce::KeyPress& key)
{
    if (onTap && (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey))
    {
        // The key is used up here, before the base class can turn it into a click. Other keys go
        // on to the base class.
        onTap(nowMs());
        return true;
    }
    return juce::TextButton::keyPressed(key);
}

AppStrip::AppStrip(OveskaPluginHolder& holderToUse)
    : holder(holderToUse)
{
    // Ids are the table index plus one, because 0 is taken by "nothing selected". presetChosen and
    // showPreset rely on the same offset.
    for (size_t i = 0; i < numFactoryPresets; ++i)
        presetBox.addItem(factoryPresets[i].name, static_cast<int>(i) + 1);
    presetBox.addSeparator();
    presetBox.addItem("Load preset file...", loadItemId);
    presetBox.addItem("Save preset file...", saveItemId);
    presetBox.setTextWhenNothingSelected("PRESET");
    presetBox.setTooltip("Presets de fábrica, o abrir y guardar un archivo .vstpreset.");
    presetBox.onChange = [this] { presetChosen(); };
    presetBox.setWantsKeyboardFocus(true);
    addAndMakeVisible(presetBox);

    // One click opens the editor, and losing the focus keeps what was typed instead of discarding
    // it.
    tempoLabel.setEditable(true, true, false);
    tempoLabel.setJustificationType(juce::Justification::centred);
    tempoLabel.setColour(juce::Label::outlineColourId, Palette::textDim);
    tempoLabel.setColour(juce::Label::backgroundColourId, Palette::panel);
    tempoLabel.setTooltip("Tempo en uso. Sin JACK, escribí el tuyo o marcalo con TAP.");
    // The label may read "Tap 97.5 BPM", but the editor opens with just "97.5", selected, so that
    // typing replaces it. The number is the app's own tempo, even while the label shows JACK's.
    tempoLabel.onEditorShow = [this]
    {
        if (auto* editor = tempoLabel.getCurrentTextEditor())
        {
            editor->setText(juce::String(holder.tempo().bpm(), 1), false);
            editor->selectAll();
        }
    };
    tempoLabel.onTextChange = [this] { tempoTyped(); };
    addAndMakeVisible(tempoLabel);

    tapButton.setTooltip("Marcá el tempo: cuatro toques o más (tecla T).");
    tapButton.onTap = [this](double timeMs) { tapAt(timeMs); };
    tapButton.setWantsKeyboardFocus(true);
    addAndMakeVisible(tapButton);

    statusLabel.setJustificationType(juce::Justification::centredRight);
    statusLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(statusLabel);

    // The preset chosen in the last run, while the controls still hold its values.
    if (auto* settings = holder.settings.get(); settings != nullptr && holder.processor != nullptr)
        if (valuesText(AppPresets::snapshot(*holder.processor)) == settings->getValue(presetValuesKey))
            showPreset(settings->getValue(presetNameKey));

    refreshTempo();
    // One tick by hand, so that a device problem shows at once and not after the first 100 ms.
    timerCallback();
    startTimerHz(ticksPerSecond);
}

AppStrip::~AppStrip()
{
    // No tick may come once the members that timerCallback reads start to go.
    stopTimer();
}

void AppStrip::tapAt(double timeMs)
{
    // Until enough taps are in, the status counts them. The tap that completes the tempo clears
    // the count.
    if (!holder.tempo().tap(timeMs))
        say("TAP " + juce::String(holder.tempo().tapsSoFar()) + " / " + juce::String(TapTempo::tapsNeeded));
    else
        say({});
    refreshTempo();
}

void AppStrip::editTempo()
{
    tempoLabel.showEditor();
}

void AppStrip::showPresetMenu()
{
    presetBox.showPopup();
}

void AppStrip::focusFirst()
{
    presetBox.grabKeyboardFocus();
}

void AppStrip::resized()
{
    // The fixed widths and gaps take 408 pixels from the left; the status text gets whatever is
    // left, which may be nothing.
    auto area = getLocalBounds().reduced(0, 4);
    presetBox.setBounds(area.removeFromLeft(200));
    area.removeFromLeft(8);
    tempoLabel.setBounds(area.removeFromLeft(130));
    area.removeFromLeft(6);
    tapButton.setBounds(area.removeFromLeft(54));
    area.removeFromLeft(10);
    statusLabel.setBounds(area);
}

void AppStrip::savePresetTo(const juce::File& file)
{
    // Checked here as well, because this can run long after the menu choice, once the file chooser
    // or the question has been answered.
    if (holder.processor == nullptr)
        return;
    const auto problem = AppPresets::save(*holder.processor, file);
    // On failure only the message changes, and the box keeps the name it had.
    say(problem.isNotEmpty() ? problem : "Saved " + file.getFileName());
    if (problem.isEmpty())
        showPreset(file.getFileNameWithoutExtension());
}

void AppStrip::paint(juce::Graphics& g)
{
    g.fillAll(Palette::background);
    g.setColour(QuentaLookAndFeel::accentColoursOf(*this).main.withAlpha(0.3f));
    g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

// Runs ten times a second, and also straight from say(), where the call counts as one tick of the
// message's time.
void AppStrip::timerCallback()
{
    refreshTempo();

    // The preset's name stays only while the controls hold its values.
    if (presetName.isNotEmpty() && holder.processor != nullptr
        && AppPresets::snapshot(*holder.processor) != presetValues)
        showPreset({});

    // Counts down to zero once and then rests, so the message is cleared a single time.
    if (messageTicks > 0 && --messageTicks == 0)
        message.clear();
    // A device problem hides the message but does not stop its countdown, so a short message can
    // expire unseen.
    const auto problem = holder.deviceProblem();
    const auto shownText = problem.isNotEmpty() ? problem : message;
    if (statusLabel.getText() != shownText)
    {
        statusLabel.setText(shownText, juce::dontSendNotification);
        statusLabel.setColour(juce::Label::textColourId, problem.isNotEmpty() ? Palette::alert : Palette::textDim);
    }
}

void AppStrip::refreshTempo()
{
    auto choice = holder.playHead().shown();
    // The JACK tempo counts only while the app is on JACK; otherwise the app's own, as it is now,
    // also while no audio runs to ask for it.
    if (choice.source != TempoSource::jack || !holder.jackTransportOpen())
        choice = { holder.tempo().bpm(), holder.tempo().source() };
    const auto text = tempoText(choice.source, choice.bpm);
    // Label::setText closes an open editor, so a tick during typing would throw the input away.
    if (!tempoLabel.isBeingEdited() && tempoLabel.getText() != text)
        tempoLabel.setText(text, juce::dontSendNotification);
}

void AppStrip::tempoTyped()
{
    // At this point the label holds the raw text the user entered. If it does not parse, the tempo
    // in use stays as it was.
    if (const auto bpm = AppTempo::parse(tempoLabel.getText()))
    {
        holder.tempo().setTyped(*bpm);
        say({});
    }
    else
    {
        say("Type a tempo from " + juce::String(AppTempo::minBpm, 0) + " to " + juce::String(AppTempo::maxBpm, 0)
            + " BPM");
    }
    // Drops the typed text, accepted or not, so that the label shows only what refreshTempo
    // writes: "100" comes back as "100.0 BPM" when no JACK tempo is in use.
    tempoLabel.setText({}, juce::dontSendNotification);
    refreshTempo();
}

void AppStrip::say(const juce::String& text)
{
    message = text;
    // Sets 50 ticks, of which the call below uses one at once, leaving the text up for just under
    // five seconds. An empty text clears the message.
    messageTicks = 5 * ticksPerSecond;
    timerCallback();
}

void AppStrip::showPreset(const juce::String& name)
{
    presetName = name;
    // Takes the values as they are now, so callers must change the processor first and name the
    // preset after. An older snapshot would make the next tick drop the name.
    presetValues = holder.processor != nullptr ? AppPresets::snapshot(*holder.processor) : juce::Array<float> {};
    if (auto* settings = holder.settings.get())
    {
        // Name and values are kept together: the constructor restores the name only if the values
        // still match.
        settings->setValue(presetNameKey, name);
        settings->setValue(presetValuesKey, name.isEmpty() ? juce::String() : valuesText(presetValues));
    }
    // None of these three ways notifies. A notification would run presetChosen again and apply the
    // preset once more.
    if (name.isEmpty())
        presetBox.setSelectedId(0, juce::dontSendNotification);
    else if (const auto* preset = findFactoryPreset(name))
        presetBox.setSelectedId(static_cast<int>(preset - factoryPresets) + 1, juce::dontSendNotification);
    else
        presetBox.setText(name, juce::dontSendNotification);
}

void AppStrip::presetChosen()
{
    const auto id = presetBox.getSelectedId();
    if (holder.processor == nullptr || id == 0)
        return;
    auto& processor = *holder.processor;

    if (id >= 1 && id <= static_cast<int>(numFactoryPresets))
    {
        const auto& preset = factoryPresets[id - 1];
        const auto problem = AppPresets::apply(processor, preset);
        say(problem);
        // After a failed apply no name is shown, not even the earlier preset's.
        showPreset(problem.isEmpty() ? juce::String(preset.name) : juce::String());
        return;
    }

    // The menu's two actions are not presets: the box goes back to what it showed.
    showPreset(presetName);
    auto* settings = holder.settings.get();
    // A missing setting gives an empty path and so an empty File. That case, and a remembered
    // folder that has since gone, both fall back to the default folder.
    auto folder = settings != nullptr ? juce::File(settings->getValue(presetFolderKey)) : juce::File();
    if (folder == juce::File() || !folder.isDirectory())
        folder = defaultPresetFolder();
    const bool saving = id == saveItemId;
    if (saving)
        folder.createDirectory();

    // Held as a member because launchAsync returns at once and the chooser must outlive this
    // method. A new choice replaces the earlier chooser.
    chooser = std::make_unique<juce::FileChooser>(saving ? "Save the settings as a VST3 preset" : "Load a VST3 preset",
                                                  folder, "*.vstpreset");
    const auto chooserFlags = saving
        // The strip asks about a preset it would replace itself: the chooser sees only the name
        // as typed, without the extension the strip adds.
        ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
        : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync(chooserFlags,
                         [this, saving, settings](const juce::FileChooser& fc)
                         {
                             auto file = fc.getResult();
                             // Cancelling gives an empty File.
                             if (file == juce::File() || holder.processor == nullptr)
                                 return;
                             // Remembered before the file is used, so the folder is kept even if
                             // the save or load then fails or is declined.
                             if (settings != nullptr)
                                 settings->setValue(presetFolderKey, file.getParentDirectory().getFullPathName());
                             if (saving)
                             {
                                 const auto target = AppPresets::saveTarget(file);
                                 if (!target.askFirst)
                                 {
                                     savePresetTo(target.file);
                                     return;
                                 }
                                 auto options = juce::MessageBoxOptions::makeOptionsOkCancel(
                                     juce::MessageBoxIconType::QuestionIcon, "Replace the preset?",
                                     target.file.getFileName() + " exists already. Replace it?", "Replace", "Cancel",
                                     this);
                                 // The answer comes later, when the strip may be gone: the
                                 // SafePointer is then null. The target is captured by value, and
                                 // 1 is the result for the first button, "Replace".
                                 juce::AlertWindow::showAsync(options,
                                                              [strip = juce::Component::SafePointer<AppStrip>(this),
                                                               target = target.file](int result)
                                                              {
                                                                  if (strip != nullptr && result == 1)
                                                                      strip->savePresetTo(target);
                                                              });
                             }
                             else
                             {
                                 const auto problem = AppPresets::load(*holder.processor, file);
                                 // An empty problem clears any earlier message. On failure the box
                                 // keeps the name it had.
                                 say(problem);
                                 if (problem.isEmpty())
                                     showPreset(file.getFileNameWithoutExtension());
                             }
                         });
}
