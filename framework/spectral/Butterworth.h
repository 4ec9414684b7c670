#pragma once

#include "framework/signal/Signals.h"

#include <vector>

namespace velmo::audio
{

/**
    Magnitude responses of Butterworth-shaped filters, evaluated at a list of frequencies without
    building a filter.

    Every operation returns a one-channel signal with one linear magnitude per frequency, in the
    order given (0 samples for an empty list). Frequencies are in the unit of the frequency
    arguments (Hz in this system). Orders need not be whole numbers: a slope in dB per octave
    divided by 6 (shelves), 12 (steep band limits) or 2 (peaks) is what callers pass.

    Threading: stateless; safe from any thread.
*/
class Butterworth
{
public:
    /**
        Low-pass 1 / sqrt (x^n + e x^(n/2) + 1) with x = (f / fc)^2 and e = 2 / 10^(r / 10) - 2.
        For a resonance r of 0 dB this is the Butterworth magnitude; r raises the corner to r - 3.01 dB.
    */
    static Signal32 evaluateLowPassFilter (std::vector<float> const& frequencies, float cutoff, float order, float resonanceDb);

    /** High-pass: the low-pass formula with x = (fc / f)^2; 0 for every f <= 0 and for NaN. */
    static Signal32 evaluateHighPassFilter (std::vector<float> const& frequencies, float cutoff, float order, float resonanceDb);

    /**
        Low shelf of `gainDb` below the corner: 1 + (G - 1) P for a boost and 1 / (1 + (G - 1) P) for
        a cut, with G = 10^(|gainDb| / 20) and P the low-pass magnitude; a cut mirrors the boost of
        the same size in dB and 0 dB gives 1 everywhere.
    */
    static Signal32 evaluateLowShelfFilter (std::vector<float> const& frequencies, float gainDb, float corner, float order, float resonanceDb);

    /** High shelf of `gainDb` above the corner: as the low shelf, built on the high-pass magnitude. */
    static Signal32 evaluateHighShelfFilter (std::vector<float> const& frequencies, float gainDb, float corner, float order, float resonanceDb);

    /**
        Peak of `gainDb` at `centre`, `bandwidthOctaves` wide: P = (G - 1) / sqrt (w^p + 1) + 1 with
        w = |f0^2 - f^2| Q / (f f0) and Q = sqrt (2^b) / (2^b - 1); P for a boost and 1 / P for a cut.
        It is G (or 1 / G) at the centre and tends to 1 away from it.
    */
    static Signal32 evaluatePeakFilter (std::vector<float> const& frequencies, float gainDb, float centre, float bandwidthOctaves, float order);
};

} // namespace velmo::audio
