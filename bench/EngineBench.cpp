// The dereverberation engine's cost per second of stereo 48 kHz audio, as a ratio to the
// cost of the bare FFTW transforms that the same frames need (one forward and one inverse
// real transform of 1024 samples per hop of 512 and channel), measured in the same run.
// A counting allocator reports the heap allocations on the audio path once the engine is running:
// those of the thread that plays the blocks (not the engine's update worker), the most that one
// pass over the blocks made in any run of the case. Every engine case runs on both vector paths
// (argument 0: the baseline that runs on any x86-64, 1: AVX2 with FMA, when the processor has
// them); the summary says which ran.
// The summary also works with --benchmark_repetitions and --benchmark_report_aggregates_only=true
// (it then uses the means).
//
// Run: build/bench/bench_EngineBench

#include "engine/Dereverberation.h"
#include "framework/signal/VectorPath.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <new>
#include <random>
#include <string>

using velmo::audio::AudioFormat;
using velmo::audio::Dereverberation;
using velmo::audio::Signal32;
using velmo::audio::SpeakerId;

//==============================================================================
// Counting allocator: operator new and aligned_alloc (the signals' buffers) on the thread that
// enabled it, while it is enabled. Other threads (the engine's update worker) are not counted.
namespace
{
thread_local bool countingThisThread = false;
thread_local long long allocationCount = 0;

void countAllocation() noexcept
{
    if (countingThisThread)
        ++allocationCount;
}
} // namespace

void* operator new (std::size_t size)
{
    countAllocation();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    void* p = nullptr;
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

// Every form of operator new above takes its memory from malloc or posix_memalign.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }
#pragma GCC diagnostic pop

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    using Function = void* (*) (std::size_t, std::size_t);
    static auto const real = reinterpret_cast<Function> (dlsym (RTLD_NEXT, "aligned_alloc"));
    if (real != nullptr)
        return real (alignment, size);

    void* p = nullptr;
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
}

//==============================================================================
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSize = 512;
constexpr int blocksPerSecond = 94;   // 48128 samples, about one second
constexpr int frameSize = 1024;
constexpr int hopSize = frameSize / 2;

std::vector<Signal32> makeBlocks()
{
    std::mt19937 random (42);
    std::normal_distribution<float> gaussian (0.0f, 0.1f);
    std::vector<Signal32> blocks;

    for (int b = 0; b < blocksPerSecond; ++b)
    {
        Signal32 block (numChannels, blockSize);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* p = block.getWritePointer (c);
            for (int i = 0; i < blockSize; ++i)
            {
                // Bursts and decays, so that every path of the core is taken.
                auto const t = b * blockSize + i;
                auto const envelope = ((t / 9600) % 2 == 0) ? 1.0f : std::exp (-(float) (t % 9600) / 2000.0f);
                p[i] = gaussian (random) * envelope;
            }
        }
        blocks.push_back (block);
    }

    return blocks;
}

std::vector<Signal32> const& testBlocks()
{
    static auto const blocks = makeBlocks();
    return blocks;
}

AudioFormat stereoFormat()
{
    return AudioFormat (sampleRate, { SpeakerId::left, SpeakerId::right });
}

std::map<std::string, long long> allocationsPerBlock;

/** Puts the vector path of the benchmark's argument in place; false (and the run is skipped) when
    the processor does not have it. */
bool choosePath (benchmark::State& state)
{
    auto const wanted = state.range (0) == 1 ? velmo::simd::Path::avx2 : velmo::simd::Path::baseline;
    if (! velmo::simd::setPath (wanted))
    {
        state.SkipWithError ("this processor has no AVX2");
        return false;
    }
    return true;
}

void runEngine (benchmark::State& state, std::vector<std::pair<int, float>> const& settings, std::string const& name,
                bool withLearnedCurve = false)
{
    if (! choosePath (state))
        return;

    Dereverberation engine;
    auto const format = stereoFormat();
    engine.setFormat (format, format);
    engine.reset();
    for (auto const& s : settings)
        engine.setParameterValue (s.first, s.second, nullptr, false);
    engine.waitForUpdates();

    if (withLearnedCurve)
    {
        // A learned colouring that rises by 6 dB across the band.
        Signal32 curve (numChannels, engine.getLongFrameSize() / 2 + 1);
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < curve.getNumOfSamples(); ++k)
                curve.getWritePointer (c)[k] = 1.0f + (float) k / (float) curve.getNumOfSamples();
        engine.loadEarlyReflectionMagnitudes (curve);
    }

    auto const& blocks = testBlocks();

    // Warm up: the first blocks fill queues, plan transforms and size work buffers.
    for (int i = 0; i < 3; ++i)
        for (auto const& block : blocks)
            benchmark::DoNotOptimize (engine.process (block, false));

    allocationCount = 0;
    countingThisThread = true;
    for (auto const& block : blocks)
        benchmark::DoNotOptimize (engine.process (block, false));
    countingThisThread = false;

    // The library calls this function more than once per case (to find the iteration count, and
    // once per repetition): the most of any call is kept.
    auto& most = allocationsPerBlock[name + "/" + std::to_string (state.range (0))];
    most = std::max (most, allocationCount);

    for (auto _ : state)
        for (auto const& block : blocks)
            benchmark::DoNotOptimize (engine.process (block, false));

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
}

void engineDefaults (benchmark::State& state)
{
    runEngine (state, {}, "defaults");
}

void engineEmphasis (benchmark::State& state)
{
    runEngine (state, { { Dereverberation::enableEmphasisIndex, 1.0f }, { Dereverberation::lowShelfGainIndex, 4.0f },
                        { Dereverberation::highMidGainIndex, -3.0f } }, "emphasis");
}

void engineSmoothing (benchmark::State& state)
{
    runEngine (state, { { Dereverberation::spectralSmoothingIndex, 100.0f } }, "smoothing");
}

void engineErFilter (benchmark::State& state)
{
    runEngine (state, { { Dereverberation::erModeIndex, 2.0f } }, "ER filter", true);
}

void engineLearning (benchmark::State& state)
{
    runEngine (state, { { Dereverberation::erModeIndex, 1.0f } }, "ER learning");
}

void engineEstimating (benchmark::State& state)
{
    runEngine (state, { { Dereverberation::estimateReverbTimeIndex, 1.0f } }, "estimating");
}

/** The per-frame core alone, on the spectra of the same frames (no framing, no transforms). */
void engineCoreOnly (benchmark::State& state)
{
    if (! choosePath (state))
        return;

    Dereverberation engine;
    auto const format = stereoFormat();
    engine.setFormat (format, format);
    engine.reset();

    std::mt19937 random (3);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    std::vector<velmo::audio::ComplexSignal32> spectra;
    for (int f = 0; f < 8; ++f)
    {
        velmo::audio::ComplexSignal32 spectrum (numChannels, frameSize / 2 + 1);
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k <= frameSize / 2; ++k)
                spectrum.getWritePointer (c)[k] = { gaussian (random) * (f % 4 + 1.0f), gaussian (random) };
        spectra.push_back (spectrum);
    }

    auto const framesPerSecond = blocksPerSecond * blockSize / hopSize;
    Signal32 const unused;

    for (auto _ : state)
        for (int f = 0; f < framesPerSecond; ++f)
            benchmark::DoNotOptimize (engine.process (spectra[(size_t) f % spectra.size()], unused, false));

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
}

/** The transforms alone: per hop and channel one forward and one inverse real FFT of N. */
void bareTransforms (benchmark::State& state)
{
    auto* time = fftwf_alloc_real (frameSize);
    auto* spectrum = fftwf_alloc_complex (frameSize / 2 + 1);
    auto forward = fftwf_plan_dft_r2c_1d (frameSize, time, spectrum, FFTW_ESTIMATE);
    auto inverse = fftwf_plan_dft_c2r_1d (frameSize, spectrum, time, FFTW_ESTIMATE);

    std::mt19937 random (1);
    std::normal_distribution<float> gaussian (0.0f, 0.1f);
    for (int i = 0; i < frameSize; ++i)
        time[i] = gaussian (random);

    auto const framesPerSecond = blocksPerSecond * blockSize / hopSize;

    for (auto _ : state)
    {
        for (int f = 0; f < framesPerSecond * numChannels; ++f)
        {
            fftwf_execute (forward);
            fftwf_execute (inverse);
            time[0] *= 1.0f / (float) frameSize;
        }
        benchmark::DoNotOptimize (time[0]);
    }

    state.SetItemsProcessed (state.iterations() * blocksPerSecond * blockSize);
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (time);
    fftwf_free (spectrum);
}

/** Collects the mean CPU time per iteration of every run, so that ratios can be printed. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        // One time per benchmark: the mean when repetitions are aggregated (only the aggregates
        // may be reported), else the single run's.
        for (auto const& run : runs)
        {
            auto const key = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
                means[key] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                times[key] = run.GetAdjustedCPUTime();
        }
    }

    /** The time of a benchmark (its mean when there is one), or -1 when it did not run. */
    double get (std::string const& key) const
    {
        if (auto const found = means.find (key); found != means.end())
            return found->second;
        if (auto const found = times.find (key); found != times.end())
            return found->second;
        return -1.0;
    }

    std::map<std::string, double> means;

    std::map<std::string, double> times;
};
} // namespace

BENCHMARK (bareTransforms)->Unit (benchmark::kMillisecond);
BENCHMARK (engineDefaults)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (engineEmphasis)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (engineSmoothing)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (engineEstimating)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (engineCoreOnly)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (engineErFilter)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (engineLearning)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    auto const base = reporter.get ("bareTransforms");
    std::printf ("\nCost of one second of stereo 48 kHz audio (%d blocks of %d):\n", blocksPerSecond, blockSize);
    if (base > 0.0)
        std::printf ("  bare FFTW transforms        %8.3f ms\n", base);
    else
        std::printf ("  bare FFTW transforms         not run\n");
    std::printf ("  this processor %s AVX2 and FMA\n", velmo::simd::isAvx2Available() ? "has" : "does not have");

    for (auto const path : { 0, 1 })
    {
        auto const pathName = path == 0 ? "baseline (SSE2) path" : "AVX2 path";
        std::printf (" %s:\n", pathName);

        for (auto const& [name, label] : std::vector<std::pair<std::string, std::string>> {
                 { "engineDefaults", "defaults" }, { "engineEmphasis", "emphasis" },
                 { "engineSmoothing", "smoothing" }, { "engineEstimating", "estimating" },
                 { "engineCoreOnly", "per-frame core only" }, { "engineErFilter", "ER filter" },
                 { "engineLearning", "ER learning" } })
        {
            auto const key = name + "/" + std::to_string (path);
            auto const t = reporter.get (key);
            if (t < 0.0)
                continue;
            std::printf ("  engine, %-19s %8.3f ms  = %5.2f x transforms, %lld heap allocations in %d blocks (most of any run)\n",
                         label.c_str(), t, base > 0.0 ? t / base : 0.0, allocationsPerBlock[label + "/" + std::to_string (path)],
                         blocksPerSecond);
        }

        auto const filterOn = reporter.get ("engineErFilter/" + std::to_string (path));
        auto const filterOff = reporter.get ("engineDefaults/" + std::to_string (path));
        if (filterOn > 0.0 && filterOff > 0.0)
            std::printf ("  early-reflection filter on, against off: %.2f x\n", filterOn / filterOff);
    }

    velmo::simd::setPath (velmo::simd::isAvx2Available() ? velmo::simd::Path::avx2 : velmo::simd::Path::baseline);
    benchmark::Shutdown();
    return 0;
}
