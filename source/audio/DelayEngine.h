#pragma once

#include <vector>

#include "EngineParams.h"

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

    bool isPrepared() const noexcept { return !bufferLeft.empty(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getLineLength() const noexcept { return static_cast<int>(bufferLeft.size()); }
    double getSmoothedDelay() const noexcept { return smoothedDelay; }
    float getEnvelope() const noexcept { return envelope; }
    float getDuckGain() const noexcept { return duckGain; }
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
        float attack = 0.0f, fall = 0.0f;
        double phaseIncrement = 0.0, cosStep = 1.0, sinStep = 0.0, cosStepFast = 1.0, sinStepFast = 0.0;
        float highCutHz = -1.0f, lowPass = 0.0f;
        float lowCutHz = -1.0f, highPass = 0.0f;
        float releaseMs = -1.0f, release = 0.0f;
        float thresholdDb = 1.0e30f, envelopeBelow = 0.0f, envelopeAbove = 0.0f;
        float duckDepth = -1.0f, fullDuckGain = 1.0f;
        double gainSlope = 0.0, gainOffset = 0.0;
    };

    // What one block needs beyond the coefficients.
    struct Block
    {
        double targetDelay = 0.0, wobbleDepth = 0.0;
        float feedback = 0.0f, wetGain = 0.0f;
    };

    template <bool ducking>
    void duckBlock(const float* left, const float* right, float* wetScale, int numSamples, float wetGain) noexcept;
    template <bool pingPong, bool wobbling>
    void echoBlock(float* left, float* right, const float* wetScale, int numSamples, const Block& block) noexcept;

    void updateCoefficients(const EngineParams& params) noexcept;
    void syncOscillators() noexcept;

    double sampleRate = 48000.0;
    std::vector<float> bufferLeft;
    std::vector<float> bufferRight;
    int writeIndex = 0;
    float lowPassLeft = 0.0f, lowPassRight = 0.0f;
    float highPassLeft = 0.0f, highPassRight = 0.0f;
    float highPassInLeft = 0.0f, highPassInRight = 0.0f;
    double lfoPhase = 0.0;
    double smoothedDelay = -1.0;
    float envelope = 0.0f;
    float duckGain = 1.0f;

    // The 3.7x wobble term runs on its own phase, so it never restarts when the slow one wraps.
    double lfoPhaseFast = 0.0;

    // sin and cos of both phases, advanced by rotation instead of calling sin() per sample and
    // re-derived from the phases now and then so that rounding never builds up.
    double sinSlow = 0.0, cosSlow = 1.0, sinFast = 0.0, cosFast = 1.0;
    int samplesSinceSync = 0;
    double lastDelaySamples = 0.0;
    bool oscillatorsInSync = false;

    Coefficients coeffs;
};
