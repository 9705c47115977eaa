// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-presets: the factory preset table turned into what the build and the guide ship.
//
//   oveska-presets lv2 PLUGIN-URI OUTDIR   presets.ttl for the LV2 bundle, and presets.manifest,
//                                          the lines the bundle's manifest.ttl gains for them
//   oveska-presets guide                   the guide's list of presets, as Markdown
//
// It runs the plug-in's own processor, so an LV2 preset holds exactly the state the plug-in saves
// for those values, as its LV2 wrapper stores it; and it stops with an error on a preset value
// that the plug-in would not keep as written.
#include "audio/QuentalOveskaProcessor.h"
#include "presets/FactoryPresets.h"

#include <iostream>

namespace
{
struct PresetError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The processor's saved state for one preset, checked value by value.
juce::MemoryBlock stateOf(const FactoryPreset& preset)
{
    QuentalOveskaProcessor processor;
    const auto values = presetValues(preset);
    const auto settings = presetSettings(preset);
    for (std::size_t i = 0; i < Params::count; ++i)
    {
        const auto& setting = settings[i];
        auto* parameter = processor.apvts.getParameter(setting.id);
        if (parameter == nullptr)
            throw PresetError("the plug-in has no parameter " + setting.id.toStdString());
        const auto wanted = values[i];
        parameter->setValueNotifyingHost(parameter->convertTo0to1(wanted));
        const auto kept = parameter->convertFrom0to1(parameter->getValue());
        const auto step = juce::jmax(parameter->getNormalisableRange().interval, 1.0e-3f);
        if (std::abs(kept - wanted) > 0.01f * step)
            throw PresetError(std::string(preset.name) + ": " + setting.id.toStdString() + "="
                              + setting.text.toStdString() + " is kept as "
                              + parameter->getCurrentValueAsText().toStdString()
                              + "; give a value on the parameter's step and within its range");
    }
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

// Names become file names and URIs; descriptions sit on one line of Turtle, Markdown and a man page.
void checkTable()
{
    juce::StringArray seen;
    for (const auto& preset : factoryPresets)
    {
        const juce::String name(preset.name);
        if (name.isEmpty() || name.trim() != name
            || !name.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -"))
            throw PresetError("preset name '" + name.toStdString() + "': use letters, digits, spaces and hyphens");
        if (seen.contains(name, true) || seen.contains(presetSlug(preset), true))
            throw PresetError("two presets are named '" + name.toStdString() + "'");
        seen.add(name);
        seen.add(presetSlug(preset));
        const juce::String description(preset.description);
        if (description.isEmpty() || description.containsAnyOf("\"\\\n\r|") || !description.endsWithChar('.'))
            throw PresetError(name.toStdString()
                              + ": the description is one sentence ending in a full stop, without quotes, "
                                "backslashes or bars");
    }
}

int writeLv2(const juce::String& pluginUri, const juce::File& outDir)
{
    if (!outDir.createDirectory())
        throw PresetError("cannot create " + outDir.getFullPathName().toStdString());

    // JUCE's LV2 wrapper keeps the processor's state under this property, as its own text
    // encoding of the bytes, and restores a preset from it.
    const auto stateProperty = pluginUri + ":StateString";
    juce::String presets, manifest;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
               "\n"
               "<"
            << stateProperty
            << ">\n"
               "\ta rdf:Property ;\n"
               "\trdfs:label \"state string\" ;\n"
               "\trdfs:comment \"The plug-in's saved state, as its LV2 wrapper encodes it.\" ;\n"
               "\trdfs:range xsd:string .\n";
    manifest << "\n";

    for (const auto& preset : factoryPresets)
    {
        const auto uri = pluginUri + "/presets/" + presetSlug(preset);
        const auto description = juce::String(preset.description);
        presets << "\n<" << uri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label \"" << preset.name << "\" ;\n"
                << "\trdfs:comment \"" << description << "\" ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << stateProperty << "> \"" << stateOf(preset).toBase64Encoding() << "\"\n"
                << "\t] .\n";
        // Hosts find a preset through the manifest and read the rest from the file it points to.
        manifest << "<" << uri << ">\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:label \"" << preset.name << "\" ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n\n";
    }

    for (const auto& [name, text] :
         { std::pair { "presets.ttl", presets }, std::pair { "presets.manifest", manifest } })
        if (!outDir.getChildFile(name).replaceWithText(text, false, false, "\n"))
            throw PresetError("cannot write " + outDir.getChildFile(name).getFullPathName().toStdString());
    return 0;
}

juce::String percent(float value)
{
    return presetNumberText(value) + " %";
}

// One row per preset, in the table's order.
int writeGuide()
{
    juce::String md;
    md << "| Preset | What it is for | Echo | Feedback | Duck |\n"
       << "|---|---|---|---|---|\n";
    for (const auto& preset : factoryPresets)
    {
        const auto v = presetValues(preset);
        const auto note = Params::division.texts[static_cast<std::size_t>(v[Params::division])];
        auto echo = v[Params::sync] > 0.5f ? juce::String(note) + " note" : presetNumberText(v[Params::timeMs]) + " ms";
        if (v[Params::pingPong] > 0.5f)
            echo << ", ping-pong";
        if (v[Params::wobble] > 0.0f)
            echo << ", wobble " << percent(v[Params::wobble]);
        const auto duck = v[Params::duck] > 0.0f
            ? percent(v[Params::duck]) + " from " + presetNumberText(v[Params::threshold]) + " dB, back in "
                + presetNumberText(v[Params::release]) + " ms"
            : juce::String("off");
        md << "| **" << preset.name << "** | " << preset.description << " | " << echo << " | "
           << percent(v[Params::feedback]) << " | " << duck << " |\n";
    }
    std::cout << md << std::flush;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String command = argc > 1 ? argv[1] : "";
    try
    {
        checkTable();
        if (command == "lv2" && argc == 4)
            return writeLv2(argv[2], juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]));
        if (command == "guide" && argc == 2)
            return writeGuide();
    }
    catch (const PresetError& error)
    {
        std::cerr << "oveska-presets: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: oveska-presets lv2 PLUGIN-URI OUTDIR\n"
                 "       oveska-presets guide\n";
    return 2;
}
