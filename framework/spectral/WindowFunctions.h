#pragma once

#include "framework/signal/Signals.h"

namespace velmo::audio
{

/** Window functions used by the spectral processing. */
class WindowFunctions
{
public:
    /**
        The Hann window of `length` samples in each of `numChannels` channels:
        w[i] = 0.5 - 0.5 cos (2 pi (i + 0.5) / length), computed in double precision. It is symmetric
        about the middle of its length and never reaches 0 (the periodic window shifted by half a
        sample). A length below 1 gives a signal of 0 samples; a channel count below 1 one of 0
        channels.
    */
    static Signal32 generateHanningWindow (int numChannels, int length);

    /**
        The raised cosine 0.5 - 0.5 cos (2 pi position), in double precision: 0 at position 0
        and 1, 1 at position 0.5. Every raised-cosine taper of the program is made from it (the
        Hann window at positions (i + 0.5) / length, the spectral frame's windows, the spectral
        smoothing kernel).
    */
    static double raisedCosine (double position) noexcept;
};

} // namespace velmo::audio
