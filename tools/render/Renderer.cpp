// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Renderer.h"

#include "HostedParameters.h"
#include "Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace render
{
namespace
{
// A transport playing from the start of the file, as a DAW's offline bounce does. The tempo is
// reported only when one was given, so that the plug-in's own fallback can be heard too.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead(double sampleRate, std::optional<double> bpm)
        : rate(sampleRate)
        , tempo(bpm)
    {
    }

    void advance(int numSamples) { position += numSamples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(position);
        info.setTimeInSeconds((double)position / rate);
        if (tempo)
        {
            info.setBpm(*tempo);
            info.setTimeSignature(TimeSignature {});
            info.setPpqPosition((double)position / rate * *tempo / 60.0);
        }
        return info;
    }

private:
    double rate;
    std::optional<double> tempo;
    juce::int64 position = 0;
};

// Drawn on stderr only when it is a terminal, and only once a render has run long enough for
// anyone to wait on it.
class ProgressBar
{
public:
    explicit ProgressBar(juce::int64 totalSamples)
        : enabled(::isatty(STDERR_FILENO) != 0)
        , total(std::max<juce::int64>(1, totalSamples))
    {
    }

    ~ProgressBar() { clear(); }

    void update(juce::int64 done)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (!enabled || now - startMs < 500.0 || now - lastDrawMs < 100.0)
            return;
        lastDrawMs = now;
        const double fraction = juce::jlimit(0.0, 1.0, (double)done / (double)total);
        const int filled = juce::roundToInt(fraction * width);
        std::cerr << "\r[" << juce::String::repeatedString("#", filled)
                  << juce::String::repeatedString(".", width - filled) << "] " << juce::roundToInt(fraction * 100.0)
                  << "% " << std::flush;
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::cerr << "\r" << juce::String::repeatedString(" ", width + 8) << "\r" << std::flush;
        drawn = false;
    }

private:
    static constexpr int width = 40;
    bool enabled;
    juce::int64 total;
    double startMs = juce::Time::getMillisecondCounterHiRes();
    double lastDrawMs = 0.0;
    bool drawn = false;
};

// An interrupted render must not leave its hidden temporary file behind. The path is copied
// into static storage because a signal handler may only make async-signal-safe calls.
char pendingTemporaryPath[4096] = {};

void removeTemporaryAndExit(int signalNumber)
{
    if (pendingTemporaryPath[0] != 0)
        ::unlink(pendingTemporaryPath);
    ::_exit(128 + signalNumber);
}

class TemporaryFileSignalGuard
{
public:
    explicit TemporaryFileSignalGuard(const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        if (path.size() < sizeof(pendingTemporaryPath))
            std::memcpy(pendingTemporaryPath, path.c_str(), path.size() + 1);
        for (auto signalNumber : signals)
            std::signal(signalNumber, removeTemporaryAndExit);
    }

    ~TemporaryFileSignalGuard()
    {
        for (auto signalNumber : signals)
            std::signal(signalNumber, SIG_DFL);
        pendingTemporaryPath[0] = 0;
    }

    TemporaryFileSignalGuard(const TemporaryFileSignalGuard&) = delete;
    TemporaryFileSignalGuard& operator=(const TemporaryFileSignalGuard&) = delete;

private:
    static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP };
};

juce::String seconds(juce::int64 samples, double rate)
{
    return juce::String((double)samples / rate, 2) + " s";
}

std::unique_ptr<juce::AudioFormatReader> openInput(const juce::File& input, const juce::String& shownPath)
{
    if (!input.exists())
        throw RenderError("no such file: " + shownPath);
    if (input.isDirectory())
        throw RenderError("the input is a folder, not an audio file: " + shownPath);
    if (!input.hasReadAccess())
        throw RenderError("cannot read " + shownPath + ": permission denied");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        throw RenderError("cannot read " + shownPath + ": not a WAV, AIFF or FLAC file, or a damaged one");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError(shownPath + " has " + juce::String(reader->numChannels)
                          + " channels; Oveska is a stereo effect: give it a mono or stereo file");
    return reader;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& module, double rate, int blockSize,
                                                      bool isDefaultModule)
{
    const auto path = module.getFullPathName();
    if (!module.exists())
        throw RenderError("no plug-in module at " + path
                          + (isDefaultModule ? " (build or install it first, or give --plugin PATH)" : juce::String()));

    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, path);
    if (found.isEmpty())
        throw RenderError("the host could not load " + path + " as a VST3 module");

    juce::String error;
    auto instance = formats.createPluginInstance(*found[0], rate, blockSize, error);
    if (instance == nullptr)
        throw RenderError("the host could not create the plug-in in " + path + ": " + error);
    if (instance->getTotalNumInputChannels() != 2 || instance->getTotalNumOutputChannels() != 2)
        throw RenderError("the plug-in in " + path + " is not a stereo-in, stereo-out effect");
    return instance;
}
} // namespace

void renderFile(const RenderOptions& options, const juce::File& module, std::ostream& out)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto input = cwd.getChildFile(options.inputPath);
    const auto output = cwd.getChildFile(options.outputPath);

    if (!output.hasFileExtension(".wav;.wave"))
        throw RenderError("the output is a WAV file, so its name must end in .wav: " + options.outputPath, exitUsage);
    if (output == input)
        throw RenderError("the output would overwrite the input: " + options.outputPath, exitUsage);
    if (output.isDirectory())
        throw RenderError("the output is a folder: " + options.outputPath);
    if (!output.getParentDirectory().isDirectory())
        throw RenderError("no such folder for the output: " + output.getParentDirectory().getFullPathName());

    const auto reader = openInput(input, options.inputPath);
    const double rate = reader->sampleRate;
    const juce::int64 inputLength = reader->lengthInSamples;
    const bool mono = reader->numChannels == 1;
    const int blockSize = options.blockSize;

    const auto instance = loadPlugin(module, rate, blockSize, options.pluginPath.isEmpty());
    HostedParameters parameters(*instance);
    juce::String presetShown;
    if (options.factoryPreset != nullptr)
    {
        if (const auto error = applyFactoryPreset(parameters, *options.factoryPreset); error.isNotEmpty())
            throw RenderError(error);
        presetShown = juce::String(options.factoryPreset->name) + " (factory preset)";
    }
    else if (options.presetFile.isNotEmpty())
    {
        const auto file = cwd.getChildFile(options.presetFile);
        loadVstPresetFile(*instance, file, options.presetFile);
        presetShown = file.getFullPathName();
    }
    for (const auto& setting : options.settings)
        if (const auto error = parameters.set(setting.id, setting.value); error.isNotEmpty())
            throw RenderError(error, exitUsage);

    out << "Input    " << options.inputPath << ": " << reader->getFormatName() << ", " << reader->bitsPerSample
        << "-bit" << (reader->usesFloatingPointData ? " float" : "") << ", " << reader->numChannels << " ch, " << rate
        << " Hz, " << seconds(inputLength, rate) << "\n";
    if (mono)
        out << "Mono input: processed as dual mono (the same signal left and right), written as stereo\n";
    out << "Plug-in  " << instance->getName() << " " << instance->getPluginDescription().version << ", "
        << module.getFullPathName() << "\n";
    if (presetShown.isNotEmpty())
        out << "Preset   " << presetShown << "\n";
    out << "Settings " << parameters.describe()
        << (options.bpm ? "  at " + juce::String(*options.bpm) + " BPM" : juce::String("  (no host tempo)")) << "\n"
        << std::flush;

    // An automatic tail stops at the plug-in's own promise (within reason); a fixed one is
    // whatever was asked for.
    const double reportedTail = instance->getTailLengthSeconds();
    const double tailLimit
        = std::isfinite(reportedTail) ? juce::jlimit(0.0, maxAutomaticTailSeconds, reportedTail) : 0.0;
    const auto tailCap = (juce::int64)std::llround((options.tailSeconds ? *options.tailSeconds : tailLimit) * rate);
    const auto quietHold = (juce::int64)std::llround(std::min(longestEchoGapSeconds, tailLimit) * rate);

    juce::TemporaryFile temporary(output, juce::TemporaryFile::useHiddenFile);
    const TemporaryFileSignalGuard signalGuard(temporary.getFile());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
            throw RenderError("cannot write in " + output.getParentDirectory().getFullPathName() + ": "
                              + stream->getStatus().getErrorMessage());
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            throw RenderError("cannot write a 32-bit float WAV at " + juce::String(rate) + " Hz");
        stream.release(); // the writer owns it now
    }
    auto write = [&](juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        if (!writer->writeFromAudioSampleBuffer(buffer, startSample, numSamples))
            throw RenderError("could not write " + options.outputPath + " (disk full?)");
    };

    RenderPlayHead playHead(rate, options.bpm);
    instance->setPlayHead(&playHead);
    instance->setNonRealtime(true);
    instance->prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    auto process = [&](int numSamples)
    {
        midi.clear();
        instance->processBlock(block, midi);
        playHead.advance(numSamples);
    };

    ProgressBar progress(inputLength + tailCap);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < inputLength;)
    {
        const int n = (int)std::min<juce::int64>(blockSize, inputLength - position);
        block.setSize(2, n, false, false, true);
        if (!reader->read(&block, 0, n, position, true, true))
            throw RenderError("could not read " + options.inputPath + " at " + seconds(position, rate));
        if (mono)
            block.copyFrom(1, 0, block, 0, 0, n);
        process(n);
        write(block, 0, n);
        position += n;
        progress.update(position);
    }

    // An automatic tail is kept in memory until its end is known, so that it can stop at the last
    // audible sample rather than after the quiet stretch that proved the echoes had gone.
    juce::AudioBuffer<float> pending(2, options.tailSeconds ? 0 : (int)tailCap);
    juce::int64 rendered = 0;
    juce::int64 audibleEnd = 0;
    while (rendered < tailCap)
    {
        const int n = (int)std::min<juce::int64>(blockSize, tailCap - rendered);
        block.setSize(2, n, false, false, true);
        block.clear();
        process(n);
        if (options.tailSeconds)
            write(block, 0, n);
        else
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                pending.copyFrom(channel, (int)rendered, block, channel, 0, n);
                const auto* samples = block.getReadPointer(channel);
                for (int i = n; --i >= 0;)
                    if (std::abs(samples[i]) > silenceThreshold)
                    {
                        audibleEnd = std::max(audibleEnd, rendered + i + 1);
                        break;
                    }
            }
        }
        rendered += n;
        progress.update(inputLength + rendered);
        if (!options.tailSeconds && rendered - audibleEnd >= quietHold)
            break;
    }
    const auto tailLength = options.tailSeconds ? tailCap : audibleEnd;
    if (!options.tailSeconds)
        write(pending, 0, (int)tailLength);

    instance->releaseResources();
    instance->setPlayHead(nullptr);
    const double elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) * 0.001;
    progress.clear();

    const auto totalLength = inputLength + tailLength;
    writer.reset(); // writes the final header and closes the file
    if (temporary.getFile().getSize() < totalLength * 8)
        throw RenderError("could not finish writing " + options.outputPath);
    if (!temporary.overwriteTargetFileWithTemporary())
        throw RenderError("could not move the finished render to " + options.outputPath);

    const double renderedSeconds = (double)(inputLength + rendered) / rate;
    out << "Output   " << options.outputPath << ": WAV, 32-bit float, 2 ch, " << rate << " Hz, "
        << seconds(totalLength, rate) << " (" << (options.tailSeconds ? "fixed" : "automatic") << " tail "
        << seconds(tailLength, rate) << ")\n"
        << "Rendered " << juce::String(renderedSeconds, 2) << " s of audio in " << juce::String(elapsedSeconds, 2)
        << " s: " << juce::String(renderedSeconds / std::max(elapsedSeconds, 1.0e-6), 1) << "x real time\n"
        << std::flush;
}
} // namespace render
