#pragma once

#include <cstddef>

// Checks on saved state that the framework's XML reader does not make. Its parser, the tree built
// from it and their destructors all recurse once per nesting level, so a corrupt or hostile block
// nested deeply enough would overflow the stack and take the host down with it.

// Deepest element nesting a saved block may have; ours nests two levels.
inline constexpr int maxStateNesting = 100;

// True when the XML text nests elements deeper than the limit. Comments, CDATA sections,
// processing instructions and declarations are skipped; the scan is linear and never recurses.
bool xmlNestsDeeperThan(const char* text, std::size_t length, int limit) noexcept;

// True when the bytes are well-formed UTF-8. The framework's XML reader trusts the lead byte of a
// multi-byte character and steps over the end of the text when the character is cut short.
bool isWellFormedUtf8(const char* text, std::size_t length) noexcept;

// Both checks on a block in the framework's binary wrapping (magic, length, text, zero byte):
// true when the text the framework would read is safe to hand to it. Blocks that are not in that
// wrapping are left to the framework's own checks.
bool stateBlockIsSafeToRead(const void* data, int sizeInBytes) noexcept;
