/*
 * Builds a table that says how each output bin is formed from input bins, then applies it to every
 * channel of a frame. createInterpolationMap must run first: it sets inputSize and one MapEntry
 * per output bin from the warped edges of that bin. apply only reads that table, so a bin with no
 * weights comes out as 0.
 */
#include "framework/spectral/MapScale.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace velmo
{

namespace
{
    /** The truncated bin index of a position, kept inside int range (the caller rules out NaN). */
    int truncateToBin (double position) noexcept
    {
        constexpr double limit = 1.0e9;
        // Clamping before the cast keeps the int conversion defined, including for infinities.
        return (int) std::trunc (std::clamp (position, -limit, limit));
    }
}

void MapScale::createInterpolationMap (int newInputSize, int outputSize, std::function<double (double)> warp)
{
    // Checked before any state changes, so a refused call leaves the previous map intact.
    if (! warp)
        throw std::bad_function_call();

    auto const n = std::max (0, newInputSize);
    auto const m = std::max (0, outputSize);

    inputSize = n;
    // Every entry starts empty, so each bin skipped below outputs 0.
    entries.assign ((size_t) m, MapEntry {});

    if (n < 1)
        return;

    for (int i = 0; i < m; ++i)
    {
        auto& entry = entries[(size_t) i];
        // The output bin's edges, a and b, in input-bin units.
        double const a = warp ((double) i / (double) m) * (double) n;
        double const b = warp ((double) (i + 1) / (double) m) * (double) n;

        if (std::isnan (a) || std::isnan (b))
            continue;

        auto lo = truncateToBin (a);
        auto hi = truncateToBin (b);

        if (lo >= n || hi < 0)
            continue;

        // For n = 8, m = 4 and the identity warp, bin 0 has a = 0 and b = 2, so it averages bins 0
        // and 1 with weight 0.5 each.
        if (hi - lo > 1)
        {
            // The output bin spans several input bins: average them.
            lo = std::max (lo, 0);
            if (hi >= n)
                hi = n - 1;

            auto const count = std::max (0, hi - lo);
            entry.first = lo;
            entry.last = lo + count;
            entry.weights.assign ((size_t) count, 1.0f / (float) std::max (1, count));
        }
        else if (hi >= n - 1 || lo > n - 2)
        {
            // Near the top edge there is no right neighbour, so the last input bin is used alone.
            entry = { n - 1, n, { 1.0f } };
        }
        else if (a <= 0.0)
        {
            entry = { 0, 1, { 1.0f } };
        }
        else
        {
            // For n = 4, m = 8 and the identity warp, bin 1 has a = 0.5 and lo = 0, so t = 0.5 and
            // the weights are {0.5, 0.5} on bins 0 and 1.
            auto const t = (float) (std::min (a, (double) n) - (double) lo);
            entry = { lo, lo + 2, { 1.0f - t, t } };
        }
    }
}

audio::Signal32 MapScale::apply (audio::Signal32 const& input) const
{
    audio::Signal32 output;
    apply (input, output);
    return output;
}

void MapScale::apply (audio::Signal32 const& input, audio::Signal32& output) const
{
    if (input.isEmpty())
    {
        output.ensureDimensions (0, 0);
        return;
    }

    for (int c = 0; c < input.getNumOfChannels(); ++c)
        apply (input, output, c);
}

void MapScale::apply (audio::Signal32 const& input, audio::Signal32& output, int channel) const
{
    if (input.isEmpty())
    {
        output.ensureDimensions (0, 0);
        return;
    }

    auto const numChannels = input.getNumOfChannels();
    auto const available = input.getNumOfSamples();
    auto const outputSize = (int) entries.size();

    // The output is reshaped before the channel check, so it has the full shape even when nothing
    // is written.
    output.ensureDimensions (numChannels, outputSize);
    if (channel < 0 || channel >= numChannels)
        return;

    auto const* src = input.getReadPointer (channel);
    auto* dst = output.getWritePointer (channel);

    for (int k = 0; k < outputSize; ++k)
    {
        auto const& entry = entries[(size_t) k];
        // An input shorter than the map contributes only the bins it has.
        auto const end = std::min (entry.last, available);
        float sum = 0.0f;

        for (int j = entry.first; j < end; ++j)
            sum += entry.weights[(size_t) (j - entry.first)] * src[j];

        dst[k] = sum;
    }
}

} // namespace velmo
