// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ModuleSearch.h"

namespace render
{
juce::Array<juce::File> moduleCandidates(const juce::File& toolFolder, const juce::File& home)
{
    const juce::String bundle = "QuentaLabs Oveska.vst3";
    juce::Array<juce::File> candidates;

    const auto note = toolFolder.getChildFile(moduleNoteName);
    if (note.existsAsFile())
    {
        // The first line only: a trailing newline, or anything after it, is not part of the path.
        const auto named = note.loadFileAsString().upToFirstOccurrenceOf("\n", false, false);
        if (named.isNotEmpty())
            candidates.add(toolFolder.getChildFile(named));
    }
    candidates.add(toolFolder.getSiblingFile("lib").getChildFile("vst3").getChildFile(bundle));
    candidates.add(home.getChildFile(".vst3").getChildFile(bundle));
    candidates.add(juce::File("/usr/local/lib/vst3").getChildFile(bundle));
    candidates.add(juce::File("/usr/lib/vst3").getChildFile(bundle));
    return candidates;
}
} // namespace render
