#pragma once

#include "framework/signal/Signals.h"

#include <cstdint>
#include <list>

namespace velmo::audio
{
/** A first-in first-out queue of signal blocks that joins blocks of one size to reads of another.

    Each block is copied into a buffer of the queue's own, so the caller may write into its block
    again at once (without a copy-on-write) and later writes never reach the queued samples. Reads
    copy out of the blocks; a block read to its end keeps its buffer for a later add(), so a queue
    that runs with steady block sizes stops allocating once it holds its usual number of blocks.

    All queued blocks have one channel count. A block with another channel count restarts the queue
    with that block. A read that asks for more samples than are queued fills the rest with zeros.

    Used as SignalQueue<Signal32>.

    Threading: no lock; a queue belongs to one thread (or is used under its owner's lock).
*/
template <typename SignalType>
class SignalQueue
{
public:
    /** An empty queue with no channel count. */
    SignalQueue() = default;

    /** Appends a copy of s. A signal without a buffer, without samples or without channels is
        ignored; one whose channel count differs from the queue's clears the queue first.
    */
    void add (const SignalType& s);

    /** The next n samples of every channel, not consumed. An empty signal when no channel count is
        set (nothing queued since construction or clear()); samples beyond the queued ones are 0.
    */
    SignalType peek (int n) const;

    /** Fills dst (its own channel and sample count) from the front without consuming anything.
        Channels of dst that the queue does not have, and samples beyond the queued ones, are set to
        0, so an empty queue gives dst silence.
    */
    void peek (SignalType& dst) const;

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

    /** Drops every block (keeping the buffers for later blocks) and forgets the channel count. */
    void clear();

    /** The samples that can still be read. */
    int64_t getNumOfSamples() const noexcept { return queuedSamples; }

    /** The channel count of the queued blocks; -1 while unset. */
    int getNumOfChannels() const noexcept { return numChannels; }

private:
    /** Copies the front of the queue into dst, zeros after it; returns the samples copied. */
    int copyFront (SignalType& dst) const;

    /** Samples that can still be read: all queued samples less readOffset. */
    int64_t queuedSamples = 0;
    /** The queued blocks in arrival order. */
    std::list<SignalType> blocks;
    /** Blocks already read, with their buffers, for add() to fill again. */
    std::list<SignalType> spareBlocks;
    /** Samples already read from the front block. */
    int32_t readOffset = 0;
    /** Channel count of the queued blocks; -1 while unset. */
    int32_t numChannels = -1;
};

extern template class SignalQueue<Signal32>;

} // namespace velmo::audio
