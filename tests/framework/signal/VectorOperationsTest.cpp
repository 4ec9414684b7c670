/*
 * Checks the vo vector functions against scalar, double-precision or std::complex references over
 * the lengths below, each time with one guard element after the output to catch writes past the
 * count. The tests also pin down the argument order of two-source functions, in-place and
 * overlapping use, and that counts of zero or below leave every output alone. They check that null
 * pointers and out-of-range tone arguments raise std::runtime_error through expectVectorError, and
 * that generateTone carries its phase from one call to the next.
 */
#include "framework/signal/VectorOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vo = velmo::vo;
using vo::Complex32;

namespace
{
constexpr float pi = 3.14159265358979f;

// A fixed seed gives the same values on every run, so a failure can be repeated; values are
// uniform between lo and hi.
std::vector<float> randomValues (int n, unsigned seed, float lo = -4.0f, float hi = 4.0f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (lo, hi);
    std::vector<float> values (static_cast<size_t> (n));

    for (auto& v : values)
        v = distribution (generator);

    return values;
}

// Imaginary parts use seed + 1000 so they differ from the real parts, and from the real parts of a
// call with a nearby seed (7 and 8 give 1007 and 1008).
std::vector<Complex32> randomComplex (int n, unsigned seed)
{
    const auto re = randomValues (n, seed);
    const auto im = randomValues (n, seed + 1000);
    std::vector<Complex32> values (static_cast<size_t> (n));

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = { re[i], im[i] };

    return values;
}

// Passes only when the action throws std::runtime_error whose text starts with the prefix and has
// more after it. An action that returns records a failure, and an exception of any other type is
// left for gtest to report.
void expectVectorError (const std::function<void()>& action)
{
    try
    {
        action();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        const std::string text = e.what();
        // rfind with a start of 0 looks only at position 0, so the result is 0 just when the text
        // begins with the prefix.
        EXPECT_EQ (text.rfind ("IPP exception: ", 0), 0u) << text;
        EXPECT_GT (text.size(), std::string ("IPP exception: ").size()) << "a status text follows the prefix";
    }
}

/** Lengths that cover an empty SIMD body, a body with a tail and the spectrum sizes in use. */
const int lengths[] = { 1, 3, 16, 37, 513, 2049 };
} // namespace

// The second source comes first in the result: subtract gives b - a (10 - 2 = 8, 20 - 5 = 15) and
// divide gives b / a (10 / 2 = 5, 12 / 4 = 3, 20 / 5 = 4).
TEST (VectorOperations, TwoSourceFunctionsStoreSecondOperandFirst)
{
    const float a[] = { 2.0f, 4.0f, 5.0f };
    const float b[] = { 10.0f, 12.0f, 20.0f };
    float dst[3] = {};

    vo::subtract (a, b, dst, 3);
    EXPECT_EQ (dst[0], 8.0f);
    EXPECT_EQ (dst[2], 15.0f);

    vo::divide (a, b, dst, 3);
    EXPECT_EQ (dst[0], 5.0f);
    EXPECT_EQ (dst[1], 3.0f);
    EXPECT_EQ (dst[2], 4.0f);
}

TEST (VectorOperations, UnaryAndBinaryFunctionsMatchScalarReference)
{
    // Every case takes both sources so that one loop drives them all; unary and constant functions
    // ignore b, and setToValue and setToZero ignore a as well.
    struct Case
    {
        const char* name;
        std::function<void (const float*, const float*, float*, int)> run;
        std::function<float (float, float)> expected;
    };

    // The references for subtract and divide are y - x and y / x because of the operand order
    // shown in the test above; constantSubtract takes the constant from the source, x - 1.5.
    const Case cases[] = {
        { "add", [] (auto a, auto b, auto d, int n) { vo::add (a, b, d, n); }, [] (float x, float y) { return x + y; } },
        { "subtract", [] (auto a, auto b, auto d, int n) { vo::subtract (a, b, d, n); }, [] (float x, float y) { return y - x; } },
        { "multiply", [] (auto a, auto b, auto d, int n) { vo::multiply (a, b, d, n); }, [] (float x, float y) { return x * y; } },
        { "divide", [] (auto a, auto b, auto d, int n) { vo::divide (a, b, d, n); }, [] (float x, float y) { return y / x; } },
        { "constantAdd", [] (auto a, auto, auto d, int n) { vo::constantAdd (a, 1.5f, d, n); }, [] (float x, float) { return x + 1.5f; } },
        { "constantSubtract", [] (auto a, auto, auto d, int n) { vo::constantSubtract (a, 1.5f, d, n); }, [] (float x, float) { return x - 1.5f; } },
        { "constantMultiply", [] (auto a, auto, auto d, int n) { vo::constantMultiply (a, -3.0f, d, n); }, [] (float x, float) { return x * -3.0f; } },
        { "constantDivide", [] (auto a, auto, auto d, int n) { vo::constantDivide (a, 8.0f, d, n); }, [] (float x, float) { return x / 8.0f; } },
        { "reciprocal", [] (auto a, auto, auto d, int n) { vo::reciprocal (a, d, n); }, [] (float x, float) { return 1.0f / x; } },
        { "abs", [] (auto a, auto, auto d, int n) { vo::abs (a, d, n); }, [] (float x, float) { return std::fabs (x); } },
        { "sqr", [] (auto a, auto, auto d, int n) { vo::sqr (a, d, n); }, [] (float x, float) { return x * x; } },
        { "ln", [] (auto a, auto, auto d, int n) { vo::ln (a, d, n); }, [] (float x, float) { return std::log (x); } },
        { "lowerBound", [] (auto a, auto, auto d, int n) { vo::lowerBound (a, d, -1.0f, n); }, [] (float x, float) { return std::max (x, -1.0f); } },
        { "upperBound", [] (auto a, auto, auto d, int n) { vo::upperBound (a, d, 1.0f, n); }, [] (float x, float) { return std::min (x, 1.0f); } },
        { "bound", [] (auto a, auto, auto d, int n) { vo::bound (a, d, -1.0f, 2.0f, n); }, [] (float x, float) { return std::clamp (x, -1.0f, 2.0f); } },
        { "setToValue", [] (auto, auto, auto d, int n) { vo::setToValue (0.75f, d, n); }, [] (float, float) { return 0.75f; } },
        { "setToZero", [] (auto, auto, auto d, int n) { vo::setToZero (d, n); }, [] (float, float) { return 0.0f; } },
        { "copy", [] (auto a, auto, auto d, int n) { vo::copy (a, d, n); }, [] (float x, float) { return x; } },
    };

    for (const auto& testCase : cases)
    {
        for (int n : lengths)
        {
            SCOPED_TRACE (std::string (testCase.name) + " n=" + std::to_string (n));
            // ln gets inputs in [0.01, 10) so its reference stays finite; every other function
            // uses [-4, 4).
            const auto a = std::string (testCase.name) == "ln" ? randomValues (n, 1, 0.01f, 10.0f) : randomValues (n, 1);
            const auto b = randomValues (n, 2);
            const float guard = 1234.0f;
            // One element longer than n and filled with the guard, so the last element shows
            // whether anything was written past the count.
            std::vector<float> dst (static_cast<size_t> (n) + 1, guard);

            testCase.run (a.data(), b.data(), dst.data(), n);

            for (size_t i = 0; i < a.size(); ++i)
            {
                const float expected = testCase.expected (a[i], b[i]);
                // The tolerance is relative, with a floor: for |expected| below 1 it is 1e-5, and
                // for an expected 200 it is 2e-3.
                ASSERT_NEAR (dst[i], expected, 1.0e-5f * std::max (1.0f, std::fabs (expected))) << "element " << i;
            }

            EXPECT_EQ (dst.back(), guard) << "nothing is written past n";
        }
    }
}

TEST (VectorOperations, InPlaceUseGivesSameResult)
{
    auto a = randomValues (37, 3);
    const auto b = randomValues (37, 4);
    const auto original = a;

    // a is both the second source and the destination; since addition commutes, the result is
    // still original + b.
    vo::add (b.data(), a.data(), a.data(), 37);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_FLOAT_EQ (a[i], original[i] + b[i]);

    a = original;
    vo::constantMultiply (a.data(), 2.0f, a.data(), 37);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_FLOAT_EQ (a[i], original[i] * 2.0f);
}

// For an in-place reverse, every element must be read before it is overwritten.
TEST (VectorOperations, ReverseInPlaceAndOverlapping)
{
    std::vector<float> v { 1, 2, 3, 4, 5, 6, 7 };
    vo::reverse (v.data(), v.data(), 7);
    EXPECT_EQ (v, (std::vector<float> { 7, 6, 5, 4, 3, 2, 1 }));

    std::vector<float> w { 1, 2, 3, 4, 5, 6, 7 };
    // Five elements starting at w[0] are reversed into w[2..6]. The result 5, 4, 3, 2, 1 equals a
    // reverse of the untouched source, although the ranges share w[2..4], and w[0..1] keep 1, 2.
    vo::reverse (w.data(), w.data() + 2, 5);
    EXPECT_EQ (w, (std::vector<float> { 1, 2, 5, 4, 3, 2, 1 }));

    std::vector<float> dst (4);
    // v now holds 7 down to 1, so its first four elements 7, 6, 5, 4 come out as 4, 5, 6, 7.
    vo::reverse (v.data(), dst.data(), 4);
    EXPECT_EQ (dst, (std::vector<float> { 4, 5, 6, 7 }));
}

TEST (VectorOperations, CopyAllowsOverlappingRanges)
{
    std::vector<float> v { 1, 2, 3, 4, 5, 6 };
    // Shifting right by one into an overlapping range gives 1, 1, 2, 3, 4, 5, so copy behaves like
    // memmove. A plain forward copy of one element at a time would give all ones.
    vo::copy (v.data(), v.data() + 1, 5);
    EXPECT_EQ (v, (std::vector<float> { 1, 1, 2, 3, 4, 5 }));

    std::vector<Complex32> c { { 1, 1 }, { 2, 2 }, { 3, 3 } };
    // The complex overload is also checked, here shifting left by one.
    vo::copy (c.data() + 1, c.data(), 2);
    EXPECT_EQ (c[0], Complex32 (2, 2));
    EXPECT_EQ (c[1], Complex32 (3, 3));
}

TEST (VectorOperations, ReductionsMatchDoublePrecisionReference)
{
    for (int n : lengths)
    {
        SCOPED_TRACE ("n=" + std::to_string (n));
        const auto a = randomValues (n, 5);
        const auto b = randomValues (n, 6);
        double sum = 0.0, squares = 0.0, dot = 0.0, maxAbs = 0.0;

        for (size_t i = 0; i < a.size(); ++i)
        {
            sum += a[i];
            squares += static_cast<double> (a[i]) * a[i];
            dot += static_cast<double> (a[i]) * b[i];
            maxAbs = std::max (maxAbs, std::fabs (static_cast<double> (a[i])));
        }

        const double tolerance = 1.0e-5 * n;
        EXPECT_NEAR (vo::calcSum (a.data(), n), sum, tolerance);
        EXPECT_NEAR (vo::calcRms (a.data(), n), std::sqrt (squares / n), 1.0e-5);
        EXPECT_NEAR (vo::dotProduct (a.data(), b.data(), n), dot, tolerance);
        EXPECT_EQ (vo::calcMaxAbs (a.data(), n), static_cast<float> (maxAbs));
    }

    // The result is the absolute value of the negative peak: 7, not -7 and not the largest
    // positive value 3.
    const float negativePeak[] = { 0.5f, -7.0f, 3.0f };
    EXPECT_EQ (vo::calcMaxAbs (negativePeak, 3), 7.0f);
}

// For n of 0 and -1, no function writes its output or changes the phase. Sum, RMS and dot product
// return 0, while calcMaxAbs throws, as it has no element to return.
TEST (VectorOperations, CountsBelowOneDoNothingExceptMaxAbs)
{
    const float src[] = { 1.0f, 2.0f };
    const Complex32 complexSrc[] = { { 1.0f, 1.0f } };
    const float guard = 99.0f;

    for (int n : { 0, -1 })
    {
        SCOPED_TRACE ("n=" + std::to_string (n));
        float dst[2] = { guard, guard };
        Complex32 complexDst[1] = { { guard, guard } };
        float phase = 0.5f;

        vo::setToZero (dst, n);
        vo::setToValue (1.0f, dst, n);
        vo::copy (src, dst, n);
        vo::copy (complexSrc, complexDst, n);
        vo::add (src, src, dst, n);
        vo::subtract (src, src, dst, n);
        vo::multiply (src, src, dst, n);
        vo::multiply (complexSrc, complexSrc, complexDst, n);
        vo::divide (src, src, dst, n);
        vo::constantAdd (src, 1.0f, dst, n);
        vo::constantSubtract (src, 1.0f, dst, n);
        vo::constantMultiply (src, 2.0f, dst, n);
        vo::constantMultiply (complexSrc, Complex32 (2.0f, 0.0f), complexDst, n);
        vo::constantDivide (src, 2.0f, dst, n);
        vo::reciprocal (src, dst, n);
        vo::abs (src, dst, n);
        vo::sqr (src, dst, n);
        vo::ln (src, dst, n);
        vo::lowerBound (src, dst, 5.0f, n);
        vo::upperBound (src, dst, 0.0f, n);
        vo::bound (src, dst, 5.0f, 6.0f, n);
        vo::reverse (src, dst, n);
        vo::calcPhases (complexSrc, dst, n);
        vo::calcMagnitudes (complexSrc, dst, n);
        vo::realToComplex (src, complexDst, n);
        vo::polarToCartesian (src, src, complexDst, n);
        vo::generateTone (dst, n, 1.0f, 0.1f, phase);

        EXPECT_EQ (dst[0], guard);
        EXPECT_EQ (dst[1], guard);
        EXPECT_EQ (complexDst[0], Complex32 (guard, guard));
        EXPECT_EQ (phase, 0.5f);

        EXPECT_EQ (vo::calcSum (src, n), 0.0f);
        EXPECT_EQ (vo::calcRms (src, n), 0.0f);
        EXPECT_EQ (vo::dotProduct (src, src, n), 0.0f);
        expectVectorError ([&] { (void) vo::calcMaxAbs (src, n); });
    }

    // With nothing to do, not even a null pointer is a fault.
    vo::add (nullptr, nullptr, nullptr, 0);
    EXPECT_EQ (vo::calcSum (nullptr, 0), 0.0f);
}

// With a positive count, a null source or destination throws through expectVectorError instead of
// crashing.
TEST (VectorOperations, NullPointersAreRefused)
{
    float buffer[4] = {};
    expectVectorError ([&] { vo::add (nullptr, buffer, buffer, 4); });
    expectVectorError ([&] { vo::copy (buffer, static_cast<float*> (nullptr), 4); });
    expectVectorError ([&] { (void) vo::calcSum (nullptr, 4); });
    expectVectorError ([&] { vo::setToZero (nullptr, 1); });
}

// Special values give IEEE results and no exception: ln(0) is -inf and ln(-1) is NaN.
TEST (VectorOperations, SpecialValuesAreNoFailure)
{
    const float zeros[] = { 0.0f, 0.0f };
    const float values[] = { 1.0f, -1.0f };
    float dst[2] = {};

    vo::ln (zeros, dst, 2);
    EXPECT_EQ (dst[0], -std::numeric_limits<float>::infinity());

    vo::ln (values, dst, 2);
    EXPECT_TRUE (std::isnan (dst[1]));

    // divide gives values / zeros, that is 1 / 0 = +inf and -1 / 0 = -inf.
    vo::divide (zeros, values, dst, 2);
    EXPECT_EQ (dst[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ (dst[1], -std::numeric_limits<float>::infinity());

    vo::constantDivide (values, 0.0f, dst, 2);
    EXPECT_TRUE (std::isinf (dst[0]));

    vo::reciprocal (zeros, dst, 2);
    EXPECT_TRUE (std::isinf (dst[0]));
}

// Each complex function is compared with std::complex on the same random inputs.
TEST (VectorOperations, ComplexFunctionsMatchStdComplex)
{
    for (int n : lengths)
    {
        SCOPED_TRACE ("n=" + std::to_string (n));
        const auto a = randomComplex (n, 7);
        const auto b = randomComplex (n, 8);
        const auto re = randomValues (n, 9);
        const Complex32 k (0.5f, -2.0f);
        std::vector<Complex32> product (a.size()), scaled (a.size()), fromReal (a.size()), fromPolar (a.size());
        std::vector<float> magnitudes (a.size()), phases (a.size());

        vo::multiply (a.data(), b.data(), product.data(), n);
        vo::constantMultiply (a.data(), k, scaled.data(), n);
        vo::calcMagnitudes (a.data(), magnitudes.data(), n);
        vo::calcPhases (a.data(), phases.data(), n);
        vo::realToComplex (re.data(), fromReal.data(), n);
        // The magnitudes and phases of a are turned back into Cartesian form, so fromPolar must
        // come back close to a.
        vo::polarToCartesian (magnitudes.data(), phases.data(), fromPolar.data(), n);

        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_NEAR (std::abs (product[i] - a[i] * b[i]), 0.0f, 1.0e-5f) << i;
            ASSERT_NEAR (std::abs (scaled[i] - a[i] * k), 0.0f, 1.0e-5f) << i;
            ASSERT_NEAR (magnitudes[i], std::abs (a[i]), 1.0e-5f) << i;
            // The tolerance for phases is tighter, because phases lie in [-pi, pi] and do not
            // scale with the input.
            ASSERT_NEAR (phases[i], std::arg (a[i]), 1.0e-6f) << i;
            // realToComplex only adds a zero imaginary part, so the result must match exactly.
            ASSERT_EQ (fromReal[i], Complex32 (re[i], 0.0f)) << i;
            ASSERT_NEAR (std::abs (fromPolar[i] - a[i]), 0.0f, 1.0e-5f) << "polar round trip " << i;
        }
    }
}

TEST (VectorOperations, ToneContinuesAcrossCalls)
{
    const float magnitude = 0.5f;
    // The frequency is in cycles per sample and the phase in radians: sample i is magnitude *
    // cos(2 pi f i + phase).
    const float frequency = 0.5f / 4096.0f;
    float phase = pi;

    std::vector<float> whole (3000);
    vo::generateTone (whole.data(), 3000, magnitude, frequency, phase);

    for (int i = 0; i < 3000; i += 97)
        ASSERT_NEAR (whole[static_cast<size_t> (i)], magnitude * std::cos (2.0 * pi * frequency * i + pi), 1.0e-6) << i;

    // Two calls of 1000 and 2000 samples give the same tone as one of 3000.
    std::vector<float> parts (3000);
    // The phase is reset to the starting value of the single 3000-sample call before the split
    // run.
    phase = pi;
    vo::generateTone (parts.data(), 1000, magnitude, frequency, phase);
    // After a call, the phase is wrapped into [0, 2 pi).
    EXPECT_GE (phase, 0.0f);
    EXPECT_LT (phase, 2.0f * pi);
    vo::generateTone (parts.data() + 1000, 2000, magnitude, frequency, phase);

    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR (parts[i], whole[i], 2.0e-6f) << i;

    // The phase stays within one turn however long the tone runs.
    phase = 0.0f;
    std::vector<float> fast (1001);
    // 1001 samples at 0.25 cycles per sample advance the phase by 250.25 turns, and the wrap
    // leaves the fraction 0.25 of a turn, pi / 2.
    vo::generateTone (fast.data(), 1001, 1.0f, 0.25f, phase);
    EXPECT_NEAR (phase, 2.0f * pi * 0.25f, 1.0e-5f);
}

// The magnitude must be above 0 and the frequency must lie in [0, 0.5). A phase of 7, past 2 pi,
// fails, and so does NaN.
TEST (VectorOperations, ToneArgumentsOutsideTheirRangeFail)
{
    float dst[4] = {};
    float phase = 0.0f;
    expectVectorError ([&] { vo::generateTone (dst, 4, 0.0f, 0.1f, phase); });
    expectVectorError ([&] { vo::generateTone (dst, 4, 1.0f, 0.5f, phase); });
    expectVectorError ([&] { vo::generateTone (dst, 4, 1.0f, -0.1f, phase); });

    phase = 7.0f;
    expectVectorError ([&] { vo::generateTone (dst, 4, 1.0f, 0.1f, phase); });
    phase = std::numeric_limits<float>::quiet_NaN();
    expectVectorError ([&] { vo::generateTone (dst, 4, 1.0f, 0.1f, phase); });
}
