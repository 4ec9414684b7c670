#pragma once

#include "framework/signal/Signals.h"

#include <cstdint>
#include <vector>

namespace velmo::audio
{

/**
    The named steps of the dereverberation engine's per-frame core and of its early-reflection
    learning, each a plain function of its inputs so that it can be driven alone (tests, other
    processors). The engine's frame hook and learning iteration are made of these steps and
    nothing else of arithmetic; their order and the state they keep are the engine's.

    Magnitudes are scaled so that a sine of amplitude A has magnitude A. Every per-bin step is
    written branch-free (selects instead of ifs), so the row loops that call it vectorise.

    Threading: stateless; safe from any thread.
*/
struct DereverberationSteps
{
    //==============================================================================
    /** Memory of the onset and decay trackers per frame. */
    static constexpr float trackerMemory = 0.9f;
    /** The trackers' share of a new value: 1 - 0.9 formed in single precision. */
    static constexpr float trackerInput = 0.100000024f;
    /** Share of a fall of the frame energy that drives the decay tracker. */
    static constexpr float decayTrackerScale = 0.3f;
    /** Lowest raw gain: a slight over-subtraction that the bounded gain hides again. */
    static constexpr float minRawGain = -0.2f;
    /** A bin takes the full gain once its estimate reaches 1 / 2.5 of its smoothed magnitude. */
    static constexpr float maskingFactor = 2.5f;
    /** Rise time of the smoothed magnitude, in seconds. */
    static constexpr float riseTimeSeconds = 0.05f;
    /** Range of the per-bin flux ratio of the learning step. */
    static constexpr float minFluxRatio = 0.3f;
    static constexpr float maxFluxRatio = 5.0f;
    /** Sum of the absolute phase differences to both neighbours below which a bin belongs to a
        component centred in the long frame, in radians. */
    static constexpr float centredPhaseTolerance = 0.3f;

    //==============================================================================
    /** v limited to lo ... hi; a NaN gives hi. */
    static float clampValue (float v, float lo, float hi) noexcept
    {
        v = v > lo ? v : lo;
        return v < hi ? v : hi;
    }

    /** max (v, 0) and min (v, 0). */
    static float positivePart (float v) noexcept     { return v > 0.0f ? v : 0.0f; }
    static float negativePart (float v) noexcept     { return v < 0.0f ? v : 0.0f; }

    //==============================================================================
    /** The onset and decay trackers: how fast the gain may rise and fall, from the change of
        the frame energy (the sum of every magnitude of every channel). */
    struct Trackers
    {
        float previousEnergy = 0.0f;    ///< energy of the frame before; 0 when there was none
        float onsetRate = 0.0f;         ///< 0 to 1
        float decayRate = 0.0f;         ///< floor to 0.3

        /** One frame: r = energy / previous energy (1 without one); the onset rate jumps up to
            clamp (r - 1, 0, 1) or falls towards it by the trackers' memory, the decay rate does
            the same with 0.3 clamp (1 - r, 0, 1) and never goes below floor. */
        void update (float energy, float floor) noexcept
        {
            auto const r = previousEnergy > 0.0f ? energy / previousEnergy : 1.0f;
            previousEnergy = energy;

            auto const up = clampValue (r - 1.0f, 0.0f, 1.0f);
            onsetRate = onsetRate < up ? up : trackerMemory * onsetRate + trackerInput * up;

            auto const down = decayTrackerScale * clampValue (1.0f - r, 0.0f, 1.0f);
            decayRate = decayRate < down ? down : trackerMemory * decayRate + trackerInput * down;
            decayRate = decayRate > floor ? decayRate : floor;
        }
    };

    /** The lowest decay rate: 1 - 2^(-hop / (floorSeconds fs)), with N / (2 floorSeconds fs)
        formed as in single precision for 2 floorSeconds. */
    static float decayFloor (int frameSize, double sampleRate, float floorSeconds) noexcept;

    /** The rise step of the smoothed magnitude per hop: 1 - 2^(-hop / (0.05 fs)) for a frame of
        frameSize samples at the given overlap. */
    static float riseCoefficient (int frameSize, int overlap, double sampleRate) noexcept;

    //==============================================================================
    /** The reverberation estimate of a row: envelope x level, times the emphasis curve when one
        is given (emphasis may be null). */
    static void estimateReverb (int numBins, float const* __restrict envelope, float const* __restrict emphasis,
                                float level, float* __restrict estimate) noexcept
    {
        if (emphasis != nullptr)
            for (int k = 0; k < numBins; ++k)
                estimate[k] = emphasis[k] * envelope[k] * level;
        else
            for (int k = 0; k < numBins; ++k)
                estimate[k] = envelope[k] * level;
    }

    /** The raw gain of a bin: clamp ((m - e) / m, -0.2, 1); a silent bin keeps 1 without an
        estimate and takes -0.2 with one. */
    static float rawGain (float magnitude, float estimate) noexcept
    {
        auto const ratio = clampValue ((magnitude - estimate) / magnitude, minRawGain, 1.0f);
        auto const silentGain = estimate > 0.0f ? minRawGain : 1.0f;
        return magnitude > 0.0f ? ratio : silentGain;
    }

    /** The smoothed gain moved towards target: up at rise, down at fall (fractions per frame). */
    static float smoothGain (float gain, float target, float rise, float fall) noexcept
    {
        auto const d = target - gain;
        return gain + (positivePart (d) * rise + negativePart (d) * fall);
    }

    /** The slowly rising magnitude moved towards the mean of this frame's and the previous
        frame's magnitude: up by the rise step, down at once. */
    static float smoothMagnitude (float smoothed, float magnitude, float previous, float rise) noexcept
    {
        auto const mean = 0.5f * (magnitude + previous);
        auto const d = mean - smoothed;
        return smoothed + (positivePart (d) * rise + negativePart (d));
    }

    /** The combined gain of a bin: a bin whose estimate is small against its smoothed
        magnitude keeps its level, one whose estimate reaches 0.4 of it takes the full bounded
        gain; a smoothed magnitude of 0 takes the full gain. */
    static float maskedGain (float estimate, float smoothed, float boundedGain) noexcept
    {
        auto const masking = clampValue (maskingFactor * estimate / smoothed, 0.0f, 1.0f);
        auto const mask = smoothed > 0.0f ? masking : 1.0f;
        return 1.0f - mask + mask * boundedGain;
    }

    /** Raw gain, gain smoothing, smoothed magnitude and masking for one channel row; gain and
        smooth are the row's state, combined receives the combined gain. */
    static void updateGains (int numBins, float const* __restrict mag, float const* __restrict prev,
                             float const* __restrict est, float* __restrict gain, float* __restrict smooth,
                             float* __restrict combined, float gainRise, float gainFall, float smoothRise) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            gain[k] = smoothGain (gain[k], rawGain (mag[k], est[k]), gainRise, gainFall);
            smooth[k] = smoothMagnitude (smooth[k], mag[k], prev[k], smoothRise);
            combined[k] = maskedGain (est[k], smooth[k], clampValue (gain[k], 0.0f, 1.0f));
        }
    }

    /** The output weight of a bin: the kept part at the dry level plus the removed part at
        the reverb level. */
    static float mixWeight (float combinedGain, float dry, float wet) noexcept
    {
        return combinedGain * dry + (1.0f - combinedGain) * wet;
    }

    //==============================================================================
    /** The fraction by which the envelope moves down towards the input per hop,
        1 - 0.001^(N / (2 reverbTime fs)): a fall by 60 dB in reverbTime seconds. */
    static float envelopeFall (float reverbTime, int frameSize, double sampleRate) noexcept;

    /** The reverberation envelope of a row: jumps up to a louder input at once, otherwise
        moves towards the input by fall. */
    static void updateEnvelope (int numBins, float const* __restrict mag, float* __restrict envelope, float fall) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            auto const d = mag[k] - envelope[k];
            envelope[k] += positivePart (d) + negativePart (d) * fall;
        }
    }

    //==============================================================================
    /** The emphasis bands: a low shelf, two peaks and a high shelf. */
    struct EmphasisBands
    {
        float lowShelfFrequency, lowShelfGain, lowShelfSlope;
        float lowMidFrequency, lowMidGain, lowMidBandwidth;
        float highMidFrequency, highMidGain, highMidBandwidth;
        float highShelfFrequency, highShelfGain, highShelfSlope;
    };

    /** The emphasis curve at the given frequencies (one channel): the product of the four
        bands' Butterworth magnitude responses, the shelves of order slope / 6, the peaks of
        order 2 over their bandwidth in octaves. */
    static Signal32 emphasisCurve (std::vector<float> const& frequencies, EmphasisBands const& bands);

    //==============================================================================
    /** The learning step's flux ratio of every bin to its smoothed reference, limited to 0.3 to
        5; a reference of 0 (a band-limited input) gives 1. */
    static void fluxRatios (int numBins, float const* __restrict flux, float const* __restrict reference,
                            float* __restrict ratios) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            auto const r = reference[k];
            auto const safe = r > 0.0f ? r : 1.0f;
            auto const ratio = clampValue (flux[k] / safe, minFluxRatio, maxFluxRatio);
            ratios[k] = r > 0.0f ? ratio : 1.0f;
        }
    }

    /** Marks (1) the bins whose phases, with the odd bins shifted by pi (so that they refer to
        the centre of the long frame), differ from both neighbours by less than 0.3 rad in all;
        the end bins are never marked. shifted is a work row of numBins values. */
    static void findCentredBins (int numBins, float const* __restrict phases, float* __restrict shifted,
                                 std::uint8_t* __restrict centred) noexcept;

    /** The learned curve's running mean: every bin of update becomes
        (curve x weight + update x level) / (level + weight), the sum formed in double. */
    static void averageIntoCurve (int numBins, float const* __restrict curve, float* __restrict update,
                                  double weight, double level) noexcept
    {
        auto const w = (float) weight;
        auto const l = (float) level;
        auto const total = (float) (level + weight);
        for (int k = 0; k < numBins; ++k)
            update[k] = (curve[k] * w + update[k] * l) / total;
    }
};

} // namespace velmo::audio
