#include "engine/EarlyReflectionDesigner.h"

#include "framework/spectral/Butterworth.h"
#include "framework/spectral/FirFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace velmo::audio
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** The floor of the log magnitude, so that a magnitude of 0 gives a finite logarithm. */
constexpr float logMagnitudeFloor = 1.0e-10f;

/** A curve value as the estimate uses it: limited to +-16 dB; what is not finite colours nothing. */
inline float limitMagnitude (float value) noexcept
{
    if (! std::isfinite (value))
        return 1.0f;

    return std::clamp (value, EarlyReflectionDesigner::minimumMagnitude, EarlyReflectionDesigner::maximumMagnitude);
}
} // namespace

Signal32 EarlyReflectionDesigner::getBandLimits (std::vector<float> const& frequencies, Settings const& settings)
{
    auto result = Butterworth::evaluateHighPassFilter (frequencies, settings.lowCutHz, bandLimitOrder, 0.0f);
    auto const lowPass = Butterworth::evaluateLowPassFilter (frequencies, settings.highCutHz, bandLimitOrder, 0.0f);
    auto const gain = std::pow (10.0f, settings.gainDb / 20.0f);

    auto const numFrequencies = std::min (result.getNumOfSamples(), lowPass.getNumOfSamples());
    if (numFrequencies < 1)
        return result;

    auto* out = result.getWritePointer (0);
    auto const* lp = lowPass.getReadPointer (0);

    for (int k = 0; k < numFrequencies; ++k)
        out[k] = gain * out[k] * lp[k];

    return result;
}

std::vector<float> EarlyReflectionDesigner::getBinFrequencies (int numBins, int longFrameSize, double sampleRate)
{
    if (longFrameSize < 1 || numBins < 1)
        return {};

    std::vector<float> frequencies ((size_t) numBins);
    for (int k = 0; k < numBins; ++k)
        frequencies[(size_t) k] = (float) ((double) k * sampleRate / (double) longFrameSize);

    return frequencies;
}

Signal32 EarlyReflectionDesigner::getImpulseResponseEstimate (Signal32 const& curve, int longFrameSize, double sampleRate,
                                                            bool forFilter, Settings const& settings)
{
    if (curve.isEmpty() || curve.getNumOfChannels() < 1 || longFrameSize < 2)
        return {};

    // Every length below comes from the long frame: K bins, n = 2 (K - 1) real samples, and a
    // result of half the frame. A curve of another bin count is brought to K bins first.
    auto const half = longFrameSize / 2;
    auto const numBins = half + 1;
    auto const n = 2 * half;

    auto const source = adaptBinCount (curve, numBins);
    auto const numChannels = source.getNumOfChannels();

    // M: the magnitude to give a minimum phase to, channel by channel.
    Signal32 magnitudes (numChannels, numBins);
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* in = source.getReadPointer (c);
        auto* out = magnitudes.getWritePointer (c);

        for (int k = 0; k < numBins; ++k)
            out[k] = limitMagnitude (in[k]);
    }

    if (forFilter)
    {
        // Where the band limit E is 1 the filter corrects the whole learned colouring (1 / M),
        // where it is 0 the filter is flat.
        auto const limits = getBandLimits (getBinFrequencies (numBins, longFrameSize, sampleRate), settings);
        auto const* e = limits.getReadPointer (0);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* m = magnitudes.getWritePointer (c);

            for (int k = 0; k < numBins; ++k)
            {
                auto const blended = e[k] / m[k] + (1.0f - e[k]);
                m[k] = std::isfinite (blended) ? blended : 1.0f;
            }
        }
    }

    // Minimum phase: the phase is the negative Hilbert transform of ln M along the bins, taken
    // through the cepstrum of the even extension of ln M.
    Signal32 logMagnitude (1, n);
    ComplexSignal32 cepstrum (1, numBins);
    Signal32 phase (1, n);
    ComplexSignal32 spectrum (1, numBins);
    Signal32 response (1, n);

    // The fade-out window, with the 1 / n that the unscaled inverse transform needs.
    std::vector<float> fade ((size_t) half);
    for (int j = 0; j < half; ++j)
        fade[(size_t) j] = (float) ((0.5 + 0.5 * std::cos (pi * j / half)) / n);

    auto const inverseSize = 1.0f / (float) n;
    Signal32 result (numChannels, half);

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* m = magnitudes.getReadPointer (c);
        auto* x = logMagnitude.getWritePointer (0);

        for (int k = 0; k < numBins; ++k)
            x[k] = std::log (std::max (m[k] * inverseSize, logMagnitudeFloor));

        for (int k = 1; k < numBins - 1; ++k)
            x[n - k] = x[k];

        transform.forwardReal (logMagnitude, cepstrum);

        auto* z = cepstrum.getWritePointer (0);
        std::complex<float> const quarterTurn (0.0f, inverseSize);
        for (int k = 0; k < numBins; ++k)
            z[k] *= quarterTurn;
        z[0] = 0.0f;

        transform.inverseReal (cepstrum, phase);

        auto const* phi = phase.getReadPointer (0);
        auto* p = spectrum.getWritePointer (0);
        for (int k = 0; k < numBins; ++k)
            p[k] = std::polar (m[k], phi[k]);

        transform.inverseReal (spectrum, response);

        auto const* h = response.getReadPointer (0);
        auto* out = result.getWritePointer (c);
        for (int j = 0; j < half; ++j)
            out[j] = h[j] * fade[(size_t) j];
    }

    return result;
}

void EarlyReflectionDesigner::updateFilter (std::unique_ptr<FirFilter>& filter, Signal32 const& curve, int longFrameSize,
                                          double sampleRate, Settings const& settings)
{
    auto const response = getImpulseResponseEstimate (curve, longFrameSize, sampleRate, true, settings);

    if (response.isEmpty())
    {
        filter.reset();
        return;
    }

    if (filter == nullptr)
        filter = std::make_unique<FirFilter>();

    filter->setImpulseResponse (response);
}

Signal32 EarlyReflectionDesigner::adaptChannelCount (Signal32 const& curve, int numChannels)
{
    auto const curveChannels = curve.getNumOfChannels();

    if (curve.isEmpty() || curveChannels < 1 || numChannels < 1 || curveChannels == numChannels)
        return curve;

    auto const numSamples = curve.getNumOfSamples();
    Signal32 mean (1, numSamples, 0.0f);
    auto* sum = mean.getWritePointer (0);

    // Summed in double: a stored curve may hold values near the float limit, whose float sum
    // would overflow to infinity although their mean is finite.
    std::vector<double> total ((size_t) numSamples, 0.0);
    for (int c = 0; c < curveChannels; ++c)
    {
        auto const* in = curve.getReadPointer (c);
        for (int k = 0; k < numSamples; ++k)
            total[(size_t) k] += (double) in[k];
    }

    for (int k = 0; k < numSamples; ++k)
        sum[k] = (float) (total[(size_t) k] / (double) curveChannels);

    Signal32 result (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        std::copy (sum, sum + numSamples, result.getWritePointer (c));

    return result;
}

Signal32 EarlyReflectionDesigner::adaptBinCount (Signal32 const& curve, int numBins)
{
    auto const sourceBins = curve.getNumOfSamples();
    auto const numChannels = curve.getNumOfChannels();

    if (curve.isEmpty() || numChannels < 1 || numBins < 1 || sourceBins == numBins)
        return curve;

    Signal32 result (numChannels, numBins);
    auto const step = numBins > 1 ? (double) (sourceBins - 1) / (double) (numBins - 1) : 0.0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* in = curve.getReadPointer (c);
        auto* out = result.getWritePointer (c);

        for (int k = 0; k < numBins; ++k)
        {
            auto const position = step * k;
            auto const index = std::min ((int) position, sourceBins - 1);
            auto const next = std::min (index + 1, sourceBins - 1);
            auto const t = (float) (position - index);
            out[k] = in[index] + t * (in[next] - in[index]);
        }
    }

    return result;
}

double EarlyReflectionDesigner::assumedSampleRate (int numBins) noexcept
{
    if (numBins < 2)
        return 0.0;

    // 48 kHz has a long frame of 8192 samples (4097 bins); the other rates of the engine's families
    // keep that bin spacing with a frame of their own length.
    return 48000.0 * (double) (2 * (numBins - 1)) / 8192.0;
}

Signal32 EarlyReflectionDesigner::adaptBinCount (Signal32 const& curve, double curveRate, int numBins, double sampleRate)
{
    auto const sourceBins = curve.getNumOfSamples();
    auto const numChannels = curve.getNumOfChannels();

    if (curve.isEmpty() || numChannels < 1 || numBins < 1)
        return curve;

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return adaptBinCount (curve, numBins);

    if (! (curveRate > 0.0) || ! std::isfinite (curveRate))
        curveRate = assumedSampleRate (sourceBins);

    if (sourceBins == numBins && curveRate == sampleRate)
        return curve;

    // Bin k of the result lies at k * sampleRate / (2 (numBins - 1)) Hz, which is position
    // k * step of the curve, whose bins are curveRate / (2 (S - 1)) Hz apart. A curve or a result
    // of one bin has no spacing: every bin reads the curve's first.
    auto const step = numBins > 1 && sourceBins > 1
                          ? (sampleRate / (double) (numBins - 1)) / (curveRate / (double) (sourceBins - 1))
                          : 0.0;
    auto const last = (double) (sourceBins - 1);

    Signal32 result (numChannels, numBins);
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* in = curve.getReadPointer (c);
        auto* out = result.getWritePointer (c);

        for (int k = 0; k < numBins; ++k)
        {
            auto const position = step * k;
            if (! (position <= last))
            {
                // Above what the curve was learned for: no colouring known there.
                out[k] = 1.0f;
                continue;
            }

            auto const index = std::min ((int) position, sourceBins - 1);
            auto const next = std::min (index + 1, sourceBins - 1);
            auto const t = (float) (position - index);
            out[k] = in[index] + t * (in[next] - in[index]);
        }
    }

    return result;
}

} // namespace velmo::audio
