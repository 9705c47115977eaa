// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-render: runs audio files through the built .vst3 module via JUCE's VST3 hosting, as a
// DAW's offline bounce does, so that what comes out is what a user would hear.
#include "render/ArgumentParser.h"
#include "render/HostedParameters.h"
#include "render/ModuleSearch.h"
#include "render/Renderer.h"
#include "render/Usage.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

namespace
{
// The tool itself, links resolved: a link to it in another folder still finds its own module.
juce::File toolFolder()
{
    return juce::File("/proc/self/exe").getLinkedTarget().getParentDirectory();
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto parsed = render::parseArguments(args);
    if (!parsed.options)
    {
        std::cerr << "oveska-render: " << parsed.error << " (see oveska-render --help)" << std::endl;
        return render::exitUsage;
    }
    const auto& options = *parsed.options;
    if (options.showHelp)
    {
        std::cout << render::usageText() << std::flush;
        return 0;
    }
    if (options.listPresets)
    {
        std::cout << render::presetListText() << std::flush;
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << render::versionText(OVESKA_VERSION) << std::flush;
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    auto module = juce::File::getCurrentWorkingDirectory().getChildFile(options.pluginPath);
    if (options.pluginPath.isEmpty())
    {
        const auto candidates
            = render::moduleCandidates(toolFolder(), juce::File::getSpecialLocation(juce::File::userHomeDirectory));
        const auto found = std::find_if(candidates.begin(), candidates.end(), [](auto& f) { return f.exists(); });
        if (found == candidates.end())
        {
            juce::StringArray places;
            for (const auto& candidate : candidates)
                places.add(candidate.getFullPathName());
            std::cerr << "oveska-render: no plug-in module at " << places.joinIntoString(", nor at ")
                      << " (install it, or give --plugin PATH)" << std::endl;
            return render::exitFailure;
        }
        module = *found;
    }
    try
    {
        render::renderFile(options, module, std::cout);
        return 0;
    }
    catch (const render::RenderError& error)
    {
        std::cout.flush();
        std::cerr << "oveska-render: " << error.what() << std::endl;
        return error.exitStatus;
    }
    catch (const std::exception& error)
    {
        std::cerr << "oveska-render: unexpected failure: " << error.what() << std::endl;
        return render::exitFailure;
    }
}
