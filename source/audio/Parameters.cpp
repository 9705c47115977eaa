// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Parameters.h"

#include <utility>

namespace
{
// An on/off switch that is only ever 0 or 1. The framework's boolean parameter keeps whatever
// number a host writes and hands it back, so a host that wrote 0.35 reads 0.35 although the
// switch is off, saves 0, and then finds that a restore "changed" it. This one reads as its
// position from the moment a value comes in (0.5 and above is on) and then tells the host where
// it landed. To everything that asks it is still the framework's boolean parameter: same class,
// range and steps; its texts are the row's.
class SwitchParameter final : public juce::AudioParameterBool,
                              private juce::AudioProcessorParameter::Listener,
                              private juce::Timer
{
public:
    SwitchParameter(const juce::ParameterID& id, const Params::Row& row)
        : AudioParameterBool(id, row.name, row.defaultValue > 0.5f,
                             juce::AudioParameterBoolAttributes().withStringFromValueFunction(
                                 [texts = row.texts](bool on, int) { return juce::String(texts[on ? 1 : 0]); }))
    {
        addListener(this);
        startTimer(50);
    }

    ~SwitchParameter() override
    {
        stopTimer();
        removeListener(this);
    }

private:
    float getValue() const override { return get() ? 1.0f : 0.0f; }

    // The host's number can only be corrected later: the framework's VST3 wrapper passes on no
    // news from a parameter while it is setting it, and a value may come in on the audio thread,
    // where nothing may be posted. So a flag marks it, and the timer sends the position out.
    void parameterValueChanged(int, float newValue) override
    {
        if (!juce::exactlyEqual(newValue, getValue()))
            hostHoldsAnotherNumber = true;
    }

    void parameterGestureChanged(int, bool) override { }

    void timerCallback() override
    {
        if (hostHoldsAnotherNumber.exchange(false))
            sendValueChangedMessageToListeners(getValue());
    }

    std::atomic<bool> hostHoldsAnotherNumber { false };
};
} // namespace

const juce::StringArray& divisionChoices()
{
    static const juce::StringArray choices(Params::division.texts, static_cast<int>(Params::division.numTexts()));
    return choices;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto* row : Params::all)
    {
        const juce::ParameterID id { row->id, 1 };
        switch (row->kind)
        {
        case Params::Kind::toggle:
            layout.add(std::make_unique<SwitchParameter>(id, *row));
            break;
        case Params::Kind::choice:
            layout.add(std::make_unique<juce::AudioParameterChoice>(
                id, row->name, juce::StringArray(row->texts, static_cast<int>(row->numTexts())),
                static_cast<int>(row->defaultValue)));
            break;
        case Params::Kind::number:
            layout.add(std::make_unique<juce::AudioParameterFloat>(
                id, row->name, juce::NormalisableRange<float> { row->start, row->end, row->step, row->skew },
                row->defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withLabel(row->label)
                    .withStringFromValueFunction(
                        [decimals = row->decimals](float value, int maximumLength)
                        {
                            const juce::String text(value, decimals);
                            return maximumLength > 0 ? text.substring(0, maximumLength) : text;
                        })));
            break;
        }
    }
    return layout;
}

ParameterReferences::ParameterReferences(juce::AudioProcessorValueTreeState& tree)
{
    for (std::size_t i = 0; i < Params::count; ++i)
    {
        values[i] = tree.getRawParameterValue(Params::all[i]->id);
        jassert(values[i] != nullptr);
    }
}

namespace
{
// One load after another, with no loop: at small blocks a loop's counting and the defaults it
// would overwrite cost as much as the loads.
template <std::size_t... index>
ParameterValues readEach(const std::array<const std::atomic<float>*, Params::count>& values,
                         std::index_sequence<index...>) noexcept
{
    ParameterValues read;
    ((read[index] = values[index]->load()), ...);
    return read;
}
} // namespace

ParameterValues ParameterReferences::read() const noexcept
{
    return readEach(values, std::make_index_sequence<Params::count>());
}
