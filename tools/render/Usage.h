// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// What `oveska-render --help` prints and the man page says are one text, kept in Usage.cpp:
// the help shows its synopsis, description, options and exit status; the man page all of it.
juce::String usageText();

// The man page, oveska-render(1), in man(7) markup; `version` is the build's.
juce::String manPage(const juce::String& version);

// `oveska-render --version`: the name, the version, and the licence in one line.
juce::String versionText(const juce::String& version);

// `oveska-render --list-presets`: one line per factory preset, its name and its description.
juce::String presetListText();
} // namespace render
