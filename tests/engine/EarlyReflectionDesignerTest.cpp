/*
 * Tests the early-reflection designer, which turns a learned per-bin magnitude curve into either a
 * minimum-phase estimate of the room's early response or, for the filter, a band-limited inverse
 * of it. Helpers build flat curves or the curve of one reflection, and measure any response's
 * spectrum by direct summation. The tests cover empty inputs, clamping, the band-limit gains,
 * non-finite values, bin and channel adaptation, and building a FirFilter. The last test checks
 * both paths against a double-precision reference: clamp, optional inversion blended with flat,
 * cepstral minimum phase, inverse transform, then a half-cosine fade over half the long frame.
 */
#include "engine/EarlyReflectionDesigner.h"

#include "framework/spectral/FirFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using velmo::audio::EarlyReflectionDesigner;
using velmo::audio::FirFilter;
using velmo::audio::Signal32;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int longFrameSize = 8192;          // 8N at 48 kHz
// Half-spectrum bin count of the long frame: 8192 / 2 + 1 = 4097 bins, from 0 Hz to the Nyquist
// frequency.
constexpr int numBins = longFrameSize / 2 + 1;
// Every response the designer returns is half the long frame, 4096 samples here.
constexpr int responseLength = longFrameSize / 2;
constexpr double pi = 3.14159265358979323846;

Signal32 constantCurve (int numChannels, int bins, float value)
{
    // A flat curve's minimum-phase response is a single impulse whose height equals the value.
    return Signal32 (numChannels, bins, value);
}

/** The magnitude over the long frame's bins of a direct sound plus one reflection of gain g
    after d samples: |1 + g e^(-i w d)|. With |g| < 1 its minimum-phase response is exactly the
    two impulses.
*/
Signal32 singleReflectionCurve (int numChannels, float gain, int delay)
{
    Signal32 curve (numChannels, numBins);
    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = curve.getWritePointer (c);
        for (int k = 0; k < numBins; ++k)
        {
            // The bin's angle in radians per sample; bin 4096 of 8192 gives pi, the Nyquist
            // frequency.
            auto const w = 2.0 * pi * k / longFrameSize;
            // The magnitude swings between 1 - |g| and 1 + |g|; for g = 0.5 that is 0.5 to 1.5.
            out[k] = (float) std::abs (1.0 + (double) gain * std::polar (1.0, -w * delay));
        }
    }
    return curve;
}

/** The magnitude of the response's spectrum at one frequency (a direct sum, no window). */
double magnitudeAt (float const* response, int length, double frequency)
{
    std::complex<double> sum = 0.0;
    for (int j = 0; j < length; ++j)
        sum += (double) response[j] * std::polar (1.0, -2.0 * pi * frequency * j / sampleRate);
    return std::abs (sum);
}

void expectUnitImpulse (Signal32 const& response, float height, float tolerance)
{
    for (int c = 0; c < response.getNumOfChannels(); ++c)
    {
        auto const* h = response.getReadPointer (c);
        EXPECT_NEAR (h[0], height, tolerance) << "channel " << c;
        float largestRest = 0.0f;
        for (int j = 1; j < response.getNumOfSamples(); ++j)
            largestRest = std::max (largestRest, std::abs (h[j]));
        EXPECT_LT (largestRest, tolerance) << "channel " << c;
    }
}

EarlyReflectionDesigner::Settings wideBand (float gainDb = 0.0f)
{
    // The fields are gain in dB, low cut and high cut, in that order (named gainDb, lowCutHz and
    // highCutHz further down); 20 Hz to 24 kHz spans the whole range at 48 kHz.
    return { gainDb, 20.0f, 24000.0f };
}
} // namespace

TEST (EarlyReflectionDesignerTest, NothingLearnedGivesNoResponseAndNoFilter)
{
    EarlyReflectionDesigner designer;
    EXPECT_TRUE (designer.getImpulseResponseEstimate ({}, longFrameSize, sampleRate, false, {}).isEmpty());
    EXPECT_TRUE (designer.getImpulseResponseEstimate ({}, longFrameSize, sampleRate, true, {}).isEmpty());
    // A curve whose channels hold zero bins counts as nothing learned, just like a
    // default-constructed one.
    EXPECT_TRUE (designer.getImpulseResponseEstimate (Signal32 (2, 0), longFrameSize, sampleRate, true, {}).isEmpty());
    // A long frame of one sample gives an empty result even though the curve is full.
    EXPECT_TRUE (designer.getImpulseResponseEstimate (constantCurve (1, numBins, 1.0f), 1, sampleRate, true, {}).isEmpty());

    auto filter = std::make_unique<FirFilter>();
    // With an empty curve, updateFilter must release a filter that already exists, leaving the
    // pointer null.
    designer.updateFilter (filter, {}, longFrameSize, sampleRate, {});
    EXPECT_EQ (filter, nullptr);
}

TEST (EarlyReflectionDesignerTest, FlatCurveOfOneGivesAUnitImpulseBothWays)
{
    EarlyReflectionDesigner designer;
    for (bool forFilter : { false, true })
    {
        auto const response = designer.getImpulseResponseEstimate (constantCurve (2, numBins, 1.0f), longFrameSize,
                                                                   sampleRate, forFilter, EarlyReflectionDesigner::Settings {});
        ASSERT_EQ (response.getNumOfChannels(), 2);
        ASSERT_EQ (response.getNumOfSamples(), responseLength);
        expectUnitImpulse (response, 1.0f, 1.0e-4f);
    }
}

TEST (EarlyReflectionDesignerTest, FlatCurveOfTwoGivesTwiceOrHalfAnImpulse)
{
    EarlyReflectionDesigner designer;
    auto const curve = constantCurve (1, numBins, 2.0f);

    expectUnitImpulse (designer.getImpulseResponseEstimate (curve, longFrameSize, sampleRate, false, wideBand()), 2.0f, 1.0e-4f);

    // With the band limits at the ends of the band the correction is 1/2 nearly everywhere; the
    // few bins near 0 Hz and the Nyquist frequency where it blends back to flat spread a little.
    expectUnitImpulse (designer.getImpulseResponseEstimate (curve, longFrameSize, sampleRate, true, wideBand()), 0.5f, 0.02f);
}

TEST (EarlyReflectionDesignerTest, CurveIsLimitedToSixteenDecibels)
{
    EarlyReflectionDesigner designer;
    struct Case { float value; float limit; };
    for (auto const& row : { Case { 100.0f, EarlyReflectionDesigner::maximumMagnitude },
                             Case { 0.001f, EarlyReflectionDesigner::minimumMagnitude },
                             Case { 0.0f, EarlyReflectionDesigner::minimumMagnitude } })
    {
        auto const response = designer.getImpulseResponseEstimate (constantCurve (1, numBins, row.value), longFrameSize,
                                                                   sampleRate, false, wideBand());
        // 100 clamps down to the maximum magnitude; both 0.001 and 0 clamp up to the minimum, so a
        // zero never reaches a logarithm.
        expectUnitImpulse (response, row.limit, 1.0e-4f);
    }
}

TEST (EarlyReflectionDesignerTest, EstimateOfOneReflectionIsItsMinimumPhaseResponse)
{
    EarlyReflectionDesigner designer;
    constexpr int delay = 100;
    constexpr float gain = 0.5f;
    auto const response = designer.getImpulseResponseEstimate (singleReflectionCurve (2, gain, delay), longFrameSize,
                                                               sampleRate, false, wideBand());
    ASSERT_EQ (response.getNumOfSamples(), responseLength);

    // The designer fades its response by a half cosine over responseLength; at 100 of 4096 samples
    // that is about 0.9985, so the reflection should read about 0.4993.
    auto const fade = (float) (0.5 + 0.5 * std::cos (pi * delay / responseLength));
    for (int c = 0; c < 2; ++c)
    {
        auto const* h = response.getReadPointer (c);
        EXPECT_NEAR (h[0], 1.0f, 2.0e-3f);
        EXPECT_NEAR (h[delay], gain * fade, 2.0e-3f);

        float largestRest = 0.0f;
        // Energy anywhere except at 0 and at the delay would mean the response is not minimum
        // phase.
        for (int j = 1; j < responseLength; ++j)
            if (j != delay)
                largestRest = std::max (largestRest, std::abs (h[j]));
        EXPECT_LT (largestRest, 2.0e-3f) << "energy before or between the reflections: not minimum phase";
    }
}

TEST (EarlyReflectionDesignerTest, CorrectionFilterFlattensTheLearnedColouringInsideTheBand)
{
    EarlyReflectionDesigner designer;
    constexpr int delay = 37;
    constexpr float gain = 0.45f;
    auto const filter = designer.getImpulseResponseEstimate (singleReflectionCurve (1, gain, delay), longFrameSize,
                                                             sampleRate, true, { 0.0f, 100.0f, 16000.0f });
    ASSERT_EQ (filter.getNumOfSamples(), responseLength);

    // The room's early part (direct sound plus the reflection) followed by the filter.
    std::vector<float> combined ((size_t) responseLength + delay, 0.0f);
    // Convolves the filter with direct sound plus one reflection: h plus g times h shifted by
    // delay; the extra delay samples hold the shifted tail.
    auto const* h = filter.getReadPointer (0);
    for (int j = 0; j < responseLength; ++j)
    {
        combined[(size_t) j] += h[j];
        combined[(size_t) (j + delay)] += gain * h[j];
    }

    // Inside the band the colouring (up to +3.2 dB and -5.2 dB) is gone; outside it stays.
    for (double frequency : { 400.0, 1000.0, 1297.3, 2000.0, 5000.0, 7000.0, 11000.0 })
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (combined.data(), (int) combined.size(), frequency)), 0.0, 0.5)
            << frequency << " Hz";

    // Above the high cut the filter passes audio unchanged, so the room's own magnitude should
    // come through at 22 kHz.
    auto const roomAtNyquistSide = std::abs (1.0 + (double) gain * std::polar (1.0, -2.0 * pi * 22000.0 * delay / sampleRate));
    EXPECT_NEAR (magnitudeAt (combined.data(), (int) combined.size(), 22000.0), roomAtNyquistSide, 0.05);
}

TEST (EarlyReflectionDesignerTest, FilterGainBlendsTheCorrectionWithFlat)
{
    // At -8 dB the pass band gets 0.398 / curve + 0.602: with a curve of 2 that is 0.801.
    EarlyReflectionDesigner designer;
    auto const response = designer.getImpulseResponseEstimate (constantCurve (1, numBins, 2.0f), longFrameSize,
                                                               sampleRate, true, { -8.0f, 20.0f, 24000.0f });
    auto const expected = std::pow (10.0, -8.0 / 20.0) * 0.5 + (1.0 - std::pow (10.0, -8.0 / 20.0));
    // These frequencies are far from both corners, so the band limits barely change the gain e.
    for (double frequency : { 200.0, 1000.0, 8000.0 })
        EXPECT_NEAR (magnitudeAt (response.getReadPointer (0), responseLength, frequency), expected, 0.01) << frequency;
}

TEST (EarlyReflectionDesignerTest, BandLimitsAtTheirCornersAndAtZero)
{
    // The first list holds frequencies in Hz; the result holds one gain per frequency.
    auto const limits = EarlyReflectionDesigner::getBandLimits ({ 0.0f, 100.0f, 1000.0f, 20000.0f }, { -6.0f, 100.0f, 20000.0f });
    ASSERT_EQ (limits.getNumOfSamples(), 4);
    auto const gain = std::pow (10.0f, -6.0f / 20.0f);
    auto const* e = limits.getReadPointer (0);
    // The high pass is defined as exactly 0 at 0 Hz.
    EXPECT_EQ (e[0], 0.0f);
    // At a corner the ratio term is 1, so the gain is divided by sqrt 2 (-3 dB); 1000 Hz is far
    // from both corners and gets the plain gain of -6 dB, about 0.501.
    EXPECT_NEAR (e[1], gain / std::sqrt (2.0f), 1.0e-3f);
    EXPECT_NEAR (e[2], gain, 1.0e-4f);
    EXPECT_NEAR (e[3], gain / std::sqrt (2.0f), 1.0e-3f);

    // 72 dB per octave outside the band.
    auto const octaveBelow = EarlyReflectionDesigner::getBandLimits ({ 50.0f }, { 0.0f, 100.0f, 20000.0f });
    // By the formula in referenceResponse, one octave below gives (100 / 50)^24 = 2^24 under the
    // root, so a gain of about 2^-12, or -72.2 dB.
    EXPECT_NEAR (20.0f * std::log10 (octaveBelow.getReadPointer (0)[0]), -72.2f, 0.2f);

    EXPECT_EQ (EarlyReflectionDesigner::getBandLimits ({}, {}).getNumOfSamples(), 0);
}

TEST (EarlyReflectionDesignerTest, ValuesThatAreNotFiniteColourNothing)
{
    EarlyReflectionDesigner designer;
    auto curve = constantCurve (2, numBins, 1.0f);
    auto* c0 = curve.getWritePointer (0);
    c0[10] = std::numeric_limits<float>::quiet_NaN();
    c0[11] = std::numeric_limits<float>::infinity();
    // NaN, +inf and -inf sit in different bins and channels; the output must still be a unit
    // impulse, so each of them counts as flat.
    curve.getWritePointer (1)[12] = -std::numeric_limits<float>::infinity();

    for (bool forFilter : { false, true })
        expectUnitImpulse (designer.getImpulseResponseEstimate (curve, longFrameSize, sampleRate, forFilter, wideBand()),
                           1.0f, 1.0e-4f);
}

TEST (EarlyReflectionDesignerTest, CurveOfAnotherBinCountIsResampledNotOverrun)
{
    // A curve stored at another frame size: every length comes from the long frame in use.
    EarlyReflectionDesigner designer;
    // These stored counts fall below and above 4097; once resampled, a flat curve stays flat, and
    // the length follows the long frame, not the curve.
    for (int storedBins : { 2, 100, 2049, 8193 })
    {
        auto const response = designer.getImpulseResponseEstimate (constantCurve (2, storedBins, 2.0f), longFrameSize,
                                                                   sampleRate, false, wideBand());
        ASSERT_EQ (response.getNumOfChannels(), 2);
        ASSERT_EQ (response.getNumOfSamples(), responseLength) << storedBins;
        expectUnitImpulse (response, 2.0f, 1.0e-4f);
    }

    // A smaller long frame (a lower sample rate) with a curve of the larger one.
    auto const small = designer.getImpulseResponseEstimate (constantCurve (1, numBins, 1.0f), 2048, 11025.0, true, {});
    EXPECT_EQ (small.getNumOfSamples(), 1024);
}

TEST (EarlyReflectionDesignerTest, AdaptBinCountInterpolatesOverTheSameBand)
{
    Signal32 ramp (1, 5);
    auto* r = ramp.getWritePointer (0);
    for (int k = 0; k < 5; ++k)
        r[k] = (float) k;                      // 0 1 2 3 4

    // Linear interpolation over the same 0-to-Nyquist span: 9 bins over a ramp of 0 to 4 land on
    // halves, k * 0.5.
    auto const finer = EarlyReflectionDesigner::adaptBinCount (ramp, 9);
    ASSERT_EQ (finer.getNumOfSamples(), 9);
    for (int k = 0; k < 9; ++k)
        EXPECT_FLOAT_EQ (finer.getReadPointer (0)[k], 0.5f * (float) k);

    // With 3 bins, the points fall on stored bins 0, 2 and 4.
    auto const coarser = EarlyReflectionDesigner::adaptBinCount (ramp, 3);
    ASSERT_EQ (coarser.getNumOfSamples(), 3);
    EXPECT_FLOAT_EQ (coarser.getReadPointer (0)[0], 0.0f);
    EXPECT_FLOAT_EQ (coarser.getReadPointer (0)[1], 2.0f);
    EXPECT_FLOAT_EQ (coarser.getReadPointer (0)[2], 4.0f);

    // A single bin takes bin 0's value.
    auto const single = EarlyReflectionDesigner::adaptBinCount (ramp, 1);
    EXPECT_FLOAT_EQ (single.getReadPointer (0)[0], 0.0f);

    auto const same = EarlyReflectionDesigner::adaptBinCount (ramp, 5);
    // At an unchanged count, the result shares the input's storage rather than copying it.
    EXPECT_EQ (same.getReadPointer (0), ramp.getReadPointer (0));
    EXPECT_TRUE (EarlyReflectionDesigner::adaptBinCount ({}, 5).isEmpty());
}

TEST (EarlyReflectionDesignerTest, AdaptChannelCountCopiesOrAverages)
{
    auto const mono = constantCurve (1, 7, 3.0f);
    // Going from one channel to several copies the channel into each.
    auto const stereo = EarlyReflectionDesigner::adaptChannelCount (mono, 2);
    ASSERT_EQ (stereo.getNumOfChannels(), 2);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ (stereo.getReadPointer (c)[k], 3.0f);

    Signal32 pair (2, 7);
    for (int k = 0; k < 7; ++k)
    {
        pair.getWritePointer (0)[k] = 1.0f;
        pair.getWritePointer (1)[k] = (float) k;
    }
    // Going from two channels to one averages them: bin k gets (1 + k) / 2.
    auto const mean = EarlyReflectionDesigner::adaptChannelCount (pair, 1);
    ASSERT_EQ (mean.getNumOfChannels(), 1);
    for (int k = 0; k < 7; ++k)
        EXPECT_FLOAT_EQ (mean.getReadPointer (0)[k], 0.5f * (1.0f + (float) k));

    // At an unchanged channel count the storage is shared, and a target of 0 keeps the curve's own
    // channels.
    EXPECT_EQ (EarlyReflectionDesigner::adaptChannelCount (pair, 2).getReadPointer (1), pair.getReadPointer (1));
    EXPECT_EQ (EarlyReflectionDesigner::adaptChannelCount (pair, 0).getNumOfChannels(), 2);
    EXPECT_TRUE (EarlyReflectionDesigner::adaptChannelCount ({}, 2).isEmpty());
}

TEST (EarlyReflectionDesignerTest, UpdateFilterBuildsAFilterThatCorrectsTheRoom)
{
    EarlyReflectionDesigner designer;
    std::unique_ptr<FirFilter> filter;
    constexpr int delay = 48;
    constexpr float gain = 0.5f;
    // Starting from a null pointer, updateFilter must create a filter.
    designer.updateFilter (filter, singleReflectionCurve (1, gain, delay), longFrameSize, sampleRate, wideBand());
    ASSERT_NE (filter, nullptr);

    // A click through the room's early part, then through the filter, in blocks of 512.
    constexpr int length = 4 * 512;
    Signal32 input (1, length, 0.0f);
    // The input is the room's early part itself: the click plus its reflection, so a perfect
    // correction would leave the click alone.
    input.getWritePointer (0)[0] = 1.0f;
    input.getWritePointer (0)[delay] = gain;

    std::vector<float> output;
    for (int start = 0; start < length; start += 512)
    {
        auto const block = input.extractSection (start, 512);
        // The filter is fed block by block, so its state must carry across block edges; front()
        // takes the first output signal.
        auto const result = filter->processMultiple (block).front();
        output.insert (output.end(), result.getReadPointer (0), result.getReadPointer (0) + 512);
    }

    // What comes out is close to the click alone inside the band.
    for (double frequency : { 300.0, 1000.0, 3000.0, 9000.0 })
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (output.data(), length, frequency)), 0.0, 0.5) << frequency;

    // An empty curve removes the filter it built above.
    designer.updateFilter (filter, {}, longFrameSize, sampleRate, wideBand());
    EXPECT_EQ (filter, nullptr);
}

namespace
{
/** An in-place complex FFT of a power-of-two length in double precision (unscaled; inverse
    with sign +1). */
void plainFft (std::vector<std::complex<double>>& a, bool inverse)
{
    auto const n = a.size();
    // Bit-reversal permutation: j steps through bit-reversed indices by adding one with the carry
    // moving down from the top bit; for n = 8, i = 1 pairs with 4 and i = 3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once.
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Butterfly stages of length 2, 4 ... n; the angle's sign sets forward (-1) or inverse (+1),
    // and no 1/n scaling is applied.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        auto const angle = 2.0 * 3.141592653589793 / (double) length * (inverse ? 1.0 : -1.0);
        for (size_t i = 0; i < n; i += length)
            for (size_t j = 0; j < length / 2; ++j)
            {
                auto const w = std::polar (1.0, angle * (double) j);
                auto const u = a[i + j];
                auto const v = a[i + j + length / 2] * w;
                a[i + j] = u + v;
                a[i + j + length / 2] = u - v;
            }
    }
}

/** The real signal of n samples whose half spectrum (bins 0 ... n/2) is given, unscaled; the
    imaginary parts of the first and the last bin do not count. */
std::vector<double> realInverse (std::vector<std::complex<double>> half, size_t n)
{
    // A real signal's DC and Nyquist bins are real, so their imaginary parts are dropped.
    half.front().imag (0.0);
    half.back().imag (0.0);
    std::vector<std::complex<double>> full (n);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        full[k] = half[k];
        if (k > 0 && k < n / 2)
            full[n - k] = std::conj (half[k]);
    }
    plainFft (full, true);
    std::vector<double> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = full[i].real();
    return out;
}

/** The minimum-phase response of a magnitude curve (limited to +-16 dB; for the filter, its
    inverse blended with flat by the band limits), faded out by a half cosine over half the
    long frame. */
std::vector<double> referenceResponse (std::vector<double> curve, int longFrameSize, double sampleRate, bool forFilter,
                                       double gainDb, double lowCut, double highCut)
{
    auto const bins = curve.size();
    // A half spectrum of bins values covers n = 2 (bins - 1) samples: 513 bins give 1024.
    auto const n = 2 * (bins - 1);
    for (size_t k = 0; k < bins; ++k)
    {
        // 0.158489317 and 6.30957365 are 10^(-16/20) and 10^(16/20), the +-16 dB limits.
        auto m = std::min (std::max (curve[k], 0.158489317), 6.30957365);
        if (forFilter)
        {
            auto const f = (double) k * sampleRate / longFrameSize;
            // A squared ratio raised to the 12th power: the gain is 1/sqrt 2 at the corner, and 0
            // at 0 Hz, where the ratio would divide by zero.
            auto const highPass = f > 0.0 ? 1.0 / std::sqrt (std::pow ((lowCut / f) * (lowCut / f), 12.0) + 1.0) : 0.0;
            auto const lowPass = 1.0 / std::sqrt (std::pow ((f / highCut) * (f / highCut), 12.0) + 1.0);
            auto const e = std::pow (10.0, gainDb / 20.0) * highPass * lowPass;
            // With e = 1 the bin gets the full inverse 1/m; with e = 0 it stays flat at 1.
            m = e / m + (1.0 - e);
        }
        curve[k] = m;
    }

    // The phase: the negative Hilbert transform of ln M along the bins, through the cepstrum
    // of the even extension of ln (M / n).
    std::vector<std::complex<double>> x (n);
    for (size_t k = 0; k < bins; ++k)
        x[k] = std::log (std::max (curve[k] / (double) n, 1.0e-10));
    // Mirroring bins 1 ... bins-2 into n-k makes the sequence even, so its FFT is the real
    // cepstrum times n.
    for (size_t k = 1; k + 1 < bins; ++k)
        x[n - k] = x[k];
    plainFft (x, false);
    std::vector<std::complex<double>> z (bins);
    // z holds i times the cepstrum c_k for k >= 1; with its mirror, the inverse sums -2 c_k sin(2
    // pi k m / n), the minimum phase of M, while bin 0 and the Nyquist bin drop out.
    for (size_t k = 1; k < bins; ++k)
        z[k] = x[k] * std::complex<double> (0.0, 1.0 / (double) n);
    auto const phase = realInverse (z, n);

    std::vector<std::complex<double>> spectrum (bins);
    for (size_t k = 0; k < bins; ++k)
        spectrum[k] = std::polar (curve[k], phase[k]);
    auto const h = realInverse (spectrum, n);

    auto const half = (size_t) longFrameSize / 2;
    std::vector<double> out (half);
    for (size_t j = 0; j < half; ++j)
        out[j] = h[j] * (0.5 + 0.5 * std::cos (3.141592653589793 * (double) j / (double) half)) / (double) n;
    return out;
}
} // namespace

TEST (EarlyReflectionDesignerTest, ResponsesMatchThePlainFormulas)
{
    // A coloured curve (bumps of up to +-20 dB, partly beyond the +-16 dB limit) at 8 kHz with a
    // long frame of 1024 samples, with and without the filter's inversion and band limits,
    // against the formulas written out in double precision.
    constexpr int longFrameSize = 1024;
    constexpr double sampleRate = 8000.0;
    constexpr int bins = longFrameSize / 2 + 1;

    std::vector<double> curve (bins);
    Signal32 stored (1, bins);
    for (int k = 0; k < bins; ++k)
    {
        // The bumps reach +-20 dB, so parts of the curve are clamped at +-16 dB.
        auto const db = 20.0 * std::sin (k * 0.037) * std::cos (k * 0.011 + 0.4);
        stored.getWritePointer (0)[k] = (float) std::pow (10.0, db / 20.0);
        // The reference reads back the float-rounded value, so both sides start from the same
        // magnitudes.
        curve[(size_t) k] = stored.getReadPointer (0)[k];
    }

    EarlyReflectionDesigner::Settings settings;
    settings.gainDb = -3.0f;
    settings.lowCutHz = 200.0f;
    settings.highCutHz = 2500.0f;

    for (auto forFilter : { false, true })
    {
        // A fresh designer for each path, so nothing from the first case carries into the second.
        EarlyReflectionDesigner designer;
        auto const response = designer.getImpulseResponseEstimate (stored, longFrameSize, sampleRate, forFilter, settings);
        auto const expected = referenceResponse (curve, longFrameSize, sampleRate, forFilter, settings.gainDb,
                                                 settings.lowCutHz, settings.highCutHz);
        ASSERT_EQ (response.getNumOfSamples(), (int) expected.size());

        double largest = 0.0, difference = 0.0;
        for (size_t j = 0; j < expected.size(); ++j)
        {
            largest = std::max (largest, std::abs (expected[j]));
            difference = std::max (difference, std::abs (response.getReadPointer (0)[j] - expected[j]));
        }
        // The largest error, measured relative to the largest reference sample, must stay within
        // 1e-5.
        EXPECT_LE (difference / largest, 1.0e-5) << (forFilter ? "filter" : "estimate");
    }
}
