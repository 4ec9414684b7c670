#pragma once

#include "framework/signal/Signals.h"

#include <cstdint>
#include <list>

namespace velmo::audio
{
/** A first-in first-out queue of signal blocks that joins blocks of one size to reads of another.

    The samples are kept in one ring of the queue's own (one row per channel), so the caller may
    write into its block again at once and later writes never reach the queued samples. reserve()
    sizes the ring for the most samples the owner will ever hold; from then on adding, reading and
    skipping never allocate, whatever the block sizes. A queue that was not reserved grows its ring
    (doubling) when a block does not fit.

    All queued samples have one channel count. A block with another channel count restarts the queue
    with that block. A read that asks for more samples than are queued fills the rest with zeros.

    Used as SignalQueue<Signal32>.

    Threading: no lock; a queue belongs to one thread (or is used under its owner's lock).
*/
template <typename SignalType>
class SignalQueue
{
public:
    /** An empty queue with no channel count and no storage. */
    SignalQueue() = default;

    /** Makes room for `capacity` queued samples of `channels` channels (allocating here, never
        later for blocks that fit). Queued samples are kept; a smaller request changes nothing.
    */
    void reserve (int channels, int capacity);

    /** Appends a copy of s. A signal without a buffer, without samples or without channels is
        ignored; one whose channel count differs from the queue's clears the queue first.
    */
    void add (const SignalType& s);

    /** Appends n samples of silence in every one of `channels` channels, with the channel rules of
        add(): the same as adding a silent block, without needing one. */
    void addSilence (int channels, int n);

    /** The next n samples of every channel, not consumed. An empty signal when no channel count is
        set (nothing queued since construction or clear()); samples beyond the queued ones are 0.
    */
    SignalType peek (int n) const;

    /** Fills dst (its own channel and sample count) from the front without consuming anything.
        Channels of dst that the queue does not have, and samples beyond the queued ones, are set to
        0, so an empty queue gives dst silence.
    */
    void peek (SignalType& dst) const;

    /** Fills dst like peek (dst), every sample multiplied by weights[i] (one row of dst's sample
        count for every channel): a windowed read in one pass. */
    void peekWeighted (SignalType& dst, float const* weights) const;

    /** Consumes n samples (all of them when n reaches the queued count); n <= 0 does nothing.
        The channel count is kept.
    */
    void skip (int n);

    /** The next n samples of every channel, consumed. An empty signal when no channel count is set;
        samples beyond the queued ones are 0.
    */
    SignalType get (int n);

    /** Fills dst from the front like peek (dst) and consumes what was copied. */
    void get (SignalType& dst);

    /** Drops every sample (keeping the storage) and forgets the channel count. */
    void clear();

    /** The samples that can still be read. */
    int64_t getNumOfSamples() const noexcept { return queuedSamples; }

    /** The channel count of the queued blocks; -1 while unset. */
    int getNumOfChannels() const noexcept { return numChannels; }

    /** The samples the ring holds without growing. */
    int getCapacity() const noexcept { return capacity; }

private:
    /** Sets the channel count for a block of `channels` (restarting on a change) and makes room for
        n more samples. */
    void prepareForAdd (int channels, int n);

    /** Grows the ring to at least `newCapacity` samples of `rows` rows, keeping the queued samples. */
    void grow (int rows, int newCapacity);

    /** Copies the front of the queue into dst, zeros after it; returns the samples copied. */
    int copyFront (SignalType& dst) const;

    /** Samples that can still be read. */
    int64_t queuedSamples = 0;
    /** The ring: `capacity` samples per row, the oldest at `head`. */
    SignalType ring;
    int32_t capacity = 0;
    int32_t head = 0;
    /** Channel count of the queued samples; -1 while unset. */
    int32_t numChannels = -1;
};

extern template class SignalQueue<Signal32>;

} // namespace velmo::audio
