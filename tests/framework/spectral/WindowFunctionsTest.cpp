/*
 * Checks WindowFunctions::generateHanningWindow, which gives each channel the Hann curve sampled
 * at bin centres, w[i] = 0.5 - 0.5 cos(π(2i + 1) / N). Sampled this way the curve is symmetric and
 * never reaches zero, and non-positive sizes or a channel count of zero give empty signals.
 */
#include "framework/spectral/WindowFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmo::audio;

TEST (WindowFunctions, HannWindowOfFourSamples)
{
    auto const window = WindowFunctions::generateHanningWindow (2, 4);
    ASSERT_EQ (window.getNumOfChannels(), 2);
    ASSERT_EQ (window.getNumOfSamples(), 4);

    double const pi = 3.14159265358979323846;
    float const expected[] = { (float) (0.5 - 0.5 * std::cos (pi / 4)), (float) (0.5 - 0.5 * std::cos (3 * pi / 4)),
                               (float) (0.5 - 0.5 * std::cos (5 * pi / 4)), (float) (0.5 - 0.5 * std::cos (7 * pi / 4)) };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (window.getReadPointer (c)[i], expected[i]);

    // For N = 4 the first two values are (1 - cos(π/4)) / 2 ≈ 0.146 and (1 - cos(3π/4)) / 2 ≈
    // 0.854.
    EXPECT_NEAR (window.getReadPointer (0)[0], 0.146f, 1e-3f);
    EXPECT_NEAR (window.getReadPointer (0)[1], 0.854f, 1e-3f);
}

TEST (WindowFunctions, HannWindowIsSymmetricAndNeverZero)
{
    auto const window = WindowFunctions::generateHanningWindow (1, 1024);
    auto const* w = window.getReadPointer (0);
    for (int i = 0; i < 1024; ++i)
    {
        EXPECT_GT (w[i], 0.0f);
        EXPECT_FLOAT_EQ (w[i], w[1023 - i]);
    }
}

TEST (WindowFunctions, DegenerateSizesGiveEmptySignals)
{
    EXPECT_EQ (WindowFunctions::generateHanningWindow (2, 0).getNumOfSamples(), 0);
    EXPECT_EQ (WindowFunctions::generateHanningWindow (2, -5).getNumOfSamples(), 0);
    EXPECT_EQ (WindowFunctions::generateHanningWindow (0, 16).getNumOfChannels(), 0);
    // With N = 1 the single sample is 0.5 - 0.5 cos π = 1.
    EXPECT_FLOAT_EQ (WindowFunctions::generateHanningWindow (1, 1).getReadPointer (0)[0], 1.0f);
}
