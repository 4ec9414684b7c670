#include "framework/spectral/FirFilter.h"

#include "framework/signal/VectorPath.h"

#include <algorithm>
#include <complex>
#include <stdexcept>
#include <string>

namespace velmo::audio
{

namespace
{
    bool isPowerOfTwo (int n) noexcept
    {
        return n > 0 && (n & (n - 1)) == 0;
    }

    /** The smallest power of two at or above n (1 for n below 2). */
    int nextPowerOfTwo (int n) noexcept
    {
        int p = 1;
        while (p < n && p < (1 << 30))
            p <<= 1;
        return p;
    }

    /** y := x times h, bin by bin, over interleaved complex rows of `bins` bins. */
    VELMO_VECTOR_BODY void multiplySpectraBody (float const* __restrict x, float const* __restrict h, float* __restrict y, int bins) noexcept
    {
        for (int k = 0; k < bins; ++k)
        {
            auto const xr = x[2 * k], xi = x[2 * k + 1];
            auto const hr = h[2 * k], hi = h[2 * k + 1];
            y[2 * k] = xr * hr - xi * hi;
            y[2 * k + 1] = xr * hi + xi * hr;
        }
    }

    void multiplySpectraBaseline (float const* x, float const* h, float* y, int bins) noexcept { multiplySpectraBody (x, h, y, bins); }
    VELMO_AVX2_TARGET void multiplySpectraAvx2 (float const* x, float const* h, float* y, int bins) noexcept { multiplySpectraBody (x, h, y, bins); }

    void multiplySpectra (float const* x, float const* h, float* y, int bins) noexcept
    {
        if (simd::useAvx2())
            multiplySpectraAvx2 (x, h, y, bins);
        else
            multiplySpectraBaseline (x, h, y, bins);
    }

    /** y := the direct head: y[i] = sum over k of taps[k] x[i + k], for n outputs of h taps. */
    VELMO_VECTOR_BODY void applyHeadBody (float const* __restrict x, float const* __restrict taps, float* __restrict y, int h, int n) noexcept
    {
        // Tap by tap over the whole block, so that the inner loop vectorises.
        for (int i = 0; i < n; ++i)
            y[i] = 0.0f;
        for (int k = 0; k < h; ++k)
        {
            auto const tap = taps[k];
            auto const* xk = x + k;
            for (int i = 0; i < n; ++i)
                y[i] += tap * xk[i];
        }
    }

    void applyHeadBaseline (float const* x, float const* taps, float* y, int h, int n) noexcept { applyHeadBody (x, taps, y, h, n); }
    VELMO_AVX2_TARGET void applyHeadAvx2 (float const* x, float const* taps, float* y, int h, int n) noexcept { applyHeadBody (x, taps, y, h, n); }

    void applyHead (float const* x, float const* taps, float* y, int h, int n) noexcept
    {
        if (simd::useAvx2())
            applyHeadAvx2 (x, taps, y, h, n);
        else
            applyHeadBaseline (x, taps, y, h, n);
    }

    void fillRows (Signal32& signal, float value)
    {
        for (int c = 0; c < signal.getNumOfChannels(); ++c)
        {
            auto* row = signal.getWritePointer (c);
            std::fill (row, row + signal.getNumOfSamples(), value);
        }
    }
}

//==============================================================================
void FirFilter::Partition::ResultQueue::push (Signal32 const& source, int from, int num)
{
    auto const rows = source.getNumOfChannels();

    if (num < 1 || rows < 1)
        return;

    if (count + num > capacity)
    {
        // Grows only when a longer block than ever before arrives; the ring is then kept.
        auto const newCapacity = std::max (2 * capacity, count + num);
        Signal32 grown (rows, newCapacity);

        for (int c = 0; c < rows; ++c)
        {
            auto* dst = grown.getWritePointer (c);
            if (count > 0)
            {
                auto const* src = samples.getReadPointer (c);
                auto const first = std::min (count, capacity - head);
                std::copy (src + head, src + head + first, dst);
                std::copy (src, src + (count - first), dst + first);
            }
        }

        samples = grown;
        capacity = newCapacity;
        head = 0;
    }

    auto const tail = (head + count) % capacity;
    auto const first = std::min (num, capacity - tail);

    for (int c = 0; c < std::min (rows, samples.getNumOfChannels()); ++c)
    {
        auto const* src = source.getReadPointer (c) + from;
        auto* dst = samples.getWritePointer (c);
        std::copy (src, src + first, dst + tail);
        std::copy (src + first, src + num, dst);
    }

    count += num;
}

void FirFilter::Partition::ResultQueue::pop (Signal32& destination, int num, bool accumulate)
{
    auto const take = std::min (num, count);
    auto const rows = std::min (destination.getNumOfChannels(), samples.getNumOfChannels());

    for (int c = 0; c < destination.getNumOfChannels(); ++c)
    {
        auto* dst = destination.getWritePointer (c);
        int done = 0;

        if (c < rows && take > 0)
        {
            auto const* src = samples.getReadPointer (c);
            int from = head;

            while (done < take)
            {
                auto const run = std::min (take - done, capacity - from);
                if (accumulate)
                    for (int i = 0; i < run; ++i)
                        dst[done + i] += src[from + i];
                else
                    std::copy (src + from, src + from + run, dst + done);
                done += run;
                from = 0;
            }
        }

        // Nothing queued for the rest (never the case in steady use): contributes silence.
        if (! accumulate)
            std::fill (dst + done, dst + num, 0.0f);
    }

    if (take > 0)
    {
        head = (head + take) % capacity;
        count -= take;
    }
}

//==============================================================================
FirFilter::Partition::Partition (int numChannelsToUse, int numResponsesToUse, int offsetToUse, int size)
    : numResponses (std::max (0, numResponsesToUse)),
      numChannels (std::max (0, numChannelsToUse)),
      fftSize (2 * std::max (1, size)),
      frame (numChannels, fftSize, 0.0f),
      spectrum (numChannels, fftSize / 2 + 1),
      product (numChannels, fftSize / 2 + 1),
      result (numChannels, fftSize, 0.0f),
      outputQueues ((size_t) numResponses),
      irSpectra ((size_t) numResponses),
      spectra ((size_t) numResponses, nullptr),
      offset (std::max (0, offsetToUse))
{
    fourierTransform.allocate (fftSize);

    // The work buffers' pages are touched here rather than first on an audio thread.
    for (auto* work : { &spectrum, &product })
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (work->getWritePointer (c), fftSize / 2 + 1, std::complex<float> (0.0f, 0.0f));
}

ComplexSignal32 FirFilter::Partition::transformTaps (Signal32 const& response, int offset, int size, FourierTransform& transform)
{
    auto const numChannels = response.getNumOfChannels();
    auto const fftSize = 2 * size;
    auto const bins = size + 1;
    auto const scale = 1.0f / (float) fftSize;

    Signal32 frame (numChannels, fftSize, 0.0f);
    auto const taps = std::min (size, response.getNumOfSamples() - offset);
    for (int c = 0; c < numChannels && taps > 0; ++c)
    {
        auto const* src = response.getReadPointer (c) + offset;
        std::copy (src, src + taps, frame.getWritePointer (c));
    }

    ComplexSignal32 target (numChannels, bins);
    if (transform.getSize() != fftSize)
        transform.allocate (fftSize);
    transform.forwardReal (frame, target);

    // The inverse transform does not scale; folding 1 / fftSize into the response spectrum
    // spares a pass over every result.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* row = target.getWritePointer (c);
        for (int k = 0; k < bins; ++k)
            row[k] *= scale;
    }

    return target;
}

void FirFilter::Partition::setImpulseResponses (std::vector<Signal32> const& responses)
{
    auto const s = fftSize / 2;

    for (int r = 0; r < numResponses; ++r)
    {
        if (r < (int) responses.size() && responses[(size_t) r].getNumOfChannels() >= numChannels)
            irSpectra[(size_t) r] = transformTaps (responses[(size_t) r], offset, s, fourierTransform);
        else
            irSpectra[(size_t) r] = ComplexSignal32 (numChannels, s + 1);   // missing: silence

        spectra[(size_t) r] = &irSpectra[(size_t) r];
    }
}

void FirFilter::Partition::useSpectrum (ComplexSignal32 const* spectrumToUse) noexcept
{
    if (numResponses > 0)
        spectra[0] = spectrumToUse;
}

void FirFilter::Partition::reserveQueues (int newCapacity)
{
    for (auto& queue : outputQueues)
    {
        if (queue.capacity >= newCapacity)
            continue;

        // Grows the ring the way a push would, keeping what is queued; zeroed, so that its pages
        // are touched here and not first by an audio thread.
        Signal32 grown (numChannels, newCapacity, 0.0f);
        for (int c = 0; c < numChannels && queue.count > 0; ++c)
        {
            auto const* src = queue.samples.getReadPointer (c);
            auto* dst = grown.getWritePointer (c);
            auto const first = std::min (queue.count, queue.capacity - queue.head);
            std::copy (src + queue.head, src + queue.head + first, dst);
            std::copy (src, src + (queue.count - first), dst + first);
        }

        queue.samples = grown;
        queue.capacity = newCapacity;
        queue.head = 0;
    }
}

void FirFilter::Partition::process (CircularBuffer<Signal32> const& history, std::vector<Signal32>& outputs, bool accumulate)
{
    if (numResponses < 1 || outputs.empty())
        return;

    auto const s = fftSize / 2;
    auto const bins = s + 1;
    auto const queued = outputQueues[0].count;
    auto const n = outputs[0].getNumOfSamples();

    // The next result block to queue covers output samples from `queued` on; its input frame starts
    // `lag` samples before the current block. Only blocks whose input is complete are computed.
    auto const lag = offset + s - queued;
    auto const blocks = (n + lag) / s;

    for (int b = 0; b < blocks - 1; ++b)
    {
        history.peek (b * s - lag, frame);
        fourierTransform.forwardReal (frame, spectrum);

        for (int r = 0; r < numResponses; ++r)
        {
            auto const* ir = spectra[(size_t) r];

            for (int c = 0; c < numChannels; ++c)
            {
                auto const* x = reinterpret_cast<float const*> (spectrum.getReadPointer (c));
                auto* y = reinterpret_cast<float*> (product.getWritePointer (c));

                if (ir == nullptr || c >= ir->getNumOfChannels())
                {
                    std::fill (y, y + 2 * bins, 0.0f);
                    continue;
                }

                multiplySpectra (x, reinterpret_cast<float const*> (ir->getReadPointer (c)), y, bins);
            }

            fourierTransform.inverseReal (product, result);
            // Overlap-save: the second half holds the linear convolution.
            outputQueues[(size_t) r].push (result, s, s);
        }
    }

    for (int r = 0; r < numResponses && r < (int) outputs.size(); ++r)
        outputQueues[(size_t) r].pop (outputs[(size_t) r], n, accumulate);
}

void FirFilter::Partition::clearQueues()
{
    for (auto& queue : outputQueues)
    {
        queue.head = 0;
        queue.count = 0;
    }
}

void FirFilter::Partition::silenceQueues()
{
    for (auto& queue : outputQueues)
        fillRows (queue.samples, 0.0f);
}

//==============================================================================
namespace
{
    /** The partition plan of a response of `length` taps: 128, 256, 512, ... while they fit, then
        one tail partition P with P / 2 <= remaining taps < P (its missing taps are zero). Returns
        the taps covered by the head and the partitions. */
    int planPartitions (int length, std::vector<int>& sizes)
    {
        sizes.clear();
        int covered = FirFilter::headLength;
        for (int s = FirFilter::headLength; covered < length; s *= 2)
        {
            if ((long long) covered + s <= length)
            {
                sizes.push_back (s);
                covered += s;
            }
            else
            {
                auto p = s;
                while (p > 1 && (long long) length < (long long) p / 2 + covered)
                    p /= 2;
                sizes.push_back (p);
                covered = length;
                break;
            }
        }
        return covered;
    }

    /** How many block partitions (128, 256, ...) cover block lengths up to maxBlockSize. */
    int countBlockSizes (int maxBlockSize) noexcept
    {
        int count = 0;
        for (int s = FirFilter::headLength; s <= maxBlockSize && s > 0; s *= 2)
            ++count;
        return count;
    }
}

std::unique_ptr<FirFilter::PreparedResponse> FirFilter::prepareResponse (Signal32 const& response, int maxBlockSize)
{
    if (response.getNumOfChannels() < 1)
        throw std::invalid_argument ("FirFilter::prepareResponse: the response has no channels");

    auto prepared = std::make_unique<PreparedResponse>();
    auto const numChannels = response.getNumOfChannels();
    auto const length = response.getNumOfSamples();
    prepared->taps = response;

    // The direct head: the first taps, reversed, so that each output is one dot product.
    auto const h = std::min (length, headLength);
    prepared->head = Signal32 (numChannels, h);
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* src = response.getReadPointer (c);
        auto* dst = prepared->head.getWritePointer (c);
        for (int k = 0; k < h; ++k)
            dst[k] = src[h - 1 - k];
    }

    prepared->coveredLength = planPartitions (length, prepared->partitionSizes);

    FourierTransform transform;
    int offset = headLength;
    for (auto const size : prepared->partitionSizes)
    {
        prepared->partitionSpectra.push_back (Partition::transformTaps (response, offset, size, transform));
        offset += size;
    }

    auto const numBlockSizes = countBlockSizes (maxBlockSize);
    for (int i = 0; i < numBlockSizes; ++i)
        prepared->blockSpectra.push_back (Partition::transformTaps (response, 0, headLength << i, transform));
    prepared->maxBlockSize = numBlockSizes > 0 ? headLength << (numBlockSizes - 1) : 0;

    return prepared;
}

void FirFilter::prepare (int numChannelsToUse, int responseLength, int maxBlockSize)
{
    numChannelsToUse = std::max (1, numChannelsToUse);
    maxBlockSize = std::max (1, maxBlockSize);

    dropPartitions();
    numResponses = 0;
    numChannels = numChannelsToUse;

    coveredLength = planPartitions (std::max (0, responseLength), partitionSizes);
    int offset = headLength;
    for (auto const size : partitionSizes)
    {
        partitions.push_back (std::make_unique<Partition> (numChannels, 1, offset, size));
        // A partition holds at most its offset after a block, and a block more during it.
        partitions.back()->reserveQueues (maxBlockSize + offset + size);
        offset += size;
    }

    auto const numBlockSizes = countBlockSizes (maxBlockSize);
    for (int i = 0; i < numBlockSizes; ++i)
    {
        blockPartitions.push_back (std::make_unique<Partition> (numChannels, 1, 0, headLength << i));
        blockPartitions.back()->reserveQueues (2 * (headLength << i));
    }
    preparedBlockSize = numBlockSizes > 0 ? headLength << (numBlockSizes - 1) : 0;

    impulseResponses.assign (1, Signal32());
    heads.assign (1, Signal32());
    headScratch.ensureDimensions (numChannels, headLength - 1 + maxBlockSize);

    // The history is made for the longest block now, so no block ever grows it.
    history.numChannels = numChannels;
    history.blockSize = std::max (history.blockSize, maxBlockSize);
    history.resize (preparedHistoryLength (maxBlockSize));
    history.allocateIfEmpty();
    preparedMaxBlockSize = maxBlockSize;
}

int FirFilter::preparedHistoryLength (int maxBlockSize) const noexcept
{
    auto const longestBlock = nextPowerOfTwo (maxBlockSize);
    return std::max (longestBlock, nextPowerOfTwo (coveredLength)) + std::max (headLength, longestBlock) + history.blockSize;
}

bool FirFilter::fitsPreparedLayout (PreparedResponse const& response) const noexcept
{
    return preparedMaxBlockSize > 0 && response.taps.getNumOfChannels() == numChannels
           && response.partitionSizes == partitionSizes && (int) partitions.size() == (int) partitionSizes.size()
           && response.blockSpectra.size() >= blockPartitions.size() && heads.size() == 1 && impulseResponses.size() == 1;
}

FirFilter::Partition* FirFilter::findBlockPartition (int size)
{
    for (auto& partition : blockPartitions)
        if (partition->getSize() == size)
            return partition.get();

    // A block length nothing was made for: a partition of its own (allocates).
    if (otherBlockPartition == nullptr || otherBlockPartition->getSize() != size)
    {
        otherBlockPartition = std::make_unique<Partition> (numChannels, numResponses, 0, size);
        otherBlockPartition->setImpulseResponses (impulseResponses);
    }
    return otherBlockPartition.get();
}

void FirFilter::dropPartitions()
{
    history.restart();
    partitions.clear();
    blockPartitions.clear();
    otherBlockPartition.reset();
    blockPartition = nullptr;
    blockPartitionSize = -1;
    lastBlockSize = -1;
}

void FirFilter::applyResponse (PreparedResponse const& response, bool keepComputedResults)
{
    auto const channels = response.taps.getNumOfChannels();

    if (numChannels != channels || ! fitsPreparedLayout (response))
    {
        if (numChannels != channels || numResponses != 1)
        {
            // Another shape: the filter starts over from silence. A prepared filter is prepared
            // again for the new shape at the longest block it was prepared for, so that it stays
            // ready for every later response of that shape (none would fit it otherwise).
            if (preparedMaxBlockSize > 0)
            {
                prepare (channels, response.taps.getNumOfSamples(), preparedMaxBlockSize);
            }
            else
            {
                dropPartitions();
            }
        }

        numChannels = channels;

        // Partitions of unchanged size and offset are kept with their transforms and buffers.
        partitions.resize (response.partitionSizes.size());
        int offset = headLength;
        for (size_t k = 0; k < response.partitionSizes.size(); ++k)
        {
            auto const size = response.partitionSizes[k];
            if (partitions[k] == nullptr || partitions[k]->getSize() != size || partitions[k]->getOffset() != offset)
            {
                partitions[k] = std::make_unique<Partition> (numChannels, 1, offset, size);
                if (preparedMaxBlockSize > 0)
                    partitions[k]->reserveQueues (preparedMaxBlockSize + offset + size);
            }
            offset += size;
        }

        partitionSizes = response.partitionSizes;
        impulseResponses.resize (1);
        heads.resize (1);
        keepComputedResults = false;
    }

    numResponses = 1;
    coveredLength = response.coveredLength;
    impulseResponses[0] = response.taps;
    heads[0] = response.head;

    // Results computed ahead with the previous response are kept (they leave over the next
    // partition lengths) or dropped (the next block recomputes them from the history, exactly).
    for (size_t k = 0; k < partitions.size(); ++k)
    {
        partitions[k]->useSpectrum (&response.partitionSpectra[k]);
        if (! keepComputedResults)
            partitions[k]->clearQueues();
    }

    for (size_t i = 0; i < blockPartitions.size(); ++i)
    {
        if (i < response.blockSpectra.size())
            blockPartitions[i]->useSpectrum (&response.blockSpectra[i]);
        else
            blockPartitions[i]->setImpulseResponses (impulseResponses);
        blockPartitions[i]->clearQueues();
    }

    if (otherBlockPartition != nullptr)
    {
        otherBlockPartition->setImpulseResponses (impulseResponses);
        otherBlockPartition->clearQueues();
    }

    if (blockPartitionSize > 0)
        blockPartition = findBlockPartition (blockPartitionSize);

    for (auto& partition : partitions)
        partition->active = blockPartition == nullptr || blockPartitionSize <= partition->getOffset();

    history.resize (std::max (headLength, blockPartitionSize) + coveredLength + history.blockSize);

    // A prepared filter keeps a history long enough for its longest block with this response too.
    if (preparedMaxBlockSize > 0)
        history.resize (preparedHistoryLength (preparedMaxBlockSize));
}

bool FirFilter::setPreparedResponse (PreparedResponse const& response)
{
    if (response.taps.getNumOfChannels() < 1)
        throw std::invalid_argument ("FirFilter::setPreparedResponse: the response has no channels");

    auto const fits = numResponses <= 1 && fitsPreparedLayout (response);
    applyResponse (response, fits);
    return fits;
}

void FirFilter::dropResponse() noexcept
{
    numResponses = 0;
    for (auto& response : impulseResponses)
        response = Signal32();
    for (auto& head : heads)
        head = Signal32();
    for (auto& partition : partitions)
    {
        partition->useSpectrum (nullptr);
        partition->clearQueues();
    }
    for (auto& partition : blockPartitions)
    {
        partition->useSpectrum (nullptr);
        partition->clearQueues();
    }
    ownResponse.reset();
}

void FirFilter::silence()
{
    history.silence();
    dropComputedResults();
}

void FirFilter::dropComputedResults()
{
    for (auto& partition : partitions)
        partition->clearQueues();
    for (auto& partition : blockPartitions)
        partition->clearQueues();
    if (otherBlockPartition != nullptr)
        otherBlockPartition->clearQueues();
}

void FirFilter::listen (Signal32 const& input)
{
    if (numChannels < 1 || input.getNumOfChannels() != numChannels || input.getNumOfSamples() < 1)
        return;

    writeHistory (input);
    dropComputedResults();
    history.advanceRead (input.getNumOfSamples());
}

void FirFilter::copyHistoryFrom (FirFilter const& other)
{
    if (&other == this)
        return;

    auto const& source = other.history;
    auto const fits = source.length == history.length && source.numChannels == history.numChannels
                      && history.buffer.getNumOfChannels() >= source.buffer.getNumOfChannels()
                      && history.buffer.getNumOfSamples() == source.buffer.getNumOfSamples();

    if (fits)
    {
        for (int c = 0; c < source.buffer.getNumOfChannels(); ++c)
            std::copy_n (source.buffer.getReadPointer (c), source.buffer.getNumOfSamples(), history.buffer.getWritePointer (c));
    }
    else
    {
        // Filters not prepared alike: a history of the other's shape (allocates).
        Signal32 copy;
        if (! source.buffer.isEmpty())
        {
            copy = Signal32 (source.buffer.getNumOfChannels(), source.buffer.getNumOfSamples());
            for (int c = 0; c < source.buffer.getNumOfChannels(); ++c)
                std::copy_n (source.buffer.getReadPointer (c), source.buffer.getNumOfSamples(), copy.getWritePointer (c));
        }
        history.buffer = copy;
        history.length = source.length;
        history.numChannels = source.numChannels;
    }

    history.blockSize = source.blockSize;
    history.writePosition = source.writePosition;
    history.readPosition = source.readPosition;
    dropComputedResults();
}

//==============================================================================
void FirFilter::updateActiveFlags()
{
    for (auto& partition : partitions)
    {
        auto const shouldBeActive = blockPartition == nullptr || blockPartitionSize <= partition->getOffset();

        if (shouldBeActive != partition->active)
        {
            // Its queued results would belong to a stretch of output it did not contribute to.
            partition->clearQueues();
            partition->active = shouldBeActive;
        }
    }
}

void FirFilter::setImpulseResponse (Signal32 const& response)
{
    if (response.getNumOfChannels() < 1)
        throw std::invalid_argument ("FirFilter::setImpulseResponse: the response has no channels");

    // The filter owns this response; the one it replaces is released once nothing points into it.
    auto const keepBlockPartitions = response.getNumOfChannels() == numChannels ? preparedBlockSize : 0;
    auto made = prepareResponse (response, keepBlockPartitions);
    applyResponse (*made, false);
    ownResponse = std::move (made);
}

void FirFilter::writeHistory (Signal32 const& input)
{
    auto const n = input.getNumOfSamples();

    // 1. The history holds the block, everything the partitions still read, and room to spare.
    auto const needed = std::max (nextPowerOfTwo (n), nextPowerOfTwo (coveredLength)) + std::max (headLength, nextPowerOfTwo (n));
    if (history.length < needed)
        history.resize (needed + history.blockSize);

    if (history.numChannels == -1)
        history.numChannels = numChannels;

    if (n > history.blockSize)
    {
        auto const newBlockSize = std::max (2 * history.blockSize, n);
        history.resize (history.length + newBlockSize - history.blockSize);
        history.blockSize = newBlockSize;
    }

    history.allocateIfEmpty();

    // 2. The block joins the history; the read position marks its start.
    history.write (input);
}

std::vector<Signal32> FirFilter::processMultiple (Signal32 const& input)
{
    std::vector<Signal32> outputs;
    processMultiple (input, outputs);
    return outputs;
}

void FirFilter::processMultiple (Signal32 const& input, std::vector<Signal32>& outputs)
{
    if (numResponses < 1)
    {
        outputs.clear();
        return;
    }

    auto const n = input.getNumOfSamples();

    if (input.getNumOfChannels() != numChannels)
        throw std::invalid_argument ("FirFilter::processMultiple: the input has " + std::to_string (input.getNumOfChannels())
                                     + " channels, the response " + std::to_string (numChannels));

    outputs.resize ((size_t) numResponses);

    if (n < 1)
    {
        for (auto& output : outputs)
            output.ensureDimensions (numChannels, 0);
        return;
    }

    writeHistory (input);

    // 3. A power-of-two block of at least 128 gets a partition of its own length at offset 0.
    if (n != lastBlockSize)
    {
        lastBlockSize = n;
        auto const newBlockPartitionSize = (n >= headLength && isPowerOfTwo (n)) ? n : -1;

        if (newBlockPartitionSize != blockPartitionSize)
        {
            if (newBlockPartitionSize < 0)
            {
                blockPartition = nullptr;
            }
            else
            {
                blockPartition = findBlockPartition (newBlockPartitionSize);
                blockPartition->clearQueues();
            }

            blockPartitionSize = newBlockPartitionSize;
            updateActiveFlags();
        }
    }

    // 4. One output per response (every stage below writes through getWritePointer, so a buffer
    //    another holder shares is copied, never overwritten).
    for (auto& output : outputs)
        output.ensureDimensions (numChannels, n);

    // 5. The start of the response.
    if (blockPartition != nullptr)
    {
        blockPartition->process (history, outputs, false);
    }
    else
    {
        auto const h = heads.empty() ? 0 : heads[0].getNumOfSamples();

        if (h < 1)
        {
            for (auto& output : outputs)
                fillRows (output, 0.0f);
        }
        else
        {
            headScratch.ensureDimensions (numChannels, h - 1 + n);
            history.peek (1 - h, headScratch);

            for (int r = 0; r < numResponses; ++r)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    applyHead (headScratch.getReadPointer (c), heads[(size_t) r].getReadPointer (c),
                               outputs[(size_t) r].getWritePointer (c), h, n);
                }
            }
        }
    }

    // 6. The rest of the response, computed ahead where possible.
    for (auto& partition : partitions)
        if (partition->active)
            partition->process (history, outputs, true);

    // 7. The next block starts where this one ended.
    history.advanceRead (n);
}

Signal32 FirFilter::applyDirectly (Signal32 const& input)
{
    if (numResponses < 1)
        return input;

    Signal32 output;
    applyDirectly (input, output);
    return output;
}

void FirFilter::applyDirectly (Signal32 const& input, Signal32& output)
{
    auto const n = input.getNumOfSamples();

    if (numResponses < 1)
    {
        output.ensureDimensions (input.getNumOfChannels(), n);
        for (int c = 0; c < input.getNumOfChannels() && n > 0; ++c)
            std::copy_n (input.getReadPointer (c), n, output.getWritePointer (c));
        return;
    }

    if (input.getNumOfChannels() != numChannels)
        throw std::invalid_argument ("FirFilter::applyDirectly: the input has " + std::to_string (input.getNumOfChannels())
                                     + " channels, the response " + std::to_string (numChannels));

    output.ensureDimensions (numChannels, n);
    if (n < 1)
        return;

    auto const length = impulseResponses[0].getNumOfSamples();
    if (length < 1)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (output.getWritePointer (c), n, 0.0f);
        return;
    }

    // Start from silence so that earlier calls leave no trace.
    history.silence();
    if (blockPartition != nullptr)
        blockPartition->silenceQueues();
    for (auto& partition : partitions)
        partition->silenceQueues();

    // Centre the kernel: half of it reaches before the first sample, the rest after the last, and
    // the ends are extended by repetition.
    auto const half = (length - 1) / 2;
    directInput.ensureDimensions (numChannels, n + length - 1);

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* src = input.getReadPointer (c);
        auto* dst = directInput.getWritePointer (c);
        std::fill (dst, dst + half, src[0]);
        std::copy (src, src + n, dst + half);
        std::fill (dst + half + n, dst + n + length - 1, src[n - 1]);
    }

    processMultiple (directInput, directOutputs);

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* src = directOutputs[0].getReadPointer (c) + (length - 1);
        std::copy (src, src + n, output.getWritePointer (c));
    }
}

} // namespace velmo::audio
