#pragma once

#include "framework/spectral/BaseValueMapping.h"

#include <cmath>

namespace velmo
{

/**
    The mapping of a logarithmic frequency axis: forward(x) = log10(x), inverse(y) = 10^y.
    Values at or below zero map to -infinity or NaN; an axis leaves such ranges without markers.

    Threading: stateless; safe on any thread.
*/
class LogarithmicValueMapping : public BaseValueMapping
{
public:
    /** log10 of the value. */
    double forward (double value) const override { return std::log10 (value); }

    /** 10 raised to the position. */
    double inverse (double position) const override { return std::pow (10.0, position); }
};

} // namespace velmo
