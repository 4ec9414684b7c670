/*
 * Runs each vector function on the baseline path and on the AVX2 path with the same inputs and
 * compares the outputs, within a tolerance per function. It also checks that choosing a path
 * follows what the processor offers. PathScope switches the process-wide path for one block and
 * puts the previous path back, so each run sees only its own path.
 */
#include "framework/signal/VectorOperations.h"
#include "framework/signal/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vo = velmo::vo;
namespace simd = velmo::simd;

namespace
{
/** Chooses a path for the length of a scope and puts the one before back. */
struct PathScope
{
    // The current path is saved before switching; the destructor puts it back even when an ASSERT
    // leaves the test early.
    explicit PathScope (simd::Path path) : before (simd::getPath()) { simd::setPath (path); }
    ~PathScope() { simd::setPath (before); }
    simd::Path before;
};

std::vector<float> randomValues (int n, unsigned seed, float lo, float hi)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (lo, hi);
    std::vector<float> values ((size_t) n);
    for (auto& v : values)
        v = distribution (generator);
    return values;
}

/** One vector function, run into an output of n floats from fixed inputs. */
struct Case
{
    std::string name;
    std::function<void (std::vector<float> const& a, std::vector<float> const& b, std::vector<float>& out, int n)> run;
    // 0 means the paths must agree to the bit.
    float tolerance;   // relative to the largest output value
};

std::vector<Case> const cases {
    { "add", [] (auto& a, auto& b, auto& o, int n) { vo::add (a.data(), b.data(), o.data(), n); }, 0.0f },
    { "subtract", [] (auto& a, auto& b, auto& o, int n) { vo::subtract (a.data(), b.data(), o.data(), n); }, 0.0f },
    { "multiply", [] (auto& a, auto& b, auto& o, int n) { vo::multiply (a.data(), b.data(), o.data(), n); }, 0.0f },
    { "divide", [] (auto& a, auto& b, auto& o, int n) { vo::divide (a.data(), b.data(), o.data(), n); }, 0.0f },
    { "constantMultiply", [] (auto& a, auto&, auto& o, int n) { vo::constantMultiply (a.data(), 0.3f, o.data(), n); }, 0.0f },
    { "reciprocal", [] (auto& a, auto&, auto& o, int n) { vo::reciprocal (a.data(), o.data(), n); }, 0.0f },
    { "sqr", [] (auto& a, auto&, auto& o, int n) { vo::sqr (a.data(), o.data(), n); }, 0.0f },
    { "ln", [] (auto&, auto& b, auto& o, int n) { vo::ln (b.data(), o.data(), n); }, 1.0e-6f },
    { "bound", [] (auto& a, auto&, auto& o, int n) { vo::bound (a.data(), o.data(), -1.0f, 2.0f, n); }, 0.0f },
    { "complex multiply", [] (auto& a, auto& b, auto& o, int n)
      {
          // The complex cases read the float arrays as n / 2 complex values, so n = 1 gives a
          // count of 0. The rest of the output keeps its zeros on both paths.
          vo::multiply (reinterpret_cast<vo::Complex32 const*> (a.data()), reinterpret_cast<vo::Complex32 const*> (b.data()),
                        reinterpret_cast<vo::Complex32*> (o.data()), n / 2);
      }, 1.0e-6f },
    { "magnitudes", [] (auto& a, auto&, auto& o, int n)
      { vo::calcMagnitudes (reinterpret_cast<vo::Complex32 const*> (a.data()), o.data(), n / 2); }, 1.0e-6f },
    { "phases", [] (auto& a, auto&, auto& o, int n)
      { vo::calcPhases (reinterpret_cast<vo::Complex32 const*> (a.data()), o.data(), n / 2); }, 1.0e-6f },
    { "sum", [] (auto& a, auto&, auto& o, int n) { o[0] = vo::calcSum (a.data(), n); }, 1.0e-5f },
    { "rms", [] (auto& a, auto&, auto& o, int n) { o[0] = vo::calcRms (a.data(), n); }, 1.0e-5f },
    { "dot product", [] (auto& a, auto& b, auto& o, int n) { o[0] = vo::dotProduct (a.data(), b.data(), n); }, 1.0e-5f },
    { "largest absolute value", [] (auto& a, auto&, auto& o, int n) { o[0] = vo::calcMaxAbs (a.data(), n); }, 0.0f },
};
} // namespace

// setPath reports whether the requested path took effect: AVX2 can be chosen only where the
// processor has it, while the baseline path is always accepted here.
TEST (VectorPath, TheChoiceFollowsTheProcessor)
{
    PathScope scope (simd::Path::baseline);
    EXPECT_EQ (simd::getPath(), simd::Path::baseline);
    EXPECT_STREQ (simd::getPathName(), "baseline (SSE2)");

    EXPECT_EQ (simd::setPath (simd::Path::avx2), simd::isAvx2Available());
    EXPECT_EQ (simd::getPath() == simd::Path::avx2, simd::isAvx2Available());
}

TEST (VectorPath, VectorFunctionsAgreeOnBothPaths)
{
    // Element-wise results are the same to the bit (no fused multiply-add where the baseline
    // rounds twice); reductions, whose sums are taken in another order on wider vectors, and the
    // functions that evaluate a series agree to a few units of float rounding.
    if (! simd::isAvx2Available())
        GTEST_SKIP() << "this processor has no AVX2";

    // The lengths include counts below and above whole vector blocks, so both the vector body and
    // the leftover tail are compared.
    for (auto const n : { 1, 2, 7, 16, 33, 513, 1000, 4097 })
    {
        // Inputs have n + 1 values. b lies in [0.1, 5), so ln of b is finite.
        auto const a = randomValues (n + 1, 1, -4.0f, 4.0f);
        auto const b = randomValues (n + 1, 2, 0.1f, 5.0f);

        for (auto const& c : cases)
        {
            // Both outputs start as n + 1 zeros and the extra element is compared too, so a write
            // past n on one path shows up as a difference.
            std::vector<float> baseline ((size_t) n + 1, 0.0f), wide ((size_t) n + 1, 0.0f);
            {
                PathScope scope (simd::Path::baseline);
                c.run (a, b, baseline, n);
            }
            {
                PathScope scope (simd::Path::avx2);
                c.run (a, b, wide, n);
            }

            // The tolerance scales with the largest baseline magnitude; a tolerance of 0 still
            // demands exact equality.
            float largest = 0.0f;
            for (auto v : baseline)
                largest = std::max (largest, std::abs (v));

            for (size_t i = 0; i < baseline.size(); ++i)
                ASSERT_LE (std::abs (baseline[i] - wide[i]), c.tolerance * largest) << c.name << ", n " << n << ", element " << i;
        }
    }
}
