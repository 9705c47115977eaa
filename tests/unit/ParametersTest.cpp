// SPDX-License-Identifier: AGPL-3.0-or-later
// The parameter set as a host and a saved project see it.
#include <gtest/gtest.h>

#include "audio/ParameterSet.h"
#include "audio/Parameters.h"
#include "audio/QuentalOveskaProcessor.h"
#include "support/ParameterTable.h"

namespace
{
// GoogleTest builds a new fixture for each test, so every test starts from a fresh processor with
// its parameters at their defaults, and values written in one test cannot reach another. The
// helpers look parameters up by id and write them through the host-facing call.
class ParametersTest : public testing::Test
{
protected:
    QuentalOveskaProcessor processor;

    // The id must name a registered parameter. The check is an EXPECT because ASSERT_NE cannot be
    // used in a function that returns a value; it only records the miss with the id.
    juce::RangedAudioParameter& param(const juce::String& id)
    {
        auto* p = processor.apvts.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // Sets a parameter the way a host does and returns the stored real value.
    float setFromHost(const juce::String& id, float normalised)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(normalised);
        // Reads the value back from the parameter instead of converting the argument, so snapping
        // and clamping show up in the result.
        return p.convertFrom0to1(p.getValue());
    }
};
} // namespace

TEST_F(ParametersTest, TwelveParametersInHostOrderWithTheirAttributes)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), 12);

    // Index i is the host's position as well as the table row, so two swapped parameters fail here
    // even if both are otherwise right.
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& c = parameterTable[i];
        SCOPED_TRACE(c.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[(int)i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), c.id);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        EXPECT_EQ(ranged->getName(100), c.name);
        EXPECT_EQ(ranged->getLabel(), c.label);
        // The tolerance is half a unit in the fourth decimal place, which suits normalised
        // defaults written to four decimals.
        EXPECT_NEAR(ranged->getDefaultValue(), c.normalisedDefault, 5e-5f);
        // The current value must match too: a new instance starts at its defaults.
        EXPECT_NEAR(ranged->getValue(), c.normalisedDefault, 5e-5f);
        EXPECT_EQ(ranged->getCurrentValueAsText(), c.defaultText);
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());
        EXPECT_FALSE(ranged->isOrientationInverted());
        EXPECT_EQ(ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Only floating parameters have their range compared; for switches and choices the
        // concrete type is what is checked.
        switch (c.kind)
        {
        case ParameterKind::boolean:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
            break;
        case ParameterKind::choice:
            EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(ranged), nullptr);
            break;
        case ParameterKind::floating:
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*>(ranged);
            ASSERT_NE(f, nullptr);
            const auto& range = f->getNormalisableRange();
            EXPECT_FLOAT_EQ(range.start, c.start);
            EXPECT_FLOAT_EQ(range.end, c.end);
            EXPECT_FLOAT_EQ(range.interval, c.step);
            EXPECT_FLOAT_EQ(range.skew, c.skew);
            // A symmetric skew would bend the range around its centre; here the curve has to start
            // from the lower end.
            EXPECT_FALSE(range.symmetricSkew);
            EXPECT_FLOAT_EQ(f->get(), c.defaultValue);
            break;
        }
        }
    }
}

// The product's one table of parameters, row by row against the tests' own reading of them.
TEST(ParameterSet, EveryRowAgreesWithTheTestsReading)
{
    // Fatal, since the loop uses one index for both tables and would run past the shorter one.
    ASSERT_EQ(Params::count, numParameters);
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& row = *Params::all[i];
        const auto& expected = parameterTable[i];
        SCOPED_TRACE(expected.id);
        EXPECT_STREQ(row.id, expected.id);
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_STREQ(row.label, expected.label);
        // The product and the tests have separate enums, so the kind is translated first. Whatever
        // is neither a toggle nor a choice counts as floating.
        const auto kind = row.kind == Params::Kind::toggle ? ParameterKind::boolean
            : row.kind == Params::Kind::choice             ? ParameterKind::choice
                                                           : ParameterKind::floating;
        EXPECT_EQ(kind, expected.kind);
        EXPECT_FLOAT_EQ(row.start, expected.start);
        EXPECT_FLOAT_EQ(row.end, expected.end);
        EXPECT_FLOAT_EQ(row.step, expected.step);
        EXPECT_FLOAT_EQ(row.skew, expected.skew);
        EXPECT_FLOAT_EQ(row.defaultValue, expected.defaultValue);
        // Numbers are formatted with the row's own decimals. For the other kinds the default is an
        // index into texts and must be a whole number within it: the division default of 5 gives
        // "1/8.".
        const auto defaultText = row.kind == Params::Kind::number
            ? juce::String(row.defaultValue, row.decimals)
            : juce::String(row.texts[static_cast<size_t>(row.defaultValue)]);
        EXPECT_EQ(defaultText, expected.defaultText);
        EXPECT_TRUE(row.holds(expected.moved)) << "the tests move it to " << expected.moved;
    }
}

TEST_F(ParametersTest, DivisionChoicesRunFromHalfToDottedSixteenth)
{
    const auto& choices = divisionChoices();
    // The order matters as much as the texts, because a choice is held as its index: 3 means
    // "1/4T", and an entry inserted before it would change what that index selects.
    EXPECT_EQ(choices, juce::StringArray({ "1/2", "1/4", "1/4.", "1/4T", "1/8", "1/8.", "1/8T", "1/16", "1/16." }));
    EXPECT_EQ(&choices, &divisionChoices()) << "one shared list";

    // Casting the address gives a null pointer on a wrong type, which the next check reports; a
    // reference cast would throw instead.
    auto* division = dynamic_cast<juce::AudioParameterChoice*>(&param(Params::division.id));
    ASSERT_NE(division, nullptr);
    EXPECT_EQ(division->choices, choices);
    EXPECT_EQ(division->getIndex(), 5);
}

TEST_F(ParametersTest, HostValuesMapThroughTheSkewAndSnapToTheStep)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expected;
    };
    // The time values follow a power curve from 10 to 2500 ms with an exponent of 2.5: 0.5 to that
    // power is 0.1768, times 2490 plus 10 is 450.2, stored as 450. Feedback and threshold are
    // linear, so 0.5 lands on their midpoints. Nine divisions span eight steps, so 0.375 * 8
    // selects index 3.
    const Case cases[] = {
        { "timeMs", 0.5f, 450.0f },    { "lowCut", 0.5f, 370.0f },   { "highCut", 0.5f, 3947.0f },
        { "release", 0.5f, 370.0f },   { "feedback", 0.5f, 50.0f },  { "threshold", 0.5f, -30.0f },
        { "timeMs", 0.25f, 88.0f },    { "timeMs", 0.75f, 1223.0f }, { "highCut", 0.25f, 1109.0f },
        { "highCut", 0.75f, 9999.0f }, { "timeMs", 0.0f, 10.0f },    { "timeMs", 1.0f, 2500.0f },
        { "division", 0.375f, 3.0f },  { "division", 1.0f, 8.0f },   { "sync", 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " at " + juce::String(c.normalised));
        EXPECT_FLOAT_EQ(setFromHost(c.id, c.normalised), c.expected);
    }
}

TEST_F(ParametersTest, ValuesBetweenStepsAreStoredOnTheStep)
{
    auto& time = param(Params::timeMs.id);
    EXPECT_FLOAT_EQ(setFromHost(Params::timeMs.id, time.convertTo0to1(375.4f)), 375.0f);
    // Checked separately because setFromHost converts the normalised value back through the
    // parameter, while this is the plain value held by the parameter tree.
    EXPECT_FLOAT_EQ(*processor.apvts.getRawParameterValue(Params::timeMs.id), 375.0f);

    auto& threshold = param(Params::threshold.id);
    // A step of 0.1 has no exact binary form, hence the tolerance; the text must still show one
    // clean decimal.
    EXPECT_NEAR(setFromHost(Params::threshold.id, threshold.convertTo0to1(-30.04f)), -30.0f, 1e-4f);
    EXPECT_EQ(threshold.getCurrentValueAsText(), "-30.0");
}

TEST_F(ParametersTest, TypedTextGoesThroughTheDefaultConversion)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // Besides plain numbers these cover clamping (99999 becomes 2500), rounding to the step
    // (-12.34 becomes -12.3, 55.6 becomes 56), a choice found by its text, and "off" in lower case
    // although the switch displays "Off".
    const Case cases[] = {
        { "timeMs", "250", 250.0f }, { "timeMs", "99999", 2500.0f }, { "threshold", "-12.34", -12.3f },
        { "mix", "55.6", 56.0f },    { "division", "1/4T", 3.0f },   { "sync", "off", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " <- " + c.text);
        auto& p = param(c.id);
        // getValueForText only returns a normalised value and does not set the parameter, so the
        // result is converted back for comparison.
        EXPECT_NEAR(p.convertFrom0to1(p.getValueForText(c.text)), c.expected, 1e-4f);
    }
}

TEST_F(ParametersTest, SwitchesHoldOffOrOnWhateverTheHostWrites)
{
    // The threshold belongs to the upper half: 0.5 is on and 0.4999 is off. Values just beside the
    // ends must land exactly on 0 or 1.
    const struct
    {
        float written, position;
    } cases[] = { { 0.35f, 0.0f }, { 0.65f, 1.0f },   { 0.5f, 1.0f }, { 0.4999f, 0.0f },
                  { 1e-7f, 0.0f }, { 0.9999f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    for (const char* id : { "sync", "pingPong" })
        for (const auto& c : cases)
        {
            // Seven decimals keep 1e-7 from being shown as zero in the trace.
            SCOPED_TRACE(juce::String(id) + " written " + juce::String(c.written, 7));
            auto& p = param(id);
            p.setValueNotifyingHost(c.written);
            // The normalised value, the raw value, the typed getter and the text must all agree; a
            // stored 0.35 would let a host show a position that is neither off nor on.
            EXPECT_FLOAT_EQ(p.getValue(), c.position);
            EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(id)->load(), c.position);
            EXPECT_EQ(dynamic_cast<juce::AudioParameterBool&>(p).get(), c.position > 0.5f);
            EXPECT_EQ(p.getCurrentValueAsText(), c.position > 0.5f ? "On" : "Off");
        }
}
