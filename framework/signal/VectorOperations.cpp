#include "framework/signal/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// The loops below are written so that the compiler turns them into SIMD code at -O3: plain indexed
// loops without calls, and reductions spread over several partial sums (a single running float sum
// may not be reordered, so it would stay scalar).

namespace velmo::vo
{
namespace
{
    constexpr const char* nullPointerStatus = "Null pointer argument";
    constexpr const char* sizeStatus = "Element count less than 1";
    constexpr const char* toneMagnitudeStatus = "Tone magnitude not above 0";
    constexpr const char* toneFrequencyStatus = "Tone relative frequency outside [0, 0.5)";
    constexpr const char* tonePhaseStatus = "Tone phase outside [0, 2 pi)";

    constexpr double twoPi = 6.283185307179586476925286766559;

    /** Partial sums per reduction: 16 floats fill one AVX-512 or two AVX/four SSE registers. */
    constexpr int lanes = 16;

    template <typename... Pointers>
    void checkPointers (Pointers... pointers)
    {
        if (((pointers == nullptr) || ...))
            throwStatusError (nullPointerStatus);
    }

    inline const float* asFloats (const Complex32* p) noexcept { return reinterpret_cast<const float*> (p); }
    inline float* asFloats (Complex32* p) noexcept { return reinterpret_cast<float*> (p); }

    /** Sums fn (i) over [0, n) with one partial sum per lane, then adds the lanes. */
    template <typename Function>
    float reduce (int n, Function&& fn)
    {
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

void throwStatusError (const std::string& statusText)
{
    throw std::runtime_error ("IPP exception: " + statusText);
}

void setToZero (float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (dst);
    std::fill (dst, dst + n, 0.0f);
}

void setToValue (float value, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (dst);
    std::fill (dst, dst + n, value);
}

void copy (const float* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    std::memmove (dst, src, static_cast<size_t> (n) * sizeof (float));
}

void copy (const Complex32* src, Complex32* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    std::memmove (static_cast<void*> (dst), src, static_cast<size_t> (n) * sizeof (Complex32));
}

void add (const float* a, const float* b, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = a[i] + b[i];
}

void subtract (const float* a, const float* b, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = b[i] - a[i];
}

void multiply (const float* a, const float* b, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}

void multiply (const Complex32* a, const Complex32* b, Complex32* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    // Written out on the float pairs: std::complex's operator* adds NaN recovery that keeps the
    // loop scalar and that no caller needs.
    const float* x = asFloats (a);
    const float* y = asFloats (b);
    float* z = asFloats (dst);

    for (int i = 0; i < n; ++i)
    {
        const float xr = x[2 * i], xi = x[2 * i + 1];
        const float yr = y[2 * i], yi = y[2 * i + 1];
        z[2 * i] = xr * yr - xi * yi;
        z[2 * i + 1] = xr * yi + xi * yr;
    }
}

void divide (const float* a, const float* b, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (a, b, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = b[i] / a[i];
}

void constantAdd (const float* src, float k, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] + k;
}

void constantSubtract (const float* src, float k, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] - k;
}

void constantMultiply (const float* src, float k, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * k;
}

void constantMultiply (const Complex32* src, Complex32 k, Complex32* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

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

void constantDivide (const float* src, float k, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] / k;
}

void reciprocal (const float* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = 1.0f / src[i];
}

void abs (const float* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = std::fabs (src[i]);
}

void sqr (const float* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * src[i];
}

void ln (const float* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = std::log (src[i]);
}

void lowerBound (const float* src, float* dst, float level, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] < level ? level : src[i];
}

void upperBound (const float* src, float* dst, float level, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
        dst[i] = src[i] > level ? level : src[i];
}

void bound (const float* src, float* dst, float lo, float hi, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    for (int i = 0; i < n; ++i)
    {
        const float v = src[i] < lo ? lo : src[i];
        dst[i] = v > hi ? hi : v;
    }
}

void reverse (const float* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);

    const bool overlapping = src < dst + n && dst < src + n;

    if (overlapping)
    {
        std::memmove (dst, src, static_cast<size_t> (n) * sizeof (float));
        std::reverse (dst, dst + n);
        return;
    }

    for (int i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
}

float calcSum (const float* src, int n)
{
    if (n < 1)
        return 0.0f;

    checkPointers (src);
    return reduce (n, [src] (int i) { return src[i]; });
}

float calcRms (const float* src, int n)
{
    if (n < 1)
        return 0.0f;

    checkPointers (src);
    const float sumOfSquares = reduce (n, [src] (int i) { return src[i] * src[i]; });
    return std::sqrt (sumOfSquares) / std::sqrt (static_cast<float> (n));
}

float dotProduct (const float* a, const float* b, int n)
{
    if (n < 1)
        return 0.0f;

    checkPointers (a, b);
    return reduce (n, [a, b] (int i) { return a[i] * b[i]; });
}

float calcMaxAbs (const float* src, int n)
{
    // The largest value of nothing is undefined, so an empty range is an error here.
    if (n < 1)
        throwStatusError (sizeStatus);

    checkPointers (src);

    float partial[lanes] = {};
    const int whole = n - n % lanes;

    for (int i = 0; i < whole; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            partial[lane] = std::max (partial[lane], std::fabs (src[i + lane]));

    for (int i = whole; i < n; ++i)
        partial[i - whole] = std::max (partial[i - whole], std::fabs (src[i]));

    return *std::max_element (partial, partial + lanes);
}

void calcPhases (const Complex32* src, float* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (src, dst);
    const float* x = asFloats (src);

    for (int i = 0; i < n; ++i)
        dst[i] = std::atan2 (x[2 * i + 1], x[2 * i]);
}

void calcMagnitudes (const Complex32* src, float* dst, int n)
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

void realToComplex (const float* re, Complex32* dst, int n)
{
    if (n < 1)
        return;

    checkPointers (re, dst);
    float* z = asFloats (dst);

    for (int i = 0; i < n; ++i)
    {
        z[2 * i] = re[i];
        z[2 * i + 1] = 0.0f;
    }
}

void polarToCartesian (const float* magnitude, const float* phase, Complex32* dst, int n)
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

void generateTone (float* dst, int n, float magnitude, float relativeFrequency, float& phase)
{
    if (n < 1)
        return;

    checkPointers (dst);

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

    double next = std::fmod (start + step * n, twoPi);

    if (next < 0.0)
        next += twoPi;

    auto nextPhase = static_cast<float> (next);

    // Rounding to float may land exactly on 2 pi, which the next call would refuse.
    if (static_cast<double> (nextPhase) >= twoPi)
        nextPhase = 0.0f;

    phase = nextPhase;
}

} // namespace velmo::vo
