#pragma once

namespace velmo
{

/**
    Maps a value onto a linear position scale and back: a frequency onto a perceptual scale for
    remapping spectrum bins, or a value onto a plot axis.

    Threading: implementations hold no mutable state, so one mapping may be shared by any threads.
*/
class BaseValueMapping
{
public:
    virtual ~BaseValueMapping() = default;

    /** Maps a value to its position. */
    virtual double forward (double value) const = 0;

    /** Maps a position back to its value. */
    virtual double inverse (double position) const = 0;

    /** Whether negative values are to be mapped as mirror images of positive ones; false here. */
    virtual bool needsMirroredNegatives() const { return false; }
};

} // namespace velmo
