#pragma once

#include <complex>
#include <string>

/** Element-wise arithmetic on float and complex-float arrays.

    Every function takes an element count n and does nothing when n is below 1; a function with a
    result returns 0 then. The one exception is calcMaxAbs, for which "no elements" has no answer:
    it fails for n below 1.

    The two-source functions keep the classic vector-library operand order: subtract (a, b, dst, n)
    stores b - a and divide (a, b, dst, n) stores b / a. A caller that wants a - b passes (b, a).

    Failures (a null pointer with n >= 1, an argument outside the function's domain) throw
    std::runtime_error whose text starts with "IPP exception: ". Arithmetic that merely produces an
    IEEE special value (a division by zero, the logarithm of 0 or of a negative number) is no
    failure: those elements get infinity or NaN.

    Unless said otherwise, the destination may be the same array as a source (in-place use), but
    must not otherwise overlap it.

    Threading: the functions keep no state; they may run on any thread, the audio thread included.
    They never allocate.
*/
namespace velmo::vo
{
/** The complex sample type of the complex functions. */
using Complex32 = std::complex<float>;

/** Throws the vector functions' failure: std::runtime_error with "IPP exception: " + statusText. */
[[noreturn]] void throwStatusError (const std::string& statusText);

/** dst[i] = 0. */
void setToZero (float* dst, int n);

/** dst[i] = value. */
void setToValue (float value, float* dst, int n);

/** Moves n elements from src to dst; the two ranges may overlap. */
void copy (const float* src, float* dst, int n);

/** Moves n complex elements from src to dst; the two ranges may overlap. */
void copy (const Complex32* src, Complex32* dst, int n);

/** dst = a + b. dst may be a or b. */
void add (const float* a, const float* b, float* dst, int n);

/** dst = b - a: the first source is subtracted from the second. */
void subtract (const float* a, const float* b, float* dst, int n);

/** dst = a * b. */
void multiply (const float* a, const float* b, float* dst, int n);

/** dst = a * b on complex arrays. */
void multiply (const Complex32* a, const Complex32* b, Complex32* dst, int n);

/** dst = b / a: the second source divided by the first. A zero in a gives an IEEE infinity or NaN. */
void divide (const float* a, const float* b, float* dst, int n);

/** dst = src + k. */
void constantAdd (const float* src, float k, float* dst, int n);

/** dst = src - k. */
void constantSubtract (const float* src, float k, float* dst, int n);

/** dst = src * k. */
void constantMultiply (const float* src, float k, float* dst, int n);

/** dst = src * k on complex arrays. */
void constantMultiply (const Complex32* src, Complex32 k, Complex32* dst, int n);

/** dst = src / k. k = 0 gives IEEE infinities or NaN, not a failure. */
void constantDivide (const float* src, float k, float* dst, int n);

/** dst = 1 / src. */
void reciprocal (const float* src, float* dst, int n);

/** dst = |src|. */
void abs (const float* src, float* dst, int n);

/** dst = src * src. */
void sqr (const float* src, float* dst, int n);

/** dst = natural logarithm of src; 0 gives -infinity and a negative value NaN. */
void ln (const float* src, float* dst, int n);

/** Values below level become level. */
void lowerBound (const float* src, float* dst, float level, int n);

/** Values above level become level. */
void upperBound (const float* src, float* dst, float level, int n);

/** Clamps every value to [lo, hi]. */
void bound (const float* src, float* dst, float lo, float hi, int n);

/** dst[i] = src[n - 1 - i]. src and dst may be the same array, or overlap. */
void reverse (const float* src, float* dst, int n);

/** Sum of src, in single precision with several partial sums (fast, not strictly ordered). */
float calcSum (const float* src, int n);

/** Root mean square of src: its L2 norm divided by sqrt (n). */
float calcRms (const float* src, int n);

/** Sum of a[i] * b[i]. */
float dotProduct (const float* a, const float* b, int n);

/** Largest |src[i]|. Throws for n below 1. */
float calcMaxAbs (const float* src, int n);

/** dst[i] = atan2 (im, re) of src[i]. */
void calcPhases (const Complex32* src, float* dst, int n);

/** dst[i] = |src[i]|. */
void calcMagnitudes (const Complex32* src, float* dst, int n);

/** dst[i] = re[i] + 0i. */
void realToComplex (const float* re, Complex32* dst, int n);

/** dst[i] = magnitude[i] * (cos phase[i] + i sin phase[i]). */
void polarToCartesian (const float* magnitude, const float* phase, Complex32* dst, int n);

/** dst[i] = magnitude * cos (2 pi relativeFrequency i + phase).

    On return phase holds the phase of the sample that would follow, in [0, 2 pi), so that a
    following call continues the tone without a break.
    Fails when magnitude is not above 0, relativeFrequency is outside [0, 0.5) or phase is outside
    [0, 2 pi).
*/
void generateTone (float* dst, int n, float magnitude, float relativeFrequency, float& phase);

} // namespace velmo::vo
