#include "EngineTestHelpers.h"
#include "TestSignals.h"
#include "engine/ReverbTimeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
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

TEST (ReverbTimeEstimator, SwingsOfASteadySoundAreNoCandidates)
{
    // An even fall of any depth between the halves looks like a decay; only its distance below
    // the recent peak tells a sound that swings from one that has stopped. Swings of +-3 dB and
    // +-6 dB at 0.5 Hz over 10 s give nothing.
    auto const shape = randomShape (numBins, 19);

    for (auto swingDb : { 3.0, 6.0 })
    {
        ReverbTimeEstimator estimator;
        estimator.configure (makeFormat (1, rate), numBins, hop);

        for (int frame = 0; frame < 940; ++frame)
        {
            auto const t = frame * hop / rate;
            auto const level = std::pow (10.0, swingDb * std::sin (2.0 * 3.141592653589793 * 0.5 * t) / 20.0);
            estimator.process (shapedFrame (shape, 1, 0.01f * (float) level));
        }

        EXPECT_FALSE (estimator.hasFoundDecays()) << swingDb;
        EXPECT_FLOAT_EQ (estimator.getEstimate(), 0.1f) << swingDb;
    }
}

TEST (ReverbTimeEstimator, CandidatesStartTenDecibelsBelowTheRecentPeak)
{
    // A steady sound, then its free decay at 60 dB per second: the newer half (the last 9
    // frames) lags the current frame, so nothing counts while the current frame is less than
    // 10 dB down, and candidates come before it is 20 dB down.
    auto const shape = randomShape (numBins, 23);
    ReverbTimeEstimator estimator;
    estimator.configure (makeFormat (1, rate), numBins, hop);

    for (int frame = 0; frame < 40; ++frame)
        estimator.process (shapedFrame (shape, 1, 0.1f));

    auto const perHop = std::pow (10.0, -3.0 * hop / rate / 1.0);
    auto level = 1.0;
    for (int frame = 0; frame < 60; ++frame)
    {
        level *= perHop;
        estimator.process (shapedFrame (shape, 1, 0.1f * (float) level));
        auto const downDb = -20.0 * std::log10 (level);

        if (downDb <= 10.0)
        {
            ASSERT_FALSE (estimator.hasFoundDecays()) << downDb << " dB down";
        }
        if (downDb >= 20.0)
        {
            ASSERT_TRUE (estimator.hasFoundDecays()) << downDb << " dB down";
        }
    }

    EXPECT_NEAR (estimator.getEstimate(), 1.0f, 0.05f);
}

namespace
{
/** The engine's estimate, with "Estimate reverb time" on, after a mono signal at 48 kHz. */
float estimateOf (std::vector<float> const& signal, velmo::audio::Dereverberation& engine)
{
    velmo::test::setParameter (engine, velmo::audio::Dereverberation::estimateReverbTimeIndex, 1.0f);
    velmo::test::runAlignedMono (engine, signal);
    return engine.getParameterValue (velmo::audio::Dereverberation::reverbTimeIndex);
}

std::vector<float> inRoom (std::vector<float> const& dry, double rt60)
{
    return velmo::test::convolve (dry, velmo::test::makeRoomResponse (rt60, 0.0, rate));
}

/** Noise and tone bursts of 0.4 s in a room, each followed by a gap of max(1, 1.3 rt60) s. */
std::vector<float> burstsInRoom (double rt60, double seconds)
{
    using velmo::test::Burst;
    using velmo::test::BurstKind;
    std::vector<Burst> bursts;
    auto const gap = std::max (1.0, 1.3 * rt60);
    int i = 0;
    for (auto t = 0.1; t + 0.4 < seconds; t += 0.4 + gap)
        bursts.push_back ({ i++ % 2 == 0 ? BurstKind::noise : BurstKind::harmonic, t, 0.4 });
    return inRoom (velmo::test::makeDrySignal (bursts, seconds, rate).samples, rt60);
}

std::vector<float> swinging (std::vector<float> signal, double swingDb, double hertz)
{
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] *= (float) std::pow (10.0, swingDb * std::sin (2.0 * 3.141592653589793 * hertz * (double) i / rate) / 20.0);
    return signal;
}
} // namespace

TEST (ReverbTimeEstimator, EstimatesFreeDecaysAndIgnoresSteadySound)
{
    // Through the engine, on sound as it comes: steady and slowly swinging sound, with or
    // without a room, has no free decay, and "Reverb time" keeps the value it had (its default);
    // bursts and speech-like syllables in rooms of 0.3 to 3 s give the room's time. An expected
    // value of 0 below stands for nothing found; a negative one for an upper bound: the ends of a
    // dry voice's syllables are decays of the source itself, and may count as short ones.
    auto const tenSeconds = (size_t) (10.0 * rate);

    struct Case
    {
        char const* name;
        std::function<std::vector<float>()> signal;
        double expected;
        double tolerance;
    };

    Case const cases[] = {
        { "steady white noise", [&] { return velmo::test::noise (tenSeconds, 0.1f, 3); }, 0.0, 0.0 },
        { "steady pink noise", [&] { return velmo::test::pinkNoise (tenSeconds, 0.1f, 4); }, 0.0, 0.0 },
        { "steady tone", [&] { return velmo::test::harmonicTone (tenSeconds, 440.0, 0.05f, rate); }, 0.0, 0.0 },
        { "white noise swinging 6 dB at 0.5 Hz", [&] { return swinging (velmo::test::noise (tenSeconds, 0.1f, 5), 3.0, 0.5); }, 0.0, 0.0 },
        { "white noise swinging 12 dB at 0.25 Hz", [&] { return swinging (velmo::test::noise (tenSeconds, 0.1f, 5), 6.0, 0.25); }, 0.0, 0.0 },
        { "white noise in a 1 s room", [&] { return inRoom (velmo::test::noise (tenSeconds, 0.1f, 6), 1.0); }, 0.0, 0.0 },
        { "speech-like syllables without a room", [&] { return velmo::test::speechLike (12.0, rate, 7); }, -0.6, 0.0 },
        { "bursts in a 0.3 s room", [&] { return burstsInRoom (0.3, 8.0); }, 0.3, 0.05 },
        { "bursts in a 0.6 s room", [&] { return burstsInRoom (0.6, 10.0); }, 0.6, 0.06 },
        { "bursts in a 1 s room", [&] { return burstsInRoom (1.0, 12.0); }, 1.0, 0.1 },
        { "bursts in a 2 s room", [&] { return burstsInRoom (2.0, 20.0); }, 2.0, 0.2 },
        { "bursts in a 3 s room", [&] { return burstsInRoom (3.0, 28.0); }, 3.0, 0.45 },
        { "speech-like syllables in a 0.6 s room", [&] { return inRoom (velmo::test::speechLike (12.0, rate, 7), 0.6); }, 0.6, 0.09 },
        { "speech-like syllables in a 1 s room", [&] { return inRoom (velmo::test::speechLike (12.0, rate, 7), 1.0); }, 1.0, 0.15 },
        { "speech-like syllables in a 2 s room", [&] { return inRoom (velmo::test::speechLike (16.0, rate, 8), 2.0); }, 2.0, 0.4 },
    };

    for (auto const& c : cases)
    {
        velmo::audio::Dereverberation engine;
        velmo::test::prepare (engine, 1, rate);
        auto const estimate = estimateOf (c.signal(), engine);
        std::printf ("[ estimate ] %-40s %.2f s\n", c.name, estimate);

        if (c.expected < 0.0)
        {
            EXPECT_LE (estimate, -c.expected) << c.name;
        }
        else if (c.expected == 0.0)
        {
            EXPECT_FALSE (engine.getReverbTimeEstimator().hasFoundDecays()) << c.name;
            EXPECT_FLOAT_EQ (estimate, engine.getParameterDescription (velmo::audio::Dereverberation::reverbTimeIndex).defaultValue) << c.name;
        }
        else
        {
            EXPECT_NEAR (estimate, c.expected, c.tolerance) << c.name;
        }
    }
}

TEST (ReverbTimeEstimator, SteadySoundAfterDecaysLeavesTheEstimate)
{
    // Once decays have been measured, steady or swinging sound that follows changes nothing.
    auto const tenSeconds = (size_t) (10.0 * rate);
    std::function<std::vector<float>()> const followers[] = {
        [&] { return velmo::test::noise (tenSeconds, 0.05f, 8); },
        [&] { return velmo::test::pinkNoise (tenSeconds, 0.05f, 9); },
        [&] { return velmo::test::harmonicTone (tenSeconds, 440.0, 0.05f, rate); },
        [&] { return swinging (velmo::test::noise (tenSeconds, 0.05f, 10), 3.0, 0.5); },
    };

    for (size_t i = 0; i < std::size (followers); ++i)
    {
        velmo::audio::Dereverberation engine;
        velmo::test::prepare (engine, 1, rate);
        auto const measured = estimateOf (burstsInRoom (1.0, 8.0), engine);
        ASSERT_NEAR (measured, 1.0f, 0.1f);

        EXPECT_NEAR (estimateOf (followers[i](), engine), measured, 0.011f) << "follower " << i;
    }
}

TEST (ReverbTimeEstimator, AResetLeavesReverbTimeUntilNewDecaysAreMeasured)
{
    // After decays in a 1 s room, every kind of reset empties the estimator. Steady sound and
    // then silence measure no decay: "Reverb time" stays at what was measured, not the empty
    // estimator's 0.1 s. Decays in a 2 s room then move it to their time.
    using velmo::audio::Dereverberation;
    auto const sevenSeconds = (size_t) (7.0 * rate);

    struct Case
    {
        char const* name;
        std::function<void (Dereverberation&)> reset;
    };

    Case const cases[] = {
        { "reset", [] (Dereverberation& engine) { engine.reset(); } },
        { "new format and back, then reset", [] (Dereverberation& engine)
          {
              auto const other = makeFormat (1, 44100.0);
              auto const format = makeFormat (1, rate);
              engine.setFormat (other, other);
              engine.setFormat (format, format);
              engine.reset();
          } },
        { "estimation switched off and on", [] (Dereverberation& engine)
          {
              velmo::test::setParameter (engine, Dereverberation::estimateReverbTimeIndex, 0.0f);
              velmo::test::runAlignedMono (engine, std::vector<float> (4096, 0.0f));
          } },
    };

    for (auto const& c : cases)
    {
        Dereverberation engine;
        velmo::test::prepare (engine, 1, rate);
        auto const measured = estimateOf (burstsInRoom (1.0, 8.0), engine);
        ASSERT_NEAR (measured, 1.0f, 0.1f) << c.name;

        c.reset (engine);
        EXPECT_FALSE (engine.getReverbTimeEstimator().hasFoundDecays()) << c.name;

        auto steadyThenSilence = velmo::test::pinkNoise (sevenSeconds, 0.1f, 21);
        steadyThenSilence.resize (sevenSeconds + (size_t) (3.0 * rate), 0.0f);
        EXPECT_FLOAT_EQ (estimateOf (steadyThenSilence, engine), measured) << c.name;
        EXPECT_FALSE (engine.getReverbTimeEstimator().hasFoundDecays()) << c.name;

        // Switching estimation off now keeps the value too.
        velmo::test::setParameter (engine, Dereverberation::estimateReverbTimeIndex, 0.0f);
        velmo::test::runAlignedMono (engine, std::vector<float> (4096, 0.0f));
        EXPECT_FLOAT_EQ (engine.getParameterValue (Dereverberation::reverbTimeIndex), measured) << c.name;

        EXPECT_NEAR (estimateOf (burstsInRoom (2.0, 20.0), engine), 2.0f, 0.2f) << c.name;
    }
}
