// The product processor's cost per second of stereo 48 kHz audio with the early-reflection filter
// enabled, against the same processor with the filter off, measured in the same run.
//
// Each iteration renders one second of audio in blocks of 512 samples twice, once with "ER mode"
// "Disabled" and once "Enabled" with a learned curve, and times each separately, so both see the
// same machine state. The counters give milliseconds of processing per second of audio and the
// ratio of the two.

#include "engine/NerovaProcessor.h"
#include "framework/model/AudioFormat.h"
#include "framework/signal/FloatingPointMode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
using velmo::audio::NerovaProcessor;
using velmo::audio::Signal32;

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSize = 512;
constexpr int blocksPerSecond = 94;   // 94 x 512 samples: just over one second at 48 kHz

std::vector<Signal32> makeBlocks (unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<Signal32> blocks;
    for (int b = 0; b < blocksPerSecond; ++b)
    {
        Signal32 block (numChannels, blockSize);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getWritePointer (c)[i] = noise (random);
        blocks.push_back (block);
    }
    return blocks;
}

std::shared_ptr<NerovaProcessor> makeProcessor (float erMode, std::vector<Signal32> const& learningInput)
{
    auto processor = std::make_shared<NerovaProcessor>();
    std::vector<velmo::audio::SpeakerId> speakers { velmo::audio::SpeakerId::left, velmo::audio::SpeakerId::right };
    velmo::audio::AudioFormat const format (sampleRate, speakers);
    processor->setFormat (format, format);
    processor->reset();

    if (erMode > 0.0f)
    {
        // Learn a curve from the input, then let the filter run.
        processor->setParameterValue (NerovaProcessor::erModeIndex, 1.0f, nullptr, false);
        for (auto const& block : learningInput)
            processor->process (block, false);
    }

    processor->setParameterValue (NerovaProcessor::erModeIndex, erMode, nullptr, false);
    for (auto const& block : learningInput)
        processor->process (block, false);   // warm up: plans, partitions and queues settle
    return processor;
}

double renderSeconds (NerovaProcessor& processor, std::vector<Signal32> const& blocks)
{
    auto const start = std::chrono::steady_clock::now();
    for (auto const& block : blocks)
        benchmark::DoNotOptimize (processor.process (block, false));
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void earlyReflectionFilterCost (benchmark::State& state)
{
    velmo::audio::enableFlushToZero();
    auto const blocks = makeBlocks (1);
    auto const off = makeProcessor (0.0f, blocks);
    auto const on = makeProcessor (2.0f, blocks);
    if (! on->hasErFilter())
    {
        state.SkipWithError ("no early-reflection filter was built");
        return;
    }

    double offSeconds = 0.0;
    double onSeconds = 0.0;
    for (auto _ : state)
    {
        offSeconds += renderSeconds (*off, blocks);
        onSeconds += renderSeconds (*on, blocks);
    }

    auto const audioSeconds = (double) state.iterations() * blocksPerSecond * blockSize / sampleRate;
    state.counters["off_ms_per_s"] = 1000.0 * offSeconds / audioSeconds;
    state.counters["on_ms_per_s"] = 1000.0 * onSeconds / audioSeconds;
    state.counters["on_to_off_ratio"] = offSeconds > 0.0 ? onSeconds / offSeconds : 0.0;
}
} // namespace

BENCHMARK (earlyReflectionFilterCost)->Unit (benchmark::kMillisecond)->MinTime (2.0);

BENCHMARK_MAIN();
