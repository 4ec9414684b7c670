// End-to-end tests of the render tool's input: files without audio, damaged FLAC, files named
// for another format, encodings named behind large chunks, and an input cut during the render.

#include "tools/RenderToolSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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
/** A table row's run ended in time with the row's exit code, said what the row says after the input's
    path and nothing it must not; a refusal left no output. Whether the output is there to look at.
*/
template <typename Row>
bool endedAsTheRowSays (Row const& row, velmo::test::ToolResult const& result, juce::File const& in, juce::File const& out)
{
    if (result.exitCode == -2)
    {
        ADD_FAILURE() << row.name << ": still running after a minute\n" << result.output;
        out.deleteFile();
        return false;
    }
    EXPECT_EQ (result.exitCode, row.exitCode) << row.name << "\n" << result.output;
    for (auto const& text : row.said)
        EXPECT_TRUE (result.output.contains (in.getFullPathName() + text)) << row.name << "\n" << result.output;
    for (auto const* text : row.unsaid)
        EXPECT_FALSE (result.output.contains (text)) << row.name << "\n" << result.output;

    if (row.exitCode != 0)
    {
        EXPECT_FALSE (out.exists()) << row.name;
        return false;
    }
    return true;
}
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

namespace
{
// A FLAC file taken apart at its frames, to make damage that random byte flips cannot: a frame cut
// out or renumbered with valid checksums, frames numbered from later than 0, a STREAMINFO block
// that disagrees with the frames.

juce::uint8 crc8 (juce::uint8 const* data, size_t size)   // x^8 + x^2 + x + 1, as a frame header's
{
    unsigned int crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    return (juce::uint8) crc;
}

juce::uint16 crc16 (juce::uint8 const* data, size_t size)   // x^16 + x^15 + x^2 + 1, as a frame's
{
    unsigned int crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (unsigned int) data[i] << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xffff : (crc << 1) & 0xffff;
    }
    return (juce::uint16) crc;
}

/** A frame header: its number (coded as in UTF-8, from the 5th byte on) and its size with its CRC-8. */
struct FrameHeader
{
    juce::uint64 number = 0;
    size_t numberSize = 0;
    size_t size = 0;
};

/** The valid frame header that starts at `at`, or nothing. */
std::optional<FrameHeader> readFrameHeader (juce::MemoryBlock const& bytes, size_t at)
{
    auto const* data = static_cast<juce::uint8 const*> (bytes.getData()) + at;
    auto const available = bytes.getSize() - std::min (at, bytes.getSize());
    constexpr size_t fixedPart = 4;   // sync code, block size and rate codes, channels and depth
    if (available < fixedPart + 2 || data[0] != 0xff || (data[1] & 0xfe) != 0xf8 || (data[3] & 1) != 0)
        return std::nullopt;

    // As in UTF-8: a first byte 0xxxxxxx alone, or 110xxxxx to 1111110x and as many bytes 10xxxxxx.
    FrameHeader header;
    auto const first = data[fixedPart];
    size_t leadingOnes = 0;
    while (leadingOnes < 7 && (first & (0x80 >> leadingOnes)) != 0)
        ++leadingOnes;
    if (leadingOnes == 1 || leadingOnes == 7)
        return std::nullopt;
    header.numberSize = std::max<size_t> (1, leadingOnes);
    header.number = first & (0xff >> (leadingOnes + 1));
    for (size_t i = 1; i < header.numberSize; ++i)
        header.number = (header.number << 6) | (data[fixedPart + i] & 0x3f);

    auto const blockSizeCode = data[2] >> 4, rateCode = data[2] & 0x0f;
    auto size = fixedPart + header.numberSize + (blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0)
                + (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0);
    if (size >= available || crc8 (data, size) != data[size])
        return std::nullopt;
    header.size = size + 1;
    return header;
}

/** A FLAC file's bytes as what comes before its frames and each frame whole, sync code to CRC-16. */
struct FlacFrames
{
    juce::MemoryBlock head;
    std::vector<juce::MemoryBlock> frames;

    juce::MemoryBlock join() const
    {
        juce::MemoryOutputStream out;
        out << head;
        for (auto const& frame : frames)
            out << frame;
        return out.getMemoryBlock();
    }
};

/** Walks a FLAC file's metadata blocks, then its frame headers: a frame ends where the next
    frame's header (the next number) starts, and its CRC-16 proves it.
*/
FlacFrames splitFlac (juce::MemoryBlock const& bytes)
{
    auto const* data = static_cast<juce::uint8 const*> (bytes.getData());
    FlacFrames split;
    size_t at = 4;   // "fLaC"
    for (auto last = false; ! last;)
    {
        last = (data[at] & 0x80) != 0;
        at += 4 + (((size_t) data[at + 1] << 16) | ((size_t) data[at + 2] << 8) | data[at + 3]);
    }
    split.head = juce::MemoryBlock (data, at);

    auto const proven = [&] (size_t start, size_t end)
    { return end >= start + 2 && crc16 (data + start, end - start - 2) == ((data[end - 2] << 8) | data[end - 1]); };

    for (auto start = at; start < bytes.getSize();)
    {
        auto const header = readFrameHeader (bytes, start);
        EXPECT_TRUE (header.has_value()) << "no frame header at byte " << start;
        if (! header)
            break;

        auto end = start + header->size;
        for (; end < bytes.getSize(); ++end)
        {
            auto const next = readFrameHeader (bytes, end);
            if (next && next->number == header->number + 1 && proven (start, end))
                break;
        }
        EXPECT_TRUE (proven (start, end)) << "the frame at byte " << start << " fails its CRC-16";
        split.frames.emplace_back (data + start, end - start);
        start = end;
    }
    return split;
}

/** A frame given another number, its CRC-8 and CRC-16 made anew: a frame number, or a sample
    number when `bySample` (the sync code then says that the stream's block sizes vary).
*/
juce::MemoryBlock renumbered (juce::MemoryBlock const& frame, juce::uint64 number, bool bySample = false)
{
    auto const header = readFrameHeader (frame, 0);
    EXPECT_TRUE (header.has_value());
    auto const* data = static_cast<juce::uint8 const*> (frame.getData());

    std::vector<juce::uint8> bytes (data, data + 4);
    bytes[1] = (juce::uint8) (0xf8 | (bySample ? 1 : 0));
    if (number < 0x80)
    {
        bytes.push_back ((juce::uint8) number);
    }
    else
    {
        size_t size = 2;
        while (number >= ((juce::uint64) 1 << (5 * size + 1)))   // 11 bits in 2 bytes, 16 in 3, ...
            ++size;
        bytes.push_back ((juce::uint8) (((0xff00 >> size) & 0xff) | (number >> (6 * (size - 1)))));
        for (auto i = size - 1; i-- > 0;)
            bytes.push_back ((juce::uint8) (0x80 | ((number >> (6 * i)) & 0x3f)));
    }
    bytes.insert (bytes.end(), data + 4 + header->numberSize, data + header->size - 1);
    bytes.push_back (crc8 (bytes.data(), bytes.size()));
    bytes.insert (bytes.end(), data + header->size, data + frame.getSize() - 2);
    auto const crc = crc16 (bytes.data(), bytes.size());
    bytes.push_back ((juce::uint8) (crc >> 8));
    bytes.push_back ((juce::uint8) (crc & 0xff));
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

/** A frame with one byte of its header's fixed part (sync code, block size and rate codes,
    channels and depth) changed, its CRC-8 and CRC-16 made anew.
*/
juce::MemoryBlock withHeaderByte (juce::MemoryBlock frame, int at, juce::uint8 value)
{
    auto const header = readFrameHeader (frame, 0);
    EXPECT_TRUE (header.has_value());
    auto* data = static_cast<juce::uint8*> (frame.getData());
    data[at] = value;
    data[header->size - 1] = crc8 (data, header->size - 1);
    auto const crc = crc16 (data, frame.getSize() - 2);
    data[frame.getSize() - 2] = (juce::uint8) (crc >> 8);
    data[frame.getSize() - 1] = (juce::uint8) (crc & 0xff);
    return frame;
}

// STREAMINFO follows "fLaC" and its block header: its fields by bit, big-endian.
constexpr int streamInfoAt = 8;

juce::uint8* streamInfoOf (juce::MemoryBlock& bytes)
{
    return static_cast<juce::uint8*> (bytes.getData()) + streamInfoAt;
}

/** The fixed block size STREAMINFO gives (its smallest and largest block sizes), or 0. */
int fixedBlockSizeOf (juce::MemoryBlock bytes)
{
    auto const* info = streamInfoOf (bytes);
    auto const smallest = (info[0] << 8) | info[1];
    return smallest == ((info[2] << 8) | info[3]) ? smallest : 0;
}

juce::MemoryBlock withStreamInfoChannels (juce::MemoryBlock bytes, int channels)
{
    auto* info = streamInfoOf (bytes);
    info[12] = (juce::uint8) ((info[12] & 0xf1) | ((channels - 1) << 1));
    return bytes;
}

juce::MemoryBlock withStreamInfoRate (juce::MemoryBlock bytes, unsigned int rate)
{
    auto* info = streamInfoOf (bytes);
    info[10] = (juce::uint8) (rate >> 12);
    info[11] = (juce::uint8) ((rate >> 4) & 0xff);
    info[12] = (juce::uint8) ((info[12] & 0x0f) | ((rate & 0x0f) << 4));
    return bytes;
}

juce::MemoryBlock withTotalSamples (juce::MemoryBlock bytes, juce::uint64 total)
{
    auto* info = streamInfoOf (bytes);
    info[13] = (juce::uint8) ((info[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8) (total >> (24 - 8 * i));
    return bytes;
}

juce::MemoryBlock withoutTotalSamples (juce::MemoryBlock bytes)
{
    return withTotalSamples (std::move (bytes), 0);
}

juce::MemoryBlock withStreamInfoBlockSizes (juce::MemoryBlock bytes, int smallest, int largest)
{
    auto* info = streamInfoOf (bytes);
    info[0] = (juce::uint8) (smallest >> 8);
    info[1] = (juce::uint8) (smallest & 0xff);
    info[2] = (juce::uint8) (largest >> 8);
    info[3] = (juce::uint8) (largest & 0xff);
    return bytes;
}

/** The identity render of the bytes, written to `in`, into `out`, with a minute and 4 GB of
    address space.
*/
velmo::test::ToolResult renderWithinLimits (juce::File const& in, juce::File const& out, juce::MemoryBlock const& bytes)
{
    EXPECT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
    out.deleteFile();
    constexpr int minute = 60000;
    constexpr juce::int64 addressSpace = (juce::int64) 4 << 30;
    return velmo::test::runProgramWithinMemory ({ VELMO_RENDER_TOOL, "--quiet", "--set", "Enable reverb signal=On",
                                                  in.getFullPathName(), out.getFullPathName() },
                                                in.getSiblingFile (in.getFileName() + ".log"), minute, addressSpace);
}

/** The samples a render holds when they are `length` and at most `more` after them; else a
    failure (a render beyond 100 MB is not read back), and -1.
*/
int renderedLengthWithin (char const* name, juce::File const& out, int length, int more)
{
    auto const rendered = out.getSize() > 100 * 1024 * 1024 ? -1 : readFile (out).buffer.getNumSamples();
    if (rendered >= length && rendered <= length + more)
        return rendered;
    ADD_FAILURE() << name << ": " << rendered << " samples rendered (" << out.getSize() << " bytes), not " << length
                  << (more > 0 ? " to " + std::to_string (length + more) : std::string());
    out.deleteFile();
    return -1;
}

/** The first of the first `length` samples of the render that is not the expected one, or -1. */
int firstSampleOutOfPlace (juce::AudioBuffer<float> const& rendered, juce::AudioBuffer<float> const& expected, int length)
{
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            if (std::abs (rendered.getSample (c, i) - expected.getSample (c, i)) > 1.0e-4f)
                return i;
    return -1;
}

/** The offset of the header of the metadata block marked as the last. */
size_t lastMetadataBlockOf (juce::MemoryBlock const& head)
{
    auto const* data = static_cast<juce::uint8 const*> (head.getData());
    size_t at = 4;
    while ((data[at] & 0x80) == 0)
        at += 4 + (((size_t) data[at + 1] << 16) | ((size_t) data[at + 2] << 8) | data[at + 3]);
    return at;
}

} // namespace

TEST_F (RenderInputTest, AFlacWithFramesMissingRenumberedOrDamagedKeepsItsLengthAndPlaces)
{
    // Three seconds of noise, then digital silence from 1.5 s on, in a FLAC from JUCE's encoder.
    // Each row damages it as a cutter, an editor or a bad copy might, with valid checksums where a
    // byte flip could not make them. The render never hangs (a run that outlasts a minute fails),
    // keeps the input's length (nothing cut, nothing padded), has every sample in its place (the
    // input's, or silence where frames are lost) and says what happened.
    constexpr int frames = (int) (3 * sampleRate);
    auto sound = makeSound (frames);
    sound.clear (frames / 2, frames - frames / 2);
    auto const wholeFile = folder.getChildFile ("whole.flac");
    writeFile (wholeFile, sound, 16);
    auto const whole = bytesOf (wholeFile);
    auto const split = splitFlac (whole);

    auto const blockSize = fixedBlockSizeOf (whole);
    ASSERT_GT (blockSize, 0);
    auto const frameCount = (int) split.frames.size();
    ASSERT_EQ (frameCount, (frames + blockSize - 1) / blockSize);
    ASSERT_EQ (split.join(), whole);

    auto const withFrames = [&] (std::vector<juce::MemoryBlock> const& replaced)
    {
        auto changed = split;
        changed.frames = replaced;
        return changed.join();
    };
    auto const frameSpan = [&] (int k)
    { return juce::Range<int> (k * blockSize, std::min (frames, (k + 1) * blockSize)); };

    // A frame in the sound (its loss shows) and one in the silence.
    constexpr int soundFrame = 5;
    auto const silentFrame = frameCount * 3 / 4;
    ASSERT_LT (frameSpan (soundFrame).getEnd(), frames / 2);
    ASSERT_GT (frameSpan (silentFrame).getStart(), frames / 2);

    auto cutOut = split.frames;
    cutOut.erase (cutOut.begin() + soundFrame);
    auto renumberedToNext = split.frames;
    renumberedToNext[soundFrame] = renumbered (split.frames[soundFrame], soundFrame + 1);
    auto flippedInSilence = split.frames;
    auto& flipped = flippedInSilence[(size_t) silentFrame];
    flipped[flipped.getSize() / 2] = (char) (flipped[flipped.getSize() / 2] ^ 0x5a);
    auto badLastCrc = split.frames;
    auto& last = badLastCrc.back();
    last[last.getSize() - 1] = (char) (last[last.getSize() - 1] ^ 0xff);
    constexpr int numberedFrom = 10;   // frames
    auto renumberedFrom = split.frames;
    for (int k = 0; k < frameCount; ++k)
        renumberedFrom[(size_t) k] = renumbered (split.frames[(size_t) k], (juce::uint64) (k + numberedFrom));

    // What the render must hold: the sound with these spans silent.
    auto const expectedWith = [&] (std::vector<juce::Range<int>> const& silent)
    {
        juce::AudioBuffer<float> expected (sound);
        for (auto const& span : silent)
            expected.clear (span.getStart(), span.getLength());
        return expected;
    };

    struct Case
    {
        char const* name;
        juce::MemoryBlock bytes;
        int exitCode;
        std::vector<juce::String> said;                     // after the file's path
        std::vector<char const*> unsaid;
        juce::AudioBuffer<float> expected;
        double rate = sampleRate;
        int length = frames;
        int silentTail = 0;   // at most this many silent samples more
    };
    auto const lost = [&] (int k) { return std::vector<juce::Range<int>> { frameSpan (k) }; };
    auto const lostText = [&] (int k)
    {
        auto const span = frameSpan (k);
        auto const length = juce::String (span.getLength()) + " samples (" + seconds (span.getLength()) + ")";
        return " is damaged: " + length + " are lost (" + length + " at " + seconds (span.getStart())
               + "); they are rendered as silence in their place, so the rest stays aligned";
    };
    auto const numberedText = " are numbered from sample " + juce::String (numberedFrom * blockSize) + " ("
                              + seconds (numberedFrom * blockSize) + ") on, as in a piece cut from a longer stream;"
                              " reading it from its first frame";
    std::vector<Case> const cases {
        { "frame-cut-out.flac", withFrames (cutOut), 0, { lostText (soundFrame) }, { "ends after" },
          expectedWith (lost (soundFrame)) },
        { "frame-cut-out-no-total.flac", withoutTotalSamples (withFrames (cutOut)), 0, { lostText (soundFrame) },
          { "ends after" }, expectedWith (lost (soundFrame)) },
        // The renumbered frame is the one that leaves the sequence its neighbours keep: it takes its
        // place in it, and the next one's number, the same, is said to go back.
        { "frame-renumbered.flac", withFrames (renumberedToNext), 0,
          { " numbers its frames back at " + seconds (frameSpan (soundFrame + 1).getStart()) + " (frame " + juce::String (soundFrame + 1)
            + " after frame " + juce::String (soundFrame + 1) + "); rendering each frame after the one before it" },
          { "ends after", "damaged" }, sound },
        { "byte-flipped-in-silence.flac", withFrames (flippedInSilence), 0, { lostText (silentFrame) }, { "ends after" },
          expectedWith (lost (silentFrame)) },
        { "bad-crc-in-last-frame.flac", withFrames (badLastCrc), 0, { lostText (frameCount - 1) }, { "ends after" },
          expectedWith (lost (frameCount - 1)) },
        // Without a length in STREAMINFO, the damaged end is said, and the render ends where the frames do.
        { "bad-crc-in-last-frame-no-total.flac", withoutTotalSamples (withFrames (badLastCrc)), 0,
          { " is damaged after " + seconds (frameSpan (frameCount - 1).getStart()) + ": what followed its last whole frame is"
            " lost, and its STREAMINFO block gives no length to tell how much; rendering the "
            + seconds (frameSpan (frameCount - 1).getStart()) + " it holds" },
          { "ends after" }, sound, sampleRate, frameSpan (frameCount - 1).getStart() },
        // A header that announces a minute: the damaged end is no longer than its bytes can have held.
        { "bad-crc-in-last-frame-minute-announced.flac", withTotalSamples (withFrames (badLastCrc), (juce::uint64) (60 * sampleRate)),
          0, { " is damaged: ", " ends after " }, {}, expectedWith (lost (frameCount - 1)), sampleRate, frames, blockSize },
        { "numbered-from-later.flac", withFrames (renumberedFrom), 0, { numberedText }, { "ends after", "damaged" }, sound },
        { "numbered-from-later-no-total.flac", withoutTotalSamples (withFrames (renumberedFrom)), 0, { numberedText },
          { "ends after", "damaged" }, sound },
        { "streaminfo-mono.flac", withStreamInfoChannels (whole, 1), 1,
          { ": it announces 1 channel in its STREAMINFO block, but its frames hold 2 channels (the file is damaged)" },
          { "holds no audio", "cut off" }, {} },
        { "streaminfo-44100.flac", withStreamInfoRate (whole, 44100), 0,
          { " announces 44100 Hz in its STREAMINFO block, but its frames give 48000 Hz; rendering it at 44100 Hz" },
          { "damaged" }, sound, 44100.0 },
    };

    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        out.deleteFile();

        constexpr int minute = 60000;
        auto const result = velmo::test::runProgramWithin ({ VELMO_RENDER_TOOL, "--quiet", "--set", "Enable reverb signal=On",
                                                             in.getFullPathName(), out.getFullPathName() },
                                                           folder.getChildFile (juce::String (row.name) + ".log"), minute);
        if (! endedAsTheRowSays (row, result, in, out))
            continue;

        auto const rendered = readFile (out);
        EXPECT_EQ (rendered.sampleRate, row.rate) << row.name;
        auto const renderedLength = rendered.buffer.getNumSamples();
        if (renderedLength < row.length || renderedLength > row.length + row.silentTail)
        {
            ADD_FAILURE() << row.name << ": " << renderedLength << " samples rendered, not " << row.length
                          << (row.silentTail > 0 ? " to " + std::to_string (row.length + row.silentTail) : std::string());
            continue;
        }
        EXPECT_EQ (rendered.buffer.getMagnitude (row.length, renderedLength - row.length), 0.0f) << row.name;
        auto const firstWrong = firstSampleOutOfPlace (rendered.buffer, row.expected, row.length);
        EXPECT_LT (firstWrong, 0) << row.name << ": sample " << firstWrong << " is out of place";
    }
}

TEST_F (RenderInputTest, AFlacWhoseNumbersHeadersOrMetadataDisagreeWithItsBytesRendersWhatTheyHold)
{
    // Three seconds of noise in a FLAC from JUCE's encoder (no frame is silent), and its left
    // channel alone in a mono one. Each row is a FLAC whose frame numbers, block sizes, channels,
    // rates or metadata disagree with what its bytes hold, as encoders, editors and damage leave
    // them. The render holds every sample its whole frames hold, in its place, silence only where
    // frames are lost and no more of it than their bytes can have held, and says what happened;
    // or the file is refused with a message that says what is wrong. Each run has a minute and
    // 4 GB of address space.
    constexpr int frames = (int) (3 * sampleRate);
    auto const sound = makeSound (frames);
    juce::AudioBuffer<float> left (1, frames);
    left.copyFrom (0, 0, sound, 0, 0, frames);
    auto const stereoFile = folder.getChildFile ("whole.flac");
    auto const monoFile = folder.getChildFile ("mono.flac");
    writeFile (stereoFile, sound, 16);
    writeFile (monoFile, left, 16);
    auto const whole = bytesOf (stereoFile);
    auto const split = splitFlac (whole);
    auto const mono = splitFlac (bytesOf (monoFile));

    auto const blockSize = fixedBlockSizeOf (whole);
    ASSERT_GT (blockSize, 0);
    auto const frameCount = (int) split.frames.size();
    ASSERT_EQ (frameCount, (frames + blockSize - 1) / blockSize);
    ASSERT_EQ ((int) mono.frames.size(), frameCount);
    auto const lastLength = frames - (frameCount - 1) * blockSize;
    ASSERT_LT (lastLength, blockSize);

    constexpr int k = 12;   // the frame the rows change
    ASSERT_LT (k + 3, frameCount);
    auto const frameStart = [&] (int i) { return i * blockSize; };
    auto const withFrames = [&] (std::vector<juce::MemoryBlock> const& replaced, juce::MemoryBlock head = {})
    {
        auto changed = split;
        changed.frames = replaced;
        if (head.getSize() > 0)
            changed.head = head;
        return changed.join();
    };
    auto const flippedLast = [] (juce::MemoryBlock frame, size_t at)
    {
        frame[at] = (char) (frame[at] ^ 0x01);
        return frame;
    };

    // The stream info's smallest block size is the short last one's, as one encoder writes it.
    auto const blockSizesDisagree = withStreamInfoBlockSizes (whole, lastLength, blockSize);

    auto everyChecksumFails = split.frames;
    for (auto& frame : everyChecksumFails)
        frame = flippedLast (frame, frame.getSize() - 1);

    auto twoCutOut = split.frames;   // STREAMINFO's length confirms the numbers: the gap is believed
    twoCutOut.erase (twoCutOut.begin() + k, twoCutOut.begin() + k + 2);

    juce::MemoryOutputStream zeros;   // where the frames were, 4 KB of zeros
    zeros << split.head;
    zeros.writeRepeatedByte (0, 4096);
    auto const noFrames = zeros.getMemoryBlock();

    auto frameNumberJumps = split.frames;
    frameNumberJumps[k] = renumbered (split.frames[k], 0x7fffffff);
    auto bySample = split.frames;
    for (int i = 0; i < frameCount; ++i)
        bySample[(size_t) i] = renumbered (split.frames[(size_t) i], (juce::uint64) frameStart (i), true);
    bySample[k] = renumbered (split.frames[k], ((juce::uint64) 1 << 36) - 1, true);

    // From frame k on, every frame is numbered 1000 frames later: 85 s without a byte between, in a
    // file of unknown length.
    constexpr int jump = 1000;
    auto numbersJump = split.frames;
    for (int i = k; i < frameCount; ++i)
        numbersJump[(size_t) i] = renumbered (split.frames[(size_t) i], (juce::uint64) (i + jump));

    auto thenMono = split.frames;
    std::copy (mono.frames.begin() + k, mono.frames.end(), thenMono.begin() + k);

    auto lastHeaderDamaged = split.frames;
    lastHeaderDamaged.back() = flippedLast (lastHeaderDamaged.back(), 4);   // the frame number: the header's CRC-8 fails

    auto rateChanges = split.frames;
    for (int i = k; i < frameCount; ++i)
    {
        auto const& frame = split.frames[(size_t) i];
        auto const rateCode = (juce::uint8) ((static_cast<juce::uint8 const*> (frame.getData())[2] & 0xf0) | 9);   // 44.1 kHz
        rateChanges[(size_t) i] = withHeaderByte (frame, 2, rateCode);
    }

    // A copy of a full frame numbered after the short last one, failing its checksum, and a
    // header that announces 2^35 samples: the damaged end is one frame, at the samples per byte of
    // one frame (the short frame's few bytes give no full frame's samples).
    auto damagedAfterShortLast = split.frames;
    auto extra = renumbered (split.frames[k], (juce::uint64) frameCount);
    damagedAfterShortLast.push_back (flippedLast (extra, extra.getSize() / 2));

    auto const lastBlock = lastMetadataBlockOf (split.head);
    auto noLastBlock = split.head;
    noLastBlock[lastBlock] = (char) (noLastBlock[lastBlock] & 0x7f);
    juce::MemoryOutputStream paddingPastTheEnd;
    paddingPastTheEnd << noLastBlock;
    for (auto const byte : { 0x81, 0xff, 0xff, 0xff })   // the last block: 16 MB of padding
        paddingPastTheEnd.writeByte ((char) byte);

    // What the render must hold.
    auto const lostFrame = [&] (int i)
    {
        juce::AudioBuffer<float> expected (sound);
        expected.clear (frameStart (i), std::min (blockSize, frames - frameStart (i)));
        return expected;
    };
    auto const lostFrames = [&] (int i, int count)
    {
        juce::AudioBuffer<float> expected (sound);
        expected.clear (frameStart (i), count * blockSize);
        return expected;
    };
    juce::AudioBuffer<float> movedOneFrame (2, frames + blockSize);   // one frame of silence at k, the rest after it
    movedOneFrame.clear();
    for (int c = 0; c < 2; ++c)
    {
        movedOneFrame.copyFrom (c, 0, sound, c, 0, frameStart (k));
        movedOneFrame.copyFrom (c, frameStart (k + 1), sound, c, frameStart (k), frames - frameStart (k));
    }
    juce::AudioBuffer<float> leftFromK (sound);
    leftFromK.copyFrom (1, frameStart (k), sound, 0, frameStart (k), frames - frameStart (k));

    struct Case
    {
        char const* name;
        juce::MemoryBlock bytes;
        int exitCode;
        std::vector<juce::String> said;   // after the file's path
        std::vector<char const*> unsaid;
        juce::AudioBuffer<float> expected;
        int silentTail = 0;               // at most this many silent samples more
        int length = frames;
    };
    auto const lostText = [&] (int i)
    {
        auto const length = std::min (blockSize, frames - frameStart (i));
        auto const text = juce::String (length) + " samples (" + seconds (length) + ")";
        return " is damaged: " + text + " are lost (" + text + " at " + seconds (frameStart (i)) + ")";
    };
    std::vector<Case> const cases {
        { "block-sizes-disagree.flac", blockSizesDisagree, 0, {}, { "ends after", "damaged" }, sound },
        { "every-checksum-fails-no-total.flac", withoutTotalSamples (withFrames (everyChecksumFails)), 1,
          { ": none of its frames is whole: " + juce::String (frameCount) + " of them fail their checksum (the file is damaged)" }, { "ends after", "cut off" }, {} },
        { "no-frame-in-its-bytes-no-total.flac", withoutTotalSamples (noFrames), 1,
          { ": it holds no audio: no frame can be read from the 4096 bytes after its metadata (the file is damaged)" }, {}, {} },
        // The frame whose number alone leaves the sequence takes its place in it.
        { "frame-number-jumps-to-2^31-1.flac", withFrames (frameNumberJumps), 0,
          { " numbers its frames back at " + seconds (frameStart (k + 1)) + " (frame " + juce::String (k + 1) + " after frame 2147483647)" },
          { "ends after", "damaged" }, sound },
        { "sample-number-jumps-to-2^36-1.flac", withFrames (bySample), 0,
          { " numbers its frames back at " + seconds (frameStart (k + 1)) + " (sample " + juce::String (frameStart (k + 1))
            + " after sample 68719476735)" },
          { "ends after", "damaged" }, sound },
        { "frames-k-and-k+1-cut-out.flac", withFrames (twoCutOut), 0, { " is damaged: " + juce::String (2 * blockSize) + " samples" },
          { "ends after" }, lostFrames (k, 2) },
        { "numbers-jump-between-adjacent-frames.flac", withoutTotalSamples (withFrames (numbersJump)), 0, { lostText (k) }, {},
          movedOneFrame, 0, frames + blockSize },
        { "stereo-then-mono.flac", withFrames (thenMono), 0,
          { " announces 2 channels in its STREAMINFO block, but its frames from " + seconds (frameStart (k))
            + " on include some that hold 1 channel; rendering them with their last channel on each channel they lack" },
          { "ends after", "damaged" }, leftFromK },
        { "last-frame-header-damaged.flac", withFrames (lastHeaderDamaged), 0, { lostText (frameCount - 1) }, { "ends after" },
          lostFrame (frameCount - 1) },
        { "rate-changes.flac", withFrames (rateChanges), 0,
          { " announces 48000 Hz in its STREAMINFO block, but its frames give 48000 Hz and 44100 Hz; rendering it at 48000 Hz" },
          { "ends after", "damaged" }, sound },
        { "damaged-after-short-last-frame.flac", withTotalSamples (withFrames (damagedAfterShortLast), (juce::uint64) 1 << 35), 0,
          { " is damaged: " }, {}, sound, blockSize + blockSize / 4 },
        { "no-last-metadata-block.flac", withFrames (split.frames, noLastBlock), 1,
          { ": none of its metadata blocks is marked as the last, so its frames cannot be found (the file is damaged)" },
          { "4294967295", "cut off" }, {} },
        { "padding-past-the-end.flac", withFrames (split.frames, paddingPastTheEnd.getMemoryBlock()), 1,
          { ": its metadata blocks run past the end of the file: a block of 16777215 bytes at byte " }, { "4294967295", "cut off" }, {} },
    };

    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        auto const result = renderWithinLimits (in, out, row.bytes);
        if (! endedAsTheRowSays (row, result, in, out))
            continue;

        auto const renderedLength = renderedLengthWithin (row.name, out, row.length, row.silentTail);
        if (renderedLength < 0)
            continue;
        auto const rendered = readFile (out);
        EXPECT_EQ (rendered.sampleRate, sampleRate) << row.name;
        EXPECT_EQ (rendered.buffer.getMagnitude (row.length, renderedLength - row.length), 0.0f) << row.name;
        auto const firstWrong = firstSampleOutOfPlace (rendered.buffer, row.expected, row.length);
        EXPECT_LT (firstWrong, 0) << row.name << ": sample " << firstWrong << " is out of place";
    }
}

namespace
{
/** A FLAC stream as libFLAC's encoder writes it at the given block size (JUCE's writer gives no
    choice of it), 16-bit at the tests' rate, with its length in STREAMINFO.
*/
juce::MemoryBlock encodeFlac (juce::AudioBuffer<float> const& sound, int blockSize)
{
    juce::MemoryOutputStream bytes;
    auto const write = [] (FLAC__StreamEncoder const*, FLAC__byte const buffer[], size_t size, unsigned int, unsigned int, void* data)
    {
        static_cast<juce::MemoryOutputStream*> (data)->write (buffer, size);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    std::vector<FLAC__int32> samples;
    for (int i = 0; i < sound.getNumSamples(); ++i)
        for (int c = 0; c < sound.getNumChannels(); ++c)
            samples.push_back ((FLAC__int32) std::lround (sound.getSample (c, i) * 32767.0f));

    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, (unsigned int) sound.getNumChannels());
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, (unsigned int) sampleRate);
    FLAC__stream_encoder_set_blocksize (encoder, (unsigned int) blockSize);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64) sound.getNumSamples());
    auto const ok = FLAC__stream_encoder_init_stream (encoder, write, nullptr, nullptr, nullptr, &bytes) == FLAC__STREAM_ENCODER_INIT_STATUS_OK
                    && FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (unsigned int) sound.getNumSamples())
                    && FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    EXPECT_TRUE (ok);
    return bytes.getMemoryBlock();
}

/** The sound's samples from `start` on, `length` of them. */
juce::AudioBuffer<float> part (juce::AudioBuffer<float> const& sound, int start, int length)
{
    juce::AudioBuffer<float> piece (sound.getNumChannels(), length);
    for (int c = 0; c < sound.getNumChannels(); ++c)
        piece.copyFrom (c, 0, sound, c, start, length);
    return piece;
}

/** The pieces one after another, with `silence` silent samples before each piece after the first. */
juce::AudioBuffer<float> joined (std::vector<juce::AudioBuffer<float>> const& pieces, int silence = 0)
{
    auto length = 0;
    for (auto const& piece : pieces)
        length += piece.getNumSamples() + (length > 0 ? silence : 0);
    juce::AudioBuffer<float> sound (pieces.front().getNumChannels(), length);
    sound.clear();
    auto at = 0;
    for (auto const& piece : pieces)
    {
        at += at > 0 ? silence : 0;
        for (int c = 0; c < sound.getNumChannels(); ++c)
            sound.copyFrom (c, at, piece, c, 0, piece.getNumSamples());
        at += piece.getNumSamples();
    }
    return sound;
}
} // namespace

TEST_F (RenderInputTest, AFlacIsRenderedInTheOrderItsFramesLieWhateverTheirNumbersSay)
{
    // Two seconds of noise, and another two (the first ones backwards), each in a FLAC from JUCE's
    // encoder. Each row is a FLAC whose frame numbers go back, whose block size changes, that holds
    // junk after a frame of digital silence, or whose STREAMINFO block gives no rate, as `cat`,
    // encoders and damage leave them. The render holds every frame's samples in the order the file
    // holds them, each in its place, silence only where the numbers skip ahead and no more of it
    // than the bytes there can have held, and says what happened. Each run has a minute and 4 GB of
    // address space.
    constexpr int frames = (int) (2 * sampleRate);
    auto const first = makeSound (frames);
    juce::AudioBuffer<float> second (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            second.setSample (c, i, first.getSample (c, frames - 1 - i));
    auto const firstFile = folder.getChildFile ("first.flac");
    auto const secondFile = folder.getChildFile ("second.flac");
    writeFile (firstFile, first, 16);
    writeFile (secondFile, second, 16);
    auto const firstBytes = bytesOf (firstFile);
    auto const secondBytes = bytesOf (secondFile);
    auto const split = splitFlac (firstBytes);
    auto const secondSplit = splitFlac (secondBytes);
    auto const blockSize = fixedBlockSizeOf (firstBytes);
    ASSERT_GT (blockSize, 0);
    auto const frameCount = (int) split.frames.size();
    auto const frameStart = [&] (int i) { return i * blockSize; };

    juce::MemoryOutputStream catBytes;   // cat first.flac second.flac
    catBytes << firstBytes << secondBytes;

    auto startingAgain = split;          // the second stream's frames after the first's, numbered from 0 again
    startingAgain.frames.insert (startingAgain.frames.end(), secondSplit.frames.begin(), secondSplit.frames.end());
    auto const startsAgain = withTotalSamples (startingAgain.join(), (juce::uint64) (2 * frames));

    constexpr int stepBackAt = 10;       // from the 11th frame on, every frame is numbered one less
    auto stepBack = split;
    for (int i = stepBackAt; i < frameCount; ++i)
        stepBack.frames[(size_t) i] = renumbered (split.frames[(size_t) i], (juce::uint64) (i - 1));

    // 1,024-sample frames for the first half second, then 4,096-sample frames, numbered by frame or
    // by sample; STREAMINFO gives both block sizes.
    constexpr int shortBlock = 1024, longBlock = 4096, shortFrames = 24;
    auto const shortPart = splitFlac (encodeFlac (part (first, 0, shortBlock * shortFrames), shortBlock));
    auto const longPart = splitFlac (encodeFlac (part (first, shortBlock * shortFrames, frames - shortBlock * shortFrames), longBlock));
    auto blockSizeChanges = shortPart;
    blockSizeChanges.head = withTotalSamples (withStreamInfoBlockSizes (shortPart.head, shortBlock, longBlock), (juce::uint64) frames);
    auto blockSizeChangesBySample = blockSizeChanges;
    for (size_t i = 0; i < longPart.frames.size(); ++i)
        blockSizeChanges.frames.push_back (renumbered (longPart.frames[i], shortFrames + i));
    for (int i = 0; i < shortFrames; ++i)
        blockSizeChangesBySample.frames[(size_t) i] = renumbered (shortPart.frames[(size_t) i], (juce::uint64) (i * shortBlock), true);
    for (size_t i = 0; i < longPart.frames.size(); ++i)
        blockSizeChangesBySample.frames.push_back (renumbered (longPart.frames[i], shortFrames * shortBlock + i * longBlock, true));

    // Three seconds, the first of them digital silence (a frame of it holds hundreds of samples a
    // byte), 200 KB of junk after frame 20, the frames after it numbered 100,000 frames later, and
    // no length in STREAMINFO.
    constexpr int junkAfter = 20, junkSize = 200 * 1024;
    auto silentStart = makeSound (3 * (int) sampleRate);
    silentStart.clear (0, (int) sampleRate);
    auto const silentStartFile = folder.getChildFile ("silent-start.flac");
    writeFile (silentStartFile, silentStart, 16);
    auto junkAfterSilence = splitFlac (bytesOf (silentStartFile));
    ASSERT_EQ (fixedBlockSizeOf (junkAfterSilence.head), blockSize);
    ASSERT_GT (frameStart (junkAfter), (int) sampleRate);
    for (auto i = (size_t) junkAfter + 1; i < junkAfterSilence.frames.size(); ++i)
        junkAfterSilence.frames[i] = renumbered (junkAfterSilence.frames[i], i + 100000);
    juce::MemoryBlock junk (junkSize);
    std::mt19937 random (17);
    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = (char) (random() & 0xfe);   // no 0xff: no sync code
    junkAfterSilence.frames[(size_t) junkAfter].append (junk.getData(), junk.getSize());
    auto soundRate = 0.0;   // the most samples a byte of the sound's frames holds
    for (auto i = (size_t) (sampleRate / blockSize) + 1; i < junkAfterSilence.frames.size() - 1; ++i)
        soundRate = std::max (soundRate, (double) blockSize / (double) junkAfterSilence.frames[i].getSize());
    auto const junkAllows = blockSize + (int) (junkSize * soundRate) + blockSize;   // a frame, the junk, the frame after it

    struct Case
    {
        char const* name;
        juce::MemoryBlock bytes;
        std::vector<juce::String> said;   // after the file's path
        std::vector<char const*> unsaid;
        juce::AudioBuffer<float> expected;
        int mostSilence = 0;              // silent samples the render may hold after `silenceAfter`, and hold no more
        int silenceAfter = 0;
        int exitCode = 0;
    };
    auto const goesBack = [&] (int at, char const* unit, juce::int64 number, juce::int64 after)
    {
        return " numbers its frames back at " + seconds (at) + " (" + unit + juce::String (number) + " after " + unit + juce::String (after)
               + "); rendering each frame after the one before it, in the order the file holds them";
    };
    auto const both = joined ({ first, second });
    std::vector<Case> const cases {
        { "two-files-joined.flac", catBytes.getMemoryBlock(),
          { " holds the header of another stream (\"fLaC\" and its metadata blocks) among its frames, at byte "
                + juce::String ((int) firstBytes.getSize()) + " (" + seconds (frames) + "); passing over it and rendering the frames after it",
            goesBack (frames, "frame ", 0, frameCount - 1) },
          { "ends after", "damaged" }, both },
        { "numbers-start-again-at-0.flac", startsAgain, { goesBack (frames, "frame ", 0, frameCount - 1) },
          { "ends after", "damaged", "another stream" }, both },
        { "numbers-step-back-from-the-11th-frame.flac", stepBack.join(), { goesBack (frameStart (stepBackAt), "frame ", stepBackAt - 1, stepBackAt - 1) },
          { "ends after", "damaged" }, first },
        { "block-size-changes-numbered-by-frame.flac", blockSizeChanges.join(), {}, { "ends after", "damaged", "back" }, first },
        { "block-size-changes-numbered-by-sample.flac", blockSizeChangesBySample.join(), {}, { "ends after", "damaged", "back" }, first },
        { "junk-after-digital-silence-no-total.flac", withoutTotalSamples (junkAfterSilence.join()), { " is damaged: " }, { "back" }, silentStart,
          junkAllows, frameStart (junkAfter + 1) },
        { "streaminfo-rate-0.flac", withStreamInfoRate (firstBytes, 0),
          { " announces 0 Hz in its STREAMINFO block, but its frames give 48000 Hz; rendering it at 48000 Hz" },
          { "ends after", "damaged" }, first },
    };

    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        auto const result = renderWithinLimits (in, out, row.bytes);
        if (! endedAsTheRowSays (row, result, in, out))
            continue;

        // The expected sound, with as much silence after `silenceAfter` as the render holds beyond its length.
        auto const length = row.expected.getNumSamples();
        auto const renderedLength = renderedLengthWithin (row.name, out, length, row.mostSilence);
        if (renderedLength < 0)
            continue;
        auto const silence = renderedLength - length;
        auto const rendered = readFile (out);
        EXPECT_EQ (rendered.sampleRate, sampleRate) << row.name;
        auto const expected = silence == 0 ? row.expected
                                           : joined ({ part (row.expected, 0, row.silenceAfter),
                                                       part (row.expected, row.silenceAfter, length - row.silenceAfter) }, silence);
        auto const firstWrong = firstSampleOutOfPlace (rendered.buffer, expected, renderedLength);
        EXPECT_LT (firstWrong, 0) << row.name << ": sample " << firstWrong << " is out of place";
        out.deleteFile();
    }
}

namespace
{
/** How far a program has read into a file: the position of its first descriptor open on it, or -1. */
juce::int64 readPosition (pid_t pid, juce::File const& file)
{
    auto const process = "/proc/" + std::to_string (pid);
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator (process + "/fd", error))
    {
        std::error_code linkError;
        if (std::filesystem::read_symlink (entry.path(), linkError).string() != file.getFullPathName().toStdString())
            continue;

        std::ifstream info (process + "/fdinfo/" + entry.path().filename().string());
        std::string field;
        juce::int64 position = -1;
        while (info >> field)
            if (field == "pos:" && info >> position)
                return position;
    }
    return -1;
}
} // namespace

TEST_F (RenderInputTest, OneSignalEndsAFlacRenderInEachPass)
{
    // Three minutes of FLAC with a frame cut out near its middle. One SIGINT or SIGTERM ends the
    // render within ten seconds, with 128 + the signal, no output and no temporary file, whether it
    // lands while the tool surveys the file (its first pass through it, before the learning pass
    // says it begins), or after the cut while it learns the early reflections or renders.
    constexpr int frames = (int) (180 * sampleRate);
    auto const in = folder.getChildFile ("long.flac");
    writeFile (in, makeSound (frames), 16);
    auto split = splitFlac (bytesOf (in));
    auto const blockSize = fixedBlockSizeOf (split.head);
    ASSERT_GT (blockSize, 0);
    ASSERT_EQ ((int) split.frames.size(), (frames + blockSize - 1) / blockSize);
    split.frames.erase (split.frames.begin() + (std::ptrdiff_t) split.frames.size() / 2);
    auto const bytes = split.join();
    ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));

    auto const learning = juce::String ("learning it over the input first");
    enum class Pass { survey, learning, render };
    struct Case { char const* name; Pass pass; int signal; int exitCode; char const* signalName; };
    for (auto const& row : { Case { "survey", Pass::survey, SIGINT, 130, "SIGINT" },
                             Case { "learning", Pass::learning, SIGTERM, 143, "SIGTERM" },
                             Case { "render", Pass::render, SIGINT, 130, "SIGINT" } })
    {
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        auto const log = folder.getChildFile (juce::String (row.name) + ".log");
        juce::StringArray commandLine { VELMO_RENDER_TOOL, "--quiet", "--set", "Enable reverb signal=On" };
        if (row.pass != Pass::render)
            commandLine.addArray ({ "--set", "ER mode=Enabled" });
        commandLine.addArray ({ in.getFullPathName(), out.getFullPathName() });

        // Where the run is: in the pass, and past the cut (a quarter of the file for the survey,
        // whose stop does not depend on the cut).
        auto const where = [&] (pid_t pid)
        {
            auto const learns = log.loadFileAsString().contains (learning);
            // The output's temporary file is made before the input is read; it is written from the
            // render on.
            auto renders = false;
            for (auto const& file : folder.findChildFiles (juce::File::findFiles, false, "*_temp*"))
                renders = renders || file.getSize() > 0;
            auto const position = readPosition (pid, in);
            auto const inPass = row.pass == Pass::survey ? ! learns && position > 0
                              : row.pass == Pass::learning ? learns && ! renders
                                                           : renders;
            auto const past = position > (row.pass == Pass::survey ? in.getSize() / 4 : in.getSize() * 3 / 5);
            return std::make_pair (inPass, inPass && past);
        };

        // The survey is short: a signal sent when it had read a quarter of the file may land after
        // it (the learning line then shows it), and the run is made again. A pass that does not
        // get past the cut within ten seconds is stuck there, and gets the signal then.
        constexpr int tries = 5;
        for (int attempt = 1; attempt <= tries; ++attempt)
        {
            auto const pid = velmo::test::startProgram (commandLine, log);
            ASSERT_GT (pid, 0);

            int exitCode = -1;
            auto const deadline = juce::Time::getMillisecondCounter() + 60000;
            juce::uint32 passSeenAt = 0;
            auto ready = false;
            while (! velmo::test::programHasEnded (pid, exitCode, false) && juce::Time::getMillisecondCounter() < deadline)
            {
                auto const [inPass, past] = where (pid);
                passSeenAt = inPass && passSeenAt == 0 ? juce::Time::getMillisecondCounter() : passSeenAt;
                if ((ready = past || (inPass && juce::Time::getMillisecondCounter() - passSeenAt > 10000)))
                    break;
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            if (! ready)
            {
                if (velmo::test::programEndsWithin (pid, exitCode, 0))
                    ADD_FAILURE() << row.name << ": the tool ended (" << exitCode << ") before the pass was seen";
                else
                    ADD_FAILURE() << row.name << ": the pass was not seen within a minute";
                FAIL() << log.loadFileAsString();
            }

            ::kill (pid, row.signal);
            constexpr int promptly = 10000;
            auto const ended = velmo::test::programEndsWithin (pid, exitCode, promptly);
            auto const printed = log.loadFileAsString();
            ASSERT_TRUE (ended) << row.name << ": still running ten seconds after " << row.signalName << "\n" << printed;
            EXPECT_EQ (exitCode, row.exitCode) << row.name << "\n" << printed;
            EXPECT_TRUE (printed.contains (juce::String ("Interrupted by ") + row.signalName + ": " + out.getFullPathName()
                                           + " was not written")) << row.name << "\n" << printed;
            EXPECT_FALSE (out.exists()) << row.name;
            EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").isEmpty()) << row.name;

            if (row.pass != Pass::survey || ! printed.contains (learning))
                break;
            EXPECT_LT (attempt, tries) << "the signal never landed in the survey";
        }
    }
    in.deleteFile();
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

namespace
{
constexpr int headerTestFrames = 55200;   // 1.15 s at 48 kHz

/** A 440 Hz sine at 0.32 of full scale as the integer steps of `bits`-bit samples. */
std::vector<int> sineSteps (int bits)
{
    std::vector<int> steps (headerTestFrames);
    auto const fullScale = std::ldexp (1.0, bits - 1);
    for (int i = 0; i < headerTestFrames; ++i)
        steps[(size_t) i] = (int) std::lround (0.32 * fullScale * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate));
    return steps;
}

/** The sine's steps as the samples a reader should give: left-justified in their bytes, the bits
    below being zero, a sample of `bits` is its steps over 2^(bits - 1).
*/
juce::AudioBuffer<float> sineSound (int bits)
{
    auto const steps = sineSteps (bits);
    juce::AudioBuffer<float> sound (1, headerTestFrames);
    for (int i = 0; i < headerTestFrames; ++i)
        sound.setSample (0, i, (float) std::ldexp ((double) steps[(size_t) i], 1 - bits));
    return sound;
}

/** The header of a mono WAV or AIFF of the sine, as a row gives it (makeHeaderWav and
    makeHeaderAiff write the sine's `sampleBits`-bit steps left-justified in `container` bits).
*/
struct Header
{
    int channels = 1;                 // as the header gives it
    bool stereo = false;              // the sine in both channels of a stereo file (then `channels` is not written)
    int bits = 16;                    // as the header gives it
    int container = 16;               // the bits a sample takes
    int formatCode = 1;               // WAV: 1 integer, 3 floating point
    int fmtSize = 16;                 // WAV: 18 with an empty extension, 40 extensible (then with this mask); others padded with zeros
    juce::uint32 channelMask = 4;
    int bytesPerSecond = 0;           // WAV: 0 for the rate times the frame's bytes
    std::optional<juce::uint64> rf64DataSize;   // an RF64 with this data size in its "ds64" chunk
    juce::uint32 frames = headerTestFrames;     // AIFF: the sample frames the COMM chunk gives
    bool soundFirst = false;          // AIFF: the SSND chunk before the COMM chunk
    juce::uint32 soundOffset = 0;     // AIFF: the offset of the first sample the SSND chunk gives
    char const* compression = nullptr;   // AIFF-C: this compression type ("sowt" little-endian, "fl32" floating point)
};

/** The default header, changed as a row says. */
template <typename Change>
Header header (Change&& change)
{
    Header h;
    change (h);
    return h;
}

void writeSamples (juce::MemoryOutputStream& out, Header const& header, int bits, bool littleEndian)
{
    auto const bytes = header.container / 8;
    auto const floatingPoint = bytes == 4 && (header.formatCode == 3 || (header.compression != nullptr && std::strcmp (header.compression, "fl32") == 0));
    for (auto const step : sineSteps (bits))
    {
        // An 8-bit WAV's samples are unsigned.
        auto const value = (juce::uint32) step << (header.container - bits);
        auto sample = littleEndian && bytes == 1 ? value + 0x80 : value;
        if (floatingPoint)
        {
            auto const number = (float) std::ldexp ((double) step, 1 - bits);
            std::memcpy (&sample, &number, sizeof (sample));
        }
        for (int channel = 0; channel < (header.stereo ? 2 : 1); ++channel)
            for (int b = 0; b < bytes; ++b)
                out.writeByte ((char) (sample >> (8 * (littleEndian ? b : bytes - 1 - b))));
    }
}

juce::MemoryBlock makeHeaderWav (Header const& header, int sampleBits)
{
    auto const frameBytes = header.container / 8 * (header.stereo ? 2 : 1);
    auto const dataSize = headerTestFrames * frameBytes;
    auto const rf64 = header.rf64DataSize.has_value();
    auto const ds64Size = rf64 ? 8 + 28 : 0;
    auto const paddedFmtSize = header.fmtSize + (header.fmtSize & 1);

    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (rf64 ? -1 : 4 + ds64Size + 8 + paddedFmtSize + 8 + dataSize);
    out.write ("WAVE", 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (4 + ds64Size + 8 + paddedFmtSize + 8 + dataSize);
        out.writeInt64 ((juce::int64) *header.rf64DataSize);
        out.writeInt64 (headerTestFrames);
        out.writeInt (0);   // no table
    }
    out.write ("fmt ", 4);
    out.writeInt (header.fmtSize);
    out.writeShort ((short) (header.fmtSize == 40 ? 0xfffe : header.formatCode));
    out.writeShort ((short) (header.stereo ? 2 : header.channels));
    out.writeInt ((int) sampleRate);
    out.writeInt (header.bytesPerSecond != 0 ? header.bytesPerSecond : (int) sampleRate * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) header.bits);
    if (header.fmtSize >= 18)
        out.writeShort ((short) (header.fmtSize - 18));   // the size of what follows
    if (header.fmtSize == 40)
        writeWavExtension (out, header.bits, header.channelMask, header.formatCode);
    else
        out.writeRepeatedByte (0, (size_t) (paddedFmtSize - (header.fmtSize >= 18 ? 18 : 16)));   // what follows, and an odd chunk's pad byte
    out.write ("data", 4);
    out.writeInt (rf64 ? -1 : dataSize);
    writeSamples (out, header, sampleBits, true);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeHeaderAiff (Header const& header, int sampleBits)
{
    auto const dataSize = headerTestFrames * header.container / 8;
    juce::MemoryOutputStream comm, ssnd;
    comm.write ("COMM", 4);
    comm.writeIntBigEndian (header.compression != nullptr ? 18 + 4 + 2 : 18);
    comm.writeShortBigEndian ((short) header.channels);
    comm.writeIntBigEndian ((int) header.frames);
    comm.writeShortBigEndian ((short) header.bits);
    for (auto const byte : { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 })   // 48000 as an 80-bit float
        comm.writeByte ((char) byte);
    if (header.compression != nullptr)
    {
        comm.write (header.compression, 4);
        comm.writeShort (0);   // an empty name, padded to even
    }
    ssnd.write ("SSND", 4);
    ssnd.writeIntBigEndian (8 + dataSize);
    ssnd.writeIntBigEndian ((int) header.soundOffset);
    ssnd.writeIntBigEndian (0);   // the block size
    writeSamples (ssnd, header, sampleBits, header.compression != nullptr && std::strcmp (header.compression, "sowt") == 0);

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + comm.getDataSize() + ssnd.getDataSize()));
    out.write (header.compression != nullptr ? "AIFC" : "AIFF", 4);
    auto const& first = header.soundFirst ? ssnd : comm;
    auto const& second = header.soundFirst ? comm : ssnd;
    out.write (first.getData(), first.getDataSize());
    out.write (second.getData(), second.getDataSize());
    return out.getMemoryBlock();
}

/** A WAV with a chunk of this name after its audio, whose header gives `sizeGiven` and of which
    the file holds `body`; the RIFF chunk's size covers the file.
*/
juce::MemoryBlock withChunkAfter (juce::MemoryBlock const& wav, char const* name, juce::uint32 sizeGiven, juce::MemoryBlock const& body)
{
    juce::MemoryOutputStream out;
    out.write (wav.getData(), wav.getSize());
    out.write (name, 4);
    out.writeInt ((int) sizeGiven);
    out.write (body.getData(), body.getSize());
    auto bytes = out.getMemoryBlock();
    auto const riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
    bytes.copyFrom (&riffSize, 4, 4);
    return bytes;
}

/** Where makeHeaderAiff writes the FORM's size, and the SSND chunk's after the COMM chunk's end. */
constexpr int formSizeAt = 4, commEnd = 12 + 8 + 18, soundSizeAt = commEnd + 4;

/** An AIFF with this big-endian number at this place. */
juce::MemoryBlock withNumberAt (juce::MemoryBlock aiff, int at, juce::uint32 value)
{
    auto const bigEndian = juce::ByteOrder::swapIfLittleEndian (value);
    aiff.copyFrom (&bigEndian, at, 4);
    return aiff;
}

/** An AIFF with this chunk after its COMM chunk, and the FORM's size counting it. */
juce::MemoryBlock withChunkAfterComm (juce::MemoryBlock const& aiff, juce::MemoryBlock const& chunk)
{
    juce::MemoryBlock bytes (aiff.getData(), commEnd);
    bytes.append (chunk.getData(), chunk.getSize());
    bytes.append (aiff.begin() + commEnd, aiff.getSize() - (size_t) commEnd);
    return withNumberAt (bytes, formSizeAt, (juce::uint32) bytes.getSize() - 8);
}

/** Where makeHeaderWav writes the "data" chunk after a "fmt " chunk of 16 bytes. */
constexpr int wavDataAt = 12 + 8 + 16;

/** A WAV whose RIFF size covers the file. */
juce::MemoryBlock withRiffSizeOfFile (juce::MemoryBlock wav)
{
    return withLittleEndianInt (wav, 4, (juce::uint32) wav.getSize() - 8);
}

/** A WAV with these bytes (a chunk) before its "data" chunk. */
juce::MemoryBlock withBeforeData (juce::MemoryBlock const& wav, juce::MemoryBlock const& chunk)
{
    juce::MemoryBlock bytes (wav.getData(), wavDataAt);
    bytes.append (chunk.getData(), chunk.getSize());
    bytes.append (wav.begin() + wavDataAt, wav.getSize() - (size_t) wavDataAt);
    return withRiffSizeOfFile (bytes);
}

/** A WAV with `count` ten-byte "LIST" chunks, half before its "data" chunk and half after it. */
juce::MemoryBlock withListChunksAround (juce::MemoryBlock const& wav, int count)
{
    juce::MemoryOutputStream lists;
    for (int i = 0; i < count / 2; ++i)
    {
        lists.write ("LIST", 4);
        lists.writeInt (10);
        lists.write ("INFOabcdef", 10);
    }
    juce::MemoryOutputStream out;
    out.write (wav.getData(), wavDataAt);
    out.write (lists.getData(), lists.getDataSize());
    out.write (wav.begin() + wavDataAt, wav.getSize() - (size_t) wavDataAt);
    out.write (lists.getData(), lists.getDataSize());
    return withRiffSizeOfFile (out.getMemoryBlock());
}

/** A WAV whose "data" chunk gives a size of 0, and whose first audio bytes read as the header of a
    chunk that reaches the file's end.
*/
juce::MemoryBlock withAudioReadingAsAChunk (juce::MemoryBlock wav)
{
    wav = withLittleEndianInt (wav, wavDataAt + 4, 0);
    wav.copyFrom ("abcd", wavDataAt + 8, 4);
    return withLittleEndianInt (wav, wavDataAt + 12, (juce::uint32) wav.getSize() - wavDataAt - 16);
}

/** A WAV with its "data" chunk before its "fmt " chunk. */
juce::MemoryBlock withDataBeforeFormat (juce::MemoryBlock const& wav)
{
    juce::MemoryBlock bytes (wav.getData(), 12);
    bytes.append (wav.begin() + wavDataAt, wav.getSize() - (size_t) wavDataAt);
    bytes.append (wav.begin() + 12, (size_t) wavDataAt - 12);
    return bytes;
}

/** Runs the tool as runTool does, but ends it after a minute and with half a gigabyte of address
    space: a render that hangs fails the test (exit code -2) instead of stalling it, and one that
    would take the machine's memory fails to get it.
*/
velmo::test::ToolResult runToolWithin (juce::StringArray arguments, juce::File const& log)
{
    arguments.insert (0, VELMO_RENDER_TOOL);
    constexpr juce::int64 addressSpace = juce::int64 (512) << 20;
    auto result = velmo::test::runProgramWithinMemory (arguments, log, 60000, addressSpace);
    if (result.exitCode == -2)
        result.output = "the tool did not end within a minute\n" + result.output;
    return result;
}
} // namespace

TEST_F (RenderInputTest, AStopSignalEndsALongWalkOfTheChunks)
{
    // The sine followed by 16 GB of zero bytes (no disk space), which the walk of the chunks takes
    // 8 bytes at a time: a SIGTERM once the walk is past the audio ends the tool within ten
    // seconds, long before the walk would end, with 143, no output and no temporary file.
    auto const sine = makeHeaderWav (Header(), 16);
    auto const in = folder.getChildFile ("zeros-16GB-after.wav");
    auto const out = folder.getChildFile ("out.wav");
    auto const log = folder.getChildFile ("out.log");
    ASSERT_TRUE (in.replaceWithData (sine.getData(), sine.getSize()));
    std::filesystem::resize_file (in.getFullPathName().toStdString(), std::uintmax_t (16) << 30);

    auto const pid = velmo::test::startProgram ({ VELMO_RENDER_TOOL, "--quiet", in.getFullPathName(), out.getFullPathName() }, log);
    ASSERT_GT (pid, 0);
    int exitCode = -1;
    auto const deadline = juce::Time::getMillisecondCounter() + 60000;
    while (readPosition (pid, in) <= (juce::int64) sine.getSize() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (velmo::test::programHasEnded (pid, exitCode, false))
            FAIL() << "the tool ended (" << exitCode << ") before its walk was seen past the audio\n" << log.loadFileAsString();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ::kill (pid, SIGTERM);
    auto const ended = velmo::test::programEndsWithin (pid, exitCode, 10000);
    auto const printed = log.loadFileAsString();
    in.deleteFile();
    ASSERT_TRUE (ended) << "still running ten seconds after SIGTERM\n" << printed;
    EXPECT_EQ (exitCode, 143) << printed;
    EXPECT_TRUE (printed.contains ("Interrupted by SIGTERM: " + out.getFullPathName() + " was not written")) << printed;
    EXPECT_FALSE (out.exists());
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").isEmpty());
}

TEST_F (RenderInputTest, AHeaderNoReaderCanTakeIsRefusedNamingTheField)
{
    // Each row is a WAV or AIFF whose header gives a channel count, a sample size or a rate that no
    // reader can take, that is cut inside its format chunk, or whose samples' format cannot be told
    // (they come before it, or a second format chunk gives another). Its reader would divide by
    // zero, read no bytes a pass for ever, write silence or noise, or call the file "not a WAV";
    // the tool refuses it, naming the field and its value, within a minute and without a crash,
    // and leaves no output.
    auto const aiff = [] (Header const& h) { return makeHeaderAiff (h, h.container); };
    auto const wav = [] (Header const& h) { return makeHeaderWav (h, h.container); };
    auto const damaged = [] (char const* chunk, juce::String const& what, char const* kind)
    {
        return "Cannot read {}: its \"" + juce::String (chunk) + "\" chunk gives " + what + ", which no " + kind + " file has; the file is damaged";
    };

    Header wavWithExtension;
    wavWithExtension.fmtSize = 18;
    auto const cutInFmt = firstBytes (wav (wavWithExtension), 12 + 8 + 10);

    struct Case { char const* name; juce::MemoryBlock bytes; juce::String message; };
    std::vector<Case> const cases {
        { "bits-0-sound-first.aiff", aiff (header ([] (Header& h) { h.bits = 0; h.container = 8; h.soundFirst = true; })), damaged ("COMM", "a sample size of 0 bits", "AIFF") },
        { "bits-60000-sound-first.aiff", aiff (header ([] (Header& h) { h.bits = 60000; h.soundFirst = true; })), damaged ("COMM", "a sample size of 60000 bits", "AIFF") },
        { "bits-60000.aiff", aiff (header ([] (Header& h) { h.bits = 60000; })), damaged ("COMM", "a sample size of 60000 bits", "AIFF") },
        { "channels-65535.aiff", aiff (header ([] (Header& h) { h.channels = 65535; })), "Cannot process {}: it has 65535 channels, and 1 to 14 are supported" },
        { "bits-0.wav", wav (header ([] (Header& h) { h.bits = 0; })), damaged ("fmt ", "a sample size of 0 bits", "WAV") },
        { "float-16.wav", wav (header ([] (Header& h) { h.formatCode = 3; })), damaged ("fmt ", "16-bit floating-point samples", "WAV") },
        { "float-16-extensible.wav", wav (header ([] (Header& h) { h.formatCode = 3; h.fmtSize = 40; })), damaged ("fmt ", "16-bit floating-point samples", "WAV") },
        { "channels-65535.wav", wav (header ([] (Header& h) { h.channels = 65535; })), "Cannot process {}: it has 65535 channels, and 1 to 14 are supported" },
        // A depth beyond 64 bits the WAV reader takes from the data rate: 3 bytes a frame of 2 channels.
        { "depth-from-rate.wav", wav (header ([] (Header& h) { h.channels = 2; h.bits = 65535; h.bytesPerSecond = 3 * (int) sampleRate; })),
          "Cannot read {}: it has 12-bit samples, which the tool does not read; convert it to 16-bit or 24-bit" },
        // ... and of 1 byte a frame of 10 channels: no bits a sample.
        { "depth-from-rate-0.wav", wav (header ([] (Header& h) { h.channels = 10; h.bits = 65535; h.bytesPerSecond = (int) sampleRate; })),
          "Cannot read {}: it has 0-bit samples, which the tool does not read; convert it to 16-bit or 24-bit" },
        { "cut-inside-fmt-18.wav", cutInFmt, "Cannot process {}: it holds no audio (it has no \"data\" chunk; the file is cut off or damaged)" },
        // The AIFF reader takes an offset from 2^31 on for a negative one.
        { "sound-offset-2^31.aiff", aiff (header ([] (Header& h) { h.soundOffset = 0x80000000u; })),
          "Cannot read {}: its \"SSND\" chunk gives an offset of 2147483648 bytes to its first sample, beyond the chunk's end; the file is damaged" },
        // A COMM chunk that gives no frames, and the file cut before the SSND chunk's first sample.
        { "frames-0-cut-before-sound.aiff", firstBytes (aiff (header ([] (Header& h) { h.frames = 0; })), commEnd + 8 + 8),
          "Cannot process {}: it holds no audio, although its header announces 1.15 s (the file is cut off)" },
        // Samples before the format that says how they were written, and two formats that differ:
        // which one the samples are in cannot be told.
        { "data-before-fmt.wav", withDataBeforeFormat (wav (Header())),
          "Cannot read {}: its \"data\" chunk comes before its \"fmt \" chunk, which no WAV file has; the file is damaged" },
        { "second-fmt-8-bit-after-data.wav",
          withChunkAfter (wav (Header()), "fmt ", 16, juce::MemoryBlock (wav (header ([] (Header& h) { h.bits = 8; h.container = 8; })).begin() + 12 + 8, 16)),
          "Cannot read {}: it has two \"fmt \" chunks that give different formats, which no WAV file has; the file is damaged" },
        { "sound-offset-2^32-253-size-unknown.aiff",
          withNumberAt (aiff (header ([] (Header& h) { h.soundOffset = 0xffffff03u; })), soundSizeAt, 0xffffffffu),
          "Cannot read {}: its \"SSND\" chunk gives an offset of 4294967043 bytes to its first sample, beyond the end of the file; the file is damaged" },
        // 24-bit samples whose block align gives 4-byte slots and whose byte rate gives 3 bytes:
        // which of the two they lie in cannot be told.
        { "bits-24-block-align-8-byte-rate-6.wav",
          wav (header ([] (Header& h) { h.stereo = true; h.bits = 24; h.container = 32; h.bytesPerSecond = 6 * (int) sampleRate; })),
          "Cannot read {}: its \"fmt \" chunk gives 2 channels of 24-bit samples, which take 6 bytes a frame, but a block align of 8 bytes"
          " and a byte rate of 288000 bytes a second at 48000 Hz; whether its samples lie in 6 or 8 bytes a frame cannot be told" },
        // A data size of 0 and audio whose first bytes read as a chunk up to the end: it may be
        // empty, or its size may never have been written. Never an empty render.
        { "data-size-0-audio-reads-as-a-chunk.wav", withAudioReadingAsAChunk (wav (Header())),
          "Cannot read {}: its \"data\" chunk gives a size of 0, and the 110400 bytes after it read as further chunks" },
        { "data-holds-less-than-a-frame.wav", firstBytes (withLittleEndianInt (wav (Header()), wavDataAt + 4, 1), wavDataAt + 8 + 1),
          "Cannot process {}: it holds no audio: its \"data\" chunk holds 1 byte of samples, less than one sample frame of 2 bytes" },
    };

    auto const out = folder.getChildFile ("out.wav");
    auto const log = folder.getChildFile ("out.log");
    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));

        auto const result = runToolWithin ({ "--quiet", in.getFullPathName(), out.getFullPathName() }, log);
        EXPECT_EQ (result.exitCode, 1) << row.name << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (row.message.replace ("{}", in.getFullPathName()))) << row.name << "\n" << result.output;
        EXPECT_FALSE (out.exists()) << row.name;
        out.deleteFile();
    }
}

TEST_F (RenderInputTest, SoundBehindAnUnusualHeaderIsRenderedNotSilence)
{
    // Each row is a mono WAV or AIFF of a sine at 0.32 of full scale whose header its reader would
    // misread: a depth that is not a whole number of bytes (stored left-justified in the bytes that
    // hold it), a COMM chunk that gives no frames, a channel mask its reader would overflow on, an
    // RF64 data size far beyond the file, a metadata chunk whose size runs gigabytes beyond the
    // file (its reader would allocate that much and, for sampler loops, build tens of millions of
    // entries) or which is cut inside its cue labels (its reader would read at the end of the file
    // for ever), an SSND chunk after the end the FORM's size gives or after a format version its
    // reader does not know, a chunk of size 0 before the audio (the WAV reader stops there), a
    // data or SSND size of 0 or an AIFF frame count of 2^31 (what a recorder that never finished
    // leaves). The render (identity settings) is the sine sample for sample, as loud as the input
    // and as long as the file holds it; a header that lies about the length is said.
    auto const warning = [] (juce::String const& text) { return "nerova-render: warning: {} " + text; };
    auto const endsAfter = [&] (juce::int64 announced)
    {
        return warning ("ends after 1.15 s of the " + seconds (announced) + " its header announces; rendering the 1.15 s it holds");
    };

    auto const sineWav = makeHeaderWav (Header(), 16);
    auto const sineAiff = makeHeaderAiff (Header(), 16);
    auto const zeros = [] (size_t count) { return juce::MemoryBlock (count, true); };
    auto const zeroSizeChunk = [] (char const* name)
    {
        juce::MemoryBlock chunk (8, true);
        chunk.copyFrom (name, 0, 4);
        return chunk;
    };
    juce::MemoryBlock samplerLoops (36, true);
    samplerLoops[28] = samplerLoops[29] = samplerLoops[30] = (char) 0xff;   // the count of loops
    juce::MemoryOutputStream cutLabels;
    cutLabels.write ("adtllabl", 8);
    cutLabels.writeInt (20);
    cutLabels.writeInt (1);
    cutLabels.write ("Cue", 3);
    constexpr int commChunkSize = 8 + 18;
    juce::MemoryOutputStream unknownVersion;
    unknownVersion.write ("FVER", 4);
    unknownVersion.writeIntBigEndian (4);
    unknownVersion.writeIntBigEndian (1);

    struct Case { char const* name; juce::MemoryBlock bytes; int bits; juce::String message; juce::int64 zerosAfter = 0; };
    std::vector<Case> const cases {
        { "bext-4GB.wav", withChunkAfter (sineWav, "bext", 0xfffffff0u, zeros (602)), 16, {} },
        { "cue-4GB.wav", withChunkAfter (sineWav, "cue ", 0xffffffffu, zeros (28)), 16, {} },
        { "smpl-1.6GB.wav", withChunkAfter (sineWav, "smpl", 0x60000000u, samplerLoops), 16, {} },
        { "inst-4GB.wav", withChunkAfter (sineWav, "inst", 0xfffffff0u, zeros (8)), 16, {} },
        { "cut-in-cue-labels.wav", withChunkAfter (sineWav, "LIST", 1000, cutLabels.getMemoryBlock()), 16, {} },
        { "sound-after-form.aiff", withNumberAt (sineAiff, formSizeAt, 4 + commChunkSize), 16, {} },
        { "version-1-before-sound.aiff", withChunkAfterComm (sineAiff, unknownVersion.getMemoryBlock()), 16, {} },
        { "bits-12.wav", makeHeaderWav (header ([] (Header& h) { h.bits = 12; }), 12), 12, {} },
        { "bits-20.wav", makeHeaderWav (header ([] (Header& h) { h.bits = 20; h.container = 24; }), 20), 20, {} },
        { "bits-12-extensible.wav", makeHeaderWav (header ([] (Header& h) { h.bits = 12; h.fmtSize = 40; }), 12), 12, {} },
        { "bits-4.wav", makeHeaderWav (header ([] (Header& h) { h.bits = 4; h.container = 8; }), 4), 4, {} },
        { "bits-12.aiff", makeHeaderAiff (header ([] (Header& h) { h.bits = 12; }), 12), 12, {} },
        { "bits-4-sound-first.aiff", makeHeaderAiff (header ([] (Header& h) { h.bits = 4; h.container = 8; h.soundFirst = true; }), 4), 4, {} },
        { "mask-80000000.wav", makeHeaderWav (header ([] (Header& h) { h.fmtSize = 40; h.channelMask = 0x80000000u; }), 16), 16, {} },
        { "frames-0.aiff", makeHeaderAiff (header ([] (Header& h) { h.frames = 0; }), 16), 16,
          warning ("holds 1.15 s although its header announces no samples; rendering the 1.15 s it holds") },
        { "frames-0-sound-first.aiff", makeHeaderAiff (header ([] (Header& h) { h.frames = 0; h.soundFirst = true; }), 16), 16,
          warning ("holds 1.15 s although its header announces no samples; rendering the 1.15 s it holds") },
        // A chunk of size 0 before the audio, at which the WAV reader stops walking; sizes that a
        // recorder which never finished leaves at 0; a frame count the AIFF reader takes for a
        // negative one.
        { "fact-size-0-before-data.wav", withBeforeData (sineWav, zeroSizeChunk ("fact")), 16, {} },
        { "data-size-0.wav", withLittleEndianInt (sineWav, wavDataAt + 4, 0), 16,
          warning ("holds 1.15 s although its header announces no samples; rendering the 1.15 s it holds") },
        { "sound-size-0.aiff", withNumberAt (sineAiff, soundSizeAt, 0), 16, {} },
        { "frames-2^31.aiff", makeHeaderAiff (header ([] (Header& h) { h.frames = 0x80000000u; }), 16), 16, endsAfter ((juce::int64) 1 << 31) },
        { "rf64-2^50.wav", makeHeaderWav (header ([] (Header& h) { h.rf64DataSize = juce::uint64 (1) << 50; }), 16), 16, endsAfter ((juce::int64) 1 << 49) },
        { "rf64-2^63.wav", makeHeaderWav (header ([] (Header& h) { h.rf64DataSize = (juce::uint64 (1) << 63) - 2; }), 16), 16,
          endsAfter (((juce::int64) 1 << 62) - 1) },
        // Format chunks of odd sizes, padded; 24-bit samples in 4-byte slots, as the block align and
        // the byte rate give them under a plain format; little-endian and floating-point AIFF-C.
        { "fmt-17.wav", makeHeaderWav (header ([] (Header& h) { h.fmtSize = 17; }), 16), 16, {} },
        { "fmt-19.wav", makeHeaderWav (header ([] (Header& h) { h.fmtSize = 19; }), 16), 16, {} },
        { "fmt-21.wav", makeHeaderWav (header ([] (Header& h) { h.fmtSize = 21; }), 16), 16, {} },
        { "bits-24-in-4-bytes-stereo.wav", makeHeaderWav (header ([] (Header& h) { h.stereo = true; h.bits = 24; h.container = 32; }), 24), 24, {} },
        { "sowt.aifc", makeHeaderAiff (header ([] (Header& h) { h.compression = "sowt"; }), 16), 16, {} },
        { "fl32.aifc", makeHeaderAiff (header ([] (Header& h) { h.compression = "fl32"; h.bits = 32; h.container = 32; }), 24), 24, {} },
        // Chunk floods, within half a gigabyte of address space and a minute: four million small
        // metadata chunks around the audio, a gigabyte of zero bytes (no disk space) after it.
        { "list-4M-around.wav", withListChunksAround (sineWav, 4000000), 16, {} },
        { "zeros-1GB-after.wav", sineWav, 16, {}, juce::int64 (1) << 30 },
    };

    auto const log = folder.getChildFile ("out.log");
    for (auto const& row : cases)
    {
        auto const in = folder.getChildFile (row.name);
        auto const out = folder.getChildFile (juce::String (row.name) + "-out.wav");
        ASSERT_TRUE (in.replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        if (row.zerosAfter > 0)
            std::filesystem::resize_file (in.getFullPathName().toStdString(), row.bytes.getSize() + (std::uintmax_t) row.zerosAfter);

        auto const result = runToolWithin ({ "--quiet", "--set", "Enable reverb signal=On", in.getFullPathName(), out.getFullPathName() }, log);
        in.deleteFile();
        EXPECT_EQ (result.exitCode, 0) << row.name << "\n" << result.output;
        if (row.message.isEmpty())
            EXPECT_FALSE (result.output.contains ("warning")) << row.name << "\n" << result.output;
        else
            EXPECT_TRUE (result.output.contains (row.message.replace ("{}", in.getFullPathName()))) << row.name << "\n" << result.output;

        auto const sound = sineSound (row.bits);
        auto const rendered = readFile (out).buffer;
        if (rendered.getNumSamples() != headerTestFrames)
        {
            ADD_FAILURE() << row.name << ": " << rendered.getNumSamples() << " samples rendered of " << headerTestFrames;
            continue;
        }
        EXPECT_NEAR (rendered.getMagnitude (0, 0, headerTestFrames), sound.getMagnitude (0, 0, headerTestFrames), 1.0e-4f) << row.name;
        auto largestDifference = 0.0f;
        for (int i = 0; i < headerTestFrames; ++i)
            largestDifference = std::max (largestDifference, std::abs (rendered.getSample (0, i) - sound.getSample (0, i)));
        EXPECT_LT (largestDifference, 1.0e-4f) << row.name;
    }
}
