#pragma once

#include "framework/model/AudioFormat.h"
#include "framework/signal/Signals.h"

#include <vector>

namespace velmo::audio
{

/**
    Estimates the reverberation time of a room from the input signal itself.

    It looks for frames in which the band-limited energy (1 kHz to 10 kHz) falls
    evenly across the spectrum, as it does in the free decay after a sound stops.
    For each such frame the drop between the newer and the older half of a short
    history (about 0.1 s apart) is turned into a decay time for 60 dB; the times
    are collected in a histogram, and the estimate is the weighted mean of the
    histogram's strongest bins.

    The two halves are compared as energy per frame, because they hold different
    numbers of frames, and their shapes are compared with each half's level
    removed, so that an even fall of any depth counts as even.

    Only the free decay after a sound counts: a frame is a candidate only while the
    newer half's energy lies at least 10 dB below the recent peak of that energy (a
    peak held and let fall by 3 dB per second). Without this, the random dips of a
    steady noise (a fraction of a dB between the halves) and the swings of a slowly
    fluctuating input pass as very slow decays and pull the estimate towards 10 s.
    Measured on steady white and pink noise, a steady tone and noise swinging by
    +-3 dB at 0.5 Hz and +-6 dB at 0.25 Hz: no candidate at all; on noise bursts in
    rooms of 0.3 to 3 s and speech-like syllables in rooms of 0.6 to 2 s, estimates
    as good as or closer than without it.

    Threading: owned by the engine and used only under its processing mutex
    (audio thread for the step, host threads for set-up and reset).
*/
class ReverbTimeEstimator
{
public:
    /** Seconds per histogram bin. */
    static constexpr float defaultHistogramBinWidth = 0.1f;
    /** Number of histogram bins: 0 to 11.9 s. */
    static constexpr int defaultNumHistogramBins = 120;
    /** Estimate reported while the histogram is empty, in seconds. */
    static constexpr float emptyEstimate = 0.1f;

    ReverbTimeEstimator() = default;
    virtual ~ReverbTimeEstimator() = default;

    /** Sets the estimator up for the engine's input format, bin count and hop size,
        and resets it. A format without channels or with a sample rate of 0 leaves
        the estimator idle (every step reports the empty estimate).
    */
    void configure (AudioFormat const& inputFormat, int numBins, int hopSize);

    /** Empties the history and the histogram. */
    void reset();

    /** Runs one step on the magnitude spectrum of a frame (channels x bins) and
        returns the current estimate in seconds (0.1 to 11.9 from the histogram, or
        0.1 while nothing qualified). A spectrum whose shape differs from the
        configured one is ignored and the current estimate is returned.
    */
    float process (Signal32 const& magnitudes);

    /** The current estimate from the histogram, in seconds. */
    float getEstimate() const;

    /** Whether any decay has been measured since the last reset (else the estimate is the
        fallback of 0.1 s). */
    bool hasFoundDecays() const noexcept;

    /** Number of stored power frames (L), 0 while unconfigured. */
    int getRingLength() const noexcept        { return ringLength; }

    /** First bin of the band (1 kHz) and one past its last bin (10 kHz). */
    int getBandStart() const noexcept         { return bandStart; }
    int getBandEnd() const noexcept           { return bandEnd; }

    /** Read access to the histogram of decay-time candidates (for tests and displays). */
    std::vector<float> const& getHistogram() const noexcept     { return histogram; }

    /** The candidate test on the two halves as last computed: amplitude ratio per
        frame (newer against older) and shape distance. For tests. */
    float getLastRatio() const noexcept       { return lastRatio; }
    float getLastDistance() const noexcept    { return lastDistance; }

    /** The candidate rule: a frame is a decay candidate when the newer half is below the older
        one (ratio < 1), the fall is even across the band (distance below maxShapeDistance),
        the frame is above -90 dB and the newer half lies 10 dB below the recent peak. */
    static bool isCandidate (float ratio, float distance, float level, bool afterASound) noexcept;

    /** The histogram bin of a candidate: the time for a fall of 60 dB at the amplitude ratio
        measured over the halves' 0.1 s, in tenths of a second, rint (-3 / log10 ratio). */
    static float candidateBin (float ratio) noexcept;

    /** The weight a candidate adds to its bin: 1 / (max (bin, 1) max (ratio, 0.01)), so short
        times and deep drops weigh more. */
    static float candidateWeight (int bin, float ratio) noexcept;

    /** Largest shape distance that still counts as an even fall. */
    static constexpr float maxShapeDistance = 0.06f;
    /** Lowest frame level (RMS of the magnitudes) that can give a candidate: -90 dB. */
    static constexpr float minFrameLevel = 3.1622778e-5f;
    /** Floor of the power in the shape comparison: -98 dB. */
    static constexpr float powerFloor = 1.5848925e-10f;

private:
    void addCandidate (float ratio);

    AudioFormat format;
    int numBins = 0;
    int hopSize = 0;
    float histogramBinWidth = defaultHistogramBinWidth;
    int numHistogramBins = defaultNumHistogramBins;
    int ringLength = 0;
    std::vector<Signal32> ring;
    int ringIndex = 0;
    std::vector<float> histogram;

    // Per-bin power sums of the older and the newer half (channels x bins; only the band's
    // bins are used, the power outside the band counts as 0).
    std::vector<double> olderSumPrecise;
    std::vector<double> newerSumPrecise;

    int bandStart = 0;
    int bandEnd = 0;
    double peakEnergy = 0.0;          // recent peak of the newer half's energy per frame
    double peakFallPerStep = 1.0;     // factor by which that peak falls per step
    float lastRatio = 1.0f;
    float lastDistance = 0.0f;
};

} // namespace velmo::audio
