/*
 * Turns on flush-to-zero and denormals-are-zero for the calling thread, and reports whether both
 * are on. On SSE or x86-64 builds it sets and tests the two MXCSR bits directly through the
 * control-register intrinsics. Elsewhere it hands both jobs to JUCE's FloatVectorOperations.
 */
#include "framework/signal/FloatingPointMode.h"

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#else
 #include <juce_audio_basics/juce_audio_basics.h>
#endif

namespace velmo::audio
{
#if defined(__SSE__) || defined(__x86_64__)
namespace
{
    constexpr unsigned int flushToZeroBit = 0x8000;       // MXCSR FTZ: results below the normal range become 0
    constexpr unsigned int denormalsAreZeroBit = 0x0040;  // MXCSR DAZ: denormal inputs count as 0
} // namespace

void enableFlushToZero() noexcept
{
    // Ors the bits into the current register value, so the thread's other control bits stay as
    // they were.
    _mm_setcsr (_mm_getcsr() | flushToZeroBit | denormalsAreZeroBit);
}

bool isFlushToZeroEnabled() noexcept
{
    const auto bits = flushToZeroBit | denormalsAreZeroBit;
    // Both bits must be set; a thread with only one of them on reports false.
    return (_mm_getcsr() & bits) == bits;
}
#else
void enableFlushToZero() noexcept
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
}

bool isFlushToZeroEnabled() noexcept
{
    return juce::FloatVectorOperations::areDenormalsDisabled();
}
#endif

} // namespace velmo::audio
