#pragma once

namespace velmo::simd
{

/**
    The code path of the hot vector loops: the baseline that runs on every x86-64 processor, or
    one built for AVX2 with FMA, taken when the processor has both. The choice is made once when
    the program is loaded; the environment variable VELMO_VECTOR_PATH=baseline keeps the baseline
    (to compare, or to rule the wider path out).

    Loops that have both forms are written once and compiled twice (see VELMO_AVX2_TARGET); the two
    forms agree to within float rounding (a fused multiply-add rounds once where the baseline rounds
    twice, and wider vectors sum in another order).

    Threading: the path is read with a relaxed atomic load; setPath is meant for tests and
    benchmarks, between blocks.
*/
enum class Path
{
    baseline,
    avx2
};

/** Whether the processor runs the AVX2 path (AVX2 and FMA). */
bool isAvx2Available() noexcept;

/** The path in use. */
Path getPath() noexcept;

/** Chooses the path; the AVX2 path only where it is available. Returns whether it is now in use. */
bool setPath (Path path) noexcept;

/** "AVX2" or "baseline (SSE2)". */
char const* getPathName() noexcept;

/** Whether the AVX2 path is in use (the hot loops ask this). */
bool useAvx2() noexcept;

} // namespace velmo::simd

/** Marks the AVX2 form of a loop written once (an always-inline body called from two wrappers). */
#define VELMO_AVX2_TARGET __attribute__ ((target ("avx2,fma")))

/** Marks the body of a loop written once for both paths. */
#define VELMO_VECTOR_BODY inline __attribute__ ((always_inline))
