// The spectral frame's round trip (identity hook) against the bare transforms it performs, and the
// FIR filter against the same response convolved directly. Times are per second of stereo 48 kHz
// audio. The frame's own work (queueing, windowing, overlap-add) is the difference between the two
// first figures; "own_work_per_transforms" below 1 means it costs less than the transforms.
// Run: build/bench/bench_SpectralBench

#include "framework/spectral/BaseSpectralProcessor.h"
#include "framework/spectral/FirFilter.h"
#include "framework/spectral/FourierTransform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

using namespace velmo::audio;

namespace
{
// IdentityFrame configures a BaseSpectralProcessor with a fixed frame size and overlap and returns
// each spectrum unchanged, so pushing host blocks through it times only the frame machinery plus
// its transforms. The paired benchmark times the frame and an equal number of bare forward and
// inverse transforms within the same iteration, adds up each total, and divides by the iteration
// count. The FIR benchmarks run a 4096-tap filter at several block sizes, while the direct version
// computes the same length of output with nested loops. All inputs are seeded noise, so every run
// sees the same data.
constexpr int sampleRate = 48000;
constexpr int numChannels = 2;
constexpr int frameSize = 1024;   // the engine's frame at 48 kHz
constexpr int frameOverlap = 2;
constexpr int hostBlock = 512;

Signal32 makeNoise (int channels, int samples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    Signal32 signal (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            signal.getWritePointer (c)[i] = distribution (generator);
    return signal;
}

class IdentityFrame : public BaseSpectralProcessor
{
public:
    IdentityFrame()
    {
        std::vector<SpeakerId> speakers ((size_t) numChannels, SpeakerId {});
        setFormat (AudioFormat (sampleRate, speakers), AudioFormat (sampleRate, speakers));
        // The lock stays held until the constructor ends, covering the frame settings, window
        // generation and reset.
        std::lock_guard<velmo::PriorityInheritanceMutex> lock (processingMutex);
        // The scope qualifier picks the file's constant rather than the inherited member being
        // assigned.
        frameSize = ::frameSize;
        overlap = frameOverlap;
        generateWindows();
        reset();
    }

    using BaseSpectralProcessor::process;

    // Returning the spectrum untouched leaves the frame's queueing, windowing and overlap-add as
    // the only work besides the transforms.
    ComplexSignal32 process (ComplexSignal32 const& spectrum, Signal32 const&, bool) override
    {
        return spectrum;
    }
};

/** One second of audio, cut into host blocks. */
std::vector<Signal32> oneSecondOfBlocks()
{
    std::vector<Signal32> blocks;
    auto const audio = makeNoise (numChannels, sampleRate, 1);
    // Only whole blocks are kept: 48000 / 512 gives 93 blocks, and the trailing 384 samples are
    // dropped.
    for (int position = 0; position + hostBlock <= sampleRate; position += hostBlock)
    {
        Signal32 block (numChannels, hostBlock);
        for (int c = 0; c < numChannels; ++c)
            std::copy (audio.getReadPointer (c) + position, audio.getReadPointer (c) + position + hostBlock, block.getWritePointer (c));
        blocks.push_back (block);
    }
    return blocks;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Both figures in one run, timed alike, with their ratio. */
void BM_SpectralFrameAgainstBareTransforms (benchmark::State& state)
{
    IdentityFrame frame;
    auto const blocks = oneSecondOfBlocks();
    // Frames per hop of frameSize / overlap: 93 blocks × 512 = 47616 samples, divided by a
    // 512-sample hop, gives 93 transform pairs, matching what the frame performs.
    auto const framesPerSecond = (int) blocks.size() * hostBlock / (frameSize / frameOverlap);

    FourierTransform transform;
    auto const input = makeNoise (numChannels, frameSize, 2);
    // A real transform of 1024 samples yields 513 bins.
    ComplexSignal32 spectrum (numChannels, frameSize / 2 + 1);
    Signal32 back (numChannels, frameSize);

    double frameSeconds = 0.0, transformSeconds = 0.0;

    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (auto const& block : blocks)
            benchmark::DoNotOptimize (frame.process (block, false));
        frameSeconds += secondsSince (start);

        start = std::chrono::steady_clock::now();
        for (int f = 0; f < framesPerSecond; ++f)
        {
            transform.forwardReal (input, spectrum);
            transform.inverseReal (spectrum, back);
            // Reading the output keeps the inverse transform from being optimised away.
            benchmark::DoNotOptimize (back.getReadPointer (0));
        }
        transformSeconds += secondsSince (start);
    }

    auto const iterations = (double) state.iterations();
    // Each iteration covers 93 × 512 samples, just under one second, so the per-second figures
    // read slightly low.
    state.counters["frame_ms_per_s"] = 1000.0 * frameSeconds / iterations;
    state.counters["transforms_ms_per_s"] = 1000.0 * transformSeconds / iterations;
    state.counters["frame_per_transforms"] = frameSeconds / transformSeconds;
    // For example, a frame at 3 ms against transforms at 2 ms gives 0.5.
    state.counters["own_work_per_transforms"] = (frameSeconds - transformSeconds) / transformSeconds;
}
BENCHMARK (BM_SpectralFrameAgainstBareTransforms)->Unit (benchmark::kMillisecond);

void BM_SpectralFrameRoundTrip (benchmark::State& state)
{
    IdentityFrame frame;
    auto const blocks = oneSecondOfBlocks();
    for (auto _ : state)
        for (auto const& block : blocks)
            benchmark::DoNotOptimize (frame.process (block, false));
}
BENCHMARK (BM_SpectralFrameRoundTrip)->Unit (benchmark::kMillisecond);

void BM_FirFilter4096Taps (benchmark::State& state)
{
    auto const blockSize = (int) state.range (0);
    FirFilter filter;
    // Seed 3 gives the same taps as the direct convolution's response.
    filter.setImpulseResponse (makeNoise (numChannels, 4096, 3));
    auto const block = makeNoise (numChannels, blockSize, 4);
    // Integer division sets blocks per iteration: 750 at 64, 108 at 441 (47628 samples), 93 at
    // 512.
    auto const blocksPerSecond = sampleRate / blockSize;

    for (auto _ : state)
        for (int b = 0; b < blocksPerSecond; ++b)
            benchmark::DoNotOptimize (filter.processMultiple (block));
}
BENCHMARK (BM_FirFilter4096Taps)->Arg (64)->Arg (441)->Arg (512)->Unit (benchmark::kMillisecond);

void BM_DirectConvolution4096Taps (benchmark::State& state)
{
    auto const response = makeNoise (numChannels, 4096, 3);
    // The extra 4095 leading samples let x[t - k] stay inside the buffer when t is 0 and k is
    // 4095.
    auto const input = makeNoise (numChannels, sampleRate + 4095, 4);
    Signal32 output (numChannels, sampleRate);

    for (auto _ : state)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto const* h = response.getReadPointer (c);
            auto const* x = input.getReadPointer (c) + 4095;
            auto* y = output.getWritePointer (c);
            for (int t = 0; t < sampleRate; ++t)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4096; ++k)
                    sum += h[k] * x[t - k];
                y[t] = sum;
            }
        }
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }
}
BENCHMARK (BM_DirectConvolution4096Taps)->Unit (benchmark::kMillisecond);
}

BENCHMARK_MAIN();
