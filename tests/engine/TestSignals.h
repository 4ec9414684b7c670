#pragma once

// Test signals for the engine's quality checks: a dry signal of bursts with gaps, a
// synthetic room of known reverberation time, their convolution, and measurements
// (energy over marked stretches, Schroeder decay time). Everything is made from a
// fixed seed, so every run sees the same samples.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace velmo::test
{

/** A mono dry signal with a flag per sample telling whether the dry sound is on. */
struct DrySignal
{
    std::vector<float> samples;
    std::vector<bool> sounding;
};

/** Kinds of burst in a dry signal. */
enum class BurstKind
{
    noise,
    harmonic
};

/** One burst of a dry signal: kind, start and length in seconds. */
struct Burst
{
    BurstKind kind;
    double start;
    double length;
};

/**
    A dry signal of bursts over silence: white noise bursts and harmonic tone bursts
    (a fundamental with its first harmonics at falling levels), each with 5 ms raised
    cosine ramps. Amplitude about 0.1 RMS.
*/
inline DrySignal makeDrySignal (std::vector<Burst> const& bursts, double totalSeconds, double sampleRate,
                                std::uint32_t seed = 1234)
{
    auto const total = (size_t) std::lround (totalSeconds * sampleRate);
    DrySignal dry;
    dry.samples.assign (total, 0.0f);
    dry.sounding.assign (total, false);

    std::mt19937 random (seed);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    auto const ramp = (size_t) std::lround (0.005 * sampleRate);
    constexpr double twoPi = 6.283185307179586;

    int burstIndex = 0;
    for (auto const& burst : bursts)
    {
        auto const start = (size_t) std::lround (burst.start * sampleRate);
        auto const length = (size_t) std::lround (burst.length * sampleRate);
        auto const fundamental = 180.0 + 40.0 * (burstIndex++ % 4);

        for (size_t i = 0; i < length && start + i < total; ++i)
        {
            double value = 0.0;
            if (burst.kind == BurstKind::noise)
            {
                value = 0.1 * gaussian (random);
            }
            else
            {
                auto const t = (double) i / sampleRate;
                for (int h = 1; h <= 12; ++h)
                    value += 0.06 / h * std::sin (twoPi * fundamental * h * t + 0.7 * h);
            }

            auto gain = 1.0;
            if (i < ramp)
                gain = 0.5 - 0.5 * std::cos (3.141592653589793 * (double) i / (double) ramp);
            else if (length - i <= ramp)
                gain = 0.5 - 0.5 * std::cos (3.141592653589793 * (double) (length - i) / (double) ramp);

            dry.samples[start + i] = (float) (value * gain);
            dry.sounding[start + i] = true;
        }
    }

    return dry;
}

/**
    A synthetic room: a unit direct impulse at sample 0 plus Gaussian noise decaying as
    exp(-6.91 t / rt60) from 3 ms on, scaled so that the direct-to-reverberant energy
    ratio is drrDb. Length 1.5 x rt60 + 0.1 s (the tail is then 90 dB down).
*/
inline std::vector<float> makeRoomResponse (double rt60, double drrDb, double sampleRate, std::uint32_t seed = 99)
{
    auto const length = (size_t) std::lround ((1.5 * rt60 + 0.1) * sampleRate);
    auto const onset = (size_t) std::lround (0.003 * sampleRate);
    std::vector<float> response (length, 0.0f);

    std::mt19937 random (seed);
    std::normal_distribution<double> gaussian (0.0, 1.0);
    double tailEnergy = 0.0;

    for (size_t i = onset; i < length; ++i)
    {
        auto const t = (double) i / sampleRate;
        auto const v = gaussian (random) * std::exp (-6.91 * t / rt60);
        response[i] = (float) v;
        tailEnergy += v * v;
    }

    // Direct energy 1; the tail scaled to 10^(-drr/10).
    auto const scale = std::sqrt (std::pow (10.0, -drrDb / 10.0) / tailEnergy);
    for (size_t i = onset; i < length; ++i)
        response[i] = (float) (response[i] * scale);

    response[0] = 1.0f;
    return response;
}

/** Linear convolution of two signals through one large real FFT; the result has the
    length of a (the tail beyond it is cut). */
inline std::vector<float> convolve (std::vector<float> const& a, std::vector<float> const& b)
{
    auto const full = a.size() + b.size() - 1;
    size_t n = 1;
    while (n < full)
        n <<= 1;

    auto* x = fftwf_alloc_real (n);
    auto* y = fftwf_alloc_real (n);
    auto* X = fftwf_alloc_complex (n / 2 + 1);
    auto* Y = fftwf_alloc_complex (n / 2 + 1);

    auto forwardX = fftwf_plan_dft_r2c_1d ((int) n, x, X, FFTW_ESTIMATE);
    auto forwardY = fftwf_plan_dft_r2c_1d ((int) n, y, Y, FFTW_ESTIMATE);
    auto inverse = fftwf_plan_dft_c2r_1d ((int) n, X, x, FFTW_ESTIMATE);

    std::fill (x, x + n, 0.0f);
    std::fill (y, y + n, 0.0f);
    std::copy (a.begin(), a.end(), x);
    std::copy (b.begin(), b.end(), y);

    fftwf_execute (forwardX);
    fftwf_execute (forwardY);

    for (size_t k = 0; k < n / 2 + 1; ++k)
    {
        auto const re = X[k][0] * Y[k][0] - X[k][1] * Y[k][1];
        auto const im = X[k][0] * Y[k][1] + X[k][1] * Y[k][0];
        X[k][0] = re / (float) n;
        X[k][1] = im / (float) n;
    }

    fftwf_execute (inverse);
    std::vector<float> result (x, x + a.size());

    fftwf_destroy_plan (forwardX);
    fftwf_destroy_plan (forwardY);
    fftwf_destroy_plan (inverse);
    fftwf_free (x);
    fftwf_free (y);
    fftwf_free (X);
    fftwf_free (Y);
    return result;
}

/** Energy of a signal over the samples where mask equals wanted, from a given sample on. */
inline double maskedEnergy (std::vector<float> const& s, std::vector<bool> const& mask, bool wanted, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < std::min (s.size(), mask.size()); ++i)
        if (mask[i] == wanted)
            sum += (double) s[i] * (double) s[i];
    return sum;
}

/** Decibels of an energy ratio. */
inline double energyDb (double numerator, double denominator)
{
    return 10.0 * std::log10 (numerator / denominator);
}

/**
    Decay time for 60 dB of the stretch [start, end) of a signal by Schroeder's backward
    integration, fitted by least squares between -5 and -25 dB. Returns 0 when the
    stretch does not fall that far.
*/
inline double schroederDecayTime (std::vector<float> const& s, size_t start, size_t end, double sampleRate)
{
    end = std::min (end, s.size());
    if (start + 2 >= end)
        return 0.0;

    std::vector<double> integral (end - start);
    double running = 0.0;
    for (size_t i = end; i-- > start;)
    {
        running += (double) s[i] * (double) s[i];
        integral[i - start] = running;
    }

    if (! (integral[0] > 0.0))
        return 0.0;

    double sumT = 0.0, sumY = 0.0, sumTT = 0.0, sumTY = 0.0;
    size_t count = 0;
    bool reached = false;

    for (size_t i = 0; i < integral.size(); ++i)
    {
        auto const db = 10.0 * std::log10 (std::max (integral[i], 1e-30) / integral[0]);
        if (db <= -25.0)
        {
            reached = true;
            break;
        }
        if (db <= -5.0)
        {
            auto const t = (double) i / sampleRate;
            sumT += t;
            sumY += db;
            sumTT += t * t;
            sumTY += t * db;
            ++count;
        }
    }

    if (! reached || count < 2)
        return 0.0;

    auto const slope = ((double) count * sumTY - sumT * sumY) / ((double) count * sumTT - sumT * sumT);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

/** Pink noise (falling 3 dB per octave) of the given RMS: white noise through a sum of
    first-order low-passes that approximates the 1/f slope within 0.5 dB above 10 Hz at 48 kHz. */
inline std::vector<float> pinkNoise (size_t length, float rms, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> gaussian (0.0, 1.0);
    double b[7] = {};
    std::vector<float> out (length);
    double energy = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        auto const x = gaussian (random);
        b[0] = 0.99886 * b[0] + x * 0.0555179;
        b[1] = 0.99332 * b[1] + x * 0.0750759;
        b[2] = 0.96900 * b[2] + x * 0.1538520;
        b[3] = 0.86650 * b[3] + x * 0.3104856;
        b[4] = 0.55000 * b[4] + x * 0.5329522;
        b[5] = -0.7616 * b[5] - x * 0.0168980;
        auto const y = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + x * 0.5362;
        b[6] = x * 0.115926;
        out[i] = (float) y;
        energy += y * y;
    }

    auto const gain = (float) (rms / std::sqrt (energy / (double) std::max<size_t> (1, length)));
    for (auto& v : out)
        v *= gain;
    return out;
}

/** A steady harmonic tone: fundamental f0 and every harmonic below 12 kHz at 1/h of its
    amplitude. */
inline std::vector<float> harmonicTone (size_t length, double f0, float amplitude, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> out (length);
    for (size_t i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int h = 1; f0 * h < 12000.0; ++h)
            v += std::sin (twoPi * f0 * h * (double) i / sampleRate + h) / h;
        out[i] = (float) (amplitude * v);
    }
    return out;
}

/**
    Speech-like sound: phrases of 2 to 6 syllables with pauses of 0.25 to 0.75 s between them.
    A syllable is a voiced sound of 80 to 250 ms (a harmonic series on a gliding fundamental of
    100 to 250 Hz, shaped by two formant peaks, under a sine-squared envelope), sometimes
    followed by 60 ms of fricative noise; syllables are 30 to 150 ms apart.
*/
inline std::vector<float> speechLike (double seconds, double sampleRate, std::uint32_t seed)
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double pi = 3.141592653589793;
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> hiss (0.0, 0.02);

    auto const total = (size_t) (seconds * sampleRate);
    std::vector<float> out (total, 0.0f);
    auto t = 0.1;

    while (t < seconds - 0.5)
    {
        auto const syllables = 2 + (int) (uniform (random) * 5);
        for (int s = 0; s < syllables && t < seconds - 0.4; ++s)
        {
            auto const length = 0.08 + 0.17 * uniform (random);
            auto const f0 = 100.0 + 150.0 * uniform (random);
            auto const formant1 = 300.0 + 600.0 * uniform (random);
            auto const formant2 = 1000.0 + 1800.0 * uniform (random);
            auto const start = (size_t) (t * sampleRate);
            auto count = (size_t) (length * sampleRate);
            double phase = 0.0;

            for (size_t i = 0; i < count && start + i < total; ++i)
            {
                auto const x = (double) i / (double) count;
                auto const envelope = std::pow (std::sin (pi * x), 2.0);
                auto const f = f0 * (1.0 + 0.1 * (x - 0.5));
                phase += twoPi * f / sampleRate;

                double v = 0.0;
                for (int h = 1; f * h < 8000.0; ++h)
                {
                    auto const fh = f * h;
                    auto const gain = 1.0 / (1.0 + std::pow ((fh - formant1) / 150.0, 2.0))
                                      + 0.5 / (1.0 + std::pow ((fh - formant2) / 250.0, 2.0)) + 0.02;
                    v += gain * std::sin (h * phase);
                }
                out[start + i] += (float) (0.05 * envelope * v);
            }

            if (uniform (random) < 0.4)
            {
                auto const fricativeStart = start + count;
                auto const fricativeLength = (size_t) (0.06 * sampleRate);
                for (size_t i = 0; i < fricativeLength && fricativeStart + i < total; ++i)
                    out[fricativeStart + i] += (float) (hiss (random) * std::sin (pi * (double) i / (double) fricativeLength));
                count += fricativeLength;
            }

            t += (double) count / sampleRate + 0.03 + 0.12 * uniform (random);
        }

        t += 0.25 + 0.5 * uniform (random);
    }

    return out;
}

} // namespace velmo::test
