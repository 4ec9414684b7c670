// The engine's effect on reverberant signals: a dry signal of bursts and gaps convolved
// with a synthetic room of known reverberation time, run through the engine and compared,
// aligned by the latency, with the dry and the reverberant input.

#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using velmo::audio::Dereverberation;
using velmo::audio::Signal32;
using namespace velmo::test;

namespace
{
// Builds reverberant test scenes by convolving a dry signal of alternating noise and harmonic
// bursts with a synthetic room response, runs them through a Dereverberation engine and measures
// the result. Each test uses the scene's sounding mask to separate energy in the gaps, where only
// reverberation remains, from energy while the dry sound plays. The standard scene is built once
// and shared, so tests read it by const reference and copy it before changing samples. Output is
// compared sample by sample with the input or the dry signal, so the run helpers must return it
// aligned by the engine's latency.
constexpr double fs = 48000.0;

/** Bursts of noise and harmonic tones, each followed by a gap of gapSeconds. */
std::vector<Burst> burstPattern (int count, double burstSeconds, double gapSeconds, double lead = 0.1)
{
    std::vector<Burst> bursts;
    // Each burst starts at lead plus (burst + gap) for every earlier burst: with count 8, 0.5 s
    // bursts and 1 s gaps, the starts fall at 0.1, 1.6, 3.1 ... 10.6 s.
    auto t = lead;
    for (int i = 0; i < count; ++i)
    {
        // Even indexes are noise and odd ones harmonic, so each noise burst is followed by a
        // harmonic one when the count is even; the decay test relies on that pairing.
        bursts.push_back ({ i % 2 == 0 ? BurstKind::noise : BurstKind::harmonic, t, burstSeconds });
        t += burstSeconds + gapSeconds;
    }
    return bursts;
}

// Holds a dry signal with its sounding mask, its reverberant version and the burst timings that
// produced them; tests turn burst times into sample positions with the sample rate.
struct Scene
{
    DrySignal dry;
    std::vector<float> reverberant;
    std::vector<Burst> bursts;
};

Scene makeScene (double rt60, double drrDb, int count, double burstSeconds, double gapSeconds, double rate = fs,
                 std::uint32_t roomSeed = 99)
{
    Scene scene;
    scene.bursts = burstPattern (count, burstSeconds, gapSeconds);
    // The total of 0.1 + count × (burst + gap) assumes the default lead of 0.1 s and leaves one
    // full gap after the last burst, e.g. 12.1 s for the standard scene; equal arguments and seed
    // give the same scene.
    auto const total = 0.1 + count * (burstSeconds + gapSeconds);
    scene.dry = makeDrySignal (scene.bursts, total, rate);
    scene.reverberant = convolve (scene.dry.samples, makeRoomResponse (rt60, drrDb, rate, roomSeed));
    return scene;
}

/** The scene most checks share: a 1 s room at 0 dB direct-to-reverberant ratio, bursts of
    0.5 s (about a spoken phrase) with gaps of 1 s. */
Scene const& standardScene()
{
    // Built on the first call and kept for the rest of the run, so every test that uses it sees
    // the same scene without repeating the convolution.
    static Scene const scene = makeScene (1.0, 0.0, 8, 0.5, 1.0);
    return scene;
}

// Runs a fresh mono engine at 48 kHz; parameters are set after prepare, and indexes not listed
// keep the engine's defaults, so an empty list gives default processing.
std::vector<float> runEngine (std::vector<float> const& input, std::initializer_list<std::pair<int, float>> settings)
{
    Dereverberation engine;
    prepare (engine, 1, fs);
    for (auto const& s : settings)
        setParameter (engine, s.first, s.second);
    return runAlignedMono (engine, input);
}

// Root of the error energy over the energy of b, so 1e-5 means the difference lies about 100 dB
// below b; only a.size() samples are read, so b must be at least that long.
double relativeError (std::vector<float> const& a, std::vector<float> const& b)
{
    double error = 0.0, reference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        error += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
        reference += (double) b[i] * b[i];
    }
    return std::sqrt (error / reference);
}
} // namespace

TEST (DereverberationQuality, DryAndReverbAtUnityGiveTheInput)
{
    // With both the kept and the removed part passed at unity, the engine must give back its
    // input, so any leftover weighting or misalignment shows up as error.
    auto const& input = standardScene().reverberant;
    auto const output = runEngine (input, { { Dereverberation::enableDryIndex, 1.0f },
                                            { Dereverberation::enableReverbIndex, 1.0f } });
    EXPECT_LT (relativeError (output, input), 1e-5);

    // Also for a stereo stream with unequal channels and blocks of odd length.
    std::vector<float> right (input.size());
    // The right channel is the input rotated by 777 samples at half level, so the channels differ
    // in content and level; blocks of 441 samples cut across frame boundaries.
    for (size_t i = 0; i < input.size(); ++i)
        right[i] = 0.5f * input[(i + 777) % input.size()];

    Dereverberation engine;
    prepare (engine, 2, fs);
    setParameter (engine, Dereverberation::enableReverbIndex, 1.0f);
    auto const stereo = runAligned (engine, { input, right }, 441);
    EXPECT_LT (relativeError (stereo[0], input), 1e-5);
    EXPECT_LT (relativeError (stereo[1], right), 1e-5);
}

TEST (DereverberationQuality, RemovedPartAndDryPartAddUpToTheInput)
{
    auto const& input = standardScene().reverberant;
    // Default settings give the kept part; dry off with reverb on gives only the removed part, and
    // the two runs together must rebuild the input.
    auto const dryPart = runEngine (input, {});
    auto const removed = runEngine (input, { { Dereverberation::enableDryIndex, 0.0f },
                                             { Dereverberation::enableReverbIndex, 1.0f } });

    std::vector<float> sum (input.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = dryPart[i] + removed[i];

    EXPECT_LT (relativeError (sum, input), 1e-5);

    // More of the input is removed in the gaps than while the dry sound is on.
    auto const& mask = standardScene().dry.sounding;
    // The removed share of gap energy must exceed twice the removed share of sounding energy: with
    // 60 % taken from the gaps, less than 30 % may be taken while the dry sound plays.
    EXPECT_GT (maskedEnergy (removed, mask, false) / maskedEnergy (input, mask, false),
               2.0 * maskedEnergy (removed, mask, true) / maskedEnergy (input, mask, true));
}

TEST (DereverberationQuality, SuppressesTheTailsAndKeepsTheSound)
{
    auto const& scene = standardScene();
    auto const& input = scene.reverberant;
    auto const& mask = scene.dry.sounding;

    auto const output = runEngine (input, {});
    // Drops are in dB from input to output energy, measured separately over gap samples and over
    // sounding samples.
    auto const gapDrop = energyDb (maskedEnergy (input, mask, false), maskedEnergy (output, mask, false));
    auto const soundDrop = energyDb (maskedEnergy (input, mask, true), maskedEnergy (output, mask, true));

    // Closer to the dry signal than the input was.
    auto const before = relativeError (input, scene.dry.samples);
    auto const after = relativeError (output, scene.dry.samples);

    std::printf ("[ quality  ] gap drop %.2f dB, sounding drop %.2f dB, error to dry %.3f -> %.3f\n",
                 gapDrop, soundDrop, before, after);

    // At least 6 dB less energy in the gaps, while sounding passages may lose at most 5 dB.
    EXPECT_GE (gapDrop, 6.0);
    EXPECT_LE (soundDrop, 5.0);
    EXPECT_LT (after, before);

    // A lower "Input reverb level" suppresses less.
    auto const gentle = runEngine (input, { { Dereverberation::inputReverbLevelIndex, -30.0f } });
    auto const gentleDrop = energyDb (maskedEnergy (input, mask, false), maskedEnergy (gentle, mask, false));
    std::printf ("[ quality  ] gap drop at -30 dB input reverb level %.2f dB\n", gentleDrop);
    EXPECT_LT (gentleDrop, gapDrop - 1.0);
}

TEST (DereverberationQuality, SuppressesTailsInStereoAtOtherRates)
{
    // Two channels with rooms of their own (different noise tails), at 44.1 and 96 kHz.
    for (auto rate : { 44100.0, 96000.0 })
    {
        // Seeds 99 and 7 give the two channels different room tails of the same reverb time, so
        // each channel is checked against its own scene and mask.
        auto const left = makeScene (1.0, 0.0, 6, 0.5, 1.0, rate, 99);
        auto const right = makeScene (1.0, 0.0, 6, 0.5, 1.0, rate, 7);

        Dereverberation engine;
        prepare (engine, 2, rate);
        auto const output = runAligned (engine, { left.reverberant, right.reverberant });

        for (int c = 0; c < 2; ++c)
        {
            auto const& scene = c == 0 ? left : right;
            auto const& mask = scene.dry.sounding;
            auto const gapDrop = energyDb (maskedEnergy (scene.reverberant, mask, false),
                                           maskedEnergy (output[(size_t) c], mask, false));
            auto const soundDrop = energyDb (maskedEnergy (scene.reverberant, mask, true),
                                             maskedEnergy (output[(size_t) c], mask, true));
            std::printf ("[ quality  ] %.1f kHz channel %d: gap drop %.2f dB, sounding drop %.2f dB\n",
                         rate / 1000.0, c, gapDrop, soundDrop);
            EXPECT_GE (gapDrop, 6.0) << rate << " " << c;
            EXPECT_LE (soundDrop, 5.0) << rate << " " << c;
        }
    }
}

TEST (DereverberationQuality, ShortensTheDecayAfterANoiseBurst)
{
    auto const& scene = standardScene();
    auto const output = runEngine (scene.reverberant, {});

    // Every noise burst: from its end to the start of the next burst.
    for (size_t b = 0; b + 1 < scene.bursts.size(); b += 2)
    {
        // The window runs from a noise burst's end to the start of the following harmonic burst:
        // for burst 0, samples 28800 to 76800.
        auto const end = (size_t) std::lround ((scene.bursts[b].start + scene.bursts[b].length) * fs);
        auto const next = (size_t) std::lround (scene.bursts[b + 1].start * fs);

        auto const inputDecay = schroederDecayTime (scene.reverberant, end, next, fs);
        auto const outputDecay = schroederDecayTime (output, end, next, fs);
        std::printf ("[ quality  ] burst %zu: decay %.3f s -> %.3f s (ratio %.2f)\n", b, inputDecay, outputDecay,
                     outputDecay / inputDecay);

        // The input tail must last over 0.3 s for the measurement to count; the output decay must
        // then be at most 75 % of it.
        ASSERT_GT (inputDecay, 0.3);
        EXPECT_LE (outputDecay, 0.75 * inputDecay) << b;
    }
}

TEST (DereverberationQuality, EstimatesTheReverbTimeOfTheRoom)
{
    struct Case { double rt60; double tolerance; };
    Case const cases[] = { { 0.3, 0.25 }, { 0.6, 0.25 }, { 1.0, 0.25 }, { 2.0, 0.25 }, { 3.0, 0.35 } };

    double previous = 0.0;
    for (auto const& c : cases)
    {
        // Gaps of at least 1 s, and 1.3 × rt60 for longer rooms (3.9 s at 3 s), so each tail has
        // time to decay before the next burst.
        auto const gap = std::max (1.0, 1.3 * c.rt60);
        auto const scene = makeScene (c.rt60, 0.0, 6, 0.4, gap);

        Dereverberation engine;
        prepare (engine, 1, fs);
        setParameter (engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
        runAlignedMono (engine, scene.reverberant);

        // With estimation on, the engine writes its estimate into the reverb-time parameter, which
        // is read back once the whole scene has run.
        auto const estimate = engine.getParameterValue (Dereverberation::reverbTimeIndex);
        std::printf ("[ quality  ] room %.1f s: estimate %.2f s\n", c.rt60, estimate);

        EXPECT_NEAR (estimate, c.rt60, c.tolerance * c.rt60) << c.rt60;
        // Estimates must also rise strictly with the room's reverb time, not only lie within the
        // tolerance.
        EXPECT_GT (estimate, previous) << c.rt60;
        previous = estimate;
    }
}

TEST (DereverberationQuality, SilenceAndBadSamplesLeaveEverythingFinite)
{
    auto input = standardScene().reverberant;
    // Keeps 2 s of the scene (96000 samples at 48 kHz), puts 512 NaN samples at 20000 and 100
    // alternating infinities at 30000, then pads with zeros to 4 s so the engine also runs through
    // 2 s of silence.
    input.resize (96000);

    // A block of NaN and a block of infinities in the middle of sound, then silence.
    for (size_t i = 20000; i < 20512; ++i)
        input[i] = std::nanf ("");
    for (size_t i = 30000; i < 30100; ++i)
        input[i] = (i % 2 == 0) ? INFINITY : -INFINITY;
    input.resize (192000, 0.0f);

    // Runs with the estimator off and on, at 100 % smoothing (25 taps) and with the removed part
    // also passed, so each of these paths sees the bad samples.
    for (auto estimate : { 0.0f, 1.0f })
    {
        Dereverberation engine;
        prepare (engine, 1, fs);
        setParameter (engine, Dereverberation::estimateReverbTimeIndex, estimate);
        setParameter (engine, Dereverberation::spectralSmoothingIndex, 100.0f);
        setParameter (engine, Dereverberation::enableReverbIndex, 1.0f);
        auto const output = runAlignedMono (engine, input);

        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_TRUE (std::isfinite (output[i])) << i;

        // The displayed input, reverberation and output magnitudes must stay finite as well, not
        // only the audio.
        for (auto const& s : { engine.getInputMagnitudes(), engine.getReverbMagnitudes(), engine.getOutputMagnitudes() })
            for (int k = 0; k < s.getNumOfSamples(); ++k)
                ASSERT_TRUE (std::isfinite (s.getReadPointer (0)[k]));

        EXPECT_TRUE (std::isfinite (engine.getParameterValue (Dereverberation::reverbTimeIndex)));

        // Sound after the bad blocks and the silence is processed normally again.
        auto const again = runAlignedMono (engine, standardScene().reverberant);
        for (auto v : again)
            ASSERT_TRUE (std::isfinite (v));
    }
}
