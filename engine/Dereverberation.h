#pragma once

#include "engine/DereverberationSteps.h"
#include "engine/EarlyReflectionDesigner.h"
#include "engine/UpdateWorker.h"
#include "engine/ReverbTimeEstimator.h"
#include "framework/spectral/BaseSpectralProcessor.h"
#include "framework/spectral/FirFilter.h"
#include "framework/spectral/FourierTransform.h"
#include "framework/spectral/MapScale.h"
#include "framework/model/BoolProcessorParameter.h"
#include "framework/model/TypedProcessorParameter.h"
#include "framework/signal/SignalQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmo::audio
{

/**
    The dereverberation engine.

    A spectral processor that, frame by frame, models the reverberant energy of every
    frequency bin as an envelope that follows the input upward at once and falls as fast
    as the reverberation time allows, and suppresses that part with a bounded gain. The
    dry part and the removed part can be mixed back by level. Around the spectral frame
    the block entry runs an optional early-reflection stage (learning a magnitude curve
    of the room's early reflections, or filtering them with a minimum-phase FIR), bypass
    and residual output at the frame's fixed latency.

    The 27 parameters are addressed by index (see ParameterIndex); their values and
    changed flags are atomics that any thread may write.

    Threading:
    - process (both forms), reset, flush, setFormat, clearEarlyReflectionMagnitudes and
      loadEarlyReflectionMagnitudes all hold the spectral frame's recursive mutex; threads other
      than the audio thread hold it only to swap what they made beforehand (setFormat, which a
      host never runs beside the audio callback, holds it for the whole set-up).
    - The audio thread allocates nothing, plans no transform and makes no filter, curve or
      kernel: setFormat makes every buffer, queue, plan and filter partition for blocks of up to
      getMaximumBlockSize() samples, and the update worker (a thread of the engine's own) makes
      the early-reflection filter, the emphasis curve and the smoothing kernel for changed
      parameters and hands each over without a lock; the audio thread swaps it in at the next
      block (the emphasis curve at the next frame) and keeps the old one until then. A new
      early-reflection filter, and the filter switched on or off, are crossfaded from what was heard
      over 10 ms (a switch during a new filter's fade fades from where that fade stands); a filter
      made meanwhile is swapped in once the fade is over. A state restore, a loaded curve and
      prepareToPlay (setEstimatedBlockSize) make theirs on their own thread, and swap it in at once
      or, during a fade, leave it to the audio thread for the block after the fade.
    - The display spectra are handed to other threads under displayMutex: the audio thread
      only tries it, to swap its newly computed buffers in (skipping a frame while a reader
      holds it), and a reader holds it while it copies the samples, so a reader always gets
      a complete frame and the audio thread never waits. The learned curve is handed over
      the same way: the learning writes each new curve into a second buffer (the one
      published before, once the swap has taken it out of publication) and publishes it by a
      swap under a try of displayMutex; while a reader holds the lock the newest curve stays
      unpublished until a later block. Changes from the message thread (clearing, loading, a
      new format) publish at once and may wait for a reader's copy.
    - Lock order: the recursive mutex first, then smoothingMutex or displayMutex. All three lend
      their holder the priority of a thread waiting for them, so a thread holding the recursive
      mutex that waits for one of the others hands the audio thread's priority on to that one's
      holder too (the audio thread waits for smoothingMutex itself while a reader copies).
*/
class Dereverberation : public BaseSpectralProcessor
{
public:
    /** Mode of the early-reflection stage (parameter 21). */
    enum ERCMode : int
    {
        erDisabled = 0,  /**< no early-reflection stage */
        erEstimate = 1,  /**< the early reflections are learned */
        erEnabled = 2    /**< the early-reflection filter is applied */
    };

    /** Index of every parameter in the parameter table. */
    enum ParameterIndex : int
    {
        reverbTimeIndex = 0,
        inputReverbLevelIndex,
        outputDryLevelIndex,
        outputReverbLevelIndex,
        enableEmphasisIndex,
        lowShelfFrequencyIndex,
        lowShelfGainIndex,
        lowShelfSlopeIndex,
        lowMidFrequencyIndex,
        lowMidGainIndex,
        lowMidBandwidthIndex,
        highMidFrequencyIndex,
        highMidGainIndex,
        highMidBandwidthIndex,
        highShelfFrequencyIndex,
        highShelfGainIndex,
        highShelfSlopeIndex,
        spectralSmoothingIndex,
        enableDryIndex,
        enableReverbIndex,
        residualModeIndex,
        erModeIndex,
        enableErCurveIndex,
        erFilterGainIndex,
        erLowCutIndex,
        erHighCutIndex,
        estimateReverbTimeIndex,
        numParameters
    };

    /** Builds an unconfigured engine: every parameter at its default, frame size 0. */
    Dereverberation();

    /** @internal */
    ~Dereverberation() override;

    //==============================================================================
    /** Sets the engine up for a pair of formats (frame size from the sample rate, bin
        tables, windows, kernels, maps) and resets it. Returns true when the engine is
        set up for the pair (or already was); false, changing nothing, when input and
        output differ in channel count or sample rate, or when the rate is too low
        (below 100 Hz) or not a number. Threading: takes the recursive mutex.
    */
    bool setFormat (AudioFormat const& in, AudioFormat const& out) override;

    /** The latency setFormat would give for a pair of formats, without setting anything up: one
        frame plus one hop of the rate's frame size. A pair setFormat would refuse gives the
        current latency.
    */
    ProcessingInfo getProcessingInfoFor (AudioFormat const& in, AudioFormat const& out) override;

    /** Clears the processing state (gains, envelopes, trackers, estimator, queues, the learning's
        frame before) and drops the audio held (see flush). Keeps the display spectra, the learned
        curve and its weight, and the early-reflection filter's response. */
    void reset() override;

    /** Drops queued and half-processed audio: the spectral frame's, the dry delay, the learning's
        analysis queue, and the early-reflection filter's input history and the results it computed
        ahead. */
    void flush() override;

    /** The block entry: applies parameter changes, runs the early-reflection stage and
        the spectral frame, and returns the processed signal, the input delayed by the
        same latency (bypassed), or their difference (residual mode).

        Non-finite input samples are treated as 0. A block whose channel count is not the
        configured input's is answered with silence of its own shape and changes nothing.
        Threading: audio thread; takes the recursive mutex.
    */
    Signal32 process (Signal32 const& in, bool bypassed) override;
    using BaseSpectralProcessor::process;

    /** "Nerova 2". */
    std::string getName() override;

    /** The per-frame hook: weights the spectrum so that the estimated reverberation is
        suppressed. The frame argument is not used. @internal */
    ComplexSignal32 process (ComplexSignal32 const& spectrum, Signal32 const& frame, bool bypassed) override;

    //==============================================================================
    /** Input magnitude of the last frame (channels x bins); empty before the first frame.
        Threading: any thread; takes displayMutex only to copy. */
    Signal32 getInputMagnitudes() const;

    /** Output weight times input magnitude of the last frame. Threading: as above. */
    Signal32 getOutputMagnitudes() const;

    /** Estimated reverberation magnitude of the last frame. Threading: as above. */
    Signal32 getReverbMagnitudes() const;

    //==============================================================================
    /** A copy of the learned early-reflection curve (channels x (4N + 1)) as last published,
        empty when nothing is learned. Threading: any thread; takes displayMutex only to copy. */
    Signal32 getEarlyReflectionMagnitudes() const;

    /** The same, with the sample rate its bins refer to (bin k lies at k sampleRate / (2 (S - 1))
        Hz for S bins): the format's once a format is set, until then the rate it was loaded with
        (0 when that was not known). */
    Signal32 getEarlyReflectionMagnitudes (double& sampleRate) const;

    /** Empties the learned curve; the next learning iteration starts it afresh.
        Threading: message thread; takes the recursive mutex. */
    void clearEarlyReflectionMagnitudes();

    /** Replaces the learned curve (from stored data). sampleRate is the rate the curve was made at
        (its bins lie at k sampleRate / (2 (S - 1)) Hz); 0 when it is not known, and the curve is
        then placed within its bin count's family of rates: at the current rate when the format
        gives S bins, otherwise at EarlyReflectionDesigner::assumedSampleRate (S). A curve made at
        another rate or with another bin count is mapped by frequency to the current format's bins
        (1, no colouring, above the frequencies it covers); non-finite values become 1 (flat).
        Then the curve is brought to the input's channel count and the early-reflection filter is
        rebuilt. An empty curve drops the filter. A learning that goes on starts afresh from the
        loaded curve: its weight becomes 0. A curve loaded before any format keeps its rate until
        setFormat maps it. Threading: takes the recursive mutex.
    */
    void loadEarlyReflectionMagnitudes (Signal32 const& curve, double sampleRate = 0.0);

    /** Length of the long analysis frame (8N), 0 before the first format. Threading: any. */
    int getLongFrameSize() const noexcept       { return longFrameSize.load(); }

    /** Centre frequency in Hz of every bin of the long frame (4N + 1 values). Threading:
        to be read where the format cannot change (under the recursive mutex). */
    std::vector<float> const& getLongBinFrequencies() const noexcept    { return longBinFrequencies; }

    /** Centre frequency in Hz of every bin of the spectral frame (N/2 + 1 values). */
    std::vector<float> const& getBinFrequencies() const noexcept        { return binFrequencies; }

    //==============================================================================
    /** The impulse response of the learned curve (channels x 4N samples); with forFilter,
        the minimum-phase response of the inverse curve limited by the band curve, which
        the early-reflection filter applies. Empty when nothing is learned.
        Threading: any thread; copies the curve under displayMutex.
    */
    Signal32 getImpulseResponseEstimate (bool forFilter) const;

    /** The band-limiting curve of the early-reflection filter at the given frequencies
        (one channel of linear magnitudes): "ER filter gain" times a high-pass at "ER low
        cut frequency" times a low-pass at "ER high cut frequency". Threading: any. */
    Signal32 getEarlyReflectionBandLimits (std::vector<float> const& frequencies) const;

    /** Builds, replaces or drops the early-reflection filter from the learned curve and the
        current "ER" parameters, at once on the calling thread. Threading: not the audio thread
        (which leaves this to the update worker); takes the recursive mutex only to swap. */
    void updateErFilter();

    /** Waits until the update worker has made everything asked of it so far (filters, curves,
        kernels for changed parameters); the next block takes what it made (an early-reflection filter
        once a crossfade in progress is over, within 10 ms). A learning iteration in
        progress (the blocks spread its work) is first run to its end on this thread. For set-up and
        for offline use, where each change is to act at the next block. Threading: not the audio
        thread; takes the recursive mutex while it ends a learning iteration. */
    void waitForUpdates() override;

    /** Brings the learned curve to the input's channel count (mean of its channels).
        Threading: under the recursive mutex. */
    void updateChannelFormat();

    /** Rebuilds the spectral smoothing kernel from "Spectral smoothing" at once on the calling
        thread. Threading: not the audio thread; takes smoothingMutex only to swap. */
    void updateSmoothingFilter();

    /** Also asks the update worker for what the new value needs (see waitForUpdates). */
    void setParameterValue (int index, float value, void* sender, bool notify) override;

    /** Also makes, on this thread, the filters, curves and kernels of the current values, so that
        the first block after a host's prepareToPlay needs nothing from the update worker. */
    void setEstimatedBlockSize (int numSamples) override;

    /** Also makes, on this thread, the filters, curves and kernels of the restored values. */
    bool loadState (std::shared_ptr<velmo::files::InputStream> stream) override;

    /** Makes the smoothing kernel, the emphasis curve and (in ER mode "Enabled") the early-reflection
        filter of the current values on this thread and swaps them in under the lock.
        Threading: not the audio thread. */
    void refreshUpdates();

    /** A copy of the spectral smoothing kernel (one tap of 1 below about 4 %). Threading: any;
        takes smoothingMutex only to copy. */
    std::vector<float> getSmoothingKernel() const;

    /** Learning step: a copy of ratios in which the bins of components centred in the long
        frame (recognised by their phases) keep the values of previous. */
    Signal32 suppressSpectralPeaks (Signal32 const& ratios, Signal32 const& previous, Signal32 const& phases) const;

    /** The reverberation-time estimator (read access, for tests and displays). */
    ReverbTimeEstimator const& getReverbTimeEstimator() const noexcept  { return reverbTimeEstimator; }

    /** Whether the early-reflection filter is applied (ER mode "Enabled" with a filter made from a
        learned curve). Threading: under the recursive mutex, or where no block can run. */
    bool hasErFilter() const noexcept           { return erFilterRunning; }

    /** Accumulated weight of the learned curve. */
    double getLearnedWeight() const noexcept    { return learnedWeight; }

private:
    //==============================================================================
    void enterParameters();
    void learnEarlyReflections (bool startIterations, int blockLength);
    /** Drops the long frame before, so that the next one is measured against nothing before it.
        Threading: under the recursive mutex. */
    void dropPreviousLongFrame();
    void startLearningIteration();
    void runLearningUnit();
    void learningUnitStep();
    void learningUnitBaseline();
    void learningUnitAvx2();
    void weighLearningFrame();
    /** Runs the learning iteration in progress to its end. Threading: not the audio thread. */
    void finishLearningIteration();
    void publishDisplaySpectra();
    void setLearnedCurve (Signal32 const& curve);
    void publishLearnedCurve (bool waitForReaders);
    /** A copy of the published learned curve and the version it was published with; takes
        displayMutex only to copy. */
    Signal32 copyPublishedCurve (std::uint64_t& version) const;
    /** The same, with the rate the published curve's bins refer to. */
    Signal32 copyPublishedCurve (std::uint64_t& version, double& sampleRate) const;
    /** A curve made at curveRate mapped by frequency to the bins of a long frame at sampleRate, with
        values that are not finite made 1. */
    static Signal32 fitCurveToFormat (Signal32 const& curve, double curveRate, int longFrame, double sampleRate);
    /** The designer's settings for the "ER" values of a filter key (gain, low cut, high cut). */
    static EarlyReflectionDesigner::Settings getErSettings (std::array<float, 3> const& key);
    void updateEmphasisCurve();
    void prepareBuffers() override;
    ComplexSignal32 processFrame (ComplexSignal32 const& spectrum);
    ComplexSignal32 processFrameBaseline (ComplexSignal32 const& spectrum);
    ComplexSignal32 processFrameAvx2 (ComplexSignal32 const& spectrum);

    //==============================================================================
    // What the audio thread must not make (it allocates, plans or takes long) is made by the
    // update worker, or at once by a thread that changes the format or the learned curve, and
    // handed to the audio thread, which only swaps it in at a block or frame boundary. Each
    // update carries the format generation and the values it was made from: one made for another
    // format is dropped, and one whose values moved on since is used until the next one is ready.

    /** What the makers need to know of the format; copied under setupMutex. */
    struct FormatSnapshot
    {
        std::uint64_t generation = 0;
        int frameSize = 0;
        int longFrameSize = 0;
        int numChannels = 0;
        int maxBlockSize = 0;
        double sampleRate = 0.0;
        std::vector<float> binFrequencies;
    };

    /** The early-reflection filter's response for a learned curve and the "ER" parameters
        (none: no filter). */
    struct ErFilterUpdate
    {
        std::uint64_t generation = 0;
        std::uint64_t curveVersion = 0;
        std::array<float, 3> key {};
        std::unique_ptr<FirFilter::PreparedResponse> response;
    };

    /** The emphasis curve (one row over the bins) for the twelve band parameters. */
    struct EmphasisUpdate
    {
        std::uint64_t generation = 0;
        std::array<float, 12> key {};
        Signal32 curve;
    };

    /** The spectral smoothing kernel for "Spectral smoothing". */
    struct KernelUpdate
    {
        std::uint64_t generation = 0;
        float key = 0.0f;
        std::vector<float> kernel;
    };

    FormatSnapshot getFormatSnapshot() const;
    std::array<float, 3> getErFilterKey() const;
    std::array<float, 12> getEmphasisKey() const;
    std::unique_ptr<ErFilterUpdate> makeErFilterUpdate (FormatSnapshot const& format, Signal32 const& curve,
                                                        std::uint64_t version, EarlyReflectionDesigner& designer) const;
    std::unique_ptr<EmphasisUpdate> makeEmphasisUpdate (FormatSnapshot const& format) const;
    std::unique_ptr<KernelUpdate> makeKernelUpdate (FormatSnapshot const& format) const;
    /** Swaps a made emphasis curve in when it is made for the current format (the update then
        holds the curve it replaced); returns whether it did. Threading: under the recursive mutex. */
    bool useEmphasisUpdate (EmphasisUpdate& made);
    void makeRequestedUpdates();
    void takeUpdates (int mode);
    /** Points the filter at a new response and returns the update that may be freed now. While the
        filter is heard, the new response is switched to by a crossfade from the old one, which is kept
        (with the filter that runs it) until the fade is over. Called only while no crossfade runs. */
    std::unique_ptr<ErFilterUpdate> installErFilter (std::unique_ptr<ErFilterUpdate> update);
    /** For a thread other than the audio thread, under the recursive mutex: installs a filter it made,
        or, while a crossfade runs, keeps it for the audio thread to install once the fade is over;
        returns what may be freed after the lock. */
    std::unique_ptr<ErFilterUpdate> installOrDeferErFilter (std::unique_ptr<ErFilterUpdate> update);
    /** The filter installed last or waiting to be: what the stage will run once fades are over. */
    ErFilterUpdate const* getLatestErFilter() const noexcept;
    /** Whether a crossfade of the early-reflection stage runs. */
    bool isErFading() const noexcept    { return erFadeSource != ErFadeSource::none || erResponseFading; }
    void setErFilterRunning (bool running);
    /** Runs the early-reflection stage on a block: the filter, and the crossfade between the path
        heard before a change and the one heard after it; returns the signal for the spectral frame. */
    Signal32 applyErStage (Signal32 const& in);
    /** Ends every crossfade in progress: the path of the current state is heard from now on. */
    void endErFade() noexcept;
    void requestErFilter();

    //==============================================================================
    // Parameters, in index order.
    TypedProcessorParameter<float> reverbTime;
    TypedProcessorParameter<float> inputReverbLevel;
    TypedProcessorParameter<float> outputDryLevel;
    TypedProcessorParameter<float> outputReverbLevel;
    BoolProcessorParameter enableEmphasis;
    TypedProcessorParameter<float> lowShelfFrequency;
    TypedProcessorParameter<float> lowShelfGain;
    TypedProcessorParameter<float> lowShelfSlope;
    TypedProcessorParameter<float> lowMidFrequency;
    TypedProcessorParameter<float> lowMidGain;
    TypedProcessorParameter<float> lowMidBandwidth;
    TypedProcessorParameter<float> highMidFrequency;
    TypedProcessorParameter<float> highMidGain;
    TypedProcessorParameter<float> highMidBandwidth;
    TypedProcessorParameter<float> highShelfFrequency;
    TypedProcessorParameter<float> highShelfGain;
    TypedProcessorParameter<float> highShelfSlope;
    TypedProcessorParameter<float> spectralSmoothing;
    BoolProcessorParameter enableDry;
    BoolProcessorParameter enableReverb;
    BoolProcessorParameter residualMode;
    TypedProcessorParameter<ERCMode> erMode;
    BoolProcessorParameter enableErCurve;
    TypedProcessorParameter<float> erFilterGain;
    TypedProcessorParameter<float> erLowCut;
    TypedProcessorParameter<float> erHighCut;
    BoolProcessorParameter estimateReverbTime;

    //==============================================================================
    float decayFloorTimeMs = 100.0f;
    SignalQueue<Signal32> dryDelayQueue;
    Signal32 outputBlock;   // the bypassed or residual output, reused while no caller holds it

    // Per-bin state of the core (channels x bins). The "valid" flags stand for the
    // state being present: after a reset the next frame starts them afresh.
    Signal32 gainState;
    bool gainStateValid = false;
    DereverberationSteps::Trackers trackers;      // previous energy, onset and decay rates
    Signal32 reverbEnvelope;

    // Display spectra, published under displayMutex, and a spare buffer for each that
    // the next frame is computed into before the two are swapped. Readers copy the samples
    // under the lock; the audio thread only tries the lock, so it never waits for them.
    Signal32 reverbMagnitudes;
    Signal32 unityGains;
    Signal32 inputMagnitudes;
    Signal32 outputMagnitudes;
    Signal32 spareReverbMagnitudes;
    Signal32 spareInputMagnitudes;
    Signal32 spareOutputMagnitudes;

    std::vector<float> smoothingKernel { 1.0f };    // spectral smoothing taps, one row for all channels
    std::vector<float> smoothingScratch;            // the row with its ends repeated
    Signal32 smoothedMagnitudes;
    bool smoothedMagnitudesValid = false;
    Signal32 previousMagnitudes;
    bool previousMagnitudesValid = false;
    float riseCoefficient = 0.0f;
    mutable PriorityInheritanceMutex smoothingMutex { PriorityInheritanceMutex::Recursion::nonRecursive };   // guards smoothingKernel and smoothingScratch

    std::vector<float> binFrequencies;
    std::vector<float> longBinFrequencies;
    ReverbTimeEstimator reverbTimeEstimator;
    std::atomic<int> longFrameSize { 0 };
    int longHopSize = 0;
    SignalQueue<Signal32> erAnalysisQueue;
    FourierTransform longTransform;
    Signal32 longWindow;
    Signal32 earlyReflectionMagnitudes;            // the learned curve as published to readers
    Signal32 learnedCurve;                         // the newest learned curve (the audio side's)
    double learnedCurveRate = 0.0;                 // the sample rate learnedCurve's bins refer to; 0: not known
    Signal32 spareCurve;                           // the buffer the next learned curve is written into
    bool learnedCurvePending = false;              // learnedCurve is not yet published
    Signal32 previousLongMagnitudes;

    // Work buffers of the learning, sized by its first frame.
    Signal32 longFrame;
    ComplexSignal32 longSpectrum;
    Signal32 longMagnitudes;
    Signal32 longFlux;
    Signal32 melFlux;
    Signal32 smoothedMelFlux;
    Signal32 fluxReference;
    Signal32 longPhases;
    Signal32 flatCurve;                            // a curve of 1, where the learning starts afresh
    std::vector<float> shiftedPhases;
    std::vector<std::uint8_t> centredBins;
    double learnedWeight = 0.0;

    // The learning iteration in progress. Its long frame is taken from the analysis queue when it
    // is due, and its work (a transform per channel, then the weighing of each channel into the
    // curve) is spread over the blocks that follow, so no block carries a whole iteration at high
    // rates and channel counts (see learnEarlyReflections).
    int learningUnit = -1;                         // the next unit: channel c is analysed in unit c, weighed in C + c; -1: none
    int learningChannels = 0;                      // C of the iteration
    bool learningHasPrevious = false;              // the frame before is there to measure the flux against
    bool learningFresh = false;                    // the curve starts afresh from this frame
    bool learningDropsPrevious = false;            // a reset came while the channels were analysed
    std::uint64_t learningCurveVersion = 0;        // the learned curve the frame is weighed into
    double learningLevel = 0.0;                    // the frame's level
    double learningWeightBefore = 0.0;             // learnedWeight before the frame
    std::unique_ptr<FirFilter> erFilter;
    std::vector<Signal32> erFiltered;              // erFilter's output, kept so its buffer is reused

    // A change of what the early-reflection stage outputs is crossfaded over a fixed time, whatever
    // the block length. Two fades may run at once, one inside the other: a new response fades in
    // over the previous one (the filter's path), and the filter switched on or off fades from the
    // path heard before (the input, or the filter's path) to the path of the current state (the
    // filter's path when erFilterRunning, else the input). So a switch that comes while a response
    // fades in fades from where that fade stands. A stopped filter keeps taking the input into its
    // history, so that it is heard again without a start from silence.
    enum class ErFadeSource { none, input, filter };
    std::unique_ptr<FirFilter> previousErFilter;   // runs the previous response while it fades out; prepared as erFilter
    std::unique_ptr<ErFilterUpdate> previousErResponse;   // what previousErFilter points into
    std::vector<Signal32> previousErFiltered;
    Signal32 erResponseFadeOutput;                 // the filter's path while a response fades in
    Signal32 erFadeOutput;                         // the crossfaded block
    ErFadeSource erFadeSource = ErFadeSource::none;
    bool erResponseFading = false;                 // a new response fades in over previousErFilter's
    int erFadeLength = 0;                          // samples of a crossfade at the current rate
    int erFadePosition = 0;                        // samples of the switch's fade done
    int erResponseFadePosition = 0;                // samples of the response's fade done
    bool erStreamStarted = false;                  // a block went through since the stream (re)started
    std::atomic<double> inputFormatRate { 0.0 };   // the input rate, for readers on other threads
    FirFilter melSmoothingFilter;
    MapScale melToBins;
    MapScale binsToMel;
    mutable PriorityInheritanceMutex displayMutex { PriorityInheritanceMutex::Recursion::nonRecursive };

    // Work buffers of the core, sized by setFormat, so that steady processing allocates
    // nothing of its own.
    Signal32 magnitudes;
    Signal32 combinedGain;
    Signal32 reverbEstimate;
    Signal32 weights;
    ComplexSignal32 weightedSpectrum;
    Signal32 emphasisCurve;
    std::array<float, 12> emphasisKey {};
    Signal32 sanitizedInput;   // the block with its bad samples silenced

    // Hand-overs (see FormatSnapshot above). The audio side's current updates own what the core
    // and the filter point into; what they replace goes back to the worker to be freed.
    mutable std::mutex setupMutex;                 // guards formatSnapshot; never taken by the audio thread
    FormatSnapshot formatSnapshot;
    std::uint64_t formatGeneration = 0;            // the audio side's copy
    bool formatTablesReady = false;                // setFormat has made every table of the format
    std::uint64_t learnedCurveVersion = 0;         // bumped by every change of learnedCurve
    std::uint64_t publishedCurveVersion = 0;       // the version of earlyReflectionMagnitudes (displayMutex)
    double publishedCurveRate = 0.0;               // the rate of earlyReflectionMagnitudes (displayMutex)
    std::unique_ptr<ErFilterUpdate> currentErFilter;
    std::unique_ptr<ErFilterUpdate> deferredErFilter;   // made on another thread during a fade, installed after it
    bool erFilterRunning = false;                  // the filter is applied (mode 2 with a response)
    int previousErMode = erDisabled;               // the mode of the block before
    std::array<float, 3> requestedErKey {};
    std::uint64_t requestedErCurveVersion = ~std::uint64_t (0);
    std::array<float, 12> requestedEmphasisKey {};
    bool emphasisRequested = false;
    float kernelKey = 0.0f;
    float requestedKernelKey = -1.0f;
    std::unique_ptr<KernelUpdate> pendingKernel;   // made, waiting for smoothingMutex to be free
    HandOver<ErFilterUpdate> erFilterHandOver;
    HandOver<EmphasisUpdate> emphasisHandOver;
    HandOver<KernelUpdate> kernelHandOver;
    std::atomic<std::uint32_t> erFilterRequests { 0 };
    std::atomic<std::uint32_t> emphasisRequests { 0 };
    std::atomic<std::uint32_t> kernelRequests { 0 };
    std::uint32_t erFilterMade = 0, emphasisMade = 0, kernelMade = 0;   // the worker's
    EarlyReflectionDesigner workerDesigner;        // the worker's own transforms

    // Last, so that it is stopped first: it reads every member above.
    std::unique_ptr<UpdateWorker> updateWorker;
};

} // namespace velmo::audio
