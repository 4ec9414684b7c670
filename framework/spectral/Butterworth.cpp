/*
 * Evaluates Butterworth-style magnitude responses at given frequencies into one-channel curves.
 * The pass helper writes the low- or high-pass magnitude in place. Shelves reuse it after
 * converting their resonance, then map each pass magnitude P to 1 + (G - 1) P for a boost or its
 * reciprocal for a cut. The peak has its own closed form. An empty frequency list returns an empty
 * curve without evaluating.
 */
#include "framework/spectral/Butterworth.h"

#include <algorithm>
#include <cmath>

namespace velmo::audio
{

namespace
{
    enum class PassType
    {
        lowPass,
        highPass
    };

    Signal32 makeCurve (std::vector<float> const& frequencies)
    {
        return Signal32 (1, (int) frequencies.size());
    }

    void evaluatePass (std::vector<float> const& frequencies, float cutoff, float order, float resonanceDb,
                       PassType type, float* dst)
    {
        // d = 10^(r / 10), so e is 0 at 0 dB and the corner (x = 1) has magnitude sqrt (d / 2): 1
        // / sqrt 2 for r = 0, and about 1 for r = 3.01 dB (d about 2, e about -1).
        float const d = std::pow (10.0f, 2.0f * resonanceDb / 20.0f);
        float const e = 2.0f / d - 2.0f;
        double const halfOrder = (double) order / 2.0;

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            auto const f = frequencies[i];

            // The negated test also catches NaN, which cutoff / f would otherwise turn into a NaN
            // output.
            if (type == PassType::highPass && ! (f > 0.0f))
            {
                dst[i] = 0.0f;
                continue;
            }

            float const h = type == PassType::lowPass ? f / cutoff : cutoff / f;
            float const x = h * h;
            double const denominator = std::pow ((double) x, (double) order) + (double) e * std::pow ((double) x, halfOrder) + 1.0;
            dst[i] = (float) (1.0 / std::sqrt (denominator));
        }
    }

    Signal32 evaluateShelf (std::vector<float> const& frequencies, float gainDb, float corner, float order,
                            float resonanceDb, PassType type)
    {
        auto curve = makeCurve (frequencies);
        if (frequencies.empty())
            return curve;

        float const magnitude = std::abs (gainDb);
        float const g = std::pow (10.0f, magnitude / 20.0f);
        float const d = g - 1.0f;

        // The resonance is given for the shelf's own corner; translate it into the resonance of the
        // pass response it is built on.
        float k = 0.0f;
        // With gainDb 0, d is 0 and k stays 0; every curve value then comes out as 1.
        if (d > 0.0f)
            k = 20.0f * std::log10 ((std::pow (10.0f, (magnitude + resonanceDb) / 20.0f) - 1.0f) / d);

        auto* dst = curve.getWritePointer (0);
        evaluatePass (frequencies, corner, order, std::min (48.0f, k), type, dst);

        for (size_t i = 0; i < frequencies.size(); ++i)
            dst[i] = gainDb > 0.0f ? 1.0f + d * dst[i] : 1.0f / (1.0f + d * dst[i]);

        return curve;
    }
}

Signal32 Butterworth::evaluateLowPassFilter (std::vector<float> const& frequencies, float cutoff, float order, float resonanceDb)
{
    auto curve = makeCurve (frequencies);
    if (! frequencies.empty())
        evaluatePass (frequencies, cutoff, order, resonanceDb, PassType::lowPass, curve.getWritePointer (0));
    return curve;
}

Signal32 Butterworth::evaluateHighPassFilter (std::vector<float> const& frequencies, float cutoff, float order, float resonanceDb)
{
    auto curve = makeCurve (frequencies);
    if (! frequencies.empty())
        evaluatePass (frequencies, cutoff, order, resonanceDb, PassType::highPass, curve.getWritePointer (0));
    return curve;
}

Signal32 Butterworth::evaluateLowShelfFilter (std::vector<float> const& frequencies, float gainDb, float corner, float order, float resonanceDb)
{
    return evaluateShelf (frequencies, gainDb, corner, order, resonanceDb, PassType::lowPass);
}

Signal32 Butterworth::evaluateHighShelfFilter (std::vector<float> const& frequencies, float gainDb, float corner, float order, float resonanceDb)
{
    return evaluateShelf (frequencies, gainDb, corner, order, resonanceDb, PassType::highPass);
}

Signal32 Butterworth::evaluatePeakFilter (std::vector<float> const& frequencies, float gainDb, float centre, float bandwidthOctaves, float order)
{
    auto curve = makeCurve (frequencies);
    if (frequencies.empty())
        return curve;

    float const g = std::pow (10.0f, std::abs (gainDb) / 20.0f);
    float const d = g - 1.0f;
    float const b = std::pow (2.0f, bandwidthOctaves);
    float const q = std::sqrt (b) / (b - 1.0f);

    auto* dst = curve.getWritePointer (0);

    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        auto const f = frequencies[i];
        // w is 0 at the centre, so p = d + 1 = g there. Because the expression equals |f0 / f - f
        // / f0|, f and f0^2 / f get the same value.
        float const w = std::abs (centre * centre - f * f) * q / (f * centre);
        float const p = d / std::sqrt (std::pow (w, order) + 1.0f) + 1.0f;
        dst[i] = gainDb > 0.0f ? p : 1.0f / p;
    }

    return curve;
}

} // namespace velmo::audio
