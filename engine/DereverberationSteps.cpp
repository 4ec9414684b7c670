/*
 * Computes the per-hop coefficients of the dereverberation steps from frame size, overlap and
 * sample rate. It also builds the emphasis curve from four filter responses and marks bins whose
 * phases line up with both neighbours.
 */
#include "engine/DereverberationSteps.h"

#include "framework/spectral/Butterworth.h"

#include <cmath>

namespace velmo::audio
{

namespace
{
    constexpr float pi = 3.14159265358979323846f;
    constexpr float twoPi = 2.0f * pi;

    /** A phase difference brought into [-pi, pi]; every caller passes a value within
        [-3 pi, 3 pi], for which one step of 2 pi is enough. */
    inline float wrapPhase (float v) noexcept
    {
        v = v > pi ? v - twoPi : v;
        return v < -pi ? v + twoPi : v;
    }
}

float DereverberationSteps::decayFloor (int frameSize, double sampleRate, float floorSeconds) noexcept
{
    // The exponent is -N / (2 floorSeconds fs); for N 1024, fs 48000 and 1 s it is about -0.0107,
    // giving a floor near 0.0074.
    return (float) (1.0 - std::pow (2.0, -(double) frameSize / ((double) (floorSeconds * 2.0f) * sampleRate)));
}

float DereverberationSteps::riseCoefficient (int frameSize, int overlap, double sampleRate) noexcept
{
    // The negative product makes the exponent -N / (0.05 overlap fs); for N 1024, overlap 2 and fs
    // 48000 the result is about 0.138.
    auto const product = (float) overlap * -riseTimeSeconds;
    return (float) (1.0 - std::pow (2.0, (double) frameSize / ((double) product * sampleRate)));
}

float DereverberationSteps::envelopeFall (float reverbTime, int frameSize, double sampleRate) noexcept
{
    // For reverbTime 2 s, N 1024 and fs 48000 the factor per hop is about 0.964, so the fall is
    // about 0.036.
    auto const decayPerHop = std::pow (0.001, (double) frameSize / ((double) (reverbTime * 2.0f) * sampleRate));
    return 1.0f - (float) decayPerHop;
}

Signal32 DereverberationSteps::emphasisCurve (std::vector<float> const& frequencies, EmphasisBands const& bands)
{
    // Shelf slopes in dB per octave become orders by dividing by 6, so 12 dB per octave gives
    // order 2.
    auto const low = Butterworth::evaluateLowShelfFilter (frequencies, bands.lowShelfGain, bands.lowShelfFrequency,
                                                          bands.lowShelfSlope / 6.0f, 0.0f);
    auto const lowMid = Butterworth::evaluatePeakFilter (frequencies, bands.lowMidGain, bands.lowMidFrequency,
                                                         bands.lowMidBandwidth, 2.0f);
    auto const highMid = Butterworth::evaluatePeakFilter (frequencies, bands.highMidGain, bands.highMidFrequency,
                                                          bands.highMidBandwidth, 2.0f);
    auto const high = Butterworth::evaluateHighShelfFilter (frequencies, bands.highShelfGain, bands.highShelfFrequency,
                                                            bands.highShelfSlope / 6.0f, 0.0f);
    return low * lowMid * highMid * high;
}

void DereverberationSteps::findCentredBins (int numBins, float const* __restrict phases, float* __restrict shifted,
                                            std::uint8_t* __restrict centred) noexcept
{
    if (numBins < 1)
        return;

    for (int k = 0; k < numBins; ++k)
        shifted[k] = (k % 2 == 1) ? wrapPhase (phases[k] - pi) : phases[k];

    // The end bins lack one neighbour and are cleared first; with a single bin both writes hit
    // index 0.
    centred[0] = 0;
    centred[numBins - 1] = 0;
    for (int k = 1; k < numBins - 1; ++k)
    {
        auto const a = wrapPhase (shifted[k] - shifted[k - 1]);
        auto const b = wrapPhase (shifted[k] - shifted[k + 1]);
        // Shifted phases 0.0, 0.1 and 0.05 give 0.1 + 0.05 = 0.15, which is below 0.3, so the
        // middle bin is marked.
        centred[k] = std::abs (a) + std::abs (b) < centredPhaseTolerance ? 1 : 0;
    }
}

} // namespace velmo::audio
