// SPDX-License-Identifier: AGPL-3.0-or-later
// oveska-screenshot: the plug-in's editor as a PNG, with its meters and gain-reduction readout
// showing real audio: a synthesised drum loop runs through the processor before the picture.
//
//   oveska-screenshot OUT.png [--size WxH]
#include "editor/QuentalOveskaEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
// Feeds a synthesised drum loop through the plug-in's processor, then paints the editor into a
// PNG. main() prepares the processor, pushes blocks until the ducking shows, creates the editor,
// ticks it once by hand and takes the snapshot. The audio has to come first, because the editor
// shows values the processor has published. No audio device is involved: the blocks run one after
// another on the main thread, as fast as they compute.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A 120 BPM loop on a sixteenth grid: kick on 1, 3 and the "and" of 3, snare on 2 and 4,
// closed hats on every eighth. Loud enough to duck the echoes at the default threshold.
class DrumLoop
{
public:
    float next()
    {
        // A sixteenth lasts 48000 * 60 / 120 / 4 = 6000 samples and the pattern repeats after 16
        // of them, or two seconds. Position 51000 gives step 8, 3000 samples in.
        const auto step = static_cast<int>(position / samplesPerSixteenth) % 16;
        const auto inStep = position % samplesPerSixteenth;
        ++position;
        // Runs before the ages are read, so a hit starts on this very sample with age 0.
        if (inStep == 0)
            trigger(step);

        const auto t = static_cast<float>(kickAge++) / static_cast<float>(sampleRate);
        // The pitch falls from 135 Hz towards 45 Hz. The phase is summed sample by sample because
        // the frequency keeps changing.
        kickPhase += juce::MathConstants<float>::twoPi * (45.0f + 90.0f * std::exp(-t * 30.0f))
            / static_cast<float>(sampleRate);
        const auto kick = std::sin(kickPhase) * std::exp(-t * 9.0f);

        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto s = static_cast<float>(snareAge++) / static_cast<float>(sampleRate);
        const auto snare = (0.6f * noise + 0.4f * std::sin(juce::MathConstants<float>::twoPi * 185.0f * s))
            * std::exp(-s * 22.0f) * snareLevel;

        const auto h = static_cast<float>(hatAge++) / static_cast<float>(sampleRate);
        // The difference of neighbouring noise samples favours high frequencies, and halving it
        // keeps it within -1 to 1.
        const auto hat = (noise - lastNoise) * 0.5f * std::exp(-h * 90.0f) * hatLevel;
        lastNoise = noise;

        // Each voice stays within -1 to 1 and the weights add up to 1, so the mix cannot clip.
        return 0.5f * kick + 0.3f * snare + 0.2f * hat;
    }

private:
    void trigger(int step)
    {
        if (step == 0 || step == 8 || step == 10)
        {
            kickAge = 0;
            // Starts each kick at a zero of the sine, so every one has the same shape.
            kickPhase = 0.0f;
        }
        if (step == 4 || step == 12)
        {
            snareAge = 0;
            snareLevel = 1.0f;
        }
        if (step % 2 == 0)
        {
            hatAge = 0;
            // Full level on the four beats, softer on the eighths between them.
            hatLevel = step % 4 == 0 ? 1.0f : 0.6f;
        }
    }

    static constexpr long samplesPerSixteenth = static_cast<long>(sampleRate * 60.0 / 120.0 / 4.0);
    // The fixed seed gives the same noise on each run.
    juce::Random random { 7 };
    long position = 0;
    // About 22 seconds at 48 kHz, so the decays have faded to practically nothing before a voice
    // is first triggered.
    long kickAge = 1L << 20, snareAge = 1L << 20, hatAge = 1L << 20;
    float kickPhase = 0.0f, snareLevel = 0.0f, hatLevel = 0.0f, lastNoise = 0.0f;
};

// Writes the same signal to both channels, so the buffer needs two. The processor's previous
// output is overwritten, not fed back in.
void processBlock(QuentalOveskaProcessor& processor, DrumLoop& loop, juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = loop.next();
        buffer.setSample(0, i, x);
        buffer.setSample(1, i, x);
    }
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}

// "900x" gives a height of 0 and is refused. The outputs may be changed even then, so they count
// only when this returns true.
bool parseSize(const juce::String& text, int& width, int& height)
{
    if (!text.containsChar('x'))
        return false;
    width = text.upToFirstOccurrenceOf("x", false, true).getIntValue();
    height = text.fromFirstOccurrenceOf("x", false, true).getIntValue();
    return width > 0 && height > 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    int width = 900, height = 520;
    const auto sizeAt = args.indexOf("--size");
    if (sizeAt >= 0)
    {
        if (!parseSize(args[sizeAt + 1], width, height))
        {
            std::cerr << "oveska-screenshot: --size takes WxH, for example 900x520" << std::endl;
            return 2;
        }
        args.removeRange(sizeAt, 2);
    }
    if (args.size() != 1 || args[0].startsWith("-"))
    {
        std::cerr << "usage: oveska-screenshot OUT.png [--size WxH]" << std::endl;
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);

    const juce::ScopedJuceInitialiser_GUI gui;
    QuentalOveskaProcessor processor;
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    DrumLoop loop;
    juce::AudioBuffer<float> buffer { 2, blockSize };

    // Three seconds for the echoes to build up, then on to a moment when a hit is ducking them.
    const auto blocksPerSecond = static_cast<int>(sampleRate) / blockSize;
    for (int i = 0; i < 3 * blocksPerSecond; ++i)
        processBlock(processor, loop, buffer);
    // Tries at most 186 more blocks, about two seconds; if no moment fits, the picture shows the
    // state after the last one.
    for (int i = 0; i < 2 * blocksPerSecond; ++i)
    {
        processBlock(processor, loop, buffer);
        if (processor.uiDuckGain.load() < 0.5f && processor.levelLeftDb() > -12.0f)
            break;
    }

    // Declared after the processor, so the editor is destroyed before the processor it belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    auto* oveskaEditor = dynamic_cast<QuentalOveskaEditor*>(editor.get());
    if (oveskaEditor == nullptr)
    {
        std::cerr << "oveska-screenshot: the processor did not make its own editor" << std::endl;
        return 1;
    }
    editor->setBoundsConstrained({ 0, 0, width, height });
    // One tick of the editor's refresh takes the published values, as 33 ms after opening.
    oveskaEditor->timerCallback();

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // An existing file would otherwise be opened at its end and the PNG appended to it.
    out.deleteFile();
    juce::FileOutputStream stream { out };
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        std::cerr << "oveska-screenshot: cannot write " << out.getFullPathName() << std::endl;
        return 1;
    }
    std::cout << out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ", gain "
              << processor.uiDuckGain.load() << ", levels " << processor.levelLeftDb() << " / "
              << processor.levelRightDb() << " dB)" << std::endl;
    return 0;
}
