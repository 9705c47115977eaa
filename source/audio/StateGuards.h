// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <utility>
#include <vector>

// Checks on saved state before the framework's XML reader sees it. That reader was written for
// trusted files: its parser, the tree built from it and their destructors recurse once per nesting
// level; it expands entities from a document type declaration without limit; it loops for ever on
// a processing instruction between elements; and it reads past the end of the text on a character
// or a hexadecimal character reference cut short. Any of these takes the host down with it, so a
// block is handed over only when it is plain, well-formed XML of the kind the plug-in writes.

// Deepest element nesting a saved block may have; ours nests two levels.
inline constexpr int maxStateNesting = 100;

// True when the text (up to its first zero byte) is one XML element, possibly after a declaration,
// comments and processing instructions: ASCII names, quoted attribute values, text, comments and
// CDATA sections, the five predefined entities and numeric character references only, every
// element closed and nested at most maxNesting deep. What follows the element is not read.
bool isPlainXmlDocument(const char* text, std::size_t length, int maxNesting) noexcept;

// True when the bytes are well-formed UTF-8.
bool isWellFormedUtf8(const char* text, std::size_t length) noexcept;

// Both checks on a block in the framework's binary wrapping (magic, length, text, zero byte), on
// the text up to its first zero byte, where the framework's reader stops: true when what it would
// read is safe to hand to it. Blocks that are not in that wrapping are left to the framework's own
// checks, which ignore them.
bool stateBlockIsSafeToRead(const void* data, int sizeInBytes) noexcept;

// A parameter's ID and its current value in its own units.
using CurrentValue = std::pair<juce::String, float>;

// The tree a restored document gives, put right before the framework's parameter tree takes it;
// `current` holds every parameter in host order. The framework would misread three things:
// - An element may repeat an attribute. The tree keeps every copy and reads the first, but saves
//   only the last, so the next restore would read another value: the first copy is kept alone.
// - "nan" reads as a number that no range can hold: that value is unreadable, so the current one
//   takes its place.
// - A parameter the document does not name keeps its current value. Left to itself, the framework
//   appends a child without a value for it, and reading that child sets the default: so a child
//   holding the current value is appended instead.
// Everything else stays as the document has it. `restored` itself is left untouched.
juce::ValueTree repairedState(const juce::ValueTree& restored, const std::vector<CurrentValue>& current);
