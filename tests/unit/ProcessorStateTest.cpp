// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving and restoring: what a host stores in a project and hands back, good or bad.
#include <gtest/gtest.h>

#include "audio/ParameterSet.h"
#include "audio/QuentalOveskaProcessor.h"
#include "audio/StateGuards.h"
#include "support/ParameterTable.h"
#include "support/ProcessorTesting.h"
#include "support/StateCases.h"

#include <cstring>

namespace
{
// Reads the parameter's value in its own units rather than as a 0 to 1 position. The id must be
// one the processor knows, because the pointer that comes back is used without a check.
float valueOf(QuentalOveskaProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// A copy taken at the moment of the call, keyed by id, so a restore that follows does not alter it
// and the two moments can be compared.
std::map<juce::String, float> valuesOf(QuentalOveskaProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto& row : parameterTable)
        values[row.id] = valueOf(p, row.id);
    return values;
}

// A processor moved away from every default, so that "unchanged" can be told from "reset".
void moveAwayFromDefaults(QuentalOveskaProcessor& p)
{
    for (const auto& row : parameterTable)
        setValue(p, row.id, row.moved);
}

void restore(QuentalOveskaProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int)block.getSize());
}

// An empty string goes in as a null pointer with size 0, so the processor also meets a block that
// has no address at all.
void restore(QuentalOveskaProcessor& p, const std::string& block)
{
    p.setStateInformation(block.empty() ? nullptr : block.data(), (int)block.size());
}

juce::MemoryBlock save(QuentalOveskaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Walks the parameter table, not the maps. An id that is in a map but not in the table is
// therefore not compared, while a table id that a map lacks makes at() throw and fails the test.
// The tolerance leaves room for the trip through decimal text.
void expectSameValues(const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
{
    for (const auto& row : parameterTable)
        EXPECT_NEAR(actual.at(row.id), expected.at(row.id), 1e-4f) << row.id;
}
} // namespace

TEST(ProcessorState, FreshSaveIsTheWrappedSingleLineDocument)
{
    QuentalOveskaProcessor p;
    const auto block = save(p);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // The framing takes 4 marker bytes, 4 length bytes and 1 closing zero, 9 in all, so a larger
    // block has some text in it. This is an assertion because the lines below index straight into
    // the bytes.
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    // The length counts the text alone. In a block of 500 bytes it would be 491, the text would
    // start at byte 8, and the closing zero would be byte 8 + 491 = 499, the last one.
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[8 + length], 0);

    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), (int)length);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE(text.containsAnyOf("\r\n"));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    EXPECT_EQ(xml->getNumAttributes(), 0);
    // The loop below looks up ids from the table, so it would not notice a child too many or a
    // repeated one; the count does.
    EXPECT_EQ(xml->getNumChildElements(), 12);
    for (const auto& row : parameterTable)
    {
        auto* child = xml->getChildByAttribute("id", row.id);
        ASSERT_NE(child, nullptr) << row.id;
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_NEAR(child->getDoubleAttribute("value"), valueOf(p, row.id), 1e-4) << row.id;
    }
    // Stored in their own units: the division as its index, a switch as 0 or 1.
    EXPECT_DOUBLE_EQ(xml->getChildByAttribute("id", "division")->getDoubleAttribute("value"), 5.0);
    EXPECT_DOUBLE_EQ(xml->getChildByAttribute("id", "sync")->getDoubleAttribute("value"), 1.0);
    EXPECT_NEAR(xml->getChildByAttribute("id", "lowCut")->getDoubleAttribute("value"), 150.0, 1e-4);
}

TEST(ProcessorState, RoundTripIntoAnotherInstance)
{
    // A fresh save brings a moved instance back to every default...
    QuentalOveskaProcessor fresh, target;
    const auto defaults = valuesOf(fresh);
    moveAwayFromDefaults(target);
    // Without this check, a table row whose moved value equals its default would pass the
    // comparison below even if the restore did nothing.
    for (const auto& row : parameterTable)
        ASSERT_NE(valueOf(target, row.id), row.defaultValue) << row.id << " did not move: nothing to bring back";
    restore(target, save(fresh));
    expectSameValues(valuesOf(target), defaults);

    // ...and a moved one brings a fresh instance to every moved value.
    QuentalOveskaProcessor source, another;
    moveAwayFromDefaults(source);
    restore(another, save(source));
    expectSameValues(valuesOf(another), valuesOf(source));
    // Compared with the table as well, since two instances that agree with each other could still
    // both have missed the moved value.
    for (const auto& row : parameterTable)
        EXPECT_FLOAT_EQ(valueOf(another, row.id), row.moved) << row.id;
    // One value written out by hand, independent of the table. Its half would be lost if values
    // were rounded to whole numbers on the way.
    EXPECT_FLOAT_EQ(valueOf(another, "threshold"), -41.5f);
}

// The document names one parameter of twelve. The live tree is looked at first and the saved
// document after it, so a failure tells whether the children were missing after the restore or
// only from the save.
TEST(ProcessorState, PartialDocumentLeavesEveryParameterInTheTree)
{
    QuentalOveskaProcessor p;
    moveAwayFromDefaults(p);
    restore(p, wrappedState("<PARAMETERS><PARAM id=\"mix\" value=\"55\"/></PARAMETERS>"));
    EXPECT_EQ(p.apvts.state.getNumChildren(), 12);

    // and the next save holds every parameter again, with its value
    const auto block = save(p);
    // Here the framework's own reader unwraps the block, which also shows that it accepts the
    // framing. It gives null when it does not.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 12);
    for (const auto& row : parameterTable)
    {
        auto* child = xml->getChildByAttribute("id", row.id);
        ASSERT_NE(child, nullptr) << row.id;
        // The fallback of -1000 makes a missing value attribute fail. The usual fallback of 0
        // could pass for a parameter that stands at 0.
        EXPECT_NEAR(child->getDoubleAttribute("value", -1000.0), valueOf(p, row.id), 1e-4) << row.id;
    }
}

TEST(ProcessorState, EachBlockSetsWhatItReadsAndTheNextSaveRestoresIt)
{
    for (const auto& c : stateCases())
    {
        SCOPED_TRACE(c.what);
        QuentalOveskaProcessor p;
        moveAwayFromDefaults(p);
        // Starts from the moved values, and the case's reads then replace those the block should
        // set. A case with no reads therefore demands that nothing changes, and a reset to the
        // defaults would show.
        auto expected = valuesOf(p);
        for (const auto& [id, value] : c.reads)
            expected[id] = value;
        restore(p, c.block);
        expectSameValues(valuesOf(p), expected);

        // Whatever was read, the next save brings a fresh instance to the same values.
        QuentalOveskaProcessor again;
        // The new instance stands at its defaults, so a value the save left out would show as a
        // default here instead of the expected one.
        restore(again, save(p));
        expectSameValues(valuesOf(again), expected);
    }
}

TEST(ProcessorState, AnyRootNameIsAcceptedAndWrittenBack)
{
    QuentalOveskaProcessor p;
    restore(p, wrappedState("<OTHER><PARAM id=\"feedback\" value=\"12\"/><EXTRA id=\"unknown\" value=\"3\"/></OTHER>"));
    EXPECT_FLOAT_EQ(valueOf(p, "feedback"), 12.0f);

    const auto block = save(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "OTHER");
    EXPECT_NE(xml->getChildByAttribute("id", "unknown"), nullptr) << "unknown children are kept";

    QuentalOveskaProcessor second;
    // The block saved under the other root name goes round once more, so the name is shown to be
    // readable in the processor's own output and not just in a hand-written document.
    restore(second, block);
    EXPECT_FLOAT_EQ(valueOf(second, "feedback"), 12.0f);
}

TEST(ProcessorState, OnlyPlainWellFormedXmlReachesTheReader)
{
    struct Case
    {
        const char* what;
        // An owning string, because the nested cases are built at run time and two cases hold a
        // zero byte.
        std::string xml;
        bool readable;
    };
    // Opens the element depth times and closes it as often: deep(2) gives <a><a></a></a>. The
    // limit is thus tried from both sides, with exactly maxStateNesting levels and with one more.
    const auto deep = [](int depth)
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    // The cases with a zero byte pass their length, 6 and 8, since a string made from a plain
    // literal would stop at the zero. A hex escape in a literal takes in all hex digits after it,
    // so a letter from a to f must not directly follow one.
    const Case cases[] = {
        { "an empty element", "<a/>", true },
        { "declaration, comments and spaces around",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<a>\n</a >", true },
        { "attributes in either quotes, spaced or not", "<a x = \"1\" y='2'z=\"3\"/>", true },
        { "markup characters inside values, comments and CDATA",
          "<a x=\"<b>\" y='>'><!-- <b><c> --><![CDATA[<b><c>]]>text > more</a>", true },
        { "predefined entities and character references",
          "<a x=\"&amp;&lt;&gt;&quot;&apos;&#10;&#x1F600;\">&amp;&#65;</a>", true },
        { "nesting at the limit", deep(maxStateNesting), true },
        { "nesting one past the limit", deep(maxStateNesting + 1), false },
        { "only what precedes the first element's end is read", "<a/><b><c>", true },
        { "nothing but a declaration", "<?xml version=\"1.0\"?>", false },
        { "an unclosed element", "<a><b></b>", false },
        { "an end tag without its bracket", "<a><b></b", false },
        { "a document type declaration (its entities expand without limit)",
          "<!DOCTYPE a [<!ENTITY e \"x&e;\">]><a>&e;</a>", false },
        { "a processing instruction between elements (the reader loops for ever)", "<a><?p?>t</a>", false },
        { "an entity that is not predefined", "<a>&<b><b>;</a>", false },
        { "a character reference cut short at the end", "<a>&#x4", false },
        { "a character reference outside Unicode", "<a x=\"&#x110000;\"/>", false },
        { "a reference to character zero", "<a>&#0;</a>", false },
        { "a bare ampersand", "<a x=\"a & b\"/>", false },
        { "an unquoted value", "<a x=1/>", false },
        { "an attribute without a value", "<a x/>", false },
        { "an attribute name without its '='", "<a><b x=\"1\" y\"><c><c><c></a>", false },
        { "a name beyond ASCII", "<a\xc3\xa9/>", false },
        { "a name that starts with a digit", "<a 1x=\"1\"/>", false },
        { "a space beyond ASCII inside a tag", "<a\xe2\x80\x83x=\"1\"/>", false },
        { "text beyond ASCII", "<a x=\"a\xc3\xb1o\">\xe2\x80\x83 \xc3\xa9</a>", true },
        { "a zero byte ends the text", std::string("<a/>\0<", 6), true },
        { "a zero byte inside the element", std::string("<a>\0</a>", 8), false },
        { "an unterminated comment", "<a><!-- </a>", false },
        { "a space after the opening bracket", "< a/>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isPlainXmlDocument(c.xml.data(), c.xml.size(), maxStateNesting), c.readable);
    }
}

TEST(ProcessorState, EverythingTheFrameworkWritesReadsBack)
{
    // Unknown children and attributes are kept and saved again, whatever text they hold, so the
    // checks must pass everything the framework's writer produces.
    juce::String awkward;
    // Covers all of ASCII from 1 to 127: control characters, line breaks, quotes and markup. Zero
    // is left out because it would end the string.
    for (juce::juce_wchar c = 1; c < 128; ++c)
        awkward += juce::String::charToString(c);
    // Adds characters that take two, three and four bytes in UTF-8, the lengths that ASCII does
    // not cover.
    awkward += juce::String(juce::CharPointer_UTF8("\xc3\xb1\xe2\x80\x83\xf0\x9f\x98\x80"));

    QuentalOveskaProcessor p;
    setValue(p, "mix", 61);
    // The child is added to a copy, which then replaces the whole state, so it takes the place a
    // child kept from a restored document would have.
    auto state = p.apvts.copyState();
    // The name uses the punctuation an XML name may hold besides letters and digits: underscore,
    // dot, hyphen and colon.
    juce::ValueTree extra("EXTRA_1.x-y:z");
    extra.setProperty("id", "unknown", nullptr);
    extra.setProperty("note", awkward, nullptr);
    state.appendChild(extra, nullptr);
    p.apvts.replaceState(state);

    const auto block = save(p);
    // Asks the guard directly, so that a refusal is reported here and not as a puzzling mix value
    // after the restore.
    ASSERT_TRUE(stateBlockIsSafeToRead(block.getData(), (int)block.getSize()));

    QuentalOveskaProcessor second;
    restore(second, block);
    EXPECT_FLOAT_EQ(valueOf(second, "mix"), 61.0f);
    // Looking up a child that is not there gives an invalid tree rather than an error, hence the
    // check before its property is read.
    const auto kept = second.apvts.copyState().getChildWithName("EXTRA_1.x-y:z");
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.getProperty("note").toString(), awkward);
}

TEST(ProcessorState, TextThatIsNotUtf8IsRecognised)
{
    // The overlong form spells 0x2f, a slash, in two bytes where one is enough: c0 gives no bits
    // and af gives 101111. The surrogate's bytes ed a0 80 decode to 0xd800. The lead byte e2
    // announces three bytes, but only two are there.
    const struct
    {
        const char* what;
        std::string text;
        bool wellFormed;
    } cases[] = {
        { "accents", "a\xc3\xb1o \xe2\x80\x83 \xf0\x9f\x98\x80", true },
        { "a stray continuation byte", "21\x80", false },
        { "a lead byte cut short at the end", "21\xe2\x82", false },
        { "an overlong form", "\xc0\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isWellFormedUtf8(c.text.data(), c.text.size()), c.wellFormed);
    }
}

// The repairs a restored tree gets before the framework reads it, on their own: a tree in, a tree
// out, against two parameters whose current values are a = 5.5 and b = 6.
TEST(StateRepair, RepairsOnlyWhatTheFrameworkWouldMisread)
{
    // The order of this list is the order in which missing children are added: the empty document
    // gets a, then b. Both values are exact in binary, so their text is predictable, "5.5" and
    // "6.0".
    const std::vector<CurrentValue> current { { "a", 5.5f }, { "b", 6.0f } };
    const struct
    {
        const char* what;
        const char* restored;
        const char* repaired;
    } cases[] = {
        { "a document naming every parameter stays as it is",
          R"(<P><PARAM id="a" value="1"/><PARAM id="b" value="2"/></P>)",
          R"(<P><PARAM id="a" value="1"/><PARAM id="b" value="2"/></P>)" },
        { "a parameter the document does not name gets a child with its current value, in host order",
          R"(<P><PARAM id="b" value="2"/></P>)", R"(<P><PARAM id="b" value="2"/><PARAM id="a" value="5.5"/></P>)" },
        { "an empty document gets every parameter", "<PARAMETERS/>",
          R"(<PARAMETERS><PARAM id="a" value="5.5"/><PARAM id="b" value="6.0"/></PARAMETERS>)" },
        { "a repeated attribute keeps its first copy alone",
          R"(<P><PARAM id="a" value="1" value="9"/><PARAM id="b" id="a" value="2"/></P>)",
          R"(<P><PARAM id="a" value="1"/><PARAM id="b" value="2"/></P>)" },
        { "a value that is not a number becomes the current one",
          R"(<P><PARAM id="a" value="nan"/><PARAM id="b" value="2"/></P>)",
          R"(<P><PARAM id="a" value="5.5"/><PARAM id="b" value="2"/></P>)" },
        { "every child naming the parameter is repaired",
          R"(<P><PARAM id="a" value="nan"/><PARAM id="a" value="nan"/><PARAM id="b" value="2"/></P>)",
          R"(<P><PARAM id="a" value="5.5"/><PARAM id="a" value="5.5"/><PARAM id="b" value="2"/></P>)" },
        { "a child without a value keeps none, and reads as the default",
          R"(<P><PARAM id="a"/><PARAM id="b" value="2"/></P>)", R"(<P><PARAM id="a"/><PARAM id="b" value="2"/></P>)" },
        { "unknown children, attributes and root names stay, whatever they hold",
          R"(<ROOT x="1"><JUNK id="j" value="nan"/><PARAM id="a" value="3" note="n"/><PARAM id="b" value="4"/></ROOT>)",
          R"(<ROOT x="1"><JUNK id="j" value="nan"/><PARAM id="a" value="3" note="n"/><PARAM id="b" value="4"/></ROOT>)" },
    };

    // The result of parsing is dereferenced at once, so the texts in the table must be well formed
    // enough for the framework's parser.
    const auto treeOf = [](const char* xml) { return juce::ValueTree::fromXml(*juce::parseXML(juce::String(xml))); };
    // One line without a header, so two trees can be compared as strings. The order of children
    // and of attributes counts.
    const auto textOf = [](const juce::ValueTree& tree)
    { return tree.createXml()->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto restored = treeOf(c.restored);
        // A ValueTree is a handle to shared data, so a repair made in place would change the
        // caller's tree too. The text taken now is what reveals that afterwards.
        const auto before = textOf(restored);
        // The expected document takes the same path through parser and writer as the repaired one,
        // so differences in formatting cancel out and only the content is compared.
        EXPECT_EQ(textOf(repairedState(restored, current)), textOf(treeOf(c.repaired)));
        EXPECT_EQ(textOf(restored), before) << "the tree handed in is left as it was";
    }
}
