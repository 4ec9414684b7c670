/*
 * Checks MapScale, which turns a warp of the unit range into one entry per output bin, each naming
 * a half-open span [first, last) of input bins with one weight per bin. apply then forms each
 * output sample, channel by channel, as the weighted sum over its span. The tests pin the exact
 * entries for identity and downsampling maps and check that any warp, even NaN or huge, keeps
 * spans inside the input. They also cover writing into a reused output signal and empty or short
 * inputs.
 */
#include "framework/spectral/MapScale.h"
#include "framework/signal/SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmo::MapScale;
using velmo::audio::Signal32;

namespace
{
    // Compares an entry's span and weights. The size check is an ASSERT so the loop never indexes
    // past either vector; on failure it returns from this helper only, and the calling test goes
    // on.
    void expectEntry (MapScale::MapEntry const& entry, int first, int last, std::vector<float> const& weights)
    {
        EXPECT_EQ (entry.first, first);
        EXPECT_EQ (entry.last, last);
        ASSERT_EQ (entry.weights.size(), weights.size());
        for (size_t j = 0; j < weights.size(); ++j)
            EXPECT_FLOAT_EQ (entry.weights[j], weights[j]);
    }

    // Holds for every entry: there is one weight per bin of its span. Entries with weights lie
    // within [0, getInputSize()], while an empty entry may sit anywhere as long as first equals
    // last.
    void expectInsideInput (MapScale const& map)
    {
        for (auto const& entry : map.getEntries())
        {
            EXPECT_EQ ((int) entry.weights.size(), entry.last - entry.first);
            if (! entry.weights.empty())
            {
                EXPECT_GE (entry.first, 0);
                EXPECT_LE (entry.last, map.getInputSize());
            }
        }
    }
}

TEST (MapScale, IdentityWarpInterpolatesAndRepeatsTheLastBin)
{
    int const n = 8;
    MapScale map;
    map.createInterpolationMap (n, n, [] (double x) { return x; });
    ASSERT_EQ (map.getEntries().size(), (size_t) n);

    // With n = 8 and an identity warp, entry 0 reads bin 0 alone. Entries 1 to 5 interpolate
    // between bins i and i+1 at fraction 0, giving weights {1, 0}. Entries 6 and 7 both read only
    // bin 7, so the output repeats the last input bin.
    expectEntry (map.getEntries()[0], 0, 1, { 1.0f });
    for (int i = 1; i <= n - 3; ++i)
        expectEntry (map.getEntries()[(size_t) i], i, i + 2, { 1.0f, 0.0f });
    expectEntry (map.getEntries()[n - 2], n - 1, n, { 1.0f });
    expectEntry (map.getEntries()[n - 1], n - 1, n, { 1.0f });

    auto const input = velmo::testing::makeNoise (2, n, 3);
    auto const output = map.apply (input);
    ASSERT_EQ (output.getNumOfChannels(), 2);
    ASSERT_EQ (output.getNumOfSamples(), n);

    for (int c = 0; c < 2; ++c)
    {
        // Weights of 1 and 0 make these outputs equal their input bin exactly, which is why
        // FLOAT_EQ holds.
        for (int i = 0; i <= n - 3; ++i)
            EXPECT_FLOAT_EQ (output.getReadPointer (c)[i], input.getReadPointer (c)[i]);
        EXPECT_FLOAT_EQ (output.getReadPointer (c)[n - 2], input.getReadPointer (c)[n - 1]);
        EXPECT_FLOAT_EQ (output.getReadPointer (c)[n - 1], input.getReadPointer (c)[n - 1]);
    }
}

TEST (MapScale, DownsamplingAveragesAndTheLastBinStopsShort)
{
    MapScale map;
    map.createInterpolationMap (1024, 64, [] (double x) { return x; });

    // 1024 bins into 64 gives 16 bins per output bin, each with weight 1/16. The last entry stops
    // at bin 1022, so it averages 15 bins at 1/15.
    for (int i = 0; i < 63; ++i)
        expectEntry (map.getEntries()[(size_t) i], 16 * i, 16 * i + 16, std::vector<float> (16, 1.0f / 16.0f));
    expectEntry (map.getEntries()[63], 1008, 1023, std::vector<float> (15, 1.0f / 15.0f));

    Signal32 ramp (1, 1024);
    for (int i = 0; i < 1024; ++i)
        ramp.getWritePointer (0)[i] = (float) i;
    auto const out = map.apply (ramp);
    // On a ramp, output 0 is the mean of 0..15, (0 + 15) / 2 = 7.5. Output 63 is the mean of
    // 1008..1022, which is 1015.
    EXPECT_NEAR (out.getReadPointer (0)[0], 7.5f, 1e-4f);
    EXPECT_NEAR (out.getReadPointer (0)[63], 1015.0f, 1e-3f);
}

TEST (MapScale, SquareWarpInterpolatesLowAndAveragesHigh)
{
    MapScale map;
    map.createInterpolationMap (1024, 64, [] (double x) { return x * x; });
    EXPECT_EQ (map.getEntries()[1].weights.size(), 2u);   // 0.25 .. 1 input bins: interpolation
    EXPECT_GT (map.getEntries()[60].weights.size(), 2u);  // about 30 input bins: average
    expectInsideInput (map);
}

TEST (MapScale, UnrulyWarpsStayInsideTheInput)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // These warps reverse the range, leave it, jump to ±1e30, return NaN or oscillate. Each must
    // still give in-range spans and finite outputs for every input size, 0 included.
    std::vector<std::function<double (double)>> const warps {
        [] (double x) { return 1.0 - x; },
        [] (double x) { return 3.0 * x - 1.0; },
        [] (double x) { return x > 0.5 ? 1.0e30 : -1.0e30; },
        [nan] (double) { return nan; },
        [] (double x) { return std::sin (40.0 * x); },
    };

    for (size_t w = 0; w < warps.size(); ++w)
    {
        SCOPED_TRACE (w);
        for (int n : { 0, 1, 2, 7, 100 })
        {
            MapScale map;
            map.createInterpolationMap (n, 33, warps[w]);
            expectInsideInput (map);
            // std::max gives even the map made for 0 inputs a one-sample signal to apply, and
            // every output must be finite whatever the warp.
            auto const out = map.apply (velmo::testing::makeNoise (1, std::max (1, n), 1));
            for (int k = 0; k < out.getNumOfSamples(); ++k)
                EXPECT_TRUE (std::isfinite (out.getReadPointer (0)[k]));
        }
    }
}

TEST (MapScale, ApplyIntoAReusedOutput)
{
    MapScale map;
    map.createInterpolationMap (100, 17, [] (double x) { return x * x; });
    auto const input = velmo::testing::makeNoise (2, 100, 3);
    // The returning form of apply gives the reference that the form writing into an existing
    // signal must match sample for sample.
    auto const expected = map.apply (input);

    // An output that held a larger signal takes the map's shape and the returning form's samples;
    // a copy a caller still holds keeps its own.
    Signal32 output = velmo::testing::makeNoise (3, 500, 4);
    // held is copied before apply, so the test can show that writing into output leaves this
    // copy's 500 samples as they were, compared against a fresh makeNoise with the same arguments.
    auto const held = output;
    map.apply (input, output);
    ASSERT_EQ (output.getNumOfChannels(), 2);
    ASSERT_EQ (output.getNumOfSamples(), 17);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 17; ++k)
            EXPECT_EQ (output.getReadPointer (c)[k], expected.getReadPointer (c)[k]);
    EXPECT_EQ (held.getNumOfSamples(), 500);
    EXPECT_EQ (held.getReadPointer (0)[0], velmo::testing::makeNoise (3, 500, 4).getReadPointer (0)[0]);

    // An empty input empties the reused output rather than leaving its previous 2 × 17 samples.
    map.apply (Signal32(), output);
    EXPECT_TRUE (output.isEmpty());
}

TEST (MapScale, EmptyInputsAndFunctions)
{
    MapScale map;
    map.createInterpolationMap (16, 4, [] (double x) { return x; });
    // Inputs with no channels or with channels of no samples both give empty outputs.
    EXPECT_TRUE (map.apply (Signal32()).isEmpty());
    EXPECT_TRUE (map.apply (Signal32 (2, 0)).isEmpty());

    // A shorter input than the map was made for contributes the bins it has.
    auto const out = map.apply (Signal32 (1, 5, 1.0f));
    // For the 16-to-4 identity map each output averages 4 bins at 1/4. Output 0 sees four ones and
    // gives 1.0. Output 1 sees only bin 4 and gives 0.25, since absent bins add nothing and the
    // weights are not rescaled. Output 3 sees no bins and gives 0.
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[0], 1.0f);
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[1], 0.25f);
    EXPECT_FLOAT_EQ (out.getReadPointer (0)[3], 0.0f);

    // An empty std::function as the warp makes createInterpolationMap throw
    // std::bad_function_call.
    EXPECT_THROW (map.createInterpolationMap (16, 4, {}), std::bad_function_call);
}
