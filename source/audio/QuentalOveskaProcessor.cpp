// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QuentalOveskaProcessor.h"

#include "StateGuards.h"
#include "StereoPair.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The one editor header the audio side sees: the framework asks the processor for its window.
#include "editor/QuentalOveskaEditor.h"

namespace
{
// The largest magnitudes in both channels of a block, in one pass and four samples at a time: the
// framework's getMagnitude takes a pass per channel and works out a minimum besides, which at small
// blocks costs more than the rest of the block's own work.
void outputPeaks(const float* left, const float* right, int numSamples, float& peakLeft, float& peakRight) noexcept
{
    using namespace stereo;
    Quad l = zeros(), r = zeros();
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        l = max(l, magnitude(loadQuad(left + i)));
        r = max(r, magnitude(loadQuad(right + i)));
    }
    peakLeft = largest(l);
    peakRight = largest(r);
    for (; i < numSamples; ++i)
    {
        peakLeft = std::max(peakLeft, std::abs(left[i]));
        peakRight = std::max(peakRight, std::abs(right[i]));
    }
}
} // namespace

QuentalOveskaProcessor::QuentalOveskaProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, "PARAMETERS", createParameterLayout())
{
}

const juce::String QuentalOveskaProcessor::getName() const
{
    return JucePlugin_Name;
}

void QuentalOveskaProcessor::prepareToPlay(double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    engine.prepare(sampleRate);
}

void QuentalOveskaProcessor::releaseResources()
{
    // The delay lines stay allocated so that a host pausing and resuming keeps no gap in memory.
}

void QuentalOveskaProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Before the first prepareToPlay there are no delay lines: the audio passes untouched.
    if (numSamples <= 0 || buffer.getNumChannels() < 2 || !engine.isPrepared())
        return;

    std::optional<double> hostBpm;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;

    const auto& params = engineParams.of(parameters.read(), hostTempo.blockBpm(hostBpm));

    float* const left = buffer.getWritePointer(0);
    float* const right = buffer.getWritePointer(1);
    engine.process(left, right, numSamples, params);

    // The delay actually heard.
    uiDelayMs = juce::jlimit(shortestDelayMs, longestDelayMs, params.delayMs);
    uiDuckGain = engine.getDuckGain();
    float peakLeft, peakRight;
    outputPeaks(left, right, numSamples, peakLeft, peakRight);
    uiPeakLeft = peakLeft;
    uiPeakRight = peakRight;
}

float QuentalOveskaProcessor::levelDb(float peak) noexcept
{
    // At or below this the level is the floor, however the logarithm rounds: 20 log10 of it is
    // -100.0009, a hundred rounding steps below -100. A tail dying away costs no logarithm.
    constexpr float belowTheFloor = 9.999e-6f;
    return peak > belowTheFloor ? juce::jmax(-100.0f, 20.0f * std::log10(peak)) : -100.0f;
}

double QuentalOveskaProcessor::getTailLengthSeconds() const
{
    return 5.0;
}

bool QuentalOveskaProcessor::acceptsMidi() const
{
    return false;
}

bool QuentalOveskaProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* QuentalOveskaProcessor::createEditor()
{
    return new QuentalOveskaEditor(*this);
}

bool QuentalOveskaProcessor::hasEditor() const
{
    return true;
}

int QuentalOveskaProcessor::getNumPrograms()
{
    return 1;
}

int QuentalOveskaProcessor::getCurrentProgram()
{
    return 0;
}

void QuentalOveskaProcessor::setCurrentProgram(int /*index*/) { }

const juce::String QuentalOveskaProcessor::getProgramName(int index)
{
    // Hosts list the single program in a "Factory Presets" list, and VST3 validators reject
    // a program without a name.
    return index == 0 ? juce::String("Default") : juce::String();
}

void QuentalOveskaProcessor::changeProgramName(int /*index*/, const juce::String& /*newName*/) { }

void QuentalOveskaProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void QuentalOveskaProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Anything that does not parse is ignored: the current values are better than a half-read
    // project. So is text the framework's XML reader cannot take safely: broken UTF-8, or nesting
    // deep enough to overflow its stack.
    if (!stateBlockIsSafeToRead(data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;

    std::vector<CurrentValue> current;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            current.emplace_back(ranged->getParameterID(), ranged->convertFrom0to1(ranged->getValue()));

    apvts.replaceState(repairedState(juce::ValueTree::fromXml(*xml), current));
}

bool QuentalOveskaProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    return layouts.getMainOutputChannelSet() == stereo && layouts.getMainInputChannelSet() == stereo;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuentalOveskaProcessor();
}
