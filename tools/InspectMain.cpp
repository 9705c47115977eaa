// oveska-inspect: loads a .vst3 bundle through JUCE's VST3 hosting, as a DAW does, and prints
// what the host sees. `make install` runs it on the installed copy.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
// Hands back 1 so that main can report and leave in one statement; status 2 is kept for wrong
// usage.
int fail(const juce::String& message)
{
    std::cerr << "oveska-inspect: " << message << std::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // There are no options, so an argument with a leading dash, --help included, gets the usage
    // text. A path that starts with a dash can still be given as ./-name.
    if (argc != 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::cerr << "usage: oveska-inspect PATH/TO/QuentaLabs\\ Oveska.vst3" << std::endl;
        return 2;
    }
    // Declared before the format manager and the instance, so it is destroyed after them: hosting
    // needs JUCE's message manager for as long as they live.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!bundle.exists())
        return fail("no such module: " + bundle.getFullPathName());

    // The manager owns the format it is given and deletes it. As the sole one added, it is format
    // 0 below.
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
        return fail("the host found no plug-in in " + bundle.getFullPathName());

    // A module can hold several plug-ins; the first one found is described and created. d refers
    // into found.
    const auto& d = *found[0];
    juce::String error;
    auto instance = formats.createPluginInstance(d, 48000.0, 512, error);
    if (instance == nullptr)
        return fail("the host could not create an instance: " + error);

    std::cout << "Module     " << bundle.getFullPathName() << "\n"
              << "Plug-in    " << d.name << " " << d.version << " by " << d.manufacturerName << "\n"
              << "Category   " << d.category << " (" << d.pluginFormatName << ")\n"
              << "Buses      " << instance->getMainBusNumInputChannels() << " in, "
              << instance->getMainBusNumOutputChannels() << " out\n"
              << "Tail       " << instance->getTailLengthSeconds() << " s\n"
              << "Parameters " << instance->getParameters().size() << "\n";
    // Numbered from 1 for the reader, so the host's parameter 0 prints as 1.
    int index = 0;
    for (auto* p : instance->getParameters())
        std::cout << juce::String(++index).paddedLeft(' ', 5) << "  " << p->getName(40).paddedRight(' ', 12)
                  << p->getCurrentValueAsText() << " " << p->getLabel() << "\n";
    std::cout.flush();
    return 0;
}
