#include "framework/spectral/FirFilter.h"

#include <algorithm>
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
      frame (numChannels, fftSize),
      spectrum (numChannels, fftSize / 2 + 1),
      product (numChannels, fftSize / 2 + 1),
      result (numChannels, fftSize),
      outputQueues ((size_t) numResponses),
      irSpectra ((size_t) numResponses),
      offset (std::max (0, offsetToUse))
{
    fourierTransform.allocate (fftSize);
}

void FirFilter::Partition::setImpulseResponses (std::vector<Signal32> const& responses)
{
    auto const s = fftSize / 2;
    auto const bins = s + 1;
    auto const scale = 1.0f / (float) fftSize;

    for (int r = 0; r < numResponses; ++r)
    {
        fillRows (frame, 0.0f);

        if (r < (int) responses.size())
        {
            auto const& response = responses[(size_t) r];
            auto const taps = std::min (s, response.getNumOfSamples() - offset);
            auto const rows = std::min (numChannels, response.getNumOfChannels());

            for (int c = 0; c < rows && taps > 0; ++c)
            {
                auto const* src = response.getReadPointer (c) + offset;
                std::copy (src, src + taps, frame.getWritePointer (c));
            }
        }

        auto& target = irSpectra[(size_t) r];
        target = ComplexSignal32 (numChannels, bins);
        fourierTransform.forwardReal (frame, target);

        // The inverse transform does not scale; folding 1 / fftSize into the response spectrum
        // spares a pass over every result.
        for (int c = 0; c < numChannels; ++c)
        {
            auto* row = target.getWritePointer (c);
            for (int k = 0; k < bins; ++k)
                row[k] *= scale;
        }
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
            auto const& ir = irSpectra[(size_t) r];

            for (int c = 0; c < numChannels; ++c)
            {
                auto const* x = reinterpret_cast<float const*> (spectrum.getReadPointer (c));
                auto const* h = reinterpret_cast<float const*> (ir.getReadPointer (c));
                auto* y = reinterpret_cast<float*> (product.getWritePointer (c));

                for (int k = 0; k < bins; ++k)
                {
                    auto const xr = x[2 * k], xi = x[2 * k + 1];
                    auto const hr = h[2 * k], hi = h[2 * k + 1];
                    y[2 * k] = xr * hr - xi * hi;
                    y[2 * k + 1] = xr * hi + xi * hr;
                }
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

int FirFilter::Partition::getNumQueued() const noexcept
{
    return outputQueues.empty() ? 0 : outputQueues[0].count;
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

    impulseResponses = { response };
    auto const length = response.getNumOfSamples();

    if (numResponses != 1 || numChannels != response.getNumOfChannels())
    {
        history.restart();
        partitions.clear();
        partitionSizes.clear();
        blockPartition.reset();
    }

    numResponses = 1;
    numChannels = response.getNumOfChannels();

    if (blockPartitionSize > 0 && blockPartition == nullptr)
        blockPartition = std::make_shared<Partition> (numChannels, numResponses, 0, blockPartitionSize);

    if (blockPartition != nullptr)
    {
        blockPartition->setImpulseResponses (impulseResponses);
        blockPartition->clearQueues();
    }

    // The direct head: the first taps, reversed, so that each output is one dot product.
    auto const h = std::min (length, headLength);
    heads.assign (1, Signal32 (numChannels, h));
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* src = response.getReadPointer (c);
        auto* dst = heads[0].getWritePointer (c);
        for (int k = 0; k < h; ++k)
            dst[k] = src[h - 1 - k];
    }

    // Partition plan: 128, 256, 512, ... while they fit, then one tail partition P with
    // P / 2 <= remaining taps < P (its missing taps are zero).
    std::vector<int> sizes;
    int covered = headLength;
    for (int s = headLength; covered < length; s *= 2)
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

    // Partitions of unchanged size are kept with their transforms and buffers. Their queued results
    // were computed with the previous response, so they are dropped: the next block recomputes them
    // from the history and the output is the exact convolution with the new response.
    partitions.resize (sizes.size());
    int offset = headLength;
    for (size_t k = 0; k < sizes.size(); ++k)
    {
        if (partitions[k] == nullptr || partitions[k]->getSize() != sizes[k] || partitions[k]->getOffset() != offset)
            partitions[k] = std::make_unique<Partition> (numChannels, numResponses, offset, sizes[k]);
        else
            partitions[k]->clearQueues();

        partitions[k]->active = blockPartition == nullptr || blockPartitionSize <= offset;
        partitions[k]->setImpulseResponses (impulseResponses);
        offset += sizes[k];
    }

    partitionSizes = sizes;
    coveredLength = covered;

    history.resize (std::max (headLength, blockPartitionSize) + coveredLength + history.blockSize);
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

    // 3. A power-of-two block of at least 128 gets a partition of its own length at offset 0.
    if (n != lastBlockSize)
    {
        lastBlockSize = n;
        auto const newBlockPartitionSize = (n >= headLength && isPowerOfTwo (n)) ? n : -1;

        if (newBlockPartitionSize != blockPartitionSize)
        {
            if (newBlockPartitionSize < 0)
            {
                blockPartition.reset();
            }
            else
            {
                blockPartition = std::make_shared<Partition> (numChannels, numResponses, 0, newBlockPartitionSize);
                blockPartition->setImpulseResponses (impulseResponses);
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
                    auto const* x = headScratch.getReadPointer (c);
                    auto const* taps = heads[(size_t) r].getReadPointer (c);
                    auto* y = outputs[(size_t) r].getWritePointer (c);

                    // Tap by tap over the whole block, so that the inner loop vectorises.
                    std::fill (y, y + n, 0.0f);
                    for (int k = 0; k < h; ++k)
                    {
                        auto const tap = taps[k];
                        auto const* xk = x + k;
                        for (int i = 0; i < n; ++i)
                            y[i] += tap * xk[i];
                    }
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
