// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Parameters.h"

#include "ParamIDs.h"

namespace
{
// An on/off switch that is only ever 0 or 1. The framework's boolean parameter keeps whatever
// number a host writes and hands it back, so a host that wrote 0.35 reads 0.35 although the
// switch is off, saves 0, and then finds that a restore "changed" it. This one reads as its
// position from the moment a value comes in (0.5 and above is on) and then tells the host where
// it landed. To everything that asks it is still the framework's boolean parameter: same class,
// range, steps and texts.
class SwitchParameter final : public juce::AudioParameterBool,
                              private juce::AudioProcessorParameter::Listener,
                              private juce::Timer
{
public:
    SwitchParameter(const juce::String& id, const juce::String& displayName, bool defaultValue)
        : AudioParameterBool(juce::ParameterID { id, 1 }, displayName, defaultValue)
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
    static const juce::StringArray choices { "1/2", "1/4", "1/4.", "1/4T", "1/8", "1/8.", "1/8T", "1/16", "1/16." };
    return choices;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    const auto addPercentParameter = [&params](const juce::String& id, const juce::String& name, float defaultPercent)
    {
        params.push_back(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> { 0.0f, 100.0f, 1.0f, 1.0f },
            defaultPercent, juce::AudioParameterFloatAttributes().withLabel("%")));
    };

    const auto addFloat = [&params](const juce::String& id, const juce::String& name, float start, float end,
                                    float step, float skew, float defaultValue, const juce::String& label)
    {
        params.push_back(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> { start, end, step, skew }, defaultValue,
            juce::AudioParameterFloatAttributes().withLabel(label)));
    };

    params.push_back(std::make_unique<SwitchParameter>(ParamIDs::sync, "Sync", true));
    params.push_back(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { ParamIDs::division, 1 },
                                                                  "Division", divisionChoices(), 5));
    addFloat(ParamIDs::timeMs, "Time", 10.0f, 2500.0f, 1.0f, 0.4f, 375.0f, "ms");
    addPercentParameter(ParamIDs::feedback, "Feedback", 40.0f);
    params.push_back(std::make_unique<SwitchParameter>(ParamIDs::pingPong, "Ping-Pong", false));
    addFloat(ParamIDs::lowCut, "Low Cut", 20.0f, 2000.0f, 1.0f, 0.4f, 150.0f, "Hz");
    addFloat(ParamIDs::highCut, "High Cut", 500.0f, 20000.0f, 1.0f, 0.4f, 6000.0f, "Hz");
    addPercentParameter(ParamIDs::wobble, "Wobble", 0.0f);
    addPercentParameter(ParamIDs::duck, "Duck", 70.0f);
    addFloat(ParamIDs::threshold, "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -30.0f, "dB");
    addFloat(ParamIDs::release, "Release", 20.0f, 2000.0f, 1.0f, 0.4f, 300.0f, "ms");
    addPercentParameter(ParamIDs::mix, "Mix", 30.0f);

    return { params.begin(), params.end() };
}
