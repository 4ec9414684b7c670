#pragma once

namespace velmo::audio
{
/** Switches the calling thread's floating-point unit to flush-to-zero and denormals-are-zero
    (on x86-64 the MXCSR bits 0x8040), so that decaying filter and reverb tails never fall into the
    slow denormal range.

    The library does this once on the thread that loads it; the audio thread must set it again for
    each block, because the mode belongs to a thread (juce::ScopedNoDenormals sets and restores it).

    Threading: affects the calling thread only.
*/
void enableFlushToZero() noexcept;

/** True when the calling thread has both flush-to-zero and denormals-are-zero switched on. */
bool isFlushToZeroEnabled() noexcept;

} // namespace velmo::audio
