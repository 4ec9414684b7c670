// The common vector functions against the same operation written as a plain loop, on rows of the
// sizes the engine uses (spectra of 513 and 2049 bins), so that a slow stand-in shows at once.
// Run: build/bench/bench_VectorOperationsBench

#include "framework/Signals.h"
#include "framework/VectorOperations.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <random>

namespace vo = velmo::vo;
using velmo::audio::ComplexSignal32;
using velmo::audio::Signal32;

namespace
{
/** Two float rows and one complex row of n bins with random contents, aligned as signals are. */
struct Rows
{
    explicit Rows (int n) : a (1, n), b (1, n), out (1, n), spectrum (1, n)
    {
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);

        for (int i = 0; i < n; ++i)
        {
            a.getWritePointer (0)[i] = distribution (generator);
            b.getWritePointer (0)[i] = distribution (generator);
            spectrum.getWritePointer (0)[i] = { distribution (generator), distribution (generator) };
        }
    }

    Signal32 a, b, out;
    ComplexSignal32 spectrum;
};

void setCounters (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

//==================================================================================================
void multiplyVo (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const float* a = rows.a.getReadPointer (0);
    const float* b = rows.b.getReadPointer (0);
    float* out = rows.out.getWritePointer (0);

    for (auto _ : state)
    {
        vo::multiply (a, b, out, n);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void multiplyLoop (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const float* a = rows.a.getReadPointer (0);
    const float* b = rows.b.getReadPointer (0);
    float* out = rows.out.getWritePointer (0);

    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            out[i] = a[i] * b[i];

        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void addVo (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const float* a = rows.a.getReadPointer (0);
    const float* b = rows.b.getReadPointer (0);
    float* out = rows.out.getWritePointer (0);

    for (auto _ : state)
    {
        vo::add (a, b, out, n);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void addLoop (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const float* a = rows.a.getReadPointer (0);
    const float* b = rows.b.getReadPointer (0);
    float* out = rows.out.getWritePointer (0);

    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            out[i] = a[i] + b[i];

        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void magnitudeVo (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const auto* spectrum = rows.spectrum.getReadPointer (0);
    float* out = rows.out.getWritePointer (0);

    for (auto _ : state)
    {
        vo::calcMagnitudes (spectrum, out, n);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void magnitudeLoop (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const auto* spectrum = rows.spectrum.getReadPointer (0);
    float* out = rows.out.getWritePointer (0);

    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            out[i] = std::abs (spectrum[i]);

        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void sumVo (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const float* a = rows.a.getReadPointer (0);

    for (auto _ : state)
        benchmark::DoNotOptimize (vo::calcSum (a, n));

    setCounters (state);
}

void sumLoop (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Rows rows (n);
    const float* a = rows.a.getReadPointer (0);

    for (auto _ : state)
    {
        float sum = 0.0f;

        for (int i = 0; i < n; ++i)
            sum += a[i];

        benchmark::DoNotOptimize (sum);
    }

    setCounters (state);
}
} // namespace

BENCHMARK (multiplyVo)->Arg (513)->Arg (2049);
BENCHMARK (multiplyLoop)->Arg (513)->Arg (2049);
BENCHMARK (addVo)->Arg (513)->Arg (2049);
BENCHMARK (addLoop)->Arg (513)->Arg (2049);
BENCHMARK (magnitudeVo)->Arg (513)->Arg (2049);
BENCHMARK (magnitudeLoop)->Arg (513)->Arg (2049);
BENCHMARK (sumVo)->Arg (513)->Arg (2049);
BENCHMARK (sumLoop)->Arg (513)->Arg (2049);

BENCHMARK_MAIN();
