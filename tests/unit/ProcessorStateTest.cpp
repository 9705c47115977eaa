// Saving and restoring: what a host stores in a project and hands back, good or bad.
#include <gtest/gtest.h>

#include "audio/ParamIDs.h"
#include "audio/QuentalOveskaProcessor.h"
#include "audio/StateGuards.h"
#include "support/ParameterTable.h"
#include "support/ProcessorTesting.h"

#include <cstring>

namespace
{
float valueOf(QuentalOveskaProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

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

juce::MemoryBlock wrap(const juce::String& xmlText, int lengthField)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(lengthField);
    out.write(xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte(0);
    return out.getMemoryBlock();
}

juce::MemoryBlock wrap(const juce::String& xmlText)
{
    return wrap(xmlText, (int)xmlText.getNumBytesAsUTF8());
}

void restore(QuentalOveskaProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int)block.getSize());
}

juce::MemoryBlock save(QuentalOveskaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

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
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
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
    QuentalOveskaProcessor source, fresh, target;
    expectSameValues(valuesOf(target), valuesOf(fresh));

    restore(target, save(fresh));
    expectSameValues(valuesOf(target), valuesOf(fresh));

    moveAwayFromDefaults(source);
    restore(target, save(source));
    expectSameValues(valuesOf(target), valuesOf(source));
    EXPECT_FLOAT_EQ(valueOf(target, "threshold"), -41.5f);
}

TEST(ProcessorState, PartialDocumentChangesOnlyWhatItNames)
{
    QuentalOveskaProcessor p;
    moveAwayFromDefaults(p);
    auto before = valuesOf(p);

    restore(
        p, wrap("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS><PARAM id=\"mix\" value=\"55\"/></PARAMETERS>"));

    before["mix"] = 55.0f;
    expectSameValues(valuesOf(p), before);
    EXPECT_EQ(p.apvts.state.getNumChildren(), 12);

    // and the next save holds every parameter again
    const auto xml = juce::AudioProcessor::getXmlFromBinary(save(p).getData(), (int)save(p).getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 12);
}

TEST(ProcessorState, RestoredValuesAreDefaultedClampedAndSnapped)
{
    struct Case
    {
        const char* child;
        const char* id;
        float expected;
    };
    const Case cases[] = {
        { "<PARAM id=\"threshold\"/>", "threshold", -30.0f },
        { "<PARAM id=\"timeMs\" value=\"5000\"/>", "timeMs", 2500.0f },
        { "<PARAM id=\"timeMs\" value=\"-3\"/>", "timeMs", 10.0f },
        { "<PARAM id=\"timeMs\" value=\"375.4\"/>", "timeMs", 375.0f },
        { "<PARAM id=\"division\" value=\"2.6\"/>", "division", 3.0f },
        { "<PARAM id=\"division\" value=\"99\"/>", "division", 8.0f },
        { "<PARAM id=\"threshold\" value=\"-30.04\"/>", "threshold", -30.0f },
        { "<PARAM id=\"pingPong\" value=\"1\"/>", "pingPong", 1.0f },
        { "<PARAM id=\"mix\" value=\"loud\"/>", "mix", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.child);
        QuentalOveskaProcessor p;
        moveAwayFromDefaults(p);
        restore(p, wrap(juce::String("<PARAMETERS>") + c.child + "</PARAMETERS>"));
        EXPECT_NEAR(valueOf(p, c.id), c.expected, 1e-4f);
    }
}

TEST(ProcessorState, UnreadableDataLeavesEveryValueAlone)
{
    const juce::String goodXml = "<PARAMETERS><PARAM id=\"mix\" value=\"99\"/></PARAMETERS>";
    auto wrongMagic = wrap(goodXml);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    const char eightBytes[8] = { 0x56, 0x43, 0x32, 0x21, 0x01, 0, 0, 0 };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock(eightBytes, sizeof(eightBytes)) },
        { "wrong magic", wrongMagic },
        { "length 0", wrap(goodXml, 0) },
        { "negative length", wrap(goodXml, -5) },
        { "truncated XML", wrap(goodXml.dropLastCharacters(12)) },
        { "length cuts the XML short", wrap(goodXml, 20) },
        { "not XML", wrap("just some text") },
        // Each of these took the host down through the framework's XML reader: stack overflow,
        // endless loop or a read past the end of the text.
        { "a self-referring entity in a value",
          wrap("<!DOCTYPE p [<!ENTITY a \"x&a;\">]><PARAMETERS><PARAM id=\"mix\" value=\"&a;\"/></PARAMETERS>") },
        { "a self-referring entity in text", wrap("<!DOCTYPE p [<!ENTITY a \"x&a;\">]><PARAMETERS>&a;</PARAMETERS>") },
        { "a processing instruction between elements", wrap(goodXml.replace("</PARAMETERS>", "<?x?>t</PARAMETERS>")) },
        { "a character reference cut short at the end", wrap(goodXml.dropLastCharacters(13) + "&#x4") },
        { "a quote left open by a broken attribute, hiding the nesting",
          wrap(goodXml.dropLastCharacters(13) + "<JUNK id=\"j0\" valu#=\"0\"/><JUNKVC2![\"?>"
               + juce::String::repeatedString("<N>", 50000)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuentalOveskaProcessor p;
        moveAwayFromDefaults(p);
        const auto before = valuesOf(p);
        restore(p, c.block);
        expectSameValues(valuesOf(p), before);
    }

    QuentalOveskaProcessor p;
    const auto before = valuesOf(p);
    p.setStateInformation(nullptr, 0);
    expectSameValues(valuesOf(p), before);
}

TEST(ProcessorState, LengthFieldLargerThanTheDataIsCutToWhatIsThere)
{
    QuentalOveskaProcessor p;
    restore(p, wrap("<PARAMETERS><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>", 100000));
    EXPECT_FLOAT_EQ(valueOf(p, "mix"), 42.0f);
}

TEST(ProcessorState, AnyRootNameIsAcceptedAndWrittenBack)
{
    QuentalOveskaProcessor p;
    restore(p, wrap("<OTHER><PARAM id=\"feedback\" value=\"12\"/><EXTRA id=\"unknown\" value=\"3\"/></OTHER>"));
    EXPECT_FLOAT_EQ(valueOf(p, "feedback"), 12.0f);

    const auto block = save(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "OTHER");
    EXPECT_NE(xml->getChildByAttribute("id", "unknown"), nullptr) << "unknown children are kept";

    QuentalOveskaProcessor second;
    restore(second, block);
    EXPECT_FLOAT_EQ(valueOf(second, "feedback"), 12.0f);
}

TEST(ProcessorState, HostileDocumentsAreIgnoredOrReadSafely)
{
    const auto nested = [](int depth, const juce::String& inside)
    {
        return "<PARAMETERS>" + juce::String::repeatedString("<N>", depth) + juce::String::repeatedString("</N>", depth)
            + inside + "</PARAMETERS>";
    };
    struct Case
    {
        const char* what;
        juce::String xml;
        float expectedMix; // -1: every value unchanged
    };
    const Case cases[] = {
        { "nesting far too deep for the reader's stack", nested(200000, "<PARAM id=\"mix\" value=\"44\"/>"), -1.0f },
        { "nesting just over the limit", nested(maxStateNesting, "<PARAM id=\"mix\" value=\"44\"/>"), -1.0f },
        { "nesting at the limit", nested(maxStateNesting - 1, "<PARAM id=\"mix\" value=\"44\"/>"), 44.0f },
        { "a value that reads as NaN", "<PARAMETERS><PARAM id=\"mix\" value=\"nan\"/></PARAMETERS>", 64.0f },
        { "a value that reads as infinity", "<PARAMETERS><PARAM id=\"mix\" value=\"-inf\"/></PARAMETERS>", 0.0f },
        { "a value beyond float", "<PARAMETERS><PARAM id=\"mix\" value=\"1e300\"/></PARAMETERS>", 100.0f },
        { "thousands of unknown children",
          []
          {
              juce::String s = "<PARAMETERS>";
              for (int i = 0; i < 5000; ++i)
                  s << "<JUNK id=\"j" << i << "\" value=\"" << i << "\"/>";
              return s + "<PARAM id=\"mix\" value=\"12\"/></PARAMETERS>";
          }(),
          12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuentalOveskaProcessor p;
        moveAwayFromDefaults(p);
        auto expected = valuesOf(p);
        restore(p, wrap(c.xml));
        if (c.expectedMix >= 0.0f)
            expected["mix"] = c.expectedMix;
        expectSameValues(valuesOf(p), expected);

        // Whatever was read, the next save restores to the same values.
        QuentalOveskaProcessor again;
        restore(again, save(p));
        expectSameValues(valuesOf(again), valuesOf(p));
    }
}

TEST(ProcessorState, OnlyPlainWellFormedXmlReachesTheReader)
{
    struct Case
    {
        const char* what;
        std::string xml;
        bool readable;
    };
    const auto deep = [](int depth)
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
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
    for (juce::juce_wchar c = 1; c < 128; ++c)
        awkward += juce::String::charToString(c);
    awkward += juce::String(juce::CharPointer_UTF8("\xc3\xb1\xe2\x80\x83\xf0\x9f\x98\x80"));

    QuentalOveskaProcessor p;
    setValue(p, "mix", 61);
    auto state = p.apvts.copyState();
    juce::ValueTree extra("EXTRA_1.x-y:z");
    extra.setProperty("id", "unknown", nullptr);
    extra.setProperty("note", awkward, nullptr);
    state.appendChild(extra, nullptr);
    p.apvts.replaceState(state);

    const auto block = save(p);
    ASSERT_TRUE(stateBlockIsSafeToRead(block.getData(), (int)block.getSize()));

    QuentalOveskaProcessor second;
    restore(second, block);
    EXPECT_FLOAT_EQ(valueOf(second, "mix"), 61.0f);
    const auto kept = second.apvts.copyState().getChildWithName("EXTRA_1.x-y:z");
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.getProperty("note").toString(), awkward);
}

TEST(ProcessorState, TextThatIsNotUtf8IsIgnored)
{
    struct Case
    {
        const char* what;
        std::string xml;
        bool readable;
    };
    const Case cases[] = {
        { "accents in an unknown attribute",
          "<PARAMETERS note=\"a\xc3\xb1o\"><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>", true },
        { "a stray continuation byte", "<PARAMETERS><PARAM id=\"mix\" value=\"21\x80\"/></PARAMETERS>", false },
        { "a lead byte cut short at the end", "<PARAMETERS><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>\xe2\x82",
          false },
        { "an overlong form", "<PARAMETERS note=\"\xc0\xaf\"><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>", false },
        { "a surrogate", "<PARAMETERS note=\"\xed\xa0\x80\"><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::MemoryOutputStream out;
        out.writeInt(0x21324356);
        out.writeInt((int)c.xml.size());
        out.write(c.xml.data(), c.xml.size());
        out.writeByte(0);

        QuentalOveskaProcessor p;
        moveAwayFromDefaults(p);
        auto expected = valuesOf(p);
        restore(p, out.getMemoryBlock());
        if (c.readable)
            expected["mix"] = 21.0f;
        expectSameValues(valuesOf(p), expected);
        EXPECT_EQ(isWellFormedUtf8(c.xml.data(), c.xml.size()), c.readable);
    }
}

TEST(ProcessorState, ARepeatedAttributeReadsTheSameAfterASave)
{
    QuentalOveskaProcessor p;
    restore(p, wrap("<PARAMETERS><PARAM id=\"division\" value=\"2\" value=\"7\"/></PARAMETERS>"));
    EXPECT_FLOAT_EQ(valueOf(p, "division"), 2.0f) << "the first copy is the one read";

    QuentalOveskaProcessor again;
    restore(again, save(p));
    EXPECT_FLOAT_EQ(valueOf(again, "division"), 2.0f);
}
