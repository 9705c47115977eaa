#include "Parameters.h"

#include "ParamIDs.h"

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

    params.push_back(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { ParamIDs::sync, 1 }, "Sync", true));
    params.push_back(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { ParamIDs::division, 1 },
                                                                  "Division", divisionChoices(), 5));
    addFloat(ParamIDs::timeMs, "Time", 10.0f, 2500.0f, 1.0f, 0.4f, 375.0f, "ms");
    addPercentParameter(ParamIDs::feedback, "Feedback", 40.0f);
    params.push_back(
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID { ParamIDs::pingPong, 1 }, "Ping-Pong", false));
    addFloat(ParamIDs::lowCut, "Low Cut", 20.0f, 2000.0f, 1.0f, 0.4f, 150.0f, "Hz");
    addFloat(ParamIDs::highCut, "High Cut", 500.0f, 20000.0f, 1.0f, 0.4f, 6000.0f, "Hz");
    addPercentParameter(ParamIDs::wobble, "Wobble", 0.0f);
    addPercentParameter(ParamIDs::duck, "Duck", 70.0f);
    addFloat(ParamIDs::threshold, "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -30.0f, "dB");
    addFloat(ParamIDs::release, "Release", 20.0f, 2000.0f, 1.0f, 0.4f, 300.0f, "ms");
    addPercentParameter(ParamIDs::mix, "Mix", 30.0f);

    return { params.begin(), params.end() };
}
