#pragma once

#include "framework/signal/CircularBuffer.h"
#include "framework/spectral/FourierTransform.h"
#include "framework/signal/Signals.h"

#include <memory>
#include <vector>

namespace velmo::audio
{

/**
    Convolves a multichannel signal with a multichannel impulse response of any length, without
    latency.

    The first 128 taps are applied directly. The rest of the response is split into FFT partitions
    of 128, 256, 512, ... taps (partition S starts at tap S), whose results are computed ahead from
    input already seen and queued until due, so the cost grows with the logarithm of the response
    length. When the block length is a power of two of at least 128, one extra partition of exactly
    that length covers the start of the response instead of the direct head.

    Loading a response of the same shape (channel count) keeps the input history and every
    partition whose size is unchanged; the output is the exact convolution of the whole input
    stream with the new response from the next block on.

    Threading: no lock. One owner serialises setImpulseResponse, processMultiple and applyDirectly.
*/
class FirFilter
{
public:
    /** Length of the part of a response that is applied directly, without transforms. */
    static constexpr int headLength = 128;

    /** One FFT partition, covering taps [offset, offset + size) of every response. */
    class Partition
    {
    public:
        /** A partition of `size` taps at `offset`, with empty result queues. */
        Partition (int numChannels, int numResponses, int offset, int size);

        /** Recomputes the spectra of the taps this partition covers (missing taps count as 0). */
        void setImpulseResponses (std::vector<Signal32> const& responses);

        /**
            Computes the result blocks that the history allows and that are due, queues them, and
            writes (or, with `accumulate`, adds) the next samples of response r's result into
            outputs[r]. The history's read position is the start of the current block.
        */
        void process (CircularBuffer<Signal32> const& history, std::vector<Signal32>& outputs, bool accumulate);

        /** Drops every queued result. */
        void clearQueues();

        /** Sets every queued result sample to 0, keeping the queue lengths. */
        void silenceQueues();

        /** Samples queued for the first response. */
        int getNumQueued() const noexcept;

        int getOffset() const noexcept { return offset; }
        int getSize() const noexcept { return fftSize / 2; }

        bool active = true; ///< whether the filter runs this partition

    private:
        /** Results computed ahead, per response: a ring of `numChannels` rows. */
        struct ResultQueue
        {
            Signal32 samples;
            int capacity = 0;
            int head = 0;
            int count = 0;

            void push (Signal32 const& source, int from, int num);
            void pop (Signal32& destination, int num, bool accumulate);
        };

        int numResponses;
        int numChannels;
        int fftSize;
        Signal32 frame;
        ComplexSignal32 spectrum;
        ComplexSignal32 product;
        Signal32 result;
        std::vector<ResultQueue> outputQueues;
        std::vector<ComplexSignal32> irSpectra; // already divided by fftSize (the transforms do not scale)
        int offset;
        FourierTransform fourierTransform;
    };

    FirFilter() = default;

    /**
        Makes `response` the one impulse response (one row per channel) and plans the head and the
        partitions. A response with another channel count than the previous one restarts the filter
        from silence. A response of 0 samples makes the filter output silence. A response without
        channels is refused with std::invalid_argument.
    */
    void setImpulseResponse (Signal32 const& response);

    /**
        Filters the next block of the input stream; returns one output per response, each with the
        response's channel count and the input's sample count. Consecutive calls are consecutive
        blocks and may differ in length. Without a response, no output is returned. An input whose
        channel count differs from the response's is refused with std::invalid_argument.
    */
    std::vector<Signal32> processMultiple (Signal32 const& input);

    /**
        The same as processMultiple (input), into `outputs` (resized to one signal per response).
        Their buffers are reused when large enough (one that another holder still shares is copied
        before it is written), so a caller that keeps `outputs` filters without allocating.
    */
    void processMultiple (Signal32 const& input, std::vector<Signal32>& outputs);

    /**
        Filters one whole signal with the response centred on each sample (zero phase for a
        symmetric kernel of odd length), the signal's ends extended by repeating the first and the
        last sample. Earlier calls have no influence: the history and every queued result are
        silenced first. Without a response the input is returned as it is.
    */
    Signal32 applyDirectly (Signal32 const& input);

    /**
        The same as applyDirectly (input), into `output`, which is reshaped to the input's shape and
        keeps its buffer when that is large enough (one that another holder still shares is copied
        before it is written). Without a response, `output` receives a copy of the input's samples.
        Calls with one input length reuse the filter's own work buffers, so a caller that keeps
        `output` filters without allocating. `output` must not be `input`.
    */
    void applyDirectly (Signal32 const& input, Signal32& output);

    /** The sizes of the partitions after the direct head, in order of offset. */
    std::vector<int> const& getPartitionSizes() const noexcept { return partitionSizes; }

    /** The partitions after the direct head (for inspection). */
    std::vector<std::unique_ptr<Partition>> const& getPartitions() const noexcept { return partitions; }

    /** Size of the partition that matches the block length, -1 when there is none. */
    int getBlockPartitionSize() const noexcept { return blockPartitionSize; }

    /** Taps covered by the head and the partitions. */
    int getCoveredLength() const noexcept { return coveredLength; }

    /** Length of the input history in samples. */
    int getHistoryLength() const noexcept { return history.length; }

private:
    void updateActiveFlags();

    CircularBuffer<Signal32> history;
    std::vector<Signal32> impulseResponses;
    std::vector<std::unique_ptr<Partition>> partitions;
    std::shared_ptr<Partition> blockPartition;
    int numChannels = 0;
    int numResponses = 0;
    int lastBlockSize = -1;
    int blockPartitionSize = -1;
    int coveredLength = 0;
    std::vector<Signal32> heads; // per response, its first taps reversed
    Signal32 headScratch;
    Signal32 directInput;                 // applyDirectly's input with its ends extended
    std::vector<Signal32> directOutputs;  // and its filtered form
    std::vector<int> partitionSizes;
};

} // namespace velmo::audio
