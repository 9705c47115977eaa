// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// .vstpreset files, as VST3 hosts write and read them: a header naming the plug-in's processor
// class, the chunks, and a list of them. Only the processor's state ("Comp") matters to Oveska:
// its twelve parameters are all of it, and the edit controller keeps no state of its own.
// The app reads and writes them itself; the render tool checks one here before its host loads it.
namespace VstPresetFile
{
// A VST3 class ID as a .vstpreset spells it (32 hexadecimal digits), from its four words.
juce::String classIdText(juce::uint32 w1, juce::uint32 w2, juce::uint32 w3, juce::uint32 w4);

// The class ID a preset file names in its header; empty when the file is too short to have one.
juce::String classIdOf(const juce::MemoryBlock& file);

// A preset holding `pluginState` (what the processor's getStateInformation writes) for the
// processor class `classId`.
juce::MemoryBlock write(const juce::String& classId, const juce::MemoryBlock& pluginState);

struct Reading
{
    juce::MemoryBlock pluginState; // for the processor's setStateInformation
    juce::String problem; // what is wrong with the file, for a person; empty when nothing is
};
// The plug-in state in a preset file made by a host or by the app. The framework's VST3 wrapper
// appends its own data (the host's bypass) to the state it gives hosts; that is taken off.
// A preset made for another class than `classId`, a damaged one, and one whose state is missing
// or empty are refused, saying what is wrong and where.
Reading read(const juce::MemoryBlock& file, const juce::String& classId);
} // namespace VstPresetFile
