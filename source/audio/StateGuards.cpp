// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StateGuards.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace
{
// Screens a saved block before the framework parses it, and mends the tree parsed from it.
// stateBlockIsSafeToRead unwraps the block, finds where its text ends, and puts that text through
// the UTF-8 check and then the scanner, which walks it with one cursor and builds nothing. The
// scanner's parsing methods share that cursor: one that succeeds leaves it just past what it read,
// and the first failure ends the scan. repairedState works later, on the parsed tree and the
// values held at that moment.
bool isSpace(char c) noexcept
{
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Comparing
    // codes keeps the C library's locale out of it.
    return c == ' ' || (c >= 9 && c <= 13);
}

// XML names, within ASCII. Anything beyond ASCII is left out: the framework's reader classifies
// it through the C library's locale, so it could be read either way.
bool isNameStartChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) noexcept
{
    // Digits, '-' and '.' may continue a name but not start one: "a-1" is a name, "1a" is not.
    return isNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // No digit has this value, so reference() can tell a stray character from a zero.
    return -1;
}

// A linear, non-recursive reader of the XML subset that saved state may use.
class PlainXmlScanner
{
public:
    // Keeps pointers into the text and copies nothing, so the text must outlive the scanner.
    PlainXmlScanner(const char* text, std::size_t length) noexcept
        : at(text)
        , end(static_cast<const char*>(std::memchr(text, 0, length)))
    {
        // Without a zero byte the whole length is text, so the caller need not terminate it.
        if (end == nullptr)
            end = text + length;
    }

    // A counter stands in for recursion, so nesting costs no stack. In <a><b/></a>, a raises depth
    // to 1, b closes itself and leaves it there, and </a> brings it to 0, which ends both loops.
    bool document(int maxNesting) noexcept
    {
        // Before the element: spaces, comments and processing instructions (the declaration is one).
        for (;;)
        {
            skipSpaces();
            if (startsWith("<!--"))
            {
                // The search starts after the four opening characters, so the dashes of "<!-->"
                // cannot serve as the closing ones too.
                if (!skipPast(at + 4, "-->"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                if (!skipPast(at + 2, "?>"))
                    return false;
            }
            else
                break;
        }

        int depth = 0;
        do
        {
            bool selfClosing = false;
            // Whatever the loops did not recognise arrives here and fails unless it opens an
            // element. A document type declaration is refused this way, as is a processing
            // instruction inside an element: neither '!' nor '?' can start a name.
            if (!startTag(selfClosing))
                return false;
            // A self-closing element has no content to wait for, so it is not counted. When the
            // root is one, depth stays 0 and the document is complete.
            if (!selfClosing && ++depth > maxNesting)
                return false;

            // Content up to the next child element, or until the element and its parents close.
            while (depth > 0)
            {
                // The text ran out with an element still open.
                if (at == end)
                    return false;
                if (*at == '&')
                {
                    if (!reference())
                        return false;
                }
                else if (*at != '<')
                    ++at;
                else if (startsWith("<!--"))
                {
                    if (!skipPast(at + 4, "-->"))
                        return false;
                }
                else if (startsWith("<![CDATA["))
                {
                    if (!skipPast(at + 9, "]]>"))
                        return false;
                }
                else if (startsWith("</"))
                {
                    if (!endTag())
                        return false;
                    --depth;
                }
                else
                    break;
            }
        } while (depth > 0);
        return true;
    }

private:
    bool startsWith(const char* prefix) const noexcept
    {
        const auto n = std::strlen(prefix);
        // The remaining length is compared first, so memcmp stays within the text.
        return static_cast<std::size_t>(end - at) >= n && std::memcmp(at, prefix, n) == 0;
    }

    // Moves just past the first terminator at or after from; false when there is none.
    bool skipPast(const char* from, const char* terminator) noexcept
    {
        const auto n = std::strlen(terminator);
        for (const char* p = from; p + n <= end; ++p)
            if (std::memcmp(p, terminator, n) == 0)
            {
                // The cursor moves only on a match; a failed search leaves it where it was.
                at = p + n;
                return true;
            }
        return false;
    }

    void skipSpaces() noexcept
    {
        while (at < end && isSpace(*at))
            ++at;
    }

    bool name() noexcept
    {
        if (at == end || !isNameStartChar(*at))
            return false;
        while (at < end && isNameChar(*at))
            ++at;
        return true;
    }

    // "<name", attributes, then ">" or "/>".
    bool startTag(bool& selfClosing) noexcept
    {
        if (at == end || *at != '<')
            return false;
        ++at;
        if (!name())
            return false;
        for (;;)
        {
            skipSpaces();
            if (startsWith("/>"))
            {
                at += 2;
                selfClosing = true;
                return true;
            }
            if (startsWith(">"))
            {
                ++at;
                selfClosing = false;
                return true;
            }
            // A lone '/' fails here as well. Repeated attribute names pass, and repairedState
            // sorts them out after parsing.
            if (!name())
                return false;
            skipSpaces();
            if (!startsWith("="))
                return false;
            ++at;
            skipSpaces();
            if (!quotedValue())
                return false;
        }
    }

    bool quotedValue() noexcept
    {
        if (at == end || (*at != '"' && *at != '\''))
            return false;
        // The opening quote decides which one closes, so the other kind is plain text inside:
        // "it's" is one value.
        const char quote = *at++;
        while (at < end)
        {
            if (*at == quote)
            {
                ++at;
                return true;
            }
            if (*at == '&')
            {
                if (!reference())
                    return false;
            }
            else
                ++at;
        }
        return false;
    }

    // "</name>", with spaces allowed before the ">".
    bool endTag() noexcept
    {
        // The caller has already matched "</", so these two characters exist.
        at += 2;
        if (!name())
            return false;
        skipSpaces();
        if (!startsWith(">"))
            return false;
        ++at;
        return true;
    }

    // One of the five predefined entities, or a character reference to a Unicode scalar value.
    bool reference() noexcept
    {
        // The semicolon is part of each match: "&amp" without it fails, as does any entity a
        // document might define for itself.
        for (const char* entity : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith(entity))
            {
                at += std::strlen(entity);
                return true;
            }
        if (!startsWith("&#"))
            return false;
        at += 2;
        const bool hex = at < end && (*at == 'x' || *at == 'X');
        if (hex)
            ++at;
        unsigned long value = 0;
        int digits = 0;
        for (; at < end && *at != ';'; ++at, ++digits)
        {
            const int digit = hex ? hexDigitValue(*at) : (*at >= '0' && *at <= '9' ? *at - '0' : -1);
            // Eight digits at most, leading zeros included, keep value within 32 bits whatever the
            // base, so it cannot wrap round into the valid range.
            if (digit < 0 || digits == 8)
                return false;
            value = value * (hex ? 16u : 10u) + static_cast<unsigned long>(digit);
        }
        // Refuses a missing semicolon, an empty "&#;", zero, the surrogates and anything beyond
        // Unicode. "&#x41;" arrives with two digits and 4 * 16 + 1 = 65, and passes.
        if (at == end || digits == 0 || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        ++at;
        return true;
    }

    // The next character to read; it never goes beyond end.
    const char* at;
    const char* end;
};
} // namespace

bool isPlainXmlDocument(const char* text, std::size_t length, int maxNesting) noexcept
{
    return PlainXmlScanner(text, length).document(maxNesting);
}

bool isWellFormedUtf8(const char* text, std::size_t length) noexcept
{
    // Unsigned, so that bytes from 0x80 up compare as 128 to 255 even where char is signed.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // How many bytes follow the lead byte. Leads 0xc0 and 0xc1 could only begin overlong
        // forms, so they fall through to the refusal along with stray continuation bytes and
        // everything above 0xf4.
        std::size_t extra;
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            if (c == 0xe0)
                low = 0xa0; // no overlong forms
            else if (c == 0xed)
                high = 0x9f; // no surrogates
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f; // nothing above U+10FFFF
        }
        else
            return false;
        // The length test comes first, so a sequence cut short is refused before its missing bytes
        // are read: e2 82 ac needs three bytes, and two left give 2 <= 2.
        if (length - i <= extra || s[i + 1] < low || s[i + 1] > high)
            return false;
        // The second byte has had its narrower test, so this starts at the third.
        for (std::size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool stateBlockIsSafeToRead(const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;
    // Assembled byte by byte, lowest first, so neither the block's alignment nor the machine's
    // byte order matters. The casts come before the shifts so that a high top byte does not reach
    // an int's sign bit.
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto word = [bytes](int offset)
    {
        return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8)
            | (static_cast<std::uint32_t>(bytes[offset + 2]) << 16)
            | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
    };
    // The framework reads the length as a signed number and ignores the block unless it is positive.
    const auto lengthField = word(4);
    if (word(0) != 0x21324356u || lengthField == 0 || lengthField > 0x7fffffffu)
        return true;
    const auto available = static_cast<std::size_t>(sizeInBytes - 8);
    // The field may claim more than the block holds, and the smaller figure wins: a claim of 500
    // in a block of 108 bytes gives 100.
    const auto length = lengthField < available ? static_cast<std::size_t>(lengthField) : available;
    const auto* text = reinterpret_cast<const char*>(bytes + 8);
    // The reader stops at the first zero byte; whatever follows it is never decoded.
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, length));
    const auto readable = zero != nullptr ? static_cast<std::size_t>(zero - text) : length;
    // The scanner steps over non-ASCII bytes in text and values without judging them, so it relies
    // on the UTF-8 check. Empty text fails in the scanner, having no element.
    return isWellFormedUtf8(text, readable) && isPlainXmlDocument(text, readable, maxStateNesting);
}

juce::ValueTree repairedState(const juce::ValueTree& restored, const std::vector<CurrentValue>& current)
{
    // A ValueTree is a handle to shared data, so without a real copy the edits below would show in
    // the caller's tree.
    auto tree = restored.createCopy();

    // Each child is a handle too, so changing it changes tree. Only the root's direct children are
    // visited.
    for (auto child : tree)
    {
        juce::NamedValueSet firstOfEach;
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName(i);
            // The lookup by name gives the first copy, so value="1" value="2" leaves a single
            // entry holding 1, and the sizes then differ.
            if (!firstOfEach.contains(name))
                firstOfEach.set(name, child.getProperty(name));
        }
        if (firstOfEach.size() != child.getNumProperties())
        {
            // Everything goes before the kept values return: setting a property over its
            // duplicates would leave the later copies in place.
            child.removeAllProperties(nullptr);
            for (const auto& property : firstOfEach)
                child.setProperty(property.name, property.value, nullptr);
        }
    }

    // Runs after the duplicates are gone, so the value tested here is the one that stays.
    for (const auto& [id, value] : current)
    {
        bool named = false;
        for (auto child : tree)
        {
            if (child.getProperty("id").toString() != id)
                continue;
            // Set before the value is looked at, so a child that is present is never appended a
            // second time. The loop runs on, and further children with the same ID are mended too.
            named = true;
            if (child.hasProperty("value") && std::isnan(static_cast<double>(child.getProperty("value"))))
                child.setProperty("value", value, nullptr);
        }

        if (!named)
        {
            // PARAM, id and value are the names the framework's parameter tree uses for its own
            // children, so it recognises this one as the parameter's.
            juce::ValueTree child("PARAM");
            child.setProperty("id", id, nullptr);
            child.setProperty("value", value, nullptr);
            tree.appendChild(child, nullptr);
        }
    }
    return tree;
}
