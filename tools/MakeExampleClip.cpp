// Writes the shipped example clip: a short phrase of synthesised plucked notes, a chord and two
// noise hits, convolved with a synthetic room (direct sound, a handful of early reflections and
// an exponentially decaying, darkening noise tail). Everything is made here from a fixed seed, so
// the clip can be rebuilt at any time:  make-example-clip examples/reverberant-phrase.wav

#include <juce_audio_formats/juce_audio_formats.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double clipSeconds = 4.5;
constexpr double roomReverbTime = 1.1;       // RT60 of the synthetic room in seconds
constexpr double roomLengthSeconds = 1.4;    // the tail is cut where it has fallen by about 76 dB
constexpr double twoPi = 6.283185307179586;

double noteFrequency (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

/** A plucked note: harmonics with falling levels, the higher ones dying away faster. */
void addPluck (std::vector<float>& dry, double start, double length, int midiNote, double level)
{
    auto const f0 = noteFrequency (midiNote);
    auto const first = (size_t) (start * sampleRate);
    auto const count = (size_t) (length * sampleRate);

    for (size_t i = 0; i < count && first + i < dry.size(); ++i)
    {
        auto const t = (double) i / sampleRate;
        auto const attack = std::min (1.0, t / 0.003);
        auto const release = std::min (1.0, (length - t) / 0.01);   // no click at the end
        double sample = 0.0;

        for (int k = 1; k <= 12 && k * f0 < 0.45 * sampleRate; ++k)
        {
            auto const decay = 4.0 + 2.5 * k;
            sample += std::exp (-decay * t) * std::sin (twoPi * k * f0 * t) / (k * (1.0 + 0.15 * k));
        }

        dry[first + i] += (float) (level * attack * release * sample);
    }
}

/** A short noise hit, band-limited by a one-pole low-pass. */
void addHit (std::vector<float>& dry, double start, double level, std::mt19937& random)
{
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    auto const first = (size_t) (start * sampleRate);
    auto const count = (size_t) (0.12 * sampleRate);
    double state = 0.0;

    for (size_t i = 0; i < count && first + i < dry.size(); ++i)
    {
        auto const t = (double) i / sampleRate;
        state += 0.35 * (noise (random) - state);
        dry[first + i] += (float) (level * std::exp (-t / 0.025) * state);
    }
}

std::vector<float> makeDryPhrase (std::mt19937& random)
{
    std::vector<float> dry ((size_t) (clipSeconds * sampleRate), 0.0f);

    int const melody[] = { 57, 60, 64, 69, 67, 64 };   // A3 C4 E4 A4 G4 E4
    for (int i = 0; i < 6; ++i)
        addPluck (dry, 0.10 + 0.28 * i, 0.24, melody[i], 0.30);

    for (int note : { 45, 52, 57, 61, 64 })             // an A major chord, let ring a little
        addPluck (dry, 2.00, 0.55, note, 0.16);

    addHit (dry, 2.75, 1.2, random);
    addHit (dry, 3.00, 0.9, random);
    return dry;                                         // then silence, so the room's tail is heard
}

std::vector<float> makeRoom (std::mt19937& random)
{
    std::vector<float> room ((size_t) (roomLengthSeconds * sampleRate), 0.0f);
    room[0] = 1.0f;

    // Early reflections off nearby walls, floor and ceiling: delay in ms and level.
    double const reflections[][2] = { { 4.3, 0.55 }, { 7.9, -0.42 }, { 11.6, 0.36 },
                                      { 16.2, 0.30 }, { 21.5, -0.24 }, { 27.9, 0.20 } };
    for (auto const& r : reflections)
        room[(size_t) (r[0] * 0.001 * sampleRate)] += (float) r[1];

    // Late tail: noise under an exponential decay of 60 dB per RT60, from 12 ms on, growing
    // darker with time as the walls and the air absorb the high frequencies.
    std::normal_distribution<double> noise (0.0, 1.0);
    double lowPass = 0.0;
    auto const tailStart = (size_t) (0.012 * sampleRate);

    for (size_t i = tailStart; i < room.size(); ++i)
    {
        auto const t = (double) i / sampleRate;
        auto const smoothing = 0.9 * std::exp (-t / 0.5) + 0.1;
        lowPass += smoothing * (noise (random) - lowPass);
        auto const fadeIn = std::min (1.0, (t - 0.012) / 0.015);
        room[i] += (float) (0.11 * fadeIn * std::exp (-6.907755 * t / roomReverbTime) * lowPass);
    }

    return room;
}

std::vector<float> convolve (std::vector<float> const& signal, std::vector<float> const& response)
{
    size_t size = 1;
    while (size < signal.size() + response.size())
        size *= 2;

    auto const bins = size / 2 + 1;
    std::vector<float> a (size, 0.0f), b (size, 0.0f);
    std::copy (signal.begin(), signal.end(), a.begin());
    std::copy (response.begin(), response.end(), b.begin());

    auto* spectrumA = fftwf_alloc_complex (bins);
    auto* spectrumB = fftwf_alloc_complex (bins);
    auto forwardA = fftwf_plan_dft_r2c_1d ((int) size, a.data(), spectrumA, FFTW_ESTIMATE);
    auto forwardB = fftwf_plan_dft_r2c_1d ((int) size, b.data(), spectrumB, FFTW_ESTIMATE);
    auto inverse = fftwf_plan_dft_c2r_1d ((int) size, spectrumA, a.data(), FFTW_ESTIMATE);
    fftwf_execute (forwardA);
    fftwf_execute (forwardB);

    for (size_t k = 0; k < bins; ++k)
    {
        auto const re = spectrumA[k][0] * spectrumB[k][0] - spectrumA[k][1] * spectrumB[k][1];
        auto const im = spectrumA[k][0] * spectrumB[k][1] + spectrumA[k][1] * spectrumB[k][0];
        spectrumA[k][0] = re / (float) size;
        spectrumA[k][1] = im / (float) size;
    }

    fftwf_execute (inverse);
    fftwf_destroy_plan (forwardA);
    fftwf_destroy_plan (forwardB);
    fftwf_destroy_plan (inverse);
    fftwf_free (spectrumA);
    fftwf_free (spectrumB);

    a.resize (signal.size());
    return a;
}
} // namespace

namespace
{
void printUsage (std::FILE* out)
{
    std::fprintf (out,
        "Usage: make-example-clip <output.wav>\n"
        "\n"
        "Writes the example clip (%.1f s, mono, 48 kHz, 16 bits): a synthesised phrase in a\n"
        "synthetic room, always the same. Options: --help (this text).\n", clipSeconds);
}
} // namespace

int main (int argc, char* argv[])
{
    // Anything that starts with "-" is an option, never a file name ("--" ends the options).
    std::vector<char const*> positional;
    auto optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        if (! optionsEnded && (argument == "--help" || argument == "-h"))
        {
            printUsage (stdout);
            return 0;
        }
        if (! optionsEnded && argument == "--")
            optionsEnded = true;
        else if (! optionsEnded && argument.size() > 1 && argument[0] == '-')
        {
            std::fprintf (stderr, "make-example-clip: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
        else
            positional.push_back (argv[i]);
    }

    if (positional.size() != 1)
    {
        printUsage (stderr);
        return 2;
    }

    juce::File const file = juce::File::getCurrentWorkingDirectory().getChildFile (positional.front());
    if (file.isDirectory())
    {
        std::fprintf (stderr, "make-example-clip: cannot write %s: it is a folder; give the clip's file name\n",
                      file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::mt19937 random (20260101u);
    auto const dry = makeDryPhrase (random);
    auto wet = convolve (dry, makeRoom (random));

    float peak = 0.0f;
    for (auto s : wet)
        peak = std::max (peak, std::abs (s));

    juce::AudioBuffer<float> buffer (1, (int) wet.size());
    auto const gain = peak > 0.0f ? 0.7f / peak : 1.0f;   // about −3 dBFS peak
    for (size_t i = 0; i < wet.size(); ++i)
        buffer.setSample (0, (int) i, wet[i] * gain);

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr
        ? wav.createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0) : nullptr);

    if (writer == nullptr)
    {
        std::fprintf (stderr, "make-example-clip: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    stream.release();   // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        std::fprintf (stderr, "make-example-clip: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("Wrote %s: %.2f s, mono, 48 kHz\n", file.getFullPathName().toRawUTF8(), clipSeconds);
    return 0;
}
