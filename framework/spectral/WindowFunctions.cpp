/*
 * Builds Hann windows by sampling raisedCosine at each sample's midpoint; one channel is computed
 * and copied into every other channel.
 */
#include "framework/spectral/WindowFunctions.h"

#include <algorithm>
#include <cmath>

namespace velmo::audio
{

Signal32 WindowFunctions::generateHanningWindow (int numChannels, int length)
{
    Signal32 window (std::max (0, numChannels), std::max (0, length));

    if (numChannels < 1 || length < 1)
        return window;

    auto* first = window.getWritePointer (0);

    // For a length of 4, the positions are 0.125, 0.375, 0.625 and 0.875, giving about 0.146,
    // 0.854, 0.854 and 0.146, so no sample is 0.
    for (int i = 0; i < length; ++i)
        first[i] = (float) raisedCosine ((i + 0.5) / (double) length);

    for (int c = 1; c < numChannels; ++c)
        std::copy (first, first + length, window.getWritePointer (c));

    return window;
}

double WindowFunctions::raisedCosine (double position) noexcept
{
    double const twoPi = 2.0 * 3.14159265358979323846;
    return 0.5 - 0.5 * std::cos (twoPi * position);
}

} // namespace velmo::audio
