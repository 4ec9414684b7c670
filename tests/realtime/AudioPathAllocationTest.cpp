// The engine's audio path must not allocate once it runs: the allocations of every block are
// counted by a replaced operator new (see AllocationCounter).

#include "engine/Dereverberation.h"
#include "engine/EngineTestHelpers.h"
#include "realtime/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;

/** Noise bursts of 0.2 s, each followed by a decay of 0.2 s, so every path of the core is taken. */
std::vector<std::vector<float>> burstsAndDecays (int numChannels, double sampleRate, double seconds)
{
    std::mt19937 random (7);
    std::normal_distribution<float> gaussian (0.0f, 0.1f);
    auto const length = (size_t) (seconds * sampleRate);
    auto const period = (size_t) (0.2 * sampleRate);
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> (length));

    for (auto& channel : channels)
        for (size_t i = 0; i < length; ++i)
        {
            auto const envelope = (i / period) % 2 == 0 ? 1.0f : std::exp (-(float) (i % period) / (0.02f * (float) sampleRate));
            channel[i] = gaussian (random) * envelope;
        }

    return channels;
}

/** Feeds the stream in blocks as a host bridge does: one input signal, written again for every
    block. Calls onResult with every result and the number of allocations its block made.
*/
template <typename Callback>
void feed (Dereverberation& engine, std::vector<std::vector<float>> const& channels, int blockSize, bool bypassed,
           Callback&& onResult)
{
    auto const numChannels = (int) channels.size();
    auto const length = channels.front().size();
    Signal32 input (numChannels, blockSize);

    for (size_t start = 0; start + (size_t) blockSize <= length; start += (size_t) blockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (channels[(size_t) c].begin() + (std::ptrdiff_t) start, blockSize, input.getWritePointer (c));

        velmo::test::AllocationCounter counter;
        auto result = engine.process (input, bypassed);
        auto const count = counter.stop();

        onResult (std::move (result), count);
    }
}

struct SteadyCase
{
    std::string name;
    int numChannels;
    double sampleRate;
    int blockSize;
    std::vector<std::pair<int, float>> settings;
    bool bypassed = false;
    bool withLearnedCurve = false;
};

void PrintTo (SteadyCase const& c, std::ostream* os)
{
    *os << c.name;
}

class SteadyStateAllocation : public testing::TestWithParam<SteadyCase>
{
};

TEST_P (SteadyStateAllocation, RunningEngineMakesNoAllocationPerBlock)
{
    auto const& param = GetParam();
    Dereverberation engine;
    velmo::test::prepare (engine, param.numChannels, param.sampleRate);
    for (auto const& s : param.settings)
        velmo::test::setParameter (engine, s.first, s.second);

    if (param.withLearnedCurve)
    {
        // An early-reflection colouring that rises by 6 dB across the band.
        Signal32 curve (param.numChannels, engine.getLongFrameSize() / 2 + 1);
        for (int c = 0; c < param.numChannels; ++c)
            for (int k = 0; k < curve.getNumOfSamples(); ++k)
                curve.getWritePointer (c)[k] = 1.0f + (float) k / (float) curve.getNumOfSamples();
        engine.loadEarlyReflectionMagnitudes (curve);
    }

    // Two seconds to settle (queues reach their usual length, buffers their usual size), then
    // two seconds in which no block may allocate.
    auto const stream = burstsAndDecays (param.numChannels, param.sampleRate, 4.0);
    auto const settleBlocks = (long long) (2.0 * param.sampleRate) / param.blockSize;
    long long block = 0, allocations = 0, allocatingBlocks = 0, samplesOut = 0;

    feed (engine, stream, param.blockSize, param.bypassed, [&] (Signal32 result, long long count)
    {
        if (block++ < settleBlocks)
            return;
        allocations += count;
        allocatingBlocks += count > 0 ? 1 : 0;
        samplesOut += result.getNumOfSamples();
    });

    EXPECT_GT (samplesOut, 0);
    EXPECT_EQ (allocations, 0) << allocatingBlocks << " of " << block - settleBlocks << " blocks allocated";
}

INSTANTIATE_TEST_SUITE_P (
    Engine, SteadyStateAllocation,
    testing::Values (
        SteadyCase { "DefaultsStereo48kBlocksOfOneHop", 2, 48000.0, 512, {} },
        SteadyCase { "DefaultsStereo48kBlocksAcrossHops", 2, 48000.0, 480, {} },
        SteadyCase { "DefaultsStereo48kBlocksLongerThanAFrame", 2, 48000.0, 1500, {} },
        SteadyCase { "DefaultsMono44kSmallBlocks", 1, 44100.0, 64, {} },
        SteadyCase { "DefaultsStereo96kLargeBlocks", 2, 96000.0, 4096, {} },
        SteadyCase { "EmphasisAndFullSmoothing", 2, 48000.0, 256,
                     { { Dereverberation::enableEmphasisIndex, 1.0f }, { Dereverberation::lowShelfGainIndex, 4.0f },
                       { Dereverberation::spectralSmoothingIndex, 100.0f } } },
        SteadyCase { "DryAndReverbMixedIn", 2, 48000.0, 512,
                     { { Dereverberation::enableDryIndex, 1.0f }, { Dereverberation::enableReverbIndex, 1.0f } } },
        SteadyCase { "EstimatingReverbTime", 2, 48000.0, 512, { { Dereverberation::estimateReverbTimeIndex, 1.0f } } },
        SteadyCase { "ResidualOutput", 2, 48000.0, 333, { { Dereverberation::residualModeIndex, 1.0f } } },
        SteadyCase { "Bypassed", 2, 48000.0, 512, {}, true },
        SteadyCase { "EarlyReflectionFilter", 2, 48000.0, 512, { { Dereverberation::erModeIndex, 2.0f } }, false, true },
        SteadyCase { "EarlyReflectionFilterBlocksAcrossHops", 2, 48000.0, 480, { { Dereverberation::erModeIndex, 2.0f } },
                     false, true },
        SteadyCase { "EarlyReflectionLearning", 2, 48000.0, 512, { { Dereverberation::erModeIndex, 1.0f } } },
        SteadyCase { "EarlyReflectionLearningMono44kBlocksAcrossHops", 1, 44100.0, 441,
                     { { Dereverberation::erModeIndex, 1.0f } } }),
    [] (testing::TestParamInfo<SteadyCase> const& info) { return info.param.name; });

//==============================================================================
struct HeldResultCase
{
    std::string name;
    std::vector<std::pair<int, float>> settings;
    bool bypassed = false;
};

void PrintTo (HeldResultCase const& c, std::ostream* os)
{
    *os << c.name;
}

class HeldResults : public testing::TestWithParam<HeldResultCase>
{
};

/** The output buffers are reused only when no caller holds them: results a caller keeps, or writes
    into, never change the stream, and a kept result is never overwritten by a later block.
*/
TEST_P (HeldResults, ReusedOutputBuffersNeverOverwriteWhatACallerHolds)
{
    auto const& param = GetParam();
    auto const stream = burstsAndDecays (2, 48000.0, 1.0);
    auto const blockSize = 480;

    auto run = [&] (auto&& handle)
    {
        Dereverberation engine;
        velmo::test::prepare (engine, 2, 48000.0);
        for (auto const& s : param.settings)
            velmo::test::setParameter (engine, s.first, s.second);

        std::vector<float> samples;
        feed (engine, stream, blockSize, param.bypassed, [&] (Signal32 result, long long)
        {
            for (int i = 0; i < result.getNumOfSamples(); ++i)
                for (int c = 0; c < result.getNumOfChannels(); ++c)
                    samples.push_back (result.getReadPointer (c)[i]);
            handle (std::move (result));
        });
        return samples;
    };

    // The caller lets go of every result at once: the engine may reuse its buffers.
    auto const dropped = run ([] (Signal32) {});

    // The caller keeps every result.
    std::vector<Signal32> kept;
    auto const keeping = run ([&] (Signal32 result) { kept.push_back (std::move (result)); });

    // The caller writes over every result it was given.
    auto const scribbling = run ([] (Signal32 result)
    {
        for (int c = 0; c < result.getNumOfChannels(); ++c)
            std::fill_n (result.getWritePointer (c), result.getNumOfSamples(), 1.0e6f);
    });

    ASSERT_FALSE (dropped.empty());
    EXPECT_EQ (keeping, dropped);
    EXPECT_EQ (scribbling, dropped);

    // What the caller kept is still what it was given.
    std::vector<float> keptSamples;
    for (auto const& result : kept)
        for (int i = 0; i < result.getNumOfSamples(); ++i)
            for (int c = 0; c < result.getNumOfChannels(); ++c)
                keptSamples.push_back (result.getReadPointer (c)[i]);
    EXPECT_EQ (keptSamples, dropped);
}

INSTANTIATE_TEST_SUITE_P (
    Engine, HeldResults,
    testing::Values (HeldResultCase { "Defaults", {} },
                     HeldResultCase { "ResidualOutput", { { Dereverberation::residualModeIndex, 1.0f } } },
                     HeldResultCase { "Bypassed", {}, true }),
    [] (testing::TestParamInfo<HeldResultCase> const& info) { return info.param.name; });
} // namespace
