// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// Beside the tool, a one-line text file naming the module to load: the build writes one for the
// module it builds, and `make install` one for wherever it put the VST3. A package carries none.
inline constexpr const char* moduleNoteName = "oveska-render.plugin";

// The places the tool looks for the module when it is given no --plugin, first match wins:
//   1. the module named in the note beside the tool (a relative name counts from the tool's folder);
//   2. ../lib/vst3 from the tool's folder, where a package (or a /usr/local install) puts it,
//      so a packaged tool loads its own package's module before any other;
//   3. the user's ~/.vst3, then /usr/local/lib/vst3 and /usr/lib/vst3, where VST3 hosts look.
juce::Array<juce::File> moduleCandidates(const juce::File& toolFolder, const juce::File& home);
} // namespace render
