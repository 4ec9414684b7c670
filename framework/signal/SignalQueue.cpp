#include "framework/signal/SignalQueue.h"

#include "framework/signal/VectorOperations.h"

#include <algorithm>
#include <iterator>

namespace velmo::audio
{
template <typename SignalType>
void SignalQueue<SignalType>::add (const SignalType& s)
{
    // A signal without channels holds no buffer either, and must not restart the queue.
    if (s.isEmpty() || s.getNumOfChannels() < 1)
        return;

    if (numChannels != s.getNumOfChannels())
    {
        clear();
        numChannels = s.getNumOfChannels();
    }

    // The spare block released last is taken first, so a run of larger blocks only grows the few
    // blocks it cycles through, not every spare block that an earlier run of small ones left.
    if (spareBlocks.empty())
        blocks.emplace_back();
    else
        blocks.splice (blocks.end(), spareBlocks, std::prev (spareBlocks.end()));

    // A spare buffer that is large enough is reused; one that is too small grows once.
    auto& block = blocks.back();
    const int n = s.getNumOfSamples();
    block.ensureDimensions (numChannels, n);

    for (int c = 0; c < numChannels; ++c)
        vo::copy (s.getReadPointer (c), block.getWritePointer (c), n);

    queuedSamples += n;
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::peek (int n) const
{
    if (numChannels < 1)
        return SignalType();

    SignalType result (numChannels, n);
    peek (result);
    return result;
}

template <typename SignalType>
void SignalQueue<SignalType>::peek (SignalType& dst) const
{
    copyFront (dst);
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::get (int n)
{
    if (numChannels < 1)
        return SignalType();

    SignalType result (numChannels, n);
    get (result);
    return result;
}

template <typename SignalType>
void SignalQueue<SignalType>::get (SignalType& dst)
{
    skip (copyFront (dst));
}

template <typename SignalType>
int SignalQueue<SignalType>::copyFront (SignalType& dst) const
{
    const int wanted = dst.getNumOfSamples();

    if (wanted <= 0)
        return 0;

    // Only the channels both sides have are copied; the others are filled with zeros below.
    const int channels = std::min (dst.getNumOfChannels(), std::max (numChannels, 0));
    int written = 0;
    int offset = readOffset;

    for (auto block = blocks.begin(); block != blocks.end() && written < wanted; ++block)
    {
        const int count = std::min (wanted - written, block->getNumOfSamples() - offset);

        for (int c = 0; c < channels; ++c)
            vo::copy (block->getReadPointer (c) + offset, dst.getWritePointer (c) + written, count);

        written += count;
        offset = 0;
    }

    // A read beyond the queued samples gives silence, never whatever the buffer held.
    for (int c = 0; c < dst.getNumOfChannels(); ++c)
    {
        if (c < channels)
            vo::setToZero (dst.getWritePointer (c) + written, wanted - written);
        else
            vo::setToZero (dst.getWritePointer (c), wanted);
    }

    return written;
}

template <typename SignalType>
void SignalQueue<SignalType>::skip (int n)
{
    if (n <= 0)
        return;

    if (n >= queuedSamples)
    {
        spareBlocks.splice (spareBlocks.end(), blocks);
        queuedSamples = 0;
        readOffset = 0;
        return;
    }

    int remaining = n;

    while (remaining > 0)
    {
        const int available = blocks.front().getNumOfSamples() - readOffset;

        if (remaining < available)
        {
            readOffset += remaining;
            break;
        }

        remaining -= available;
        spareBlocks.splice (spareBlocks.end(), blocks, blocks.begin());
        readOffset = 0;
    }

    queuedSamples -= n;
}

template <typename SignalType>
void SignalQueue<SignalType>::clear()
{
    spareBlocks.splice (spareBlocks.end(), blocks);
    queuedSamples = 0;
    readOffset = 0;
    numChannels = -1;
}

template class SignalQueue<Signal32>;

} // namespace velmo::audio
