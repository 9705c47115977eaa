// oveska-render: runs audio files through the built .vst3 module via JUCE's VST3 hosting, as a
// DAW's offline bounce does, so that what comes out is what a user would hear.
#include "render/ArgumentParser.h"
#include "render/HostedParameters.h"
#include "render/Renderer.h"
#include "render/Usage.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Without --plugin: the module built beside this tool while it runs from the build folder, so a
// fresh build renders with itself; anywhere else, the copy `make install` put in place.
juce::File defaultModule()
{
    const auto here = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    if (here == juce::File(OVESKA_RENDER_BUILD_DIR))
        return juce::File(OVESKA_VST3_BUNDLE);
    const juce::String installDir = OVESKA_VST3_INSTALL_DIR;
    const auto dir = installDir.isNotEmpty()
        ? juce::File(installDir)
        : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3");
    return dir.getChildFile(juce::File(OVESKA_VST3_BUNDLE).getFileName());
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

    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto module = options.pluginPath.isEmpty()
        ? defaultModule()
        : juce::File::getCurrentWorkingDirectory().getChildFile(options.pluginPath);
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
