// End-to-end tests of the render tool's input: files without audio, damaged FLAC, files named
// for another format, encodings named behind large chunks, and an input cut during the render.

#include "tools/RenderToolSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace velmo::test::render;

/** Half a second of stereo noise around an offset, so that no sample is ever zero: a sample of
    the render that is zero stands for a lost one.
*/
juce::AudioBuffer<float> makeSound (int frames)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    juce::AudioBuffer<float> sound (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            sound.setSample (c, i, 0.25f + noise (random));
    return sound;
}

juce::MemoryBlock bytesOf (juce::File const& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::String seconds (juce::int64 samples, double rate = sampleRate)
{
    return juce::String ((double) samples / rate, 2) + " s";
}

/** The identity render (the reverberant signal passed through as it is) of one input. */
velmo::test::ToolResult renderAsIs (juce::File const& in, juce::File const& out)
{
    return runTool ({ "--quiet", "--set", "Enable reverb signal=On", in.getFullPathName(), out.getFullPathName() });
}

class RenderInputTest : public testing::Test
{
protected:
    void SetUp() override { folder = testFolder(); }

    juce::File folder;
};
} // namespace

TEST_F (RenderInputTest, AFileWithoutItsAudioChunkIsRefused)
{
    // Each row is a WAV or AIFF whose samples' chunk is missing or cannot be found. Its reader
    // takes it for a file of no samples, or takes its header bytes for samples; the tool refuses
    // it, and leaves no output and no temporary file.
    auto const sound = makeSound (2400);
    auto const wavFile = folder.getChildFile ("whole.wav");
    auto const aiffFile = folder.getChildFile ("whole.aiff");
    writeFile (wavFile, sound, 16);
    writeFile (aiffFile, sound, 16);
    auto const wav = bytesOf (wavFile);
    auto const aiff = bytesOf (aiffFile);
    wavFile.deleteFile();
    aiffFile.deleteFile();

    auto const fmt = findName (wav, "fmt ");
    auto const data = findName (wav, "data");
    auto const ssnd = findName (aiff, "SSND");
    ASSERT_GT (fmt, 0);
    ASSERT_GT (data, fmt);
    ASSERT_GT (ssnd, 0);

    // The fmt chunk of 18 bytes, cut after its sample depth: the reader takes the format.
    juce::MemoryBlock cutInFmt = firstBytes (wav, fmt + 8 + 16);
    cutInFmt = withLittleEndianInt (cutInFmt, fmt + 4, 18);

    struct Case { char const* name; juce::MemoryBlock bytes; char const* chunk; };
    std::vector<Case> const cases {
        { "cut-before-data.wav", firstBytes (wav, data), "data" },
        { "cut-inside-data-header.wav", firstBytes (wav, data + 6), "data" },
        { "cut-inside-fmt.wav", cutInFmt, "data" },
        { "fmt-size-8.wav", withLittleEndianInt (wav, fmt + 4, 8), "data" },
        { "fmt-size-7ffffff0.wav", withLittleEndianInt (wav, fmt + 4, 0x7ffffff0u), "data" },
        { "fmt-size-ffffffff.wav", withLittleEndianInt (wav, fmt + 4, 0xffffffffu), "data" },
        { "no-ssnd.aiff", firstBytes (aiff, ssnd), "SSND" },
    };

    auto const out = folder.getChildFile ("out.wav");
    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        auto const before = velmo::test::listFolder (folder);

        auto const result = renderAsIs (in, out);
        EXPECT_EQ (result.exitCode, 1) << row.name << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("Cannot process " + in.getFullPathName() + ": it holds no audio (it has no \""
                                             + row.chunk + "\" chunk"))
            << row.name << "\n" << result.output;
        EXPECT_EQ (velmo::test::listFolder (folder), before) << row.name;
    }
}

TEST_F (RenderInputTest, ADamagedFlacIsRenderedWithTheLostSpanAsSilenceInPlace)
{
    // 4 KB in the middle of a FLAC file zeroed or overwritten with noise: the frames there are
    // lost. The render keeps the input's length and alignment (every sample is the input's, or
    // silence where frames were lost: nothing moves earlier, nothing is padded at the end), and a
    // warning says how much was lost and where.
    constexpr int frames = (int) (3 * sampleRate);
    auto const sound = makeSound (frames);
    auto const wholeFile = folder.getChildFile ("whole.flac");
    writeFile (wholeFile, sound, 16);
    auto const whole = bytesOf (wholeFile);
    auto const damageAt = (int) whole.getSize() * 2 / 5;
    constexpr int damageSize = 4096;

    auto zeroed = whole;
    std::memset (static_cast<char*> (zeroed.getData()) + damageAt, 0, damageSize);
    auto noisy = whole;
    std::mt19937 random (11);
    for (int i = 0; i < damageSize; ++i)
        noisy[(size_t) (damageAt + i)] = (char) (random() & 0xff);

    struct Case { char const* name; juce::MemoryBlock bytes; };
    for (auto const& row : { Case { "zeroed.flac", zeroed }, Case { "noisy.flac", noisy } })
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));

        auto const result = renderAsIs (in, out);
        ASSERT_EQ (result.exitCode, 0) << row.name << "\n" << result.output;
        auto const rendered = readFile (out).buffer;
        ASSERT_EQ (rendered.getNumSamples(), frames) << row.name;

        juce::int64 firstLost = -1, lastLost = -1;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto const sample = rendered.getSample (c, i);
                if (std::abs (sample - sound.getSample (c, i)) < 1.0e-4f)
                    continue;
                ASSERT_EQ (sample, 0.0f) << row.name << ": sample " << i << " is neither the input's nor silence";
                firstLost = firstLost < 0 ? i : firstLost;
                lastLost = i;
            }

        ASSERT_GE (firstLost, 0) << row.name << ": nothing was lost";
        auto const lost = lastLost + 1 - firstLost;
        for (auto i = firstLost; i <= lastLost; ++i)
            EXPECT_EQ (rendered.getSample (0, (int) i), 0.0f) << row.name << ": the lost span has sound at " << i;

        EXPECT_TRUE (result.output.contains ("warning: " + in.getFullPathName() + " is damaged: " + juce::String (lost) + " samples ("
                                             + seconds (lost) + ") are lost (" + juce::String (lost) + " samples (" + seconds (lost)
                                             + ") at " + seconds (firstLost) + "); they are rendered as silence in their place"))
            << row.name << "\n" << result.output;
    }

    // The whole file renders without a word.
    auto const out = folder.getChildFile ("whole-out.wav");
    auto const result = renderAsIs (wholeFile, out);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("warning")) << result.output;
    EXPECT_EQ (readFile (out).buffer.getNumSamples(), frames);
}

TEST_F (RenderInputTest, AFlacIsReadAtTheDepthOfItsFramesWhateverItsStreamInfoSays)
{
    // A 16-bit FLAC whose STREAMINFO block gives another depth: the frames' own headers give 16,
    // and the render is as loud as the input (read at the STREAMINFO's 24 or 32 bits it would be
    // 48 or 96 dB quieter), with a warning naming both depths.
    auto const sound = makeSound (4800);
    auto const wholeFile = folder.getChildFile ("whole.flac");
    writeFile (wholeFile, sound, 16);
    auto const whole = bytesOf (wholeFile);
    ASSERT_EQ (std::memcmp (whole.getData(), "fLaC", 4), 0);

    // STREAMINFO follows the name and its block header; the depth less one is 5 bits across its
    // 13th and 14th bytes.
    constexpr int streamInfo = 8;
    for (auto const streamInfoBits : { 24, 32 })
    {
        auto bytes = whole;
        auto const code = streamInfoBits - 1;
        auto* info = static_cast<juce::uint8*> (bytes.getData()) + streamInfo;
        info[12] = (juce::uint8) ((info[12] & 0xfe) | (code >> 4));
        info[13] = (juce::uint8) ((info[13] & 0x0f) | ((code & 0x0f) << 4));

        auto const in = folder.getChildFile ("streaminfo-" + juce::String (streamInfoBits) + ".flac");
        auto const out = folder.getChildFile ("out-" + juce::String (streamInfoBits) + ".wav");
        ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));

        auto const result = renderAsIs (in, out);
        ASSERT_EQ (result.exitCode, 0) << streamInfoBits << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("warning: " + in.getFullPathName() + " announces " + juce::String (streamInfoBits)
                                             + "-bit samples in its STREAMINFO block, but its frames hold 16-bit samples;"
                                               " reading them as 16-bit"))
            << result.output;

        auto const rendered = readFile (out).buffer;
        ASSERT_EQ (rendered.getNumSamples(), sound.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sound.getNumSamples(); ++i)
                ASSERT_NEAR (rendered.getSample (c, i), sound.getSample (c, i), 1.0e-4f) << streamInfoBits << " at " << i;
    }
}

TEST_F (RenderInputTest, TheReaderIsChosenByTheFileContentNotItsName)
{
    // Files whose name gives another format, or none: each is rendered for what it holds.
    auto const sound = makeSound (4800);
    std::vector<std::pair<juce::String, juce::String>> const cases {
        { "wav.wav", "a-wav.flac" }, { "wav.wav", "a-wav-without-extension" }, { "flac.flac", "a-flac.wav" },
        { "aiff.aiff", "an-aiff.wav" }, { "flac.flac", "a-flac.aiff" },
    };

    for (auto const& [written, named] : cases)
    {
        auto const source = folder.getChildFile (written);
        writeFile (source, sound, 16);
        auto const in = folder.getChildFile (named);
        ASSERT_TRUE (source.moveFileTo (in));
        auto const out = folder.getChildFile (named + "-out.wav");

        auto const result = renderAsIs (in, out);
        ASSERT_EQ (result.exitCode, 0) << named << "\n" << result.output;
        auto const rendered = readFile (out).buffer;
        ASSERT_EQ (rendered.getNumSamples(), sound.getNumSamples()) << named;
        for (int i = 0; i < sound.getNumSamples(); ++i)
            ASSERT_NEAR (rendered.getSample (1, i), sound.getSample (1, i), 1.0e-4f) << named << " at " << i;
    }
}

namespace
{
/** A short silent mono WAV with this format code and depth, its "fmt " chunk after a chunk of
    `chunkBefore` bytes named `name`, whose header gives `sizeGiven`.
*/
juce::MemoryBlock makeWavWithChunkBefore (int formatCode, int bits, char const* name, int chunkBefore, juce::uint32 sizeGiven)
{
    constexpr int frames = 4800;
    auto const blockAlign = bits / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + chunkBefore + (chunkBefore & 1) + 8 + 16 + 8 + frames * blockAlign);
    out.write ("WAVE", 4);
    out.write (name, 4);
    out.writeInt ((int) sizeGiven);
    out.writeRepeatedByte (0, (size_t) (chunkBefore + (chunkBefore & 1)));   // an odd chunk is padded to even
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) formatCode);
    out.writeShort (1);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt (frames * blockAlign);
    out.writeRepeatedByte (0, (size_t) (frames * blockAlign));
    return out.getMemoryBlock();
}
} // namespace

TEST_F (RenderInputTest, AnEncodingBehindALargeChunkIsNamed)
{
    // The format chunk after 70 KB of metadata is found by walking the chunks, and the encoding is
    // named. A chunk whose size runs past the file ends the walk (no hang, no crash): the file is
    // then called damaged.
    constexpr int large = 70000;
    auto const unread = juce::String (", which the tool does not read; convert it to ");
    struct Case { char const* name; juce::MemoryBlock bytes; juce::String message; };
    std::vector<Case> const cases {
        { "float64.wav", makeWavWithChunkBefore (3, 64, "LIST", large, large), "it is a 64-bit floating-point WAV" + unread + "32-bit float or 24-bit" },
        { "a-law.wav", makeWavWithChunkBefore (6, 8, "LIST", large, large), "it is an A-law WAV" + unread + "16-bit or 24-bit" },
        { "mu-law.wav", makeWavWithChunkBefore (7, 8, "junk", large + 1, large + 1),
          juce::String::fromUTF8 ("it is a \xc2\xb5-law WAV") + unread + "16-bit or 24-bit" },
        { "size-past-the-end.wav", makeWavWithChunkBefore (6, 8, "LIST", large, 0xfffffff0u), "not a WAV, AIFF or FLAC file, or damaged" },
    };

    auto const out = folder.getChildFile ("out.wav");
    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        auto const result = runTool ({ "--quiet", in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << row.name << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("Cannot read " + in.getFullPathName() + ": " + row.message)) << row.name << "\n" << result.output;
        EXPECT_FALSE (out.exists()) << row.name;
    }
}

TEST_F (RenderInputTest, AnInputCutWhileItIsRenderedStopsTheRender)
{
    // Three minutes of stereo at 48 kHz take long enough to render that the input is cut while
    // the render reads it: it is cut to a fifth as soon as the temporary output exists. The render
    // stops with a message that the input changed, exit 1, no output and no temporary file.
    constexpr int frames = (int) (180 * sampleRate);
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        juce::AudioBuffer<float> sound (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                sound.setSample (c, i, noise (random));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sound, 0, frames));
    }
    auto const in = folder.getChildFile ("long.wav");
    ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
    auto const out = folder.getChildFile ("long-out.wav");
    auto const log = folder.getChildFile ("long-out.log");

    auto const pid = velmo::test::startProgram ({ VELMO_RENDER_TOOL, "--quiet", in.getFullPathName(), out.getFullPathName() }, log);
    ASSERT_GT (pid, 0);

    int exitCode = -1;
    ASSERT_TRUE (waitForTemporaryFile (folder, "long-out_temp*", pid, exitCode)) << log.loadFileAsString();

    ASSERT_EQ (::truncate (in.getFullPathName().toRawUTF8(), (off_t) bytes.getSize() / 5), 0);
    ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));
    auto const printed = log.loadFileAsString();

    EXPECT_EQ (exitCode, 1) << printed;
    EXPECT_TRUE (printed.contains ("Cannot read " + in.getFullPathName() + ": it changed while it was read")) << printed;
    EXPECT_TRUE (printed.contains (out.getFullPathName() + " was not written")) << printed;
    EXPECT_FALSE (out.exists());
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").isEmpty());
    in.deleteFile();
}
