// The common vector functions against the same operation written as a plain loop, on rows of the
// sizes the engine uses (spectra of 513 and 2049 bins), so that a slow stand-in shows at once.
// Run: build/bench/bench_VectorOperationsBench

#include "framework/signal/Signals.h"
#include "framework/signal/VectorOperations.h"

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
    explicit Rows (int size) : n (size), a (1, size), b (1, size), out (1, size), spectrum (1, size)
    {
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);

        for (int i = 0; i < n; ++i)
        {
            a.getWritePointer (0)[i] = distribution (generator);
            b.getWritePointer (0)[i] = distribution (generator);
            spectrum.getWritePointer (0)[i] = { distribution (generator), distribution (generator) };
        }

        pa = a.getReadPointer (0);
        pb = b.getReadPointer (0);
        pout = out.getWritePointer (0);
        pspectrum = spectrum.getReadPointer (0);
    }

    int n;
    Signal32 a, b, out;
    ComplexSignal32 spectrum;
    const float* pa = nullptr;
    const float* pb = nullptr;
    float* pout = nullptr;
    const std::complex<float>* pspectrum = nullptr;
};

/** Runs `body` on rows of state.range (0) bins for as long as the benchmark asks. */
template <typename Body>
void runOnRows (benchmark::State& state, Body&& body)
{
    Rows rows (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        body (rows);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

//==================================================================================================
void multiplyVo (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r) { vo::multiply (r.pa, r.pb, r.pout, r.n); });
}

void multiplyLoop (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r)
    {
        for (int i = 0; i < r.n; ++i)
            r.pout[i] = r.pa[i] * r.pb[i];
    });
}

void addVo (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r) { vo::add (r.pa, r.pb, r.pout, r.n); });
}

void addLoop (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r)
    {
        for (int i = 0; i < r.n; ++i)
            r.pout[i] = r.pa[i] + r.pb[i];
    });
}

void magnitudeVo (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r) { vo::calcMagnitudes (r.pspectrum, r.pout, r.n); });
}

void magnitudeLoop (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r)
    {
        for (int i = 0; i < r.n; ++i)
            r.pout[i] = std::abs (r.pspectrum[i]);
    });
}

void sumVo (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r) { benchmark::DoNotOptimize (vo::calcSum (r.pa, r.n)); });
}

void sumLoop (benchmark::State& state)
{
    runOnRows (state, [] (Rows& r)
    {
        float sum = 0.0f;

        for (int i = 0; i < r.n; ++i)
            sum += r.pa[i];

        benchmark::DoNotOptimize (sum);
    });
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
