/*
 * Checks the real FourierTransform against a direct DFT and against itself. forwardReal turns each
 * channel of N samples into N / 2 + 1 complex bins. inverseReal turns bins back into samples
 * without dividing by N, so a round trip scales by N. The tests also cover re-planning when the
 * length changes, size checks that throw, empty input, output buffers shared with held copies, and
 * separate transform objects used on several threads.
 */
#include "framework/spectral/FourierTransform.h"
#include "framework/signal/SignalTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>

using namespace velmo::audio;
using velmo::testing::makeNoise;

namespace
{
    // Evaluates sum x[i] e^(-2 pi i k i / n) directly in double precision for bins 0 to n / 2, at
    // O(n^2) cost, as the reference.
    std::vector<std::complex<double>> naiveDft (float const* x, int n)
    {
        std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));
        double const twoPi = 2.0 * 3.14159265358979323846;
        for (int k = 0; k <= n / 2; ++k)
            for (int i = 0; i < n; ++i)
                bins[(size_t) k] += (double) x[i] * std::polar (1.0, -twoPi * k * i / n);
        return bins;
    }
}

TEST (FourierTransform, ForwardMatchesTheDefinitionForEveryLength)
{
    // The lengths include 1, odd lengths and lengths that are not powers of two (3, 12) as well as
    // powers of two.
    for (int n : { 1, 2, 3, 8, 12, 64, 1024 })
    {
        SCOPED_TRACE (n);
        auto const in = makeNoise (2, n, (unsigned) n);
        ComplexSignal32 out (2, n / 2 + 1);
        FourierTransform transform;
        transform.forwardReal (in, out);

        for (int c = 0; c < 2; ++c)
        {
            auto const expected = naiveDft (in.getReadPointer (c), n);
            for (int k = 0; k <= n / 2; ++k)
            {
                auto const got = out.getReadPointer (c)[k];
                // Rounding error in float grows with the transform length, so the tolerance scales
                // with sqrt(n).
                EXPECT_NEAR (got.real(), expected[(size_t) k].real(), 1e-4 * std::sqrt ((double) n) + 1e-5);
                EXPECT_NEAR (got.imag(), expected[(size_t) k].imag(), 1e-4 * std::sqrt ((double) n) + 1e-5);
            }
        }
    }
}

TEST (FourierTransform, RoundTripIsUnscaled)
{
    for (int n : { 1, 2, 5, 1024 })
    {
        SCOPED_TRACE (n);
        auto const in = makeNoise (3, n, 7);
        ComplexSignal32 spectrum (3, n / 2 + 1);
        Signal32 back (3, n);
        FourierTransform transform;
        transform.forwardReal (in, spectrum);
        transform.inverseReal (spectrum, back);

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR (back.getReadPointer (c)[i], (float) n * in.getReadPointer (c)[i], 1e-4f * (float) n);
    }
}

TEST (FourierTransform, UnitImpulseGivesFlatSpectrum)
{
    Signal32 impulse (1, 256, 0.0f);
    impulse.getWritePointer (0)[0] = 1.0f;
    ComplexSignal32 spectrum (1, 129);
    FourierTransform transform;
    transform.forwardReal (impulse, spectrum);

    for (int k = 0; k < 129; ++k)
    {
        EXPECT_FLOAT_EQ (spectrum.getReadPointer (0)[k].real(), 1.0f);
        EXPECT_FLOAT_EQ (spectrum.getReadPointer (0)[k].imag(), 0.0f);
    }
}

TEST (FourierTransform, PlansAgainOnlyWhenTheLengthChanges)
{
    FourierTransform transform;
    EXPECT_EQ (transform.getSize(), 0);

    ComplexSignal32 big (1, 513);
    transform.forwardReal (makeNoise (1, 1024, 1), big);
    EXPECT_EQ (transform.getSize(), 1024);
    // The order is log2 of the size: 1024 gives 10 and 512 gives 9.
    EXPECT_EQ (transform.getOrder(), 10);

    ComplexSignal32 small (1, 257);
    transform.forwardReal (makeNoise (1, 512, 2), small);
    EXPECT_EQ (transform.getSize(), 512);
    EXPECT_EQ (transform.getOrder(), 9);

    Signal32 back (1, 512);
    // The inverse of the same length reuses the plan, so the size stays at 512.
    transform.inverseReal (small, back);
    EXPECT_EQ (transform.getSize(), 512);

    // An odd planned length keeps its own inverse: 3 bins stand for 5 samples, not 4.
    ComplexSignal32 odd (1, 3);
    auto const five = makeNoise (1, 5, 3);
    transform.forwardReal (five, odd);
    Signal32 fiveBack (1, 5);
    transform.inverseReal (odd, fiveBack);
    EXPECT_EQ (transform.getSize(), 5);
    EXPECT_NEAR (fiveBack.getReadPointer (0)[4], 5.0f * five.getReadPointer (0)[4], 1e-4f);

    // An unplanned inverse takes N = 2B - 2.
    FourierTransform inverseFirst;
    Signal32 out (1, 1024);
    // 513 bins with no earlier plan give N = 2 * 513 - 2 = 1024.
    inverseFirst.inverseReal (big, out);
    EXPECT_EQ (inverseFirst.getSize(), 1024);
}

TEST (FourierTransform, InverseLeavesItsInputAlone)
{
    auto const in = makeNoise (2, 1024, 4);
    ComplexSignal32 spectrum (2, 513);
    FourierTransform transform;
    transform.forwardReal (in, spectrum);

    ComplexSignal32 copy (2, 513);
    for (int c = 0; c < 2; ++c)
        std::copy (spectrum.getReadPointer (c), spectrum.getReadPointer (c) + 513, copy.getWritePointer (c));

    Signal32 back (2, 1024);
    transform.inverseReal (spectrum, back);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 513; ++k)
            ASSERT_EQ (spectrum.getReadPointer (c)[k], copy.getReadPointer (c)[k]);
}

TEST (FourierTransform, OutputsSharingABufferAreNotChangedBehindTheirHolders)
{
    ComplexSignal32 spectrum (1, 33);
    std::fill (spectrum.getWritePointer (0), spectrum.getWritePointer (0) + 33, std::complex<float> {});
    // before shares the spectrum's buffer; the transform is expected to write into a buffer of its
    // own rather than change what before holds.
    auto const before = spectrum;
    Signal32 time (1, 64);
    auto const timeBefore = time;

    FourierTransform transform;
    transform.forwardReal (makeNoise (1, 64, 5), spectrum);
    transform.inverseReal (spectrum, time);

    EXPECT_NE (spectrum.getReadPointer (0), before.getReadPointer (0));
    EXPECT_EQ (before.getReadPointer (0)[3], std::complex<float> {});
    EXPECT_NE (time.getReadPointer (0), timeBefore.getReadPointer (0));
}

TEST (FourierTransform, RefusesOutputsTooSmallAndIgnoresEmptyInput)
{
    FourierTransform transform;
    ComplexSignal32 fewBins (2, 100);
    // 256 samples need 129 bins, so 100 bins must throw.
    EXPECT_THROW (transform.forwardReal (makeNoise (2, 256, 6), fewBins), std::invalid_argument);

    ComplexSignal32 fewChannels (1, 129);
    EXPECT_THROW (transform.forwardReal (makeNoise (2, 256, 6), fewChannels), std::invalid_argument);

    ComplexSignal32 spectrum (2, 129);
    Signal32 shortOut (2, 200);
    // 129 bins stand for 256 samples when nothing is planned at another length, so a 200-sample
    // output is too short.
    EXPECT_THROW (transform.inverseReal (spectrum, shortOut), std::invalid_argument);

    // Nothing to transform: the output keeps its samples.
    ComplexSignal32 untouched (1, 4);
    untouched.getWritePointer (0)[0] = std::complex<float> (7.0f, 0.0f);
    transform.forwardReal (Signal32 (1, 0), untouched);
    transform.forwardReal (Signal32(), untouched);
    EXPECT_EQ (untouched.getReadPointer (0)[0], std::complex<float> (7.0f, 0.0f));

    Signal32 time (1, 4, 3.0f);
    transform.inverseReal (ComplexSignal32 (1, 0), time);
    EXPECT_EQ (time.getReadPointer (0)[0], 3.0f);

    // Allocating for length 0 resets the plan to no size.
    transform.allocate (0);
    EXPECT_EQ (transform.getSize(), 0);
}

TEST (FourierTransform, TransformsOnManyThreadsAtOnce)
{
    // Planning shares one lock; the transforms themselves run in parallel.
    std::vector<std::thread> threads;
    std::vector<double> errors (8, 0.0);

    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back ([t, &errors]
        {
            FourierTransform transform;
            for (int round = 0; round < 20; ++round)
            {
                // Each thread cycles through lengths from 64 << 0 = 64 up to 64 << 5 = 2048, so
                // the threads keep asking for plans of different sizes at the same time.
                auto const n = 64 << ((t + round) % 6);
                auto const in = makeNoise (1, n, (unsigned) (t * 100 + round));
                ComplexSignal32 spectrum (1, n / 2 + 1);
                Signal32 back (1, n);
                transform.forwardReal (in, spectrum);
                transform.inverseReal (spectrum, back);

                for (int i = 0; i < n; ++i)
                    errors[(size_t) t] = std::max (errors[(size_t) t], (double) std::abs (back.getReadPointer (0)[i] / (float) n - in.getReadPointer (0)[i]));
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    for (auto error : errors)
        EXPECT_LT (error, 1e-5);
}
