// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <vector>

#include "DuckingMath.h"
#include "EngineParams.h"

// Both channels' filter states as the echo loops hold them.
struct EchoFilters;

// The echo itself: two delay lines sharing one write position and one gliding, wobbling delay
// time, a high cut and a low cut inside the feedback loop, optional ping-pong routing and a
// ducker keyed by the dry input. Free of framework types so it can be tested and benchmarked
// on its own; it allocates only in prepare().
class DelayEngine
{
public:
    // Sizes and clears the lines and resets every state. A rate that is not above 1000 Hz, not a
    // number or infinite is taken as 44100 Hz. Where lines for the rate cannot be allocated, the
    // engine stays unprepared and passes audio through; it never throws.
    void prepare(double newSampleRate) noexcept;

    // Processes one block in place. Does nothing before the first prepare().
    void process(float* left, float* right, int numSamples, const EngineParams& params) noexcept;

    bool isPrepared() const noexcept { return lineLength > 0; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getLineLength() const noexcept { return lineLength; }
    double getSmoothedDelay() const noexcept { return smoothedDelay; }
    float getEnvelope() const noexcept { return ducker.envelope; }
    float getDuckGain() const noexcept { return ducker.gain; }
    // The modulated delay of the last processed sample, in samples.
    double getLastDelaySamples() const noexcept { return lastDelaySamples; }

    // 0 where the line would be too long to index.
    static int lineLengthFor(double sampleRate) noexcept;
    static double usableSampleRate(double sampleRate) noexcept;

private:
    // Values that depend only on the rate or on one parameter, recomputed only when it changes.
    struct Coefficients
    {
        double rate = 0.0;
        ducking::Coefficients ducker;
        double phaseIncrement = 0.0, cosStep = 1.0, sinStep = 0.0, cosStepFast = 1.0, sinStepFast = 0.0;
        double cosTwoSteps = 1.0, sinTwoSteps = 0.0, cosTwoStepsFast = 1.0, sinTwoStepsFast = 0.0;
        float highCutHz = -1.0f, lowPassPole = 0.0f; // the high cut is a low-pass
        float lowCutHz = -1.0f, highPassPole = 0.0f;
        float releaseMs = -1.0f;
        float thresholdDb = 1.0e30f, duckDepth = -1.0f;
    };

    // What a block needs beyond the coefficients. Like them it follows from the parameters alone,
    // and it is worked out again only when one of them changes: hosts seldom change one, and at
    // small blocks working it all out each time costs more than a good part of the echo.
    struct Block
    {
        double targetDelay = 0.0, wobbleDepth = 0.0;
        double settledDelay = 0.0; // the target within the line, where the glide rests
        float feedback = 0.0f, wetGain = 0.0f;
        bool wobbling = false, ducking = false, pingPong = false;
    };

    void planBlock(const EngineParams& params) noexcept;
    // Returns whether every input of the chunk was finite.
    bool duckChunk(const float* left, const float* right, float* wetScale, int numSamples) noexcept;
    template <bool pingPong>
    void echoSettled(float* left, float* right, const float* wetScale, int numSamples) noexcept;
    // For each sample, where its tap's first frame starts in the lines (in floats) and how far
    // towards the next frame the tap sits.
    template <bool wobbling, bool gliding> void tapPositions(int* reads, float* fractions, int numSamples) noexcept;
    template <bool pingPong>
    void echoMoving(float* left, float* right, const float* wetScale, const int* reads, const float* fractions,
                    int numSamples) noexcept;

    // The filters' states as left/right pairs, for the loops.
    EchoFilters loadFilters() const noexcept;
    void storeFilters(const EchoFilters& pairs) noexcept;

    void updateCoefficients(const EngineParams& params) noexcept;
    void syncOscillators() noexcept;

    double sampleRate = 48000.0;
    // Both delay lines in one array, interleaved: frame k holds the left sample, then the right, so
    // one load reads a tap's pair. One frame more than the line length: the last mirrors frame 0,
    // so that a tap's second frame never needs wrapping.
    std::vector<float> lines;
    int lineLength = 0;
    int writeIndex = 0;
    // The filters' states as frames, left then right, so that each is one load into a pair.
    float lowPass[2] = {}, highPass[2] = {}, highPassIn[2] = {};
    double lfoPhase = 0.0;
    double smoothedDelay = -1.0;
    ducking::State ducker;

    // The 3.7x wobble term runs on its own phase, so it never restarts when the slow one wraps.
    double lfoPhaseFast = 0.0;

    // sin and cos of both phases, advanced by rotation instead of calling sin() per sample and
    // re-derived from the phases now and then so that rounding never builds up.
    double sinSlow = 0.0, cosSlow = 1.0, sinFast = 0.0, cosFast = 1.0;
    int samplesSinceSync = 0;
    double lastDelaySamples = 0.0;
    bool oscillatorsInSync = false;

    Coefficients coeffs;
    Block block;
    // The parameters block and coeffs were worked out for; none before the first block.
    EngineParams plannedFor;
    bool planned = false;
};
