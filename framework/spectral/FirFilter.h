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

    For the audio thread a filter is prepared instead: prepare() makes every partition for a
    response length, one block partition for every power-of-two block length up to the longest
    block, the history and every work buffer and queue, and a response made ready elsewhere
    (prepareResponse(), with every transform done) is then switched to with setPreparedResponse(),
    which only repoints the partitions: no allocation, no planning and no transform. Such a switch
    keeps the results the partitions computed ahead with the previous response, so the output
    moves to the new response over the next partition lengths without a gap or a burst of work.

    Threading: no lock. One owner serialises setImpulseResponse, setPreparedResponse,
    processMultiple and applyDirectly; prepareResponse is safe from any thread.
*/
class FirFilter
{
public:
    /** Length of the part of a response that is applied directly, without transforms. */
    static constexpr int headLength = 128;

    /** A response made ready to filter with: its head and the spectra of every partition and of
        every block partition up to maxBlockSize. Immutable once made; a filter switched to it
        points into it, so it must outlive that use. */
    struct PreparedResponse
    {
        Signal32 taps;                                  ///< the response, one row per channel
        Signal32 head;                                  ///< its first taps, reversed
        std::vector<int> partitionSizes;                ///< the partition plan after the head
        int coveredLength = 0;                          ///< taps covered by the head and partitions
        std::vector<ComplexSignal32> partitionSpectra;  ///< per partition, divided by its FFT size
        std::vector<ComplexSignal32> blockSpectra;      ///< per block length 128 << i, likewise
        int maxBlockSize = 0;                           ///< the longest block with a spectrum here
    };

    /** One FFT partition, covering taps [offset, offset + size) of every response. */
    class Partition
    {
    public:
        /** A partition of `size` taps at `offset`, with empty result queues. */
        Partition (int numChannels, int numResponses, int offset, int size);

        /** Recomputes the spectra of the taps this partition covers (missing taps count as 0). */
        void setImpulseResponses (std::vector<Signal32> const& responses);

        /** Uses a spectrum made elsewhere (of the taps this partition covers, divided by the FFT
            size) for the first response; it must outlive that use. Allocates nothing. */
        void useSpectrum (ComplexSignal32 const* spectrum) noexcept;

        /** Makes room for `capacity` queued result samples per response. */
        void reserveQueues (int capacity);

        /** The spectrum of taps [offset, offset + size) of `response`, zero-padded to twice the size
            and divided by it, as a partition uses it. */
        static ComplexSignal32 transformTaps (Signal32 const& response, int offset, int size, FourierTransform& transform);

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
        std::vector<ComplexSignal32 const*> spectra; // what process uses: irSpectra or a prepared one
        int offset;
        FourierTransform fourierTransform;
    };

    FirFilter() = default;

    /** The response made ready: head, partition plan and every spectrum, with block spectra for
        every power-of-two block length from 128 up to maxBlockSize. Plans and transforms; safe
        from any thread. A response without channels is refused with std::invalid_argument. */
    static std::unique_ptr<PreparedResponse> prepareResponse (Signal32 const& response, int maxBlockSize);

    /** Makes everything a response of `responseLength` taps and `numChannels` channels needs at
        blocks of up to maxBlockSize samples: partitions with their transforms, block partitions,
        queues, history and work buffers. The filter starts over from silence and has no response
        until one is set. */
    void prepare (int numChannels, int responseLength, int maxBlockSize);

    /** Switches to a prepared response. When it fits what prepare() made (same channel count and
        partition plan, block spectra up to the prepared longest block) this only repoints the
        partitions (no allocation) and keeps the results computed ahead; returns true. Otherwise
        the filter is set up for it as by setImpulseResponse and false is returned; a prepared
        filter given a response of another shape is first prepared again for that shape at its
        longest block, so it stays ready to switch to every later response of that shape. The
        response must outlive its use. */
    bool setPreparedResponse (PreparedResponse const& response);

    /** Whether setPreparedResponse would only repoint the partitions for this response (it fits
        what prepare() made), allocating nothing. */
    bool canSwitchTo (PreparedResponse const& response) const noexcept { return numResponses <= 1 && fitsPreparedLayout (response); }

    /** Lets go of the response: the filter has none from now on (hasResponse() is false) and
        neither shares nor points into anything of the one it had, so that the owner of a prepared
        response may free it. Keeps the history (listen() goes on) and every partition, queue and
        buffer, so that a prepared filter switches to its next response without allocating. Frees
        nothing while the response's owner still holds it (a response the filter made itself with
        setImpulseResponse is freed here). */
    void dropResponse() noexcept;

    /** Silences the history and drops every queued result, keeping the response and all storage:
        the filter continues as a new one would. */
    void silence();

    /** Takes the next block of the input stream into the history without filtering it, and drops
        the results computed ahead: the next processMultiple computes its block from the history, as
        a filter that had run all along would. Keeps a stopped filter ready to be heard again at once.
        Works without a response as well; an input of another channel count is ignored. A prepared
        filter allocates nothing. */
    void listen (Signal32 const& input);

    /** Takes over another filter's input history (the other is left as it is) and drops this one's
        results computed ahead, so that from the next block on both filter the same stream, each with
        its own response. Between two filters prepared alike this only copies samples. */
    void copyHistoryFrom (FirFilter const& other);

    /** Whether the filter has a response (otherwise processMultiple returns no output). */
    bool hasResponse() const noexcept { return numResponses > 0; }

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
    void writeHistory (Signal32 const& input);
    void dropComputedResults();
    void dropPartitions();   // history silenced, no partition: the state of a filter of no shape
    bool fitsPreparedLayout (PreparedResponse const& response) const noexcept;
    int preparedHistoryLength (int maxBlockSize) const noexcept;
    void applyResponse (PreparedResponse const& response, bool keepComputedResults);
    Partition* findBlockPartition (int size);

    CircularBuffer<Signal32> history;
    std::vector<Signal32> impulseResponses;
    std::vector<std::unique_ptr<Partition>> partitions;
    std::vector<std::unique_ptr<Partition>> blockPartitions; // prepared: sizes 128 << i up to preparedBlockSize
    std::unique_ptr<Partition> otherBlockPartition;          // a block length nothing was prepared for
    Partition* blockPartition = nullptr;
    std::unique_ptr<PreparedResponse> ownResponse;           // made by setImpulseResponse
    int preparedBlockSize = 0;
    int preparedMaxBlockSize = 0;                            // the longest block prepare() made room for; 0: not prepared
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
