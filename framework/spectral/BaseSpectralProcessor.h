#pragma once

#include "framework/model/BaseAudioProcessor.h"
#include "framework/model/PriorityInheritanceMutex.h"
#include "framework/spectral/FourierTransform.h"
#include "framework/signal/SignalQueue.h"
#include "framework/signal/Signals.h"

#include <vector>

namespace velmo::audio
{

/**
    Turns a processor that works on one spectrum at a time into one that takes audio blocks of any
    length (short-time Fourier processing with overlap-add).

    Incoming audio is queued and cut into overlapping frames of `frameSize` samples, `overlap`
    frames per frame length (hop = frameSize / overlap). Each frame is windowed, transformed, handed
    to the per-frame hook, transformed back, windowed again and overlap-added into the output. The
    two windows are square roots of a Hann window two hops long, scaled so that a hook that returns
    its spectrum unchanged reproduces the input exactly.

    The output stream starts with the first input sample after a reset; it lags the input by at most
    getProcessingInfo().latencySamples (one frame plus one hop), so a caller that delays its output
    by that many samples always has a whole block to play.

    A subclass sets `frameSize` and `overlap`, then calls generateWindows() and reset(), all under
    `processingMutex`, whenever its format changes. A frame size of 0 or less makes process() pass
    its input through.

    Threading: process() runs on the audio thread; reset(), flush() and the subclass's format and
    state changes run on other threads. All of them take `processingMutex` (recursive, because a
    subclass's operations take it and then call these, which take it again). The hook always runs
    with the mutex held. The mutex lends its holder the priority of a waiting audio thread, so that
    a holder of normal priority that other work keeps off the processor does not make the audio
    thread wait longer than the holder's own work under the lock.
*/
class BaseSpectralProcessor : public BaseAudioProcessor
{
public:
    BaseSpectralProcessor();
    ~BaseSpectralProcessor() override;

    /** @internal Latency: frame size plus hop (0 while the frame size is 0 or less). */
    ProcessingInfo getProcessingInfo() override;

    /** @internal The same as flush(): the frame keeps no state but the audio it holds. A
        subclass that keeps state of its own clears it in its reset() and calls this. */
    void reset() override;

    /** @internal Drops the queued input and the processed frames; the next frame is primed. */
    void flush() override;

    /**
        @internal Queues the block, processes every frame that is complete and returns the output
        that is finished: (frames cut) x hop samples after the first frame, possibly 0 samples.
        A block whose channel count differs from the frames in flight restarts the frame from it.
    */
    Signal32 process (Signal32 const& input, bool bypassed) override;

    using BaseAudioProcessor::process;

    /**
        The per-frame hook. `spectrum` has one row of frameSize / 2 + 1 bins per channel; `frame` is
        the windowed time-domain frame it was made from; `bypassed` is the flag given to process().
        Returns the spectrum to transform back, with the same channel and bin counts (anything else
        is refused with std::runtime_error). Called with `processingMutex` held.
    */
    virtual ComplexSignal32 process (ComplexSignal32 const& spectrum, Signal32 const& frame, bool bypassed) = 0;

    /**
        Builds both windows from `frameSize`, `overlap` and the input format: the square root of a
        Hann window two hops long, centred in the frame (a whole-frame rectangle for an overlap of
        1), one row per input channel. Also plans the transform for the frame size, so the audio
        thread does not have to.
    */
    virtual void generateWindows();

    /** One frame through window, transform, hook, inverse transform and window. */
    Signal32 processBlock (Signal32 const& frame, bool bypassed);

    /** Also makes room in every buffer and queue for blocks of up to max (numSamples,
        defaultMaximumBlockSize) samples, so that blocks of any length up to that never allocate. */
    void setEstimatedBlockSize (int numSamples) override;

    /** The longest block the buffers are made for without the host announcing more. */
    static constexpr int defaultMaximumBlockSize = 4096;

    /** The longest block the buffers and queues are made for: the larger of the host's announced
        block size and defaultMaximumBlockSize. Longer blocks work but allocate. */
    int getMaximumBlockSize() const noexcept;

    /** The frame length N. */
    int getFrameSize() const noexcept { return frameSize; }

    /** The overlap in use: `overlap` kept between 1 and the frame size. */
    int getEffectiveOverlap() const noexcept;

    /** The hop H = N / overlap (0 while the frame size is 0 or less). */
    int getHopSize() const noexcept;

    /** The analysis window (for inspection). */
    Signal32 const& getAnalysisWindow() const noexcept { return analysisWindow; }

    /** The synthesis window (for inspection). */
    Signal32 const& getSynthesisWindow() const noexcept { return synthesisWindow; }

protected:
    bool needsPriming = true;       ///< the next frame cut is the first since construction, reset or flush
    int frameSize = 0;              ///< frame length N; 0 or less passes the input through
    int overlap = 1;                ///< frames per frame length, at least 1
    Signal32 analysisWindow;        ///< applied before the forward transform
    Signal32 synthesisWindow;       ///< applied after the inverse transform
    FourierTransform fourierTransform;
    SignalQueue<Signal32> inputQueue; ///< input not yet cut into frames
    PriorityInheritanceMutex processingMutex { PriorityInheritanceMutex::Recursion::recursive };   ///< priority-inheriting where the platform has it

    /** Sizes every work buffer, the frame ring and the input queue for the current frame shape,
        the input's channel count and the longest block, so that processing allocates nothing.
        Called by generateWindows(); a subclass that sizes buffers of its own for the longest block
        overrides it and calls this one too. Threading: under processingMutex. */
    virtual void prepareBuffers();

private:
    void processFrameInto (Signal32 const& frame, bool bypassed, Signal32& destination);
    void processWindowedInto (bool bypassed, Signal32& destination);
    void pushFrame (Signal32 const& frame, bool bypassed);
    void writeChunk (Signal32& output, int position);
    void clearFrames();

    // Processed frames waiting for overlap-add, oldest first: a ring whose slots keep their buffers.
    std::vector<Signal32> processedFrames;
    int oldestFrame = 0;
    int numFrames = 0;

    // Work buffers reused from frame to frame.
    Signal32 frameBuffer;
    Signal32 partialFrame;
    Signal32 windowed;
    ComplexSignal32 spectrum;
    Signal32 outputBlock;   // what process() hands out, reused while no caller holds it

    // The shape of the frames in flight, to notice a change that came without a reset.
    int runningFrameSize = 0;
    int runningOverlap = 0;
    int runningChannels = 0;
};

} // namespace velmo::audio
