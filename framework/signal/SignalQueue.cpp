/*
 * Keeps queued samples in one ring with one row per channel, tracked by head, queuedSamples,
 * capacity and numChannels. add() and addSilence() first go through prepareForAdd(), which
 * restarts the queue on a channel-count change and grows the ring when the block does not fit.
 * They then write at the tail in at most two runs, splitting at the ring's end. Every read goes
 * through copyFront(), which copies from head in up to two runs and zero-fills the rest, and get()
 * then skips exactly the count copied. grow() always repacks the queued samples to index 0, so
 * head is 0 after any growth.
 */
#include "framework/signal/SignalQueue.h"

#include "framework/signal/VectorOperations.h"

#include <algorithm>

namespace velmo::audio
{
template <typename SignalType>
void SignalQueue<SignalType>::reserve (int channels, int newCapacity)
{
    if (channels < 1 || newCapacity < 1)
        return;

    // Never fewer rows than the ring already has, so reserving for fewer channels keeps the
    // existing rows and their samples.
    auto const rows = std::max (channels, ring.getNumOfChannels());
    if (newCapacity > capacity || rows > ring.getNumOfChannels())
        grow (rows, std::max (newCapacity, capacity));
}

template <typename SignalType>
void SignalQueue<SignalType>::grow (int rows, int newCapacity)
{
    // Zeroed now, so that the pages are touched here and not first by an audio thread.
    SignalType grown (rows, newCapacity, 0.0f);
    // queuedSamples never exceeds the old capacity, which is an int32, so this narrowing keeps the
    // count.
    auto const count = (int) queuedSamples;

    // The queued samples move to the start of the new ring, oldest first.
    for (int c = 0; c < std::min (rows, std::max (numChannels, 0)); ++c)
    {
        if (count < 1 || c >= ring.getNumOfChannels())
            break;

        auto const* src = ring.getReadPointer (c);
        auto* dst = grown.getWritePointer (c);
        // Example: capacity 8, head 6 and 5 queued gives first 2 (indices 6 and 7), then 3 from
        // indices 0 to 2, landing at 0 to 4 of the new ring.
        auto const first = std::min (count, capacity - head);
        vo::copy (src + head, dst, first);
        vo::copy (src, dst + first, count - first);
    }

    ring = grown;
    capacity = newCapacity;
    head = 0;
}

template <typename SignalType>
void SignalQueue<SignalType>::prepareForAdd (int channels, int n)
{
    // A different channel count drops everything queued. The storage is kept, and the block that
    // follows starts at index 0.
    if (numChannels != channels)
    {
        clear();
        numChannels = channels;
    }

    auto const needed = (int64_t) queuedSamples + n;
    if (needed > capacity || ring.getNumOfChannels() < channels)
    {
        // Not reserved for this: the ring doubles, so a growing queue grows only now and then.
        auto newCapacity = std::max (capacity, 16);
        while (newCapacity < needed)
            newCapacity *= 2;
        // Keeps at least the rows the ring already has, so growing for fewer channels never drops
        // rows.
        grow (std::max (channels, ring.getNumOfChannels()), newCapacity);
    }
}

template <typename SignalType>
void SignalQueue<SignalType>::add (const SignalType& s)
{
    // A signal without channels holds no buffer either, and must not restart the queue.
    if (s.isEmpty() || s.getNumOfChannels() < 1)
        return;

    const int n = s.getNumOfSamples();
    prepareForAdd (s.getNumOfChannels(), n);

    // prepareForAdd guarantees room for queued plus n, so the block fits in at most two runs.
    // Example: capacity 16, head 4, 10 queued and n 5 give tail 14: 2 samples go to 14 and 15,
    // then 3 to 0 to 2.
    auto const tail = (int) ((head + queuedSamples) % capacity);
    auto const first = std::min (n, capacity - tail);

    for (int c = 0; c < numChannels; ++c)
    {
        // After prepareForAdd the block's channel count equals numChannels, so each row read here
        // exists.
        auto const* src = s.getReadPointer (c);
        auto* dst = ring.getWritePointer (c);
        vo::copy (src, dst + tail, first);
        vo::copy (src + first, dst, n - first);
    }

    queuedSamples += n;
}

template <typename SignalType>
void SignalQueue<SignalType>::addSilence (int channels, int n)
{
    if (channels < 1 || n < 1)
        return;

    prepareForAdd (channels, n);

    auto const tail = (int) ((head + queuedSamples) % capacity);
    auto const first = std::min (n, capacity - tail);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* dst = ring.getWritePointer (c);
        vo::setToZero (dst + tail, first);
        vo::setToZero (dst, n - first);
    }

    queuedSamples += n;
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::peek (int n) const
{
    if (numChannels < 1)
        return SignalType();

    // Sized to n with the queue's channel count; copyFront zero-fills whatever lies beyond the
    // queued samples.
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
void SignalQueue<SignalType>::peekWeighted (SignalType& dst, float const* weights) const
{
    const int wanted = dst.getNumOfSamples();
    if (wanted <= 0)
        return;

    // Same runs as copyFront. Weights are indexed from the front of the queue, not from the ring,
    // so the wrapped second run reads weights from index first on.
    const int channels = std::min (dst.getNumOfChannels(), std::max (numChannels, 0));
    const int written = (int) std::min<int64_t> (wanted, queuedSamples);
    // capacity 0 means no ring was ever grown, and then nothing is queued, so written is 0 as
    // well.
    const int first = capacity > 0 ? std::min (written, capacity - head) : 0;

    for (int c = 0; c < channels && written > 0; ++c)
    {
        auto const* src = ring.getReadPointer (c);
        auto* out = dst.getWritePointer (c);
        vo::multiply (src + head, weights, out, first);
        vo::multiply (src, weights + first, out + first, written - first);
    }

    for (int c = 0; c < dst.getNumOfChannels(); ++c)
    {
        if (c < channels)
            vo::setToZero (dst.getWritePointer (c) + written, wanted - written);
        else
            vo::setToZero (dst.getWritePointer (c), wanted);
    }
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
    // Consumes only what was actually copied, so asking for more than is queued empties the queue
    // instead of over-skipping.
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
    // Clamped to the queued count, so a short queue gives a partial copy followed by zeros.
    const int written = (int) std::min<int64_t> (wanted, queuedSamples);
    const int first = capacity > 0 ? std::min (written, capacity - head) : 0;

    for (int c = 0; c < channels && written > 0; ++c)
    {
        auto const* src = ring.getReadPointer (c);
        auto* out = dst.getWritePointer (c);
        vo::copy (src + head, out, first);
        vo::copy (src, out + first, written - first);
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

    // Consuming everything also puts head back at 0, so the next add writes from the start of the
    // ring.
    if (n >= queuedSamples)
    {
        queuedSamples = 0;
        head = 0;
        return;
    }

    // Here n is less than a positive queued count, so a ring exists and capacity is above 0.
    head = (int) ((head + n) % capacity);
    queuedSamples -= n;
}

template <typename SignalType>
void SignalQueue<SignalType>::clear()
{
    // Capacity and the ring are kept, so later adds reuse the storage without allocating.
    queuedSamples = 0;
    head = 0;
    numChannels = -1;
}

// The only instantiation; the header declares it extern, so other units link to this one.
template class SignalQueue<Signal32>;

} // namespace velmo::audio
