#include "StateGuards.h"

#include <cstdint>
#include <cstring>

namespace
{
bool startsWith(const char* at, const char* end, const char* prefix) noexcept
{
    const auto n = std::strlen(prefix);
    return static_cast<std::size_t>(end - at) >= n && std::memcmp(at, prefix, n) == 0;
}

// Position just after the first occurrence of the terminator, or the end.
const char* skipPast(const char* at, const char* end, const char* terminator) noexcept
{
    const auto n = std::strlen(terminator);
    for (; at + n <= end; ++at)
        if (std::memcmp(at, terminator, n) == 0)
            return at + n;
    return end;
}
} // namespace

bool xmlNestsDeeperThan(const char* text, std::size_t length, int limit) noexcept
{
    const char* at = text;
    const char* const end = text + length;
    int depth = 0;
    while (at < end)
    {
        if (*at != '<')
        {
            ++at;
            continue;
        }
        if (startsWith(at, end, "<!--"))
            at = skipPast(at + 4, end, "-->");
        else if (startsWith(at, end, "<![CDATA["))
            at = skipPast(at + 9, end, "]]>");
        else if (startsWith(at, end, "<?"))
            at = skipPast(at + 2, end, "?>");
        else if (startsWith(at, end, "<!"))
            at = skipPast(at + 2, end, ">");
        else if (startsWith(at, end, "</"))
        {
            --depth;
            at = skipPast(at + 2, end, ">");
        }
        else
        {
            // An opening tag: it nests unless it closes itself. Quoted attribute values may hold '>'.
            ++at;
            char quote = 0;
            bool selfClosing = false;
            for (; at < end; ++at)
            {
                if (quote != 0)
                {
                    if (*at == quote)
                        quote = 0;
                }
                else if (*at == '"' || *at == '\'')
                    quote = *at;
                else if (*at == '>')
                {
                    selfClosing = at[-1] == '/';
                    ++at;
                    break;
                }
            }
            if (!selfClosing && ++depth > limit)
                return true;
        }
    }
    return false;
}

bool isWellFormedUtf8(const char* text, std::size_t length) noexcept
{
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
        if (length - i <= extra || s[i + 1] < low || s[i + 1] > high)
            return false;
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
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t lengthField = static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8)
        | (static_cast<std::uint32_t>(bytes[6]) << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    const auto available = static_cast<std::size_t>(sizeInBytes - 8);
    const auto length = lengthField < available ? static_cast<std::size_t>(lengthField) : available;
    const auto* text = reinterpret_cast<const char*>(bytes + 8);
    return isWellFormedUtf8(text, length) && !xmlNestsDeeperThan(text, length, maxStateNesting);
}
