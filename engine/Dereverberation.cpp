#include "engine/Dereverberation.h"

#include "engine/DereverberationSteps.h"
#include "engine/HertzToMelValueMapping.h"
#include "framework/model/Localization.h"
#include "framework/signal/VectorOperations.h"
#include "framework/signal/VectorPath.h"
#include "framework/spectral/WindowFunctions.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace velmo::audio
{

namespace
{
    /** Frames per second that set the frame size: N is about fs / 50. */
    constexpr double framesPerSecond = 50.0;
    /** Lowest and highest sample rate the engine is set up for. */
    constexpr double minSampleRate = 100.0;
    constexpr double maxSampleRate = 1536000.0;
    /** The frame size for a sample rate: the power of two nearest to fs / 50 (a tie goes to
        the smaller one).
    */
    int getFrameSizeForRate (double fs)
    {
        auto const v = (int) (fs / framesPerSecond);
        int a = 1;
        while (a < v)
            a <<= 1;
        return std::abs (a - v) < std::abs (a / 2 - v) ? a : a / 2;
    }

    /** Number of mel bands of the early-reflection learning. */
    constexpr int numMelBands = 128;
    /** Taps of the smoothing kernel across mel bands. */
    constexpr int melKernelLength = 48;
    /** Smoothing taps per frame sample at 100 %. */
    constexpr int smoothingDivisor = 4000;

    /** Largest sample magnitude the engine takes as sound: 60 dB above full scale, beyond
        anything a real source or mix gives. Larger samples come from a fault upstream (a buffer
        never written, a broken plug-in) and count as silence, as samples that are not finite
        do. Kept, even clamped, one such click would hold the reverberation envelope above the
        program for many reverb times (the envelope falls by 60 dB per reverb time), and near
        the float limit it would overflow the magnitudes and their sums. */
    constexpr float overloadLevel = 1000.0f;

    /** Length of the crossfade that hides a change of the early-reflection stage's output (the filter
        switched on or off, or a new response): short enough to follow automation, long enough that
        the step between the two paths becomes a smooth transition instead of a click. */
    constexpr double erFadeSeconds = 0.01;

    /** Weight of the path faded in at sample p of a crossfade of `length` samples: a raised cosine
        from just above 0 to just below 1, point-symmetric, so that a fade turned round at p goes
        on from the same weight at length - p. */
    float erFadeGain (int p, int length) noexcept
    {
        if (p >= length)
            return 1.0f;
        return (float) (0.5 - 0.5 * std::cos (3.14159265358979323846 * (double) (p + 1) / (double) (length + 1)));
    }

    using Steps = DereverberationSteps;

    /**
        Zero-phase filtering of a row with an odd, symmetric kernel centred on every bin, the
        row's ends extended by repeating its first and last value: out[i] = sum over j of
        kernel[j] x row[i + half - j], clamped to the row. scratch is resized as needed.
    */
    void smoothAcrossBins (float* row, int numBins, std::vector<float> const& kernel, std::vector<float>& scratch)
    {
        auto const numTaps = (int) kernel.size();
        auto const half = (numTaps - 1) / 2;
        auto const paddedLength = (size_t) (numBins + numTaps - 1);

        if (scratch.size() < paddedLength)
            scratch.resize (paddedLength);

        auto* __restrict padded = scratch.data();
        for (int i = 0; i < half; ++i)
            padded[i] = row[0];
        std::copy_n (row, numBins, padded + half);
        for (int i = half + numBins; i < (int) paddedLength; ++i)
            padded[i] = row[numBins - 1];

        // The kernel is symmetric: taps j and numTaps - 1 - j share one multiplication.
        auto* __restrict out = row;
        auto const centreTap = kernel[(size_t) half];
        for (int i = 0; i < numBins; ++i)
            out[i] = centreTap * padded[i + half];

        for (int j = 0; j < half; ++j)
        {
            auto const tap = kernel[(size_t) j];
            auto const* __restrict early = padded + j;
            auto const* __restrict late = padded + (numTaps - 1 - j);
            for (int i = 0; i < numBins; ++i)
                out[i] += tap * (early[i] + late[i]);
        }
    }

    float dbToGain (float db) noexcept
    {
        return std::pow (10.0f, db / 20.0f);
    }

    constexpr float pi = 3.14159265358979323846f;

    /** atan2 (y, x) to about 1e-5 rad, in a form the compiler vectorises (0 for 0, 0). */
    inline float fastAtan2 (float y, float x) noexcept
    {
        auto const ax = std::abs (x);
        auto const ay = std::abs (y);
        auto const larger = ax > ay ? ax : ay;
        auto const smaller = ax > ay ? ay : ax;
        auto const a = larger > 0.0f ? smaller / larger : 0.0f;
        auto const s = a * a;
        auto r = a * (0.99997726f + s * (-0.33262347f + s * (0.19354346f + s * (-0.11643287f + s * (0.05265332f + s * -0.01172120f)))));
        r = ay > ax ? 0.5f * pi - r : r;
        r = x < 0.0f ? pi - r : r;
        return y < 0.0f ? -r : r;
    }

    /** Whether every sample is finite and no larger than overloadLevel in magnitude. */
    /** Whether no sample of a row is beyond limitBits in magnitude (or not a number). */
    VELMO_VECTOR_BODY bool rowWithinRangeBody (float const* __restrict p, int n, std::uint32_t limitBits) noexcept
    {
        // For floats without their sign, the order of the bit patterns is the order of the
        // values, infinity and not-a-number above every finite value; the test on the bits is
        // an integer reduction the compiler vectorises.
        std::uint32_t bad = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, p + i, sizeof (bits));
            bad |= (bits & 0x7fffffffu) > limitBits ? 1u : 0u;
        }
        return bad == 0;
    }

    bool rowWithinRangeBaseline (float const* p, int n, std::uint32_t limitBits) noexcept { return rowWithinRangeBody (p, n, limitBits); }
    VELMO_AVX2_TARGET bool rowWithinRangeAvx2 (float const* p, int n, std::uint32_t limitBits) noexcept { return rowWithinRangeBody (p, n, limitBits); }

    bool isWithinInputRange (Signal32 const& s) noexcept
    {
        std::uint32_t limitBits;
        std::memcpy (&limitBits, &overloadLevel, sizeof (limitBits));
        auto const wide = simd::useAvx2();

        for (int c = 0; c < s.getNumOfChannels(); ++c)
        {
            auto const* p = s.getReadPointer (c);
            auto const n = s.getNumOfSamples();
            if (! (wide ? rowWithinRangeAvx2 (p, n, limitBits) : rowWithinRangeBaseline (p, n, limitBits)))
                return false;
        }

        return true;
    }
}

//==============================================================================
Dereverberation::Dereverberation()
{
    reverbTime.initialize ("Reverb time", "s", 0.1f, 12.0f, 1.0f, 2);
    inputReverbLevel.initialize ("Input reverb level", "dB", -48.0f, 0.0f, -12.0f, 1);
    outputDryLevel.initialize ("Output dry level", "dB", -48.0f, 12.0f, 0.0f, 1);
    outputReverbLevel.initialize ("Output reverb level", "dB", -48.0f, 12.0f, 0.0f, 1);
    enableEmphasis.initialize ("Enable emphasis filter", "", false);
    lowShelfFrequency.initialize ("Low shelf frequency", "Hz", 20.0f, 20000.0f, 100.0f, 1);
    lowShelfFrequency.scale = ProcessorParameter::logarithmicScale;
    lowShelfGain.initialize ("Low shelf gain", "dB", -8.0f, 8.0f, 0.0f, 1);
    lowShelfSlope.initialize ("Low shelf slope", "dB/oct.", 3.0f, 96.0f, 12.0f, 1);
    lowMidFrequency.initialize ("Low mid frequency", "Hz", 20.0f, 20000.0f, 500.0f, 1);
    lowMidFrequency.scale = ProcessorParameter::logarithmicScale;
    lowMidGain.initialize ("Low mid gain", "dB", -8.0f, 8.0f, 0.0f, 1);
    lowMidBandwidth.initialize ("Low mid bandwidth", "Oct.", 0.1f, 3.0f, 1.0f, 2);
    highMidFrequency.initialize ("High mid frequency", "Hz", 20.0f, 20000.0f, 2000.0f, 1);
    highMidFrequency.scale = ProcessorParameter::logarithmicScale;
    highMidGain.initialize ("High mid gain", "dB", -8.0f, 8.0f, 0.0f, 1);
    highMidBandwidth.initialize ("High mid bandwidth", "Oct.", 0.1f, 3.0f, 1.0f, 2);
    highShelfFrequency.initialize ("High shelf frequency", "Hz", 20.0f, 20000.0f, 8000.0f, 1);
    highShelfFrequency.scale = ProcessorParameter::logarithmicScale;
    highShelfGain.initialize ("High shelf gain", "dB", -8.0f, 8.0f, 0.0f, 1);
    highShelfSlope.initialize ("High shelf slope", "dB/oct.", 3.0f, 96.0f, 12.0f, 1);
    spectralSmoothing.initialize ("Spectral smoothing", "%", 0.0f, 100.0f, 0.0f, 0);
    enableDry.initialize ("Enable dry signal", "", true);
    enableReverb.initialize ("Enable reverb signal", "", false);
    residualMode.initialize ("Residual mode", "", false);
    erMode.initialize ("ER mode", "", { localization::translate ("Disabled"), localization::translate ("Estimate"),
                                        localization::translate ("Enabled") }, erDisabled);
    erMode.minValue = erDisabled;
    erMode.maxValue = erEnabled;
    enableErCurve.initialize ("Enable ER curve", "", false);
    erFilterGain.initialize ("ER filter gain", "dB", -8.0f, 0.0f, 0.0f, 1);
    erLowCut.initialize ("ER low cut frequency", "Hz", 20.0f, 1600.0f, 100.0f, 1);
    erLowCut.scale = ProcessorParameter::logarithmicScale;
    erHighCut.initialize ("ER high cut frequency", "Hz", 2000.0f, 24000.0f, 20000.0f, 1);
    erHighCut.scale = ProcessorParameter::logarithmicScale;
    estimateReverbTime.initialize ("Estimate reverb time", "", false);

    enterParameters();

    updateWorker = std::make_unique<UpdateWorker> ([this] { makeRequestedUpdates(); });
}

Dereverberation::~Dereverberation() = default;

void Dereverberation::enterParameters()
{
    ProcessorParameter* const all[numParameters] = {
        &reverbTime, &inputReverbLevel, &outputDryLevel, &outputReverbLevel, &enableEmphasis,
        &lowShelfFrequency, &lowShelfGain, &lowShelfSlope, &lowMidFrequency, &lowMidGain,
        &lowMidBandwidth, &highMidFrequency, &highMidGain, &highMidBandwidth, &highShelfFrequency,
        &highShelfGain, &highShelfSlope, &spectralSmoothing, &enableDry, &enableReverb,
        &residualMode, &erMode, &enableErCurve, &erFilterGain, &erLowCut, &erHighCut,
        &estimateReverbTime
    };

    for (int i = 0; i < numParameters; ++i)
        addParameter (i, *all[i]);
}

std::string Dereverberation::getName()
{
    return "Nerova 2";
}

//==============================================================================
ProcessingInfo Dereverberation::getProcessingInfoFor (AudioFormat const& in, AudioFormat const& out)
{
    if (in.getNumOfChannels() < 1 || in.getNumOfChannels() != out.getNumOfChannels() || ! (in.sampleRate == out.sampleRate)
        || ! (in.sampleRate >= minSampleRate) || ! (in.sampleRate <= maxSampleRate))
        return getProcessingInfo();

    // One frame plus one hop, as the spectral frame holds back once set up for the rate.
    auto const n = getFrameSizeForRate (in.sampleRate);
    ProcessingInfo info;
    info.latencySamples = n + n / 2;
    return info;
}

bool Dereverberation::setFormat (AudioFormat const& in, AudioFormat const& out)
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    if (in == inputFormat && out == outputFormat)
        return true;

    if (in.getNumOfChannels() != out.getNumOfChannels() || ! (in.sampleRate == out.sampleRate))
        return false;

    auto const fs = in.sampleRate;
    auto const numChannels = in.getNumOfChannels();

    // A rate that is not a number, or one so low that no hop exists, is refused; so is a
    // rate so high that the tables would not be sane.
    if (numChannels < 1 || ! (fs >= minSampleRate) || ! (fs <= maxSampleRate))
        return false;

    // A learning iteration in progress ends with the tables it was started with.
    finishLearningIteration();

    inputFormat = in;
    outputFormat = out;
    inputFormatRate = fs;
    formatTablesReady = false;

    auto const n = getFrameSizeForRate (fs);
    auto const numBins = n / 2 + 1;

    frameSize = n;
    overlap = 2;
    generateWindows();

    // Work buffers and per-bin state are sized before the nested reset uses them.
    reverbEnvelope = Signal32 (numChannels, numBins, 0.0f);
    gainState = Signal32 (numChannels, numBins, 0.0f);
    smoothedMagnitudes = Signal32 (numChannels, numBins, 0.0f);
    previousMagnitudes = Signal32 (numChannels, numBins, 0.0f);
    magnitudes = Signal32 (numChannels, numBins, 0.0f);
    combinedGain = Signal32 (numChannels, numBins, 0.0f);
    reverbEstimate = Signal32 (numChannels, numBins, 0.0f);
    weights = Signal32 (numChannels, numBins, 0.0f);
    weightedSpectrum = ComplexSignal32 (numChannels, numBins);
    spareInputMagnitudes = Signal32 (numChannels, numBins, 0.0f);
    spareReverbMagnitudes = Signal32 (numChannels, numBins, 0.0f);
    spareOutputMagnitudes = Signal32 (numChannels, numBins, 0.0f);

    // The published display spectra get their buffers now too (empty until the first frame), so
    // that the swaps of the first frames find a buffer on both sides.
    {
        std::lock_guard<PriorityInheritanceMutex> displayLock (displayMutex);
        for (auto* shown : { &inputMagnitudes, &reverbMagnitudes, &outputMagnitudes })
        {
            *shown = Signal32 (numChannels, numBins, 0.0f);
            shown->ensureDimensions (numChannels, 0);
        }
    }

    reset();

    binFrequencies.resize ((size_t) numBins);
    for (int k = 0; k < numBins; ++k)
        binFrequencies[(size_t) k] = (float) ((double) k * fs / (double) n);

    longFrameSize = 8 * n;
    longHopSize = n;
    longWindow = WindowFunctions::generateHanningWindow (numChannels, 8 * n);

    auto const numLongBins = 4 * n + 1;
    longBinFrequencies.resize ((size_t) numLongBins);
    for (int k = 0; k < numLongBins; ++k)
        longBinFrequencies[(size_t) k] = (float) ((double) k * fs / (double) (8 * n));

    unityGains = Signal32 (numChannels, numBins, 1.0f);

    riseCoefficient = Steps::riseCoefficient (n, overlap, fs);

    reverbTimeEstimator.configure (in, numBins, n / overlap);

    // Mel maps between the long frame's bins and 128 bands equally spaced in mel.
    auto mapping = std::make_shared<HertzToMelValueMapping>();
    auto const nyquist = 0.5 * fs;
    auto const melNyquist = mapping->forward (nyquist);
    binsToMel.createInterpolationMap (numLongBins, numMelBands,
                                      [mapping, nyquist, melNyquist] (double x) { return mapping->inverse (x * melNyquist) / nyquist; });
    melToBins.createInterpolationMap (numMelBands, numLongBins,
                                      [mapping, nyquist, melNyquist] (double x) { return mapping->forward (x * nyquist) / melNyquist; });

    auto melKernel = WindowFunctions::generateHanningWindow (numChannels, melKernelLength);
    float kernelSum = 0.0f;
    for (auto s : melKernel.getSums())
        kernelSum += s;
    melSmoothingFilter.setImpulseResponse (melKernel * ((float) numChannels / kernelSum));

    dryDelayQueue.clear();

    // The makers' view of the new format; what was made for the old one is dropped.
    {
        std::lock_guard<std::mutex> guard (setupMutex);
        formatSnapshot.generation = ++formatGeneration;
        formatSnapshot.frameSize = n;
        formatSnapshot.longFrameSize = 8 * n;
        formatSnapshot.numChannels = numChannels;
        formatSnapshot.maxBlockSize = getMaximumBlockSize();
        formatSnapshot.sampleRate = fs;
        formatSnapshot.binFrequencies = binFrequencies;
    }
    erFilterHandOver.withdraw();
    emphasisHandOver.withdraw();
    kernelHandOver.withdraw();
    pendingKernel.reset();

    // Every buffer and queue for the longest block, and the early-reflection filter's partitions.
    formatTablesReady = true;
    prepareBuffers();

    // The kernel and the curve for the current values are made here, on this thread.
    updateSmoothingFilter();
    useEmphasisUpdate (*makeEmphasisUpdate (getFormatSnapshot()));
    requestedEmphasisKey = emphasisKey;

    // A learned curve made at another rate is mapped by frequency to this format's bins; then its
    // channel count is brought to the input's, and the filter is rebuilt from it.
    {
        auto const curve = learnedCurve;
        auto const curveRate = learnedCurveRate;
        learnedCurveRate = fs;
        if (! curve.isEmpty() && (curve.getNumOfSamples() != numLongBins || (curveRate > 0.0 && curveRate != fs)))
            setLearnedCurve (fitCurveToFormat (curve, curveRate, 8 * n, fs));
    }
    updateChannelFormat();
    // The filter lets go of the response before the update that holds it is freed, so that nothing
    // of it is left for the audio thread to free or to read.
    if (erFilter != nullptr)
        erFilter->dropResponse();
    currentErFilter.reset();
    deferredErFilter.reset();
    erFilterRunning = false;
    updateErFilter();

    sendFormatChanged();
    return true;
}

void Dereverberation::prepareBuffers()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
    BaseSpectralProcessor::prepareBuffers();

    // The spectral frame starts afresh above; the dry signal starts with it, so that the two stay
    // exactly the latency apart (bypass and residual output) also when the longest block grows
    // without a reset.
    dryDelayQueue.clear();

    auto const numChannels = inputFormat.getNumOfChannels();
    auto const n = frameSize;
    auto const longLength = longFrameSize.load();
    if (! formatTablesReady || numChannels < 1 || n <= 0 || longLength != 8 * n)
        return;

    // A learning iteration in progress ends before its work buffers are touched below.
    finishLearningIteration();

    auto const maxBlock = getMaximumBlockSize();
    auto const numBins = n / 2 + 1;
    auto const numLongBins = longLength / 2 + 1;

    {
        std::lock_guard<std::mutex> guard (setupMutex);
        formatSnapshot.maxBlockSize = maxBlock;
    }

    // The dry signal waits for the latency plus a block; the analysis queue holds less than a long
    // frame and a hop between blocks (a long frame is taken from it while the learning of the frame
    // before may still be in progress).
    dryDelayQueue.reserve (numChannels, 2 * (n + n / 2) + 2 * maxBlock);
    erAnalysisQueue.reserve (numChannels, longLength + n + maxBlock);
    outputBlock.ensureDimensions (numChannels, maxBlock + n);
    sanitizedInput.ensureDimensions (numChannels, maxBlock);

    // The early-reflection filter: every partition of a response of 4N taps, at every block length.
    if (erFilter == nullptr)
        erFilter = std::make_unique<FirFilter>();
    // The response in use goes on only when it fits what was prepared: one made for another format
    // (another channel count or long frame) or for a shorter longest block is dropped, and the filter
    // of the current curve and values is made again (by the caller, or asked for at the next block).
    erFilter->prepare (numChannels, longLength / 2, maxBlock);
    erFiltered.assign (1, Signal32 (numChannels, maxBlock));
    // A filter waiting for a fade to end is the current one now: the stream starts afresh below.
    if (deferredErFilter != nullptr)
        currentErFilter = std::move (deferredErFilter);
    if (currentErFilter != nullptr && currentErFilter->response != nullptr)
    {
        if (erFilter->canSwitchTo (*currentErFilter->response))
        {
            erFilter->setPreparedResponse (*currentErFilter->response);
        }
        else
        {
            currentErFilter.reset();
            erFilterRunning = false;
            requestedErCurveVersion = ~std::uint64_t (0);
        }
    }

    // The learning's work buffers, and one pass of its smoothing across the mel bands so that the
    // filter's own buffers take their size.
    longFrame.ensureDimensions (numChannels, longLength);
    longSpectrum.ensureDimensions (numChannels, numLongBins);
    longMagnitudes.ensureDimensions (numChannels, numLongBins);
    previousLongMagnitudes.ensureDimensions (numChannels, numLongBins);
    previousLongMagnitudes.ensureDimensions (numChannels, 0);   // none yet, with room for one
    longFlux.ensureDimensions (numChannels, numLongBins);
    fluxReference.ensureDimensions (numChannels, numLongBins);
    longPhases.ensureDimensions (numChannels, numLongBins);
    spareCurve.ensureDimensions (numChannels, numLongBins);
    flatCurve.ensureDimensions (numChannels, numLongBins);
    shiftedPhases.resize ((size_t) numLongBins);
    centredBins.resize ((size_t) numLongBins);

    // An empty learned curve keeps a buffer of the format's shape too: the learning that starts
    // (the first switch to "Estimate" on a fresh instance) empties it and takes it in turn with the
    // spare one, so neither is made on the audio thread.
    if (learnedCurve.isEmpty())
    {
        learnedCurve.ensureDimensions (numChannels, numLongBins);
        learnedCurve.ensureDimensions (numChannels, 0);
    }
    if (longTransform.getSize() != longLength)
        longTransform.allocate (longLength);
    binsToMel.apply (longFlux, melFlux);
    melSmoothingFilter.applyDirectly (melFlux, smoothedMelFlux);
    melToBins.apply (smoothedMelFlux, fluxReference);

    // The smoothing kernel's work row for its longest kernel (100 %).
    smoothingScratch.reserve ((size_t) (numBins + n * 100 / smoothingDivisor + 2));

    // The crossfade of the early-reflection stage: a second filter, prepared as the first, runs the
    // previous response while it fades out. A stream that starts afresh here has nothing to fade from.
    if (previousErFilter == nullptr)
        previousErFilter = std::make_unique<FirFilter>();
    previousErFilter->prepare (numChannels, longLength / 2, maxBlock);
    previousErFiltered.assign (1, Signal32 (numChannels, maxBlock));
    erFadeOutput.ensureDimensions (numChannels, maxBlock);
    erResponseFadeOutput.ensureDimensions (numChannels, maxBlock);
    erFadeLength = std::max (1, (int) std::lround (erFadeSeconds * inputFormat.sampleRate));
    endErFade();
    erStreamStarted = false;
    for (auto* buffer : { &erFadeOutput, &erResponseFadeOutput, &previousErFiltered.front() })
        for (int c = 0; c < buffer->getNumOfChannels(); ++c)
            std::fill_n (buffer->getWritePointer (c), buffer->getNumOfSamples(), 0.0f);

    // Every page is touched here rather than first on the audio thread.
    for (auto* buffer : { &outputBlock, &sanitizedInput, &longFrame, &longMagnitudes, &longFlux, &fluxReference,
                          &longPhases, &spareCurve, &flatCurve, &erFiltered.front() })
        for (int c = 0; c < buffer->getNumOfChannels(); ++c)
            std::fill_n (buffer->getWritePointer (c), buffer->getNumOfSamples(), 0.0f);
    for (int c = 0; c < numChannels; ++c)
        std::fill_n (longSpectrum.getWritePointer (c), numLongBins, std::complex<float> (0.0f, 0.0f));
}

std::unique_ptr<Dereverberation::KernelUpdate> Dereverberation::makeKernelUpdate (FormatSnapshot const& format) const
{
    auto update = std::make_unique<KernelUpdate>();
    update->generation = format.generation;
    update->key = spectralSmoothing.getAsFloatValue();

    auto const x = (int) ((float) format.frameSize * update->key);
    auto const q = x / smoothingDivisor;
    auto const numTaps = (q % 2 == 1) ? q : q + 1;

    // Raised-cosine taps without zero end points, made exactly symmetric (the upper half
    // mirrors the lower one).
    std::vector<double> taps ((size_t) numTaps);
    double sum = 0.0;
    for (int i = 0; i < numTaps; ++i)
    {
        auto const mirrored = std::min (i, numTaps - 1 - i);
        taps[(size_t) i] = WindowFunctions::raisedCosine ((mirrored + 1) / (double) (numTaps + 1));
        sum += (double) (float) taps[(size_t) i];
    }

    // The same kernel serves every channel.
    update->kernel.resize ((size_t) numTaps);
    for (int i = 0; i < numTaps; ++i)
        update->kernel[(size_t) i] = (float) taps[(size_t) i] / (float) sum;

    return update;
}

void Dereverberation::updateSmoothingFilter()
{
    auto update = makeKernelUpdate (getFormatSnapshot());
    {
        std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
        std::lock_guard<PriorityInheritanceMutex> kernelLock (smoothingMutex);
        smoothingKernel.swap (update->kernel);
        kernelKey = update->key;
        requestedKernelKey = update->key;
    }
    // The kernel replaced is freed here, after the lock.
}

void Dereverberation::refreshUpdates()
{
    auto const format = getFormatSnapshot();
    if (format.frameSize <= 0)
        return;

    updateSmoothingFilter();

    auto emphasis = makeEmphasisUpdate (format);
    {
        std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
        if (useEmphasisUpdate (*emphasis))
        {
            requestedEmphasisKey = emphasisKey;
            emphasisRequested = false;
        }
    }

    if ((int) erMode.getAsFloatValue() == erEnabled)
        updateErFilter();
}

void Dereverberation::setEstimatedBlockSize (int numSamples)
{
    BaseSpectralProcessor::setEstimatedBlockSize (numSamples);
    refreshUpdates();
}

bool Dereverberation::loadState (std::shared_ptr<velmo::files::InputStream> stream)
{
    auto const loaded = BaseSpectralProcessor::loadState (std::move (stream));
    refreshUpdates();
    return loaded;
}

std::vector<float> Dereverberation::getSmoothingKernel() const
{
    // The copy's room is made before the lock, so the lock is held only while samples are copied.
    std::vector<float> copy;
    copy.reserve ((size_t) std::max (1, frameSize * 100 / smoothingDivisor + 2));
    std::lock_guard<PriorityInheritanceMutex> lock (smoothingMutex);
    copy.assign (smoothingKernel.begin(), smoothingKernel.end());
    return copy;
}

//==============================================================================
void Dereverberation::reset()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    BaseSpectralProcessor::reset();

    gainStateValid = false;
    previousMagnitudesValid = false;
    smoothedMagnitudesValid = false;

    dropPreviousLongFrame();

    for (int c = 0; c < reverbEnvelope.getNumOfChannels(); ++c)
        std::fill_n (reverbEnvelope.getWritePointer (c), reverbEnvelope.getNumOfSamples(), 0.0f);

    trackers = {};

    reverbTimeEstimator.reset();
    flush();
}

void Dereverberation::flush()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    BaseSpectralProcessor::flush();
    dryDelayQueue.clear();

    // The audio that waits for the learning, and the early-reflection filter's input history with
    // the results it computed ahead from it, belong to the stream before as well (a stopped filter
    // keeps its history too, to be heard again without a start from silence). The new stream starts
    // on the current path, with nothing to fade from.
    erAnalysisQueue.clear();
    if (erFilter != nullptr)
        erFilter->silence();
    endErFade();
    erStreamStarted = false;
}

void Dereverberation::dropPreviousLongFrame()
{
    // The learning compares each long frame with the one before, which is dropped here (keeping its
    // buffer). An iteration whose channels are still being analysed measures its frame against the
    // frame before, as it would have had it run at once before; the magnitudes it leaves are
    // dropped instead.
    if (learningUnit >= 0 && learningUnit < learningChannels)
        learningDropsPrevious = true;
    else
        previousLongMagnitudes.ensureDimensions (previousLongMagnitudes.getNumOfChannels(), 0);
}

//==============================================================================
Signal32 Dereverberation::process (Signal32 const& input, bool bypassed)
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);

    auto const numChannels = inputFormat.getNumOfChannels();

    if (input.getNumOfSamples() <= 0)
        return Signal32 (input.getNumOfChannels(), 0);

    // A block that does not fit the configured format (a host that kept going after a
    // refused format) gets silence of its own shape and leaves the state alone.
    if (frameSize > 0 && input.getNumOfChannels() != numChannels)
        return Signal32 (input.getNumOfChannels(), input.getNumOfSamples(), 0.0f);

    // One bad block from a host must not poison the envelopes, the estimator or the
    // learned curve: samples that are not finite or far beyond full scale count as silence. They
    // are silenced in a buffer of the engine's own (made for the longest block).
    Signal32 in = input;
    if (! isWithinInputRange (input))
    {
        sanitizedInput.ensureDimensions (input.getNumOfChannels(), input.getNumOfSamples());
        for (int c = 0; c < input.getNumOfChannels(); ++c)
        {
            auto const* src = input.getReadPointer (c);
            auto* p = sanitizedInput.getWritePointer (c);
            for (int i = 0; i < input.getNumOfSamples(); ++i)
                p[i] = std::abs (src[i]) <= overloadLevel ? src[i] : 0.0f;
        }
        in = sanitizedInput;
    }

    if (frameSize <= 0)
        return in;

    // 1. Parameter changes: every flag is taken with one exchange, so a change that
    //    arrives after its exchange is seen by the next block.
    bool changed[numParameters];
    for (int i = 0; i < numParameters; ++i)
        changed[i] = parameters[(size_t) i]->changed.exchange (false);

    auto const mode = (int) erMode.getAsFloatValue();

    if (changed[erModeIndex] && mode == erEstimate)
    {
        // A new learning: the learned curve becomes empty (its buffer stays for the learning to
        // write into), and the learning starts from the sound that follows only, not from the audio
        // or the last long frame an earlier learning left behind.
        learnedCurve.ensureDimensions (learnedCurve.getNumOfChannels(), 0);
        ++learnedCurveVersion;
        erAnalysisQueue.clear();
        dropPreviousLongFrame();
    }

    // A learned curve that a reader kept from being published (or the cleared one) is
    // published now, if no reader holds the lock.
    if (learnedCurvePending || (changed[erModeIndex] && mode == erEstimate))
        publishLearnedCurve (false);

    if (changed[estimateReverbTimeIndex])
        reverbTimeEstimator.reset();

    // Filters, curves and kernels made for changed parameters are swapped in here; what is still
    // out of date is asked of the update worker. The filter and kernel in use go on until then.
    takeUpdates (mode);

    // 2. Early-reflection stage: the filter runs only in mode 2 (and only once it is made from a
    // learned curve); mode 1 learns. A learning iteration in progress goes on in any mode; new ones
    // start only in mode 1.
    if (mode == erEstimate)
        erAnalysisQueue.add (in);
    learnEarlyReflections (mode == erEstimate, in.getNumOfSamples());

    // 3. to 5. Delayed dry signal and the processed signal, at the same latency.
    dryDelayQueue.add (in);

    auto const x = applyErStage (in);
    auto const y = BaseSpectralProcessor::process (x, false);

    // 6. and 7. Output. Every block hands out all the processed samples it has, so nothing
    // processed is ever left waiting: the spectral frame's output is the processed signal as
    // it is. The dry queue advances by the same n in every case.
    Signal32 processed = y;
    auto const n = y.getNumOfSamples();

    if (n <= 0)
    {
        processed.ensureDimensions (numChannels, 0);
        return processed;
    }

    if (residualMode.getAsFloatValue() < 0.5f && ! bypassed)
    {
        dryDelayQueue.skip (n);
        return processed;
    }

    // The dry block is read into a buffer of the engine's own, reused while no caller holds it
    // (the spectral stage still holds `processed`, so it is not written into).
    outputBlock.ensureDimensions (numChannels, n);
    dryDelayQueue.get (outputBlock);

    if (bypassed)
        return outputBlock;

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* p = processed.getReadPointer (c);
        auto* d = outputBlock.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            d[i] = p[i] - d[i];
    }

    return outputBlock;
}

//==============================================================================
void Dereverberation::publishDisplaySpectra()
{
    // Readers copy the samples while they hold the lock, so the audio thread may write
    // into a buffer again once it is no longer published. While a reader copies, this
    // frame's spectra are not shown; the next frame's are.
    std::unique_lock<PriorityInheritanceMutex> lock (displayMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    std::swap (inputMagnitudes, spareInputMagnitudes);
    std::swap (reverbMagnitudes, spareReverbMagnitudes);
    std::swap (outputMagnitudes, spareOutputMagnitudes);
}

namespace
{
    /** A copy of a signal with a buffer of its own. */
    Signal32 deepCopy (Signal32 const& source)
    {
        if (source.getNumOfChannels() < 1 || source.getNumOfSamples() < 1)
            return Signal32();

        Signal32 copy (source.getNumOfChannels(), source.getNumOfSamples());
        for (int c = 0; c < source.getNumOfChannels(); ++c)
            std::copy_n (source.getReadPointer (c), source.getNumOfSamples(), copy.getWritePointer (c));
        return copy;
    }
}

Signal32 Dereverberation::getInputMagnitudes() const
{
    std::lock_guard<PriorityInheritanceMutex> lock (displayMutex);
    return deepCopy (inputMagnitudes);
}

Signal32 Dereverberation::getOutputMagnitudes() const
{
    std::lock_guard<PriorityInheritanceMutex> lock (displayMutex);
    return deepCopy (outputMagnitudes);
}

Signal32 Dereverberation::getReverbMagnitudes() const
{
    std::lock_guard<PriorityInheritanceMutex> lock (displayMutex);
    return deepCopy (reverbMagnitudes);
}

std::array<float, 12> Dereverberation::getEmphasisKey() const
{
    return { lowShelfFrequency.getAsFloatValue(), lowShelfGain.getAsFloatValue(), lowShelfSlope.getAsFloatValue(),
             lowMidFrequency.getAsFloatValue(), lowMidGain.getAsFloatValue(), lowMidBandwidth.getAsFloatValue(),
             highMidFrequency.getAsFloatValue(), highMidGain.getAsFloatValue(), highMidBandwidth.getAsFloatValue(),
             highShelfFrequency.getAsFloatValue(), highShelfGain.getAsFloatValue(), highShelfSlope.getAsFloatValue() };
}

std::unique_ptr<Dereverberation::EmphasisUpdate> Dereverberation::makeEmphasisUpdate (FormatSnapshot const& format) const
{
    auto update = std::make_unique<EmphasisUpdate>();
    update->generation = format.generation;
    update->key = getEmphasisKey();
    auto const& key = update->key;
    auto const& f = format.binFrequencies;

    Steps::EmphasisBands const bands { key[0], key[1], key[2], key[3], key[4], key[5],
                                       key[6], key[7], key[8], key[9], key[10], key[11] };
    update->curve = f.empty() ? Signal32 (1, 0) : Steps::emphasisCurve (f, bands);
    return update;
}

bool Dereverberation::useEmphasisUpdate (EmphasisUpdate& made)
{
    // A curve made for another format (other bins) is not used.
    if (made.generation != formatGeneration || made.curve.getNumOfSamples() != (int) binFrequencies.size())
        return false;

    std::swap (emphasisCurve, made.curve);
    emphasisKey = made.key;
    return true;
}

void Dereverberation::updateEmphasisCurve()
{
    // The curve depends only on the twelve band values: a curve made for newer values is taken
    // when ready, and one is asked for when they moved. Until then the curve in use goes on.
    if (auto* made = emphasisHandOver.take())
    {
        useEmphasisUpdate (*made);
        emphasisHandOver.giveBack (made);
        updateWorker->wake();
    }

    auto const key = getEmphasisKey();
    if (key != emphasisKey && (! emphasisRequested || key != requestedEmphasisKey))
    {
        requestedEmphasisKey = key;
        emphasisRequested = true;
        emphasisRequests.fetch_add (1);
        updateWorker->wake();
    }
    else if (key == emphasisKey)
    {
        emphasisRequested = false;
    }
}

ComplexSignal32 Dereverberation::process (ComplexSignal32 const& spectrum, Signal32 const&, bool)
{
    // The per-frame core is written once and compiled for both vector paths.
    return simd::useAvx2() ? processFrameAvx2 (spectrum) : processFrameBaseline (spectrum);
}

ComplexSignal32 Dereverberation::processFrameBaseline (ComplexSignal32 const& spectrum)
{
    return processFrame (spectrum);
}

VELMO_AVX2_TARGET ComplexSignal32 Dereverberation::processFrameAvx2 (ComplexSignal32 const& spectrum)
{
    return processFrame (spectrum);
}

VELMO_VECTOR_BODY ComplexSignal32 Dereverberation::processFrame (ComplexSignal32 const& spectrum)
{
    auto const numChannels = spectrum.getNumOfChannels();
    auto const numBins = spectrum.getNumOfSamples();

    // The frame always has the configured shape; anything else is passed on unchanged.
    if (numChannels != reverbEnvelope.getNumOfChannels() || numBins != reverbEnvelope.getNumOfSamples())
        return spectrum;

    auto const fs = inputFormat.sampleRate;
    auto const n = frameSize;

    // The spare display buffers: the previously published ones (new ones in the first frames).
    spareInputMagnitudes.ensureDimensions (numChannels, numBins);
    spareReverbMagnitudes.ensureDimensions (numChannels, numBins);
    spareOutputMagnitudes.ensureDimensions (numChannels, numBins);

    // 1. Magnitudes, published for the display.
    float energy = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* __restrict x = reinterpret_cast<float const*> (spectrum.getReadPointer (c));
        auto* __restrict mag = magnitudes.getWritePointer (c);
        auto* __restrict shown = spareInputMagnitudes.getWritePointer (c);

        for (int k = 0; k < numBins; ++k)
        {
            auto const re = x[2 * k];
            auto const im = x[2 * k + 1];
            mag[k] = std::sqrt (re * re + im * im);
            shown[k] = mag[k];
        }

        energy += vo::calcSum (mag, numBins);
    }

    if (! previousMagnitudesValid)
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (magnitudes.getReadPointer (c), numBins, previousMagnitudes.getWritePointer (c));
        previousMagnitudesValid = true;
    }

    // 2. Reverberation-time estimate; the envelope of this frame already uses it. Until the
    //    estimator has measured a decay since it was emptied (by a reset, a new format or the switch
    //    that turned it on), its estimate is only the fallback of 0.1 s: "Reverb time" keeps the
    //    value it has rather than collapse to it.
    if (estimateReverbTime.getAsFloatValue() >= 0.5f)
    {
        auto const estimate = reverbTimeEstimator.process (magnitudes);
        if (reverbTimeEstimator.hasFoundDecays())
            reverbTime.setFromFloatValue (estimate);
    }

    // 3. Onset and decay trackers, from the summed magnitudes.
    trackers.update (energy, Steps::decayFloor (n, fs, decayFloorTimeMs / 1000.0f));

    // 4. Reverberation estimate from the envelope of the frames before this one.
    auto const reverbLevel = dbToGain (inputReverbLevel.getAsFloatValue());
    auto const emphasis = enableEmphasis.getAsFloatValue() >= 0.5f;
    if (emphasis)
        updateEmphasisCurve();

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* __restrict env = reverbEnvelope.getReadPointer (c);
        auto* __restrict est = reverbEstimate.getWritePointer (c);
        auto* __restrict shown = spareReverbMagnitudes.getWritePointer (c);

        Steps::estimateReverb (numBins, env, emphasis ? emphasisCurve.getReadPointer (0) : nullptr, reverbLevel, est);
        std::copy_n (est, numBins, shown);
    }

    // 5. to 8. Raw gain, its smoothing, the smoothed magnitude and the masking term. The
    // first frame after a reset starts the gain at the raw gain and the smoothed magnitude at
    // the input magnitude: from zero state with a step of 1 both land there exactly.
    auto const gainRise = gainStateValid ? trackers.onsetRate : 1.0f;
    auto const gainFall = gainStateValid ? trackers.decayRate : 1.0f;
    auto const smoothRise = smoothedMagnitudesValid ? riseCoefficient : 1.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        if (! gainStateValid)
            std::fill_n (gainState.getWritePointer (c), numBins, 0.0f);
        if (! smoothedMagnitudesValid)
            std::fill_n (smoothedMagnitudes.getWritePointer (c), numBins, 0.0f);

        auto const* __restrict mag = magnitudes.getReadPointer (c);
        auto const* __restrict prev = previousMagnitudes.getReadPointer (c);
        auto const* __restrict est = reverbEstimate.getReadPointer (c);
        auto* __restrict gain = gainState.getWritePointer (c);
        auto* __restrict smooth = smoothedMagnitudes.getWritePointer (c);
        auto* __restrict combined = combinedGain.getWritePointer (c);

        Steps::updateGains (numBins, mag, prev, est, gain, smooth, combined, gainRise, gainFall, smoothRise);
    }

    gainStateValid = true;
    smoothedMagnitudesValid = true;

    // 9. Spectral smoothing of the combined gain across bins.
    if (spectralSmoothing.getAsFloatValue() >= 1.0f)
    {
        std::lock_guard<PriorityInheritanceMutex> lock (smoothingMutex);
        if (smoothingKernel.size() > 1)
            for (int c = 0; c < numChannels; ++c)
                smoothAcrossBins (combinedGain.getWritePointer (c), numBins, smoothingKernel, smoothingScratch);
    }

    // 10. Mix of the dry part and the removed part.
    auto const dry = enableDry.getAsFloatValue() >= 0.5f ? dbToGain (outputDryLevel.getAsFloatValue()) : 0.0f;
    auto const wet = enableReverb.getAsFloatValue() >= 0.5f ? dbToGain (outputReverbLevel.getAsFloatValue()) : 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        auto const* __restrict combined = combinedGain.getReadPointer (c);
        auto const* __restrict mag = magnitudes.getReadPointer (c);
        auto* __restrict w = weights.getWritePointer (c);
        auto* __restrict shown = spareOutputMagnitudes.getWritePointer (c);

        for (int k = 0; k < numBins; ++k)
        {
            w[k] = Steps::mixWeight (combined[k], dry, wet);
            shown[k] = w[k] * mag[k];
        }
    }
    publishDisplaySpectra();

    // 11. Envelope: jumps up to a louder input, otherwise falls by 60 dB per reverb time.
    auto const fall = Steps::envelopeFall (reverbTime.getAsFloatValue(), n, fs);

    for (int c = 0; c < numChannels; ++c)
        Steps::updateEnvelope (numBins, magnitudes.getReadPointer (c), reverbEnvelope.getWritePointer (c), fall);

    // 12. The current magnitudes become the previous ones.
    std::swap (previousMagnitudes, magnitudes);

    // 13. The weighted spectrum.
    weightedSpectrum.ensureDimensions (numChannels, numBins);
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* __restrict x = reinterpret_cast<float const*> (spectrum.getReadPointer (c));
        auto const* __restrict w = weights.getReadPointer (c);
        auto* __restrict out = reinterpret_cast<float*> (weightedSpectrum.getWritePointer (c));

        for (int k = 0; k < numBins; ++k)
        {
            out[2 * k] = x[2 * k] * w[k];
            out[2 * k + 1] = x[2 * k + 1] * w[k];
        }
    }

    return weightedSpectrum;
}

//==============================================================================
Signal32 Dereverberation::getEarlyReflectionMagnitudes() const
{
    std::uint64_t version = 0;
    double sampleRate = 0.0;
    return copyPublishedCurve (version, sampleRate);
}

Signal32 Dereverberation::getEarlyReflectionMagnitudes (double& sampleRate) const
{
    std::uint64_t version = 0;
    return copyPublishedCurve (version, sampleRate);
}

Signal32 Dereverberation::copyPublishedCurve (std::uint64_t& version) const
{
    double sampleRate = 0.0;
    return copyPublishedCurve (version, sampleRate);
}

Signal32 Dereverberation::copyPublishedCurve (std::uint64_t& version, double& sampleRate) const
{
    // The published curve is the learned one of the version published with it.
    std::lock_guard<PriorityInheritanceMutex> lock (displayMutex);
    version = publishedCurveVersion;
    sampleRate = publishedCurveRate;
    return deepCopy (earlyReflectionMagnitudes);
}

void Dereverberation::setLearnedCurve (Signal32 const& curve)
{
    // A buffer of the engine's own, so that no other holder of the caller's one can ever
    // see the learning write into it.
    learnedCurve = deepCopy (curve);
    ++learnedCurveVersion;
    publishLearnedCurve (true);
}

void Dereverberation::publishLearnedCurve (bool waitForReaders)
{
    // Readers copy the published curve while they hold the lock, so once the swap has taken a
    // buffer out of publication, no reader touches it again. The curve published before is
    // released after the lock, so a reader never waits for a free; in the learning it is the
    // spare buffer, which keeps it.
    Signal32 replaced = learnedCurve;
    {
        std::unique_lock<PriorityInheritanceMutex> lock (displayMutex, std::defer_lock);
        if (waitForReaders)
        {
            lock.lock();
        }
        else if (! lock.try_lock())
        {
            learnedCurvePending = true;
            return;
        }

        std::swap (earlyReflectionMagnitudes, replaced);
        publishedCurveVersion = learnedCurveVersion;
        publishedCurveRate = learnedCurveRate;
    }
    learnedCurvePending = false;
}

void Dereverberation::clearEarlyReflectionMagnitudes()
{
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
    // The learned curve becomes empty but keeps its buffer, as when learning is entered, so the
    // learning that follows (the editor's Learn button) writes into it instead of allocating on
    // the audio thread.
    learnedCurve.ensureDimensions (learnedCurve.getNumOfChannels(), 0);
    ++learnedCurveVersion;
    publishLearnedCurve (true);
    setErFilterRunning (false);
}

Signal32 Dereverberation::fitCurveToFormat (Signal32 const& curve, double curveRate, int longFrame, double sampleRate)
{
    // A curve whose rate is not known is placed within its bin count's family of rates: at the
    // current rate when the format gives that bin count (a session reopened as it was saved),
    // otherwise at the family's rate with 48 kHz's bin spacing.
    if (! (curveRate > 0.0) || ! std::isfinite (curveRate))
        curveRate = longFrame >= 2 && curve.getNumOfSamples() == longFrame / 2 + 1
                        ? sampleRate
                        : EarlyReflectionDesigner::assumedSampleRate (curve.getNumOfSamples());

    auto fitted = longFrame >= 2 ? EarlyReflectionDesigner::adaptBinCount (curve, curveRate, longFrame / 2 + 1, sampleRate)
                                 : curve;

    // A stored curve with values that are not numbers would poison the learning average and
    // the filter: such bins count as flat.
    bool finite = true;
    for (int c = 0; c < fitted.getNumOfChannels() && finite; ++c)
        for (int k = 0; k < fitted.getNumOfSamples(); ++k)
            finite = finite && std::isfinite (fitted.getReadPointer (c)[k]);

    if (! finite)
    {
        for (int c = 0; c < fitted.getNumOfChannels(); ++c)
        {
            auto* p = fitted.getWritePointer (c);
            for (int k = 0; k < fitted.getNumOfSamples(); ++k)
                if (! std::isfinite (p[k]))
                    p[k] = 1.0f;
        }
    }

    return fitted;
}

void Dereverberation::loadEarlyReflectionMagnitudes (Signal32 const& curve, double sampleRate)
{
    auto const curveRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;

    // Everything is made on this thread before the lock: the curve fitted to the format and the
    // filter made from it. The lock is then held only to swap them in.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        auto const format = getFormatSnapshot();
        Signal32 fitted;
        if (! curve.isEmpty() && curve.getNumOfChannels() >= 1)
        {
            fitted = deepCopy (fitCurveToFormat (curve, curveRate, format.longFrameSize, format.sampleRate));
            if (format.numChannels >= 1 && fitted.getNumOfChannels() != format.numChannels)
                fitted = EarlyReflectionDesigner::adaptChannelCount (fitted, format.numChannels);
        }

        std::unique_ptr<ErFilterUpdate> filter;
        if ((int) erMode.getAsFloatValue() == erEnabled && format.longFrameSize > 0)
        {
            EarlyReflectionDesigner designer;
            filter = makeErFilterUpdate (format, fitted, 0, designer);
        }

        std::unique_ptr<ErFilterUpdate> replaced;
        {
            std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
            if (format.generation != formatGeneration)
                continue;   // the format changed meanwhile: fit it again

            // A loaded curve starts the learning afresh: the weight of the frames learned before
            // belongs to the curve it replaces (an iteration in progress ends without weighing).
            // An empty curve keeps the buffer the format prepared, as a cleared one does, so that
            // the learning that follows writes into it rather than allocate on the audio thread.
            if (fitted.isEmpty())
                learnedCurve.ensureDimensions (learnedCurve.getNumOfChannels(), 0);
            else
                std::swap (learnedCurve, fitted);
            learnedCurveRate = format.longFrameSize > 0 ? format.sampleRate : curveRate;
            ++learnedCurveVersion;
            learnedWeight = 0.0;
            publishLearnedCurve (true);

            // A filter made for a layout the FIR was not prepared for (the longest block grew
            // meanwhile) is left to the worker: swapping it in here would allocate under the lock.
            if (filter != nullptr && filter->response != nullptr && erFilter != nullptr && ! erFilter->canSwitchTo (*filter->response))
                filter.reset();

            if (filter != nullptr)
            {
                filter->curveVersion = learnedCurveVersion;
                replaced = installOrDeferErFilter (std::move (filter));
                auto const* latest = getLatestErFilter();
                requestedErKey = latest->key;
                requestedErCurveVersion = learnedCurveVersion;
                setErFilterRunning ((int) erMode.getAsFloatValue() == erEnabled && latest->response != nullptr);
            }
            else
            {
                setErFilterRunning (false);
            }
        }
        // The curve and the filter replaced are freed here, after the lock.
        return;
    }
}

std::unique_ptr<Dereverberation::ErFilterUpdate> Dereverberation::makeErFilterUpdate (FormatSnapshot const& format,
    Signal32 const& curve, std::uint64_t version, EarlyReflectionDesigner& designer) const
{
    auto update = std::make_unique<ErFilterUpdate>();
    update->generation = format.generation;
    update->curveVersion = version;
    update->key = getErFilterKey();

    auto const response = designer.getImpulseResponseEstimate (curve, format.longFrameSize, format.sampleRate, true,
                                                               getErSettings (update->key));
    if (! response.isEmpty() && response.getNumOfChannels() >= 1)
        update->response = FirFilter::prepareResponse (response, format.maxBlockSize);
    return update;
}

std::array<float, 3> Dereverberation::getErFilterKey() const
{
    return { erFilterGain.getAsFloatValue(), erLowCut.getAsFloatValue(), erHighCut.getAsFloatValue() };
}

void Dereverberation::setErFilterRunning (bool running)
{
    if (running == erFilterRunning)
        return;

    erFilterRunning = running;

    // Before the first block of a stream nothing was heard: the new path is taken at once (a
    // filter then starts from its silenced history, as a new one would).
    if (! erStreamStarted || erFadeLength < 1 || erFilter == nullptr)
    {
        endErFade();
        return;
    }

    switch (erFadeSource)
    {
        case ErFadeSource::none:
            erFadeSource = running ? ErFadeSource::input : ErFadeSource::filter;
            erFadePosition = 0;
            break;

        case ErFadeSource::input:
        case ErFadeSource::filter:
            // A fade the other way is turned round where it stands.
            erFadeSource = running ? ErFadeSource::input : ErFadeSource::filter;
            erFadePosition = std::max (0, erFadeLength - erFadePosition);
            break;
    }
    // A response fading in goes on within the filter's path, which this fade takes or leaves.
}

void Dereverberation::endErFade() noexcept
{
    erFadeSource = ErFadeSource::none;
    erFadePosition = 0;
    erResponseFading = false;
    erResponseFadePosition = 0;
}

Dereverberation::ErFilterUpdate const* Dereverberation::getLatestErFilter() const noexcept
{
    return deferredErFilter != nullptr ? deferredErFilter.get() : currentErFilter.get();
}

std::unique_ptr<Dereverberation::ErFilterUpdate> Dereverberation::installOrDeferErFilter (std::unique_ptr<ErFilterUpdate> update)
{
    // Switching the response during a fade would jump from where the fade stands; the filter waits
    // instead (replacing one that waited before, which is out of date) and the audio thread installs
    // it at the first block that starts with no fade, within 10 ms.
    if (isErFading() || deferredErFilter != nullptr)
    {
        std::swap (deferredErFilter, update);
        return update;
    }
    return installErFilter (std::move (update));
}

std::unique_ptr<Dereverberation::ErFilterUpdate> Dereverberation::installErFilter (std::unique_ptr<ErFilterUpdate> update)
{
    auto const* response = update != nullptr ? update->response.get() : nullptr;
    auto const heard = erFilterRunning || erFadeSource == ErFadeSource::filter;
    auto const fades = heard && erStreamStarted && erFadeLength > 0 && erFilter != nullptr && previousErFilter != nullptr
                       && erFilter->hasResponse() && currentErFilter != nullptr && currentErFilter->response != nullptr
                       && (response == nullptr || previousErFilter->canSwitchTo (*response));

    if (fades && response == nullptr)
    {
        // The filter is dropped: the caller switches it off, and it fades out with the response it
        // has; the update waits until the fade is over (nothing else waits while an update is
        // installed).
        deferredErFilter = std::move (update);
        return nullptr;
    }

    if (fades)
    {
        // The filter in use goes on unchanged with its response and fades out; the other one takes
        // its input history and the new response, and fades in.
        std::swap (erFilter, previousErFilter);
        std::swap (currentErFilter, previousErResponse);
        erFilter->copyHistoryFrom (*previousErFilter);
        erResponseFading = true;
        erResponseFadePosition = 0;
    }

    // Otherwise (the filter is not heard, or a stream starts) the filter is pointed at the new
    // response at once, keeping the results it computed ahead. The caller frees what is replaced
    // (the audio thread gives it back to the worker).
    // A filter dropped (no response) lets go of the one it had while its update, which holds it, is
    // still alive: the last reference goes with that update on the thread that frees it, and
    // nothing points into it afterwards.
    auto replaced = std::move (currentErFilter);
    if (erFilter != nullptr)
    {
        if (response != nullptr)
            erFilter->setPreparedResponse (*response);
        else
            erFilter->dropResponse();
    }
    currentErFilter = std::move (update);
    return replaced;
}

Signal32 Dereverberation::applyErStage (Signal32 const& in)
{
    if (erFilter == nullptr)
        return in;

    // The filter runs while it is heard; otherwise it only takes the input into its history.
    auto const filterHeard = (erFilterRunning || erFadeSource == ErFadeSource::filter) && erFilter->hasResponse();
    if (filterHeard)
        erFilter->processMultiple (in, erFiltered);
    else
        erFilter->listen (in);
    erStreamStarted = true;

    auto const n = in.getNumOfSamples();
    auto const numChannels = in.getNumOfChannels();

    // The filter's path: while a new response fades in, from the previous one's output to its own.
    Signal32 const* filterPath = filterHeard && ! erFiltered.empty() ? &erFiltered.front() : nullptr;
    if (erResponseFading)
    {
        Signal32 const* previous = nullptr;
        if (filterPath != nullptr && previousErFilter != nullptr && previousErFilter->hasResponse())
        {
            previousErFilter->processMultiple (in, previousErFiltered);
            if (! previousErFiltered.empty())
                previous = &previousErFiltered.front();
        }

        if (previous == nullptr)
        {
            // The filter is not heard (or the previous response is gone): nothing to fade.
            erResponseFading = false;
            erResponseFadePosition = 0;
        }
        else
        {
            erResponseFadeOutput.ensureDimensions (numChannels, n);
            for (int c = 0; c < numChannels; ++c)
            {
                auto const* from = previous->getReadPointer (c);
                auto const* to = filterPath->getReadPointer (c);
                auto* out = erResponseFadeOutput.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    out[i] = from[i] + erFadeGain (erResponseFadePosition + i, erFadeLength) * (to[i] - from[i]);
            }
            filterPath = &erResponseFadeOutput;

            erResponseFadePosition += n;
            if (erResponseFadePosition >= erFadeLength)
            {
                erResponseFading = false;
                erResponseFadePosition = 0;
            }
        }
    }

    auto const& target = erFilterRunning && filterPath != nullptr ? *filterPath : in;

    Signal32 const* source = nullptr;
    switch (erFadeSource)
    {
        case ErFadeSource::input:   source = &in; break;
        case ErFadeSource::filter:  source = filterPath; break;
        case ErFadeSource::none:    break;
    }

    if (source == nullptr)
    {
        erFadeSource = ErFadeSource::none;
        erFadePosition = 0;
        return target;
    }

    // The switch: from the path heard before to the path of the current state, over erFadeLength samples.
    erFadeOutput.ensureDimensions (numChannels, n);
    for (int c = 0; c < numChannels; ++c)
    {
        auto const* from = source->getReadPointer (c);
        auto const* to = target.getReadPointer (c);
        auto* out = erFadeOutput.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            out[i] = from[i] + erFadeGain (erFadePosition + i, erFadeLength) * (to[i] - from[i]);
    }

    erFadePosition += n;
    if (erFadePosition >= erFadeLength)
    {
        erFadeSource = ErFadeSource::none;
        erFadePosition = 0;
    }

    return erFadeOutput;
}

void Dereverberation::updateChannelFormat()
{
    auto const numChannels = inputFormat.getNumOfChannels();
    auto const curve = learnedCurve;

    if (numChannels < 1 || ! (inputFormat.sampleRate > 0.0) || curve.isEmpty()
        || curve.getNumOfChannels() == numChannels)
        return;

    setLearnedCurve (EarlyReflectionDesigner::adaptChannelCount (curve, numChannels));
}

EarlyReflectionDesigner::Settings Dereverberation::getErSettings (std::array<float, 3> const& key)
{
    EarlyReflectionDesigner::Settings settings;
    settings.gainDb = key[0];
    settings.lowCutHz = key[1];
    settings.highCutHz = key[2];
    return settings;
}

Signal32 Dereverberation::getEarlyReflectionBandLimits (std::vector<float> const& frequencies) const
{
    return EarlyReflectionDesigner::getBandLimits (frequencies, getErSettings (getErFilterKey()));
}

Signal32 Dereverberation::getImpulseResponseEstimate (bool forFilter) const
{
    // A reader on another thread makes its own designer, so it never shares a transform
    // with the audio thread.
    EarlyReflectionDesigner designer;
    return designer.getImpulseResponseEstimate (getEarlyReflectionMagnitudes(), longFrameSize.load(),
                                                inputFormatRate.load(), forFilter, getErSettings (getErFilterKey()));
}

void Dereverberation::updateErFilter()
{
    // Made on this thread from the curve as last published (the learning may write into the
    // buffers of the newer one meanwhile); swapped in under the lock.
    auto const format = getFormatSnapshot();
    std::uint64_t version = 0;
    auto const curve = copyPublishedCurve (version);
    EarlyReflectionDesigner designer;
    auto update = makeErFilterUpdate (format, curve, version, designer);

    std::unique_ptr<ErFilterUpdate> replaced;
    std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
    if (format.generation != formatGeneration || version != learnedCurveVersion)
        return;   // out of date already: the next block asks for a new one

    if (update->response != nullptr && erFilter != nullptr && ! erFilter->canSwitchTo (*update->response))
    {
        // Made for a layout the FIR was not prepared for (the longest block grew meanwhile): the
        // worker makes it again rather than this thread allocating under the lock.
        requestedErCurveVersion = ~std::uint64_t (0);
        return;
    }

    replaced = installOrDeferErFilter (std::move (update));
    auto const* latest = getLatestErFilter();
    requestedErKey = latest->key;
    requestedErCurveVersion = version;
    setErFilterRunning ((int) erMode.getAsFloatValue() == erEnabled && latest->response != nullptr);
}

Dereverberation::FormatSnapshot Dereverberation::getFormatSnapshot() const
{
    std::lock_guard<std::mutex> guard (setupMutex);
    return formatSnapshot;
}

void Dereverberation::waitForUpdates()
{
    // A learning iteration in progress ends here, and the filter is asked for its curve, so that an
    // offline caller's next block has the curve of every long frame that has arrived.
    {
        std::lock_guard<PriorityInheritanceMutex> lock (processingMutex);
        if (learningUnit >= 0)
        {
            finishLearningIteration();
            if (learnedCurvePending)
                publishLearnedCurve (true);
            erFilterRequests.fetch_add (1);
            updateWorker->wake();
        }
    }

    updateWorker->waitUntilIdle();
}

void Dereverberation::setParameterValue (int index, float value, void* sender, bool notify)
{
    BaseSpectralProcessor::setParameterValue (index, value, sender, notify);

    // The worker starts on what the new value needs at once, so that offline callers can wait
    // for it (waitForUpdates); the audio thread asks for the same at its next block anyway.
    if (index >= lowShelfFrequencyIndex && index <= highShelfSlopeIndex)
        emphasisRequests.fetch_add (1);
    else if (index == spectralSmoothingIndex)
        kernelRequests.fetch_add (1);
    else if (index == erModeIndex || (index >= erFilterGainIndex && index <= erHighCutIndex))
        erFilterRequests.fetch_add (1);
    else
        return;

    if (updateWorker != nullptr)
        updateWorker->wake();
}

void Dereverberation::makeRequestedUpdates()
{
    // Runs on the update worker. What the audio thread gave back is freed first, so it can take
    // the next update.
    erFilterHandOver.collect();
    emphasisHandOver.collect();
    kernelHandOver.collect();

    auto const format = getFormatSnapshot();
    if (format.frameSize <= 0)
        return;

    if (auto const asked = kernelRequests.load(); asked != kernelMade)
    {
        kernelMade = asked;
        kernelHandOver.offer (makeKernelUpdate (format));
    }

    if (auto const asked = emphasisRequests.load(); asked != emphasisMade)
    {
        emphasisMade = asked;
        emphasisHandOver.offer (makeEmphasisUpdate (format));
    }

    if (auto const asked = erFilterRequests.load(); asked != erFilterMade)
    {
        erFilterMade = asked;

        // Nothing is made while the filter is not in use.
        if ((int) erMode.getAsFloatValue() == erEnabled)
        {
            std::uint64_t version = 0;
            auto const curve = copyPublishedCurve (version);
            erFilterHandOver.offer (makeErFilterUpdate (format, curve, version, workerDesigner));
        }
    }
}

void Dereverberation::requestErFilter()
{
    erFilterRequests.fetch_add (1);
    updateWorker->wake();
}

void Dereverberation::takeUpdates (int mode)
{
    // The smoothing kernel: swapped in when the lock is free at once (a reader may be copying it);
    // otherwise the old one serves one more block.
    if (pendingKernel == nullptr)
    {
        if (auto* made = kernelHandOver.take())
        {
            if (made->generation == formatGeneration)
                pendingKernel.reset (made);
            else
                kernelHandOver.giveBack (made);
            updateWorker->wake();
        }
    }

    if (pendingKernel != nullptr)
    {
        std::unique_lock<PriorityInheritanceMutex> lock (smoothingMutex, std::try_to_lock);
        if (lock.owns_lock())
        {
            smoothingKernel.swap (pendingKernel->kernel);
            kernelKey = pendingKernel->key;
            lock.unlock();
            kernelHandOver.giveBack (pendingKernel.release());
            updateWorker->wake();
        }
    }

    // A kernel is made only while smoothing is on.
    auto const smoothing = spectralSmoothing.getAsFloatValue();
    if (smoothing >= 1.0f && smoothing != kernelKey && smoothing != requestedKernelKey)
    {
        requestedKernelKey = smoothing;
        kernelRequests.fetch_add (1);
        updateWorker->wake();
    }

    // The early-reflection filter. A new one is taken once a crossfade in progress is over, so that
    // every change fades from the path that is fully heard: first one that another thread made
    // during a fade (when the worker has freed what was given back before), then the worker's.
    std::unique_ptr<ErFilterUpdate> update;
    if (! isErFading())
    {
        if (deferredErFilter != nullptr)
        {
            if (erFilterHandOver.canGiveBack())
                update = std::move (deferredErFilter);
        }
        else
        {
            update.reset (erFilterHandOver.take());
        }
    }
    if (update != nullptr)
    {
        // One made for a layout the filter was not prepared for (the longest block grew meanwhile)
        // would have to allocate here: it is dropped, and the next block asks again.
        auto const fits = update->response == nullptr || (erFilter != nullptr && erFilter->canSwitchTo (*update->response));
        if (update->generation == formatGeneration && update->curveVersion == learnedCurveVersion && fits)
        {
            auto replaced = installErFilter (std::move (update));
            erFilterHandOver.giveBack (replaced.release());
        }
        else
        {
            erFilterHandOver.giveBack (update.release());
            if (! fits)
                requestedErCurveVersion = ~std::uint64_t (0);
        }
        updateWorker->wake();
    }

    auto const entered = mode == erEnabled && previousErMode != erEnabled;
    previousErMode = mode;

    if (mode != erEnabled)
    {
        setErFilterRunning (false);
        return;
    }

    // A request made before the mode left "Enabled" may have been passed over by the worker (it
    // makes nothing for a filter out of use): on entering the mode it is asked for afresh.
    if (entered)
        requestedErCurveVersion = ~std::uint64_t (0);

    // The filter in use (or the one waiting for a fade to end) fits the learned curve; parameter
    // values that moved on are asked for, and until the new filter is ready the old one keeps running.
    auto const* latest = getLatestErFilter();
    auto const fitsCurve = latest != nullptr && latest->curveVersion == learnedCurveVersion;
    auto const running = fitsCurve && latest->response != nullptr;
    setErFilterRunning (running);

    auto const key = getErFilterKey();
    auto const upToDate = fitsCurve && latest->key == key;
    auto const asked = requestedErCurveVersion == learnedCurveVersion && requestedErKey == key;
    if (! upToDate && ! asked && ! learnedCurvePending)
    {
        requestedErKey = key;
        requestedErCurveVersion = learnedCurveVersion;
        requestErFilter();
    }
}

//==============================================================================
namespace
{
    /** Gives the bins of channel c of components centred in the long frame (recognised by their
        phases), and their neighbours, the values of previous; the other bins of values are kept.
        shifted and centred are work rows, grown to the bin count when needed. */
    void restoreCentredBinsOfChannel (Signal32& values, Signal32 const& previous, Signal32 const& phases,
                                      std::vector<float>& shifted, std::vector<std::uint8_t>& centred, int c)
    {
        auto const numChannels = std::min ({ values.getNumOfChannels(), previous.getNumOfChannels(), phases.getNumOfChannels() });
        auto const numBins = std::min ({ values.getNumOfSamples(), previous.getNumOfSamples(), phases.getNumOfSamples() });

        if (numBins < 3 || c < 0 || c >= numChannels)
            return;

        if (shifted.size() < (size_t) numBins)
            shifted.resize ((size_t) numBins);
        if (centred.size() < (size_t) numBins)
            centred.resize ((size_t) numBins);

        auto const* ph = phases.getReadPointer (c);
        auto const* prev = previous.getReadPointer (c);
        auto* out = values.getWritePointer (c);

        // First the test of every bin, then the few replacements in rising order.
        Steps::findCentredBins (numBins, ph, shifted.data(), centred.data());
        auto const* isCentred = centred.data();

        for (int k = 1; k < numBins - 1; ++k)
        {
            if (isCentred[k] != 0)
            {
                out[k - 1] = prev[k - 1];
                out[k] = prev[k];
                out[k + 1] = prev[k + 1];
            }
        }
    }

    /** The same for every channel. */
    void restoreCentredBins (Signal32& values, Signal32 const& previous, Signal32 const& phases,
                             std::vector<float>& shifted, std::vector<std::uint8_t>& centred)
    {
        for (int c = 0; c < values.getNumOfChannels(); ++c)
            restoreCentredBinsOfChannel (values, previous, phases, shifted, centred, c);
    }
}

Signal32 Dereverberation::suppressSpectralPeaks (Signal32 const& ratios, Signal32 const& previous, Signal32 const& phases) const
{
    Signal32 result (ratios.getNumOfChannels(), ratios.getNumOfSamples());
    for (int c = 0; c < ratios.getNumOfChannels(); ++c)
        std::copy_n (ratios.getReadPointer (c), ratios.getNumOfSamples(), result.getWritePointer (c));

    std::vector<float> shifted;
    std::vector<std::uint8_t> centred;
    restoreCentredBins (result, previous, phases, shifted, centred);
    return result;
}

void Dereverberation::learnEarlyReflections (bool startIterations, int blockLength)
{
    // The work of an iteration (a transform and the weighing of every channel) is spread over the
    // blocks: each block may do twice its share of the work the analysis queue's hop brings, so an
    // iteration ends within about half a hop after its long frame has arrived, and no block carries
    // a whole iteration unless it is at least half a hop long. Only a queue that holds a second
    // due frame (which twice the share never lets happen) makes a block work on beyond its share.
    auto const hop = longHopSize;
    auto const frameLength = longFrameSize.load();
    if (hop <= 0 || frameLength <= 0)
        return;

    auto const units = 2 * std::max (1, inputFormat.getNumOfChannels());
    auto allowance = (int) std::ceil (2.0 * (double) units * (double) std::max (0, blockLength) / (double) hop);

    for (;;)
    {
        auto const due = startIterations && erAnalysisQueue.getNumOfSamples() >= frameLength;
        auto const behind = startIterations && erAnalysisQueue.getNumOfSamples() >= frameLength + hop;

        if (learningUnit < 0)
        {
            if (! due || (allowance <= 0 && ! behind))
                return;
            startLearningIteration();
            continue;
        }

        if (allowance <= 0 && ! behind)
            return;

        runLearningUnit();
        --allowance;
    }
}

void Dereverberation::finishLearningIteration()
{
    while (learningUnit >= 0)
        runLearningUnit();
}

void Dereverberation::startLearningIteration()
{
    auto const frameLength = longFrameSize.load();
    auto const numChannels = inputFormat.getNumOfChannels();

    if (erAnalysisQueue.getNumOfChannels() != numChannels || longWindow.getNumOfChannels() != numChannels)
    {
        erAnalysisQueue.skip (longHopSize);
        return;
    }

    // The long frame is taken now, so the queue moves on; every later step writes into the
    // learning's own work buffers, which keep their size from frame to frame.
    longFrame.ensureDimensions (numChannels, frameLength);
    erAnalysisQueue.peek (longFrame);
    erAnalysisQueue.skip (longHopSize);

    auto const numLongBins = frameLength / 2 + 1;
    longSpectrum.ensureDimensions (numChannels, numLongBins);
    longMagnitudes.ensureDimensions (numChannels, numLongBins);
    longFlux.ensureDimensions (numChannels, numLongBins);
    longPhases.ensureDimensions (numChannels, numLongBins);

    // What the iteration is measured against and weighed into is the state as the frame arrives,
    // as if the whole iteration ran at once.
    learningHasPrevious = previousLongMagnitudes.getNumOfChannels() == numChannels
                          && previousLongMagnitudes.getNumOfSamples() == numLongBins;
    auto const& curve = learnedCurve;
    learningFresh = curve.isEmpty() || curve.getNumOfChannels() != numChannels || curve.getNumOfSamples() != numLongBins;
    learningCurveVersion = learnedCurveVersion;
    learningDropsPrevious = false;
    learningChannels = numChannels;
    learningUnit = 0;
}

void Dereverberation::runLearningUnit()
{
    // One unit of the iteration in progress, written once and compiled for both vector paths.
    if (simd::useAvx2())
        learningUnitAvx2();
    else
        learningUnitBaseline();
}

void Dereverberation::learningUnitBaseline()
{
    learningUnitStep();
}

VELMO_AVX2_TARGET void Dereverberation::learningUnitAvx2()
{
    learningUnitStep();
}

VELMO_VECTOR_BODY void Dereverberation::learningUnitStep()
{
    auto const numChannels = learningChannels;
    auto const frameLength = longFrameSize.load();
    auto const numLongBins = frameLength / 2 + 1;

    if (learningUnit < numChannels)
    {
        // Units 0 to C - 1: the transform of one channel, its magnitudes, their change since the
        // frame before (the flux), its phases and the flux mapped to the mel bands.
        auto const c = learningUnit++;
        auto* f = longFrame.getWritePointer (c);
        vo::multiply (longWindow.getReadPointer (c), f, f, frameLength);
        longTransform.forwardReal (longFrame, longSpectrum, c);

        auto* m = longMagnitudes.getWritePointer (c);
        vo::calcMagnitudes (longSpectrum.getReadPointer (c), m, numLongBins);

        auto* y = longFlux.getWritePointer (c);
        if (learningHasPrevious)
        {
            auto const* prev = previousLongMagnitudes.getReadPointer (c);
            for (int k = 0; k < numLongBins; ++k)
                y[k] = std::abs (m[k] - prev[k]);
        }
        else
        {
            std::copy_n (m, numLongBins, y);
        }

        // The phases only decide whether neighbouring bins line up within 0.3 rad, so a fast
        // arc tangent is accurate enough.
        auto const* __restrict z = reinterpret_cast<float const*> (longSpectrum.getReadPointer (c));
        auto* __restrict ph = longPhases.getWritePointer (c);
        for (int k = 0; k < numLongBins; ++k)
            ph[k] = fastAtan2 (z[2 * k + 1], z[2 * k]);

        binsToMel.apply (longFlux, melFlux, c);

        if (learningUnit == numChannels)
            weighLearningFrame();
        return;
    }

    // Units C to 2C - 1: the ratio of one channel's flux to its neighbourhood smoothed across the
    // mel bands, written straight into the buffer of the next learned curve, and its weighing into
    // the curve. A curve replaced meanwhile (cleared, loaded, a new channel count) ends the
    // iteration: the curve that replaced it stands, as it would had the iteration run at once.
    if (learnedCurveVersion != learningCurveVersion)
    {
        learningUnit = -1;
        return;
    }

    auto const c = learningUnit++ - numChannels;
    auto& ratios = spareCurve;
    melToBins.apply (smoothedMelFlux, fluxReference, c);

    auto* __restrict q = ratios.getWritePointer (c);
    if (fluxReference.getNumOfChannels() <= c || fluxReference.getNumOfSamples() < numLongBins)
        std::fill_n (q, numLongBins, 1.0f);
    else
        Steps::fluxRatios (numLongBins, longFlux.getReadPointer (c), fluxReference.getReadPointer (c), q);

    if (learningFresh)
    {
        // The learning starts afresh from a flat curve.
        std::fill_n (flatCurve.getWritePointer (c), numLongBins, 1.0f);
        restoreCentredBinsOfChannel (ratios, flatCurve, longPhases, shiftedPhases, centredBins, c);
    }
    else
    {
        // The suppressed ratios are averaged into the curve, weighted by the levels seen so far.
        restoreCentredBinsOfChannel (ratios, learnedCurve, longPhases, shiftedPhases, centredBins, c);
        Steps::averageIntoCurve (numLongBins, learnedCurve.getReadPointer (c), q, learningWeightBefore, learningLevel);
    }

    if (learningUnit < 2 * numChannels)
        return;

    // The new curve is published; the one it replaces is written by the next frame (or, when a
    // reader kept the lock and it is still published, copied first).
    learningUnit = -1;
    std::swap (learnedCurve, spareCurve);
    learnedCurveRate = inputFormat.sampleRate;
    ++learnedCurveVersion;
    publishLearnedCurve (false);
}

void Dereverberation::weighLearningFrame()
{
    // Every channel is analysed: the magnitudes become the previous ones (the buffer they replace
    // takes the next frame's), unless a reset came meanwhile, which drops them.
    auto const numChannels = learningChannels;
    auto const numLongBins = longFrameSize.load() / 2 + 1;
    std::swap (previousLongMagnitudes, longMagnitudes);
    if (learningDropsPrevious)
        previousLongMagnitudes.ensureDimensions (numChannels, 0);

    auto level = (double) longFlux.getRmsLevel();
    if (std::isinf (level))
        level = 0.0;

    // A curve replaced while the channels were analysed (cleared, loaded) ends the iteration here,
    // with the weight left to what replaced it, as had the iteration run at once before.
    if (! (level > 0.0) || learnedCurveVersion != learningCurveVersion)
    {
        learningUnit = -1;
        return;
    }

    // A reference of 0 (a band-limited input) counts as a ratio of 1 (see fluxRatios).
    melSmoothingFilter.applyDirectly (melFlux, smoothedMelFlux);

    learningLevel = level;
    learningWeightBefore = learnedWeight;
    learnedWeight = learningFresh ? level : level + learnedWeight;

    spareCurve.ensureDimensions (numChannels, numLongBins);
    flatCurve.ensureDimensions (numChannels, numLongBins);
}

} // namespace velmo::audio
