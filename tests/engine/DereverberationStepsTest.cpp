// The named steps of the engine's per-frame core and learning, each driven alone.

#include "engine/DereverberationSteps.h"
#include "engine/ReverbTimeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using velmo::audio::DereverberationSteps;
using velmo::audio::ReverbTimeEstimator;

TEST (DereverberationSteps, TrackersFollowTheFrameEnergy)
{
    auto const floor = DereverberationSteps::decayFloor (1024, 48000.0, 0.1f);
    EXPECT_NEAR (floor, 0.0713, 0.0001);
    EXPECT_NEAR (DereverberationSteps::decayFloor (1024, 44100.0, 0.1f), 0.0773, 0.0001);

    // The first frame has no energy before it: onset 0, decay at its floor.
    DereverberationSteps::Trackers trackers;
    trackers.update (10.0f, floor);
    EXPECT_EQ (trackers.onsetRate, 0.0f);
    EXPECT_EQ (trackers.decayRate, floor);

    // The energy doubles: the onset rate jumps to 1 at once, then decays by 0.9 per steady frame.
    trackers.update (20.0f, floor);
    EXPECT_EQ (trackers.onsetRate, 1.0f);
    trackers.update (20.0f, floor);
    EXPECT_NEAR (trackers.onsetRate, 0.9f, 1e-6f);

    // The energy halves: the decay rate jumps to 0.3 x 0.5 at once, then falls back towards the
    // floor, never below it.
    trackers.update (10.0f, floor);
    EXPECT_NEAR (trackers.decayRate, 0.15f, 1e-6f);
    trackers.update (10.0f, floor);
    EXPECT_NEAR (trackers.decayRate, 0.135f, 1e-6f);
    for (int i = 0; i < 100; ++i)
        trackers.update (10.0f, floor);
    EXPECT_EQ (trackers.decayRate, floor);
    EXPECT_NEAR (trackers.onsetRate, 0.0f, 1e-4f);
}

TEST (DereverberationSteps, RiseAndFallPerHopFollowTheirTimes)
{
    EXPECT_NEAR (DereverberationSteps::riseCoefficient (1024, 2, 48000.0), 0.137, 0.001);
    EXPECT_NEAR (DereverberationSteps::riseCoefficient (1024, 2, 44100.0), 0.149, 0.001);
    EXPECT_NEAR (DereverberationSteps::riseCoefficient (128, 2, 8000.0), 0.105, 0.001);

    // After the reverb time the envelope of a silenced input has fallen by 60 dB.
    for (auto reverbTime : { 0.3f, 1.0f, 4.0f })
    {
        auto const fall = DereverberationSteps::envelopeFall (reverbTime, 1024, 48000.0);
        float envelope = 1.0f;
        float const silence = 0.0f;
        auto const hops = (int) std::lround (reverbTime * 48000.0 / 512.0);
        for (int i = 0; i < hops; ++i)
            DereverberationSteps::updateEnvelope (1, &silence, &envelope, fall);
        EXPECT_NEAR (20.0 * std::log10 (envelope), -60.0, 0.6) << reverbTime;

        // A louder input is taken at once.
        float const loud = 2.0f;
        DereverberationSteps::updateEnvelope (1, &loud, &envelope, fall);
        EXPECT_EQ (envelope, 2.0f);
    }
}

TEST (DereverberationSteps, GainsOfABin)
{
    struct Case { float magnitude, estimate, raw; };
    Case const raws[] = {
        { 1.0f, 0.25f, 0.75f }, { 1.0f, 0.0f, 1.0f }, { 1.0f, 2.0f, -0.2f }, { 1.0f, 1.1f, -0.1f },
        { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, -0.2f },
    };
    for (auto const& c : raws)
        EXPECT_NEAR (DereverberationSteps::rawGain (c.magnitude, c.estimate), c.raw, 1e-6f) << c.magnitude << " " << c.estimate;

    // The smoothed gain rises at the rise fraction and falls at the fall fraction.
    EXPECT_NEAR (DereverberationSteps::smoothGain (0.5f, 1.0f, 0.2f, 0.1f), 0.6f, 1e-6f);
    EXPECT_NEAR (DereverberationSteps::smoothGain (0.5f, 0.0f, 0.2f, 0.1f), 0.45f, 1e-6f);

    // The smoothed magnitude rises by its step towards the mean of two frames, falls at once.
    EXPECT_NEAR (DereverberationSteps::smoothMagnitude (1.0f, 3.0f, 1.0f, 0.25f), 1.25f, 1e-6f);
    EXPECT_NEAR (DereverberationSteps::smoothMagnitude (1.0f, 0.5f, 0.1f, 0.25f), 0.3f, 1e-6f);

    // Masking: an estimate small against the smoothed magnitude keeps the level; from 0.4 of
    // it on the full bounded gain applies; a smoothed magnitude of 0 takes the full gain.
    EXPECT_NEAR (DereverberationSteps::maskedGain (0.0f, 1.0f, 0.2f), 1.0f, 1e-6f);
    EXPECT_NEAR (DereverberationSteps::maskedGain (0.2f, 1.0f, 0.2f), 0.6f, 1e-6f);
    EXPECT_NEAR (DereverberationSteps::maskedGain (0.4f, 1.0f, 0.2f), 0.2f, 1e-6f);
    EXPECT_NEAR (DereverberationSteps::maskedGain (3.0f, 1.0f, 0.2f), 0.2f, 1e-6f);
    EXPECT_NEAR (DereverberationSteps::maskedGain (0.1f, 0.0f, 0.2f), 0.2f, 1e-6f);
}

TEST (DereverberationSteps, MixWeights)
{
    // Dry and reverb both at 0 dB give 1 whatever was removed; the dry part alone, the
    // removed part alone, or nothing.
    for (auto combined : { 0.0f, 0.3f, 1.0f })
    {
        EXPECT_NEAR (DereverberationSteps::mixWeight (combined, 1.0f, 1.0f), 1.0f, 1e-6f);
        EXPECT_NEAR (DereverberationSteps::mixWeight (combined, 0.5f, 0.0f), 0.5f * combined, 1e-6f);
        EXPECT_NEAR (DereverberationSteps::mixWeight (combined, 0.0f, 2.0f), 2.0f * (1.0f - combined), 1e-6f);
        EXPECT_EQ (DereverberationSteps::mixWeight (combined, 0.0f, 0.0f), 0.0f);
    }
}

TEST (DereverberationSteps, EmphasisWithFlatBandsIsOneAndFollowsEachBand)
{
    std::vector<float> const frequencies { 0.0f, 50.0f, 500.0f, 2000.0f, 16000.0f };
    DereverberationSteps::EmphasisBands flat { 100.0f, 0.0f, 12.0f, 500.0f, 0.0f, 1.0f, 2000.0f, 0.0f, 1.0f, 8000.0f, 0.0f, 12.0f };
    auto const one = DereverberationSteps::emphasisCurve (frequencies, flat);
    for (int i = 0; i < one.getNumOfSamples(); ++i)
        EXPECT_NEAR (one.getReadPointer (0)[i], 1.0f, 1e-6f) << frequencies[(size_t) i];

    // Each band alone where it acts fully: +6 dB at the low mid centre, +6 dB of a steep low
    // shelf at 0 Hz, -6 dB of a steep high shelf five times above its corner.
    struct Case { float DereverberationSteps::EmphasisBands::* gain; float frequency; };
    Case const cases[] = {
        { &DereverberationSteps::EmphasisBands::lowMidGain, 500.0f },
        { &DereverberationSteps::EmphasisBands::lowShelfGain, 0.0f },
        { &DereverberationSteps::EmphasisBands::highShelfGain, 16000.0f },
    };
    for (auto const& c : cases)
    {
        auto bands = flat;
        bands.lowShelfSlope = bands.highShelfSlope = 48.0f;
        bands.highShelfFrequency = 3200.0f;
        auto const db = c.gain == &DereverberationSteps::EmphasisBands::highShelfGain ? -6.0f : 6.0f;
        bands.*c.gain = db;
        auto const curve = DereverberationSteps::emphasisCurve ({ c.frequency }, bands);
        EXPECT_NEAR (20.0 * std::log10 (curve.getReadPointer (0)[0]), db, 0.01) << c.frequency;
    }
}

TEST (DereverberationSteps, EstimatorCandidates)
{
    // A fall of 6 dB of amplitude between the halves is 1 s for 60 dB: bin 10, weight
    // 1 / (10 x 0.5012).
    EXPECT_EQ (ReverbTimeEstimator::candidateBin (0.5012f), 10.0f);
    EXPECT_NEAR (ReverbTimeEstimator::candidateWeight (10, 0.5012f), 0.1995f, 0.0001f);
    // A total drop: bin 0, which weighs as bin 1, at the ratio floor of 0.01.
    EXPECT_EQ (ReverbTimeEstimator::candidateBin (0.0f), 0.0f);
    EXPECT_NEAR (ReverbTimeEstimator::candidateWeight (0, 0.0f), 100.0f, 1e-3f);

    EXPECT_TRUE (ReverbTimeEstimator::isCandidate (0.9f, 0.01f, 1e-3f, true));
    EXPECT_FALSE (ReverbTimeEstimator::isCandidate (1.0f, 0.01f, 1e-3f, true));      // no fall
    EXPECT_FALSE (ReverbTimeEstimator::isCandidate (0.9f, 0.07f, 1e-3f, true));      // uneven fall
    EXPECT_FALSE (ReverbTimeEstimator::isCandidate (0.9f, std::nanf (""), 1e-3f, true));
    EXPECT_FALSE (ReverbTimeEstimator::isCandidate (0.9f, 0.01f, 1e-5f, true));      // below -90 dB
    EXPECT_FALSE (ReverbTimeEstimator::isCandidate (0.9f, 0.01f, 1e-3f, false));     // not after a sound
}

TEST (DereverberationSteps, LearningStepParts)
{
    // Flux ratios: limited to 0.3 ... 5, and 1 where the reference is 0.
    float const flux[] = { 1.0f, 1.0f, 10.0f, 0.01f, 3.0f };
    float const reference[] = { 2.0f, 0.0f, 1.0f, 1.0f, 1.0f };
    float ratios[5];
    DereverberationSteps::fluxRatios (5, flux, reference, ratios);
    float const expected[] = { 0.5f, 1.0f, 5.0f, 0.3f, 3.0f };
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ (ratios[k], expected[k]) << k;

    // A component centred in the frame: phases 0 on the even bins and pi on the odd ones line
    // up once the odd bins are shifted, so every inner bin is marked; phases 0 everywhere
    // differ by pi after the shift, so none is.
    constexpr int n = 9;
    std::vector<float> centredPhases (n), flatPhases (n, 0.0f), shifted (n);
    for (int k = 0; k < n; ++k)
        centredPhases[(size_t) k] = k % 2 == 1 ? 3.14159265f : 0.0f;
    std::vector<std::uint8_t> marks (n);
    DereverberationSteps::findCentredBins (n, centredPhases.data(), shifted.data(), marks.data());
    for (int k = 0; k < n; ++k)
        EXPECT_EQ (marks[(size_t) k], k == 0 || k == n - 1 ? 0 : 1) << k;
    DereverberationSteps::findCentredBins (n, flatPhases.data(), shifted.data(), marks.data());
    for (int k = 0; k < n; ++k)
        EXPECT_EQ (marks[(size_t) k], 0) << k;

    // The running mean: a second frame of the same level as the first gets half the weight.
    float const curve[] = { 1.0f, 2.0f };
    float update[] = { 3.0f, 0.0f };
    DereverberationSteps::averageIntoCurve (2, curve, update, 0.5, 0.5);
    EXPECT_FLOAT_EQ (update[0], 2.0f);
    EXPECT_FLOAT_EQ (update[1], 1.0f);
}
