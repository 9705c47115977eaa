// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "DelayEngine.h"
#include "Parameters.h"

class QuentalOveskaProcessor : public juce::AudioProcessor
{
public:
    QuentalOveskaProcessor();
    ~QuentalOveskaProcessor() override = default;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    // Written once per block by the audio thread, read by the editor's timer.
    std::atomic<float> uiDuckGain { 1.0f };
    // The output's peaks, linear: the reader takes the logarithm (levelDb), at its own pace rather
    // than the audio thread's, block after block.
    std::atomic<float> uiPeakLeft { 0.0f };
    std::atomic<float> uiPeakRight { 0.0f };
    std::atomic<float> uiDelayMs { 375.0f };

    DelayEngine engine;

    // Output peak of a block in dBFS, floor -100.
    static float levelDb(float peak) noexcept;
    float levelLeftDb() const noexcept { return levelDb(uiPeakLeft.load()); }
    float levelRightDb() const noexcept { return levelDb(uiPeakRight.load()); }

private:
    // What the audio thread reads the parameters through.
    const ParameterReferences parameters { apvts };

    // Audio thread only.
    HostTempo hostTempo;
    EngineParamsCache engineParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuentalOveskaProcessor)
};
