// The engine's per-frame formulas against a plain reference: every step of the core (trackers,
// emphasis, reverberation estimate, raw and smoothed gain, smoothed magnitude, masking, spectral
// smoothing, mix, envelope), the reverb-time estimator and the early-reflection learning are
// written out again here in double precision, from their definitions and with no code of the
// engine, and the two are compared frame by frame on short signals. A changed constant or a
// step done in another order shows as a difference far above the 1e-5 allowed.

#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

using velmo::audio::ComplexSignal32;
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;
using namespace velmo::test;

namespace
{
// Each stage is written out again in double precision. ReferenceCore turns each frame's complex
// spectrum into magnitudes, updates onset and decay trackers, a per-bin envelope, gains and
// smoothed magnitudes, and produces the weighted spectrum; when estimation is on it steps
// ReferenceEstimator once per frame and takes its reverb time. compareFrameByFrame gives the same
// precomputed spectra to the engine and to ReferenceCore and asserts after every frame.
// ReferenceLearning runs separately on the time signal, one long frame per iteration, and is
// checked after each 512-sample block the engine is fed. Settings is the single source of
// parameter values for both sides.
constexpr double pi = 3.141592653589793;
constexpr double rate = 48000.0;
constexpr int frameSize = 1024;          // the frame size at 48 kHz
constexpr int hop = frameSize / 2;
constexpr int numBins = frameSize / 2 + 1;

using Row = std::vector<double>;
using Rows = std::vector<Row>;

// 20 dB per factor of ten in amplitude: -12 dB gives about 0.251.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
double clamp (double v, double lo, double hi) { return std::min (std::max (v, lo), hi); }

/** The parameters a reference run follows (the engine's indexes are set from them). */
struct Settings
{
    // Defaults of the plain case; apply writes every field into the engine, so the engine's own
    // defaults never enter the comparison.
    double reverbTime = 1.0;
    double inputReverbLevelDb = -12.0;
    double dryDb = 0.0, wetDb = 0.0;
    bool dryOn = true, wetOn = false;
    bool emphasis = false;
    double lowShelfHz = 100.0, lowShelfDb = 0.0, lowShelfSlope = 12.0;
    double lowMidHz = 500.0, lowMidDb = 0.0, lowMidOctaves = 1.0;
    double highMidHz = 2000.0, highMidDb = 0.0, highMidOctaves = 1.0;
    double highShelfHz = 8000.0, highShelfDb = 0.0, highShelfSlope = 12.0;
    double smoothingPercent = 0.0;
    bool estimate = false;
};

void apply (Settings const& s, Dereverberation& engine)
{
    std::pair<int, double> const values[] = {
        { Dereverberation::reverbTimeIndex, s.reverbTime },
        { Dereverberation::inputReverbLevelIndex, s.inputReverbLevelDb },
        { Dereverberation::outputDryLevelIndex, s.dryDb },
        { Dereverberation::outputReverbLevelIndex, s.wetDb },
        { Dereverberation::enableDryIndex, s.dryOn ? 1.0 : 0.0 },
        { Dereverberation::enableReverbIndex, s.wetOn ? 1.0 : 0.0 },
        { Dereverberation::enableEmphasisIndex, s.emphasis ? 1.0 : 0.0 },
        { Dereverberation::lowShelfFrequencyIndex, s.lowShelfHz },
        { Dereverberation::lowShelfGainIndex, s.lowShelfDb },
        { Dereverberation::lowShelfSlopeIndex, s.lowShelfSlope },
        { Dereverberation::lowMidFrequencyIndex, s.lowMidHz },
        { Dereverberation::lowMidGainIndex, s.lowMidDb },
        { Dereverberation::lowMidBandwidthIndex, s.lowMidOctaves },
        { Dereverberation::highMidFrequencyIndex, s.highMidHz },
        { Dereverberation::highMidGainIndex, s.highMidDb },
        { Dereverberation::highMidBandwidthIndex, s.highMidOctaves },
        { Dereverberation::highShelfFrequencyIndex, s.highShelfHz },
        { Dereverberation::highShelfGainIndex, s.highShelfDb },
        { Dereverberation::highShelfSlopeIndex, s.highShelfSlope },
        { Dereverberation::spectralSmoothingIndex, s.smoothingPercent },
        { Dereverberation::estimateReverbTimeIndex, s.estimate ? 1.0 : 0.0 },
    };

    // Each value passes through the parameter's setFromFloatValue as a float, while the reference
    // keeps the double; apply is called before prepare.
    for (auto const& v : values)
        engine.getParameter (v.first)->setFromFloatValue ((float) v.second);
}

//==============================================================================
// Filter curves: magnitude responses of Butterworth shelves and peaks.

double lowPass (double f, double fc, double order)
{
    // Butterworth magnitude 1 / sqrt (1 + (f / fc)^(2 × order)); order is slope / 6, so 12 dB per
    // octave gives order 2 and half power (0.707) at fc.
    auto const x = (f / fc) * (f / fc);
    return 1.0 / std::sqrt (std::pow (x, order) + 1.0);
}

double highPass (double f, double fc, double order)
{
    // At 0 Hz the high-pass passes nothing, which also keeps fc / f from dividing by zero.
    if (! (f > 0.0))
        return 0.0;
    auto const x = (fc / f) * (fc / f);
    return 1.0 / std::sqrt (std::pow (x, order) + 1.0);
}

double shelf (double f, double gainDb, double fc, double order, bool low)
{
    // d is the linear boost minus one, e.g. about 0.995 for 6 dB: a boost is 1 + d × p, reaching
    // about 1.995 where the low or high pass p is 1, and a cut is the reciprocal of the same
    // boost, so ±6 dB mirror each other in dB.
    auto const d = dbToGain (std::abs (gainDb)) - 1.0;
    auto const p = low ? lowPass (f, fc, order) : highPass (f, fc, order);
    return gainDb > 0.0 ? 1.0 + d * p : 1.0 / (1.0 + d * p);
}

double peak (double f, double gainDb, double f0, double octaves, double order)
{
    auto const d = dbToGain (std::abs (gainDb)) - 1.0;
    // b is the ratio of the band edges and q the centre frequency over the bandwidth: one octave
    // gives b = 2 and q ≈ 1.414. w is 0 at f0, where the full gain d + 1 applies, and grows away
    // from it, so the curve returns to 1.
    auto const b = std::pow (2.0, octaves);
    auto const q = std::sqrt (b) / (b - 1.0);
    auto const w = std::abs (f0 * f0 - f * f) * q / (f * f0);
    auto const p = d / std::sqrt (std::pow (w, order) + 1.0) + 1.0;
    return gainDb > 0.0 ? p : 1.0 / p;
}

Row emphasisCurve (Settings const& s)
{
    Row q (numBins);
    for (int k = 0; k < numBins; ++k)
    {
        // Bin k lies at k × 46.875 Hz; the four curves multiply, the shelves take their order from
        // slope / 6 and both peaks are second order.
        auto const f = k * rate / frameSize;
        q[(size_t) k] = shelf (f, s.lowShelfDb, s.lowShelfHz, s.lowShelfSlope / 6.0, true)
                        * peak (f, s.lowMidDb, s.lowMidHz, s.lowMidOctaves, 2.0)
                        * peak (f, s.highMidDb, s.highMidHz, s.highMidOctaves, 2.0)
                        * shelf (f, s.highShelfDb, s.highShelfHz, s.highShelfSlope / 6.0, false);
    }
    return q;
}

/** Zero-phase filtering along a row with a kernel centred on every value (at its middle tap,
    or half a tap later for an even length), the row's ends repeated. */
Row centredFilter (Row const& row, Row const& kernel)
{
    auto const n = (int) row.size();
    auto const taps = (int) kernel.size();
    // offset = taps / 2 pairs tap j with row index i + offset - j, so with 13 taps out[i] reads
    // row[i - 6] to row[i + 6]; clamping the index repeats the end values, so a kernel summing to
    // 1 leaves a constant row unchanged.
    auto const offset = taps / 2;
    Row out ((size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < taps; ++j)
            out[(size_t) i] += kernel[(size_t) j] * row[(size_t) std::clamp (i + offset - j, 0, n - 1)];
    return out;
}

//==============================================================================
/** The reverb-time estimator: a ring of band-limited power frames split into an older and a
    newer half, decay candidates from their level ratio, a histogram of decay times. */
struct ReferenceEstimator
{
    int numChannels = 1;
    int ringLength = 0;
    int bandStart = 0, bandEnd = 0;
    std::vector<Rows> ring;              // ring[slot][channel][bin]: power, 0 outside the band
    int index = 0;
    // Bin j counts decays that would reach -60 dB after j ratio steps and stands for j × 0.1 s.
    std::vector<double> histogram = std::vector<double> (120, 0.0);
    // Held maximum of the newer half's energy per frame.
    double peak = 0.0;

    explicit ReferenceEstimator (int channels)
        : numChannels (channels)
    {
        // Twice the frames in 0.1 s, rounded: 2 × rint (9.375) = 18 frames at 48 kHz, halves of 9.
        // The band runs from bin 21 (about 1 kHz) up to but not including bin 213 (about 10 kHz).
        ringLength = 2 * (int) std::rint ((double) 0.1f * rate / hop);
        bandStart = (int) std::rint (2.0 * 1000.0 * (numBins - 1) / rate);
        bandEnd = (int) std::rint (2.0 * 10000.0 * (numBins - 1) / rate);
        ring.assign ((size_t) ringLength, Rows ((size_t) numChannels, Row (numBins, 0.0)));
    }

    double step (Rows const& mag)
    {
        // The current frame overwrites the oldest slot; index advances only after the sums, so age
        // 0 is this frame.
        auto& slot = ring[(size_t) index];
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < numBins; ++k)
                slot[(size_t) c][(size_t) k] = k >= bandStart && k < bandEnd ? mag[(size_t) c][(size_t) k] * mag[(size_t) c][(size_t) k] : 0.0;

        // Ages 0 ... L/2 - 1 form the newer half, L/2 + 1 ... L - 1 the older one.
        auto const half = ringLength / 2;
        Rows newer ((size_t) numChannels, Row (numBins, 0.0)), older = newer;
        for (int age = 0; age < ringLength; ++age)
        {
            auto const& frame = ring[(size_t) ((index - age + ringLength) % ringLength)];
            // The frame at age half belongs to neither half, so the newer half sums half frames
            // and the older half - 1 (9 and 8 here); the ratio below divides by those counts.
            auto* sums = age < half ? &newer : (age > half ? &older : nullptr);
            if (sums != nullptr)
                for (int c = 0; c < numChannels; ++c)
                    for (int k = 0; k < numBins; ++k)
                        (*sums)[(size_t) c][(size_t) k] += frame[(size_t) c][(size_t) k];
        }

        // Totals over all channels and bins; the ratio compares them per frame, and is 1 (no
        // decay) while the older half is still empty.
        double sumNewer = 0.0, sumOlder = 0.0;
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < numBins; ++k)
            {
                sumNewer += newer[(size_t) c][(size_t) k];
                sumOlder += older[(size_t) c][(size_t) k];
            }

        // Amplitude ratio of the halves as energy per frame.
        auto const ratio = sumOlder > 0.0 ? std::sqrt ((sumNewer / half) / (sumOlder / (half - 1))) : 1.0;

        // Shape distance: per-bin differences of the halves' log powers (floored at -98 dB)
        // with their mean over the band removed, on the scale of the log powers.
        auto const floor = 1.5848925e-10;
        double sumD = 0.0, sumD2 = 0.0, squaresNewer = 0.0, squaresOlder = 0.0;
        auto const count = (double) ((bandEnd - bandStart) * numChannels);
        for (int c = 0; c < numChannels; ++c)
            for (int k = bandStart; k < bandEnd; ++k)
            {
                auto const ln = std::log (std::max (newer[(size_t) c][(size_t) k], floor));
                auto const lo = std::log (std::max (older[(size_t) c][(size_t) k], floor));
                sumD += ln - lo;
                sumD2 += (ln - lo) * (ln - lo);
                squaresNewer += ln * ln;
                squaresOlder += lo * lo;
            }
        // Bins outside the band are zero in the ring and so sit at the floor; outside adds their
        // squared logs in one term, so scale is the RMS log power over every bin. distance is the
        // spread of the log differences over that scale.
        auto const outside = (double) ((numBins - (bandEnd - bandStart)) * numChannels) * std::log (floor) * std::log (floor);
        auto const all = (double) (numBins * numChannels);
        auto const scale = 0.5 * (std::sqrt ((squaresNewer + outside) / all) + std::sqrt ((squaresOlder + outside) / all));
        // Removing the mean difference makes a pure decay, the same drop in every bin, count as
        // distance 0; only a change of spectral shape raises it.
        auto const variance = std::max (0.0, sumD2 / count - (sumD / count) * (sumD / count));
        auto const distance = std::sqrt (variance) / scale;

        double levelSquares = 0.0;
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < numBins; ++k)
                levelSquares += mag[(size_t) c][(size_t) k] * mag[(size_t) c][(size_t) k];
        // C times the RMS magnitude over all channels' bins of this frame.
        auto const level = std::sqrt (numChannels * levelSquares / numBins);

        // Only well below the recent peak of the newer half (held, falling 3 dB per second).
        auto const newerEnergy = sumNewer / half;
        peak = std::max (newerEnergy, peak * std::pow (10.0, -0.3 * hop / rate));
        // A frame counts as after a sound only when the newer half is more than 10 dB below the
        // held peak.
        auto const afterASound = newerEnergy < 0.1 * peak;

        // A candidate needs a falling level (ratio below 1), an almost unchanged spectral shape, a
        // frame above the level threshold and the gap to the peak.
        if (ratio < 1.0 && distance < 0.06 && level > 3.1622778e-5 && afterASound)
        {
            // k is the number of ratio steps that reach -60 dB (amplitude 0.001): ratio 0.5 gives
            // rint (9.97) = 10, bin 10, read as 1.0 s, and adds 1 / (10 × 0.5) = 0.2. Values of
            // 120 or more fall off the histogram.
            auto const k = std::rint (-3.0 / std::log10 (ratio));
            if (k < 120.0)
                histogram[(size_t) k] += 1.0 / (std::max (k, 1.0) * std::max (ratio, 0.01));
        }

        index = (index + 1) % ringLength;

        // Result: histogram-weighted mean of the bins above 20 % of the largest, times 0.1 s,
        // clamped to 0.1 ... 12 s; an empty histogram gives 0.1.
        auto const largest = *std::max_element (histogram.begin(), histogram.end());
        double s0 = 0.0, s1 = 0.0;
        for (size_t j = 0; j < histogram.size(); ++j)
            if (histogram[j] > 0.2 * largest)
            {
                s0 += histogram[j];
                s1 += (double) j * histogram[j] * 0.1;
            }
        return clamp (s0 > 0.0 ? s1 / s0 : 0.1, 0.1, 12.0);
    }

    // True once any candidate has been counted; ReferenceCore keeps the set reverb time until
    // then.
    bool foundDecays() const
    {
        return std::any_of (histogram.begin(), histogram.end(), [] (double h) { return h > 0.0; });
    }
};

//==============================================================================
/** The per-frame core. */
struct ReferenceCore
{
    Settings settings;
    int numChannels;
    // True until the end of the first frame, which sets gain and smoothed magnitude directly
    // instead of moving them toward their targets.
    bool first = true;
    // Per channel and bin: envelope is the peak-held, decaying magnitude the reverberation
    // estimate comes from; gain and smoothed are the smoothed gain and magnitude; previous holds
    // the last frame's magnitudes.
    Rows envelope, gain, smoothed, previous;
    // Trackers shared by all channels, driven by the magnitude summed over every channel and bin.
    double previousEnergy = 0.0, onset = 0.0, decay = 0.0;
    ReferenceEstimator estimator;
    // Starts at the setting and is replaced by the estimator's value once decays are found; it
    // sets how fast the envelope falls.
    double reverbTime;

    // What the last frame showed.
    Rows weighted;       // X x W, interleaved real and imaginary parts
    Rows input, reverb, output;

    ReferenceCore (Settings const& s, int channels)
        : settings (s), numChannels (channels),
          envelope ((size_t) channels, Row (numBins, 0.0)), gain (envelope), smoothed (envelope), previous (envelope),
          estimator (channels), reverbTime (s.reverbTime)
    {
    }

    void frame (ComplexSignal32 const& spectrum)
    {
        auto const C = (size_t) numChannels;
        Rows mag (C, Row (numBins));
        for (size_t c = 0; c < C; ++c)
            for (int k = 0; k < numBins; ++k)
                mag[c][(size_t) k] = std::abs (std::complex<double> (spectrum.getReadPointer ((int) c)[k]));
        // On the first frame previous equals the current magnitudes, so the averaged magnitude is
        // just m.
        if (first)
            previous = mag;

        // The estimate takes over "Reverb time" only once a decay has been measured.
        if (settings.estimate)
        {
            auto const estimate = estimator.step (mag);
            if (estimator.foundDecays())
                reverbTime = (double) (float) estimate;
        }

        // Onset and decay trackers from the summed magnitudes.
        double energy = 0.0;
        for (auto const& row : mag)
            for (auto m : row)
                energy += m;
        // r is this frame's summed magnitude over the last one's, 1 on the first frame or after
        // silence. Example: r = 1.5 gives up = 0.5, so onset jumps to 0.5 if lower and otherwise
        // moves a tenth of the way to it; r = 0.5 gives down = 0.15.
        auto const r = previousEnergy > 0.0 ? energy / previousEnergy : 1.0;
        previousEnergy = energy;
        auto const up = clamp (r - 1.0, 0.0, 1.0);
        onset = onset < up ? up : 0.9 * onset + 0.1 * up;
        auto const down = 0.3 * clamp (1.0 - r, 0.0, 1.0);
        decay = decay < down ? down : 0.9 * decay + 0.1 * down;
        // Decay never falls below 1 - 2^(-512 / 4800) ≈ 0.071, so a falling gain still halves its
        // distance to the raw gain every 0.1 s.
        decay = std::max (decay, 1.0 - std::pow (2.0, -hop / (0.1 * rate)));

        auto const emphasis = settings.emphasis ? emphasisCurve (settings) : Row (numBins, 1.0);
        auto const reverbLevel = dbToGain (settings.inputReverbLevelDb);
        // Smoothed magnitudes rise with a half-life of 50 ms (about 0.137 per frame) and fall at
        // once.
        auto const rise = 1.0 - std::pow (2.0, -hop / (0.05 * rate));
        auto const dry = settings.dryOn ? dbToGain (settings.dryDb) : 0.0;
        auto const wet = settings.wetOn ? dbToGain (settings.wetDb) : 0.0;

        Row kernel { 1.0 };
        if (settings.smoothingPercent >= 1.0)
        {
            // Below 1 % a single tap is kept. Otherwise q = (1024 × percent) / 4000 in integers,
            // made odd: 50 % gives 12, so 13 taps; the Hann taps leave out its zero ends and are
            // normalised to sum 1.
            auto const q = (int) (frameSize * settings.smoothingPercent) / 4000;
            auto const taps = q % 2 == 1 ? q : q + 1;
            kernel.assign ((size_t) taps, 0.0);
            double sum = 0.0;
            for (int i = 0; i < taps; ++i)
                sum += kernel[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 1) / (taps + 1));
            for (auto& w : kernel)
                w /= sum;
        }

        // The envelope falls 60 dB (factor 0.001) over reverbTime seconds: per hop 0.001^(512 /
        // 48000) ≈ 0.929 at 1 s, so fall ≈ 0.071.
        auto const fall = 1.0 - std::pow (0.001, frameSize / (2.0 * reverbTime * rate));
        weighted.assign (C, Row (2 * numBins));
        input = mag;
        reverb.assign (C, Row (numBins));
        output.assign (C, Row (numBins));

        for (size_t c = 0; c < C; ++c)
        {
            Row combined (numBins);
            for (size_t k = 0; k < (size_t) numBins; ++k)
            {
                auto const m = mag[c][k];
                // The estimate uses the envelope of earlier frames, since the envelope is updated
                // only after the weights; updated first, it would make each frame's own magnitude
                // count as reverberation.
                auto const estimate = emphasis[k] * envelope[c][k] * reverbLevel;
                reverb[c][k] = estimate;

                // Raw gain is the share of m left after the estimate, e.g. m = 1 with estimate
                // 0.25 gives 0.75; it goes down to -0.2 when the estimate exceeds m, and a silent
                // bin gets -0.2 if any reverberation is expected, else 1.
                auto const raw = m > 0.0 ? clamp ((m - estimate) / m, -0.2, 1.0) : (estimate > 0.0 ? -0.2 : 1.0);
                auto const dg = raw - gain[c][k];
                // Gain moves toward raw at the onset rate when rising and at the decay rate when
                // falling.
                gain[c][k] = first ? raw : gain[c][k] + std::max (dg, 0.0) * onset + std::min (dg, 0.0) * decay;

                // Average of this frame's and the last frame's magnitude.
                auto const mean = 0.5 * (m + previous[c][k]);
                auto const ds = mean - smoothed[c][k];
                smoothed[c][k] = first ? m : smoothed[c][k] + std::max (ds, 0.0) * rise + std::min (ds, 0.0);

                auto const s = smoothed[c][k];
                // Masking sets how much the gain counts: estimate 0.1 under a smoothed magnitude
                // of 1 gives 0.25, and with gain 0.5 the combined weight is 0.75 + 0.125 = 0.875.
                // From an estimate of 40 % of s up, the gain applies in full.
                auto const masking = s > 0.0 ? clamp (2.5 * estimate / s, 0.0, 1.0) : 1.0;
                combined[k] = 1.0 - masking + masking * clamp (gain[c][k], 0.0, 1.0);
            }

            // Smoothing acts on the combined weight across bins, before the dry and wet levels are
            // applied.
            if (kernel.size() > 1)
                combined = centredFilter (combined, kernel);

            for (size_t k = 0; k < (size_t) numBins; ++k)
            {
                // Kept part at the dry level plus removed part at the wet level; with both on at 0
                // dB, w is 1 and the frame passes unchanged.
                auto const w = combined[k] * dry + (1.0 - combined[k]) * wet;
                output[c][k] = w * mag[c][k];
                auto const x = spectrum.getReadPointer ((int) c)[k];
                // Real and imaginary parts interleaved, the layout in which the engine's complex
                // result is read through a float pointer.
                weighted[c][2 * k] = x.real() * w;
                weighted[c][2 * k + 1] = x.imag() * w;

                auto const d = mag[c][k] - envelope[c][k];
                // The envelope jumps up to m at once and falls toward lower magnitudes by the
                // share fall per frame.
                envelope[c][k] += std::max (d, 0.0) + std::min (d, 0.0) * fall;
            }
        }

        previous = mag;
        first = false;
    }
};

/** Largest difference between the engine's values and the reference's, relative to the
    reference's largest magnitude. */
double relativeError (float const* engine, Row const& reference)
{
    // The largest difference over the largest reference magnitude, so small values get no extra
    // relative slack; an all-zero reference compares absolute differences.
    double largest = 0.0, difference = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        largest = std::max (largest, std::abs (reference[i]));
        difference = std::max (difference, std::abs ((double) engine[i] - reference[i]));
    }
    return largest > 0.0 ? difference / largest : difference;
}

/** Spectra of a multichannel signal cut into frames of the engine's size and hop, each under a
    square-root Hann window (any spectra would do: both sides get the same ones). */
std::vector<ComplexSignal32> spectraOf (std::vector<std::vector<float>> const& channels)
{
    auto const C = (int) channels.size();
    auto const length = channels.front().size();
    // One plan and one pair of buffers serve every frame and channel; frames start every hop and
    // only full frames are taken, so trailing samples short of 1024 are dropped.
    auto* in = fftwf_alloc_real (frameSize);
    auto* out = fftwf_alloc_complex (numBins);
    auto plan = fftwf_plan_dft_r2c_1d (frameSize, in, out, FFTW_ESTIMATE);

    std::vector<ComplexSignal32> spectra;
    for (size_t start = 0; start + frameSize <= length; start += hop)
    {
        ComplexSignal32 spectrum (C, numBins);
        for (int c = 0; c < C; ++c)
        {
            // The window is sampled at i + 0.5, so it is symmetric about the frame's middle.
            for (int i = 0; i < frameSize; ++i)
                in[i] = channels[(size_t) c][start + (size_t) i]
                        * (float) (0.003 * std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / frameSize)));
            fftwf_execute (plan);
            for (int k = 0; k < numBins; ++k)
                spectrum.getWritePointer (c)[k] = { out[k][0], out[k][1] };
        }
        // Each frame's spectrum is stored whole, to be given to the engine and to the reference
        // alike.
        spectra.push_back (spectrum);
    }

    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
    return spectra;
}

/** Reverberant bursts and silences of about 1.5 s: sound that sets off every step. */
std::vector<std::vector<float>> testSignal (int numChannels, unsigned seed)
{
    // Four bursts between 0.05 and 1.4 s in 1.6 s; each channel has its own room, 0.8 s plus 0.3 s
    // per channel at 3 dB direct-to-reverberant ratio, and its own seed.
    auto const dry = makeDrySignal ({ { BurstKind::noise, 0.05, 0.3 }, { BurstKind::harmonic, 0.5, 0.25 },
                                      { BurstKind::noise, 0.95, 0.15 }, { BurstKind::harmonic, 1.2, 0.2 } },
                                    1.6, rate, seed);
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < numChannels; ++c)
        channels.push_back (convolve (dry.samples, makeRoomResponse (0.8 + 0.3 * c, 3.0, rate, seed + (unsigned) c)));
    return channels;
}

//==============================================================================
/** The early-reflection learning: long frames of 8N samples at a hop of N, the flux of their
    magnitudes against a neighbourhood smoothed over mel bands, components centred in the frame
    kept out, and a running mean weighted by each frame's level. */
struct ReferenceLearning
{
    struct MapEntry
    {
        int first = 0;
        Row weights;
    };

    // Long frames of 8192 samples give 4097 bins.
    static constexpr int longSize = 8 * frameSize;
    static constexpr int longBins = longSize / 2 + 1;
    static constexpr int melBands = 128;

    int numChannels;
    std::vector<MapEntry> binsToMel, melToBins;
    // Normalised 48-tap Hann kernel for smoothing across mel bands.
    Row melKernel;
    // previous holds the last long frame's magnitudes per channel; curve is the learned per-bin
    // ratio, empty until the first iteration with nonzero level.
    Rows previous, curve;
    // Sum of the levels of all iterations folded into curve.
    double weight = 0.0;

    float* frame = fftwf_alloc_real (longSize);
    fftwf_complex* spectrum = fftwf_alloc_complex (longBins);
    // The buffers and plan belong to the object and are freed in the destructor;
    // FFTW_PRESERVE_INPUT keeps the transform from overwriting frame.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (longSize, frame, spectrum, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);

    explicit ReferenceLearning (int channels)
        : numChannels (channels)
    {
        auto const nyquist = 0.5 * rate;
        // Mel scale 1127 ln (1 + f / 700); the two maps warp normalised positions so bins go to
        // 128 mel bands and back again.
        auto const toMel = [] (double f) { return 1127.0 * std::log (1.0 + f / 700.0); };
        auto const fromMel = [] (double m) { return 700.0 * (std::exp (m / 1127.0) - 1.0); };
        auto const melNyquist = toMel (nyquist);
        binsToMel = makeMap (longBins, melBands, [&] (double x) { return fromMel (x * melNyquist) / nyquist; });
        melToBins = makeMap (melBands, longBins, [&] (double x) { return toMel (x * nyquist) / melNyquist; });

        double sum = 0.0;
        for (int i = 0; i < 48; ++i)
        {
            melKernel.push_back (0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / 48.0));
            sum += melKernel.back();
        }
        for (auto& w : melKernel)
            w /= sum;
    }

    ~ReferenceLearning()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (frame);
        fftwf_free (spectrum);
    }

    /** Output bin i reads the input around warp (i / M) x N: the average of the input bins it
        spans, or a linear interpolation where it spans less than two. */
    template <typename Warp>
    static std::vector<MapEntry> makeMap (int inputSize, int outputSize, Warp warp)
    {
        std::vector<MapEntry> entries ((size_t) outputSize);
        for (int i = 0; i < outputSize; ++i)
        {
            // a and b are the input positions of output bin i's edges. Spanning two or more input
            // bins, the output averages bins lo ... hi - 1 equally; otherwise it takes the last
            // bin at the top, bin 0 at the bottom, or interpolates between lo and lo + 1.
            auto const a = warp ((double) i / outputSize) * inputSize;
            auto const b = warp ((double) (i + 1) / outputSize) * inputSize;
            auto lo = (int) a, hi = (int) b;
            auto& e = entries[(size_t) i];

            // Edges wholly outside the input leave an entry with no weights, which reads as 0.
            if (lo >= inputSize || hi < 0)
                continue;
            if (hi - lo > 1)
            {
                lo = std::max (lo, 0);
                hi = hi >= inputSize ? inputSize - 1 : hi;
                e.first = lo;
                e.weights.assign ((size_t) (hi - lo), 1.0 / (hi - lo));
            }
            else if (hi >= inputSize - 1)
            {
                e = { inputSize - 1, { 1.0 } };
            }
            else if (a <= 0.0)
            {
                e = { 0, { 1.0 } };
            }
            else
            {
                // Example: a = 10.25 gives weights 0.75 on bin 10 and 0.25 on bin 11.
                auto const t = std::min (a, (double) inputSize) - lo;
                e = { lo, { 1.0 - t, t } };
            }
        }
        return entries;
    }

    static Row applyMap (std::vector<MapEntry> const& map, Row const& row)
    {
        Row out (map.size(), 0.0);
        for (size_t i = 0; i < map.size(); ++i)
            for (size_t j = 0; j < map[i].weights.size(); ++j)
                out[i] += map[i].weights[j] * row[(size_t) map[i].first + j];
        return out;
    }

    static double wrap (double v) { return v - 2.0 * pi * std::rint (v / (2.0 * pi)); }

    /** The bins of components centred in the frame, and their neighbours, keep previous. */
    static Row suppressCentred (Row ratios, Row const& previous, Row phases)
    {
        auto const n = ratios.size();
        // A component at the middle of the frame has a phase that alternates by π from bin to bin;
        // subtracting π (its float value) on odd bins turns that into nearly equal phases.
        for (size_t k = 1; k < n; k += 2)
            phases[k] = wrap (phases[k] - (double) (float) pi);
        auto result = ratios;
        for (size_t k = 1; k + 1 < n; ++k)
        {
            auto const a = wrap (phases[k] - phases[k - 1]);
            auto const b = wrap (phases[k] - phases[k + 1]);
            // Where a bin's phase differs from both neighbours by under 0.3 rad in total, the
            // three bins keep their previous curve values instead of this frame's ratios.
            if (std::abs (a) + std::abs (b) < 0.3)
                for (auto j : { k - 1, k, k + 1 })
                    result[j] = previous[j];
        }
        return result;
    }

    /** One iteration on the long frame of the input that starts at start. */
    void iteration (std::vector<std::vector<float>> const& input, size_t start)
    {
        auto const C = (size_t) numChannels;
        Rows magnitudes (C, Row (longBins)), phases = magnitudes;

        for (size_t c = 0; c < C; ++c)
        {
            for (int i = 0; i < longSize; ++i)
                frame[i] = input[c][start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / longSize));
            fftwf_execute (plan);
            for (int k = 0; k < longBins; ++k)
            {
                magnitudes[c][(size_t) k] = std::hypot ((double) spectrum[k][0], (double) spectrum[k][1]);
                phases[c][(size_t) k] = std::atan2 ((double) spectrum[k][1], (double) spectrum[k][0]);
            }
        }

        // On the first iteration there is no previous frame, so the flux is the magnitudes
        // themselves.
        auto flux = magnitudes;
        if (! previous.empty())
            for (size_t c = 0; c < C; ++c)
                for (size_t k = 0; k < (size_t) longBins; ++k)
                    flux[c][k] = std::abs (magnitudes[c][k] - previous[c][k]);
        previous = magnitudes;

        double squares = 0.0;
        for (auto const& row : flux)
            for (auto y : row)
                squares += y * y;
        // The level of a multichannel signal: sqrt (C x the sum of squares / bins per channel).
        auto const level = std::sqrt ((double) C * squares / (double) longBins);
        // A frame of zero flux leaves curve and weight untouched, though previous has already been
        // updated.
        if (! (level > 0.0))
            return;

        Rows updated (C);
        for (size_t c = 0; c < C; ++c)
        {
            // Per-bin reference: flux warped to mel bands, smoothed over 48 bands and warped back;
            // the ratio of flux to it is clamped to 0.3 ... 5, and bins whose reference is 0 get
            // 1.
            auto const reference = applyMap (melToBins, centredFilter (applyMap (binsToMel, flux[c]), melKernel));
            Row ratios (longBins);
            for (size_t k = 0; k < (size_t) longBins; ++k)
                ratios[k] = reference[k] > 0.0 ? clamp (flux[c][k] / reference[k], 0.3, 5.0) : 1.0;

            // Before any curve exists, bins of centred components fall back to 1.
            updated[c] = suppressCentred (ratios, curve.empty() ? Row (longBins, 1.0) : curve[c], phases[c]);
        }

        if (curve.empty())
        {
            // The first counted iteration sets the curve outright, with its level as the weight.
            curve = updated;
            weight = level;
            return;
        }

        for (size_t c = 0; c < C; ++c)
            for (size_t k = 0; k < (size_t) longBins; ++k)
                curve[c][k] = (curve[c][k] * weight + updated[c][k] * level) / (level + weight);
        weight += level;
    }
};

void compareFrameByFrame (Settings const& settings, int numChannels, std::string const& name)
{
    Dereverberation engine;
    // Parameters are applied before prepare, as in the learning test.
    apply (settings, engine);
    prepare (engine, numChannels, rate);

    ReferenceCore reference (settings, numChannels);
    auto const spectra = spectraOf (testSignal (numChannels, 31));
    ASSERT_GT (spectra.size(), 100u);

    constexpr double tolerance = 1.0e-5;
    for (size_t f = 0; f < spectra.size(); ++f)
    {
        // Each spectrum goes to the engine and to the reference in the same order, so their states
        // move together frame by frame.
        auto const result = engine.process (spectra[f], Signal32(), false);
        reference.frame (spectra[f]);

        auto const shownInput = engine.getInputMagnitudes();
        auto const shownReverb = engine.getReverbMagnitudes();
        auto const shownOutput = engine.getOutputMagnitudes();

        for (int c = 0; c < numChannels; ++c)
        {
            auto const where = name + ", frame " + std::to_string (f) + ", channel " + std::to_string (c);
            // The engine's complex result is read as interleaved floats to match the layout of
            // weighted.
            ASSERT_LE (relativeError (reinterpret_cast<float const*> (result.getReadPointer (c)), reference.weighted[(size_t) c]), tolerance)
                << "weighted spectrum, " << where;
            ASSERT_LE (relativeError (shownInput.getReadPointer (c), reference.input[(size_t) c]), tolerance) << "input, " << where;
            ASSERT_LE (relativeError (shownReverb.getReadPointer (c), reference.reverb[(size_t) c]), tolerance) << "reverberation, " << where;
            ASSERT_LE (relativeError (shownOutput.getReadPointer (c), reference.output[(size_t) c]), tolerance) << "output, " << where;
        }

        // Without estimation both stay at the setting; with it, the engine must switch to the
        // estimate on the same frame as the reference.
        ASSERT_NEAR (engine.getParameterValue (Dereverberation::reverbTimeIndex), reference.reverbTime,
                     tolerance * reference.reverbTime) << name << ", frame " << f;
    }
}
} // namespace

TEST (DereverberationReference, CoreMatchesThePlainFormulasFrameByFrame)
{
    // The cases cover one and two channels, all four emphasis filters with boosts and cuts, 50 %
    // smoothing (13 taps), mixed dry and wet levels with a longer reverb time, and the estimator.
    Settings plain;

    Settings emphasis;
    emphasis.emphasis = true;
    emphasis.lowShelfDb = 4.0;
    emphasis.lowShelfHz = 300.0;
    emphasis.lowShelfSlope = 18.0;
    emphasis.lowMidDb = -3.0;
    emphasis.lowMidHz = 800.0;
    emphasis.lowMidOctaves = 1.5;
    emphasis.highMidDb = 5.0;
    emphasis.highMidHz = 3000.0;
    emphasis.highMidOctaves = 0.7;
    emphasis.highShelfDb = -6.0;
    emphasis.highShelfHz = 6000.0;
    emphasis.highShelfSlope = 24.0;

    Settings smoothing;
    smoothing.smoothingPercent = 50.0;

    Settings mixed;
    mixed.reverbTime = 2.5;
    mixed.inputReverbLevelDb = -6.0;
    mixed.dryDb = -3.0;
    mixed.wetOn = true;
    mixed.wetDb = -9.0;

    Settings estimating;
    estimating.estimate = true;

    struct Case
    {
        char const* name;
        Settings settings;
        int numChannels;
    };

    Case const cases[] = {
        { "mono", plain, 1 },
        { "stereo", plain, 2 },
        { "emphasis", emphasis, 2 },
        { "smoothing 50 %", smoothing, 1 },
        { "dry and reverb mixed", mixed, 2 },
        { "estimator", estimating, 1 },
        { "estimator, stereo", estimating, 2 },
    };

    for (auto const& c : cases)
        compareFrameByFrame (c.settings, c.numChannels, c.name);
}

TEST (DereverberationReference, LearningMatchesThePlainFormulasIterationByIteration)
{
    // ER mode "Estimate" on a room with strong early reflections, fed in blocks of 512: after
    // every block the learned curve and its weight are those of the reference.
    for (int numChannels : { 1, 2 })
    {
        auto input = testSignal (numChannels, 41);
        // Three echoes at 96, 211 and 389 samples, one of them inverted, added from an unchanged
        // copy of each channel so echoes do not feed on each other.
        int const delays[] = { 0, 96, 211, 389 };
        float const gains[] = { 1.0f, 0.6f, -0.45f, 0.35f };
        for (auto& channel : input)
        {
            auto const dry = channel;
            for (int r = 1; r < 4; ++r)
                for (size_t i = (size_t) delays[r]; i < channel.size(); ++i)
                    channel[i] += gains[r] * dry[i - (size_t) delays[r]];
        }

        Dereverberation engine;
        engine.getParameter (Dereverberation::erModeIndex)->setFromFloatValue (1.0f);
        prepare (engine, numChannels, rate);
        ReferenceLearning reference (numChannels);

        size_t fed = 0, nextStart = 0;
        int iterations = 0;
        for (; fed + 512 <= input.front().size(); fed += 512)
        {
            Signal32 block (numChannels, 512);
            for (int c = 0; c < numChannels; ++c)
                std::copy_n (input[(size_t) c].data() + fed, 512, block.getWritePointer (c));
            engine.process (block, false);

            // A long frame runs once all 8192 of its samples have been fed; starts advance by
            // 1024, the learning's hop, so a block of 512 brings either one iteration or none.
            for (; nextStart + ReferenceLearning::longSize <= fed + 512; nextStart += frameSize, ++iterations)
                reference.iteration (input, nextStart);

            auto const curve = engine.getEarlyReflectionMagnitudes();
            auto const where = std::to_string (numChannels) + " channels, after " + std::to_string (iterations) + " iterations";
            // The engine must have no curve exactly while the reference has none, that is until
            // the first iteration with nonzero level.
            ASSERT_EQ (curve.isEmpty(), reference.curve.empty()) << where;
            if (reference.curve.empty())
                continue;

            for (int c = 0; c < numChannels; ++c)
                ASSERT_LE (relativeError (curve.getReadPointer (c), reference.curve[(size_t) c]), 1.0e-5) << where << ", channel " << c;
            // The weight, the sum of levels, must match to 1e-5 of the reference's.
            ASSERT_NEAR (engine.getLearnedWeight(), reference.weight, 1.0e-5 * reference.weight) << where;
        }

        EXPECT_GT (iterations, 30) << numChannels;
    }
}
