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
#include <map>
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
/** Bytes that the readers are shown at a position in the file instead of the file's own. */
struct HeaderPatch
{
    juce::int64 position = 0;
    std::vector<char> bytes;
};
} // namespace

/** A file's input stream that notes when a read comes back short, that is when the file ended
    inside what was asked for. JUCE's readers fill what a file does not hold with zeros and say
    nothing; this is how the render learns that they did. It can also show the readers other bytes
    than the file's in a few places: header fields that they would misread (see checkHeader). And it
    can show them a plain header of its own in front of the file's audio (see showAudio), so that
    where the audio lies, how it is encoded and how long it is are what the tool's own walk of the
    chunks found, not what the readers' walks make of an unusual file.
*/
class WatchedFileStream : public juce::InputStream
{
public:
    explicit WatchedFileStream (GivenPath const& file) : stream (file) {}

    bool openedOk() const { return stream.openedOk(); }

    /** True when a read since the last forgetShortRead came back with less than was asked for. */
    bool hadShortRead() const noexcept { return shortRead; }
    void forgetShortRead() noexcept { shortRead = false; }

    /** Makes every read show these bytes at this position instead of the file's. */
    void showInstead (HeaderPatch const& patch)
    {
        longestPatch = std::max (longestPatch, (juce::int64) patch.bytes.size());
        patches[patch.position] = patch.bytes;
    }

    /** The file's bytes at this position as the readers are shown them, as far as the file holds them. */
    std::vector<char> readShown (juce::int64 position, size_t count)
    {
        std::vector<char> bytes (count);
        auto const held = stream.setPosition (position) ? readFile (bytes.data(), (int) count) : 0;
        bytes.resize ((size_t) std::max (0, held));
        return bytes;
    }

    /** Makes the stream read as this header followed by the file's bytes from `audioStart` on. */
    void showAudio (std::vector<char> header, juce::int64 audioStart)
    {
        front = std::move (header);
        frontAudioStart = audioStart;
        position = 0;
    }

    /** @internal */
    juce::int64 getTotalLength() override
    {
        if (front.empty())
            return stream.getTotalLength();
        return (juce::int64) front.size() + std::max<juce::int64> (0, stream.getTotalLength() - frontAudioStart);
    }
    /** @internal */
    bool isExhausted() override { return front.empty() ? stream.isExhausted() : position >= getTotalLength(); }
    /** @internal */
    juce::int64 getPosition() override { return front.empty() ? stream.getPosition() : position; }

    /** @internal */
    bool setPosition (juce::int64 newPosition) override
    {
        if (! front.empty())
        {
            position = std::max<juce::int64> (0, newPosition);
            return position < (juce::int64) front.size() || seekToAudio();
        }

        // A position beyond what the file system allows (a size in a header far beyond any file)
        // cannot be reached, and the stream then reads from wherever it was: nothing there is held.
        if (stream.setPosition (newPosition))
            return true;
        shortRead = true;
        return false;
    }

    /** @internal */
    int read (void* destination, int size) override
    {
        if (front.empty())
            return readFile (destination, size);

        auto* bytes = static_cast<char*> (destination);
        auto done = 0;
        if (position < (juce::int64) front.size() && size > 0)
        {
            done = (int) std::min<juce::int64> (size, (juce::int64) front.size() - position);
            std::memcpy (bytes, front.data() + position, (size_t) done);
            position += done;
        }
        if (done < size)
        {
            if (! seekToAudio())
                return done;
            auto const count = readFile (bytes + done, size - done);
            position += std::max (0, count);
            done += std::max (0, count);
        }
        return done;
    }

private:
    /** Moves the file to where the header's position is in it. */
    bool seekToAudio()
    {
        auto const intoAudio = position - (juce::int64) front.size();
        if (intoAudio > std::numeric_limits<juce::int64>::max() - frontAudioStart || ! stream.setPosition (frontAudioStart + intoAudio))
        {
            shortRead = true;
            return false;
        }
        return true;
    }

    int readFile (void* destination, int size)
    {
        auto const start = stream.getPosition();
        auto const count = stream.read (destination, size);
        if (count < size)
            shortRead = true;

        // A file may have a patch for each of its chunks, and the readers read it in small pieces:
        // only the patches that can reach into this read are looked at.
        if (start < 0 || count <= 0)
            return count;
        for (auto patch = patches.lower_bound (start - longestPatch); patch != patches.end() && patch->first < start + count; ++patch)
            for (size_t i = 0; i < patch->second.size(); ++i)
                if (auto const at = patch->first + (juce::int64) i - start; at >= 0 && at < count)
                    static_cast<char*> (destination)[at] = patch->second[i];
        return count;
    }

    PathInputStream stream;
    std::map<juce::int64, std::vector<char>> patches;   // by position
    juce::int64 longestPatch = 0;
    bool shortRead = false;

    std::vector<char> front;            // the header shown in front of the audio, when there is one
    juce::int64 frontAudioStart = 0;    // where the audio starts in the file
    juce::int64 position = 0;           // in what is shown, when a header is shown
};

namespace
{
/** Where a chunk's body lies in a WAV or AIFF file, and its size as its header gives it. */
struct Chunk
{
    juce::int64 bodyStart = 0;
    juce::uint64 size = 0;
};

/** The form of a chunked audio file from its first twelve bytes: "WAVE" for a RIFF or RF64 WAV,
    "AIFF" or "AIFC" for an AIFF, else empty.
*/
std::string chunkedForm (juce::InputStream& in)
{
    char head[12] {};
    if (! in.setPosition (0) || in.read (head, sizeof (head)) != (int) sizeof (head))
        return {};

    auto const container = std::string (head, 4);
    auto const form = std::string (head + 8, 4);
    if ((container == "RIFF" || container == "RF64") && form == "WAVE")
        return form;
    if (container == "FORM" && (form == "AIFF" || form == "AIFC"))
        return form;
    return {};
}

/** Calls `visit (name, chunk)` for each chunk of a WAV or AIFF file whose header the file holds
    whole, in order, until it returns false. The chunks are walked through the whole file by seeking
    over their bodies, so that a format chunk after a large metadata chunk is found too. Sizes are
    taken as unsigned 64-bit numbers and a chunk reaching beyond the file ends the walk: every step
    moves forward, so no size can make the walk overflow or go round.
*/
template <typename Visit>
void walkChunks (juce::InputStream& in, Visit&& visit)
{
    auto const form = chunkedForm (in);
    if (form.empty())
        return;

    auto const littleEndian = form == "WAVE";
    auto const total = (juce::uint64) std::max<juce::int64> (0, in.getTotalLength());
    constexpr juce::uint64 headerSize = 8;   // the chunk's name and its size

    for (juce::uint64 at = 12; at + headerSize <= total;)
    {
        char header[headerSize] {};
        if (! in.setPosition ((juce::int64) at) || in.read (header, (int) headerSize) != (int) headerSize)
            break;

        auto const size = (juce::uint64) (littleEndian ? juce::ByteOrder::littleEndianInt (header + 4)
                                                       : juce::ByteOrder::bigEndianInt (header + 4));
        if (! visit (std::string (header, 4), Chunk { (juce::int64) (at + headerSize), size }))
            return;

        at += headerSize + size + (size & 1);   // at most 2^32 + 9 more: no overflow
    }
}

/** The first chunk of this name in a WAV or AIFF file whose header the file holds whole. */
std::optional<Chunk> findChunk (juce::InputStream& in, char const* name)
{
    std::optional<Chunk> found;
    walkChunks (in, [&] (std::string const& chunkName, Chunk const& chunk)
    {
        if (chunkName == name)
            found = chunk;
        return ! found;
    });
    return found;
}

/** Up to `count` bytes of a chunk's body, as far as the file holds them. */
juce::MemoryBlock readChunkBody (juce::InputStream& in, Chunk const& chunk, size_t count)
{
    juce::MemoryBlock body;
    if (in.setPosition (chunk.bodyStart))
        in.readIntoMemoryBlock (body, (::ssize_t) std::min<juce::uint64> (chunk.size, (juce::uint64) count));
    return body;
}

/** When a WAV or AIFF-C file is in an encoding the readers do not take, what it is and what to do,
    else nothing (the file is then not audio, or damaged).
*/
std::optional<std::string> describeUnreadEncoding (GivenPath const& file)
{
    PathInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    auto const toFloatOr24 = std::string (", which the tool does not read; convert it to 32-bit float or 24-bit");
    auto const to16Or24 = std::string (", which the tool does not read; convert it to 16-bit or 24-bit");
    auto const form = chunkedForm (in);

    if (form == "WAVE")
    {
        auto const fmt = findChunk (in, "fmt ");
        if (! fmt)
            return std::nullopt;

        constexpr size_t extensibleSize = 40;
        auto const body = readChunkBody (in, *fmt, extensibleSize);
        auto const* bytes = static_cast<char const*> (body.getData());
        if (fmt->size < 16 || body.getSize() < 16)
            return std::nullopt;

        constexpr int pcm = 1, ieeeFloat = 3, aLaw = 6, muLaw = 7, extensible = 0xfffe;
        int tag = juce::ByteOrder::littleEndianShort (bytes);
        auto const bits = (int) juce::ByteOrder::littleEndianShort (bytes + 14);
        if (tag == extensible && fmt->size >= extensibleSize && body.getSize() >= extensibleSize)
            tag = juce::ByteOrder::littleEndianShort (bytes + 24);   // the sub-format's first two bytes

        if ((tag == pcm || tag == ieeeFloat) && bits > 32)
            return "a " + std::to_string (bits) + "-bit " + (tag == ieeeFloat ? "floating-point" : "integer")
                   + " WAV" + toFloatOr24;
        if (tag == aLaw)
            return "an A-law WAV" + to16Or24;
        if (tag == muLaw)
            return "a \xc2\xb5-law WAV" + to16Or24;
        if (tag != pcm && tag != ieeeFloat && tag != extensible)
            return "a WAV in an encoding the tool does not read (format code 0x"
                   + juce::String::toHexString (tag).paddedLeft ('0', 4).toStdString()
                   + "); convert it to 16-bit or 24-bit";
        return std::nullopt;
    }

    if (form == "AIFC")
    {
        auto const comm = findChunk (in, "COMM");
        if (! comm)
            return std::nullopt;

        constexpr size_t compressionAt = 18;   // after channels, frames, bits and the rate
        auto const body = readChunkBody (in, *comm, compressionAt + 4);
        if (comm->size < compressionAt + 4 || body.getSize() < compressionAt + 4)
            return std::nullopt;

        auto const type = std::string (static_cast<char const*> (body.getData()) + compressionAt, 4);
        if (type == "NONE" || type == "twos" || type == "sowt" || type == "fl32" || type == "FL32")
            return std::nullopt;
        if (type == "fl64" || type == "FL64")
            return "a 64-bit floating-point AIFF-C" + toFloatOr24;
        if (type == "alaw" || type == "ALAW")
            return "an A-law AIFF-C" + to16Or24;
        if (type == "ulaw" || type == "ULAW")
            return "a \xc2\xb5-law AIFF-C" + to16Or24;

        auto const printable = std::all_of (type.begin(), type.end(), [] (char c) { return c >= ' ' && c <= '~'; });
        return "an AIFF-C in an encoding the tool does not read"
               + (printable ? " (compression type \"" + type + "\")" : std::string())
               + "; convert it to 16-bit or 24-bit";
    }

    return std::nullopt;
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

/** What the header check leaves for the render: the header fields the readers are shown
    otherwise, and the length the header announces where they are shown another.
*/
/** Where a WAV's or AIFF's audio lies, from the tool's own walk of its chunks: the readers are
    shown a plain header made from it in front of the audio (see showAudioPlace), so that their own
    walks, which stop early at some chunks or read a length as a signed number, cannot disagree.
*/
struct AudioPlace
{
    std::string form;              // "WAVE", "AIFF" or "AIFC"
    Chunk format;                  // the "fmt " or "COMM" chunk
    juce::int64 firstSample = 0;   // where the audio starts in the file
    juce::uint64 bytes = 0;        // the bytes of audio the reader is shown: a WAV's data size
    juce::uint64 frames = 0;       // the sample frames the reader is shown: an AIFF's frame count
};

struct HeaderCheck
{
    std::vector<HeaderPatch> patches;
    std::optional<juce::int64> announced;
    std::optional<AudioPlace> audio;
};

HeaderPatch numberPatch (juce::int64 position, juce::uint64 value, int size, bool littleEndian)
{
    HeaderPatch patch { position, std::vector<char> ((size_t) size) };
    for (int i = 0; i < size; ++i)
        patch.bytes[(size_t) (littleEndian ? i : size - 1 - i)] = (char) ((value >> (8 * i)) & 0xff);
    return patch;
}

/** Checks a sample size that the readers would misread, and has integer samples of a size that
    is not a whole number of bytes (12 or 20 bits) read as the whole bytes that hold them: both
    formats store them left-justified, the bits below being zero, so read as 16 or 24 bits they
    are the same values. The readers would take 12 bits for 1.5 bytes a sample (the WAV reader
    then writes no samples at all: silence), and divide by a frame of 0 bytes or make no progress
    with a frame larger than their buffer. Returns the bytes a sample takes.
*/
int checkSampleSize (GivenPath const& file, bool isWav, int bits, bool floatingPoint, juce::int64 bitsAt, HeaderCheck& check)
{
    constexpr int maxBits = 32;   // the readers' largest sample
    if (bits == 0 || (! isWav && bits > maxBits))
        refuseFormatChunk (file, isWav, "a sample size of " + std::to_string (bits) + " bits");
    if (floatingPoint && bits < maxBits)
        refuseFormatChunk (file, isWav, std::to_string (bits) + "-bit floating-point samples");

    auto const bytes = (bits + 7) / 8;
    if (bits % 8 != 0)
        check.patches.push_back (numberPatch (bitsAt, (juce::uint64) (8 * bytes), 2, isWav));
    return bytes;
}

/** Checks a WAV's format chunk before a reader sees it. Returns the bytes of a sample frame, or 0
    for an encoding the tool does not read (the reader then refuses the file, and the encoding is
    named).
*/
int checkWavFormat (GivenPath const& file, juce::InputStream& in, Chunk const& fmt, HeaderCheck& check)
{
    // The reader reads the first 16 bytes whatever size the chunk gives.
    constexpr int plainSize = 16, extensibleSize = 40, maskAt = 20, subFormatAt = 24, bitsAt = 14;
    auto const body = readChunkBody (in, Chunk { fmt.bodyStart, std::max<juce::uint64> (fmt.size, plainSize) }, extensibleSize);
    if (body.getSize() < plainSize)
        return 0;   // cut inside the chunk: the reader finds no depth, and the file holds no audio
    auto const* bytes = static_cast<char const*> (body.getData());

    constexpr int pcm = 1, ieeeFloat = 3, extensible = 0xfffe;
    int tag = juce::ByteOrder::littleEndianShort (bytes);
    if (tag == extensible)
    {
        if (fmt.size < extensibleSize || body.getSize() < extensibleSize)
            return 0;   // the reader refuses it

        // The reader takes the channel mask for a signed number and negates it, which overflows
        // for the top bit (a mask of "all speakers"): the tool uses no speaker layout, so the
        // reader is shown the mask without it.
        auto const mask = juce::ByteOrder::littleEndianInt (bytes + maskAt);
        if ((mask & 0x80000000u) != 0)
            check.patches.push_back (numberPatch (fmt.bodyStart + maskAt, mask & 0x7fffffffu, 4, true));
        tag = juce::ByteOrder::littleEndianShort (bytes + subFormatAt);   // the sub-format's first two bytes
    }
    if (tag != pcm && tag != ieeeFloat)
        return 0;

    auto const channels = juce::ByteOrder::littleEndianShort (bytes + 2);
    requireChannelsAndRate (file, channels, juce::ByteOrder::littleEndianInt (bytes + 4));
    auto const bits = (int) juce::ByteOrder::littleEndianShort (bytes + bitsAt);
    if (bits > 32)
        return 0;   // the reader refuses the depth, which is then named, or takes it from the data rate
    return channels * checkSampleSize (file, true, bits, tag == ieeeFloat, fmt.bodyStart + bitsAt, check);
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

/** Checks an AIFF's COMM chunk before a reader sees it. Returns the bytes of a sample frame, or 0
    for an encoding the tool does not read or a chunk cut short (the reader then refuses the file).
*/
int checkAiffFormat (GivenPath const& file, juce::InputStream& in, Chunk const& comm, HeaderCheck& check)
{
    // The reader reads the first 18 bytes whatever size the chunk gives, and a compression type
    // when the chunk is longer.
    constexpr int plainSize = 18, bitsAt = 6, rateAt = 8;
    auto const body = readChunkBody (in, Chunk { comm.bodyStart, std::max<juce::uint64> (comm.size, plainSize) }, plainSize + 4);
    if (body.getSize() < plainSize)
        return 0;   // cut inside the chunk: the reader finds no sample rate and refuses the file
    auto const* bytes = static_cast<char const*> (body.getData());

    auto const type = comm.size > plainSize && body.getSize() >= plainSize + 4 ? std::string (bytes + plainSize, 4) : "NONE";
    auto const floatingPoint = type == "fl32" || type == "FL32";
    if (! floatingPoint && type != "NONE" && type != "twos" && type != "sowt")
        return 0;   // the reader refuses it, and the encoding is named

    auto const channels = juce::ByteOrder::bigEndianShort (bytes);
    requireChannelsAndRate (file, channels, aiffSampleRate (bytes + rateAt));
    return channels * checkSampleSize (file, false, juce::ByteOrder::bigEndianShort (bytes + bitsAt), floatingPoint,
                                       comm.bodyStart + bitsAt, check);
}

/** Refuses an AIFF whose SSND chunk puts its first sample beyond the chunk's end, or 2 GB or more
    into it: the reader takes an offset from 2^31 on for a negative one, and would read from
    wherever it last was.
*/
void checkAiffSound (GivenPath const& file, juce::InputStream& in, Chunk const& ssnd)
{
    constexpr size_t offsetSize = 4, offsetsSize = 8;   // the offset of the first sample, and the block size
    auto const offsetBytes = readChunkBody (in, ssnd, offsetSize);
    if (offsetBytes.getSize() < offsetSize || ssnd.size == 0)
        return;   // cut inside the chunk: it holds no audio, which is said; or a size never written
    auto const offset = (juce::uint64) juce::ByteOrder::bigEndianInt (offsetBytes.getData());
    auto const firstSample = (juce::uint64) ssnd.bodyStart + offsetsSize + offset;

    std::string where;
    if (offsetsSize + offset > ssnd.size)
        where = "beyond the chunk's end; the file is damaged";
    else if (offset <= (juce::uint64) std::numeric_limits<juce::int32>::max())
        return;
    else if (firstSample > (juce::uint64) in.getTotalLength())
        where = "beyond the end of the file; the file is damaged";
    else
        where = "2 GB or more into the chunk, which the tool does not read";
    throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"SSND\" chunk gives an offset of "
                    + std::to_string (offset) + " bytes to its first sample, " + where };
}

/** Whether the readers take a chunk of this name for metadata, which they read whole into memory
    and unpack into many entries: a size far beyond the file, or a small chunk of many entries,
    would cost gigabytes, and a list of cue labels cut off with the file has the WAV reader
    read at its end for ever. The render uses no metadata.
*/
bool isMetadataChunk (std::string const& form, std::string const& name)
{
    static std::vector<std::string> const wav { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" };
    static std::vector<std::string> const aiff { "MARK", "COMT", "INST", "basc", "cate" };
    auto const& names = form == "WAVE" ? wav : aiff;
    return std::find (names.begin(), names.end(), name) != names.end();
}

/** Refuses a WAV or AIFF with a second format chunk that gives another format than the first:
    which of them the samples were written in cannot be told.
*/
void requireSameFormat (GivenPath const& file, juce::InputStream& in, Chunk const& first, Chunk const& second, bool isWav)
{
    // What says how the samples are read: a WAV's format code, channels, rate and depth (and the
    // sub-format of an extensible one), an AIFF's channels, frames, depth, rate and compression.
    constexpr size_t wavSize = 40, aiffSize = 22;
    auto const fields = [&] (Chunk const& chunk)
    {
        auto const body = readChunkBody (in, Chunk { chunk.bodyStart, std::max<juce::uint64> (chunk.size, isWav ? 16 : 18) },
                                         isWav ? wavSize : aiffSize);
        auto const* bytes = static_cast<char const*> (body.getData());
        std::string kept;
        if (isWav && body.getSize() >= 16)
        {
            kept.assign (bytes, 8);
            kept.append (bytes + 14, 2);
            if (juce::ByteOrder::littleEndianShort (bytes) == 0xfffe && chunk.size >= wavSize && body.getSize() >= wavSize)
                kept.append (bytes + 24, 16);
        }
        else if (! isWav && body.getSize() >= 18)
        {
            kept.assign (bytes, 18);
            kept += chunk.size > 18 && body.getSize() >= aiffSize ? std::string (bytes + 18, 4) : std::string ("NONE");
        }
        return kept;
    };

    if (fields (first) != fields (second))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it has two \"" + (isWav ? "fmt " : "COMM")
                        + "\" chunks that give different formats, which no " + (isWav ? "WAV" : "AIFF") + " file has; the file is damaged" };
}

/** Whether a chunk that gives a size of 0 is empty: the bytes after its header are chunks up to the
    file's end (or there are none). Otherwise they are the chunk's own, whose size was never written.
*/
bool isEmptyChunk (juce::InputStream& in, Chunk const& chunk, bool isWav)
{
    auto const total = (juce::uint64) std::max<juce::int64> (0, in.getTotalLength());
    auto at = (juce::uint64) chunk.bodyStart;
    while (at < total)   // every step moves on by 8 bytes or more
    {
        char header[8] {};
        if (at + 8 > total || ! in.setPosition ((juce::int64) at) || in.read (header, 8) != 8)
            return false;
        if (! std::all_of (header, header + 4, [] (char c) { return c >= ' ' && c <= '~'; }))
            return false;
        auto const size = (juce::uint64) (isWav ? juce::ByteOrder::littleEndianInt (header + 4) : juce::ByteOrder::bigEndianInt (header + 4));
        at += 8 + size + (size & 1);
    }
    return at <= total + 1;   // the last chunk's padding byte may be missing
}

/** Where the audio of a WAV or AIFF lies and how much of it its reader is shown: the size its
    header gives, or what the file holds where the header gives no size (0, as a recorder that
    never finished leaves it) or an RF64 size beyond the file; the length the header announces is
    then kept for the render's warning. Nothing for an AIFF in an encoding the tool does not read,
    which the reader then names (a WAV's reader is shown its format chunk as it is, and refuses it
    or takes its depth from the data rate: `frameBytes` is then 0).
*/
std::optional<AudioPlace> placeAudio (juce::InputStream& in, std::string const& form, Chunk const& format, Chunk const& sound,
                                      bool sizeUnknown, std::optional<Chunk> const& ds64, int frameBytes, HeaderCheck& check)
{
    auto const isWav = form == "WAVE";
    if (frameBytes <= 0 && ! isWav)
        return std::nullopt;

    auto const total = (juce::uint64) std::max<juce::int64> (0, in.getTotalLength());
    AudioPlace place { form, format, sound.bodyStart };
    auto room = sound.size;

    char bytes[8] {};
    auto const readAt = [&] (juce::uint64 position, int count)
    {
        return in.setPosition ((juce::int64) position) && in.read (bytes, count) == count;
    };
    if (isWav)
    {
        // An RF64's data size is in its "ds64" chunk, which comes first.
        constexpr int ds64Size = 28, dataSizeAt = 8;   // the data size follows the RIFF size
        if (readAt (0, 4) && std::memcmp (bytes, "RF64", 4) == 0)
        {
            if (! ds64 || ds64->size < ds64Size || ! readAt ((juce::uint64) ds64->bodyStart + dataSizeAt, 8))
                return std::nullopt;   // the reader refuses it
            room = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes);
            sizeUnknown = room == 0 && ! isEmptyChunk (in, sound, isWav);
        }
    }
    else
    {
        constexpr juce::uint64 offsetsSize = 8;   // the offset of the first sample, and the block size
        if (! readAt ((juce::uint64) sound.bodyStart, 4))
            return std::nullopt;   // cut inside the chunk: it holds no audio, which is said
        auto const offset = (juce::uint64) juce::ByteOrder::bigEndianInt (bytes);
        place.firstSample = sound.bodyStart + (juce::int64) (offsetsSize + offset);
        room = room >= offsetsSize + offset ? room - offsetsSize - offset : 0;
    }

    auto const held = total > (juce::uint64) place.firstSample ? total - (juce::uint64) place.firstSample : 0;
    auto const heldFrames = frameBytes > 0 ? held / (juce::uint64) frameBytes : 0;
    if (sizeUnknown)
        room = held;
    auto const toFrames = [] (juce::uint64 frames) { return (juce::int64) std::min<juce::uint64> (frames, std::numeric_limits<juce::int64>::max()); };

    if (isWav)
    {
        // A size beyond 4 GB that the file does not hold (an RF64's) would make the reader's
        // positions overflow: the reader is shown what the file holds.
        place.bytes = room;
        if (room > held && room > 0xffffffffu)
        {
            place.bytes = held;
            if (frameBytes > 0)
                check.announced = toFrames (room / (juce::uint64) frameBytes);
        }
        if (sizeUnknown && heldFrames > 0)
            check.announced = 0;
        return place;
    }

    // The AIFF reader reads the frame count as a signed number: one of 2^31 or more (a
    // placeholder) is shown as what the SSND chunk has room for, as is a count of 0.
    constexpr int framesAt = 2;
    if (! readAt ((juce::uint64) format.bodyStart + framesAt, 4))
        return std::nullopt;
    auto const announced = (juce::uint64) juce::ByteOrder::bigEndianInt (bytes);
    auto const roomFrames = room / (juce::uint64) frameBytes;
    auto const shown = announced == 0 ? roomFrames : std::min (announced, roomFrames);
    place.frames = std::min<juce::uint64> (shown, (juce::uint64) std::numeric_limits<juce::int32>::max());
    place.bytes = place.frames * (juce::uint64) frameBytes;
    if (announced == 0 && place.frames > 0)
        check.announced = 0;
    else if (announced > place.frames)
        check.announced = toFrames (announced);
    return place;
}

/** Checks the header fields of a WAV or AIFF file before a reader sees them: a channel count, a
    sample size or a rate that no reader can take is refused, naming the field and its value, and
    what a reader would misread is shown to it as the file means it (see HeaderCheck). Every
    format chunk is checked, and a second one that gives another format than the first is refused,
    as are a WAV's samples before its format chunk. Where the walk finds the format and the audio,
    the readers see only a header made from them (see placeAudio); otherwise, to be refused, they
    see the file, with each metadata chunk and an AIFF's format version shown as a "JUNK" chunk,
    which they skip, and an AIFF's FORM chunk as covering the file when its size ends before a
    chunk the render needs.
*/
HeaderCheck checkHeader (GivenPath const& file)
{
    HeaderCheck check;
    PathInputStream in (file);
    auto const form = in.openedOk() ? chunkedForm (in) : std::string();
    if (form.empty())
        return check;

    // The AIFF reader reads the FORM's size as a signed number, and no chunk from its end on.
    constexpr juce::int64 headerSize = 8, formSizeAt = 4;
    auto const total = in.getTotalLength();
    char formSize[4] {};
    auto const formEnd = in.setPosition (formSizeAt) && in.read (formSize, 4) == 4
                             ? headerSize + (juce::int32) juce::ByteOrder::bigEndianInt (formSize) : 0;
    auto formTooShort = false;

    auto const isWav = form == "WAVE";
    int frameBytes = 0;
    std::optional<Chunk> ds64, format, sound;
    auto first = true, soundBeforeFormat = false, soundSizeUnknown = false;
    walkChunks (in, [&] (std::string const& name, Chunk const& chunk)
    {
        // The WAV reader stops at a chunk of size 0 that it does not know (the header made from
        // the walk has none); the AIFF reader reads a marker list of size 0 from the bytes that
        // follow. The AIFF reader also stops at a format version it does not know, and
        // when that comes before the SSND chunk, reads the samples from an unset position: the
        // render needs no version.
        auto const skipped = isMetadataChunk (form, name) || (! isWav && name == "FVER");
        if (skipped && (chunk.size > 0 || ! isWav))
            check.patches.push_back ({ chunk.bodyStart - headerSize, { 'J', 'U', 'N', 'K' } });

        auto const formatName = isWav ? "fmt " : "COMM", soundName = isWav ? "data" : "SSND";
        if (name == formatName)
        {
            auto const bytes = isWav ? checkWavFormat (file, in, chunk, check) : checkAiffFormat (file, in, chunk, check);
            if (format)
                requireSameFormat (file, in, *format, chunk, isWav);
            else
                format = chunk, frameBytes = bytes, soundBeforeFormat = sound.has_value();
        }
        else if (name == soundName && ! sound)
        {
            if (! isWav)
                checkAiffSound (file, in, chunk);
            sound = chunk;
            // A size of 0 where the audio should be (a recorder that never wrote it) leaves the
            // audio's own bytes next, which are no chunks.
            soundSizeUnknown = chunk.size == 0 && ! isEmptyChunk (in, chunk, isWav);
            if (soundSizeUnknown)
                return false;
        }
        else if (name == "ds64" && first)
        {
            ds64 = chunk;
        }
        formTooShort = formTooShort || (! isWav && (name == "COMM" || name == "SSND") && chunk.bodyStart - headerSize >= formEnd);
        first = false;
        return true;
    });

    if (formTooShort)
        check.patches.push_back (numberPatch (formSizeAt, (juce::uint64) std::min<juce::int64> (total - headerSize, std::numeric_limits<juce::int32>::max()),
                                              4, false));

    // Samples before any format chunk can have been written in any format: sox refuses them too.
    if (isWav && soundBeforeFormat)
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"data\" chunk comes before its \"fmt \" chunk,"
                        " which no WAV file has; the file is damaged" };
    if (sound && soundSizeUnknown && ! format)
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": its \"" + (isWav ? "data" : "SSND")
                        + "\" chunk gives no size and no \"" + (isWav ? "fmt " : "COMM") + "\" chunk comes before it, so where its"
                          " audio ends cannot be told; the file is damaged" };
    if (! format || ! sound)
        return check;   // the reader refuses it, and what is missing is named

    check.audio = placeAudio (in, form, *format, *sound, soundSizeUnknown, ds64, frameBytes, check);
    return check;
}

/** Shows the reader a plain header of the file's form made from the walk's account of its audio,
    followed by the file's audio: the format chunk as the file gives it (with the fields that the
    reader would misread shown as the file means them) and one sound chunk of the size found.
*/
void showAudioPlace (WatchedFileStream& stream, AudioPlace const& place)
{
    auto const isWav = place.form == "WAVE";
    juce::MemoryOutputStream header;
    auto const number = [&] (juce::uint64 value, int size)
    {
        for (int i = 0; i < size; ++i)
            header.writeByte ((char) ((value >> (8 * (isWav ? i : size - 1 - i))) & 0xff));
    };

    // The readers read 16 or 40 bytes of a WAV's format chunk, 18 or 22 of an AIFF's (the
    // compression type when the chunk is longer), whatever size it gives.
    constexpr juce::uint64 wavPlain = 16, wavExtensible = 40, aiffPlain = 18, aiffCompressed = 22;
    auto const formatSize = isWav ? std::clamp (place.format.size, wavPlain, wavExtensible)
                                  : (place.format.size > aiffPlain ? aiffCompressed : aiffPlain);
    auto body = stream.readShown (place.format.bodyStart, (size_t) formatSize);
    body.resize ((size_t) formatSize);

    if (isWav)
    {
        constexpr juce::uint64 ds64Size = 28;
        auto const rf64 = place.bytes > 0xffffffffu;
        auto const riffSize = 4 + (rf64 ? 8 + ds64Size : 0) + 8 + formatSize + 8 + place.bytes;
        header.write (rf64 ? "RF64" : "RIFF", 4);
        number (rf64 ? 0xffffffffu : std::min<juce::uint64> (riffSize, 0xffffffffu), 4);
        header.write ("WAVE", 4);
        if (rf64)
        {
            header.write ("ds64", 4);
            number (ds64Size, 4);
            number (riffSize, 8);
            number (place.bytes, 8);
            number (0, 8);   // the sample count, which the reader does not use
            number (0, 4);   // no table
        }
        header.write ("fmt ", 4);
        number (formatSize, 4);
        header.write (body.data(), body.size());
        header.write ("data", 4);
        number (rf64 ? 0xffffffffu : place.bytes, 4);
    }
    else
    {
        constexpr int framesAt = 2;
        for (int i = 0; i < 4; ++i)
            body[(size_t) (framesAt + i)] = (char) ((place.frames >> (8 * (3 - i))) & 0xff);
        auto const soundSize = std::min<juce::uint64> (8 + place.bytes, 0xffffffffu);
        header.write ("FORM", 4);
        number (std::min<juce::uint64> (4 + 8 + formatSize + 8 + soundSize, (juce::uint64) std::numeric_limits<juce::int32>::max()), 4);
        header.write (place.form.data(), 4);
        header.write ("COMM", 4);
        number (formatSize, 4);
        header.write (body.data(), body.size());
        header.write ("SSND", 4);
        number (soundSize, 4);
        number (0, 4);   // the offset of the first sample
        number (0, 4);   // the block size
    }

    auto const* bytes = static_cast<char const*> (header.getData());
    stream.showAudio (std::vector<char> (bytes, bytes + header.getDataSize()), place.firstSample);
}

/** The samples of a WAV or AIFF file that are there: sample frames have one size and lie one after
    the other, so whether a frame is held is seen by reading it alone, and the held ones are the
    first n. Checking the last frame is enough for a whole file; a cut one is bisected.
*/
juce::int64 countHeldFrames (juce::AudioFormatReader& reader, WatchedFileStream& stream)
{
    std::vector<int> frame (reader.numChannels);
    std::vector<int*> channels (reader.numChannels);
    for (size_t c = 0; c < channels.size(); ++c)
        channels[c] = &frame[c];

    auto const isHeld = [&] (juce::int64 position)
    {
        stream.forgetShortRead();
        return reader.read (channels.data(), (int) channels.size(), position, 1, false) && ! stream.hadShortRead();
    };

    auto const announced = reader.lengthInSamples;
    if (announced <= 0 || isHeld (announced - 1))
        return announced;

    juce::int64 held = 0;                   // frames below are held
    juce::int64 missing = announced - 1;    // this frame is not
    while (held < missing)
    {
        auto const middle = held + (missing - held) / 2;
        if (isHeld (middle))
            held = middle + 1;
        else
            missing = middle;
    }
    return held;
}

juce::String secondsText (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

/** Refuses a WAV without a "data" chunk or an AIFF without an "SSND" chunk: its reader takes it
    for a file of no samples, or takes the bytes after the header for samples.
*/
void requireSampleChunk (GivenPath const& file, bool isWav)
{
    auto const name = isWav ? "data" : "SSND";

    PathInputStream in (file);
    if (in.openedOk() && findChunk (in, name))
        return;

    throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it holds no audio (it has no \""
                    + name + "\" chunk; the file is cut off or damaged)" };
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

    // The frames' rates: one that differs from STREAMINFO's, or several that differ among themselves.
    auto const streamInfoRate = (unsigned int) reader.sampleRate;
    if (std::any_of (found.frameRates.begin(), found.frameRates.end(), [streamInfoRate] (auto rate) { return rate != streamInfoRate; }))
    {
        juce::StringArray rates;
        for (auto const rate : found.frameRates)
            rates.add (juce::String (rate) + " Hz");
        auto const last = rates.strings.removeAndReturn (rates.size() - 1);
        auto const ratesText = rates.isEmpty() ? last : rates.joinIntoString (", ") + " and " + last;
        std::fprintf (stderr, "nerova-render: warning: %s announces %u Hz in its STREAMINFO block, but its frames give %s;"
                              " rendering it at %u Hz\n",
                      path.toRawUTF8(), streamInfoRate, ratesText.toRawUTF8(), streamInfoRate);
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
    else if (input.stream != nullptr)
    {
        requireSampleChunk (file, dynamic_cast<juce::WavAudioFormat*> (input.format) != nullptr);
        held = countHeldFrames (reader, *input.stream);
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
    // A header that announces no samples has the reader shown the frames the sample chunk has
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
    // The FLAC reader answers for itself; the others fill a short read with zeros and say nothing,
    // which their watched stream tells.
    auto* watched = dynamic_cast<WatchedFileStream*> (reader.input);
    if (watched != nullptr)
        watched->forgetShortRead();
    return reader.read (&buffer, 0, count, start, true, true) && (watched == nullptr || ! watched->hadShortRead());
}

Input openInput (juce::AudioFormatManager& formats, GivenPath const& file)
{
    if (auto const reason = whyUnreadable (file))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": " + *reason };

    // Each reader is tried on the file's content, the one its extension names first: a WAV named
    // .flac, or a file without an extension, is read for what it is. The readers take a stream
    // that tells when the file ends (FLAC's reader tells that itself).
    auto const header = checkHeader (file);
    std::vector<juce::AudioFormat*> order;
    if (auto* named = formats.findFormatForFileExtension (file.getFileExtension()))
        order.push_back (named);
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (std::find (order.begin(), order.end(), formats.getKnownFormat (i)) == order.end())
            order.push_back (formats.getKnownFormat (i));

    Input input;
    for (auto* format : order)
    {
        if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        {
            auto flac = std::make_unique<FlacFrameReader> (new PathInputStream (file));
            if (flac->openedOk())
            {
                input.reader = std::move (flac);
                input.format = format;
                break;
            }
            continue;
        }

        auto stream = std::make_unique<WatchedFileStream> (file);
        if (! stream->openedOk())
            continue;
        for (auto const& patch : header.patches)
            stream->showInstead (patch);
        if (header.audio)
            showAudioPlace (*stream, *header.audio);

        input.reader.reset (format->createReaderFor (stream.get(), false));
        if (input.reader != nullptr)
        {
            input.format = format;
            input.stream = stream.release();
            break;
        }
    }

    auto& reader = input.reader;
    if (reader == nullptr)
    {
        if (auto const encoding = describeUnreadEncoding (file))
            throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it is " + *encoding };

        // A WAV or AIFF cut inside its format chunk: the reader finds no depth or rate in it.
        PathInputStream in (file);
        auto const form = in.openedOk() ? chunkedForm (in) : std::string();
        if (! form.empty() && findChunk (in, form == "WAVE" ? "fmt " : "COMM"))
            requireSampleChunk (file, form == "WAVE");

        throw Failure { "Cannot read " + file.getFullPathName().toStdString()
                        + ": not a WAV, AIFF or FLAC file, or damaged" };
    }

    requireChannelsAndRate (file, reader->numChannels, reader->sampleRate);

    // The WAV and AIFF readers write no samples at all for other depths: never silence for sound.
    // A depth the WAV reader takes from a data rate of fewer bytes a frame than channels is 0.
    auto const bits = (int) reader->bitsPerSample;
    if (input.stream != nullptr && (bits == 0 || bits % 8 != 0 || bits > 32 || (reader->usesFloatingPointData && bits != 32)))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it has " + std::to_string (bits)
                        + "-bit samples, which the tool does not read; convert it to 16-bit or 24-bit" };

    input.announced = header.announced;
    return input;
}

} // namespace velmo::render
