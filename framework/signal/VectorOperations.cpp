/*
 * Implements the element-wise functions declared in VectorOperations.h. Each body is written once
 * after VELMO_VECTOR_FUNCTION, which builds a baseline copy, an AVX2-targeted copy and a public
 * function that picks between them through simd::useAvx2() on every call. Every function except
 * calcMaxAbs returns before checking pointers when n is below 1, so null pointers with a zero
 * count pass silently. After that, checkPointers and the domain checks raise failures through
 * throwStatusError. Sums go through reduce's sixteen partial sums, and the complex functions work
 * on interleaved re/im float pairs. generateTone's only state between calls is the phase the
 * caller passes by reference.
 */
#include "framework/signal/VectorOperations.h"

#include "framework/signal/VectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// The loops below are written so that the compiler turns them into SIMD code at -O3: plain indexed
// loops without calls, and reductions spread over several partial sums (a single running float sum
// may not be reordered, so it would stay scalar). Each function is written once and compiled for
// both vector paths (see VectorPath.h): the public function calls the AVX2 form when that path is
// in use.

/** Defines the public function `name` over the body that follows, compiled for both paths. */
#define VELMO_VECTOR_FUNCTION(ret, name, params, args)                                   \
    static VELMO_VECTOR_BODY ret name##Body params;                                      \
    static ret name##Baseline params { return name##Body args; }                        \
    static VELMO_AVX2_TARGET ret name##Avx2 params { return name##Body args; }           \
    ret name params { return simd::useAvx2() ? name##Avx2 args : name##Baseline args; } \
    static VELMO_VECTOR_BODY ret name##Body params

namespace velmo::vo
{
namespace
{
    // Each text is appended to the "IPP exception: " prefix by throwStatusError, so callers can
    // tell a null pointer, an empty calcMaxAbs range and each of generateTone's three argument
    // errors apart by message.
    constexpr const char* nullPointerStatus = "Null pointer argument";
    constexpr const char* sizeStatus = "Element count less than 1";
    constexpr const char* toneMagnitudeStatus = "Tone magnitude not above 0";
    constexpr const char* toneFrequencyStatus = "Tone relative frequency outside [0, 0.5)";
    constexpr const char* tonePhaseStatus = "Tone phase outside [0, 2 pi)";

    // Used in double by generateTone, both for the per-sample angle step and for the [0, 2 pi)
    // phase checks.
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** Partial sums per reduction: 16 floats fill one AVX-512 or two AVX/four SSE registers. */
    constexpr int lanes = 16;

    // The fold expression is true when any one pointer is null, so a single null argument among
    // several is enough to throw.
    template <typename... Pointers>
    void checkPointers (Pointers... pointers)
    {
        if ((! pointers || ...))
            throwStatusError (nullPointerStatus);
    }

    // std::complex<float> is laid out as a float[2] of real then imaginary part, so element i sits
    // at floats 2i and 2i + 1.
    inline const float* asFloats (const Complex32* p) noexcept { return reinterpret_cast<const float*> (p); }
    inline float* asFloats (Complex32* p) noexcept { return reinterpret_cast<float*> (p); }

    /** Sums fn (i) over [0, n) with one partial sum per lane, then adds the lanes. */
    template <typename Function>
    float reduce (int n, Function&& fn)
    {
        // Worked example: n = 35 gives whole = 32, so two 16-lane passes cover elements 0 to 31
        // and the tail puts 32 to 34 into partial[0] to partial[2]. The tail is shorter than
        // lanes, so i - whole stays inside the array. The order of the additions differs from a
        // left-to-right sum, so the last bits of the result can differ from one.
        float partial[lanes] = {};
        const int whole = n - n % lanes;

        for (int i = 0; i < whole; i += lanes)
            for (int lane = 0; lane < lanes; ++lane)
                partial[lane] += fn (i + lane);

        for (int i = whole; i < n; ++i)
            partial[i - whole] += fn (i);

        float total = 0.0f;

        for (float p : partial)
            total += p;

        return total;
    }
} // namespace

// Every failure in this file ends here.
void throwStatusError (const std::string& statusText)
{
    throw std::runtime_error ("IPP exception: " + statusText);
}

VELMO_VECTOR_FUNCTION (void, setToZero, (float* dst, int n), (dst, n))
{
    if (n < 1)
        return;

    checkPointers (dst);
    std::fill (dst, dst + n, 0.0f);
}

VELMO_VECTOR_FUNCTION (void, setToValue, (float value, float* dst, int n), (value, dst, n))
{
    if (n < 1)
        return;

    checkPointers (dst);
    std::fill (dst, dst + n, value);
}

VELMO_VECTOR_FUNCTION (void, copy, (const float* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    // memmove rather than memcpy, because the header allows the two ranges to overlap.
    std::memmove (dst, src, static_cast<size_t> (n) * sizeof (float));
}

VELMO_VECTOR_FUNCTION (void, copy, (const Complex32* src, Complex32* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    // Copies the raw bytes of n re/im pairs.
    std::memmove (static_cast<void*> (dst), src, static_cast<size_t> (n) * sizeof (Complex32));
}

VELMO_VECTOR_FUNCTION (void, add, (const float* a, const float* b, float* dst, int n), (a, b, dst, n))
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = a[i] + b[i];
}

VELMO_VECTOR_FUNCTION (void, subtract, (const float* a, const float* b, float* dst, int n), (a, b, dst, n))
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    // Operand order b - a: a = {1}, b = {5} stores 4.
    for (int i = 0; i < n; ++i)
        dst[i] = b[i] - a[i];
}

VELMO_VECTOR_FUNCTION (void, multiply, (const float* a, const float* b, float* dst, int n), (a, b, dst, n))
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}

VELMO_VECTOR_FUNCTION (void, multiply, (const Complex32* a, const Complex32* b, Complex32* dst, int n), (a, b, dst, n))
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    // Written out on the float pairs: std::complex's operator* adds NaN recovery that keeps the
    // loop scalar and that no caller needs.
    const float* x = asFloats (a);
    const float* y = asFloats (b);
    float* z = asFloats (dst);

    // Each element's four inputs are read before either output is written, so dst may be a or b.
    for (int i = 0; i < n; ++i)
    {
        const float xr = x[2 * i], xi = x[2 * i + 1];
        const float yr = y[2 * i], yi = y[2 * i + 1];
        // The product (xr + i xi)(yr + i yi). Example: (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5
        // + 10i.
        z[2 * i] = xr * yr - xi * yi;
        z[2 * i + 1] = xr * yi + xi * yr;
    }
}

VELMO_VECTOR_FUNCTION (void, divide, (const float* a, const float* b, float* dst, int n), (a, b, dst, n))
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    // Operand order b / a: a = {2}, b = {6} stores 3.
    for (int i = 0; i < n; ++i)
        dst[i] = b[i] / a[i];
}

VELMO_VECTOR_FUNCTION (void, constantAdd, (const float* src, float k, float* dst, int n), (src, k, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] + k;
}

VELMO_VECTOR_FUNCTION (void, constantSubtract, (const float* src, float k, float* dst, int n), (src, k, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] - k;
}

VELMO_VECTOR_FUNCTION (void, constantMultiply, (const float* src, float k, float* dst, int n), (src, k, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * k;
}

VELMO_VECTOR_FUNCTION (void, constantMultiply, (const Complex32* src, Complex32 k, Complex32* dst, int n), (src, k, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    // The constant is split once, outside the loop. Each element is read into xr and xi before
    // being written, so in-place use works.
    const float kr = k.real(), ki = k.imag();
    const float* x = asFloats (src);
    float* z = asFloats (dst);

    for (int i = 0; i < n; ++i)
    {
        const float xr = x[2 * i], xi = x[2 * i + 1];
        z[2 * i] = xr * kr - xi * ki;
        z[2 * i + 1] = xr * ki + xi * kr;
    }
}

VELMO_VECTOR_FUNCTION (void, constantDivide, (const float* src, float k, float* dst, int n), (src, k, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] / k;
}

VELMO_VECTOR_FUNCTION (void, reciprocal, (const float* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    // A zero element gives an IEEE infinity, not a failure.
    for (int i = 0; i < n; ++i)
        dst[i] = 1.0f / src[i];
}

VELMO_VECTOR_FUNCTION (void, abs, (const float* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = std::fabs (src[i]);
}

VELMO_VECTOR_FUNCTION (void, sqr, (const float* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * src[i];
}

VELMO_VECTOR_FUNCTION (void, ln, (const float* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = std::log (src[i]);
}

VELMO_VECTOR_FUNCTION (void, lowerBound, (const float* src, float* dst, float level, int n), (src, dst, level, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    // A NaN sample fails the comparison and stays NaN.
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] < level ? level : src[i];
}

VELMO_VECTOR_FUNCTION (void, upperBound, (const float* src, float* dst, float level, int n), (src, dst, level, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] > level ? level : src[i];
}

VELMO_VECTOR_FUNCTION (void, bound, (const float* src, float* dst, float lo, float hi, int n), (src, dst, lo, hi, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
    {
        // lo is applied before hi, so if lo > hi every sample ends up as hi: lo = 2, hi = 1 turns
        // 0 into 2 and then into 1.
        const float v = src[i] < lo ? lo : src[i];
        dst[i] = v > hi ? hi : v;
    }
}

VELMO_VECTOR_FUNCTION (void, reverse, (const float* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    // The ranges overlap when each starts before the other ends. The index loop below would then
    // read elements it had already overwritten: with dst == src, step 0 writes dst[0] before step
    // n - 1 reads src[0].
    const bool overlapping = src < dst + n && dst < src + n;

    if (overlapping)
    {
        // Moves the data into dst first and then reverses it there, which works for any overlap.
        std::memmove (dst, src, static_cast<size_t> (n) * sizeof (float));
        std::reverse (dst, dst + n);
        return;
    }

    for (int i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
}

VELMO_VECTOR_FUNCTION (float, calcSum, (const float* src, int n), (src, n))
{
    if (n < 1)
        return 0.0f;

    checkPointers (src);
    return reduce (n, [src] (int i) { return src[i]; });
}

VELMO_VECTOR_FUNCTION (float, calcRms, (const float* src, int n), (src, n))
{
    if (n < 1)
        return 0.0f;

    checkPointers (src);
    // Worked example: {3, 4} gives a sum of squares of 25, and sqrt (25) / sqrt (2) is about
    // 3.536.
    const float sumOfSquares = reduce (n, [src] (int i) { return src[i] * src[i]; });
    return std::sqrt (sumOfSquares) / std::sqrt (static_cast<float> (n));
}

VELMO_VECTOR_FUNCTION (float, dotProduct, (const float* a, const float* b, int n), (a, b, n))
{
    if (n < 1)
        return 0.0f;

    checkPointers (a, b);
    return reduce (n, [a, b] (int i) { return a[i] * b[i]; });
}

VELMO_VECTOR_FUNCTION (float, calcMaxAbs, (const float* src, int n), (src, n))
{
    // The largest value of nothing is undefined, so an empty range is an error here.
    if (n < 1)
        throwStatusError (sizeStatus);

    checkPointers (src);

    // Lanes start at 0, which no absolute value is below, so lanes that never receive an element
    // do not change the result.
    float partial[lanes] = {};
    const int whole = n - n % lanes;

    for (int i = 0; i < whole; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            partial[lane] = std::max (partial[lane], std::fabs (src[i + lane]));

    for (int i = whole; i < n; ++i)
        partial[i - whole] = std::max (partial[i - whole], std::fabs (src[i]));

    return *std::max_element (partial, partial + lanes);
}

VELMO_VECTOR_FUNCTION (void, calcPhases, (const Complex32* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    const float* x = asFloats (src);

    // atan2 gives angles in [-pi, pi], with the imaginary part as its first argument.
    for (int i = 0; i < n; ++i)
        dst[i] = std::atan2 (x[2 * i + 1], x[2 * i]);
}

VELMO_VECTOR_FUNCTION (void, calcMagnitudes, (const Complex32* src, float* dst, int n), (src, dst, n))
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    const float* x = asFloats (src);

    for (int i = 0; i < n; ++i)
    {
        const float re = x[2 * i], im = x[2 * i + 1];
        dst[i] = std::sqrt (re * re + im * im);
    }
}

VELMO_VECTOR_FUNCTION (void, realToComplex, (const float* re, Complex32* dst, int n), (re, dst, n))
{
    if (n < 1)
        return;

    checkPointers (re, dst);
    float* z = asFloats (dst);

    for (int i = 0; i < n; ++i)
    {
        z[2 * i] = re[i];
        // The imaginary part is written explicitly, since dst is not cleared beforehand.
        z[2 * i + 1] = 0.0f;
    }
}

VELMO_VECTOR_FUNCTION (void, polarToCartesian, (const float* magnitude, const float* phase, Complex32* dst, int n), (magnitude, phase, dst, n))
{
    if (n < 1)
        return;

    checkPointers (magnitude, phase, dst);
    float* z = asFloats (dst);

    for (int i = 0; i < n; ++i)
    {
        z[2 * i] = magnitude[i] * std::cos (phase[i]);
        z[2 * i + 1] = magnitude[i] * std::sin (phase[i]);
    }
}

VELMO_VECTOR_FUNCTION (void, generateTone, (float* dst, int n, float magnitude, float relativeFrequency, float& phase), (dst, n, magnitude, relativeFrequency, phase))
{
    if (n < 1)
        return;

    checkPointers (dst);

    // The conditions are negated so that a NaN argument fails as well.
    if (! (magnitude > 0.0f))
        throwStatusError (toneMagnitudeStatus);

    if (! (relativeFrequency >= 0.0f && relativeFrequency < 0.5f))
        throwStatusError (toneFrequencyStatus);

    if (! (phase >= 0.0f && static_cast<double> (phase) < twoPi))
        throwStatusError (tonePhaseStatus);

    // The angle is formed in double precision, so long tones keep their frequency exactly.
    const double step = twoPi * static_cast<double> (relativeFrequency);
    const double start = static_cast<double> (phase);

    for (int i = 0; i < n; ++i)
        dst[i] = magnitude * static_cast<float> (std::cos (step * i + start));

    // The phase after sample n - 1. Example: relativeFrequency 0.25, n = 3 and phase 0 give step
    // pi/2, and fmod (3 pi/2, 2 pi) = 3 pi/2.
    double next = std::fmod (start + step * n, twoPi);

    // fmod takes the sign of its first argument; this keeps next inside [0, 2 pi).
    if (next < 0.0)
        next += twoPi;

    auto nextPhase = static_cast<float> (next);

    // Rounding to float may land exactly on 2 pi, which the next call would refuse.
    if (static_cast<double> (nextPhase) >= twoPi)
        nextPhase = 0.0f;

    // Written back only after every check and every sample has succeeded, so a call that throws
    // leaves phase unchanged.
    phase = nextPhase;
}

} // namespace velmo::vo
