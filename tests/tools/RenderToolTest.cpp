// End-to-end tests of the render tool: the real program is run on files written here.

#include "engine/NerovaProcessor.h"
#include "framework/state/MemoryStream.h"
#include "tools/RenderToolSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <complex>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace velmo::test::render;

/** Dry sound with gaps: harmonic tone bursts and noise bursts, 0.25 s of sound then 0.5 s of
    silence, so the room's tail shows in the gaps. Returns the dry signal and marks the gaps.
*/
juce::AudioBuffer<float> makeDry (int numChannels, int numSamples, std::vector<bool>& inGap)
{
    // The fixed seed makes the noise bursts the same on every run, so every fixture made from this
    // dry sound, and every threshold the tests check against it, stays reproducible.
    std::mt19937 random (42);
    std::normal_distribution<float> noise (0.0f, 0.15f);
    juce::AudioBuffer<float> dry (numChannels, numSamples);
    dry.clear();
    // Every sample starts out marked as a gap; only the samples inside a burst are cleared below,
    // so whatever the loop skips stays a gap.
    inGap.assign ((size_t) numSamples, true);

    // At 48 kHz a period is 36000 samples and a burst 12000: positions 0 to 11999 of each period
    // sound, 12000 to 35999 are silence.
    auto const period = (int) (0.75 * sampleRate);
    auto const burst = (int) (0.25 * sampleRate);
    for (int i = 0; i < numSamples; ++i)
    {
        // position is the offset inside the current period and index counts periods; index picks
        // the kind of burst (tone when even, noise when odd) and the tone's pitch.
        auto const position = i % period;
        auto const index = i / period;
        if (position >= burst)
            continue;

        inGap[(size_t) i] = false;
        auto const t = position / sampleRate;
        // A linear 5 ms fade at each end and 1 in between, so a burst neither starts nor stops
        // with a step: at t = 0.001 s it is 0.2, at t = 0.1 s it is min (1, 20, 30) = 1.
        auto const envelope = (float) std::min (1.0, std::min (t / 0.005, (0.25 - t) / 0.005));
        float sample = 0.0f;
        // Even periods get six harmonics of 220 * (index + 2) Hz at 0.12 / k each (index 0 gives
        // 440 Hz, index 2 gives 880 Hz), peaking at most at 0.12 * 2.45 = 0.294; odd periods get
        // one Gaussian noise value per sample.
        if (index % 2 == 0)
            for (int k = 1; k <= 6; ++k)
                sample += 0.12f / (float) k * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (index + 2) * k * t);
        else
            sample = noise (random);

        // Every channel gets the same sample, so the dry signal is identical in all channels.
        for (int c = 0; c < numChannels; ++c)
            dry.setSample (c, i, envelope * sample);
    }
    return dry;
}

/** Convolves with a synthetic room: the direct sound plus noise decaying by 60 dB in rt60. */
juce::AudioBuffer<float> addRoom (juce::AudioBuffer<float> const& dry, double rt60)
{
    // A seed of its own, so the room's noise does not depend on how many values makeDry drew.
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    auto const length = (int) (rt60 * sampleRate);
    auto const numSamples = dry.getNumSamples();

    // The transform size is the smallest power of two holding the dry sound plus the room, so the
    // circular convolution of the FFT does not wrap the tail onto the start: in SetUp 216000 +
    // 48000 = 264000 samples need 524288.
    int size = 1;
    while (size < numSamples + length)
        size *= 2;
    // A real-to-complex transform of size N yields N / 2 + 1 complex bins.
    auto const bins = size / 2 + 1;

    std::vector<float> signal ((size_t) size), room ((size_t) size, 0.0f);
    // The direct sound at unit gain; the room's noise begins 0.003 s later (sample 144 at 48 kHz),
    // so samples 1 to 143 stay zero.
    room[0] = 1.0f;
    // The envelope exp (-6.91 t / rt60) is about 0.001 at t = rt60, which is the 60 dB drop in
    // amplitude; the noise is scaled to 0.05 so the tail stays below the direct sound.
    for (int i = (int) (0.003 * sampleRate); i < length; ++i)
        room[(size_t) i] = 0.05f * noise (random) * (float) std::exp (-6.91 * i / sampleRate / rt60);

    auto* signalSpectrum = fftwf_alloc_complex ((size_t) bins);
    auto* roomSpectrum = fftwf_alloc_complex ((size_t) bins);
    // The plans are made before the buffers hold their data; with FFTW_ESTIMATE planning does not
    // overwrite the arrays. The inverse plan reads signalSpectrum and writes back into signal, so
    // each channel goes through one pair of buffers.
    auto forwardSignal = fftwf_plan_dft_r2c_1d (size, signal.data(), signalSpectrum, FFTW_ESTIMATE);
    auto forwardRoom = fftwf_plan_dft_r2c_1d (size, room.data(), roomSpectrum, FFTW_ESTIMATE);
    auto inverse = fftwf_plan_dft_c2r_1d (size, signalSpectrum, signal.data(), FFTW_ESTIMATE);
    // The room's spectrum is computed once and reused for every channel.
    fftwf_execute (forwardRoom);

    juce::AudioBuffer<float> wet (dry.getNumChannels(), numSamples);
    for (int c = 0; c < dry.getNumChannels(); ++c)
    {
        // The whole buffer is zeroed first, so the padding past numSamples is zero for each
        // channel rather than the previous channel's inverse result.
        std::fill (signal.begin(), signal.end(), 0.0f);
        std::copy (dry.getReadPointer (c), dry.getReadPointer (c) + numSamples, signal.begin());
        fftwf_execute (forwardSignal);
        for (int k = 0; k < bins; ++k)
        {
            std::complex<float> const a (signalSpectrum[k][0], signalSpectrum[k][1]);
            std::complex<float> const b (roomSpectrum[k][0], roomSpectrum[k][1]);
            // FFTW's transforms are unnormalised: a forward then inverse pass scales by size, so
            // dividing by size here gives the plain product of the spectra.
            auto const product = a * b / (float) size;
            signalSpectrum[k][0] = product.real();
            signalSpectrum[k][1] = product.imag();
        }
        fftwf_execute (inverse);
        // Only the first numSamples are kept, so the part of the tail past the dry sound's end is
        // dropped and wet has the dry sound's length.
        std::copy (signal.begin(), signal.begin() + numSamples, wet.getWritePointer (c));
    }

    fftwf_destroy_plan (forwardSignal);
    fftwf_destroy_plan (forwardRoom);
    fftwf_destroy_plan (inverse);
    fftwf_free (signalSpectrum);
    fftwf_free (roomSpectrum);
    return wet;
}

// Sums the squares, over all channels, of the samples whose mask entry equals wanted, in dB; the
// 1e-30 keeps the logarithm finite (about -300 dB) when nothing is selected or all is silent. The
// mask must be at least as long as the buffer.
double energyDb (juce::AudioBuffer<float> const& buffer, std::vector<bool> const& mask, bool wanted)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (mask[(size_t) i] == wanted)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
    return 10.0 * std::log10 (sum + 1.0e-30);
}

/** The lag (output behind reference) at which the two correlate best, within +-maxLag. */
int bestLag (juce::AudioBuffer<float> const& reference, juce::AudioBuffer<float> const& output, int maxLag)
{
    // Uses channel 0 only and compares with a strict greater-than, so on a tie the most negative
    // lag wins; the inner bounds keep both indices inside their buffers for negative and positive
    // lags. With maxLag 2000 and 216000 samples this is about 864 million products.
    auto best = 0;
    auto bestValue = -1.0e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max (0, -lag); i < reference.getNumSamples() && i + lag < output.getNumSamples(); ++i)
            sum += (double) reference.getSample (0, i) * output.getSample (0, i + lag);
        if (sum > bestValue)
            bestValue = sum, best = lag;
    }
    return best;
}

float largestDifference (juce::AudioBuffer<float> const& a, juce::AudioBuffer<float> const& b)
{
    // Walks a's channels and samples, so b must have at least as many of each; 0 means every
    // sample is equal.
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

class RenderToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = testFolder();
        // Stereo, 4.5 s = 216000 samples: six periods of burst and gap, with the gap marks in
        // gaps.
        dry = makeDry (2, (int) (4.5 * sampleRate), gaps);
        reverberant = addRoom (dry, 1.0);
        // Scales all channels together so the loudest sample is 0.5; the clipping test relies on
        // that peak, and the headroom keeps every bit depth the tests write from clipping.
        reverberant.applyGain (0.5f / reverberant.getMagnitude (0, reverberant.getNumSamples()));   // no clipping in 24 bits
        input = folder.getChildFile ("reverberant.wav");
        // The reverberant fixture the tool reads, stored at 32 bits per sample.
        writeFile (input, reverberant, 32);
    }

    // A fresh folder from testFolder for each test.
    juce::File folder;
    // Per sample of dry, true where it falls in the silence between bursts.
    std::vector<bool> gaps;
    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> reverberant;
    juce::File input;
};
} // namespace

// Dereverberation itself: length, channels and rate kept, the tail in the gaps lower, the bursts
// kept and not shifted in time.
TEST_F (RenderToolTest, DereverberatesAFileAlignedAndOfTheSameLength)
{
    auto const output = folder.getChildFile ("dereverberated.wav");
    // Deleted first so a file from an earlier run cannot pass the checks below.
    output.deleteFile();
    auto const result = runTool ({ "--quiet", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto const rendered = readFile (output);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    // The same length as the input shows that the tool neither appends the room's tail nor keeps
    // its latency as leading samples.
    ASSERT_EQ (rendered.buffer.getNumSamples(), reverberant.getNumSamples());
    EXPECT_EQ (rendered.sampleRate, sampleRate);

    // The reverberant tail in the gaps of the dry sound drops, its late part most; the sound
    // itself stays in place.
    auto const tailBefore = energyDb (reverberant, gaps, true);
    auto const tailAfter = energyDb (rendered.buffer, gaps, true);
    // The whole of the gaps must lose at least 3 dB.
    EXPECT_LT (tailAfter, tailBefore - 3.0) << "tail energy before " << tailBefore << " dB, after " << tailAfter << " dB";

    // The later half of each gap: positions 24000 to 35999 of each 36000-sample period, from 0.25
    // s after a burst ends; sample 30000 is in it, sample 15000 is not.
    std::vector<bool> lateTail (gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i)
        lateTail[i] = (int) (i % (size_t) (0.75 * sampleRate)) >= (int) (0.5 * sampleRate);
    auto const lateBefore = energyDb (reverberant, lateTail, true);
    auto const lateAfter = energyDb (rendered.buffer, lateTail, true);
    // The late tail must drop by at least 8 dB, more than the 3 dB asked of the whole gap.
    EXPECT_LT (lateAfter, lateBefore - 8.0) << "late tail before " << lateBefore << " dB, after " << lateAfter << " dB";
    // The bursts themselves may lose at most 6 dB.
    EXPECT_GT (energyDb (rendered.buffer, gaps, false), energyDb (reverberant, gaps, false) - 6.0);
    // Against the dry sound, within 2000 samples (about 42 ms) either way, the best match must be
    // at lag 0.
    EXPECT_EQ (bestLag (dry, rendered.buffer, 2000), 0);
}

TEST_F (RenderToolTest, IdentitySettingsReproduceTheInputSampleForSample)
{
    // Dry and reverberation both on at 0 dB: the output is the input, which shows that the
    // latency is removed exactly and nothing is cut or padded.
    auto const output = folder.getChildFile ("identity.wav");
    // Both forms of the option are used: "--set" followed by a separate argument, and "--set="
    // joined to the setting.
    auto const result = runTool ({ "--quiet", "--set", "Enable reverb signal=On", "--set=Output dry level=0 dB",
                                   input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto const rendered = readFile (output);
    ASSERT_EQ (rendered.buffer.getNumSamples(), reverberant.getNumSamples());
    // With the input peaking at 0.5, a largest difference below 1e-4 leaves the output equal to
    // the input within rounding.
    EXPECT_LT (largestDifference (rendered.buffer, reverberant), 1.0e-4f);
}

TEST_F (RenderToolTest, ReadsAndWritesFlacAndAiff)
{
    auto const flacInput = folder.getChildFile ("reverberant.flac");
    // The FLAC copy of the fixture is written at 24 bits; its quantisation step of about 1.2e-7
    // lies far inside the 1e-4 tolerance used below.
    writeFile (flacInput, reverberant, 24);

    // The same FLAC input goes to a FLAC and an AIFF output, each format following from the
    // output's extension.
    for (auto const* name : { "from-flac.flac", "from-flac.aiff" })
    {
        auto const output = folder.getChildFile (name);
        auto const result = runTool ({ "--quiet", "--set", "Enable reverb signal=On", flacInput.getFullPathName(),
                                       output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        auto const rendered = readFile (output);
        ASSERT_EQ (rendered.buffer.getNumSamples(), reverberant.getNumSamples()) << name;
        EXPECT_LT (largestDifference (rendered.buffer, reverberant), 1.0e-4f) << name;
    }
}

TEST_F (RenderToolTest, LoadsAPresetBeforeTheSettings)
{
    // The preset comes from a processor whose only change from its defaults is the reverb switch
    // turned on.
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    processor->setParameterValue (velmo::audio::NerovaProcessor::enableReverbIndex, 1.0f, nullptr, false);
    auto const preset = folder.getChildFile ("identity.xml");
    ASSERT_TRUE (processor->createPresetXml ("Identity")->writeTo (preset));

    auto const output = folder.getChildFile ("preset.wav");
    auto result = runTool ({ "--quiet", "--preset", preset.getFullPathName(), input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_LT (largestDifference (readFile (output).buffer, reverberant), 1.0e-4f);

    // A setting after the preset wins over it.
    result = runTool ({ "--quiet", "--preset", preset.getFullPathName(), "--set", "Enable reverb signal=Off",
                        input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Differing by more than 0.01 from the input shows that the setting given after the preset
    // took effect.
    EXPECT_GT (largestDifference (readFile (output).buffer, reverberant), 1.0e-2f);
}

TEST_F (RenderToolTest, PresetWithALearnedCurveFiltersTheEarlyReflections)
{
    // A preset saved with ER mode "Enabled" carries its learned curve; rendering with it applies
    // that curve's filter (no learning pass), and switching the mode off after the preset takes it out.
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    // The stream holds a 32-bit 1, a count of 4097 and then 4097 floats 1 + 0.4 cos (2 pi k 37 /
    // 8192), a curve between 0.6 and 1.4 with 18.5 ripples over the 4097 values.
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    stream->writeInt32 (1);
    stream->writeInt32 (4097);
    for (int k = 0; k < 4097; ++k)
        stream->writeFloat (1.0f + 0.4f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * k * 37.0 / 8192.0));
    // Rewound so setCustomDataElements reads the stream from its start.
    stream->setPosition (0);
    // ER mode set to 2, the third of the labels "Disabled, Estimate, Enabled" that the tool lists.
    processor->setParameterValue (velmo::audio::NerovaProcessor::erModeIndex, 2.0f, nullptr, false);
    processor->setCustomDataElements ({ velmo::audio::ProcessorDataElement ("EarlyReflectionMagnitudes", stream) });
    // Guards that the processor took the curve; without it the preset would carry no curve and the
    // test would show nothing.
    ASSERT_FALSE (processor->getEarlyReflectionMagnitudes().isEmpty());
    auto const preset = folder.getChildFile ("learned-room.xml");
    ASSERT_TRUE (processor->createPresetXml ("Learned room")->writeTo (preset));

    auto const plain = folder.getChildFile ("plain.wav");
    auto const filtered = folder.getChildFile ("er-filtered.wav");
    auto const switchedOff = folder.getChildFile ("er-off.wav");
    auto const in = input.getFullPathName();
    // The reference render with every parameter at its default.
    ASSERT_EQ (runTool ({ "--quiet", in, plain.getFullPathName() }).exitCode, 0);
    auto const presetRun = runTool ({ "--quiet", "--preset", preset.getFullPathName(), in, filtered.getFullPathName() });
    ASSERT_EQ (presetRun.exitCode, 0) << presetRun.output;
    // No learning message even though the preset enables ER mode: the curve in the preset is used
    // as it is.
    EXPECT_FALSE (presetRun.output.contains ("learning")) << "the preset's curve is used as it is\n" << presetRun.output;
    ASSERT_EQ (runTool ({ "--quiet", "--preset", preset.getFullPathName(), "--set", "ER mode=Disabled", in,
                          switchedOff.getFullPathName() }).exitCode, 0);

    auto const reference = readFile (plain).buffer;
    EXPECT_GT (largestDifference (readFile (filtered).buffer, reference), 1.0e-2f);
    // Exactly equal to the default render, so with ER mode off again nothing else in the preset
    // differs from the defaults.
    EXPECT_EQ (largestDifference (readFile (switchedOff).buffer, reference), 0.0f);
}

TEST_F (RenderToolTest, RefusesBadInputWithAClearMessageAndNoOutput)
{
    auto const output = folder.getChildFile ("refused.wav");
    auto const notAudio = folder.getChildFile ("not-audio.wav");
    // Plain text under a .wav name: the extension alone does not make a file audio.
    notAudio.replaceWithText ("this is not a sound file");
    auto const foreignPreset = folder.getChildFile ("foreign.xml");
    // A preset that is well formed but carries a processor id the tool does not take.
    foreignPreset.replaceWithText ("<Preset><ParameterSettings processor-id=\"00000001-0002-0003-0405060708090a0b\"/>"
                                   "<CustomData/></Preset>");
    // Nested far deeper than any preset is: the parser would run out of stack on it.
    auto const deepPreset = folder.getChildFile ("deep.xml");
    // 40000 levels of elements, far past the 64 levels the expected message names.
    deepPreset.replaceWithText ("<Preset>" + juce::String::repeatedString ("<a>", 40000)
                                + juce::String::repeatedString ("</a>", 40000) + "</Preset>");
    // Refused by the product's XML reader, each for its own reason.
    auto const typedPreset = folder.getChildFile ("typed.xml");
    typedPreset.replaceWithText ("<?xml version=\"1.0\"?>\n<!DOCTYPE Preset>\n<Preset><ParameterSettings/></Preset>");
    auto const instructedPreset = folder.getChildFile ("instructed.xml");
    instructedPreset.replaceWithText ("<Preset><ParameterSettings/><?style x?></Preset>");
    // A preset whose "Reverb time" has the given value.
    auto const presetWithValue = [this] (char const* fileName, char const* value)
    {
        auto const file = folder.getChildFile (fileName);
        file.replaceWithText (juce::String ("<Preset><ParameterSettings><Parameter id=\"")
                              + juce::String (velmo::audio::NerovaProcessor::reverbTimeIndex) + "\" value=\"" + value
                              + "\"/></ParameterSettings><CustomData/></Preset>");
        return file.getFullPathName();
    };
    auto const folderNamedLikeAFile = folder.getChildFile ("dir.wav");   // an existing, empty folder
    ASSERT_TRUE (folderNamedLikeAFile.createDirectory());
    // Opening a FIFO for reading blocks until something opens it for writing, so the rows that use
    // it would hang unless the tool turned it down before opening it.
    auto const pipe = folder.getChildFile ("pipe.wav");                    // nothing ever writes to it
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    // Deleted so the folder listing taken below holds no output file.
    output.deleteFile();

    // Each row: arguments (input and output among them), exit code, message. Every row must leave
    // the folder exactly as it was: no output, no temporary file, the folders untouched.
    struct Case { juce::StringArray arguments; int exitCode; char const* message; };
    auto const in = input.getFullPathName();
    auto const out = output.getFullPathName();
    auto const dir = folderNamedLikeAFile.getFullPathName();
    // Exit code 1 is expected for a file that cannot be used (input, preset, output folder), 2 for
    // a wrong command line (options, values, output names).
    std::vector<Case> const cases {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out }, 1, "missing.wav: no such file" },
        { { notAudio.getFullPathName(), out }, 1, "not a WAV, AIFF or FLAC file" },
        { { dir, out }, 1, "dir.wav: it is a folder, not a file" },
        { { pipe.getFullPathName(), out }, 1, "pipe.wav: it is not a regular file (a pipe or a device)" },
        { { "/dev/null", out }, 1, "/dev/null: it is not a regular file" },
        { { in, dir }, 2, "dir.wav: it is a folder; give the output file's name" },
        { { "--set", "Room size=3", in, out }, 2, "Unknown parameter \"Room size\"" },
        { { "--set", "Reverb time=fast", in, out }, 2, "is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=40", in, out }, 2, "takes values from 0.1 to 12 s" },
        { { "--set", "Reverb time=0.0999", in, out }, 2, "takes values from 0.1 to 12 s, not 0.0999" },
        { { "--set", "Low mid bandwidth=3.001", in, out }, 2, "takes values from 0.1 to 3 Oct., not 3.001" },
        { { "--set", "ER mode=Sometimes", in, out }, 2, "is not a value of \"ER mode\"" },
        { { "--set", "Reverb time", in, out }, 2, "Expected \"<parameter>=<value>\"" },
        // A number must be the whole value, with nothing after it but the unit.
        { { "--set", "Reverb time=1-2", in, out }, 2, "\"1-2\" is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=1.2.3", in, out }, 2, "\"1.2.3\" is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=1e", in, out }, 2, "\"1e\" is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=1.5 ms", in, out }, 2, "\"1.5 ms\" is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=", in, out }, 2, "\"\" is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=nan", in, out }, 2, "\"nan\" is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=1e309", in, out }, 2, "\"Reverb time\" takes values from 0.1 to 12 s, not 1e309" },
        // A switch or a choice takes only its labels and its whole numbers.
        { { "--set", "Enable dry signal=0.5", in, out }, 2, "\"0.5\" is not a value of \"Enable dry signal\"" },
        { { "--set", "ER mode=1.5", in, out }, 2, "\"1.5\" is not a value of \"ER mode\"" },
        { { "--set", "ER mode=3", in, out }, 2, "\"ER mode\" takes values from 0 to 2, not 3" },
        { { "--preset", foreignPreset.getFullPathName(), in, out }, 1, "not a preset of this processor" },
        { { "--preset", dir, in, out }, 1, "dir.wav: it is a folder, not a file" },
        { { "--preset", pipe.getFullPathName(), in, out }, 1, "pipe.wav: it is not a regular file (a pipe or a device); give a preset file" },
        { { "--preset", "/dev/null", in, out }, 1, "/dev/null: it is not a regular file (a pipe or a device); give a preset file" },
        { { "--preset", deepPreset.getFullPathName(), in, out }, 1, "deep.xml: it is nested too deeply (more than 64 levels of elements)" },
        { { "--preset", typedPreset.getFullPathName(), in, out }, 1, "typed.xml: it declares a document type" },
        { { "--preset", instructedPreset.getFullPathName(), in, out }, 1, "instructed.xml: it holds a processing instruction" },
        { { "--preset", notAudio.getFullPathName(), in, out }, 1, "not-audio.wav: not an XML file" },
        // A preset value that is no number names the parameter and the value.
        { { "--preset", presetWithValue ("nan.xml", "nan"), in, out }, 1,
          "nan.xml: \"Reverb time\" has the value \"nan\", which is not a number" },
        { { "--preset", presetWithValue ("inf.xml", "inf"), in, out }, 1,
          "inf.xml: \"Reverb time\" has the value \"inf\", which is not a number" },
        { { "--preset", presetWithValue ("empty.xml", ""), in, out }, 1,
          "empty.xml: \"Reverb time\" has the value \"\", which is not a number" },
        { { "--preset", presetWithValue ("abc.xml", "abc"), in, out }, 1,
          "abc.xml: \"Reverb time\" has the value \"abc\", which is not a number" },
        { { "--preset", presetWithValue ("junk.xml", "1.5s"), in, out }, 1,
          "junk.xml: \"Reverb time\" has the value \"1.5s\", which is not a number" },
        // The plug-in refuses such a preset as well, so it is not rendered with a limited value.
        { { "--preset", presetWithValue ("huge.xml", "1e309"), in, out }, 1,
          "huge.xml: \"Reverb time\" has the value \"1e309\", which is too large to be read as a number" },
        { { in, folder.getChildFile ("out.mp3").getFullPathName() }, 2, ".wav, .aif, .aiff or .flac" },
        { { "--float", in, folder.getChildFile ("out.flac").getFullPathName() }, 2, "floating-point samples need a .wav output" },
        { { in, in }, 2, "must not overwrite the input" },
        { { in }, 2, "Expected an input and an output file" },
        { { "--loud", in, out }, 2, "Unknown option --loud" },
        { { in, folder.getChildFile ("no-such-folder/out.wav").getFullPathName() }, 1, "no such folder" },
    };

    // One listing before all rows, compared after each row, so a file left by any row fails that
    // row.
    auto const before = velmo::test::listFolder (folder);
    for (auto const& row : cases)
    {
        auto const result = runTool (row.arguments);
        auto const what = row.arguments.joinIntoString (" ");
        EXPECT_EQ (result.exitCode, row.exitCode) << what << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (row.message)) << what << "\n" << result.output;
        EXPECT_EQ (velmo::test::listFolder (folder), before) << what;
        // The output given as this folder's name must not have replaced or removed the folder.
        EXPECT_TRUE (folderNamedLikeAFile.isDirectory()) << what;
    }
}

TEST_F (RenderToolTest, AnOutputThatCannotBeMadeIsFoundBeforeTheInputIsRead)
{
    // The output's folder is missing, or its name is longer than the folder takes: that is said
    // before anything of the input is read, so nothing about the input comes first (its damage,
    // its warnings, the pass that learns the early reflections from it), and no time goes on it.
    auto const notAudio = folder.getChildFile ("not-audio.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not a sound file"));
    juce::MemoryBlock whole;
    ASSERT_TRUE (input.loadFileAsData (whole));
    auto const cut = folder.getChildFile ("cut.wav");   // a warning names both lengths when it is read
    // Half of the fixture's bytes: on reading it the tool would warn that it ends early, so that
    // warning must not come before the output's error.
    ASSERT_TRUE (cut.replaceWithData (whole.getData(), whole.getSize() / 2));
    auto const missingFolder = folder.getChildFile ("no-such-folder/out.wav").getFullPathName();
    // 252 letters plus ".wav" make a 256-character name, one longer than the 255 bytes common
    // Linux file systems allow for a name.
    auto const longName = folder.getChildFile (juce::String::repeatedString ("a", 252) + ".wav").getFullPathName();

    struct Case { juce::StringArray arguments; juce::String message; };
    auto const in = input.getFullPathName();
    // Each row has something about the input that the tool would otherwise say or do first:
    // learning the ER curve, the input not being audio, the input ending early.
    std::vector<Case> const cases {
        { { "--set", "ER mode=Enabled", in, missingFolder }, missingFolder + ": no such folder" },
        { { notAudio.getFullPathName(), missingFolder }, missingFolder + ": no such folder" },
        { { cut.getFullPathName(), missingFolder }, missingFolder + ": no such folder" },
        { { "--set", "ER mode=Enabled", in, longName }, longName + ": file name too long" },
    };

    auto const before = velmo::test::listFolder (folder);
    for (auto const& row : cases)
    {
        auto const result = runTool (row.arguments);
        auto const what = row.arguments.joinIntoString (" ") + "\n" + result.output;
        EXPECT_EQ (result.exitCode, 1) << what;
        // The whole trimmed output must be this one line, so nothing about the input was printed
        // before it.
        EXPECT_EQ (result.output.trim(), "nerova-render: Cannot write " + row.message) << what;
        EXPECT_EQ (velmo::test::listFolder (folder), before) << what;
    }
}

TEST_F (RenderToolTest, AnUnreadableInputIsReportedAsSuch)
{
    // A file the user may not read. Root reads every file, so as root the tool runs as the
    // unprivileged "nobody" (a copy of it, in a folder anybody may enter).
    auto const place = velmo::test::uniqueTempFolder ("render-unreadable");
    ASSERT_TRUE (place.createDirectory());
    ASSERT_TRUE (place.setExecutePermission (true));
    auto const locked = place.getChildFile ("locked.wav");
    ASSERT_TRUE (input.copyFileTo (locked));
    // Read-only first, then all permission bits cleared, so nobody but root may read the file.
    ASSERT_TRUE (locked.setReadOnly (true));
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    ::chmod (place.getFullPathName().toRawUTF8(), 0777);

    juce::StringArray commandLine;
    if (::geteuid() == 0)
    {
        auto const setpriv = juce::File ("/usr/bin/setpriv");
        if (! setpriv.existsAsFile())
        {
            place.deleteRecursively();
            // The folder is removed before skipping, since the skip leaves the test body.
            GTEST_SKIP() << "running as root and /usr/bin/setpriv is missing: cannot run the tool as another user";
        }
        // A copy of the tool inside the open folder, which the other user can reach and run.
        auto const tool = place.getChildFile ("nerova-render");
        ASSERT_TRUE (juce::File (VELMO_RENDER_TOOL).copyFileTo (tool));
        ::chmod (tool.getFullPathName().toRawUTF8(), 0755);
        // setpriv runs the copy with user and group 65534 and no supplementary groups, an
        // unprivileged account to whom the locked file is unreadable.
        commandLine.addArray ({ setpriv.getFullPathName(), "--reuid=65534", "--regid=65534", "--clear-groups",
                                tool.getFullPathName() });
    }
    else
    {
        commandLine.add (VELMO_RENDER_TOOL);
    }

    auto const output = place.getChildFile ("out.wav");
    commandLine.addArray ({ "--quiet", locked.getFullPathName(), output.getFullPathName() });
    auto const result = velmo::test::runProgram (commandLine);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("locked.wav: no permission to read it")) << result.output;
    // A refused input must leave no output behind.
    EXPECT_FALSE (output.exists());
    place.deleteRecursively();
}

TEST_F (RenderToolTest, EveryPrintedLimitAndDefaultIsAccepted)
{
    // The tool's own list, as a user reads it: "<name>"  <min> to <max> <unit> | <labels>  default <value>
    auto const list = runTool ({ "--list-parameters" });
    ASSERT_EQ (list.exitCode, 0) << list.output;

    auto const shortInput = folder.getChildFile ("short.wav");
    // A quarter second of channel 0, mono, keeps the many renders of this test short.
    juce::AudioBuffer<float> shortSound (1, (int) (0.25 * sampleRate));
    for (int i = 0; i < shortSound.getNumSamples(); ++i)
        shortSound.setSample (0, i, reverberant.getSample (0, i));
    writeFile (shortInput, shortSound, 24);
    auto const output = folder.getChildFile ("limits.wav");

    juce::StringArray lowest, defaults, highest;
    int parameters = 0;
    for (auto const& line : juce::StringArray::fromLines (list.output.trim()))
    {
        // For a line such as "Reverb time"  0.1 to 12 s  default X, name is Reverb time, values is
        // "0.1 to 12 s" and defaultText is what follows the last " default ".
        auto const name = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        auto const values = line.fromFirstOccurrenceOf ("\"" + name + "\"", false, false)
                                .upToLastOccurrenceOf (" default ", false, false).trim();
        auto const defaultText = line.fromLastOccurrenceOf (" default ", false, false).trim();
        ASSERT_TRUE (name.isNotEmpty() && values.isNotEmpty() && defaultText.isNotEmpty()) << line;
        ++parameters;

        defaults.add ("--set=" + name + "=" + defaultText);
        // A range: low is the text before " to " and high the word after it, so "0.1 to 12 s"
        // gives 0.1 and 12; otherwise values is a comma-separated list of labels.
        if (values.contains (" to "))
        {
            auto const low = values.upToFirstOccurrenceOf (" to ", false, false);
            auto const high = values.fromFirstOccurrenceOf (" to ", false, false).upToFirstOccurrenceOf (" ", false, false);
            lowest.add ("--set=" + name + "=" + low);
            highest.add ("--set=" + name + "=" + high);

            // Just beyond a printed limit is refused, by name.
            auto const step = 0.001 * (high.getDoubleValue() - low.getDoubleValue());
            for (auto const beyond : { low.getDoubleValue() - step, high.getDoubleValue() + step })
            {
                auto const refused = runTool ({ "--quiet", "--set", name + "=" + juce::String (beyond, 6),
                                                shortInput.getFullPathName(), output.getFullPathName() });
                EXPECT_EQ (refused.exitCode, 2) << name << " = " << beyond << "\n" << refused.output;
                EXPECT_TRUE (refused.output.contains ("\"" + name + "\" takes values from")) << refused.output;
            }
        }
        else
        {
            // The first and last labels: "Disabled, Estimate, Enabled" gives Disabled and Enabled.
            auto const labels = juce::StringArray::fromTokens (values, ",", "");
            lowest.add ("--set=" + name + "=" + labels[0].trim());
            highest.add ("--set=" + name + "=" + labels[labels.size() - 1].trim());
        }
    }
    // The list must hold exactly 27 parameters.
    EXPECT_EQ (parameters, 27) << list.output;

    // Three renders, each with every parameter set at once: all at their lowest, all at their
    // defaults, all at their highest; none may be refused as out of range.
    for (auto* settings : { &lowest, &defaults, &highest })
    {
        juce::StringArray arguments (*settings);
        arguments.addArray ({ "--quiet", shortInput.getFullPathName(), output.getFullPathName() });
        auto const result = runTool (arguments);
        EXPECT_EQ (result.exitCode, 0) << settings->joinIntoString (" ") << "\n" << result.output;
        EXPECT_FALSE (result.output.contains ("takes values")) << result.output;
    }
}

TEST_F (RenderToolTest, ErModeEnabledLearnsTheCurveOverTheInputFirst)
{
    auto const in = input.getFullPathName();
    auto const plain = folder.getChildFile ("plain.wav");
    auto const enabled = folder.getChildFile ("er-enabled.wav");
    auto const attenuated = folder.getChildFile ("er-enabled-8dB.wav");

    auto const plainRun = runTool ({ "--quiet", in, plain.getFullPathName() });
    ASSERT_EQ (plainRun.exitCode, 0) << plainRun.output;
    // With ER mode at its default no learning pass runs.
    EXPECT_FALSE (plainRun.output.contains ("learning")) << plainRun.output;

    auto const enabledRun = runTool ({ "--quiet", "--set", "ER mode=Enabled", in, enabled.getFullPathName() });
    ASSERT_EQ (enabledRun.exitCode, 0) << enabledRun.output;
    // The message is printed even with --quiet.
    EXPECT_TRUE (enabledRun.output.contains ("no preset gave an early-reflection curve: learning it over the input first"))
        << enabledRun.output;

    auto const attenuatedRun = runTool ({ "--quiet", "--set", "ER mode=Enabled", "--set", "ER filter gain=-8", in,
                                          attenuated.getFullPathName() });
    ASSERT_EQ (attenuatedRun.exitCode, 0) << attenuatedRun.output;

    // The learned filter changes the sound, and its gain now matters.
    auto const reference = readFile (plain).buffer;
    auto const filtered = readFile (enabled).buffer;
    ASSERT_EQ (filtered.getNumSamples(), reference.getNumSamples());
    EXPECT_GT (largestDifference (filtered, reference), 1.0e-2f);
    // With the learned filter in use, its gain of -8 changes the output compared with its default
    // gain.
    EXPECT_GT (largestDifference (readFile (attenuated).buffer, filtered), 1.0e-2f);
    // The learned filter must not shift the sound in time.
    EXPECT_EQ (bestLag (dry, filtered, 2000), 0);
}

TEST_F (RenderToolTest, ClippingInAnIntegerOutputIsCountedAndAFloatOutputSuggested)
{
    // The input peaks at 0.5: 12 dB more takes it to about 2, far beyond full scale.
    auto const in = input.getFullPathName();
    auto const fixed = folder.getChildFile ("loud-16.wav");
    auto const floating = folder.getChildFile ("loud-float.wav");
    auto const input16 = folder.getChildFile ("input-16.wav");
    // A 16-bit input, from which the render's integer output takes the 16 bits named in the
    // expected warning.
    writeFile (input16, reverberant, 16);

    // A setting without a unit: 12 dB is a gain of about 3.98, taking the 0.5 peak to about 1.99.
    auto const fixedRun = runTool ({ "--quiet", "--set", "Output dry level=12", input16.getFullPathName(), fixed.getFullPathName() });
    ASSERT_EQ (fixedRun.exitCode, 0) << fixedRun.output;
    auto const floatRun = runTool ({ "--quiet", "--float", "--set", "Output dry level=12", input16.getFullPathName(),
                                     floating.getFullPathName() });
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.output;
    EXPECT_FALSE (floatRun.output.contains ("clipped")) << floatRun.output;

    // The count is that of the float render's samples beyond full scale.
    auto const unclipped = readFile (floating).buffer;
    // Samples beyond 1.0 in the float render, over all channels; the tool's warning must give
    // exactly this number.
    juce::int64 beyond = 0;
    for (int c = 0; c < unclipped.getNumChannels(); ++c)
        for (int i = 0; i < unclipped.getNumSamples(); ++i)
            beyond += std::abs (unclipped.getSample (c, i)) > 1.0f ? 1 : 0;
    ASSERT_GT (beyond, 100);

    EXPECT_TRUE (fixedRun.output.contains ("warning: " + juce::String (beyond) + " samples were clipped at full scale in the 16-bit output"))
        << fixedRun.output << "\nexpected " << beyond;
    EXPECT_TRUE (fixedRun.output.contains ("--float with a .wav output")) << fixedRun.output;
    // The clipped 16-bit output still reaches full scale.
    EXPECT_GT (readFile (fixed).buffer.getMagnitude (0, unclipped.getNumSamples()), 0.99f);

    // Within full scale nothing is said.
    auto const quiet = runTool ({ "--quiet", input16.getFullPathName(), fixed.getFullPathName() });
    ASSERT_EQ (quiet.exitCode, 0);
    EXPECT_FALSE (quiet.output.contains ("clipped")) << quiet.output;
}

namespace
{
// Reads four bytes at offset at as a little-endian int; the caller keeps at + 4 within the block.
int readLittleEndianInt (juce::MemoryBlock const& bytes, int at)
{
    return (int) juce::ByteOrder::littleEndianInt (static_cast<char const*> (bytes.getData()) + at);
}

/** The offset of the first chunk with this name in a RIFF file, or -1. */
int findChunk (juce::MemoryBlock const& bytes, char const* name)
{
    // Starts at 12, past "RIFF", its size and "WAVE"; each chunk is an 8-byte header and a body
    // padded to an even length, so a chunk of size 5 at 12 is followed by one at 12 + 8 + 5 + 1 =
    // 26. The loop stops when fewer than 8 bytes remain.
    for (int at = 12; at + 8 <= (int) bytes.getSize();)
    {
        if (std::memcmp (static_cast<char const*> (bytes.getData()) + at, name, 4) == 0)
            return at;
        auto const size = readLittleEndianInt (bytes, at + 4);
        at += 8 + size + (size & 1);
    }
    return -1;
}
} // namespace

TEST_F (RenderToolTest, FloatWavsHaveThePlainFloatHeaderWithAFactChunk)
{
    // One and two channels get JUCE's short header, three to eight its extensible one, more than
    // eight the short one again: all come out in the plain form, sample for sample unchanged.
    for (auto const channels : { 1, 2, 3, 10 })
    {
        juce::AudioBuffer<float> sound (channels, (int) (0.5 * sampleRate));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < sound.getNumSamples(); ++i)
                sound.setSample (c, i, reverberant.getSample (c % 2, i) * (1.0f - 0.05f * (float) c));
        auto const source = folder.getChildFile ("float-" + juce::String (channels) + ".wav");
        auto const rendered = folder.getChildFile ("float-" + juce::String (channels) + "-out.wav");
        writeFile (source, sound, 32);

        auto const result = runTool ({ "--quiet", "--set", "Enable reverb signal=On", source.getFullPathName(),
                                       rendered.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (rendered.loadFileAsData (bytes));
        auto const fmt = findChunk (bytes, "fmt ");
        auto const fact = findChunk (bytes, "fact");
        auto const data = findChunk (bytes, "data");
        ASSERT_GE (fmt, 0) << channels;
        // A "fmt " body of 18 bytes: the 16 basic bytes plus the 2-byte extension size.
        EXPECT_EQ (readLittleEndianInt (bytes, fmt + 4), 18) << channels;
        EXPECT_EQ (readLittleEndianInt (bytes, fmt + 8) & 0xffff, 3) << channels;            // IEEE float
        // The high half of the dword at the body's start is the channel count.
        EXPECT_EQ (readLittleEndianInt (bytes, fmt + 8) >> 16, channels);
        EXPECT_EQ (readLittleEndianInt (bytes, fmt + 24) & 0xffff, 0) << channels;           // no extension
        ASSERT_GT (fact, fmt) << channels;
        // The first dword of the "fact" body is the number of sample frames.
        EXPECT_EQ (readLittleEndianInt (bytes, fact + 8), sound.getNumSamples()) << channels;
        ASSERT_GT (data, fact) << channels;
        // The file ends right after the samples: the data chunk's 8-byte header plus four bytes
        // per channel and frame, with no chunk or pad after it.
        EXPECT_EQ ((juce::int64) rendered.getSize(), (juce::int64) data + 8 + (juce::int64) channels * 4 * sound.getNumSamples());

        auto const back = readFile (rendered);
        ASSERT_EQ (back.buffer.getNumChannels(), channels);
        ASSERT_EQ (back.buffer.getNumSamples(), sound.getNumSamples());
        EXPECT_LT (largestDifference (back.buffer, sound), 1.0e-4f) << channels;
    }
}

TEST_F (RenderToolTest, SoxReadsTheFloatOutputWithoutAWarning)
{
    auto const sox = juce::File ("/usr/bin/sox");
    // sox is optional; without it the test is skipped rather than failed.
    if (! sox.existsAsFile())
        GTEST_SKIP() << "sox is not installed (tools/install-dependencies.sh --test-tools installs it)";

    for (auto const channels : { 1, 2, 4, 10 })
    {
        juce::AudioBuffer<float> sound (channels, (int) (0.25 * sampleRate));
        for (int c = 0; c < channels; ++c)
            sound.copyFrom (c, 0, reverberant, c % 2, 0, sound.getNumSamples());
        auto const source = folder.getChildFile ("sox-" + juce::String (channels) + ".wav");
        auto const rendered = folder.getChildFile ("sox-" + juce::String (channels) + "-out.wav");
        writeFile (source, sound, 16);
        ASSERT_EQ (runTool ({ "--quiet", "--float", source.getFullPathName(), rendered.getFullPathName() }).exitCode, 0);

        // sox reads the file into its null output and prints statistics; any line with "warn" in
        // it fails the row.
        auto const check = velmo::test::runProgram ({ sox.getFullPathName(), rendered.getFullPathName(), "-n", "stat" });
        EXPECT_EQ (check.exitCode, 0) << check.output;
        EXPECT_FALSE (check.output.containsIgnoreCase ("warn")) << channels << " channels:\n" << check.output;
        EXPECT_TRUE (check.output.contains ("Samples read:")) << check.output;
    }
}

TEST_F (RenderToolTest, NamedValuesAndTheParameterList)
{
    auto const output = folder.getChildFile ("named.wav");
    // A name in other case ("er mode"), a label in other case ("on") and a number with its unit
    // must all be accepted.
    auto const result = runTool ({ "--quiet", "--set", "er mode=Enabled", "--set", "Reverb time=1.5 s", "--set",
                                   "Residual mode=on", input.getFullPathName(), output.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;

    auto const list = runTool ({ "--list-parameters" });
    EXPECT_EQ (list.exitCode, 0);
    for (auto const* expected : { "\"Reverb time\"", "0.1 to 12 s", "\"ER mode\"", "Disabled, Estimate, Enabled",
                                  "\"Estimate reverb time\"" })
        EXPECT_TRUE (list.output.contains (expected)) << expected << "\n" << list.output;
}

TEST_F (RenderToolTest, AValueGivenAsANumberRendersAsItsLabelDoes)
{
    // A switch or a choice given one of its whole numbers, and a number written another way or
    // with its unit, set what the label and the plain number set.
    auto const shortInput = folder.getChildFile ("short.wav");
    juce::AudioBuffer<float> shortSound (2, (int) (0.5 * sampleRate));
    for (int c = 0; c < 2; ++c)
        shortSound.copyFrom (c, 0, reverberant, c, 0, shortSound.getNumSamples());
    writeFile (shortInput, shortSound, 24);

    // Renders the short input with each setting as its own --set and returns what was written.
    auto const render = [&] (juce::StringArray settings, char const* name)
    {
        auto const output = folder.getChildFile (name);
        juce::StringArray arguments;
        for (auto const& setting : settings)
            arguments.addArray ({ "--set", setting });
        arguments.addArray ({ "--quiet", shortInput.getFullPathName(), output.getFullPathName() });
        auto const result = runTool (arguments);
        EXPECT_EQ (result.exitCode, 0) << settings.joinIntoString (" ") << "\n" << result.output;
        return readFile (output).buffer;
    };

    auto const labels = render ({ "Enable reverb signal=On", "Enable dry signal=Off", "Residual mode=On",
                                  "Reverb time=1.5", "Output reverb level=-6" }, "labels.wav");
    // The same values written otherwise: 1 for On, 0.0 for Off, 1e0, 15e-1 with its unit, and
    // -6.0dB with the unit directly after the number.
    auto const numbers = render ({ "Enable reverb signal=1", "Enable dry signal=0.0", "Residual mode=1e0",
                                   "Reverb time=15e-1 s", "Output reverb level=-6.0dB" }, "numbers.wav");
    auto const defaults = render ({}, "defaults.wav");

    // Exact equality: the two spellings set the same values.
    EXPECT_EQ (largestDifference (labels, numbers), 0.0f);
    // The settings differ from the defaults, so the equality above does not only compare two
    // default renders.
    EXPECT_GT (largestDifference (labels, defaults), 0.01f) << "the settings change the render";
}

TEST_F (RenderToolTest, ReportsTheEstimatedReverbTime)
{
    // The fixture's room has a reverb time of 1 s. The report is printed unless --quiet, and
    // with --quiet only when --report asks for it; without the estimator there is nothing to say.
    auto const output = folder.getChildFile ("estimated.wav");
    auto const in = input.getFullPathName();
    auto const out = output.getFullPathName();
    auto const estimating = juce::String ("Estimate reverb time=On");

    auto const shown = runTool ({ "--set", estimating, in, out });
    ASSERT_EQ (shown.exitCode, 0) << shown.output;
    auto const line = shown.output.fromFirstOccurrenceOf ("Estimated reverb time: ", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << shown.output;
    // The number up to " s" on the report line, which must lie within 0.3 s of the room's 1 s.
    auto const seconds = line.upToFirstOccurrenceOf (" s", false, false).getDoubleValue();
    EXPECT_GT (seconds, 0.7) << shown.output;
    EXPECT_LT (seconds, 1.3) << shown.output;

    auto const quiet = runTool ({ "--quiet", "--set", estimating, in, out });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    EXPECT_FALSE (quiet.output.contains ("reverb time")) << quiet.output;

    auto const reported = runTool ({ "--quiet", "--report", "--set", estimating, in, out });
    ASSERT_EQ (reported.exitCode, 0) << reported.output;
    // With --quiet and --report the line must match the one printed without --quiet, up to its
    // end.
    EXPECT_TRUE (reported.output.contains ("Estimated reverb time: " + line.upToFirstOccurrenceOf ("\n", false, false)))
        << reported.output;

    auto const notEstimating = runTool ({ "--report", in, out });
    ASSERT_EQ (notEstimating.exitCode, 0) << notEstimating.output;
    EXPECT_FALSE (notEstimating.output.contains ("reverb time")) << notEstimating.output;

    // A file without any free decay says so rather than reporting the fallback as a finding.
    juce::AudioBuffer<float> steady (1, (int) (2.0 * sampleRate));
    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (int i = 0; i < steady.getNumSamples(); ++i)
        steady.setSample (0, i, noise (random));
    auto const steadyInput = folder.getChildFile ("steady.wav");
    writeFile (steadyInput, steady, 32);
    auto const none = runTool ({ "--quiet", "--report", "--set", estimating, steadyInput.getFullPathName(), out });
    ASSERT_EQ (none.exitCode, 0) << none.output;
    EXPECT_TRUE (none.output.contains ("no free decay found")) << none.output;
}

TEST_F (RenderToolTest, LongFilesShowProgress)
{
    std::vector<bool> longGaps;
    // 21 s of mono dry sound, long enough that the tool reports progress.
    auto const longDry = makeDry (1, (int) (21.0 * sampleRate), longGaps);
    auto const longInput = folder.getChildFile ("long.wav");
    writeFile (longInput, longDry, 16);

    auto const output = folder.getChildFile ("long-out.wav");
    auto const result = runTool ({ longInput.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The progress must reach 100 %.
    EXPECT_TRUE (result.output.contains ("Rendering: 100 %")) << result.output;
    EXPECT_EQ (readFile (output).buffer.getNumSamples(), longDry.getNumSamples());

    auto const quiet = runTool ({ "--quiet", longInput.getFullPathName(), output.getFullPathName() });
    EXPECT_FALSE (quiet.output.contains ("Rendering")) << quiet.output;
}

TEST (RenderToolExampleTest, RendersTheShippedExampleClip)
{
    // The example clip from the source tree, not a fixture written here.
    auto const example = juce::File (VELMO_SOURCE_DIR).getChildFile ("examples/reverberant-phrase.wav");
    auto const output = testFolder().getChildFile ("example-dereverberated.wav");
    auto const result = runTool ({ "--quiet", example.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto const before = readFile (example);
    auto const after = readFile (output);
    ASSERT_EQ (after.buffer.getNumSamples(), before.buffer.getNumSamples());
    ASSERT_EQ (after.buffer.getNumChannels(), before.buffer.getNumChannels());

    // After the last hit (3.0 s) only the room's tail is left in the clip.
    std::vector<bool> tail ((size_t) before.buffer.getNumSamples(), false);
    // The tail mask begins at 3.25 s, 156000 samples at the 48 kHz this file's constant gives;
    // everything from there to the end must lose at least 6 dB.
    for (int i = (int) (3.25 * sampleRate); i < before.buffer.getNumSamples(); ++i)
        tail[(size_t) i] = true;
    EXPECT_LT (energyDb (after.buffer, tail, true), energyDb (before.buffer, tail, true) - 6.0);
}

namespace
{
// Formats a count of frames as seconds with two decimals, as the tool's warning does: 12000 gives
// "0.25 s", 24000 gives "0.50 s".
juce::String seconds (juce::int64 samples)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}
} // namespace

TEST_F (RenderToolTest, AnInputThatEndsBeforeItsHeaderSaysIsRenderedAsFarAsItGoes)
{
    // Half a second in 16 bits (24,000 frames of 4 bytes). Each row is a file whose header
    // announces more than the file holds. The render holds exactly what is there, sample for
    // sample (identity settings), no padded silence and no huge file, and a warning names both
    // lengths. A file that holds no sample at all is refused.
    constexpr int frames = 24000;
    // Half a second of the fixture, stereo, which at 16 bits is 4 bytes per frame.
    juce::AudioBuffer<float> sound (2, frames);
    for (int c = 0; c < 2; ++c)
        sound.copyFrom (c, 0, reverberant, c, 0, frames);

    // The same sound written as WAV, FLAC and AIFF, kept as bytes to cut or edit below.
    std::map<juce::String, juce::MemoryBlock> whole;
    for (auto const* extension : { ".wav", ".flac", ".aiff" })
    {
        auto const file = folder.getChildFile (juce::String ("whole") + extension);
        writeFile (file, sound, 16);
        ASSERT_TRUE (file.loadFileAsData (whole[extension]));
    }
    auto const& wav = whole[".wav"];
    // The offset of the first sample byte: the "data" name and its 4-byte size come first, so the
    // size field sits at wavSamples - 4. findName matches those four letters anywhere in the
    // bytes.
    auto const wavSamples = findName (wav, "data") + 8;
    // "SSND" is followed by its size, a 4-byte offset and a 4-byte block size, so the samples
    // start 16 bytes after the name.
    auto const aiffSamples = findName (whole[".aiff"], "SSND") + 16;   // after the chunk's offset and block size
    auto const wavHalf = (int) wav.getSize() / 2;
    auto const aiffHalf = (int) whole[".aiff"].getSize() / 2;
    // A name that was not found gives -1, and -1 + 8 or -1 + 16 fails these checks.
    ASSERT_GT (wavSamples, 8);
    ASSERT_GT (aiffSamples, 16);

    struct Case { char const* name; juce::MemoryBlock bytes; juce::int64 held; juce::int64 announced; };
    // Marks the row whose held length this test cannot compute: the FLAC decoder decides how many
    // frames of a cut file it delivers.
    auto const decoderDecides = (juce::int64) -1;
    // Expected frames per row: the placeholder row keeps frames * 2 bytes = 12000 frames while its
    // size 0xffffffff announces 1073741823; the times-4 row keeps all 24000 but announces 96000;
    // the cut rows keep (half the file - sample offset) / 4 whole frames.
    std::vector<Case> const cases {
        { "whole.wav", wav, frames, frames },
        // A recorder's placeholder size over a quarter of a second of samples.
        { "size-ffffffff.wav", withLittleEndianInt (firstBytes (wav, wavSamples + frames * 2), wavSamples - 4, 0xffffffffu),
          frames / 2, (juce::int64) (0xffffffffu / 4) },
        { "size-times-4.wav", withLittleEndianInt (wav, wavSamples - 4, (juce::uint32) frames * 4 * 4), frames, frames * 4 },
        { "cut.wav", firstBytes (wav, wavHalf), (wavHalf - wavSamples) / 4, frames },
        { "cut.aiff", firstBytes (whole[".aiff"], aiffHalf), (aiffHalf - aiffSamples) / 4, frames },
        { "cut.flac", firstBytes (whole[".flac"], (int) whole[".flac"].getSize() / 2), decoderDecides, frames },
    };

    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        auto const result = runTool ({ "--quiet", "--set", "Enable reverb signal=On", in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << row.name << "\n" << result.output;
        // A render padded to the announced length would be huge; such an output fails and is
        // deleted rather than read back.
        if (out.getSize() > 200000)   // never hours of padded silence (nor read them back here)
        {
            ADD_FAILURE() << row.name << ": " << out.getSize() << " bytes written";
            out.deleteFile();
            continue;
        }

        auto const rendered = readFile (out);
        auto const length = (juce::int64) rendered.buffer.getNumSamples();
        if (row.held == decoderDecides)
        {
            // The decoder delivers the frames that are there whole: somewhat less than half.
            EXPECT_GT (length, row.announced / 4) << row.name;
            EXPECT_LT (length, row.announced / 2) << row.name;
        }
        else
        {
            EXPECT_EQ (length, row.held) << row.name;
        }

        // The first length frames of the source, which the render must reproduce under the
        // identity settings.
        juce::AudioBuffer<float> expected (2, (int) length);
        for (int c = 0; c < 2; ++c)
            expected.copyFrom (c, 0, sound, c, 0, (int) length);
        EXPECT_LT (largestDifference (rendered.buffer, expected), 1.0e-4f) << row.name;

        // For the placeholder row: "ends after 0.25 s of the 22369.62 s its header announces;
        // rendering the 0.25 s it holds".
        auto const warning = in.getFullPathName() + " ends after " + seconds (length) + " of the " + seconds (row.announced)
                             + " its header announces; rendering the " + seconds (length) + " it holds";
        // A warning only when the render is shorter than the header says; a complete file may
        // print no warning at all.
        if (length < row.announced)
            EXPECT_TRUE (result.output.contains ("nerova-render: warning: " + warning)) << row.name << "\n" << result.output;
        else
            EXPECT_FALSE (result.output.contains ("warning")) << row.name << "\n" << result.output;
    }

    // Cut where the samples begin: nothing to render.
    auto const empty = folder.getChildFile ("no-samples.wav");
    auto const emptyOut = folder.getChildFile ("no-samples-out.wav");
    // The header alone, ending exactly where the samples begin: it announces 24000 frames, 0.50 s,
    // and holds none.
    ASSERT_TRUE (empty.replaceWithData (wav.getData(), (size_t) wavSamples));
    auto const refused = runTool ({ "--quiet", empty.getFullPathName(), emptyOut.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("no-samples.wav: it holds no audio, although its header announces 0.50 s")) << refused.output;
    // A refused input leaves no output.
    EXPECT_FALSE (emptyOut.exists());
}

namespace
{
/** A short silent WAV with this format code and depth in its "fmt " chunk, plain or extensible. */
juce::MemoryBlock makeWav (int formatCode, int bits, bool extensible)
{
    // Mono, 4800 frames: 0.1 s of silence at 48 kHz.
    constexpr int channels = 1;
    constexpr int frames = 4800;
    // At least 1 byte per frame, so a 4-bit encoding still gets a block size of 1.
    auto const blockAlign = std::max (1, channels * bits / 8);
    // A plain "fmt " body is 18 bytes; an extensible one adds 22 bytes of extension, 40 in all.
    auto const fmtSize = extensible ? 40 : 18;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after its own field: "WAVE", the "fmt " chunk with its
    // header, the data header and the samples; a plain 32-bit file gives 4 + 8 + 18 + 8 + 4800 * 4
    // = 19238.
    out.writeInt (4 + 8 + fmtSize + 8 + frames * blockAlign);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (fmtSize);
    // An extensible file carries 0xfffe here and its real format code in the extension's
    // sub-format.
    out.writeShort ((short) (extensible ? 0xfffe : formatCode));
    out.writeShort (channels);
    out.writeInt ((int) sampleRate);
    // Bytes per second, the rate times the block size: 192000 for 32-bit mono.
    out.writeInt ((int) sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.writeShort ((short) (fmtSize - 18));   // the size of what follows
    if (extensible)
        writeWavExtension (out, bits, 4, formatCode);   // the centre speaker
    out.write ("data", 4);
    out.writeInt (frames * blockAlign);
    out.writeRepeatedByte (0, (size_t) (frames * blockAlign));
    return out.getMemoryBlock();
}

/** A short silent AIFF-C with this compression type and depth. */
juce::MemoryBlock makeAiffC (char const* compression, int bits)
{
    constexpr int frames = 4800;
    // Bytes per frame for one channel at this depth.
    auto const frameBytes = bits / 8;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // The FORM size counts everything after its own field: "AIFC", the 12-byte FVER chunk, the
    // COMM header and its 24 bytes, the SSND header, its offset and block size, and the samples;
    // 16 bits give 4 + 12 + 8 + 24 + 8 + 8 + 9600 = 9664.
    out.writeIntBigEndian (4 + 12 + 8 + 24 + 8 + 8 + frames * frameBytes);
    out.write ("AIFC", 4);
    out.write ("FVER", 4);
    out.writeIntBigEndian (4);
    out.writeIntBigEndian ((int) 0xa2805140);
    out.write ("COMM", 4);
    // 24 bytes: channels (2), frames (4), bits (2), the rate (10), the compression type (4) and
    // its name (2).
    out.writeIntBigEndian (24);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian ((short) bits);
    for (auto const byte : { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 })   // 48000 as an 80-bit float
        out.writeByte ((char) byte);
    out.write (compression, 4);
    // A zero length byte plus a pad byte, keeping the chunk at an even size.
    out.writeShort (0);   // an empty name, padded
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + frames * frameBytes);
    // An offset and a block size of 0, then the silent samples.
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0, (size_t) (frames * frameBytes));
    return out.getMemoryBlock();
}
} // namespace

TEST_F (RenderToolTest, EncodingsTheToolDoesNotReadAreNamed)
{
    // Valid files in encodings the readers do not take are named as such, not called damaged;
    // the same files in an encoding they take render (so the files themselves are sound).
    auto const unread = juce::String (", which the tool does not read; convert it to ");
    struct Case { char const* name; juce::MemoryBlock bytes; int exitCode; juce::String message; };
    // The last three rows are the same shapes in encodings the tool does read, so a failure in the
    // earlier rows cannot come from the way these files are built.
    std::vector<Case> const cases {
        { "float64.wav", makeWav (3, 64, false), 1, "it is a 64-bit floating-point WAV" + unread + "32-bit float or 24-bit" },
        { "float64-extensible.wav", makeWav (3, 64, true), 1, "it is a 64-bit floating-point WAV" + unread + "32-bit float or 24-bit" },
        { "mu-law.wav", makeWav (7, 8, false), 1, juce::String::fromUTF8 ("it is a \xc2\xb5-law WAV") + unread + "16-bit or 24-bit" },
        { "a-law.wav", makeWav (6, 8, false), 1, "it is an A-law WAV" + unread + "16-bit or 24-bit" },
        { "adpcm.wav", makeWav (0x11, 4, false), 1, "it is a WAV in an encoding the tool does not read (format code 0x0011)" },
        { "float64.aif", makeAiffC ("fl64", 64), 1, "it is a 64-bit floating-point AIFF-C" + unread + "32-bit float or 24-bit" },
        { "mu-law.aif", makeAiffC ("ulaw", 8), 1, juce::String::fromUTF8 ("it is a \xc2\xb5-law AIFF-C") + unread + "16-bit or 24-bit" },
        { "float32.wav", makeWav (3, 32, false), 0, {} },
        { "float32-extensible.wav", makeWav (3, 32, true), 0, {} },
        { "pcm16.aif", makeAiffC ("NONE", 16), 0, {} },
    };

    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile ("out.wav");
        out.deleteFile();
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        auto const result = runTool ({ "--quiet", in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, row.exitCode) << row.name << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (row.message)) << row.name << "\n" << result.output;
        // No row's file may be called damaged, whether it is refused or rendered.
        EXPECT_FALSE (result.output.contains ("damaged")) << row.name << "\n" << result.output;
        // An output exists exactly for the rows that render.
        EXPECT_EQ (out.exists(), row.exitCode == 0) << row.name;
    }
}

TEST_F (RenderToolTest, APresetValueOutOfRangeIsLimitedToTheRangeAndSaid)
{
    // Where --set refuses a value beyond a parameter's range, a preset's is limited to the range,
    // as a host's preset load does, and the tool says which value it used instead.
    auto const shortInput = folder.getChildFile ("short.wav");
    juce::AudioBuffer<float> shortSound (2, (int) (0.5 * sampleRate));
    for (int c = 0; c < 2; ++c)
        shortSound.copyFrom (c, 0, reverberant, c, 0, shortSound.getNumSamples());
    writeFile (shortInput, shortSound, 24);

    auto const preset = folder.getChildFile ("out-of-range.xml");
    // Reverb time at 100 and Output dry level at -200 lie beyond their ranges; Input reverb level
    // at -48.0 lies within its range and must not be mentioned.
    preset.replaceWithText ("<Preset><ParameterSettings>"
                            "<Parameter id=\"0\" unit=\"s\" value=\"100\" name=\"Reverb time\"/>"
                            "<Parameter id=\"1\" unit=\"dB\" value=\"-48.0\" name=\"Input reverb level\"/>"
                            "<Parameter id=\"2\" unit=\"dB\" value=\"-200\" name=\"Output dry level\"/>"
                            "</ParameterSettings><CustomData/></Preset>");
    // The limits exactly as a user would type them must not be reported as beyond the range.
    auto const inRange = folder.getChildFile ("limits.xml");   // the limits as a user types them
    inRange.replaceWithText ("<Preset><ParameterSettings>"
                             "<Parameter id=\"0\" value=\"0.1\"/><Parameter id=\"2\" value=\"12\"/>"
                             "</ParameterSettings><CustomData/></Preset>");

    auto const fromPreset = folder.getChildFile ("from-preset.wav");
    auto const fromSettings = folder.getChildFile ("from-settings.wav");
    auto const result = runTool ({ "--quiet", "--preset", preset.getFullPathName(), shortInput.getFullPathName(),
                                   fromPreset.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("warning: \"Reverb time\" takes values from 0.1 to 12 s, not 100 as the preset gives; 12 s is used"))
        << result.output;
    EXPECT_TRUE (result.output.contains ("warning: \"Output dry level\" takes values from -48 to 12 dB, not -200 as the preset gives; -48 dB is used"))
        << result.output;
    EXPECT_FALSE (result.output.contains ("Input reverb level")) << result.output;

    // The same values given with --set must render identically, so a limited preset value acts as
    // the limit itself.
    auto const limited = runTool ({ "--quiet", "--set", "Reverb time=12", "--set", "Input reverb level=-48", "--set",
                                    "Output dry level=-48", shortInput.getFullPathName(), fromSettings.getFullPathName() });
    ASSERT_EQ (limited.exitCode, 0) << limited.output;
    EXPECT_EQ (largestDifference (readFile (fromPreset).buffer, readFile (fromSettings).buffer), 0.0f);

    auto const quiet = runTool ({ "--quiet", "--preset", inRange.getFullPathName(), shortInput.getFullPathName(),
                                  fromPreset.getFullPathName() });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    EXPECT_FALSE (quiet.output.contains ("warning")) << quiet.output;

    // A switch given 5 is on.
    auto const switchPreset = folder.getChildFile ("switch.xml");
    // A switch given 5 in a preset, to be limited to 1 and reported.
    switchPreset.replaceWithText ("<Preset><ParameterSettings><Parameter id=\""
                                  + juce::String (velmo::audio::NerovaProcessor::enableReverbIndex)
                                  + "\" value=\"5\"/></ParameterSettings><CustomData/></Preset>");
    auto const switched = runTool ({ "--quiet", "--preset", switchPreset.getFullPathName(), shortInput.getFullPathName(),
                                     fromPreset.getFullPathName() });
    ASSERT_EQ (switched.exitCode, 0) << switched.output;
    EXPECT_TRUE (switched.output.contains ("\"Enable reverb signal\" takes values from 0 to 1, not 5 as the preset gives; 1 (On) is used"))
        << switched.output;
}

TEST_F (RenderToolTest, IntegerOutputIsRoundedToTheNearestStep)
{
    // Against the float render of the same input, the integer output is off by at most half a
    // step and by nothing on average (truncation put it between -1 and 0 steps, -0.47 on average).
    struct Case { int inputBits; char const* output; };
    // The input's depth sets the output step; the rows cover WAV, FLAC and AIFF outputs at 16 and
    // 24 bits.
    for (auto const& row : { Case { 16, "out-16.wav" }, Case { 24, "out-24.wav" }, Case { 16, "out-16.flac" },
                             Case { 24, "out-24.aiff" } })
    {
        auto const in = folder.getChildFile ("in-" + juce::String (row.inputBits) + ".wav");
        writeFile (in, reverberant, row.inputBits);
        auto const floating = folder.getChildFile ("float.wav");
        auto const fixed = folder.getChildFile (row.output);
        ASSERT_EQ (runTool ({ "--quiet", "--float", in.getFullPathName(), floating.getFullPathName() }).exitCode, 0);
        ASSERT_EQ (runTool ({ "--quiet", in.getFullPathName(), fixed.getFullPathName() }).exitCode, 0);

        auto const reference = readFile (floating).buffer;
        auto const rendered = readFile (fixed).buffer;
        ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples()) << row.output;
        // Full scale is plus or minus 1, so one step is 2^-(bits - 1): the error is scaled into
        // steps by 32768 for 16 bits and 8388608 for 24.
        auto const steps = std::ldexp (1.0, row.inputBits - 1);

        double sum = 0.0, largest = 0.0;
        juce::int64 count = 0;
        for (int c = 0; c < reference.getNumChannels(); ++c)
            for (int i = 0; i < reference.getNumSamples(); ++i)
            {
                auto const error = ((double) rendered.getSample (c, i) - (double) reference.getSample (c, i)) * steps;
                sum += error;
                largest = std::max (largest, std::abs (error));
                ++count;
            }

        // No sample may be off by more than half a step, with a thousandth of a step to spare.
        EXPECT_LE (largest, 0.5 + 1.0e-3) << row.output;
        // The mean error must stay within a hundredth of a step.
        EXPECT_LT (std::abs (sum / (double) count), 0.01) << row.output << ": mean error " << sum / (double) count << " steps";
    }
}

TEST_F (RenderToolTest, ASignalStopsTheRenderAndRemovesTheTemporaryFile)
{
    // Three minutes of sound take long enough to render that the signal lands while the render
    // runs: it is sent as soon as the temporary output exists. The render stops, the temporary
    // file goes, an earlier output stays as it was, and the exit code is 128 + the signal. Under
    // nohup a hang-up is ignored and the render completes.
    std::vector<bool> longGaps;
    // 180 s of stereo, 8640000 frames, about 34.6 MB at 16 bits.
    auto const longSound = makeDry (2, (int) (180.0 * sampleRate), longGaps);
    auto const longInput = folder.getChildFile ("long.wav");
    writeFile (longInput, longSound, 16);
    auto const output = folder.getChildFile ("long-out.wav");
    auto const log = folder.getChildFile ("long-out.log");

    struct Case { int signal; char const* name; bool underNohup; int exitCode; };
    // The expected exit codes are 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15
    // gives 143 and SIGHUP 1 gives 129; under nohup the hang-up is ignored and the tool ends with
    // 0.
    for (auto const& row : { Case { SIGINT, "SIGINT", false, 130 }, Case { SIGTERM, "SIGTERM", false, 143 },
                             Case { SIGHUP, "SIGHUP", false, 129 }, Case { SIGHUP, "SIGHUP", true, 0 } })
    {
        // An earlier output that an interrupted render must leave as it was.
        ASSERT_TRUE (output.replaceWithText ("the earlier output"));
        for (auto const& stale : folder.findChildFiles (juce::File::findFiles, false, "*_temp*"))
            stale.deleteFile();   // what an earlier row may have left must not be taken for this one's

        juce::StringArray commandLine;
        if (row.underNohup)
            commandLine.add ("/usr/bin/nohup");
        commandLine.addArray ({ VELMO_RENDER_TOOL, "--quiet", longInput.getFullPathName(), output.getFullPathName() });
        // Started without waiting, with its output going to the log, so the test can send it a
        // signal while it runs.
        auto const pid = velmo::test::startProgram (commandLine, log);
        ASSERT_GT (pid, 0);

        int exitCode = -1;
        // Waits until the temporary file has bytes, so the signal arrives while the render is
        // running rather than before it starts.
        ASSERT_TRUE (waitForTemporaryFile (folder, "long-out_temp*", pid, exitCode)) << row.name << "\n" << log.loadFileAsString();

        ::kill (pid, row.signal);
        ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));
        auto const printed = log.loadFileAsString();

        EXPECT_EQ (exitCode, row.exitCode) << row.name << "\n" << printed;
        // No temporary file may remain, whether the render was stopped or completed.
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").isEmpty()) << row.name;
        if (row.exitCode != 0)
        {
            EXPECT_EQ (output.loadFileAsString(), "the earlier output") << row.name;
            EXPECT_TRUE (printed.contains (juce::String ("Interrupted by ") + row.name + ": " + output.getFullPathName()
                                           + " was not written")) << printed;
        }
        else
        {
            // Under nohup the render runs to the end and writes every frame.
            EXPECT_EQ (readFile (output).buffer.getNumSamples(), longSound.getNumSamples()) << printed;
        }
    }
    // The large input and output are removed rather than left in the test folder.
    longInput.deleteFile();
    output.deleteFile();
}
