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

// The same check on a block in the framework's binary wrapping (magic, length, text, zero byte).
// Blocks that are not in that wrapping are left to the framework's own checks.
bool stateBlockNestsTooDeeply(const void* data, int sizeInBytes) noexcept;
