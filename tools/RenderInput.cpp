// The render tool's input checks: what a file really holds, and encodings it does not read.

#include "RenderInput.h"

#include "RenderFailure.h"
#include "RenderFlacReader.h"
#include "RenderStop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace velmo::render
{
/** Why a file cannot be opened for reading, or nothing when it can. */
std::optional<std::string> whyUnreadable (GivenPath const& file)
{
    if (file.isDirectory())
        return std::string ("it is a folder, not a file");
    if (! file.exists())
        return std::string ("no such file");
    if (! file.hasReadAccess())
        return std::string ("no permission to read it");

    // A pipe would block the open until something writes to it, and neither a pipe nor a device
    // can be read the way the audio readers need (they seek).
    struct stat info {};
    if (::stat (file.getBytes(), &info) == 0 && ! S_ISREG (info.st_mode))
        return std::string ("it is not a regular file (a pipe or a device); give an audio file");
    return std::nullopt;
}

namespace
{
/** A WAV's or AIFF's bytes read through a window of 64 KB, so that a walk over many small chunks
    reads the file in large pieces, not a few bytes a call.
*/
class FileWindow
{
public:
    explicit FileWindow (GivenPath const& file) : stream (file)
    {
        total = stream.openedOk() ? (juce::uint64) std::max<juce::int64> (0, stream.getTotalLength()) : 0;
    }

    juce::uint64 size() const noexcept { return total; }

    /** Copies up to `count` bytes (at most a header's or a format chunk's) from `position` on, as far
        as the file holds them; returns how many.
    */
    size_t read (juce::uint64 position, char* destination, size_t count)
    {
        if (position >= total)
            return 0;
        count = (size_t) std::min<juce::uint64> (count, total - position);
        if (position < start || position + count > start + held)
        {
            start = position;
            held = 0;
            if (stream.setPosition ((juce::int64) position))
                held = (size_t) std::max (0, stream.read (window.data(), (int) window.size()));
        }
        count = (size_t) std::min<juce::uint64> (count, start + held - position);
        std::memcpy (destination, window.data() + (position - start), count);
        return count;
    }

private:
    PathInputStream stream;
    juce::uint64 total = 0;
    std::vector<char> window = std::vector<char> (size_t (1) << 16);
    juce::uint64 start = 0;   // the file's position of the window's first byte
    size_t held = 0;          // the bytes in the window
};

juce::uint64 numberAt (char const* bytes, int size, bool littleEndian)
{
    juce::uint64 value = 0;
    for (int i = 0; i < size; ++i)
        value |= (juce::uint64) (juce::uint8) bytes[i] << (8 * (littleEndian ? i : size - 1 - i));
    return value;
}

/** Where a chunk's body lies in a WAV or AIFF file, and its size as its header gives it. */
struct Chunk
{
    juce::uint64 bodyStart = 0;
    juce::uint64 size = 0;
};

/** Calls `visit (name, chunk)` for each chunk from `at` on whose header the file holds whole, in
    order, until it returns false; returns where the chunks end, or nothing when it was stopped.
    Sizes are taken as unsigned 64-bit numbers, and a chunk reaching beyond the file ends the walk:
    every step moves forward, so no size can make the walk overflow or go round. A stop signal ends
    the walk at once, however many chunks the file has.
*/
template <typename Visit>
std::optional<juce::uint64> walkChunks (FileWindow& in, juce::uint64 at, bool littleEndian, GivenPath const& outputFile, Visit&& visit)
{
    constexpr juce::uint64 headerSize = 8;   // the chunk's name and its size
    while (at + headerSize <= in.size())
    {
        if (stopSignal != 0)
            stopIfAsked (outputFile);

        char header[headerSize] {};
        if (in.read (at, header, headerSize) != headerSize)
            break;
        auto const size = numberAt (header + 4, 4, littleEndian);
        if (! visit (std::string_view (header, 4), Chunk { at + headerSize, size }))
            return std::nullopt;
        at += headerSize + size + (size & 1);   // at most 2^32 + 9 more: no overflow
    }
    return at;
}

/** Whether a chunk that gives a size of 0 is followed by nothing but chunks up to the file's end.
    A recorder that never finished leaves the size of the audio at 0, and its audio next, which
    is no chain of chunks.
*/
bool chunksFollow (FileWindow& in, Chunk const& chunk, bool littleEndian, GivenPath const& outputFile)
{
    auto const end = walkChunks (in, chunk.bodyStart, littleEndian, outputFile, [] (std::string_view name, Chunk const&)
    {
        return std::all_of (name.begin(), name.end(), [] (char c) { return c >= ' ' && c <= '~'; });
    });
    return end && *end >= in.size() && *end <= in.size() + 1;   // the last chunk's padding byte may be missing
}

/** Refuses a file whose channel count or sample rate the tool cannot render. */
void requireChannelsAndRate (GivenPath const& file, juce::uint64 channels, double sampleRate)
{
    if (channels < 1 || channels > (juce::uint64) maxChannels)
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it has "
                        + std::to_string (channels) + " channels, and 1 to "
                        + std::to_string (maxChannels) + " are supported" };

    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": its sample rate ("
                        + juce::String (sampleRate).toStdString() + " Hz) is outside 8 to 384 kHz" };
}

/** Refuses a file whose format chunk gives what no file of its kind holds. */
[[noreturn]] void refuseFormatChunk (GivenPath const& file, bool isWav, std::string const& what)
{
    throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"" + (isWav ? "fmt " : "COMM")
                    + "\" chunk gives " + what + ", which no " + (isWav ? "WAV" : "AIFF") + " file has; the file is damaged" };
}

/** Refuses a file in an encoding the tool does not read, naming it. */
[[noreturn]] void refuseEncoding (GivenPath const& file, std::string const& encoding, bool toFloatOr24 = false)
{
    throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it is " + encoding
                    + ", which the tool does not read; convert it to " + (toFloatOr24 ? "32-bit float or 24-bit" : "16-bit or 24-bit") };
}

/** How the samples lie in a WAV's or AIFF's audio: one frame after the other, each a sample of
    every channel in a slot of 1 to 4 bytes, integers left-justified in their slot (the bits below
    a 12- or 20-bit sample are zero) or 32-bit floating point.
*/
struct Encoding
{
    int channels = 0;
    double sampleRate = 0.0;
    int sampleBytes = 0;          // the whole bytes a sample's bits take: 12 bits are read as 16
    int slotBytes = 0;            // the bytes each sample lies in, as many as sampleBytes or more
    bool floatingPoint = false;
    bool littleEndian = true;
    bool offsetBinary = false;    // 8-bit WAV samples are unsigned, 128 being the middle

    int frameBytes() const noexcept { return channels * slotBytes; }
};

/** A WAV's format chunk as the samples are to be read, refusing what cannot be read, naming the
    field or the encoding; nothing when the chunk is too short to give a format.
*/
std::optional<Encoding> readWavFormat (GivenPath const& file, FileWindow& in, Chunk const& fmt)
{
    // Whatever size the chunk gives, its first 16 bytes are the format's.
    constexpr size_t plainSize = 16, extensibleSize = 40, subFormatAt = 24;
    char bytes[extensibleSize] {};
    auto const held = in.read (fmt.bodyStart, bytes, (size_t) std::clamp<juce::uint64> (fmt.size, plainSize, extensibleSize));
    if (held < plainSize)
        return std::nullopt;

    constexpr int pcm = 1, ieeeFloat = 3, aLaw = 6, muLaw = 7, extensible = 0xfffe;
    auto tag = (int) numberAt (bytes, 2, true);
    if (tag == extensible)
    {
        if (fmt.size < extensibleSize || held < extensibleSize)
            return std::nullopt;

        // The sub-format is a GUID whose first two bytes are the format code: integer and
        // floating-point samples in the common base, or integer ambisonics.
        static constexpr unsigned char baseTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        static constexpr unsigned char ambisonicTail[] = { 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
        tag = (int) numberAt (bytes + subFormatAt, 2, true);
        auto const* tail = bytes + subFormatAt + 2;
        auto const known = std::memcmp (tail, baseTail, sizeof (baseTail)) == 0
                           || (tag == pcm && std::memcmp (tail, ambisonicTail, sizeof (ambisonicTail)) == 0);
        if ((tag == pcm || tag == ieeeFloat) && ! known)
            return std::nullopt;
    }

    if (tag == aLaw)
        refuseEncoding (file, "an A-law WAV");
    if (tag == muLaw)
        refuseEncoding (file, "a \xc2\xb5-law WAV");
    if (tag != pcm && tag != ieeeFloat)
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it is a WAV in an encoding the tool does not read (format code 0x"
                        + juce::String::toHexString (tag).paddedLeft ('0', 4).toStdString() + "); convert it to 16-bit or 24-bit" };

    Encoding encoding;
    encoding.floatingPoint = tag == ieeeFloat;
    encoding.channels = (int) numberAt (bytes + 2, 2, true);
    encoding.sampleRate = (double) numberAt (bytes + 4, 4, true);
    requireChannelsAndRate (file, (juce::uint64) encoding.channels, encoding.sampleRate);

    // A sample size beyond 64 bits is taken as none given: the sample size is then what the byte
    // rate gives each channel, and named where the tool does not read it.
    auto const byteRate = numberAt (bytes + 8, 4, true), blockAlign = numberAt (bytes + 12, 2, true);
    auto const sizeGiven = (int) numberAt (bytes + 14, 2, true);
    constexpr int noSize = 64;
    auto const bits = sizeGiven > noSize ? (int) (8 * (byteRate / (juce::uint64) encoding.sampleRate) / (juce::uint64) encoding.channels)
                                         : sizeGiven;
    if (bits > 32)
        refuseEncoding (file, "a " + std::to_string (sizeGiven) + "-bit " + (encoding.floatingPoint ? "floating-point" : "integer") + " WAV", true);
    if (sizeGiven > noSize && (bits == 0 || bits % 8 != 0 || (encoding.floatingPoint && bits != 32)))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it has " + std::to_string (bits)
                        + "-bit samples, which the tool does not read; convert it to 16-bit or 24-bit" };
    if (bits == 0)
        refuseFormatChunk (file, true, "a sample size of 0 bits");
    if (encoding.floatingPoint && bits < 32)
        refuseFormatChunk (file, true, std::to_string (bits) + "-bit floating-point samples");

    // Samples may lie in slots larger than their size (24 bits in 4 bytes), as the block align
    // gives them; the byte rate must then say so too, or which of the two the samples follow
    // cannot be told. A block align smaller than the samples can be no frame of them.
    encoding.sampleBytes = encoding.slotBytes = (bits + 7) / 8;
    auto const packed = (juce::uint64) (encoding.channels * encoding.sampleBytes);
    if (blockAlign > packed)
    {
        auto const slot = blockAlign / (juce::uint64) encoding.channels;
        if (blockAlign % (juce::uint64) encoding.channels != 0 || slot > 4 || byteRate != blockAlign * (juce::uint64) encoding.sampleRate)
            throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"fmt \" chunk gives "
                            + std::to_string (encoding.channels) + (encoding.channels == 1 ? " channel" : " channels") + " of "
                            + std::to_string (bits) + "-bit samples, which take " + std::to_string (packed) + " bytes a frame, but a"
                              " block align of " + std::to_string (blockAlign) + " bytes and a byte rate of " + std::to_string (byteRate)
                            + " bytes a second at " + std::to_string ((int) encoding.sampleRate) + " Hz; whether its samples lie in "
                            + std::to_string (packed) + " or " + std::to_string (blockAlign) + " bytes a frame cannot be told, so the"
                              " file is refused as damaged" };
        encoding.slotBytes = (int) slot;
    }
    encoding.offsetBinary = encoding.slotBytes == 1;
    return encoding;
}

/** An AIFF's 80-bit floating-point sample rate as a double. */
double aiffSampleRate (char const* bytes)
{
    auto const signAndExponent = juce::ByteOrder::bigEndianShort (bytes);
    auto const mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);
    constexpr int bias = 16383 + 63;   // the exponent's bias, and the mantissa as a whole number
    auto const magnitude = (signAndExponent & 0x7fff) == 0x7fff ? HUGE_VAL
                                                                : std::ldexp ((double) mantissa, (signAndExponent & 0x7fff) - bias);
    return (signAndExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

/** An AIFF's COMM chunk as the samples are to be read, refusing what cannot be read, naming the
    field or the encoding; nothing when the chunk is too short to give a format. `frames` is the
    count of sample frames it gives.
*/
std::optional<Encoding> readAiffFormat (GivenPath const& file, FileWindow& in, Chunk const& comm, bool isAiffC, juce::uint64& frames)
{
    // The first 18 bytes whatever size the chunk gives, and a compression type when it is longer.
    constexpr size_t plainSize = 18, compressedSize = 22;
    char bytes[compressedSize] {};
    auto const held = in.read (comm.bodyStart, bytes, comm.size > plainSize ? compressedSize : plainSize);
    if (held < plainSize)
        return std::nullopt;

    Encoding encoding;
    auto const type = comm.size > plainSize && held >= compressedSize ? std::string (bytes + plainSize, 4) : std::string ("NONE");
    encoding.floatingPoint = type == "fl32" || type == "FL32";
    encoding.littleEndian = type == "sowt";
    if (! encoding.floatingPoint && type != "NONE" && type != "twos" && type != "sowt")
    {
        if (! isAiffC)
            return std::nullopt;
        if (type == "fl64" || type == "FL64")
            refuseEncoding (file, "a 64-bit floating-point AIFF-C", true);
        if (type == "alaw" || type == "ALAW")
            refuseEncoding (file, "an A-law AIFF-C");
        if (type == "ulaw" || type == "ULAW")
            refuseEncoding (file, "a \xc2\xb5-law AIFF-C");

        auto const printable = std::all_of (type.begin(), type.end(), [] (char c) { return c >= ' ' && c <= '~'; });
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it is an AIFF-C in an encoding the tool does not read"
                        + (printable ? " (compression type \"" + type + "\")" : std::string()) + "; convert it to 16-bit or 24-bit" };
    }

    encoding.channels = (int) numberAt (bytes, 2, false);
    auto const rate = aiffSampleRate (bytes + 8);
    requireChannelsAndRate (file, (juce::uint64) encoding.channels, rate);
    // The rate in whole hertz: the mantissa's top 32 bits shifted by the exponent (the double
    // above may round up to the next whole number).
    encoding.sampleRate = (double) (numberAt (bytes + 10, 4, false) >> (31 - ((int) (numberAt (bytes + 8, 2, false) & 0x7fff) - 16383)));

    auto const bits = (int) numberAt (bytes + 6, 2, false);
    if (bits == 0 || bits > 32)
        refuseFormatChunk (file, false, "a sample size of " + std::to_string (bits) + " bits");
    if (encoding.floatingPoint && bits < 32)
        refuseFormatChunk (file, false, std::to_string (bits) + "-bit floating-point samples");

    encoding.sampleBytes = encoding.slotBytes = (bits + 7) / 8;
    frames = numberAt (bytes + 2, 4, false);
    return encoding;
}

/** Refuses a WAV or AIFF with a second format chunk that gives another format than the first:
    which of them the samples were written in cannot be told.
*/
void requireSameFormat (GivenPath const& file, FileWindow& in, Chunk const& first, Chunk const& second, bool isWav)
{
    // What says how the samples are read: a WAV's format code, channels, rate and depth (and the
    // sub-format of an extensible one), an AIFF's channels, frames, depth, rate and compression.
    constexpr size_t wavSize = 40, aiffSize = 22;
    auto const fields = [&] (Chunk const& chunk)
    {
        char bytes[wavSize] {};
        auto const held = in.read (chunk.bodyStart, bytes, (size_t) std::min<juce::uint64> (std::max<juce::uint64> (chunk.size, isWav ? 16 : 18),
                                                                                            isWav ? wavSize : aiffSize));
        std::string kept;
        if (isWav && held >= 16)
        {
            kept.assign (bytes, 8);
            kept.append (bytes + 14, 2);
            if (numberAt (bytes, 2, true) == 0xfffe && chunk.size >= wavSize && held >= wavSize)
                kept.append (bytes + 24, 16);
        }
        else if (! isWav && held >= 18)
        {
            kept.assign (bytes, 18);
            kept += chunk.size > 18 && held >= aiffSize ? std::string (bytes + 18, 4) : std::string ("NONE");
        }
        return kept;
    };

    if (fields (first) != fields (second))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it has two \"" + (isWav ? "fmt " : "COMM")
                        + "\" chunks that give different formats, which no " + (isWav ? "WAV" : "AIFF") + " file has; the file is damaged" };
}

/** Refuses an AIFF whose SSND chunk puts its first sample beyond the chunk's end, or 2 GB or more
    into it. Returns the offset of the first sample after the offset and block size fields.
*/
juce::uint64 readAiffSoundOffset (GivenPath const& file, FileWindow& in, Chunk const& ssnd)
{
    constexpr size_t offsetSize = 4;
    constexpr juce::uint64 offsetsSize = 8;   // the offset of the first sample, and the block size
    char bytes[offsetSize] {};
    if (in.read (ssnd.bodyStart, bytes, offsetSize) < offsetSize)
        return 0;   // cut inside the chunk: it holds no audio, which is said
    auto const offset = numberAt (bytes, 4, false);
    if (ssnd.size == 0)
        return offset;   // a size never written: the samples go to the file's end

    auto const firstSample = ssnd.bodyStart + offsetsSize + offset;
    std::string where;
    if (offsetsSize + offset > ssnd.size)
        where = "beyond the chunk's end; the file is damaged";
    else if (offset <= (juce::uint64) std::numeric_limits<juce::int32>::max())
        return offset;
    else if (firstSample > in.size())
        where = "beyond the end of the file; the file is damaged";
    else
        where = "2 GB or more into the chunk, which the tool does not read";
    throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"SSND\" chunk gives an offset of "
                    + std::to_string (offset) + " bytes to its first sample, " + where };
}

/** What the walk of a WAV's or AIFF's chunks found: the first format chunk and how it says to read
    the samples, and the first audio chunk.
*/
struct Layout
{
    std::optional<Chunk> format, sound, ds64;
    std::optional<Encoding> encoding;
    juce::uint64 framesGiven = 0;        // an AIFF's COMM chunk's count of sample frames
    bool soundBeforeFormat = false;
    bool soundSizeUnknown = false;       // a size of 0 where the audio should be, the audio following
};

/** A size of 0 given for the audio: nothing follows it (no audio), its audio follows, which is no
    chain of chunks (a recorder that never wrote the size), or what follows reads as a chain of
    chunks up to the file's end, which can be either: refused rather than rendered as nothing.
    Returns whether the size is unknown.
*/
bool isSizeUnknown (GivenPath const& file, FileWindow& in, Chunk const& sound, bool isWav, GivenPath const& outputFile)
{
    if (sound.bodyStart >= in.size())
        return false;
    if (! chunksFollow (in, sound, isWav, outputFile))
        return true;
    throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"" + (isWav ? "data" : "SSND") + "\" chunk gives a size of 0,"
                    " and the " + std::to_string (in.size() - sound.bodyStart) + " bytes after it read as further chunks, though they"
                    " may be its audio, whose size was never written; which they are cannot be told, so the file is refused as damaged" };
}

/** Walks a WAV's or AIFF's chunks once, checking each format chunk as it comes: what no reading
    can take is refused, naming the field and its value. Refuses a second format chunk that gives
    another format than the first, and an audio chunk whose size is unknown before any format.
*/
Layout walkLayout (GivenPath const& file, FileWindow& in, std::string const& form, GivenPath const& outputFile)
{
    auto const isWav = form == "WAVE";
    auto const formatName = isWav ? "fmt " : "COMM", soundName = isWav ? "data" : "SSND";
    Layout layout;
    auto first = true;
    walkChunks (in, 12, isWav, outputFile, [&] (std::string_view name, Chunk const& chunk)
    {
        if (name == formatName && ! layout.format)
        {
            layout.format = chunk;
            layout.encoding = isWav ? readWavFormat (file, in, chunk) : readAiffFormat (file, in, chunk, form == "AIFC", layout.framesGiven);
            layout.soundBeforeFormat = layout.sound.has_value();
        }
        else if (name == formatName)
        {
            requireSameFormat (file, in, *layout.format, chunk, isWav);
        }
        else if (name == soundName && ! layout.sound)
        {
            layout.sound = chunk;
            // The audio's own bytes follow a size never written, and are no chunks.
            layout.soundSizeUnknown = chunk.size == 0 && isSizeUnknown (file, in, chunk, isWav, outputFile);
            if (layout.soundSizeUnknown)
                return false;
        }
        else if (name == "ds64" && first)
        {
            layout.ds64 = chunk;
        }
        first = false;
        return true;
    });

    if (isWav && layout.soundBeforeFormat)
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"data\" chunk comes before its \"fmt \" chunk,"
                        " which no WAV file has; the file is damaged" };
    if (layout.soundSizeUnknown && ! layout.format)
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"" + soundName
                        + "\" chunk gives no size and no \"" + formatName + "\" chunk comes before it, so where its"
                          " audio ends cannot be told; the file is damaged" };
    return layout;
}

/** Reads a WAV's or AIFF's samples where the walk of its chunks found them, decoding them itself as
    the format chunk gives them (see Encoding). A read of frames that the file no longer holds
    (cut while it was read) fills them with silence and returns false.
*/
class ChunkedAudioReader : public juce::AudioFormatReader
{
public:
    ChunkedAudioReader (GivenPath const& file, juce::String const& formatName, Encoding const& encodingToUse, juce::uint64 firstSampleAt)
        : juce::AudioFormatReader (new PathInputStream (file), formatName),
          encoding (encodingToUse),
          firstSample (firstSampleAt),
          bytes ((size_t) (framesPerRead * encodingToUse.frameBytes()))
    {
        sampleRate = encoding.sampleRate;
        numChannels = (unsigned int) encoding.channels;
        bitsPerSample = (unsigned int) (8 * encoding.sampleBytes);
        usesFloatingPointData = encoding.floatingPoint;
    }

    /** The whole sample frames of its length that the file holds. */
    juce::int64 heldFrames() const
    {
        auto const total = (juce::uint64) std::max<juce::int64> (0, input->getTotalLength());
        auto const frames = total > firstSample ? (total - firstSample) / (juce::uint64) encoding.frameBytes() : 0;
        return (juce::int64) std::min<juce::uint64> ((juce::uint64) std::max<juce::int64> (0, lengthInSamples), frames);
    }

    /** @internal */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto const frameBytes = encoding.frameBytes();
        auto whole = true;
        while (numSamples > 0)
        {
            // Beyond the length is silence, and so is what the file no longer holds.
            auto const count = (int) std::min<juce::int64> (std::min (numSamples, framesPerRead),
                                                            std::max<juce::int64> (0, lengthInSamples - startSampleInFile));
            auto const wanted = count > 0 ? count : numSamples;
            auto frames = 0;
            if (count > 0 && startSampleInFile <= (std::numeric_limits<juce::int64>::max() - (juce::int64) firstSample) / frameBytes
                && input->setPosition ((juce::int64) firstSample + startSampleInFile * frameBytes))
                frames = std::max (0, input->read (bytes.data(), count * frameBytes)) / frameBytes;
            whole = whole && frames == count;

            for (int c = 0; c < numDestChannels; ++c)
                if (auto* destination = destChannels[c])
                {
                    destination += startOffsetInDestBuffer;
                    for (int i = 0; i < frames; ++i)
                        destination[i] = sampleAt (bytes.data() + i * frameBytes + c * encoding.slotBytes);
                    std::fill (destination + frames, destination + wanted, 0);
                }
            startOffsetInDestBuffer += wanted;
            startSampleInFile += wanted;
            numSamples -= wanted;
        }
        return whole;
    }

private:
    /** A sample as the reader gives it: an integer left-justified in 32 bits, or a float's bits. */
    int sampleAt (char const* slot) const noexcept
    {
        auto const size = encoding.slotBytes;
        auto value = (juce::uint32) numberAt (slot, size, encoding.littleEndian) << (8 * (4 - size));
        if (encoding.offsetBinary)
            value ^= 0x80000000u;
        return (int) value;
    }

    static constexpr int framesPerRead = 4096;
    Encoding const encoding;
    juce::uint64 const firstSample;   // where the audio starts in the file
    std::vector<char> bytes;
};

/** The form of a chunked audio file from its first twelve bytes: "WAVE" for a RIFF or RF64 WAV,
    "AIFF" or "AIFC" for an AIFF, else empty.
*/
std::string chunkedForm (FileWindow& in)
{
    char head[12] {};
    if (in.read (0, head, sizeof (head)) != sizeof (head))
        return {};

    auto const container = std::string (head, 4);
    auto const form = std::string (head + 8, 4);
    if ((container == "RIFF" || container == "RF64") && form == "WAVE")
        return form;
    if (container == "FORM" && (form == "AIFF" || form == "AIFC"))
        return form;
    return {};
}

[[noreturn]] void refuseAsNoAudioFile (GivenPath const& file)
{
    throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": not a WAV, AIFF or FLAC file, or damaged" };
}

[[noreturn]] void refuseWithoutSoundChunk (GivenPath const& file, bool isWav)
{
    throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it holds no audio (it has no \""
                    + (isWav ? "data" : "SSND") + "\" chunk; the file is cut off or damaged)" };
}

/** Opens a WAV or AIFF (of this form) over its chunk walk's account: the audio starts where the
    walk found it, and its length is what its chunk has room for (the frames an AIFF gives, where
    fewer), or what the file holds where the size is unknown: an RF64 size of 0 too. The length the
    header announces, where it differs, is kept for the render's warning.
*/
Input openChunkedInput (juce::AudioFormatManager& formats, GivenPath const& file, FileWindow& in, std::string const& form,
                        GivenPath const& outputFile)
{
    auto const isWav = form == "WAVE";
    auto layout = walkLayout (file, in, form, outputFile);
    if (! layout.format)
        refuseAsNoAudioFile (file);
    if (! layout.sound)
        refuseWithoutSoundChunk (file, isWav);
    if (! layout.encoding)
        refuseAsNoAudioFile (file);
    auto const& encoding = *layout.encoding;
    auto const& sound = *layout.sound;
    auto const frameBytes = (juce::uint64) encoding.frameBytes();

    auto firstSample = sound.bodyStart;
    auto room = sound.size;   // the bytes the audio chunk gives its samples
    char head[4] {};
    in.read (0, head, 4);
    if (std::memcmp (head, "RF64", 4) == 0)
    {
        // An RF64's data size is in its "ds64" chunk, which comes first.
        constexpr size_t ds64Size = 28, dataSizeAt = 8;   // the data size follows the RIFF size
        char size[8] {};
        if (! layout.ds64 || layout.ds64->size < ds64Size || in.read (layout.ds64->bodyStart + dataSizeAt, size, 8) != 8)
            refuseAsNoAudioFile (file);
        room = numberAt (size, 8, true);
        layout.soundSizeUnknown = room == 0 && isSizeUnknown (file, in, sound, true, outputFile);
    }
    else if (! isWav)
    {
        constexpr juce::uint64 offsetsSize = 8;   // the offset of the first sample, and the block size
        auto const offset = offsetsSize + readAiffSoundOffset (file, in, sound);
        firstSample += offset;
        room = room >= offset ? room - offset : 0;
    }
    auto const held = in.size() > firstSample ? in.size() - firstSample : 0;
    if (layout.soundSizeUnknown)
        room = held;

    auto const toFrames = [] (juce::uint64 frames) { return (juce::int64) std::min<juce::uint64> (frames, std::numeric_limits<juce::int64>::max()); };
    auto const roomFrames = room / frameBytes;
    Input input;
    if (isWav)
    {
        if (layout.soundSizeUnknown && held >= frameBytes)
            input.announced = 0;
    }
    else if (layout.framesGiven > 0 || roomFrames > 0)
    {
        input.announced = toFrames (layout.framesGiven);
    }

    // A chunk that holds bytes, but too few for a sample frame, holds no audio: never an empty render.
    if (roomFrames == 0 && (isWav || layout.framesGiven == 0) && std::min (room, held) > 0)
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it holds no audio: its \"" + (isWav ? "data" : "SSND")
                        + "\" chunk holds " + std::to_string (std::min (room, held)) + (std::min (room, held) == 1 ? " byte" : " bytes")
                        + " of samples, less than one sample frame of " + std::to_string (frameBytes) + " bytes (the file is cut off or damaged)" };

    input.format = formats.findFormatForFileExtension (isWav ? ".wav" : ".aiff");
    auto reader = std::make_unique<ChunkedAudioReader> (file, isWav ? "WAV file" : "AIFF file", encoding, firstSample);
    reader->lengthInSamples = toFrames (layout.framesGiven > 0 ? std::min (layout.framesGiven, roomFrames) : roomFrames);
    input.reader = std::move (reader);
    return input;
}

juce::String secondsText (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

/** What a decode of the whole FLAC file found, said: the spans lost to damage, which the reader
    leaves silent in their place, frames numbered from later than 0, and frames whose depth or
    rate differs from the one STREAMINFO gives. Returns the samples the file holds; refuses a file
    whose frames all have another channel count than STREAMINFO gives.
*/
juce::int64 surveyFlac (FlacFrameReader& reader, GivenPath const& file, GivenPath const& outputFile)
{
    auto const found = reader.survey();
    stopIfAsked (outputFile);

    auto const path = file.getFullPathName();
    auto const channelsText = [] (int count) { return std::to_string (count) + (count == 1 ? " channel" : " channels"); };
    if (found.held <= 0 && found.metadataFault.isNotEmpty())
        throw Failure { "Cannot process " + path.toStdString() + ": " + found.metadataFault.toStdString() + " (the file is damaged)" };

    if (found.held <= 0 && found.wholeFrames == 0 && found.failedChecksums > 0)
        throw Failure { "Cannot process " + path.toStdString() + ": none of its frames is whole: "
                        + std::to_string (found.failedChecksums) + " of them fail their checksum (the file is damaged)" };

    if (found.held <= 0 && found.wholeFrames == 0 && found.otherChannels == 0 && found.frameBytes > 0 && reader.lengthInSamples <= 0)
        throw Failure { "Cannot process " + path.toStdString() + ": it holds no audio: no frame can be read from the "
                        + std::to_string (found.frameBytes) + " bytes after its metadata (the file is damaged)" };

    if (found.held <= 0 && found.otherChannels > 0)
        throw Failure { "Cannot process " + path.toStdString() + ": it announces " + channelsText ((int) reader.numChannels)
                        + " in its STREAMINFO block, but its frames hold " + channelsText (found.otherChannels)
                        + " (the file is damaged)" };

    if (found.numberedFrom > 0)
        std::fprintf (stderr, "nerova-render: warning: the frames of %s are numbered from sample %lld (%s) on, as in a piece"
                              " cut from a longer stream; reading it from its first frame\n",
                      path.toRawUTF8(), (long long) found.numberedFrom, secondsText (found.numberedFrom, reader.sampleRate).toRawUTF8());

    if (found.otherChannels > 0 && found.otherChannelsAt >= 0)
        std::fprintf (stderr, "nerova-render: warning: %s announces %s in its STREAMINFO block, but its frames from %s on"
                              " include some that hold %s; %s\n",
                      path.toRawUTF8(), channelsText ((int) reader.numChannels).c_str(),
                      secondsText (found.otherChannelsAt, reader.sampleRate).toRawUTF8(), channelsText (found.otherChannels).c_str(),
                      found.otherChannels < (int) reader.numChannels ? "rendering them with their last channel on each channel they lack"
                                                                     : "rendering the first channels of them");

    for (auto const& warning : found.warnings)
        std::fprintf (stderr, "nerova-render: warning: %s%s\n", path.toRawUTF8(), warning.toRawUTF8());

    // The frames' rates: one that differs from STREAMINFO's, or several that differ among themselves.
    auto const streamInfoRate = reader.getStreamInfoRate();
    if (std::any_of (found.frameRates.begin(), found.frameRates.end(), [streamInfoRate] (auto rate) { return rate != streamInfoRate; }))
    {
        juce::StringArray rates;
        for (auto const rate : found.frameRates)
            rates.add (juce::String (rate) + " Hz");
        auto const last = rates.strings.removeAndReturn (rates.size() - 1);
        auto const ratesText = rates.isEmpty() ? last : rates.joinIntoString (", ") + " and " + last;
        std::fprintf (stderr, "nerova-render: warning: %s announces %u Hz in its STREAMINFO block, but its frames give %s;"
                              " rendering it at %u Hz\n",
                      path.toRawUTF8(), streamInfoRate, ratesText.toRawUTF8(), (unsigned int) reader.sampleRate);
    }

    if (found.frameBits > 0 && found.frameBits != reader.getStreamInfoBits())
    {
        std::fprintf (stderr, "nerova-render: warning: %s announces %d-bit samples in its STREAMINFO block, but its frames"
                              " hold %d-bit samples; reading them as %d-bit\n",
                      path.toRawUTF8(), reader.getStreamInfoBits(), found.frameBits, found.frameBits);
        reader.bitsPerSample = (unsigned int) found.frameBits;
    }

    if (! found.lost.empty())
    {
        auto const rate = reader.sampleRate;
        juce::int64 total = 0;
        for (auto const& span : found.lost)
            total += span.getLength();

        constexpr size_t spansNamed = 5;   // more would bury the message
        juce::StringArray places;
        for (size_t i = 0; i < std::min (spansNamed, found.lost.size()); ++i)
            places.add (juce::String (found.lost[i].getLength()) + " samples (" + secondsText (found.lost[i].getLength(), rate)
                        + ") at " + secondsText (found.lost[i].getStart(), rate));
        if (found.lost.size() > spansNamed)
            places.add ("and " + juce::String ((int) (found.lost.size() - spansNamed)) + " more places");

        std::fprintf (stderr, "nerova-render: warning: %s is damaged: %lld samples (%s) are lost (%s); they are rendered"
                              " as silence in their place, so the rest stays aligned\n",
                      path.toRawUTF8(), (long long) total, secondsText (total, rate).toRawUTF8(),
                      places.joinIntoString (", ").toRawUTF8());
    }

    if (found.endDamaged)
        std::fprintf (stderr, "nerova-render: warning: %s is damaged after %s: what followed its last whole frame is lost, and"
                              " its STREAMINFO block gives no length to tell how much; rendering the %s it holds\n",
                      path.toRawUTF8(), secondsText (found.held, reader.sampleRate).toRawUTF8(),
                      secondsText (found.held, reader.sampleRate).toRawUTF8());

    return found.held;
}
} // namespace

/** Cuts the input to what the file really holds, saying so when that is less than its header
    announces: a file cut short (a recorder that stopped, a copy that broke off) is rendered as far
    as it goes rather than padded with silence, and a header with a wrong size (0xFFFFFFFF, as some
    recorders leave it) does not turn into hours of silent output. A file with no audio at all is
    refused.
*/
void keepToWhatTheFileHolds (Input& input, GivenPath const& file, GivenPath const& outputFile)
{
    auto& reader = *input.reader;
    auto const announced = input.announced.value_or (reader.lengthInSamples);
    auto held = reader.lengthInSamples;

    if (auto* flac = dynamic_cast<FlacFrameReader*> (input.reader.get()))
    {
        held = surveyFlac (*flac, file, outputFile);
        if (announced <= 0)
            reader.lengthInSamples = held;   // STREAMINFO gave no length: the frames tell it
    }
    else if (auto* chunked = dynamic_cast<ChunkedAudioReader*> (input.reader.get()))
    {
        held = chunked->heldFrames();
    }

    stopIfAsked (outputFile);
    auto const seconds = [&reader] (juce::int64 samples) { return secondsText (samples, reader.sampleRate).toStdString(); };

    if (input.announced == 0 && held > 0)
    {
        std::fprintf (stderr, "nerova-render: warning: %s holds %s although its header announces no samples; rendering the %s it holds\n",
                      file.getFullPathName().toRawUTF8(), seconds (held).c_str(), seconds (held).c_str());
        reader.lengthInSamples = held;
        return;
    }
    // A header that announces no samples leaves the length at the frames the sample chunk has
    // room for: when the file holds none of them, that is what it announced.
    if (held >= announced && input.announced != 0)
        return;

    if (held <= 0)
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it holds no audio, although its header announces "
                        + seconds (std::max (announced, reader.lengthInSamples)) + " (the file is cut off)" };

    std::fprintf (stderr, "nerova-render: warning: %s ends after %s of the %s its header announces; rendering the %s it holds\n",
                  file.getFullPathName().toRawUTF8(), seconds (held).c_str(), seconds (announced).c_str(), seconds (held).c_str());

    // The reader fills whatever lies beyond its length with silence, which is then never asked for.
    reader.lengthInSamples = held;
}

bool readHeldSamples (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 start, int count)
{
    // Each reader tells a read of samples that the file no longer holds.
    return reader.read (&buffer, 0, count, start, true, true);
}

Input openInput (juce::AudioFormatManager& formats, GivenPath const& file, GivenPath const& outputFile)
{
    if (auto const reason = whyUnreadable (file))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": " + *reason };

    // The reader is chosen by the file's content, whatever its name: a WAV named .flac, or a file
    // without an extension, is read for what it is.
    {
        FileWindow in (file);
        if (auto const form = chunkedForm (in); ! form.empty())
            return openChunkedInput (formats, file, in, form, outputFile);
    }

    Input input;
    for (int i = 0; i < formats.getNumKnownFormats() && input.reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        {
            auto flac = std::make_unique<FlacFrameReader> (new PathInputStream (file));
            if (flac->openedOk())
            {
                input.reader = std::move (flac);
                input.format = format;
            }
        }
    }

    if (input.reader == nullptr)
        refuseAsNoAudioFile (file);
    requireChannelsAndRate (file, input.reader->numChannels, input.reader->sampleRate);
    return input;
}

} // namespace velmo::render
