#pragma once

#include "framework/spectral/BaseValueMapping.h"

#include <cmath>

namespace velmo
{

/**
    Maps a frequency in Hz to the mel scale and back: forward(f) = 1127 ln(1 + f / 700).

    The engine uses it to lay out the mel bands across which the early-reflection
    learning smooths its spectra.

    Threading: stateless; safe on any thread.
*/
class HertzToMelValueMapping : public BaseValueMapping
{
public:
    /** Mel value of a frequency in Hz. */
    double forward (double frequency) const override
    {
        return melScale * std::log (1.0 + frequency / cornerFrequency);
    }

    /** Frequency in Hz of a mel value. */
    double inverse (double mel) const override
    {
        return cornerFrequency * (std::pow (std::exp (1.0), mel / melScale) - 1.0);
    }

private:
    static constexpr double melScale = 1127.0;
    static constexpr double cornerFrequency = 700.0;
};

} // namespace velmo
