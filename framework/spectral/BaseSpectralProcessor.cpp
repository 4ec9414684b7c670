#include "framework/spectral/BaseSpectralProcessor.h"

#include "framework/signal/VectorOperations.h"

#include "framework/spectral/WindowFunctions.h"

#include <algorithm>
#include <complex>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velmo::audio
{

BaseSpectralProcessor::BaseSpectralProcessor() = default;

BaseSpectralProcessor::~BaseSpectralProcessor() = default;

int BaseSpectralProcessor::getEffectiveOverlap() const noexcept
{
    if (frameSize <= 0)
        return std::max (1, overlap);

    // A hop of at least one sample: more frames per frame length than samples cannot be cut.
    return std::clamp (overlap, 1, frameSize);
}

int BaseSpectralProcessor::getHopSize() const noexcept
{
    return frameSize > 0 ? frameSize / getEffectiveOverlap() : 0;
}

ProcessingInfo BaseSpectralProcessor::getProcessingInfo()
{
    ProcessingInfo info;
    // A frame is cut only when more than a frame is queued, and a chunk leaves only when more
    // than `overlap` frames are held: one frame plus one hop is the most input held back.
    info.latencySamples = frameSize > 0 ? frameSize + getHopSize() : 0;
    info.additionalLatency = 0;
    return info;
}

void BaseSpectralProcessor::reset()
{
    // The frame keeps no state but the audio it holds, so resetting it is dropping that audio.
    BaseSpectralProcessor::flush();
}

void BaseSpectralProcessor::flush()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
    inputQueue.clear();
    clearFrames();
    needsPriming = true;
}

void BaseSpectralProcessor::clearFrames()
{
    oldestFrame = 0;
    numFrames = 0;
}

void BaseSpectralProcessor::generateWindows()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    auto const n = frameSize;
    if (n <= 0)
    {
        analysisWindow = Signal32::empty;
        synthesisWindow = Signal32::empty;
        return;
    }

    // Plan the transform here, on the thread that changes the format, rather than in the first
    // audio block.
    if (fourierTransform.getSize() != n)
        fourierTransform.allocate (n);

    auto const o = getEffectiveOverlap();
    Signal32 frame (1, n, 0.0f);
    auto* w = frame.getWritePointer (0);

    if (o == 1)
    {
        // Frames that do not overlap add up to the input only without a taper.
        std::fill (w, w + n, 1.0f);
    }
    else
    {
        // The square root of a Hann window two hops long: its square at a spacing of one hop sums
        // to exactly 1. It is centred in the frame; the rest of the frame stays 0.
        auto const length = (2 * n) / o;
        auto const start = (n - length) / 2;
        for (int i = 0; i < length; ++i)
            w[start + i] = (float) std::sqrt (WindowFunctions::raisedCosine ((i + 0.5) / (double) length));
    }

    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += w[i];

    // The transforms do not scale: the analysis gain g and the synthesis gain 1 / (g N) take the
    // factor N of a round trip out again.
    auto const gain = 2.0f / sum;
    auto const channels = std::max (1, inputFormat.getNumOfChannels());
    analysisWindow = (frame * gain).createMultichannelSignal (channels);
    synthesisWindow = (frame * (1.0f / (gain * (float) n))).createMultichannelSignal (channels);

    prepareBuffers();
}

int BaseSpectralProcessor::getMaximumBlockSize() const noexcept
{
    return std::max (defaultMaximumBlockSize, estimatedBlockSize);
}

void BaseSpectralProcessor::setEstimatedBlockSize (int numSamples)
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
    auto const before = getMaximumBlockSize();
    BaseAudioProcessor::setEstimatedBlockSize (numSamples);

    if (getMaximumBlockSize() > before && frameSize > 0)
        prepareBuffers();
}

void BaseSpectralProcessor::prepareBuffers()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    auto const n = frameSize;
    if (n <= 0)
        return;

    auto const o = getEffectiveOverlap();
    auto const hop = getHopSize();
    auto const channels = std::max (1, inputFormat.getNumOfChannels());
    auto const maxBlock = getMaximumBlockSize();

    // The frames in flight take this shape, as after a reset.
    inputQueue.clear();
    inputQueue.reserve (channels, n + 1 + maxBlock);
    processedFrames.assign ((size_t) (o + 1), Signal32());
    for (auto& slot : processedFrames)
        slot.ensureDimensions (channels, n);
    clearFrames();
    needsPriming = true;
    runningFrameSize = n;
    runningOverlap = o;
    runningChannels = channels;

    frameBuffer.ensureDimensions (channels, n);
    partialFrame.ensureDimensions (channels, n);
    windowed.ensureDimensions (channels, n);
    spectrum.ensureDimensions (channels, n / 2 + 1);

    // A block of up to maxBlock samples finishes at most maxBlock / hop + 1 hops.
    outputBlock.ensureDimensions (channels, maxBlock + hop);

    // Every page is touched here rather than first on the audio thread.
    for (auto* buffer : { &frameBuffer, &partialFrame, &windowed, &outputBlock })
        for (int c = 0; c < channels; ++c)
            std::fill_n (buffer->getWritePointer (c), buffer->getNumOfSamples(), 0.0f);
    for (auto& slot : processedFrames)
        for (int c = 0; c < channels; ++c)
            std::fill_n (slot.getWritePointer (c), n, 0.0f);
    for (int c = 0; c < channels; ++c)
        std::fill_n (spectrum.getWritePointer (c), n / 2 + 1, std::complex<float> (0.0f, 0.0f));

    outputBlock.ensureDimensions (channels, 0);
}

void BaseSpectralProcessor::processFrameInto (Signal32 const& frame, bool bypassed, Signal32& destination)
{
    auto const numChannels = frame.getNumOfChannels();
    auto const n = frame.getNumOfSamples();

    // Every row of a window is the same; the first serves every channel, whatever the block's
    // channel count.
    auto const* analysis = analysisWindow.getReadPointer (0);
    windowed.ensureDimensions (numChannels, n);

    for (int c = 0; c < numChannels; ++c)
        vo::multiply (frame.getReadPointer (c), analysis, windowed.getWritePointer (c), n);

    processWindowedInto (bypassed, destination);
}

void BaseSpectralProcessor::processWindowedInto (bool bypassed, Signal32& destination)
{
    auto const numChannels = windowed.getNumOfChannels();
    auto const n = windowed.getNumOfSamples();
    auto const bins = n / 2 + 1;

    spectrum.ensureDimensions (numChannels, bins);
    fourierTransform.forwardReal (windowed, spectrum);

    auto const result = process (spectrum, windowed, bypassed);

    if (result.getNumOfChannels() != numChannels || result.getNumOfSamples() != bins)
        throw std::runtime_error ("BaseSpectralProcessor: the frame hook returned " + std::to_string (result.getNumOfChannels())
                                  + " x " + std::to_string (result.getNumOfSamples()) + " bins, "
                                  + std::to_string (numChannels) + " x " + std::to_string (bins) + " expected");

    destination.ensureDimensions (numChannels, n);
    fourierTransform.inverseReal (result, destination);

    auto const* synthesis = synthesisWindow.getReadPointer (0);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* row = destination.getWritePointer (c);
        vo::multiply (row, synthesis, row, n);
    }
}

Signal32 BaseSpectralProcessor::processBlock (Signal32 const& frame, bool bypassed)
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    if (frameSize <= 0 || frame.getNumOfSamples() != frameSize || frame.getNumOfChannels() < 1)
        throw std::invalid_argument ("BaseSpectralProcessor::processBlock: a frame of " + std::to_string (frameSize)
                                     + " samples is needed, not " + std::to_string (frame.getNumOfSamples()));

    if (analysisWindow.getNumOfSamples() != frameSize)
        generateWindows();

    Signal32 result;
    processFrameInto (frame, bypassed, result);
    return result;
}

void BaseSpectralProcessor::pushFrame (Signal32 const& frame, bool bypassed)
{
    auto const slots = (int) processedFrames.size();
    auto& slot = processedFrames[(size_t) ((oldestFrame + numFrames) % slots)];
    processFrameInto (frame, bypassed, slot);
    ++numFrames;
}

void BaseSpectralProcessor::writeChunk (Signal32& output, int position)
{
    auto const o = getEffectiveOverlap();
    auto const hop = getHopSize();
    auto const slots = (int) processedFrames.size();

    // Output samples [t, t + hop) are the sum of the `o` oldest frames' sections, the oldest frame's
    // last hop first.
    for (int c = 0; c < output.getNumOfChannels(); ++c)
    {
        auto* dst = output.getWritePointer (c) + position;
        vo::setToZero (dst, hop);
        for (int j = 0; j < o; ++j)
        {
            auto const& frame = processedFrames[(size_t) ((oldestFrame + j) % slots)];
            vo::add (dst, frame.getReadPointer (c) + (o - 1 - j) * hop, dst, hop);
        }
    }

    oldestFrame = (oldestFrame + 1) % slots;
    --numFrames;
}

Signal32 BaseSpectralProcessor::process (Signal32 const& input, bool bypassed)
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    auto const n = frameSize;
    if (n <= 0)
        return input;

    auto const o = getEffectiveOverlap();
    auto const hop = getHopSize();
    auto const numChannels = input.getNumOfChannels();

    if (numChannels < 1 || input.getNumOfSamples() < 1)
        return Signal32 (std::max (0, numChannels), 0);

    // A new frame shape or channel count without a reset: the frames in flight no longer fit, so
    // the frame starts over from this block.
    if (n != runningFrameSize || o != runningOverlap || numChannels != runningChannels)
    {
        inputQueue.clear();
        clearFrames();
        needsPriming = true;
        runningFrameSize = n;
        runningOverlap = o;
        runningChannels = numChannels;
        processedFrames.assign ((size_t) (o + 1), Signal32());
    }

    if (analysisWindow.getNumOfSamples() != n)
        generateWindows();

    inputQueue.add (input);

    auto const queued = inputQueue.getNumOfSamples();
    auto const cuts = queued > n ? (int) ((queued - n - 1) / hop + 1) : 0;
    auto const framesAfter = numFrames + cuts + (needsPriming && cuts > 0 ? o - 1 : 0);

    // The caller gets a share of outputBlock. Once it has let go, the next block is written into
    // the same buffer; while it still holds it, the first write takes a buffer of its own.
    outputBlock.ensureDimensions (numChannels, std::max (0, framesAfter - o) * hop);
    auto& output = outputBlock;
    int position = 0;

    frameBuffer.ensureDimensions (numChannels, n);

    for (int cut = 0; cut < cuts; ++cut)
    {
        if (! needsPriming)
        {
            // The usual frame: read from the queue through the analysis window in one pass.
            windowed.ensureDimensions (numChannels, n);
            inputQueue.peekWeighted (windowed, analysisWindow.getReadPointer (0));
            inputQueue.skip (hop);

            auto const slots = (int) processedFrames.size();
            processWindowedInto (bypassed, processedFrames[(size_t) ((oldestFrame + numFrames) % slots)]);
            ++numFrames;

            while (numFrames > o)
            {
                writeChunk (output, position);
                position += hop;
            }
            continue;
        }

        inputQueue.peek (frameBuffer);
        inputQueue.skip (hop);

        {
            // The frames that would have started 1 ... o - 1 hops before the first input sample,
            // over silence.
            partialFrame.ensureDimensions (numChannels, n);

            for (int k = 1; k < o; ++k)
            {
                auto const kept = k * hop;
                for (int c = 0; c < numChannels; ++c)
                {
                    auto const* src = frameBuffer.getReadPointer (c);
                    auto* dst = partialFrame.getWritePointer (c);
                    std::fill (dst, dst + n - kept, 0.0f);
                    std::copy (src, src + kept, dst + n - kept);
                }
                pushFrame (partialFrame, bypassed);
            }

            needsPriming = false;
        }

        pushFrame (frameBuffer, bypassed);

        while (numFrames > o)
        {
            writeChunk (output, position);
            position += hop;
        }
    }

    return output;
}

} // namespace velmo::audio
