// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-vst3-presets: the factory presets as .vstpreset files, one per preset, named after it.
//
//   oveska-vst3-presets MODULE.vst3 OUTDIR
//
// Each is made by the built module itself: loaded through JUCE's VST3 hosting as a DAW loads it,
// set to the preset's values as a user types them, and saved by the VST3 SDK's preset code. OUTDIR
// ends up holding exactly these files.
#include "render/HostedParameters.h"
#include "render/Presets.h"

#include <iostream>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "oveska-vst3-presets: " << message << std::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: oveska-vst3-presets MODULE.vst3 OUTDIR" << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto module = cwd.getChildFile(juce::String::fromUTF8(argv[1]));
    const auto outDir = cwd.getChildFile(juce::String::fromUTF8(argv[2]));

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, module.getFullPathName());
    if (found.size() != 1)
        return fail("no single plug-in in " + module.getFullPathName());

    // A preset renamed or dropped from the table must not linger beside the others.
    outDir.deleteRecursively();
    if (!outDir.createDirectory())
        return fail("cannot create " + outDir.getFullPathName());

    for (const auto& preset : factoryPresets)
    {
        // A fresh instance each time: nothing but the preset's values differs from the defaults.
        juce::String error;
        auto instance = vst3.createInstanceFromDescription(*found[0], 48000.0, 512, error);
        if (instance == nullptr)
            return fail("the host could not create the plug-in: " + error);
        render::HostedParameters parameters(*instance);
        if (const auto problem = render::applyFactoryPreset(parameters, preset); problem.isNotEmpty())
            return fail(problem);

        const auto data = render::vstPresetOf(*instance);
        const auto file = outDir.getChildFile(juce::String(preset.name) + ".vstpreset");
        if (data.isEmpty() || !file.replaceWithData(data.getData(), data.getSize()))
            return fail("could not write " + file.getFullPathName());
    }
    std::cout << "Made " << numFactoryPresets << " presets in " << outDir.getFullPathName() << std::endl;
    return 0;
}
