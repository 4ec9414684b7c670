#include "engine/ReverbTimeEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo::audio
{

namespace
{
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

        bandMask = Signal32 (numChannels, numBins, 0.0f);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* mask = bandMask.getWritePointer (c);
            std::fill (mask + bandStart, mask + bandEnd, 1.0f);
        }
    }

    reset();
}

void ReverbTimeEstimator::reset()
{
    auto const numChannels = format.getNumOfChannels();

    if (numChannels < 1 || ! (format.sampleRate > 0.0) || ringLength < 1)
        return;

    olderSum = Signal32 (numChannels, numBins, 0.0f);
    newerSum = Signal32 (numChannels, numBins, 0.0f);
    olderSumPrecise.assign ((size_t) (numChannels * numBins), 0.0);
    newerSumPrecise.assign ((size_t) (numChannels * numBins), 0.0);
    ringIndex = 0;

    // Every slot shares one zero frame; a slot gets its own buffer when it is first written.
    Signal32 const zeros (numChannels, numBins, 0.0f);
    ring.assign ((size_t) ringLength, zeros);

    histogram.assign ((size_t) numHistogramBins, 0.0f);
    lastRatio = 1.0f;
    lastDistance = 0.0f;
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

    // The sums are kept in double: they are updated incrementally for as long as the
    // estimator runs, and single precision would let loud passages leave a residue
    // that swamps the quiet decays measured later.
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* entering = ring[(size_t) olderEntering].getReadPointer (c);
        auto const* leaving = ring[(size_t) i].getReadPointer (c);
        auto* older = olderSumPrecise.data() + (size_t) (c * numBins);

        for (int k = bandStart; k < bandEnd; ++k)
            older[k] = std::max (0.0, older[k] + (double) entering[k] - (double) leaving[k]);
    }

    // Band-limited power of the current frame into the slot being overwritten.
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* mag = magnitudes.getReadPointer (c);
        auto const* mask = bandMask.getReadPointer (c);
        auto* power = ring[(size_t) i].getWritePointer (c);

        for (int k = 0; k < numBins; ++k)
            power[k] = mask[k] * mag[k] * mag[k];
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* entering = ring[(size_t) i].getReadPointer (c);
        auto const* leaving = ring[(size_t) newerLeaving].getReadPointer (c);
        auto* newer = newerSumPrecise.data() + (size_t) (c * numBins);

        for (int k = bandStart; k < bandEnd; ++k)
            newer[k] = std::max (0.0, newer[k] + (double) entering[k] - (double) leaving[k]);
    }

    // Mirror the sums into their signals (band bins only; the rest stays 0).
    for (int c = 0; c < numChannels; ++c)
    {
        auto* older = olderSum.getWritePointer (c);
        auto* newer = newerSum.getWritePointer (c);
        auto const* olderPrecise = olderSumPrecise.data() + (size_t) (c * numBins);
        auto const* newerPrecise = newerSumPrecise.data() + (size_t) (c * numBins);

        for (int k = bandStart; k < bandEnd; ++k)
        {
            older[k] = (float) olderPrecise[k];
            newer[k] = (float) newerPrecise[k];
        }
    }

    // Amplitude ratio of the halves, compared as energy per frame: the newer half holds
    // L/2 frames, the older one L/2 - 1.
    double sumNewer = 0.0, sumOlder = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* olderPrecise = olderSumPrecise.data() + (size_t) (c * numBins);
        auto const* newerPrecise = newerSumPrecise.data() + (size_t) (c * numBins);

        for (int k = bandStart; k < bandEnd; ++k)
        {
            sumNewer += newerPrecise[k];
            sumOlder += olderPrecise[k];
        }
    }

    auto const framesNewer = (double) half;
    auto const framesOlder = (double) std::max (1, half - 1);
    auto const ratio = sumOlder > 0.0 ? (float) std::sqrt ((sumNewer / framesNewer) / (sumOlder / framesOlder))
                                      : 1.0f;

    // Shape distance: the log powers of each half with its level (the mean over the
    // band) removed, compared over the band's bins, on the scale of the log powers.
    auto const numBandValues = (bandEnd - bandStart) * numChannels;
    auto distance = std::numeric_limits<float>::quiet_NaN();

    if (numBandValues > 0)
    {
        auto const logFloor = std::log (powerFloor);
        double meanNewer = 0.0, meanOlder = 0.0, squaresNewer = 0.0, squaresOlder = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            auto const* older = olderSum.getReadPointer (c);
            auto const* newer = newerSum.getReadPointer (c);

            for (int k = bandStart; k < bandEnd; ++k)
            {
                auto const logNewer = (double) std::log (std::max (newer[k], powerFloor));
                auto const logOlder = (double) std::log (std::max (older[k], powerFloor));
                meanNewer += logNewer;
                meanOlder += logOlder;
                squaresNewer += logNewer * logNewer;
                squaresOlder += logOlder * logOlder;
            }
        }

        meanNewer /= numBandValues;
        meanOlder /= numBandValues;

        double squaredDifferences = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            auto const* older = olderSum.getReadPointer (c);
            auto const* newer = newerSum.getReadPointer (c);

            for (int k = bandStart; k < bandEnd; ++k)
            {
                auto const logNewer = (double) std::log (std::max (newer[k], powerFloor));
                auto const logOlder = (double) std::log (std::max (older[k], powerFloor));
                auto const d = (logNewer - meanNewer) - (logOlder - meanOlder);
                squaredDifferences += d * d;
            }
        }

        // The scale is the RMS of each half's log powers over every bin (bins outside
        // the band sit at the floor), averaged over the two halves so that a fall of
        // the whole band by any amount gives exactly 0.
        auto const outside = (double) ((numBins - (bandEnd - bandStart)) * numChannels);
        auto const allValues = (double) (numBins * numChannels);
        auto const floorSquares = outside * (double) logFloor * (double) logFloor;
        auto const scale = 0.5 * (std::sqrt ((squaresNewer + floorSquares) / allValues)
                                  + std::sqrt ((squaresOlder + floorSquares) / allValues));

        if (scale > 0.0)
            distance = (float) (std::sqrt (squaredDifferences / numBandValues) / scale);
    }

    lastRatio = ratio;
    lastDistance = distance;

    auto const level = magnitudes.getRmsLevel();

    if (ratio < 1.0f && distance < maxShapeDistance && level > minFrameLevel)
        addCandidate (ratio);

    ringIndex = (i + 1) % ringLength;
    return getEstimate();
}

void ReverbTimeEstimator::addCandidate (float ratio)
{
    // Time for a fall of 60 dB at the measured rate, in histogram bins of 0.1 s.
    auto const k = std::rint (-3.0f / std::log10 (ratio));

    if (! (k < (float) numHistogramBins) || (int) histogram.size() != numHistogramBins)
        return;

    auto const bin = (int) k;
    // Short times and deep drops weigh more.
    histogram[(size_t) bin] += 1.0f / ((float) std::max (bin, 1) * std::max (ratio, 0.01f));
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
