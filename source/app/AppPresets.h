// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct FactoryPreset;

// The presets of the app's strip: the factory presets from the one table, and .vstpreset files,
// read and written as VST3 hosts do, so that a file moves freely between the app and any host.
namespace AppPresets
{
// Oveska's VST3 processor class, as .vstpreset files name it.
juce::String oveskaClassId();

// Sets the preset's twelve values, each as a user would type it into a host, so the app lands on
// exactly the values the VST3's own factory preset files hold. Returns what failed, or nothing.
juce::String apply(juce::AudioProcessor& processor, const FactoryPreset& preset);

// Loads a .vstpreset, Oveska's own or one a host saved; returns what is wrong with it, if anything.
// A file that cannot be used changes nothing.
juce::String load(juce::AudioProcessor& processor, const juce::File& file);

// Saves the current settings as a .vstpreset that the VST3 loads in any host.
juce::String save(juce::AudioProcessor& processor, const juce::File& file);

// Where saving to the file a user chose writes, and whether the user must say yes first. A name
// typed without ".vstpreset" gets it added (never in place of a dot of its own); a preset that
// exists is replaced only after a yes, whichever way its name was typed.
struct SaveTarget
{
    juce::File file;
    bool askFirst = false;
};
SaveTarget saveTarget(const juce::File& chosen);

// The twelve values as they stand, to see whether a control has moved since a preset was chosen.
juce::Array<float> snapshot(juce::AudioProcessor& processor);
} // namespace AppPresets
