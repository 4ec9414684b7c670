#pragma once

#include "framework/signal/Signals.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace velmo::testing
{

/** A signal of uniform noise in [-1, 1), reproducible from its seed. */
inline audio::Signal32 makeNoise (int numChannels, int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    audio::Signal32 signal (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* row = signal.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            row[i] = distribution (generator);
    }

    return signal;
}

/** Channel c of a signal as a vector. */
inline std::vector<float> rowOf (audio::Signal32 const& signal, int c)
{
    auto const* row = signal.getReadPointer (c);
    return std::vector<float> (row, row + signal.getNumOfSamples());
}

/** A signal from rows of samples (all rows of one length). */
inline audio::Signal32 fromRows (std::vector<std::vector<float>> const& rows)
{
    audio::Signal32 signal ((int) rows.size(), rows.empty() ? 0 : (int) rows[0].size());
    for (size_t c = 0; c < rows.size(); ++c)
        std::copy (rows[c].begin(), rows[c].end(), signal.getWritePointer ((int) c));
    return signal;
}

/** Samples [offset, offset + count) of every channel, as a new signal. */
inline audio::Signal32 section (audio::Signal32 const& signal, int offset, int count)
{
    audio::Signal32 result (signal.getNumOfChannels(), count);
    for (int c = 0; c < signal.getNumOfChannels(); ++c)
        std::copy (signal.getReadPointer (c) + offset, signal.getReadPointer (c) + offset + count, result.getWritePointer (c));
    return result;
}

/** Appends `block` to the rows of `stream`. */
inline void append (std::vector<std::vector<float>>& stream, audio::Signal32 const& block)
{
    stream.resize ((size_t) block.getNumOfChannels());
    for (int c = 0; c < block.getNumOfChannels(); ++c)
    {
        auto const* row = block.getReadPointer (c);
        stream[(size_t) c].insert (stream[(size_t) c].end(), row, row + block.getNumOfSamples());
    }
}

/** || a - b || / || b || over the common length, in double precision. */
inline double relativeError (std::vector<float> const& a, std::vector<double> const& b)
{
    double difference = 0.0, reference = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        difference += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
        reference += b[i] * b[i];
    }
    return reference > 0.0 ? std::sqrt (difference / reference) : std::sqrt (difference);
}

/** Largest |a - b| over the common length. */
inline double maxAbsDifference (std::vector<float> const& a, std::vector<float> const& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs ((double) a[i] - (double) b[i]));
    return largest;
}

} // namespace velmo::testing
