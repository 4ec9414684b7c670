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
};

} // namespace velmo::audio
