// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HostedParameters.h"

#include "ArgumentParser.h"

#include <audio/ParameterSet.h>

#include <cmath>

namespace render
{
namespace
{
// A JUCE plug-in hands VST3 hosts a 32-bit hash of each parameter ID rather than the text, so a
// host matches the text against the hash; a host that does see the text matches it directly.
bool hostIdMatches(const juce::String& hostId, const juce::String& id)
{
    // The hash is tried in both forms, because the second argument changes the number that comes
    // out and the ID seen here does not say which form it was made with.
    return hostId == id || hostId == juce::String(juce::VST3ClientExtensions::convertJuceParameterId(id, true))
        || hostId == juce::String(juce::VST3ClientExtensions::convertJuceParameterId(id, false));
}

// Text shown with d decimals stands for any value within half a unit of its last digit.
double displayTolerance(const juce::String& shown, double value)
{
    // The digits after the point set the width: "12.5" has one decimal and allows 0.05, "375" has
    // none and allows 0.5. The small term added in proportion to the value absorbs float rounding.
    const auto decimals = shown.containsChar('.') ? shown.fromLastOccurrenceOf(".", false, false).length() : 0;
    return 0.5 * std::pow(10.0, -decimals) + 1e-6 * std::max(1.0, std::abs(value));
}

// These words are matched without regard to case, and only for a parameter with two steps.
const juce::StringArray onWords { "on", "true", "yes", "1" };
const juce::StringArray offWords { "off", "false", "no", "0" };
} // namespace

// The outer loop follows the instance's own list, which is what gives the entries host order. A
// parameter with no match in Params::all is left out, and each entry keeps the readable ID rather
// than the hash. The parameter pointers belong to the instance, so this object must not outlive
// it.
HostedParameters::HostedParameters(juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            for (const auto* row : Params::all)
                if (hostIdMatches(hosted->getParameterID(), row->id))
                    entries.push_back({ row->id, hosted });
}

juce::StringArray HostedParameters::ids() const
{
    juce::StringArray result;
    for (const auto& entry : entries)
        result.add(entry.id);
    return result;
}

const HostedParameters::Entry* HostedParameters::find(const juce::String& id) const
{
    // IDs differ by more than case, so "timems" is as clear as "timeMs".
    for (const auto& entry : entries)
        if (entry.id.equalsIgnoreCase(id))
            return &entry;
    return nullptr;
}

juce::String HostedParameters::set(const juce::String& id, const juce::String& valueText)
{
    const auto* entry = find(id);
    if (entry == nullptr)
        return "unknown parameter '" + id + "'; the parameters are: " + ids().joinIntoString(", ");

    auto& parameter = *entry->parameter;
    const auto setting = entry->id + "=" + valueText;
    // The texts at the two ends decide the kind of parameter: if both parse as plain numbers the
    // value is handled as a number, otherwise as one of a list of choices.
    const auto lowText = parameter.getText(0.0f, 64);
    const auto highText = parameter.getText(1.0f, 64);
    const auto low = parseNumber(lowText);
    const auto high = parseNumber(highText);
    float normalised = 0.0f;

    if (low && high)
    {
        const auto label = parameter.getLabel();
        const auto range = lowText + " to " + highText + (label.isEmpty() ? juce::String() : " " + label);
        // The unit is optional: with the label "dB", both "-12.5 dB" and "-12.5" leave "-12.5" to
        // parse.
        auto numberText = valueText.trim();
        if (label.isNotEmpty() && numberText.endsWithIgnoreCase(label))
            numberText = numberText.dropLastCharacters(label.length()).trim();

        const auto value = parseNumber(numberText);
        if (!value)
            return setting + ": not a number (" + entry->id + " takes " + range + ")";
        // The plug-in would clamp silently; a render with a different value than asked for is worse
        // than no render.
        if (*value < std::min(*low, *high) || *value > std::max(*low, *high))
            return setting + " is out of range: " + entry->id + " takes " + range;

        // The value goes to its normalised form and back to text, and must return within the
        // display's rounding. For 250.3, a shown "250" passes because it is 0.3 away, while "251"
        // is refused at 0.7.
        normalised = parameter.getValueForText(numberText);
        const auto shown = parameter.getText(normalised, 64);
        const auto back = parseNumber(shown);
        if (!back || std::abs(*back - *value) > displayTolerance(shown, *value))
            return "the plug-in took " + setting + " as " + shown;
    }
    else
    {
        // At least two steps are needed because the step positions divide by steps - 1. The upper
        // limit keeps a nearly continuous parameter from being listed value by value.
        const int steps = parameter.getNumSteps();
        if (steps < 2 || steps > 1000)
            return "cannot set " + entry->id + " from text";

        // Step k sits at k / (steps - 1), so five steps are read at 0, 0.25, 0.5, 0.75 and 1.
        juce::StringArray choices;
        for (int k = 0; k < steps; ++k)
            choices.add(parameter.getText((float)k / (float)(steps - 1), 64));

        auto wanted = valueText.trim();
        if (steps == 2 && onWords.contains(wanted, true))
            wanted = choices[1];
        else if (steps == 2 && offWords.contains(wanted, true))
            wanted = choices[0];

        // The text is matched before any index, so a choice whose own name is a number wins over
        // the position of that number.
        int index = choices.indexOf(wanted, true);
        // Fewer than five digits cannot overflow an int. With five steps, "4" picks the last
        // choice and "5" is refused.
        if (index < 0 && steps > 2 && wanted.isNotEmpty() && wanted.containsOnly("0123456789") && wanted.length() < 5)
            index = wanted.getIntValue() < steps ? wanted.getIntValue() : -1;
        if (index < 0)
            return steps == 2 ? setting + ": " + entry->id + " is a switch: on or off (true/false, yes/no, 1/0)"
                              : setting + ": " + entry->id + " takes one of " + choices.joinIntoString(" ")
                    + " (or its index 0 to " + juce::String(steps - 1) + ")";

        normalised = parameter.getValueForText(choices[index]);
        if (parameter.getText(normalised, 64) != choices[index])
            return "the plug-in took " + setting + " as " + parameter.getText(normalised, 64);
    }

    // Each refusal returns before this line, so a failed call leaves the parameter as it was.
    parameter.setValueNotifyingHost(normalised);
    return {};
}

juce::String HostedParameters::describe() const
{
    juce::StringArray parts;
    for (const auto& entry : entries)
        parts.add(entry.id + "=" + entry.parameter->getCurrentValueAsText());
    return parts.joinIntoString(" ");
}
} // namespace render
