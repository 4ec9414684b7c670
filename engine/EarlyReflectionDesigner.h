#pragma once

#include "framework/spectral/FourierTransform.h"
#include "framework/signal/Signals.h"

#include <memory>
#include <vector>

namespace velmo::audio
{
class FirFilter;

/**
    Designs the early-reflection filter: turns a learned early-reflection curve into
    time-domain responses. It filters nothing itself; the engine's FIR filter applies what
    it designs.

    The curve is a magnitude per bin of the long analysis frame (channels x (L/2 + 1) bins for a
    long frame of L samples). From it this unit makes:
    - the impulse-response estimate that the editor shows while the room is being learned: the
      minimum-phase response of the curve itself;
    - the early-reflection filter: the minimum-phase response of the inverse curve, blended with a
      flat response by the band-limiting curve, so that the learned colouring is corrected only
      between the low and high cut frequencies and by at most the filter gain;
    - the band-limiting curve itself, which the editor also draws.
    It also brings a curve to another channel count or another bin count, so that a curve learned
    or stored under one format can be used under another.

    The unit holds only its transform and work buffers; everything it computes comes from its
    arguments, so every length it uses is taken from the copy of the curve it is given.

    Threading: an object belongs to one thread at a time (its transform's work buffers are shared
    by its calls). The engine keeps one for the audio side; a reader on another thread (the editor)
    makes its own. The static operations are safe from any thread.
*/
class EarlyReflectionDesigner
{
public:
    /** The three parameters that shape the filter. */
    struct Settings
    {
        /** Filter gain in dB (-8 to 0): how much of the learned colouring is corrected. */
        float gainDb = 0.0f;
        /** Low cut frequency in Hz: below it the filter tends to flat. */
        float lowCutHz = 100.0f;
        /** High cut frequency in Hz: above it the filter tends to flat. */
        float highCutHz = 20000.0f;
    };

    /** The curve is limited to +-16 dB before it is used. */
    static constexpr float minimumMagnitude = 0.158489317f;
    /** The curve is limited to +-16 dB before it is used. */
    static constexpr float maximumMagnitude = 6.30957365f;
    /** Order of the Butterworth band limits: 72 dB per octave outside the band. */
    static constexpr float bandLimitOrder = 12.0f;

    /** Creates a designer with an unplanned transform (the first estimate plans it). */
    EarlyReflectionDesigner() = default;

    EarlyReflectionDesigner (EarlyReflectionDesigner const&) = delete;
    EarlyReflectionDesigner& operator= (EarlyReflectionDesigner const&) = delete;

    /**
        The band-limiting curve at the given frequencies: 10^(gainDb / 20) times a 12th-order
        high-pass at the low cut times a 12th-order low-pass at the high cut. One channel, one
        linear magnitude per frequency (0 samples for an empty list).
    */
    static Signal32 getBandLimits (std::vector<float> const& frequencies, Settings const& settings);

    /** The centre frequencies in Hz of the numBins bins of a long frame of longFrameSize samples
        at sampleRate: k * sampleRate / longFrameSize. Empty when longFrameSize is below 1.
    */
    static std::vector<float> getBinFrequencies (int numBins, int longFrameSize, double sampleRate);

    /**
        The impulse-response estimate of a learned curve.

        curve: channels x bins of linear magnitudes; longFrameSize: L, the long frame's length
        (8N); sampleRate: the rate the curve's bins refer to; forFilter: false for the estimate of
        the room's early reflections (the curve itself), true for the correction filter (the
        inverse curve, band-limited by settings).

        Returns L/2 samples per channel of the curve: the minimum-phase response, faded out by a
        half cosine over its length. Returns an empty signal when the curve is empty or L is below
        2. A curve whose bin count is not L/2 + 1 is first resampled to L/2 + 1 bins (see
        adaptBinCount); values that are not finite count as 1 (no colouring).
    */
    Signal32 getImpulseResponseEstimate (Signal32 const& curve, int longFrameSize, double sampleRate,
                                         bool forFilter, Settings const& settings);

    /**
        Builds, replaces or drops an FIR filter from a curve: with a non-empty correction response
        the filter (made when missing) gets it as its impulse response, keeping its input history
        as far as the filter does; without one the filter is dropped.
    */
    void updateFilter (std::unique_ptr<FirFilter>& filter, Signal32 const& curve, int longFrameSize,
                       double sampleRate, Settings const& settings);

    /**
        The curve brought to numChannels channels: when the curve is not empty, numChannels is at
        least 1 and the counts differ, the mean of its channels copied to numChannels channels;
        otherwise the curve as it is.
    */
    static Signal32 adaptChannelCount (Signal32 const& curve, int numChannels);

    /**
        The curve brought to numBins bins: when the curve is not empty, numBins is at least 1 and
        the counts differ, every channel is resampled linearly over the same relative position
        between 0 Hz and the Nyquist frequency (bin k of the result reads position
        k (S - 1) / (numBins - 1) of a curve of S bins); otherwise the curve as it is. For a curve
        whose sample rate is not known; the engine, which knows it, maps by frequency (below).
    */
    static Signal32 adaptBinCount (Signal32 const& curve, int numBins);

    /**
        The curve of a long frame at curveRate brought to the numBins bins of a long frame at
        sampleRate, by frequency: bin k of the result (k sampleRate / (2 (numBins - 1)) Hz) reads
        the curve at that frequency, interpolated linearly between its bins (bin j of a curve of S
        bins lies at j curveRate / (2 (S - 1)) Hz). Above the curve's highest bin the result is 1,
        which neither boosts nor cuts. A curve or a result of one bin has every bin read the curve's
        first. The curve as it is when it is empty, numBins is below 1, or bins and rates are the
        same; a curveRate that is not a positive number counts as assumedSampleRate (S), and a
        sampleRate that is not one maps by relative position, as the form above.
    */
    static Signal32 adaptBinCount (Signal32 const& curve, double curveRate, int numBins, double sampleRate);

    /**
        The sample rate taken for a curve of numBins bins whose rate is not known (stored before
        the rate was kept with it) and that is not of the current format's bin count: the rate at
        which the engine's long frame has that many bins with the bin spacing it has at 48 kHz
        (48000 / 8192 Hz). So a curve of 4097 bins (made at 44.1 or 48 kHz) counts as made at
        48 kHz, 2049 bins as 24 kHz, 8193 as 96 kHz, 16385 as 192 kHz. 0 for fewer than 2 bins.
    */
    static double assumedSampleRate (int numBins) noexcept;

private:
    FourierTransform transform;
};

} // namespace velmo::audio
