#pragma once

#include <cstdint>

namespace velmo::audio
{

/** The loudspeaker position that one audio channel feeds, stored as a 32-bit integer.

    Values outside 1 … 21 are kept as they are and described as undefined.
*/
enum class SpeakerId : std::int32_t
{
    undefined      = 0,
    mono           = 1,
    left           = 2,
    right          = 3,
    centre         = 4,
    lfe            = 5,
    leftSurround   = 6,
    rightSurround  = 7,
    leftOfCentre   = 8,
    rightOfCentre  = 9,
    surround       = 10,
    sideLeft       = 11,
    sideRight      = 12,
    topMiddle      = 13,
    topFrontLeft   = 14,
    topFrontCentre = 15,
    topFrontRight  = 16,
    topRearLeft    = 17,
    topRearCentre  = 18,
    topRearRight   = 19,
    topSideLeft    = 20,
    topSideRight   = 21
};

} // namespace velmo::audio
