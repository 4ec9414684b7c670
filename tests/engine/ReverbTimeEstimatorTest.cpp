#include "EngineTestHelpers.h"
#include "engine/ReverbTimeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using velmo::audio::AudioFormat;
using velmo::audio::ReverbTimeEstimator;
using velmo::audio::Signal32;
using velmo::test::makeFormat;

namespace
{
/** A spectrum with a fixed, uneven shape (as a real room's would be) at a given level. */
Signal32 shapedFrame (std::vector<float> const& shape, int numChannels, float level)
{
    Signal32 frame (numChannels, (int) shape.size());
    for (int c = 0; c < numChannels; ++c)
        for (size_t k = 0; k < shape.size(); ++k)
            frame.getWritePointer (c)[k] = shape[k] * level * (c == 0 ? 1.0f : 0.7f);
    return frame;
}

std::vector<float> randomShape (int numBins, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> spread (0.2f, 3.0f);
    std::vector<float> shape ((size_t) numBins);
    for (auto& s : shape)
        s = spread (random);
    return shape;
}

constexpr double rate = 48000.0;
constexpr int frameSize = 1024;
constexpr int numBins = frameSize / 2 + 1;
constexpr int hop = frameSize / 2;
} // namespace

TEST (ReverbTimeEstimator, SetUpFollowsTheSampleRate)
{
    struct Case { double fs; int n; int ringLength; int bandStart; int bandEnd; };
    Case const cases[] = {
        { 8000.0, 128, 26, 16, 65 },
        { 32000.0, 512, 26, 16, 160 },
        { 44100.0, 1024, 18, 23, 232 },
        { 48000.0, 1024, 18, 21, 213 },
        { 96000.0, 2048, 18, 21, 213 },
    };

    for (auto const& c : cases)
    {
        ReverbTimeEstimator estimator;
        estimator.configure (makeFormat (2, c.fs), c.n / 2 + 1, c.n / 2);
        EXPECT_EQ (estimator.getRingLength(), c.ringLength) << c.fs;
        EXPECT_EQ (estimator.getBandStart(), c.bandStart) << c.fs;
        EXPECT_EQ (estimator.getBandEnd(), c.bandEnd) << c.fs;
        EXPECT_EQ (estimator.getHistogram().size(), 120u);
        EXPECT_FLOAT_EQ (estimator.getEstimate(), 0.1f);
    }
}

TEST (ReverbTimeEstimator, ExponentialDecayGivesItsReverbTime)
{
    // A free decay of a fixed spectrum at 60 dB per rt60 seconds: every frame is an even
    // fall, whatever its depth, and the estimate is the true time to the histogram's 0.1 s.
    // (Comparing the halves' sums instead of their energy per frame would read 3 s as 3.9 s,
    // and a shape distance that keeps the level would never accept rooms this short.)
    auto const shape = randomShape (numBins, 7);

    for (auto rt60 : { 0.3, 0.6, 1.0, 2.0, 3.0, 6.0 })
    {
        ReverbTimeEstimator estimator;
        estimator.configure (makeFormat (2, rate), numBins, hop);

        auto const perHop = std::pow (10.0, -3.0 * hop / rate / rt60);   // amplitude per hop
        auto level = 1.0;
        float result = 0.0f;

        for (int frame = 0; frame < 200 && level > 1e-4; ++frame, level *= perHop)
            result = estimator.process (shapedFrame (shape, 2, (float) level));

        // The halves lie 9.5 hops (0.101 s) apart at 48 kHz, so long times read about 1 % short.
        EXPECT_NEAR (result, rt60, 0.051 + 0.015 * rt60) << rt60;
        EXPECT_LT (estimator.getLastDistance(), 1e-3f) << rt60;
    }
}

TEST (ReverbTimeEstimator, SteadyOrRisingInputAddsNothing)
{
    auto const shape = randomShape (numBins, 3);

    for (auto growth : { 1.0, 1.05 })
    {
        ReverbTimeEstimator estimator;
        estimator.configure (makeFormat (1, rate), numBins, hop);
        auto level = 0.01;

        for (int frame = 0; frame < 100; ++frame, level *= growth)
            EXPECT_FLOAT_EQ (estimator.process (shapedFrame (shape, 1, (float) level)), 0.1f);

        for (auto h : estimator.getHistogram())
            EXPECT_EQ (h, 0.0f);
    }
}

TEST (ReverbTimeEstimator, UnevenFallIsNoCandidate)
{
    // The low half of the band falls, the high half stays: the energy falls, but not evenly.
    ReverbTimeEstimator estimator;
    estimator.configure (makeFormat (1, rate), numBins, hop);
    auto const shape = randomShape (numBins, 5);
    auto const middle = (estimator.getBandStart() + estimator.getBandEnd()) / 2;
    auto level = 1.0f;

    for (int frame = 0; frame < 60; ++frame, level *= 0.8f)
    {
        auto spectrum = shapedFrame (shape, 1, 1.0f);
        for (int k = 0; k < middle; ++k)
            spectrum.getWritePointer (0)[k] *= level;
        estimator.process (spectrum);
    }

    for (auto h : estimator.getHistogram())
        EXPECT_EQ (h, 0.0f);
    EXPECT_FLOAT_EQ (estimator.getEstimate(), 0.1f);
}

TEST (ReverbTimeEstimator, VerySlowFallIsDropped)
{
    // Less than about 0.5 dB between the halves is a time beyond the histogram.
    ReverbTimeEstimator estimator;
    estimator.configure (makeFormat (1, rate), numBins, hop);
    auto const shape = randomShape (numBins, 11);
    auto const perHop = std::pow (10.0, -3.0 * hop / rate / 20.0);
    auto level = 1.0;

    for (int frame = 0; frame < 100; ++frame, level *= perHop)
        estimator.process (shapedFrame (shape, 1, (float) level));

    EXPECT_FLOAT_EQ (estimator.getEstimate(), 0.1f);
}

TEST (ReverbTimeEstimator, QuietFramesAndSilenceAreSafe)
{
    ReverbTimeEstimator estimator;
    estimator.configure (makeFormat (2, rate), numBins, hop);
    auto const shape = randomShape (numBins, 13);

    // Below -90 dB nothing counts; silence after sound leaves finite numbers.
    for (int frame = 0; frame < 40; ++frame)
        estimator.process (shapedFrame (shape, 2, 1e-7f * std::pow (0.7f, (float) frame)));
    EXPECT_FLOAT_EQ (estimator.getEstimate(), 0.1f);

    for (int frame = 0; frame < 10; ++frame)
        estimator.process (shapedFrame (shape, 2, 1.0f));
    for (int frame = 0; frame < 40; ++frame)
        EXPECT_TRUE (std::isfinite (estimator.process (Signal32 (2, numBins, 0.0f))));

    // A spectrum of the wrong shape is ignored.
    EXPECT_TRUE (std::isfinite (estimator.process (Signal32 (1, 17, 1.0f))));
}

TEST (ReverbTimeEstimator, ResetEmptiesTheHistogram)
{
    ReverbTimeEstimator estimator;
    estimator.configure (makeFormat (1, rate), numBins, hop);
    auto const shape = randomShape (numBins, 17);
    auto level = 1.0f;

    for (int frame = 0; frame < 60; ++frame, level *= 0.9f)
        estimator.process (shapedFrame (shape, 1, level));
    EXPECT_GT (estimator.getEstimate(), 0.2f);

    estimator.reset();
    EXPECT_FLOAT_EQ (estimator.getEstimate(), 0.1f);

    // An unconfigured estimator stays idle.
    ReverbTimeEstimator idle;
    EXPECT_FLOAT_EQ (idle.process (shapedFrame (shape, 1, 1.0f)), 0.1f);
}
