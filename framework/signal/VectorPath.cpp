/*
 * Chooses between the AVX2-with-FMA loop forms and the baseline ones, and lets hot loops ask which
 * is active. The choice lives in a function-local static atomic, set on first use from the
 * environment variable and CPU detection; setPath overwrites it but never turns on AVX2 where
 * detection failed.
 */
#include "framework/signal/VectorPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace velmo::simd
{
namespace
{
    bool detectAvx2() noexcept
    {
       #if defined (__x86_64__) || defined (__i386__)
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
       #else
        return false;
       #endif
    }

    bool chooseAtLoad() noexcept
    {
        auto const* wanted = std::getenv ("VELMO_VECTOR_PATH");
        if (wanted != nullptr && std::strcmp (wanted, "baseline") == 0)
            return false;
        return detectAvx2();
    }

    std::atomic<bool>& active() noexcept
    {
        static std::atomic<bool> useWide { chooseAtLoad() };
        return useWide;
    }
}

bool isAvx2Available() noexcept
{
    static bool const available = detectAvx2();
    return available;
}

Path getPath() noexcept
{
    return useAvx2() ? Path::avx2 : Path::baseline;
}

bool setPath (Path path) noexcept
{
    auto const wide = path == Path::avx2 && isAvx2Available();
    active().store (wide);
    // False only when AVX2 was asked for but is unavailable; asking for the baseline always
    // succeeds.
    return (path == Path::avx2) == wide;
}

char const* getPathName() noexcept
{
    return useAvx2() ? "AVX2" : "baseline (SSE2)";
}

bool useAvx2() noexcept
{
    return active().load (std::memory_order_relaxed);
}

} // namespace velmo::simd
