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

    // Called after a block has been processed, so that during processBlock the position is that of
    // the block's first sample.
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
            // Seconds times beats per second: at 48000 Hz and 120 BPM, sample 96000 is 2 s in,
            // which is 4 quarter notes.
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

    // Runs when an exception unwinds the render too, so an error message does not land on a
    // half-drawn bar.
    ~ProgressBar() { clear(); }

    void update(juce::int64 done)
    {
        // Nothing is drawn in the first 500 ms, and after that at most once every 100 ms, so that
        // a small block size does not flood the terminal.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (!enabled || now - startMs < 500.0 || now - lastDrawMs < 100.0)
            return;
        lastDrawMs = now;
        // The total counts the longest possible tail, so an automatic tail that ends early leaves
        // the bar short of 100%.
        const double fraction = juce::jlimit(0.0, 1.0, (double)done / (double)total);
        const int filled = juce::roundToInt(fraction * width);
        std::cerr << "\r[" << juce::String::repeatedString("#", filled)
                  << juce::String::repeatedString(".", width - filled) << "] " << juce::roundToInt(fraction * 100.0)
                  << "% " << std::flush;
        drawn = true;
    }

    void clear()
    {
        // The widest line is the bracket, 40 cells, "] ", "100" and "% ", which is width + 8
        // characters. Spaces of that length wipe it, and the second return puts the cursor back at
        // the start.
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

// Ends with _exit rather than exit, because destructors and exit handlers are not
// async-signal-safe. The status follows the shell's convention for a death by signal: SIGINT,
// number 2, gives 130.
void removeTemporaryAndExit(int signalNumber)
{
    // An empty path means there is no file to remove.
    if (pendingTemporaryPath[0] != 0)
        ::unlink(pendingTemporaryPath);
    ::_exit(128 + signalNumber);
}

class TemporaryFileSignalGuard
{
public:
    explicit TemporaryFileSignalGuard(const juce::File& file)
    {
        // The path is copied before the handlers go in, so a signal cannot find it half written.
        // The extra byte carries the terminating zero, which makes 4095 characters the longest
        // path that fits.
        const auto path = file.getFullPathName().toStdString();
        if (path.size() < sizeof(pendingTemporaryPath))
            std::memcpy(pendingTemporaryPath, path.c_str(), path.size() + 1);
        for (auto signalNumber : signals)
            std::signal(signalNumber, removeTemporaryAndExit);
    }

    ~TemporaryFileSignalGuard()
    {
        // The handlers come out before the path is cleared, the reverse of the constructor. They
        // go back to the default action, not to whatever was installed earlier.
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
    // 72000 samples at 48000 Hz read "1.50 s".
    return juce::String((double)samples / rate, 2) + " s";
}

std::unique_ptr<juce::AudioFormatReader> openInput(const juce::File& input, const juce::String& shownPath)
{
    // The three checks go from missing to folder to unreadable so that each gets its own message;
    // the format manager would return a null reader for them without saying why.
    if (!input.exists())
        throw RenderError("no such file: " + shownPath);
    if (input.isDirectory())
        throw RenderError("the input is a folder, not an audio file: " + shownPath);
    if (!input.hasReadAccess())
        throw RenderError("cannot read " + shownPath + ": permission denied");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    // A length of zero is accepted: such a file renders nothing but the tail.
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
    // The manager takes ownership of the format. It is the only one added, so getFormat(0) below
    // is the VST3 format.
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, path);
    if (found.isEmpty())
        throw RenderError("the host could not load " + path + " as a VST3 module");

    juce::String error;
    // A module may describe several plug-ins; the first one found is used.
    auto instance = formats.createPluginInstance(*found[0], rate, blockSize, error);
    if (instance == nullptr)
        throw RenderError("the host could not create the plug-in in " + path + ": " + error);
    // Playback hands over buffers of exactly two channels, so any other layout is refused here.
    if (instance->getTotalNumInputChannels() != 2 || instance->getTotalNumOutputChannels() != 2)
        throw RenderError("the plug-in in " + path + " is not a stereo-in, stereo-out effect");
    return instance;
}
// The files of a job, checked, with the input open.
struct Job
{
    juce::File input, output;
    std::unique_ptr<juce::AudioFormatReader> reader;
    double rate = 0.0;
    juce::int64 inputLength = 0;
    bool mono = false;
};

Job openFiles(const RenderOptions& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    Job job;
    // getChildFile() returns an absolute path unchanged, so the user may give either a relative or
    // an absolute one.
    job.input = cwd.getChildFile(options.inputPath);
    job.output = cwd.getChildFile(options.outputPath);

    // The output is checked before the input is opened, so a bad name fails early. The first two
    // refusals carry exitUsage because the command line alone is at fault; the later ones depend
    // on what is on the disk.
    if (!job.output.hasFileExtension(".wav;.wave"))
        throw RenderError("the output is a WAV file, so its name must end in .wav: " + options.outputPath, exitUsage);
    if (job.output == job.input)
        throw RenderError("the output would overwrite the input: " + options.outputPath, exitUsage);
    if (job.output.isDirectory())
        throw RenderError("the output is a folder: " + options.outputPath);
    if (!job.output.getParentDirectory().isDirectory())
        throw RenderError("no such folder for the output: " + job.output.getParentDirectory().getFullPathName());

    job.reader = openInput(job.input, options.inputPath);
    job.rate = job.reader->sampleRate;
    job.inputLength = job.reader->lengthInSamples;
    // Kept because the render always runs in stereo: renderInput uses this to copy the left
    // channel to the right.
    job.mono = job.reader->numChannels == 1;
    return job;
}

// The plug-in, loaded for the job and set up as asked: the preset first, then every --set.
struct ConfiguredPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String presetShown; // empty without a preset
    juce::String settingsShown;
};

ConfiguredPlugin configurePlugin(const Job& job, const RenderOptions& options, const juce::File& module)
{
    ConfiguredPlugin plugin;
    // The last argument says whether the module was found by default, which adds a hint about
    // --plugin when it is missing.
    plugin.instance = loadPlugin(module, job.rate, options.blockSize, options.pluginPath.isEmpty());
    // Holds pointers into the instance. They stay good when `plugin` is returned, since moving the
    // unique_ptr does not move the instance, and this object is gone by then.
    HostedParameters parameters(*plugin.instance);
    if (options.factoryPreset != nullptr)
    {
        // A refusal here is not a usage error, since the values come from the preset and not from
        // the command line.
        if (const auto error = applyFactoryPreset(parameters, *options.factoryPreset); error.isNotEmpty())
            throw RenderError(error);
        plugin.presetShown = juce::String(options.factoryPreset->name) + " (factory preset)";
    }
    else if (options.presetFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.presetFile);
        loadVstPresetFile(*plugin.instance, file, options.presetFile);
        plugin.presetShown = file.getFullPathName();
    }
    // Applied after the preset so that a --set overrides it. When an ID is given twice, the later
    // value stands.
    for (const auto& setting : options.settings)
        if (const auto error = parameters.set(setting.id, setting.value); error.isNotEmpty())
            throw RenderError(error, exitUsage);
    // Read back from the plug-in after all changes, so the report shows the values it holds rather
    // than those asked for.
    plugin.settingsShown = parameters.describe();
    return plugin;
}

void reportSetup(const Job& job, const ConfiguredPlugin& plugin, const RenderOptions& options, const juce::File& module,
                 std::ostream& out)
{
    const auto& reader = *job.reader;
    out << "Input    " << options.inputPath << ": " << reader.getFormatName() << ", " << reader.bitsPerSample << "-bit"
        << (reader.usesFloatingPointData ? " float" : "") << ", " << reader.numChannels << " ch, " << job.rate
        << " Hz, " << seconds(job.inputLength, job.rate) << "\n";
    if (job.mono)
        out << "Mono input: processed as dual mono (the same signal left and right), written as stereo\n";
    out << "Plug-in  " << plugin.instance->getName() << " " << plugin.instance->getPluginDescription().version << ", "
        << module.getFullPathName() << "\n";
    if (plugin.presetShown.isNotEmpty())
        out << "Preset   " << plugin.presetShown << "\n";
    // The tempo is stated even when absent, because it can change what a tempo-synced setting
    // sounds like.
    out << "Settings " << plugin.settingsShown
        << (options.bpm ? "  at " + juce::String(*options.bpm) + " BPM" : juce::String("  (no host tempo)")) << "\n"
        << std::flush;
}

// The output, written into a hidden file beside its final place, which replaces the old file only
// once the render is complete.
class OutputFile
{
public:
    OutputFile(const Job& job, const RenderOptions& options)
        : shownPath(options.outputPath)
        , temporary(job.output, juce::TemporaryFile::useHiddenFile)
        , signalGuard(temporary.getFile())
    {
        // The signal guard, a member, is already in place when this creates the file on disk.
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
            throw RenderError("cannot write in " + job.output.getParentDirectory().getFullPathName() + ": "
                              + stream->getStatus().getErrorMessage());
        juce::WavAudioFormat wav;
        // At 32 bits JUCE's WAV writer stores floating point, so output above full scale is not
        // clipped. The channel count is two for mono input as well.
        writer.reset(wav.createWriterFor(stream.get(), job.rate, 2, 32, {}, 0));
        if (writer == nullptr)
            throw RenderError("cannot write a 32-bit float WAV at " + juce::String(job.rate) + " Hz");
        // createWriterFor() takes the stream only when it succeeds. Releasing it before the null
        // check would leak it on failure; not releasing it here would delete it twice.
        stream.release(); // the writer owns it now
    }

    void write(const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, numSamples))
            throw RenderError("could not write " + shownPath + " (disk full?)");
    }

    // Closes the file and puts it in place, once it holds all `totalLength` frames.
    void commit(juce::int64 totalLength)
    {
        writer.reset(); // writes the final header and closes the file
        // Two channels of four bytes make 8 bytes a frame, so one second at 48000 Hz needs at
        // least 384000 bytes. The header comes on top, so a smaller file is missing audio.
        if (temporary.getFile().getSize() < totalLength * 8)
            throw RenderError("could not finish writing " + shownPath);
        // Until this succeeds the old output is untouched. If an exception prevents it, the
        // TemporaryFile's destructor deletes the hidden file.
        if (!temporary.overwriteTargetFileWithTemporary())
            throw RenderError("could not move the finished render to " + shownPath);
    }

private:
    juce::String shownPath;
    // The order of these members matters. The guard needs the temporary's path when it is built,
    // and on destruction the writer closes the file first, before the temporary deletes it.
    juce::TemporaryFile temporary;
    const TemporaryFileSignalGuard signalGuard;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

// The plug-in playing, as a DAW's offline bounce runs it: block by block, its play head moving on.
class Playback
{
public:
    Playback(juce::AudioPluginInstance& pluginInstance, double rate, const RenderOptions& options)
        : instance(pluginInstance)
        , playHead(rate, options.bpm)
        , block(2, options.blockSize)
        , blockSize(options.blockSize)
    {
        // The play head and the offline mode are set before prepareToPlay, so the plug-in can
        // already take them into account there. The block size given is the largest that process()
        // will pass; the last block may be shorter.
        instance.setPlayHead(&playHead);
        instance.setNonRealtime(true);
        instance.prepareToPlay(rate, blockSize);
    }

    ~Playback()
    {
        // The instance outlives this object but the play head does not, so the pointer must be
        // taken back.
        instance.releaseResources();
        instance.setPlayHead(nullptr);
    }

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The block to fill before process(), sized for the next `numSamples`.
    juce::AudioBuffer<float>& nextBlock(int numSamples)
    {
        // The last flag keeps the memory already allocated when a shorter block is asked for. Old
        // contents are not cleared, so the caller must fill every sample.
        block.setSize(2, numSamples, false, false, true);
        return block;
    }

    void process(int numSamples)
    {
        // Emptied each time, because a plug-in may leave events of its own in the buffer.
        midi.clear();
        // Works in place: the block that held the input holds the output afterwards.
        instance.processBlock(block, midi);
        playHead.advance(numSamples);
    }

    int getBlockSize() const { return blockSize; }

private:
    juce::AudioPluginInstance& instance;
    RenderPlayHead playHead;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int blockSize;
};

void renderInput(const Job& job, const RenderOptions& options, Playback& playback, OutputFile& output,
                 ProgressBar& progress)
{
    for (juce::int64 position = 0; position < job.inputLength;)
    {
        // The last block takes what is left: 1000 samples in blocks of 512 go as 512 and 488. An
        // empty input never enters the loop.
        const int n = (int)std::min<juce::int64>(playback.getBlockSize(), job.inputLength - position);
        auto& block = playback.nextBlock(n);
        if (!job.reader->read(&block, 0, n, position, true, true))
            throw RenderError("could not read " + options.inputPath + " at " + seconds(position, job.rate));
        // Must come before process(), which overwrites the left channel with output.
        if (job.mono)
            block.copyFrom(1, 0, block, 0, 0, n);
        playback.process(n);
        output.write(block, n);
        position += n;
        progress.update(position);
    }
}

struct Tail
{
    juce::int64 rendered = 0; // what the plug-in processed after the input
    juce::int64 length = 0; // what the output keeps of it
};

// A fixed tail is written as it comes. An automatic one runs on, up to `cap` samples, until
// `quietHold` samples in a row have stayed below the silence threshold, and is kept in memory until
// its end is known, so that it can stop at the last audible sample rather than after the quiet
// stretch that proved the echoes had gone.
Tail renderTail(const Job& job, const RenderOptions& options, juce::int64 cap, juce::int64 quietHold,
                Playback& playback, OutputFile& output, ProgressBar& progress)
{
    const bool fixed = options.tailSeconds.has_value();
    // Sized for the whole cap, so the loop never has to grow it. A fixed tail needs no storage.
    juce::AudioBuffer<float> pending(2, fixed ? 0 : (int)cap);
    Tail tail;
    juce::int64 audibleEnd = 0;
    while (tail.rendered < cap)
    {
        const int n = (int)std::min<juce::int64>(playback.getBlockSize(), cap - tail.rendered);
        auto& block = playback.nextBlock(n);
        // Feeds silence. Without this the block would still hold the previous output and the
        // plug-in would process its own echoes again.
        block.clear();
        playback.process(n);
        if (fixed)
            output.write(block, n);
        else
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                pending.copyFrom(channel, (int)tail.rendered, block, channel, 0, n);
                const auto* samples = block.getReadPointer(channel);
                // Searches backwards, so the first hit is the channel's last audible sample in
                // this block. The end lies one past it: 1024 samples already rendered and a hit at
                // index 9 give 1034. Taking the maximum keeps the later of the two channels.
                for (int i = n; --i >= 0;)
                    if (std::abs(samples[i]) > silenceThreshold)
                    {
                        audibleEnd = std::max(audibleEnd, tail.rendered + i + 1);
                        break;
                    }
            }
        }
        tail.rendered += n;
        progress.update(job.inputLength + tail.rendered);
        // With a hold of 48000 and the last audible sample ending at 10000, blocks of 512 stop at
        // 58368, the first block end at or past 58000. A tail that is silent throughout stops
        // after one hold, with a length of zero.
        if (!fixed && tail.rendered - audibleEnd >= quietHold)
            break;
    }
    tail.length = fixed ? cap : audibleEnd;
    // Drops the quiet stretch at the end by writing the stored samples only up to the last audible
    // one.
    if (!fixed)
        output.write(pending, (int)tail.length);
    return tail;
}

void reportResult(const Job& job, const RenderOptions& options, const Tail& tail, double elapsedSeconds,
                  std::ostream& out)
{
    const auto totalLength = job.inputLength + tail.length;
    // Counts everything the plug-in processed, including quiet samples the output does not keep,
    // so it can exceed the output's length.
    const double renderedSeconds = (double)(job.inputLength + tail.rendered) / job.rate;
    out << "Output   " << options.outputPath << ": WAV, 32-bit float, 2 ch, " << job.rate << " Hz, "
        << seconds(totalLength, job.rate) << " (" << (options.tailSeconds ? "fixed" : "automatic") << " tail "
        << seconds(tail.length, job.rate) << ")\n"
        << "Rendered " << juce::String(renderedSeconds, 2) << " s of audio in " << juce::String(elapsedSeconds, 2)
        << " s: " << juce::String(renderedSeconds / std::max(elapsedSeconds, 1.0e-6), 1) << "x real time\n"
        << std::flush;
}
} // namespace

void renderFile(const RenderOptions& options, const juce::File& module, std::ostream& out)
{
    // The order follows what each step needs: the plug-in is created at the input's sample rate,
    // so the files are opened first.
    const auto job = openFiles(options);
    const auto plugin = configurePlugin(job, options, module);
    reportSetup(job, plugin, options, module, out);

    // An automatic tail stops at the plug-in's own promise (within reason); a fixed one is
    // whatever was asked for.
    const double reportedTail = plugin.instance->getTailLengthSeconds();
    // An infinite or NaN tail counts as zero here, which also keeps llround below from being given
    // a value it cannot convert.
    const double tailLimit
        = std::isfinite(reportedTail) ? juce::jlimit(0.0, maxAutomaticTailSeconds, reportedTail) : 0.0;
    // Seconds become whole samples: 2.5 s at 44100 Hz is 110250.
    const auto tailCap = (juce::int64)std::llround((options.tailSeconds ? *options.tailSeconds : tailLimit) * job.rate);
    // Limited to the tail itself, so a short automatic tail is not asked to stay quiet for longer
    // than it can run. A fixed tail does not use it.
    const auto quietHold = (juce::int64)std::llround(std::min(longestEchoGapSeconds, tailLimit) * job.rate);

    // Created after the setup, so a wrong setting or preset fails before any temporary file
    // exists.
    OutputFile output(job, options);
    Tail tail;
    double elapsedSeconds = 0.0;
    {
        // The inner scope ends the playback and wipes the progress bar before the file is
        // committed and the result printed. The output lives outside it because commit() comes
        // later.
        Playback playback(*plugin.instance, job.rate, options);
        ProgressBar progress(job.inputLength + tailCap);
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        renderInput(job, options, playback, output, progress);
        tail = renderTail(job, options, tailCap, quietHold, playback, output, progress);
        // Covers the processing and the writing of blocks, but not loading the plug-in or
        // committing the file.
        elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) * 0.001;
    }
    output.commit(job.inputLength + tail.length);
    reportResult(job, options, tail, elapsedSeconds, out);
}
} // namespace render
