// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/StateGuards.h"

// Saved-state blocks a host may hand back, good and bad, with the values each one sets. Every
// parameter a case does not list keeps its value.
struct StateCase
{
    // Free text with spaces and punctuation, which has to be made safe before it can serve as a
    // test name, as testNameFrom does. Texts that differ only in punctuation would then become the
    // same name.
    const char* what;
    // The string carries zero bytes in its length field and after the text, so it must be handed
    // on by data and size. Read as a C string it would end inside the header.
    std::string block; // empty: no data at all
    // Parameter IDs with the value expected after the restore, in the parameter's own units: 1 and
    // 0 for a switch, the index for a choice such as division. An empty list means that the block
    // must change nothing.
    std::vector<std::pair<const char*, float>> reads;
};

// The framework's binary wrapping of a text: magic number, length field, the text, a zero byte.
inline std::string wrappedState(const std::string& text, std::int64_t lengthField)
{
    // The length is a separate argument so that a case can lie about it. Both words go out as 32
    // bits, lowest byte first, so the magic number becomes 56 43 32 21. A length of -5 keeps its
    // low 32 bits and is stored as fb ff ff ff, which is 4294967291 to a reader that takes it as
    // unsigned.
    std::string block;
    for (const auto word : { std::int64_t { 0x21324356 }, lengthField })
        for (int shift = 0; shift < 32; shift += 8)
            block += static_cast<char>((static_cast<std::uint64_t>(word) >> shift) & 0xff);
    // The closing zero byte is added after the text and is not counted in the length field.
    return block + text + '\0';
}

// The honest form: the length field is the size of the text in bytes, without the closing zero
// byte. Zero bytes inside the text do count.
inline std::string wrappedState(const std::string& text)
{
    return wrappedState(text, static_cast<std::int64_t>(text.size()));
}

inline const std::vector<StateCase>& stateCases()
{
    // Built once, on the first call, and kept until the program ends, so references to the cases
    // and their strings stay valid between tests.
    static const std::vector<StateCase> cases = []
    {
        // Only the first case puts this before the root element; the other documents start without
        // a declaration.
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        // Children are pasted in as they are, without escaping, which lets the cases below put
        // broken markup and raw bytes into a document.
        const auto document = [](const std::string& children) { return "<PARAMETERS>" + children + "</PARAMETERS>"; };
        // The value is not escaped either, so "21\x80" reaches the reader as a raw byte inside the
        // attribute.
        const auto mixIs
            = [&document](const std::string& value) { return document("<PARAM id=\"mix\" value=\"" + value + "\"/>"); };
        const auto repeated = [](const std::string& s, int times)
        {
            std::string result;
            for (int i = 0; i < times; ++i)
                result += s;
            return result;
        };
        // The nest is closed before `inside` follows, so a parameter put there is a direct child
        // of the root: nested(2, "x") gives <PARAMETERS><N><N></N></N>x</PARAMETERS>. The root is
        // a level too, so a depth of maxStateNesting - 1 reaches the limit exactly, and a depth of
        // maxStateNesting goes one over.
        const auto nested = [&](int depth, const std::string& inside)
        { return document(repeated("<N>", depth) + repeated("</N>", depth) + inside); };
        // The rejected blocks built on this would set mix to 99 if a reader took them after all.
        // The closing tag has 13 characters, so the truncated case, which cuts 12, still ends in
        // its "<".
        const std::string mix99 = mixIs("99");
        const std::string mix99Open = mix99.substr(0, mix99.size() - 13); // without "</PARAMETERS>"

        // Only the first byte of the magic number changes; length and text stay good, so nothing
        // but the magic number can be the reason to ignore the block.
        std::string wrongMagic = wrappedState(mix99);
        wrongMagic[0] = 'X';
        std::string unknownChildren;
        // The parameter that counts comes after all of these in its case, so a reader that gave up
        // among the unknown children would miss it.
        for (int i = 0; i < 5000; ++i)
            unknownChildren += "<JUNK id=\"j" + std::to_string(i) + "\" value=\"" + std::to_string(i) + "\"/>";
        // The framework's reader stops at the first zero byte; what lies beyond is never read.
        const std::string junkAfterTheText = mixIs("21") + std::string(1, '\0') + "\xff\xfe\x80 junk";

        // Each row is the description, the block and the values it must set. A length field beyond
        // the data is still read, while one that is zero, negative or too short has the whole
        // block ignored: cut to 20 bytes, the text ends at "<PARAMETERS><PARAM i". The "eight
        // bytes" case is a bare header that promises one byte of text and has none. A bad document
        // loses all its values, but a bad number costs only its own parameter. When a range, step
        // or nesting limit of the plug-in changes, the expected values here must follow.
        return std::vector<StateCase> {
            // Documents that are read.
            { "a document naming only mix", wrappedState(declaration + mixIs("55")), { { "mix", 55.0f } } },
            { "a length field larger than the data", wrappedState(mixIs("42"), 100000), { { "mix", 42.0f } } },
            { "another root name and an unknown child",
              wrappedState("<OTHER><PARAM id=\"feedback\" value=\"12\"/><EXTRA id=\"unknown\" value=\"3\"/></OTHER>"),
              { { "feedback", 12.0f } } },
            { "a repeated attribute, of which the first is read",
              wrappedState(document("<PARAM id=\"division\" value=\"2\" value=\"7\"/>")),
              { { "division", 2.0f } } },
            { "accents in an unknown attribute",
              wrappedState("<PARAMETERS note=\"a\xc3\xb1o\"><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>"),
              { { "mix", 21.0f } } },
            { "bytes that are not UTF-8 after the zero byte that ends the text",
              wrappedState(junkAfterTheText),
              { { "mix", 21.0f } } },
            { "thousands of unknown children",
              wrappedState(document(unknownChildren + "<PARAM id=\"mix\" value=\"12\"/>")),
              { { "mix", 12.0f } } },
            { "nesting at the limit",
              wrappedState(nested(maxStateNesting - 1, "<PARAM id=\"mix\" value=\"44\"/>")),
              { { "mix", 44.0f } } },

            // Values that are defaulted, clamped and snapped on the way in.
            { "no value: the default",
              wrappedState(document("<PARAM id=\"threshold\"/>")),
              { { "threshold", -30.0f } } },
            { "time above its range",
              wrappedState(document("<PARAM id=\"timeMs\" value=\"5000\"/>")),
              { { "timeMs", 2500.0f } } },
            { "time below its range",
              wrappedState(document("<PARAM id=\"timeMs\" value=\"-3\"/>")),
              { { "timeMs", 10.0f } } },
            { "time between steps",
              wrappedState(document("<PARAM id=\"timeMs\" value=\"375.4\"/>")),
              { { "timeMs", 375.0f } } },
            { "division between choices",
              wrappedState(document("<PARAM id=\"division\" value=\"2.6\"/>")),
              { { "division", 3.0f } } },
            { "division beyond the last choice",
              wrappedState(document("<PARAM id=\"division\" value=\"99\"/>")),
              { { "division", 8.0f } } },
            { "threshold between steps",
              wrappedState(document("<PARAM id=\"threshold\" value=\"-30.04\"/>")),
              { { "threshold", -30.0f } } },
            { "switches between off and on",
              wrappedState(document("<PARAM id=\"sync\" value=\"0.6\"/><PARAM id=\"pingPong\" value=\"0.4\"/>")),
              { { "sync", 1.0f }, { "pingPong", 0.0f } } },
            { "a value that is no number", wrappedState(mixIs("loud")), { { "mix", 0.0f } } },
            { "a value that reads as infinity", wrappedState(mixIs("-inf")), { { "mix", 0.0f } } },
            { "a value beyond float", wrappedState(mixIs("1e300")), { { "mix", 100.0f } } },
            // "nan" reads as a number that no range holds: that value alone stays.
            { "a value that reads as NaN", wrappedState(mixIs("nan")), {} },

            // Blocks that are ignored whole.
            { "no data at all", "", {} },
            { "eight bytes", std::string("\x56\x43\x32\x21\x01\x00\x00\x00", 8), {} },
            { "wrong magic", wrongMagic, {} },
            { "length 0", wrappedState(mix99, 0), {} },
            { "negative length", wrappedState(mix99, -5), {} },
            { "truncated XML", wrappedState(mix99.substr(0, mix99.size() - 12)), {} },
            { "a length that cuts the XML short", wrappedState(mix99, 20), {} },
            { "not XML", wrappedState("just some text"), {} },
            // Each of these took the host down through the framework's XML reader: stack overflow,
            // endless loop or a read past the end of the text.
            { "a self-referring entity in a value",
              wrappedState(
                  "<!DOCTYPE p [<!ENTITY a \"x&a;\">]><PARAMETERS><PARAM id=\"mix\" value=\"&a;\"/></PARAMETERS>"),
              {} },
            { "a self-referring entity in text",
              wrappedState("<!DOCTYPE p [<!ENTITY a \"x&a;\">]><PARAMETERS>&a;</PARAMETERS>"),
              {} },
            { "a processing instruction between elements", wrappedState(mix99Open + "<?x?>t</PARAMETERS>"), {} },
            { "a character reference cut short at the end", wrappedState(mix99Open + "&#x4"), {} },
            { "a quote left open by a broken attribute, hiding the nesting",
              wrappedState(mix99Open + "<JUNK id=\"j0\" valu#=\"0\"/><JUNKVC2![\"?>" + repeated("<N>", 50000)),
              {} },
            { "nesting far too deep for the reader's stack",
              wrappedState(nested(200000, "<PARAM id=\"mix\" value=\"44\"/>")),
              {} },
            { "nesting just over the limit",
              wrappedState(nested(maxStateNesting, "<PARAM id=\"mix\" value=\"44\"/>")),
              {} },
            // Text that is not UTF-8, which the reader cannot take safely.
            { "a stray continuation byte", wrappedState(mixIs("21\x80")), {} },
            { "a lead byte cut short at the end", wrappedState(mixIs("21") + "\xe2\x82"), {} },
            { "an overlong form",
              wrappedState("<PARAMETERS note=\"\xc0\xaf\"><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>"),
              {} },
            { "a surrogate",
              wrappedState("<PARAMETERS note=\"\xed\xa0\x80\"><PARAM id=\"mix\" value=\"21\"/></PARAMETERS>"),
              {} },
        };
    }();
    return cases;
}
