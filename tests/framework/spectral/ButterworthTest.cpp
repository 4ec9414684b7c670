/*
 * Checks the magnitude curves that Butterworth evaluates for a list of frequencies against
 * formulas written out here in double precision. The low- and high-pass curves are compared with
 * an independent reference at fixed points and at landmarks. The low and high shelves are checked
 * as 1 + (G - 1) times a pass curve, and the peak filter at its centre and band edges. Each
 * evaluate call returns a one-channel Signal32 with one sample per frequency, and `at` reads from
 * that single row.
 */
#include "framework/spectral/Butterworth.h"

#include <gtest/gtest.h>

#include <cmath>

using velmo::audio::Butterworth;
using velmo::audio::Signal32;

namespace
{
    // Turns a level in decibels into a linear amplitude ratio, so 6 dB gives about 1.995.
    double db (double x) { return std::pow (10.0, x / 20.0); }

    // The pass magnitude written out independently, in double precision.
    double passReference (double x, double order, double resonanceDb)
    {
        // e is zero for a resonance of 0 dB, which leaves the plain 1 / sqrt(x^order + 1) curve;
        // at x = 1 the magnitude is 1 / sqrt(2 + e) = 10^(r/20) / sqrt(2).
        double const e = 2.0 / std::pow (10.0, resonanceDb / 10.0) - 2.0;
        return 1.0 / std::sqrt (std::pow (x, order) + e * std::pow (x, order / 2.0) + 1.0);
    }

    float at (Signal32 const& curve, int i) { return curve.getReadPointer (0)[i]; }

    std::vector<float> const frequencies { 20.0f, 100.0f, 500.0f, 1000.0f, 2000.0f, 8000.0f, 20000.0f };
}

TEST (Butterworth, PassFiltersFollowTheirFormula)
{
    struct Case { float cutoff, order, resonance; };
    // Orders 1 and 12 cover the extremes, 2.5 checks a fractional order, and the resonances of 6
    // and -3 dB check the middle term in both directions.
    for (auto const& c : { Case { 1000.0f, 1.0f, 0.0f }, Case { 1000.0f, 12.0f, 0.0f }, Case { 500.0f, 2.5f, 6.0f }, Case { 2000.0f, 4.0f, -3.0f } })
    {
        auto const low = Butterworth::evaluateLowPassFilter (frequencies, c.cutoff, c.order, c.resonance);
        auto const high = Butterworth::evaluateHighPassFilter (frequencies, c.cutoff, c.order, c.resonance);
        ASSERT_EQ (low.getNumOfChannels(), 1);
        ASSERT_EQ (low.getNumOfSamples(), (int) frequencies.size());

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            // The reference takes the squared frequency ratio; the high-pass curve is the low-pass
            // curve mirrored by inverting that ratio.
            double const ratio = frequencies[i] / c.cutoff;
            EXPECT_NEAR (at (low, (int) i), passReference (ratio * ratio, c.order, c.resonance), 1e-5) << frequencies[i];
            EXPECT_NEAR (at (high, (int) i), passReference (1.0 / (ratio * ratio), c.order, c.resonance), 1e-5) << frequencies[i];
        }
    }
}

TEST (Butterworth, PassFilterLandmarks)
{
    EXPECT_NEAR (at (Butterworth::evaluateLowPassFilter ({ 1000.0f }, 1000.0f, 1.0f, 0.0f), 0), 1.0 / std::sqrt (2.0), 1e-6);
    // With order 12 an octave above the cutoff gives x = 4, and 4^12 = 2^24, hence about -144 dB.
    EXPECT_NEAR (at (Butterworth::evaluateLowPassFilter ({ 2000.0f }, 1000.0f, 12.0f, 0.0f), 0), 1.0 / std::sqrt (1.0 + std::pow (2.0, 24.0)), 1e-9);
    EXPECT_FLOAT_EQ (at (Butterworth::evaluateLowPassFilter ({ 0.0f }, 1000.0f, 2.0f, 0.0f), 0), 1.0f);

    // Zero, negative and NaN frequencies are all expected to give zero from the high-pass curve,
    // while 1000 Hz lands on its -3 dB corner.
    auto const high = Butterworth::evaluateHighPassFilter ({ 0.0f, -5.0f, 1000.0f, std::nanf ("") }, 1000.0f, 2.0f, 0.0f);
    EXPECT_EQ (at (high, 0), 0.0f);
    EXPECT_EQ (at (high, 1), 0.0f);
    EXPECT_NEAR (at (high, 2), 1.0 / std::sqrt (2.0), 1e-6);
    EXPECT_EQ (at (high, 3), 0.0f);

    // A resonance of r dB puts the corner at r - 3.01 dB.
    EXPECT_NEAR (20.0 * std::log10 (at (Butterworth::evaluateLowPassFilter ({ 1000.0f }, 1000.0f, 2.0f, 6.0f), 0)), 6.0 - 3.0103, 1e-3);

    // An empty frequency list gives an empty curve rather than an error.
    EXPECT_EQ (Butterworth::evaluateLowPassFilter ({}, 1000.0f, 2.0f, 0.0f).getNumOfSamples(), 0);
    EXPECT_EQ (Butterworth::evaluatePeakFilter ({}, 6.0f, 1000.0f, 1.0f, 2.0f).getNumOfSamples(), 0);
}

TEST (Butterworth, ShelvesBoostAndCutSymmetrically)
{
    std::vector<float> const f { 1.0f, 1000.0f, 1.0e6f };
    // g is the linear gain of a 6 dB shelf, about 1.995; a -6 dB shelf should be its exact
    // reciprocal.
    double const g = db (6.0);

    auto const lowBoost = Butterworth::evaluateLowShelfFilter (f, 6.0f, 1000.0f, 1.0f, 0.0f);
    auto const lowCut = Butterworth::evaluateLowShelfFilter (f, -6.0f, 1000.0f, 1.0f, 0.0f);
    auto const highBoost = Butterworth::evaluateHighShelfFilter (f, 6.0f, 1000.0f, 1.0f, 0.0f);
    auto const highCut = Butterworth::evaluateHighShelfFilter (f, -6.0f, 1000.0f, 1.0f, 0.0f);

    EXPECT_NEAR (at (lowBoost, 0), g, 1e-4);
    // At the cutoff the pass curve is 1 / sqrt(2), so the shelf lies that fraction of the way from
    // 1 to G.
    EXPECT_NEAR (at (lowBoost, 1), 1.0 + (g - 1.0) / std::sqrt (2.0), 1e-5);
    EXPECT_NEAR (at (lowBoost, 2), 1.0, 2e-3); // first order: (G - 1) / 1000 left three decades away
    EXPECT_NEAR (at (highBoost, 0), 1.0, 2e-3);
    EXPECT_NEAR (at (highBoost, 1), 1.0 + (g - 1.0) / std::sqrt (2.0), 1e-5);
    EXPECT_NEAR (at (highBoost, 2), g, 1e-4);

    for (int i = 0; i < 3; ++i)
    {
        // Cutting by the same number of decibels mirrors the boost, so each cut sample must be the
        // reciprocal of the boost sample at the same frequency.
        EXPECT_NEAR (at (lowCut, i), 1.0 / at (lowBoost, i), 1e-6);
        EXPECT_NEAR (at (highCut, i), 1.0 / at (highBoost, i), 1e-6);
    }

    auto const flat = Butterworth::evaluateLowShelfFilter (frequencies, 0.0f, 1000.0f, 2.0f, 0.0f);
    for (int i = 0; i < flat.getNumOfSamples(); ++i)
        EXPECT_FLOAT_EQ (at (flat, i), 1.0f);
}

TEST (Butterworth, ShelfWithResonanceUsesTheTranslatedPassResonance)
{
    float const gain = 9.0f, resonance = 3.0f;
    double const d = db (gain) - 1.0;
    // k is chosen so that 1 + d * 10^(k/20) / sqrt(2) = 1 + (db(gain + resonance) - 1) / sqrt(2),
    // which makes the corner match a plain shelf of 12 dB.
    double const k = 20.0 * std::log10 ((db (gain + resonance) - 1.0) / d);
    auto const shelf = Butterworth::evaluateLowShelfFilter (frequencies, gain, 700.0f, 2.0f, resonance);

    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        double const ratio = frequencies[i] / 700.0;
        EXPECT_NEAR (at (shelf, (int) i), 1.0 + d * passReference (ratio * ratio, 2.0, k), 1e-4);
    }
}

TEST (Butterworth, PeakAtItsCentreAndBandEdges)
{
    for (float gain : { 12.0f, -12.0f, 3.0f })
    {
        float const centre = 1000.0f, octaves = 1.0f;
        // For one octave the upper edge is 1000 * 2^0.5, about 1414 Hz, and the lower edge about
        // 707 Hz.
        float const edge = centre * std::pow (2.0f, octaves / 2.0f);
        auto const peak = Butterworth::evaluatePeakFilter ({ centre, edge, centre / std::pow (2.0f, octaves / 2.0f), 10.0f, 1.0e6f }, gain, centre, octaves, 2.0f);

        double const g = db (std::abs (gain));
        double const atEdge = (g - 1.0) / std::sqrt (2.0) + 1.0; // w = 1 at the band edges

        // A cut is expected to mirror the boost of the same size as a reciprocal, at the centre
        // and at both edges.
        EXPECT_NEAR (at (peak, 0), gain > 0 ? g : 1.0 / g, 1e-5);
        EXPECT_NEAR (at (peak, 1), gain > 0 ? atEdge : 1.0 / atEdge, 1e-4);
        EXPECT_NEAR (at (peak, 2), gain > 0 ? atEdge : 1.0 / atEdge, 1e-4);
        EXPECT_NEAR (at (peak, 3), 1.0, 0.03); // (G - 1) / 141 at 10 Hz
        EXPECT_NEAR (at (peak, 4), 1.0, 0.01);
    }

    // A gain of 0 dB leaves the curve at exactly 1 everywhere, including at 0 Hz.
    auto const flat = Butterworth::evaluatePeakFilter ({ 0.0f, 100.0f, 1000.0f }, 0.0f, 1000.0f, 1.0f, 2.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (at (flat, i), 1.0f);

    // At 0 Hz even a 12 dB peak is expected to be exactly 1.
    EXPECT_FLOAT_EQ (at (Butterworth::evaluatePeakFilter ({ 0.0f }, 12.0f, 1000.0f, 1.0f, 2.0f), 0), 1.0f);
}
