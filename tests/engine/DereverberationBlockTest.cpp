// The engine's block entry: queues and latency, bypass and residual output, parameter
// changes per block, the early-reflection learning schedule, reset and flush.

#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <cmath>
#include <iterator>
#include <string>
#include <random>

using velmo::audio::Dereverberation;
using velmo::audio::Signal32;
using namespace velmo::test;

namespace
{
constexpr int latency48k = 1536;

/** Feeds a mono stream in blocks and returns the concatenated output, as a host sees it
    after priming its output with the reported latency of silence. */
std::vector<float> runAsHost (Dereverberation& engine, std::vector<float> const& input, int blockSize, bool bypassed)
{
    std::vector<float> output ((size_t) engine.getProcessingInfo().latencySamples, 0.0f);
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        Signal32 block (1, blockSize);
        std::copy_n (input.data() + start, blockSize, block.getWritePointer (0));
        auto const out = engine.process (block, bypassed);
        output.insert (output.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumOfSamples());
    }
    return output;
}

Signal32 monoBlock (std::vector<float> const& samples, size_t start, int length)
{
    Signal32 block (1, length);
    std::copy_n (samples.data() + start, length, block.getWritePointer (0));
    return block;
}
} // namespace

TEST (DereverberationBlocks, BypassIsTheInputDelayedByTheLatency)
{
    Dereverberation engine;
    prepare (engine, 1);
    ASSERT_EQ (engine.getProcessingInfo().latencySamples, latency48k);

    auto const input = noise (94 * 512, 0.2f, 1);
    std::vector<float> output ((size_t) latency48k, 0.0f);
    Signal32 previousDisplay;
    int displayChanges = 0;

    for (size_t start = 0; start + 512 <= input.size(); start += 512)
    {
        auto const out = engine.process (monoBlock (input, start, 512), true);
        output.insert (output.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumOfSamples());

        // The display spectra keep moving under bypass.
        auto const display = engine.getInputMagnitudes();
        if (! display.isEmpty() && ! previousDisplay.isEmpty()
            && display.getReadPointer (0)[10] != previousDisplay.getReadPointer (0)[10])
            ++displayChanges;
        previousDisplay = display;
    }

    ASSERT_EQ (output.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], i < (size_t) latency48k ? 0.0f : input[i - latency48k]) << i;
    EXPECT_GT (displayChanges, 50);
}

TEST (DereverberationBlocks, OutputLengthsFollowTheFrames)
{
    Dereverberation engine;
    prepare (engine, 2);

    // 1024 samples are not more than a frame; the second block cuts two frames and gives a hop.
    EXPECT_EQ (engine.process (Signal32 (2, 1024, 0.1f), false).getNumOfSamples(), 0);
    EXPECT_EQ (engine.process (Signal32 (2, 1024, 0.1f), false).getNumOfSamples(), 512);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (engine.process (Signal32 (2, 512, 0.1f), false).getNumOfSamples(), 512);

    // Blocks of odd sizes: the output never runs ahead of the input less the latency.
    int in = 2048 + 4 * 512, out = 512 + 4 * 512;
    for (int size : { 1, 64, 441, 4096, 100, 7 })
    {
        in += size;
        out += engine.process (Signal32 (2, size, 0.1f), false).getNumOfSamples();
        EXPECT_LE (out, in - 1024);
        EXPECT_GE (out, in - latency48k - 512);
    }
}

TEST (DereverberationBlocks, ResidualMode)
{
    auto const input = noise (48000, 0.2f, 2);
    for (auto const& settings : { std::vector<std::pair<int, float>> { { Dereverberation::enableReverbIndex, 1.0f } },
                                  std::vector<std::pair<int, float>> {} })
    {
        Dereverberation processed, residual;
        prepare (processed, 1);
        prepare (residual, 1);
        for (auto const& s : settings)
        {
            setParameter (processed, s.first, s.second);
            setParameter (residual, s.first, s.second);
        }
        setParameter (residual, Dereverberation::residualModeIndex, 1.0f);

        auto const a = runAsHost (processed, input, 512, false);
        auto const b = runAsHost (residual, input, 512, false);
        ASSERT_EQ (a.size(), b.size());

        // Residual = processed - delayed input; with every weight 1 that is silence.
        double maxResidual = 0.0;
        for (size_t i = latency48k; i < a.size(); ++i)
        {
            ASSERT_NEAR (b[i], a[i] - input[i - latency48k], 1e-6f) << i;
            maxResidual = std::max (maxResidual, (double) std::abs (b[i]));
        }

        if (settings.size() == 1)
            EXPECT_LT (maxResidual, 1e-5);
        else
            EXPECT_GT (maxResidual, 1e-3);
    }
}

TEST (DereverberationBlocks, ParameterChangeActsFromTheNextBlock)
{
    auto const input = noise (24576, 0.2f, 3);
    Dereverberation reference, changed;
    prepare (reference, 1);
    prepare (changed, 1);

    int const changeBlock = 20;
    for (int b = 0; b * 512 + 512 <= (int) input.size(); ++b)
    {
        if (b == changeBlock)
            setParameter (changed, Dereverberation::enableDryIndex, 0.0f);   // W = 0 from now on

        auto const x = reference.process (monoBlock (input, (size_t) b * 512, 512), false);
        auto const y = changed.process (monoBlock (input, (size_t) b * 512, 512), false);
        ASSERT_EQ (x.getNumOfSamples(), y.getNumOfSamples());

        double difference = 0.0, energy = 0.0;
        for (int i = 0; i < y.getNumOfSamples(); ++i)
        {
            difference += std::abs (x.getReadPointer (0)[i] - y.getReadPointer (0)[i]);
            energy += std::abs (y.getReadPointer (0)[i]);
        }

        // The change is taken at the start of block 20, so the frame that block cuts is already
        // weighted by 0; a frame leaves the overlap-add over the two blocks after it is cut.
        if (b <= changeBlock)
            EXPECT_EQ (difference, 0.0) << b;
        else if (b == changeBlock + 1)
            EXPECT_GT (difference, 0.0) << b;
        else
            EXPECT_EQ (energy, 0.0) << b;
    }
}

TEST (DereverberationBlocks, NonFiniteAndOverloadSamplesCountAsSilence)
{
    // Samples that are not finite, or beyond 60 dB above full scale, are faults upstream and
    // count as silence; samples up to that level are sound.
    float const bad[] = { std::nanf (""), INFINITY, -INFINITY, 1000.5f, -1.0e4f, 1.0e20f, -1.0e30f, FLT_MAX, -FLT_MAX };
    float const kept[] = { 1000.0f, -1000.0f, 999.0f, 2.0f };
    auto const input = noise (8192, 0.2f, 4);
    Dereverberation clean, dirty;
    prepare (clean, 1);
    prepare (dirty, 1);

    for (int b = 0; b < 16; ++b)
    {
        auto good = monoBlock (input, (size_t) b * 512, 512);
        auto faulty = good;
        if (b == 5)
        {
            for (int i = 0; i < 512; ++i)
            {
                auto const k = (size_t) i % (std::size (bad) + std::size (kept));
                auto const isBad = k < std::size (bad);
                good.getWritePointer (0)[i] = isBad ? 0.0f : kept[k - std::size (bad)];
                faulty.getWritePointer (0)[i] = isBad ? bad[k] : kept[k - std::size (bad)];
            }
        }

        auto const x = clean.process (good, false);
        auto const y = dirty.process (faulty, false);
        ASSERT_EQ (x.getNumOfSamples(), y.getNumOfSamples());
        for (int i = 0; i < x.getNumOfSamples(); ++i)
            ASSERT_EQ (x.getReadPointer (0)[i], y.getReadPointer (0)[i]) << "block " << b << " sample " << i;
    }
}

TEST (DereverberationBlocks, HugeSpikesLeaveEveryStateFiniteAndTheOutputRecovers)
{
    // One sample far beyond full scale in reverberant program, with every stage running: the
    // output and every value the engine shows stay finite, and from a second after the spike on
    // the output is that of an instance that never saw it.
    constexpr double rate = 48000.0;
    auto const dry = makeDrySignal ({ { BurstKind::noise, 0.1, 0.5 }, { BurstKind::harmonic, 1.0, 0.6 },
                                      { BurstKind::noise, 2.1, 0.4 }, { BurstKind::harmonic, 2.9, 0.8 } }, 4.0, rate);
    auto const left = convolve (dry.samples, makeRoomResponse (1.0, 0.0, rate, 5));
    auto const right = convolve (dry.samples, makeRoomResponse (1.0, 0.0, rate, 6));
    auto const spikeAt = (size_t) (1.9 * rate);

    struct Setting
    {
        char const* name;
        float erMode;
    };

    for (auto const setting : { Setting { "learning", 1.0f }, Setting { "ER filter", 2.0f } })
    {
        for (auto const spike : { 1.0e4f, 1.0e20f, 1.0e30f, FLT_MAX, -FLT_MAX })
        {
            Dereverberation reference, exposed;
            for (auto* engine : { &reference, &exposed })
            {
                prepare (*engine, 2, rate);
                setParameter (*engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
                setParameter (*engine, Dereverberation::enableEmphasisIndex, 1.0f);
                setParameter (*engine, Dereverberation::lowShelfGainIndex, 4.0f);
                setParameter (*engine, Dereverberation::spectralSmoothingIndex, 50.0f);
                setParameter (*engine, Dereverberation::erModeIndex, setting.erMode);
                if (setting.erMode == 2.0f)
                    engine->loadEarlyReflectionMagnitudes (Signal32 (2, 4097, 1.5f));
            }

            auto withSpike = right;
            withSpike[spikeAt] = spike;

            auto const expected = runAligned (reference, { left, right });
            auto const output = runAligned (exposed, { left, withSpike });
            auto const label = std::string (setting.name) + ", spike " + std::to_string (spike);

            for (int c = 0; c < 2; ++c)
                for (auto v : output[(size_t) c])
                    ASSERT_TRUE (std::isfinite (v)) << label;

            for (auto const& shown : { exposed.getInputMagnitudes(), exposed.getReverbMagnitudes(),
                                       exposed.getOutputMagnitudes(), exposed.getEarlyReflectionMagnitudes() })
                for (int c = 0; c < shown.getNumOfChannels(); ++c)
                    for (int k = 0; k < shown.getNumOfSamples(); ++k)
                        ASSERT_TRUE (std::isfinite (shown.getReadPointer (c)[k])) << label;

            EXPECT_TRUE (std::isfinite (exposed.getLearnedWeight())) << label;
            EXPECT_NEAR (exposed.getParameterValue (Dereverberation::reverbTimeIndex),
                         reference.getParameterValue (Dereverberation::reverbTimeIndex), 0.01f) << label;

            // Level of every 100 ms from a second after the spike on, against the reference.
            auto const window = (size_t) (0.1 * rate);
            for (size_t start = spikeAt + (size_t) rate; start + window <= left.size(); start += window)
            {
                for (int c = 0; c < 2; ++c)
                {
                    double a = 1.0e-20, b = 1.0e-20;
                    for (size_t i = start; i < start + window; ++i)
                    {
                        a += (double) expected[(size_t) c][i] * expected[(size_t) c][i];
                        b += (double) output[(size_t) c][i] * output[(size_t) c][i];
                    }
                    EXPECT_NEAR (10.0 * std::log10 (b / a), 0.0, 0.1) << label << ", channel " << c << " at " << (double) start / rate << " s";
                }
            }
        }
    }
}

TEST (DereverberationBlocks, ResetAndFlushDropQueuedAudio)
{
    auto const input = noise (16384, 0.2f, 5);

    for (bool useReset : { true, false })
    {
        Dereverberation engine;
        prepare (engine, 1);
        setParameter (engine, Dereverberation::enableReverbIndex, 1.0f);   // identity weights

        for (int b = 0; b < 8; ++b)
            engine.process (monoBlock (input, (size_t) b * 512, 512), false);

        if (useReset)
            engine.reset();
        else
            engine.flush();

        // After either, the stream starts afresh: the output is the new input from its start.
        std::vector<float> output;
        for (int b = 8; b < 32; ++b)
        {
            auto const out = engine.process (monoBlock (input, (size_t) b * 512, 512), false);
            output.insert (output.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumOfSamples());
        }

        ASSERT_EQ (output.size(), (size_t) (24 * 512 - latency48k));
        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_NEAR (output[i], input[8 * 512 + i], 1e-5f) << i;
    }
}

//==============================================================================
TEST (DereverberationBlocks, LearningSchedule)
{
    Dereverberation engine;
    prepare (engine, 1);
    setParameter (engine, Dereverberation::erModeIndex, 1.0f);

    auto const input = noise (48000, 0.2f, 6);
    double weight = 0.0;

    for (int b = 1; b <= 30; ++b)
    {
        engine.process (monoBlock (input, (size_t) (b - 1) * 512, 512), false);
        auto const curve = engine.getEarlyReflectionMagnitudes();

        // 8192 samples have arrived in the 16th block; then one iteration per hop of 1024.
        if (b < 16)
        {
            EXPECT_TRUE (curve.isEmpty()) << b;
            continue;
        }

        ASSERT_FALSE (curve.isEmpty()) << b;
        EXPECT_EQ (curve.getNumOfSamples(), 4097);
        EXPECT_FALSE (engine.hasErFilter());   // learning never filters

        auto const learned = (b - 16) % 2 == 0;
        EXPECT_EQ (engine.getLearnedWeight() != weight, learned) << b;
        weight = engine.getLearnedWeight();

        for (int k = 0; k < curve.getNumOfSamples(); ++k)
        {
            ASSERT_GE (curve.getReadPointer (0)[k], 0.3f - 1e-6f);
            ASSERT_LE (curve.getReadPointer (0)[k], 5.0f + 1e-6f);
        }
    }
}

TEST (DereverberationBlocks, EnteringLearningEmptiesTheCurveAndResetKeepsIt)
{
    Dereverberation engine;
    prepare (engine, 2);

    Signal32 curve (2, 4097, 1.5f);
    engine.loadEarlyReflectionMagnitudes (curve);
    ASSERT_EQ (engine.getEarlyReflectionMagnitudes().getNumOfSamples(), 4097);

    // reset keeps the learned curve.
    engine.reset();
    EXPECT_FALSE (engine.getEarlyReflectionMagnitudes().isEmpty());

    // Mode 0 to 1: emptied at the next block.
    setParameter (engine, Dereverberation::erModeIndex, 1.0f);
    EXPECT_FALSE (engine.getEarlyReflectionMagnitudes().isEmpty());
    engine.process (Signal32 (2, 512, 0.0f), false);
    EXPECT_TRUE (engine.getEarlyReflectionMagnitudes().isEmpty());

    engine.loadEarlyReflectionMagnitudes (curve);
    engine.clearEarlyReflectionMagnitudes();
    EXPECT_TRUE (engine.getEarlyReflectionMagnitudes().isEmpty());
}

TEST (DereverberationBlocks, StoredCurvesAreFittedToTheFormat)
{
    Dereverberation engine;
    prepare (engine, 2);

    // One channel of another bin count (as from a 96 kHz session): brought to 4097 bins by
    // frequency (the bins are as far apart at 96 kHz as at 48 kHz, so the lower half is kept) and
    // copied to both channels.
    Signal32 stored (1, 8193);
    for (int k = 0; k < 8193; ++k)
        stored.getWritePointer (0)[k] = 1.0f + (float) k / 8192.0f;

    engine.loadEarlyReflectionMagnitudes (stored);
    auto const curve = engine.getEarlyReflectionMagnitudes();
    ASSERT_EQ (curve.getNumOfChannels(), 2);
    ASSERT_EQ (curve.getNumOfSamples(), 4097);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (curve.getReadPointer (c)[0], 1.0f, 1e-6f);
        EXPECT_NEAR (curve.getReadPointer (c)[2048], 1.25f, 1e-4f);
        EXPECT_NEAR (curve.getReadPointer (c)[4096], 1.5f, 1e-6f);
    }

    // A format change to 44.1 kHz keeps the bin count and the engine runs on.
    auto const other = makeFormat (2, 44100.0);
    ASSERT_TRUE (engine.setFormat (other, other));
    EXPECT_EQ (engine.getEarlyReflectionMagnitudes().getNumOfSamples(), 4097);

    // To 96 kHz: brought to 8193 bins.
    auto const high = makeFormat (2, 96000.0);
    ASSERT_TRUE (engine.setFormat (high, high));
    EXPECT_EQ (engine.getEarlyReflectionMagnitudes().getNumOfSamples(), 8193);

    setParameter (engine, Dereverberation::erModeIndex, 1.0f);
    for (int b = 0; b < 40; ++b)
        engine.process (Signal32 (2, 1024, 0.0f), false);

    // Learning from a stereo input adds to a curve of its own shape.
    setParameter (engine, Dereverberation::erModeIndex, 2.0f);
    auto const out = engine.process (Signal32 (2, 1024, 0.0f), false);
    for (int i = 0; i < out.getNumOfSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getReadPointer (0)[i]));
}

//==============================================================================
TEST (DereverberationBlocks, SpectralPeaksOfCentredComponentsKeepThePreviousCurve)
{
    Dereverberation engine;
    int const bins = 64;
    Signal32 ratios (1, bins, 2.0f), previous (1, bins, 0.5f);

    // Phases 0 on even bins and pi on odd bins: a component centred in the frame.
    Signal32 centred (1, bins);
    for (int k = 0; k < bins; ++k)
        centred.getWritePointer (0)[k] = (k % 2 == 0) ? 0.0f : 3.14159265f;

    auto const kept = engine.suppressSpectralPeaks (ratios, previous, centred);
    for (int k = 0; k < bins; ++k)
        EXPECT_FLOAT_EQ (kept.getReadPointer (0)[k], 0.5f) << k;

    // Phases 0 everywhere: after the odd-bin shift neighbours differ by pi; nothing is replaced.
    Signal32 flat (1, bins, 0.0f);
    auto const unchanged = engine.suppressSpectralPeaks (ratios, previous, flat);
    for (int k = 0; k < bins; ++k)
        EXPECT_FLOAT_EQ (unchanged.getReadPointer (0)[k], 2.0f) << k;

    // Mismatched sizes never read past a signal.
    auto const shortResult = engine.suppressSpectralPeaks (ratios, Signal32 (1, 10, 0.5f), centred);
    EXPECT_EQ (shortResult.getNumOfSamples(), bins);
}

//==============================================================================
TEST (DereverberationBlocks, ErFilterFollowsTheModeAndSurvivesReset)
{
    Dereverberation engine;
    prepare (engine, 2);
    setParameter (engine, Dereverberation::enableReverbIndex, 1.0f);   // identity weights

    // Nothing learned: mode 2 builds no filter.
    setParameter (engine, Dereverberation::erModeIndex, 2.0f);
    engine.process (Signal32 (2, 512, 0.0f), false);
    EXPECT_FALSE (engine.hasErFilter());

    // A flat learned colouring of +6 dB: the filter halves the band between the cut-offs.
    engine.loadEarlyReflectionMagnitudes (Signal32 (2, 4097, 2.0f));
    EXPECT_TRUE (engine.hasErFilter());

    auto measureGain = [&engine]
    {
        auto const input = noise (48 * 1024, 0.1f, 9);
        double in = 0.0, out = 0.0;
        for (size_t b = 0; b < 48; ++b)
        {
            Signal32 block (2, 1024);
            for (int c = 0; c < 2; ++c)
                std::copy_n (input.data() + b * 1024, 1024, block.getWritePointer (c));
            auto const y = engine.process (block, false);
            if (b < 8)
                continue;
            for (int i = 0; i < 1024; ++i)
                in += (double) input[b * 1024 + (size_t) i] * input[b * 1024 + (size_t) i];
            for (int i = 0; i < y.getNumOfSamples(); ++i)
                out += (double) y.getReadPointer (0)[i] * y.getReadPointer (0)[i];
        }
        return 10.0 * std::log10 (out / in);
    };

    // White noise keeps its band above 20 kHz, where the filter is flat: about -4.5 dB in all.
    auto const filtered = measureGain();
    EXPECT_LT (filtered, -3.5);
    EXPECT_GT (filtered, -6.5);

    // reset keeps the curve and the filter.
    engine.reset();
    EXPECT_TRUE (engine.hasErFilter());
    EXPECT_NEAR (measureGain(), filtered, 0.2);

    // Mode 0 drops the filter at the next block; the output is the input again.
    setParameter (engine, Dereverberation::erModeIndex, 0.0f);
    EXPECT_NEAR (measureGain(), 0.0, 0.1);
    EXPECT_FALSE (engine.hasErFilter());
    EXPECT_FALSE (engine.getEarlyReflectionMagnitudes().isEmpty());

    // An empty curve drops the filter in mode 2 as well.
    setParameter (engine, Dereverberation::erModeIndex, 2.0f);
    engine.process (Signal32 (2, 512, 0.0f), false);
    EXPECT_TRUE (engine.hasErFilter());
    engine.loadEarlyReflectionMagnitudes (Signal32());
    EXPECT_FALSE (engine.hasErFilter());
}

TEST (DereverberationBlocks, AfterAResetOrANewLearningTheEngineGoesOnAsAFreshOne)
{
    // An engine taken through a transition, then fed the same input as a fresh one, gives what the
    // fresh one gives: no audio from before the transition comes out, and a new learning learns from
    // the sound that follows it only. Every weight is 1 and the output is the residual (processed
    // minus delayed dry), so the early-reflection filter's output and the alignment of the two
    // paths both show; in the rows marked so the output is the dereverberated part alone, so that
    // the gains and the onset and decay trackers behind them show too. What a transition keeps on
    // purpose (the learned curve and its weight, the filter's response) is given to the fresh
    // engine too: in mode 2 both filter with one curve, and a curve loaded into a learning starts
    // it afresh, as it does in a fresh engine.
    constexpr int blockSize = 512;
    auto const loud = noise (48000, 0.5f, 21);      // a second before the transition
    auto const quiet = noise (48000, 0.05f, 22);    // a second after it, 20 dB down
    std::vector<float> const silence (24000, 0.0f); // half a second between two learnings
    constexpr int largerBlock = 8192;               // beyond the 4096 samples prepared by default

    // Plays the input and appends the output and, per block, whether the learned weight changed.
    auto const play = [] (Dereverberation& engine, std::vector<float> const& input, std::vector<float>* output = nullptr,
                          std::vector<bool>* learned = nullptr)
    {
        for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            auto const weight = engine.getLearnedWeight();
            auto const out = engine.process (monoBlock (input, start, blockSize), false);
            if (output != nullptr)
                output->insert (output->end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumOfSamples());
            if (learned != nullptr)
                learned->push_back (engine.getLearnedWeight() != weight);
        }
    };

    auto const setUp = [] (Dereverberation& engine, int mode, bool dryOnly)
    {
        prepare (engine, 1);
        if (! dryOnly)
        {
            setParameter (engine, Dereverberation::enableReverbIndex, 1.0f);
            setParameter (engine, Dereverberation::residualModeIndex, 1.0f);
        }
        setParameter (engine, Dereverberation::erModeIndex, (float) mode);
        if (mode == Dereverberation::erEnabled)
            engine.loadEarlyReflectionMagnitudes (Signal32 (1, 4097, 2.0f));   // a flat +6 dB colouring over 4N + 1 bins
    };

    auto const setMode = [] (Dereverberation& engine, int mode) { setParameter (engine, Dereverberation::erModeIndex, (float) mode); };

    // A learned colouring of a few broad peaks and dips, over 4N + 1 bins.
    Signal32 stored (1, 4097);
    for (int k = 0; k < stored.getNumOfSamples(); ++k)
        stored.getWritePointer (0)[k] = 1.0f + 0.5f * std::sin (0.01f * (float) k);

    struct Row
    {
        char const* name;
        int mode;   // of both engines from the start and after the transition
        std::function<void (Dereverberation&)> transition;
        bool newLearning;   // the learned curve and weight are compared too
        std::function<void (Dereverberation&)> freshTransition = nullptr;   // what the fresh engine is given before the input
        bool dryOnly = false;   // the output is the dereverberated part alone, so the gains and their trackers show
        size_t crossfade = 0;   // samples after the transition in which the output still fades from the filter (10 ms)
    };

    Row const rows[] = {
        { "a second learning (mode 1, 2, 1)", 1, [&] (Dereverberation& e) { setMode (e, 2); play (e, silence); setMode (e, 1); }, true, nullptr, false, 480 },
        { "a second learning with a reset between", 1,
          [&] (Dereverberation& e) { setMode (e, 2); play (e, silence); e.reset(); setMode (e, 1); }, true },
        { "a second learning from the Learn button (mode 1, 0, 1)", 1,
          [&] (Dereverberation& e) { setMode (e, 0); play (e, silence); e.clearEarlyReflectionMagnitudes(); setMode (e, 1); }, true },
        { "reset in mode 0", 0, [] (Dereverberation& e) { e.reset(); }, false },
        { "flush in mode 0", 0, [] (Dereverberation& e) { e.flush(); }, false },
        { "reset in mode 1", 1, [] (Dereverberation& e) { e.reset(); }, false },
        { "flush in mode 1", 1, [] (Dereverberation& e) { e.flush(); }, false },
        { "reset in mode 2", 2, [] (Dereverberation& e) { e.reset(); }, false },
        { "flush in mode 2", 2, [] (Dereverberation& e) { e.flush(); }, false },
        { "a larger block in mode 0", 0, [] (Dereverberation& e) { e.setEstimatedBlockSize (largerBlock); }, false },
        { "a larger block in mode 2", 2, [] (Dereverberation& e) { e.setEstimatedBlockSize (largerBlock); }, false },
        { "reset in mode 0, the dry part alone", 0, [] (Dereverberation& e) { e.reset(); }, false, nullptr, true },
        { "reset in mode 2, the dry part alone", 2, [] (Dereverberation& e) { e.reset(); }, false, nullptr, true },
        { "mode 2, then 0 with a reset, then 2 again", 2,
          [&] (Dereverberation& e) { setMode (e, 0); play (e, silence); e.reset(); setMode (e, 2); }, false },
        { "a reset and the Learn button while learning (mode 1)", 1,
          [] (Dereverberation& e) { e.reset(); e.clearEarlyReflectionMagnitudes(); }, true },
        { "a curve loaded while learning, then a reset (mode 1)", 1,
          [&] (Dereverberation& e) { e.loadEarlyReflectionMagnitudes (stored); e.reset(); }, true,
          [&] (Dereverberation& e) { play (e, std::vector<float> (blockSize, 0.0f)); e.loadEarlyReflectionMagnitudes (stored); e.reset(); } },
    };

    for (auto const& row : rows)
    {
        Dereverberation taken, fresh;
        setUp (taken, row.mode, row.dryOnly);
        setUp (fresh, row.mode, row.dryOnly);

        play (taken, loud);
        row.transition (taken);
        if (row.freshTransition)
            row.freshTransition (fresh);

        std::vector<float> takenOutput, freshOutput;
        std::vector<bool> takenLearned, freshLearned;
        play (taken, quiet, &takenOutput, &takenLearned);
        play (fresh, quiet, &freshOutput, &freshLearned);

        // Once both have the latency behind them, sample for sample (a transition that does not
        // restart the stream leaves the output running a latency behind the fresh one's). Leaving
        // mode 2 fades out of the filter over its first samples.
        ASSERT_GE (takenOutput.size(), freshOutput.size()) << row.name;
        ASSERT_GT (freshOutput.size(), (size_t) (48000 - 2 * latency48k)) << row.name;
        auto const lag = takenOutput.size() - freshOutput.size();
        double outputDifference = 0.0;
        for (size_t i = row.crossfade; i < freshOutput.size(); ++i)
            outputDifference = std::max (outputDifference, (double) std::abs (takenOutput[lag + i] - freshOutput[i]));
        EXPECT_LT (outputDifference, 1e-6) << row.name;

        // The learning takes its long frames where the fresh one does.
        if (row.mode == Dereverberation::erEstimate)
        {
            EXPECT_EQ (takenLearned, freshLearned) << row.name;
        }

        if (! row.newLearning)
            continue;

        taken.waitForUpdates();
        fresh.waitForUpdates();
        auto const a = taken.getEarlyReflectionMagnitudes();
        auto const b = fresh.getEarlyReflectionMagnitudes();
        ASSERT_EQ (a.getNumOfSamples(), b.getNumOfSamples()) << row.name;
        ASSERT_FALSE (b.isEmpty()) << row.name;
        EXPECT_NEAR (taken.getLearnedWeight(), fresh.getLearnedWeight(), 1e-9 * fresh.getLearnedWeight()) << row.name;
        double curveDifferenceDb = 0.0;
        for (int k = 0; k < b.getNumOfSamples(); ++k)
            curveDifferenceDb = std::max (curveDifferenceDb, std::abs (20.0 * std::log10 ((double) a.getReadPointer (0)[k] / b.getReadPointer (0)[k])));
        EXPECT_LT (curveDifferenceDb, 1e-4) << row.name;
    }
}

TEST (DereverberationBlocks, BandLimitedInputLeavesTheLearnedCurveFinite)
{
    // A constant input and a pure low tone leave most bins of the long frame empty, so the
    // mel-smoothed reference is 0 there; the curve, the filter and the output stay numbers.
    for (int kind = 0; kind < 2; ++kind)
    {
        Dereverberation engine;
        prepare (engine, 1);
        setParameter (engine, Dereverberation::erModeIndex, 1.0f);

        double firstWeight = 0.0;
        Signal32 firstCurve;

        for (int b = 0; b < 64; ++b)
        {
            Signal32 block (1, 512);
            for (int i = 0; i < 512; ++i)
                block.getWritePointer (0)[i] = kind == 0 ? 0.5f
                                                         : 0.5f * std::sin (2.0f * 3.14159265f * 200.0f * (float) (b * 512 + i) / 48000.0f);
            engine.process (block, false);

            if (b == 15)
            {
                firstWeight = engine.getLearnedWeight();
                firstCurve = engine.getEarlyReflectionMagnitudes();
            }
        }

        // A constant input gives long frames equal to the one before: nothing more is learned.
        EXPECT_GT (firstWeight, 0.0);
        if (kind == 0)
        {
            EXPECT_EQ (engine.getLearnedWeight(), firstWeight);
            auto const curve = engine.getEarlyReflectionMagnitudes();
            for (int k = 0; k < curve.getNumOfSamples(); ++k)
                ASSERT_EQ (curve.getReadPointer (0)[k], firstCurve.getReadPointer (0)[k]);
        }

        auto const curve = engine.getEarlyReflectionMagnitudes();
        ASSERT_FALSE (curve.isEmpty());
        for (int k = 0; k < curve.getNumOfSamples(); ++k)
            ASSERT_TRUE (std::isfinite (curve.getReadPointer (0)[k])) << kind << " " << k;

        setParameter (engine, Dereverberation::erModeIndex, 2.0f);
        auto const out = engine.process (Signal32 (1, 4096, 0.25f), false);
        EXPECT_TRUE (engine.hasErFilter());
        for (int i = 0; i < out.getNumOfSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getReadPointer (0)[i]));
    }
}

TEST (DereverberationBlocks, EstimateSwitchResetsTheEstimator)
{
    // A decaying noise burst gives the estimator candidates; switching the estimate off
    // keeps the last value of "Reverb time", switching it on again starts from an empty
    // histogram, which leaves "Reverb time" alone until the first candidate.
    Dereverberation engine;
    prepare (engine, 1);
    setParameter (engine, Dereverberation::estimateReverbTimeIndex, 1.0f);

    auto input = noise (96000, 0.2f, 12);
    for (size_t i = 24000; i < input.size(); ++i)
        input[i] *= std::exp (-6.91f * (float) (i - 24000) / (0.8f * 48000.0f));

    for (size_t b = 0; b + 512 <= input.size(); b += 512)
        engine.process (monoBlock (input, b, 512), false);

    auto const estimate = engine.getParameterValue (Dereverberation::reverbTimeIndex);
    EXPECT_NEAR (estimate, 0.8f, 0.2f);

    setParameter (engine, Dereverberation::estimateReverbTimeIndex, 0.0f);
    engine.process (Signal32 (1, 512, 0.0f), false);
    EXPECT_FLOAT_EQ (engine.getParameterValue (Dereverberation::reverbTimeIndex), estimate);

    setParameter (engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
    engine.process (Signal32 (1, 512, 0.0f), false);
    EXPECT_FALSE (engine.getReverbTimeEstimator().hasFoundDecays());
    EXPECT_FLOAT_EQ (engine.getParameterValue (Dereverberation::reverbTimeIndex), estimate);
}

TEST (DereverberationBlocks, OddRatesAndBlockSizesStayFinite)
{
    // Every mode at the extremes of the accepted rates and with awkward block sizes.
    struct Case { double rate; int channels; };
    Case const cases[] = { { 100.0, 1 }, { 1000.0, 2 }, { 11025.0, 1 }, { 384000.0, 2 } };

    for (auto const& c : cases)
    {
        for (float mode : { 0.0f, 1.0f, 2.0f })
        {
            Dereverberation engine;
            prepare (engine, c.channels, c.rate);
            setParameter (engine, Dereverberation::erModeIndex, mode);
            setParameter (engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
            setParameter (engine, Dereverberation::spectralSmoothingIndex, 100.0f);
            setParameter (engine, Dereverberation::enableEmphasisIndex, 1.0f);
            if (mode == 2.0f)
                engine.loadEarlyReflectionMagnitudes (Signal32 (1, 4097, 1.5f));

            auto const input = noise ((size_t) (c.rate * 1.5), 0.2f, 13);
            size_t position = 0;
            int sizes[] = { 1, 37, 512, 4096, 3, 1000 };
            for (int i = 0; position < input.size(); ++i)
            {
                auto const size = (int) std::min<size_t> ((size_t) sizes[i % 6], input.size() - position);
                Signal32 block (c.channels, size);
                for (int ch = 0; ch < c.channels; ++ch)
                    std::copy_n (input.data() + position, size, block.getWritePointer (ch));
                position += (size_t) size;

                auto const out = engine.process (block, false);
                for (int ch = 0; ch < out.getNumOfChannels(); ++ch)
                    for (int s = 0; s < out.getNumOfSamples(); ++s)
                        ASSERT_TRUE (std::isfinite (out.getReadPointer (ch)[s])) << c.rate << " " << mode;
            }

            auto const rt = engine.getParameterValue (Dereverberation::reverbTimeIndex);
            EXPECT_GE (rt, 0.1f);
            EXPECT_LE (rt, 12.0f);
        }
    }
}

TEST (DereverberationBlocks, LearningSpreadOverBlocksGivesTheCurveOfWholeIterations)
{
    // At 192 kHz a learning iteration is spread over the blocks after its long frame has arrived
    // (one unit of work per block of 64 here). Whatever lands in the middle of an iteration (a
    // reset, a loaded or a cleared curve, while its channels are analysed or while they are
    // weighed into the curve), the curve and its weight come out exactly as from an engine fed
    // blocks of a hop, which runs every iteration whole in the block where its frame arrives. A
    // format change ends the iteration with the tables it was started with.
    constexpr double rate192k = 192000.0;
    constexpr int numChannels = 3;
    constexpr int hop = 4096;              // N at 192 kHz
    constexpr int secondDue = 9 * hop;     // the second long frame (8N) has arrived

    std::vector<std::vector<float>> input;
    for (int c = 0; c < numChannels; ++c)
    {
        auto channel = noise ((size_t) (0.5 * rate192k), 0.2f, 40u + (unsigned) c);
        auto const dry = channel;
        for (size_t i = 700; i < channel.size(); ++i)
            channel[i] += 0.5f * dry[i - 700];   // an early reflection
        input.push_back (channel);
    }
    auto const length = (int) input.front().size();

    auto const play = [&] (Dereverberation& engine, int start, int end, int blockSize)
    {
        for (int position = start; position < end; position += blockSize)
        {
            auto const n = std::min (blockSize, end - position);
            Signal32 block (numChannels, n);
            for (int c = 0; c < numChannels; ++c)
                std::copy_n (input[(size_t) c].data() + position, n, block.getWritePointer (c));
            engine.process (block, false);
        }
    };

    struct Case
    {
        char const* name;
        std::function<void (Dereverberation&)> event;
    };

    // A new rate, shortening or lengthening the long frame of the iteration in progress.
    auto const prepareAsHost = [] (Dereverberation& engine, double rate)
    {
        auto const format = makeFormat (numChannels, rate);
        engine.setEstimatedBlockSize (64);
        engine.setFormat (format, format);
        engine.reset();
    };

    Case const cases[] = {
        { "nothing", [] (Dereverberation&) {} },
        { "reset", [] (Dereverberation& engine) { engine.reset(); } },
        { "loaded curve", [] (Dereverberation& engine)
          { engine.loadEarlyReflectionMagnitudes (Signal32 (numChannels, engine.getLongFrameSize() / 2 + 1, 1.25f)); } },
        { "cleared curve", [] (Dereverberation& engine) { engine.clearEarlyReflectionMagnitudes(); } },
        { "format change to 96 kHz (as a host prepares)", [&] (Dereverberation& engine) { prepareAsHost (engine, 96000.0); } },
        { "format change to 384 kHz (as a host prepares)", [&] (Dereverberation& engine) { prepareAsHost (engine, 384000.0); } },
    };

    for (auto const& c : cases)
    {
        // 64: the channels are being analysed; 192: the first channel is weighed.
        for (int offset : { 64, 192 })
        {
            auto const where = std::string (c.name) + ", " + std::to_string (offset) + " samples into the iteration";
            auto const eventAt = secondDue + offset;

            Dereverberation spread, whole;
            for (auto* engine : { &spread, &whole })
            {
                prepare (*engine, numChannels, rate192k);
                setParameter (*engine, Dereverberation::erModeIndex, 1.0f);
            }

            play (spread, 0, eventAt, 64);
            play (whole, 0, secondDue, hop);
            play (whole, secondDue, eventAt, offset);

            c.event (spread);
            c.event (whole);

            play (spread, eventAt, length, 64);
            play (whole, eventAt, length, hop);

            // No further frame is taken; the iteration in progress ends.
            for (auto* engine : { &spread, &whole })
            {
                setParameter (*engine, Dereverberation::erModeIndex, 2.0f);
                for (int b = 0; b < 64; ++b)
                    engine->process (Signal32 (numChannels, 64, 0.0f), false);
            }

            auto const a = spread.getEarlyReflectionMagnitudes();
            auto const b = whole.getEarlyReflectionMagnitudes();
            ASSERT_FALSE (b.isEmpty()) << where;
            ASSERT_EQ (a.getNumOfChannels(), b.getNumOfChannels()) << where;
            ASSERT_EQ (a.getNumOfSamples(), b.getNumOfSamples()) << where;
            EXPECT_EQ (spread.getLearnedWeight(), whole.getLearnedWeight()) << where;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int k = 0; k < a.getNumOfSamples(); ++k)
                    ASSERT_EQ (a.getReadPointer (ch)[k], b.getReadPointer (ch)[k]) << where << ", channel " << ch << ", bin " << k;
        }
    }
}
