#include "engine/ReverbTimeEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velmo::audio
{

namespace
{
    /** Natural logarithm of a positive normal float to about 1e-5, in a form the compiler
        can vectorise: exponent times ln 2 plus a short atanh series for the mantissa. */
    inline float fastLog (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        auto const exponent = (float) ((int) ((bits >> 23) & 0xffu) - 127);
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float mantissa;
        std::memcpy (&mantissa, &bits, sizeof (mantissa));

        auto const t = (mantissa - 1.0f) / (mantissa + 1.0f);
        auto const t2 = t * t;
        auto const series = t * (2.0f + t2 * (0.6666667f + t2 * (0.4f + t2 * (0.2857143f + t2 * 0.2222222f))));
        return exponent * 0.6931472f + series;
    }

    /** A candidate must lie this far below the recent peak of the band energy, in dB. */
    constexpr double decayDepthDb = 10.0;
    /** How fast the remembered peak falls, in dB per second: slower than the free decay of the
        longest reverb time the estimate reports (5 dB/s at 12 s). */
    constexpr double peakFallDbPerSecond = 3.0;
    /** The depth as a factor of energy: 10^(-10 / 10). */
    constexpr double decayDepthFactor = 0.1;
    static_assert (decayDepthDb == 10.0, "decayDepthFactor is 10^(-decayDepthDb / 10)");

    /** Time between the two halves of the history, in seconds. */
    constexpr float halfDistanceSeconds = 0.1f;
    /** Band of the analysis, in Hz. */
    constexpr float bandLowHz = 1000.0f;
    constexpr float bandHighHz = 10000.0f;
}

void ReverbTimeEstimator::configure (AudioFormat const& inputFormat, int newNumBins, int newHopSize)
{
    format = inputFormat;
    numBins = std::max (0, newNumBins);
    hopSize = std::max (0, newHopSize);
    ringLength = 0;
    bandStart = bandEnd = 0;

    auto const fs = format.sampleRate;
    auto const numChannels = format.getNumOfChannels();

    if (numChannels >= 1 && fs > 0.0 && hopSize > 0 && numBins > 0)
    {
        // Two halves of about 0.1 s each; the constant is the single-precision 0.1.
        ringLength = 2 * (int) std::rint ((double) halfDistanceSeconds * fs / (double) hopSize);
        ringLength = std::max (ringLength, 4);

        auto const lastBin = (float) (numBins - 1);
        bandStart = (int) std::min ((double) numBins, std::rint (2.0 * (double) (bandLowHz * lastBin) / fs));
        bandEnd = (int) std::min ((double) numBins, std::rint (2.0 * (double) (bandHighHz * lastBin) / fs));
        bandStart = std::max (0, bandStart);
        bandEnd = std::max (bandStart, bandEnd);

        peakFallPerStep = std::pow (10.0, -peakFallDbPerSecond * (double) hopSize / fs / 10.0);
    }

    reset();
}

void ReverbTimeEstimator::reset()
{
    auto const numChannels = format.getNumOfChannels();

    if (numChannels < 1 || ! (format.sampleRate > 0.0) || ringLength < 1)
        return;

    olderSumPrecise.assign ((size_t) (numChannels * numBins), 0.0);
    newerSumPrecise.assign ((size_t) (numChannels * numBins), 0.0);
    ringIndex = 0;

    // Every slot has a buffer of its own, made once for the format and zeroed by every reset, so
    // neither a reset nor the frames after it allocate (a reset may come on the audio thread).
    auto const fits = (int) ring.size() == ringLength && ! ring.empty() && ring[0].getNumOfChannels() == numChannels
                      && ring[0].getNumOfSamples() == numBins;
    if (! fits)
    {
        ring.assign ((size_t) ringLength, Signal32());
        for (auto& slot : ring)
            slot = Signal32 (numChannels, numBins, 0.0f);
    }
    else
    {
        for (auto& slot : ring)
            for (int c = 0; c < numChannels; ++c)
                std::fill_n (slot.getWritePointer (c), numBins, 0.0f);
    }

    histogram.assign ((size_t) numHistogramBins, 0.0f);
    lastRatio = 1.0f;
    lastDistance = 0.0f;
    peakEnergy = 0.0;
}

float ReverbTimeEstimator::process (Signal32 const& magnitudes)
{
    auto const numChannels = format.getNumOfChannels();

    if (ringLength < 1 || (int) ring.size() != ringLength
        || magnitudes.getNumOfChannels() != numChannels || magnitudes.getNumOfSamples() != numBins)
        return getEstimate();

    auto const half = ringLength / 2;
    auto const i = ringIndex;
    auto const olderEntering = (i + half - 1) % ringLength;   // age L/2 + 1 after this step
    auto const newerLeaving = (i + half) % ringLength;        // age L/2 after this step

    // One pass over the band per channel: the slot about to be overwritten (age L) leaves the
    // older half and the frame of age L/2 + 1 enters it; the current frame's power enters the
    // newer half and the frame of age L/2 leaves it. The sums are kept in double: they are
    // updated incrementally for as long as the estimator runs, and single precision would let
    // loud passages leave a residue that swamps the quiet decays measured later.
    double sumNewer = 0.0, sumOlder = 0.0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* __restrict slot = ring[(size_t) i].getWritePointer (c);
        auto const* __restrict entering = ring[(size_t) olderEntering].getReadPointer (c);
        auto const* __restrict leaving = ring[(size_t) newerLeaving].getReadPointer (c);
        auto const* __restrict mag = magnitudes.getReadPointer (c);
        auto* __restrict older = olderSumPrecise.data() + (size_t) (c * numBins);
        auto* __restrict newer = newerSumPrecise.data() + (size_t) (c * numBins);

        for (int k = bandStart; k < bandEnd; ++k)
        {
            auto const power = mag[k] * mag[k];
            auto const o = older[k] + (double) entering[k] - (double) slot[k];
            auto const n = newer[k] + (double) power - (double) leaving[k];
            slot[k] = power;
            older[k] = o > 0.0 ? o : 0.0;
            newer[k] = n > 0.0 ? n : 0.0;
        }

        // Four partial sums keep the additions independent of each other.
        double partsOlder[4] = {}, partsNewer[4] = {};
        int k = bandStart;
        for (; k + 4 <= bandEnd; k += 4)
            for (int j = 0; j < 4; ++j)
            {
                partsOlder[j] += older[k + j];
                partsNewer[j] += newer[k + j];
            }
        for (; k < bandEnd; ++k)
        {
            partsOlder[0] += older[k];
            partsNewer[0] += newer[k];
        }

        sumOlder += (partsOlder[0] + partsOlder[1]) + (partsOlder[2] + partsOlder[3]);
        sumNewer += (partsNewer[0] + partsNewer[1]) + (partsNewer[2] + partsNewer[3]);
    }

    // Amplitude ratio of the halves, compared as energy per frame: the newer half holds
    // L/2 frames, the older one L/2 - 1.
    auto const framesNewer = (double) half;
    auto const framesOlder = (double) std::max (1, half - 1);
    auto const ratio = sumOlder > 0.0 ? (float) std::sqrt ((sumNewer / framesNewer) / (sumOlder / framesOlder))
                                      : 1.0f;

    auto const level = magnitudes.getRmsLevel();
    auto const numBandValues = (bandEnd - bandStart) * numChannels;
    auto distance = std::numeric_limits<float>::quiet_NaN();

    // Shape distance, needed only when the frame can be a candidate: the log powers of each
    // half with its level (the mean over the band) removed, compared over the band's bins,
    // on the scale of the log powers.
    if (ratio < 1.0f && level > minFrameLevel && numBandValues > 0)
    {
        double squaresNewer = 0.0, squaresOlder = 0.0, sumDifferences = 0.0, squaredDifferences = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            auto const* __restrict older = olderSumPrecise.data() + (size_t) (c * numBins);
            auto const* __restrict newer = newerSumPrecise.data() + (size_t) (c * numBins);
            float qN = 0.0f, qO = 0.0f, sD = 0.0f, qD = 0.0f;

            for (int k = bandStart; k < bandEnd; ++k)
            {
                // Log powers floored at -98 dB.
                auto const logNewer = fastLog (std::max ((float) newer[k], powerFloor));
                auto const logOlder = fastLog (std::max ((float) older[k], powerFloor));
                auto const d = logNewer - logOlder;
                qN += logNewer * logNewer;
                qO += logOlder * logOlder;
                sD += d;
                qD += d * d;
            }

            squaresNewer += qN;
            squaresOlder += qO;
            sumDifferences += sD;
            squaredDifferences += qD;
        }

        auto const logFloor = std::log (powerFloor);

        // Sum of ((Tn - mean Tn) - (To - mean To))^2 over the band: the variance of the
        // per-bin differences.
        auto const meanDifference = sumDifferences / numBandValues;
        auto const centredSquares = std::max (0.0, squaredDifferences - numBandValues * meanDifference * meanDifference);

        // The scale is the RMS of each half's log powers over every bin (bins outside
        // the band sit at the floor), averaged over the two halves so that a fall of
        // the whole band by any amount gives exactly 0.
        auto const outside = (double) ((numBins - (bandEnd - bandStart)) * numChannels);
        auto const allValues = (double) (numBins * numChannels);
        auto const floorSquares = outside * (double) logFloor * (double) logFloor;
        auto const scale = 0.5 * (std::sqrt ((squaresNewer + floorSquares) / allValues)
                                  + std::sqrt ((squaresOlder + floorSquares) / allValues));

        if (scale > 0.0)
            distance = (float) (std::sqrt (centredSquares / numBandValues) / scale);
    }

    lastRatio = ratio;
    lastDistance = distance;

    // Free decays only: the newer half must lie well below the recent peak, which a steady or
    // slowly swinging input never does, however its level wanders between the halves.
    auto const newerEnergy = sumNewer / framesNewer;
    peakEnergy = std::max (newerEnergy, peakEnergy * peakFallPerStep);
    auto const afterASound = newerEnergy < peakEnergy * decayDepthFactor;

    if (isCandidate (ratio, distance, level, afterASound))
        addCandidate (ratio);

    ringIndex = (i + 1) % ringLength;
    return getEstimate();
}

bool ReverbTimeEstimator::isCandidate (float ratio, float distance, float level, bool afterASound) noexcept
{
    return ratio < 1.0f && distance < maxShapeDistance && level > minFrameLevel && afterASound;
}

float ReverbTimeEstimator::candidateBin (float ratio) noexcept
{
    // Time for a fall of 60 dB at the measured rate, in histogram bins of 0.1 s.
    return std::rint (-3.0f / std::log10 (ratio));
}

float ReverbTimeEstimator::candidateWeight (int bin, float ratio) noexcept
{
    // Short times and deep drops weigh more.
    return 1.0f / ((float) std::max (bin, 1) * std::max (ratio, 0.01f));
}

void ReverbTimeEstimator::addCandidate (float ratio)
{
    auto const k = candidateBin (ratio);

    if (! (k < (float) numHistogramBins) || (int) histogram.size() != numHistogramBins)
        return;

    auto const bin = (int) k;
    histogram[(size_t) bin] += candidateWeight (bin, ratio);
}

bool ReverbTimeEstimator::hasFoundDecays() const noexcept
{
    for (auto weight : histogram)
        if (weight > 0.0f)
            return true;

    return false;
}

float ReverbTimeEstimator::getEstimate() const
{
    if (histogram.empty())
        return emptyEstimate;

    auto const largest = *std::max_element (histogram.begin(), histogram.end());
    float sumWeights = 0.0f, sumTimes = 0.0f;

    for (size_t j = 0; j < histogram.size(); ++j)
    {
        if (histogram[j] > 0.2f * largest)
        {
            sumWeights += histogram[j];
            sumTimes += (float) j * histogram[j] * histogramBinWidth;
        }
    }

    return sumWeights > 0.0f ? sumTimes / sumWeights : emptyEstimate;
}

} // namespace velmo::audio
