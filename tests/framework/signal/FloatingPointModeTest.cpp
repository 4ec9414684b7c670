#include "framework/signal/FloatingPointMode.h"
#include "framework/signal/Signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

namespace
{
/** Halves the smallest normal float: a denormal unless flush-to-zero is on. */
float halfSmallestNormal()
{
    volatile float smallest = std::numeric_limits<float>::min();
    volatile float half = 0.5f;
    return smallest * half;
}
} // namespace

TEST (FloatingPointMode, LoadingThreadFlushesDenormalsToZero)
{
    // The library switched the loading (here: main) thread over before main() ran.
    EXPECT_TRUE (velmo::audio::isFlushToZeroEnabled());
    EXPECT_EQ (halfSmallestNormal(), 0.0f);
}

#if defined(__SSE__) || defined(__x86_64__)
TEST (FloatingPointMode, EnableSwitchesACalculatingThreadOver)
{
    // A thread inherits its creator's mode, so the worker first switches it off by hand.
    // The comparisons run on the worker too: with denormals-are-zero the main thread would see a
    // denormal as 0.
    bool onBefore = true, onAfter = false, denormalBefore = false, zeroAfter = false;

    std::thread worker ([&]
    {
        _mm_setcsr (_mm_getcsr() & ~0x8040u);
        onBefore = velmo::audio::isFlushToZeroEnabled();
        denormalBefore = halfSmallestNormal() > 0.0f;
        velmo::audio::enableFlushToZero();
        onAfter = velmo::audio::isFlushToZeroEnabled();
        zeroAfter = halfSmallestNormal() == 0.0f;
    });
    worker.join();

    EXPECT_FALSE (onBefore);
    EXPECT_TRUE (denormalBefore) << "without the mode the product is a denormal";
    EXPECT_TRUE (onAfter);
    EXPECT_TRUE (zeroAfter);
}
#endif
