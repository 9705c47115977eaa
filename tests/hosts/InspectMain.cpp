// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-inspect: proves that what `make install` put in place works, one argument per format:
//   a .vst3 bundle is loaded through JUCE's VST3 hosting, as a DAW does, and audio run through it;
//   a .lv2 bundle is loaded through lilv, as LV2 hosts do, and audio run through it;
//   any other file is taken for the standalone app: started on the X display, its window awaited,
//   left running for two seconds and closed, and it must then end by itself with status 0.
// It prints what each host sees and exits with 1 if any of them fails.
#include <juce_audio_processors/juce_audio_processors.h>

#if OVESKA_INSPECT_ALL_FORMATS
#include "AppWindowProbe.h"
#include "Lv2Host.h"
#endif

#include <algorithm>
#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
// Takes each path from the command line to an inspector chosen by its extension and turns the
// results into one exit status. The two plug-in inspectors print what their host sees, then pass a
// callable for their own API to runBurst(), and report() judges the outcome by the same rule for
// both. The app inspector leaves the work to appprobe::run() and reads its failure text. An
// inspector returns 0, or the 1 that fail() gives after writing its message to standard error.
int fail(const juce::String& message)
{
    std::cerr << "oveska-inspect: " << message << std::endl;
    return 1;
}

// A short burst through a hosted instance must come back finite, with echoes after it.
struct AudioCheck
{
    // Linear, not in decibels, and measured only after the burst itself has passed.
    float peakAfterBurst = 0.0f;
    bool finite = true;
};

// Feeds the same signal to both channels, block by block; `process` must replace the buffer's
// content with its output, which is then read from the same place. At 48000 Hz and 512 samples
// this makes 94 blocks, 48128 samples, since the last block is always run whole.
template <typename ProcessBlock> AudioCheck runBurst(double rate, int blockSize, ProcessBlock&& process)
{
    AudioCheck check;
    juce::AudioBuffer<float> buffer(2, blockSize);
    const auto total = static_cast<int>(rate); // one second: the default echo comes at 375 ms
    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = start + i;
            // The tone lasts 2000 samples, about 42 ms at 48 kHz, and silence follows. An echo at
            // 375 ms starts at sample 18000, well clear of it and well within the second.
            const auto x = t < 2000 ? 0.5f * std::sin(0.07f * static_cast<float>(t)) : 0.0f;
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        process(buffer);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample(c, i);
                // Kept apart from the peak because a NaN would not show there: std::max() with a
                // NaN as its second argument returns the first, so the peak would stay as it was.
                check.finite = check.finite && std::isfinite(y);
                // Skipping the first 4000 samples keeps the direct sound out of the peak, with
                // 2000 samples to spare after the burst. A plug-in that only passes its input
                // through therefore shows no echo.
                if (start + i > 4000)
                    check.peakAfterBurst = std::max(check.peakAfterBurst, std::abs(y));
            }
    }
    return check;
}

bool report(const AudioCheck& check)
{
    std::cout << "Audio      1 s through it: " << (check.finite ? "finite" : "NOT FINITE") << ", echo peak "
              << juce::Decibels::gainToDecibels(check.peakAfterBurst, -100.0f) << " dBFS\n";
    // The limit of 0.001 is -60 dBFS, so an output that is finite but all but silent fails too.
    // The -100 above is only the floor for printing, which keeps a peak of 0 from showing as minus
    // infinity.
    return check.finite && check.peakAfterBurst > 1.0e-3f;
}

int inspectVst3(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format, and being the only one added it is number 0.
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
        return fail("the host found no plug-in in " + bundle.getFullPathName());

    // Only the first plug-in of the module is inspected. The description belongs to `found`, which
    // must outlive this reference.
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
    int index = 0;
    for (auto* p : instance->getParameters())
        std::cout << juce::String(++index).paddedLeft(' ', 5) << "  " << p->getName(40).paddedRight(' ', 12)
                  << p->getCurrentValueAsText() << " " << p->getLabel() << "\n";

    // Rate and block size match those given to runBurst() below; the plug-in must be prepared for
    // them before its first block.
    instance->prepareToPlay(48000.0, 512);
    // Stays empty, but processBlock() takes it by reference and so needs a real object.
    juce::MidiBuffer midi;
    const auto ok
        = report(runBurst(48000.0, 512, [&](juce::AudioBuffer<float>& b) { instance->processBlock(b, midi); }));
    instance->releaseResources();
    std::cout.flush();
    return ok ? 0 : fail("the VST3 did not process audio as it should");
}

#if OVESKA_INSPECT_ALL_FORMATS
int inspectLv2(const juce::File& bundle)
{
    try
    {
        lv2host::World world(bundle.getFullPathName().toStdString());
        auto parameters = world.parameters();
        // Sorts this local copy by label, so the printed order does not depend on the order in
        // which the bundle lists the parameters.
        std::sort(parameters.begin(), parameters.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
        const auto ports = world.ports();
        const auto uis = world.uis();
        std::cout << "Bundle     " << bundle.getFullPathName() << "\n"
                  << "Plug-in    " << world.name() << " (LV2, lilv)\n"
                  << "URI        " << world.uri() << "\n"
                  << "Ports      " << ports.size() << ":";
        for (const auto& p : ports)
            std::cout << " " << p.symbol;
        std::cout << "\nEditor     " << (uis.empty() ? std::string("none") : uis[0].typeUri) << "\n";
        const auto presets = world.presets();
        std::cout << "Presets    " << presets.size() << ":";
        for (size_t i = 0; i < presets.size(); ++i)
            std::cout << (i == 0 ? " " : ", ") << presets[i].label;
        std::cout << "\nParameters " << parameters.size() << "\n";
        for (const auto& p : parameters)
            std::cout << "     " << juce::String(p.label).paddedRight(' ', 12) << p.defaultValue << " (" << p.minimum
                      << " to " << p.maximum << ")\n";

        // Declared after `world`, so it is destroyed before it, also when an exception leaves the
        // block.
        lv2host::Instance instance(world, 48000.0, 512);
        const auto ok = report(
            runBurst(48000.0, 512,
                     [&](juce::AudioBuffer<float>& b)
                     { instance.run(b.getArrayOfReadPointers(), b.getArrayOfWritePointers(), b.getNumSamples()); }));
        // What was printed so far is flushed before fail() can write to the other stream, so the
        // message follows the report it belongs to.
        std::cout.flush();
        // A wrong count is reported ahead of an audio failure, as only one message is given.
        if (parameters.size() != 12)
            return fail("the LV2 bundle lists " + juce::String((int)parameters.size()) + " parameters, not 12");
        return ok ? 0 : fail("the LV2 plug-in did not process audio as it should");
    }
    catch (const lv2host::HostError& error)
    {
        return fail(juce::String("LV2: ") + error.what());
    }
}

int inspectApp(const juce::File& app)
{
    std::cout << "App        " << app.getFullPathName() << "\n";
    if (access(app.getFullPathName().toRawUTF8(), X_OK) != 0)
        return fail(app.getFullPathName() + " is not executable");
    // Its settings go to a scratch home, not the user's.
    const juce::TemporaryFile home;
    // TemporaryFile only picks an unused path, so the folder has to be made before the app is told
    // that it is its home.
    home.getFile().createDirectory();
    appprobe::Options options;
    options.executable = app.getFullPathName().toStdString();
    options.environment = { "HOME=" + home.getFile().getFullPathName().toStdString() };
    options.runMs = 2000;
    const auto result = appprobe::run(options);
    // Done once run() has returned and the app is gone, and before the result is tested, so the
    // folder is removed after a failure as well. It must be recursive, as the app may have written
    // files there.
    home.getFile().deleteRecursively();
    // An empty text means that the window came up, the app ended after the close request and its
    // status was 0; run() fills it in each other case.
    if (!result.failure.empty())
        return fail("the standalone app: " + juce::String(result.failure));
    std::cout << "Window     \"" << result.windowTitle << "\", " << result.width << " x " << result.height
              << ", ran 2 s, closed, ended with status " << result.exitStatus << "\n";
    std::cout.flush();
    return 0;
}
#endif
} // namespace

// Exit status 2 stands for wrong usage, 1 for a failed inspection and 0 for success.
int main(int argc, char** argv)
{
    if (argc < 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::cerr << "usage: oveska-inspect \"PATH/TO/QuentaLabs Oveska.vst3\" [\"PATH/TO/QuentaLabs Oveska.lv2\"] "
                     "[PATH/TO/oveska]"
                  << std::endl;
        return 2;
    }
    // Must live through the whole loop: it sets up JUCE's message thread, which plug-in hosting
    // relies on, and shuts it down on return.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    int status = 0;
    for (int i = 1; i < argc; ++i)
    {
        // A relative path is resolved against the working directory, while an absolute one is
        // taken as it is.
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[i]));
        if (i > 1)
            std::cout << "\n";
        int result = 0;
        if (!target.exists())
            result = fail("no such file: " + target.getFullPathName());
        else if (target.hasFileExtension("vst3"))
            result = inspectVst3(target);
#if OVESKA_INSPECT_ALL_FORMATS
        else if (target.hasFileExtension("lv2"))
            result = inspectLv2(target);
        else
            result = inspectApp(target);
#else
        else
            result = fail("this build inspects VST3 modules only: " + target.getFullPathName());
#endif
        // The worst result wins and the loop goes on, so results of 0, 1 and 0 end with 1 after
        // all three were inspected.
        status = std::max(status, result);
    }
    return status;
}
