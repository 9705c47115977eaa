// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// WAV files for the tests that hand audio to a program (Ardour, Audacity, oveska-render) and read
// what it wrote.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Writes `audio` as a 32-bit float WAV, replacing the file; false when it could not.
inline bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, (unsigned)audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}
