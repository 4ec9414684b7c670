// End-to-end tests of the render tool: the real program is run on files written here.

#include "engine/NerovaProcessor.h"
#include "framework/state/MemoryStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

juce::File testFolder()
{
    // One folder per test: CTest runs the tests of this file in parallel processes.
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = juce::File (VELMO_TEST_BINARY_DIR).getChildFile ("render-tool")
                      .getChildFile (test != nullptr ? juce::String (test->name()) : juce::String ("shared"));
    folder.createDirectory();
    return folder;
}

struct Result
{
    int exitCode = -1;
    juce::String output;   // stdout and stderr together
};

Result runTool (juce::StringArray arguments)
{
    arguments.insert (0, VELMO_RENDER_TOOL);
    juce::ChildProcess process;
    Result result;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

/** Dry sound with gaps: harmonic tone bursts and noise bursts, 0.25 s of sound then 0.5 s of
    silence, so the room's tail shows in the gaps. Returns the dry signal and marks the gaps.
*/
juce::AudioBuffer<float> makeDry (int numChannels, int numSamples, std::vector<bool>& inGap)
{
    std::mt19937 random (42);
    std::normal_distribution<float> noise (0.0f, 0.15f);
    juce::AudioBuffer<float> dry (numChannels, numSamples);
    dry.clear();
    inGap.assign ((size_t) numSamples, true);

    auto const period = (int) (0.75 * sampleRate);
    auto const burst = (int) (0.25 * sampleRate);
    for (int i = 0; i < numSamples; ++i)
    {
        auto const position = i % period;
        auto const index = i / period;
        if (position >= burst)
            continue;

        inGap[(size_t) i] = false;
        auto const t = position / sampleRate;
        auto const envelope = (float) std::min (1.0, std::min (t / 0.005, (0.25 - t) / 0.005));
        float sample = 0.0f;
        if (index % 2 == 0)
            for (int k = 1; k <= 6; ++k)
                sample += 0.12f / (float) k * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (index + 2) * k * t);
        else
            sample = noise (random);

        for (int c = 0; c < numChannels; ++c)
            dry.setSample (c, i, envelope * sample);
    }
    return dry;
}

/** Convolves with a synthetic room: the direct sound plus noise decaying by 60 dB in rt60. */
juce::AudioBuffer<float> addRoom (juce::AudioBuffer<float> const& dry, double rt60)
{
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    auto const length = (int) (rt60 * sampleRate);
    auto const numSamples = dry.getNumSamples();

    int size = 1;
    while (size < numSamples + length)
        size *= 2;
    auto const bins = size / 2 + 1;

    std::vector<float> signal ((size_t) size), room ((size_t) size, 0.0f);
    room[0] = 1.0f;
    for (int i = (int) (0.003 * sampleRate); i < length; ++i)
        room[(size_t) i] = 0.05f * noise (random) * (float) std::exp (-6.91 * i / sampleRate / rt60);

    auto* signalSpectrum = fftwf_alloc_complex ((size_t) bins);
    auto* roomSpectrum = fftwf_alloc_complex ((size_t) bins);
    auto forwardSignal = fftwf_plan_dft_r2c_1d (size, signal.data(), signalSpectrum, FFTW_ESTIMATE);
    auto forwardRoom = fftwf_plan_dft_r2c_1d (size, room.data(), roomSpectrum, FFTW_ESTIMATE);
    auto inverse = fftwf_plan_dft_c2r_1d (size, signalSpectrum, signal.data(), FFTW_ESTIMATE);
    fftwf_execute (forwardRoom);

    juce::AudioBuffer<float> wet (dry.getNumChannels(), numSamples);
    for (int c = 0; c < dry.getNumChannels(); ++c)
    {
        std::fill (signal.begin(), signal.end(), 0.0f);
        std::copy (dry.getReadPointer (c), dry.getReadPointer (c) + numSamples, signal.begin());
        fftwf_execute (forwardSignal);
        for (int k = 0; k < bins; ++k)
        {
            std::complex<float> const a (signalSpectrum[k][0], signalSpectrum[k][1]);
            std::complex<float> const b (roomSpectrum[k][0], roomSpectrum[k][1]);
            auto const product = a * b / (float) size;
            signalSpectrum[k][0] = product.real();
            signalSpectrum[k][1] = product.imag();
        }
        fftwf_execute (inverse);
        std::copy (signal.begin(), signal.begin() + numSamples, wet.getWritePointer (c));
    }

    fftwf_destroy_plan (forwardSignal);
    fftwf_destroy_plan (forwardRoom);
    fftwf_destroy_plan (inverse);
    fftwf_free (signalSpectrum);
    fftwf_free (roomSpectrum);
    return wet;
}

void writeFile (juce::File const& file, juce::AudioBuffer<float> const& buffer, int bitDepth)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
        (unsigned int) buffer.getNumChannels(), bitDepth, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

Audio readFile (juce::File const& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.sampleRate = reader->sampleRate;
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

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
        dry = makeDry (2, (int) (4.5 * sampleRate), gaps);
        reverberant = addRoom (dry, 1.0);
        reverberant.applyGain (0.5f / reverberant.getMagnitude (0, reverberant.getNumSamples()));   // no clipping in 24 bits
        input = folder.getChildFile ("reverberant.wav");
        writeFile (input, reverberant, 32);
    }

    juce::File folder;
    std::vector<bool> gaps;
    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> reverberant;
    juce::File input;
};
} // namespace

TEST_F (RenderToolTest, DereverberatesAFileAlignedAndOfTheSameLength)
{
    auto const output = folder.getChildFile ("dereverberated.wav");
    output.deleteFile();
    auto const result = runTool ({ "--quiet", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto const rendered = readFile (output);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    ASSERT_EQ (rendered.buffer.getNumSamples(), reverberant.getNumSamples());
    EXPECT_EQ (rendered.sampleRate, sampleRate);

    // The reverberant tail in the gaps of the dry sound drops, its late part most; the sound
    // itself stays in place.
    auto const tailBefore = energyDb (reverberant, gaps, true);
    auto const tailAfter = energyDb (rendered.buffer, gaps, true);
    EXPECT_LT (tailAfter, tailBefore - 3.0) << "tail energy before " << tailBefore << " dB, after " << tailAfter << " dB";

    std::vector<bool> lateTail (gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i)
        lateTail[i] = (int) (i % (size_t) (0.75 * sampleRate)) >= (int) (0.5 * sampleRate);
    auto const lateBefore = energyDb (reverberant, lateTail, true);
    auto const lateAfter = energyDb (rendered.buffer, lateTail, true);
    EXPECT_LT (lateAfter, lateBefore - 8.0) << "late tail before " << lateBefore << " dB, after " << lateAfter << " dB";
    EXPECT_GT (energyDb (rendered.buffer, gaps, false), energyDb (reverberant, gaps, false) - 6.0);
    EXPECT_EQ (bestLag (dry, rendered.buffer, 2000), 0);
}

TEST_F (RenderToolTest, IdentitySettingsReproduceTheInputSampleForSample)
{
    // Dry and reverberation both on at 0 dB: the output is the input, which shows that the
    // latency is removed exactly and nothing is cut or padded.
    auto const output = folder.getChildFile ("identity.wav");
    auto const result = runTool ({ "--quiet", "--set", "Enable reverb signal=On", "--set=Output dry level=0 dB",
                                   input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto const rendered = readFile (output);
    ASSERT_EQ (rendered.buffer.getNumSamples(), reverberant.getNumSamples());
    EXPECT_LT (largestDifference (rendered.buffer, reverberant), 1.0e-4f);
}

TEST_F (RenderToolTest, ReadsAndWritesFlacAndAiff)
{
    auto const flacInput = folder.getChildFile ("reverberant.flac");
    writeFile (flacInput, reverberant, 24);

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
    EXPECT_GT (largestDifference (readFile (output).buffer, reverberant), 1.0e-2f);
}

TEST_F (RenderToolTest, PresetWithALearnedCurveFiltersTheEarlyReflections)
{
    // A preset saved with ER mode "Enabled" carries its learned curve; rendering with it applies
    // the early-reflection filter, and switching the mode off after the preset takes it out.
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    stream->writeInt32 (1);
    stream->writeInt32 (4097);
    for (int k = 0; k < 4097; ++k)
        stream->writeFloat (1.0f + 0.4f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * k * 37.0 / 8192.0));
    stream->setPosition (0);
    processor->setParameterValue (velmo::audio::NerovaProcessor::erModeIndex, 2.0f, nullptr, false);
    processor->setCustomDataElements ({ velmo::audio::ProcessorDataElement ("EarlyReflectionMagnitudes", stream) });
    ASSERT_FALSE (processor->getEarlyReflectionMagnitudes().isEmpty());
    auto const preset = folder.getChildFile ("learned-room.xml");
    ASSERT_TRUE (processor->createPresetXml ("Learned room")->writeTo (preset));

    auto const plain = folder.getChildFile ("plain.wav");
    auto const filtered = folder.getChildFile ("er-filtered.wav");
    auto const switchedOff = folder.getChildFile ("er-off.wav");
    auto const in = input.getFullPathName();
    ASSERT_EQ (runTool ({ "--quiet", in, plain.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (runTool ({ "--quiet", "--preset", preset.getFullPathName(), in, filtered.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (runTool ({ "--quiet", "--preset", preset.getFullPathName(), "--set", "ER mode=Disabled", in,
                          switchedOff.getFullPathName() }).exitCode, 0);

    auto const reference = readFile (plain).buffer;
    EXPECT_GT (largestDifference (readFile (filtered).buffer, reference), 1.0e-2f);
    EXPECT_EQ (largestDifference (readFile (switchedOff).buffer, reference), 0.0f);
}

TEST_F (RenderToolTest, RefusesBadInputWithAClearMessageAndNoOutput)
{
    auto const output = folder.getChildFile ("refused.wav");
    auto const notAudio = folder.getChildFile ("not-audio.wav");
    notAudio.replaceWithText ("this is not a sound file");
    auto const foreignPreset = folder.getChildFile ("foreign.xml");
    foreignPreset.replaceWithText ("<Preset><ParameterSettings processor-id=\"00000001-0002-0003-0405060708090a0b\"/>"
                                   "<CustomData/></Preset>");

    struct Case { juce::StringArray arguments; int exitCode; char const* message; };
    auto const in = input.getFullPathName();
    auto const out = output.getFullPathName();
    std::vector<Case> const cases {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out }, 1, "no such file" },
        { { notAudio.getFullPathName(), out }, 1, "not a WAV, AIFF or FLAC file" },
        { { "--set", "Room size=3", in, out }, 2, "Unknown parameter \"Room size\"" },
        { { "--set", "Reverb time=fast", in, out }, 2, "is not a value of \"Reverb time\"" },
        { { "--set", "Reverb time=40", in, out }, 2, "takes values from 0.1 to 12 s" },
        { { "--set", "ER mode=Sometimes", in, out }, 2, "is not a value of \"ER mode\"" },
        { { "--set", "Reverb time", in, out }, 2, "Expected \"<parameter>=<value>\"" },
        { { "--preset", foreignPreset.getFullPathName(), in, out }, 1, "not a preset of this processor" },
        { { in, folder.getChildFile ("out.mp3").getFullPathName() }, 2, ".wav, .aif, .aiff or .flac" },
        { { in, in }, 2, "must not overwrite the input" },
        { { in }, 2, "Expected an input and an output file" },
        { { "--loud", in, out }, 2, "Unknown option --loud" },
        { { in, folder.getChildFile ("no-such-folder/out.wav").getFullPathName() }, 1, "no such folder" },
    };

    for (auto const& row : cases)
    {
        output.deleteFile();
        auto const result = runTool (row.arguments);
        EXPECT_EQ (result.exitCode, row.exitCode) << row.arguments.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (row.message)) << result.output;
        EXPECT_FALSE (output.exists()) << row.arguments.joinIntoString (" ");
    }
}

TEST_F (RenderToolTest, NamedValuesAndTheParameterList)
{
    auto const output = folder.getChildFile ("named.wav");
    auto const result = runTool ({ "--quiet", "--set", "er mode=Enabled", "--set", "Reverb time=1.5 s", "--set",
                                   "Residual mode=on", input.getFullPathName(), output.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;

    auto const list = runTool ({ "--list-parameters" });
    EXPECT_EQ (list.exitCode, 0);
    for (auto const* expected : { "\"Reverb time\"", "0.1 to 12 s", "\"ER mode\"", "Disabled, Estimate, Enabled",
                                  "\"Estimate reverb time\"" })
        EXPECT_TRUE (list.output.contains (expected)) << expected << "\n" << list.output;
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
    auto const seconds = line.upToFirstOccurrenceOf (" s", false, false).getDoubleValue();
    EXPECT_GT (seconds, 0.7) << shown.output;
    EXPECT_LT (seconds, 1.3) << shown.output;

    auto const quiet = runTool ({ "--quiet", "--set", estimating, in, out });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    EXPECT_FALSE (quiet.output.contains ("reverb time")) << quiet.output;

    auto const reported = runTool ({ "--quiet", "--report", "--set", estimating, in, out });
    ASSERT_EQ (reported.exitCode, 0) << reported.output;
    EXPECT_TRUE (reported.output.contains ("Estimated reverb time: " + line.upToFirstOccurrenceOf ("\n", false, false)))
        << reported.output;

    auto const notEstimating = runTool ({ "--report", in, out });
    ASSERT_EQ (notEstimating.exitCode, 0) << notEstimating.output;
    EXPECT_FALSE (notEstimating.output.contains ("reverb time")) << notEstimating.output;
}

TEST_F (RenderToolTest, LongFilesShowProgress)
{
    std::vector<bool> longGaps;
    auto const longDry = makeDry (1, (int) (21.0 * sampleRate), longGaps);
    auto const longInput = folder.getChildFile ("long.wav");
    writeFile (longInput, longDry, 16);

    auto const output = folder.getChildFile ("long-out.wav");
    auto const result = runTool ({ longInput.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Rendering: 100 %")) << result.output;
    EXPECT_EQ (readFile (output).buffer.getNumSamples(), longDry.getNumSamples());

    auto const quiet = runTool ({ "--quiet", longInput.getFullPathName(), output.getFullPathName() });
    EXPECT_FALSE (quiet.output.contains ("Rendering")) << quiet.output;
}

TEST (RenderToolExampleTest, RendersTheShippedExampleClip)
{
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
    for (int i = (int) (3.25 * sampleRate); i < before.buffer.getNumSamples(); ++i)
        tail[(size_t) i] = true;
    EXPECT_LT (energyDb (after.buffer, tail, true), energyDb (before.buffer, tail, true) - 6.0);
}
