#pragma once

#include "framework/signal/Signals.h"

#include <algorithm>

namespace velmo::audio
{

/**
    The input history of a block filter: a circle of samples per channel into which consecutive
    blocks are written, read back relative to the start of the block being processed.

    Between blocks the read position equals the write position: the block just written starts at
    the read position while it is processed, and both then advance by its length.

    Threading: belongs to its owner's thread.
*/
template <typename SignalType>
class CircularBuffer
{
public:
    CircularBuffer() = default;

    /**
        Makes the circle at least `newLength` samples long. Growing keeps every stored sample at its
        distance from the write position and puts silence before the oldest one. A smaller length
        keeps the circle as it is: shrinking it would drop or misplace stored samples.
    */
    void resize (int newLength)
    {
        if (newLength <= length)
            return;

        if (numChannels > 0)
        {
            SignalType grown (numChannels, newLength);
            auto const gap = newLength - length;
            auto const hasSamples = ! buffer.isEmpty() && buffer.getNumOfSamples() >= length;

            for (int c = 0; c < numChannels; ++c)
            {
                auto* dst = grown.getWritePointer (c);
                std::fill (dst, dst + newLength, 0.0f);

                if (hasSamples)
                {
                    auto const* src = buffer.getReadPointer (c);
                    std::copy (src, src + writePosition, dst);
                    std::copy (src + writePosition, src + length, dst + writePosition + gap);
                }
            }

            if (hasSamples && readPosition > writePosition)
                readPosition += gap;

            buffer = grown;
        }

        length = newLength;
        writePosition %= length;
        readPosition %= length;
    }

    /** Allocates the circle as `numChannels` rows of silence when it holds no samples yet. */
    void allocateIfEmpty()
    {
        if (numChannels > 0 && (buffer.isEmpty() || buffer.getNumOfSamples() < length || buffer.getNumOfChannels() < numChannels))
        {
            buffer = SignalType (numChannels, length);
            silence();
        }
    }

    /** Sets every stored sample to 0. */
    void silence()
    {
        for (int c = 0; c < buffer.getNumOfChannels(); ++c)
        {
            auto* row = buffer.getWritePointer (c);
            std::fill (row, row + buffer.getNumOfSamples(), 0.0f);
        }
    }

    /** Drops the samples and forgets the channel count; the next block sets it again. */
    void restart()
    {
        buffer = SignalType();
        writePosition = 0;
        readPosition = 0;
        numChannels = -1;
    }

    /** Writes the block at the write position, wrapping, and advances the write position. */
    void write (SignalType const& block)
    {
        auto const n = std::min (block.getNumOfSamples(), length);
        if (n < 1 || length < 1)
            return;

        // A block longer than the circle leaves only its last `length` samples, where they belong.
        auto const skipped = block.getNumOfSamples() - n;
        auto const start = (int) (((long long) writePosition + skipped) % length);
        auto const rows = std::min (numChannels, block.getNumOfChannels());
        auto const first = std::min (n, length - start);

        for (int c = 0; c < rows; ++c)
        {
            auto const* src = block.getReadPointer (c) + skipped;
            auto* dst = buffer.getWritePointer (c);
            std::copy (src, src + first, dst + start);
            std::copy (src + first, src + n, dst);
        }

        writePosition = (int) (((long long) writePosition + block.getNumOfSamples()) % length);
    }

    /** Copies `destination`'s sample count from the read position + `position` on, wrapping. */
    void peek (int position, SignalType& destination) const
    {
        auto const n = destination.getNumOfSamples();
        auto const rows = std::min (numChannels, destination.getNumOfChannels());

        if (length < 1 || n < 1 || rows < 1)
            return;

        auto start = (readPosition + position) % length;
        if (start < 0)
            start += length;

        for (int c = 0; c < rows; ++c)
        {
            auto const* src = buffer.getReadPointer (c);
            auto* dst = destination.getWritePointer (c);
            int done = 0;
            int from = start;

            while (done < n)
            {
                auto const run = std::min (n - done, length - from);
                std::copy (src + from, src + from + run, dst + done);
                done += run;
                from = 0;
            }
        }
    }

    /** Advances the read position by `n` samples. */
    void advanceRead (int n) noexcept
    {
        readPosition = length < 1 ? 0 : (readPosition + n) % length;
    }

    SignalType buffer;        ///< the samples, one row per channel
    int blockSize = 4096;     ///< largest block length provided for
    int length = 4096;        ///< length of the circle in samples
    int writePosition = 0;    ///< where the next input sample goes
    int readPosition = 0;     ///< where the block being processed starts
    int numChannels = -1;     ///< channel count; -1 until the first input
};

} // namespace velmo::audio
