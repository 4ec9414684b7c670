// Fuzzes what the render tool reads: the bytes become an audio file, which is opened, checked and
// read as nerova-render reads it (tools/NerovaRender.cpp): openInput picks the reader (the tool's
// FLAC reader, or its WAV and AIFF reader over its own walk of the chunks),
// keepToWhatTheFileHolds surveys what the file really holds, and every sample is then read in the
// render's blocks through readHeldSamples, and the first block once more, as the second pass over
// the input (after learning the early reflections) starts again from the beginning. Nothing is
// processed or written.
//
// A refusal (the tool's Failure) is a normal outcome. Nothing may crash or hang (run-fuzzers.sh
// gives this fuzzer a short timeout, so that a hang counts as a finding), and the file, which does
// not change, must read whole: a read that fails would make the tool say that the file changed
// while it was read, and the first block must read the same again. Memory stays bounded by the
// blocks: a header that announces more than the file holds must not make anything allocate it
// (run-fuzzers.sh also limits the size of a single allocation for this fuzzer).
//
// What an accepted file renders is checked against what its bytes can hold, worked out here from
// the bytes alone (see AudioBytes), not from the tool's own account: a file whose audio holds a
// whole sample frame renders samples (an exit 0 with an empty output is never right for it); the
// render never holds more samples than the audio's bytes can have held, plus the silence a format
// may add where its bytes were lost; and a WAV or AIFF is read in the channels and rate its first
// format chunk gives. (A FLAC's lost spans, each no longer than the bytes between the frames
// around it allow, are checked where its bytes are read: see flacBytes.)
//
// JUCE's library is not instrumented in the fuzz build (the normal build's is reused), so
// UndefinedBehaviorSanitizer sees nothing inside it (the WAV and AIFF samples are decoded by the
// tool's own code, which is instrumented); crashes, hangs and allocations there are still found.
//
// A WAV or AIFF renders exactly the whole sample frames its audio chunk holds, and its first and
// last samples are those that a reference of a few lines decodes from the bytes (see pcmReference).

#include "FuzzSupport.h"

#include "tools/RenderFailure.h"
#include "tools/RenderFlacReader.h"
#include "tools/RenderInput.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 1024;   // as the render's (NerovaRender.cpp)

//==================================================================================================
// Seeds: small files of every kind the tool reads, written byte by byte so that each is exactly
// what its name says.

/** Bytes written in the order a file holds them. */
struct Bytes
{
    std::vector<unsigned char> data;

    Bytes& text (char const* fourCharacters)
    {
        data.insert (data.end(), fourCharacters, fourCharacters + 4);
        return *this;
    }

    Bytes& little (juce::uint64 value, int size)
    {
        for (int i = 0; i < size; ++i)
            data.push_back ((unsigned char) (value >> (8 * i)));
        return *this;
    }

    Bytes& big (juce::uint64 value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            data.push_back ((unsigned char) (value >> (8 * i)));
        return *this;
    }

    Bytes& number (juce::uint64 value, int size, bool littleEndian)
    {
        return littleEndian ? little (value, size) : big (value, size);
    }

    Bytes& append (Bytes const& other)
    {
        data.insert (data.end(), other.data.begin(), other.data.end());
        return *this;
    }

    juce::uint32 size() const { return (juce::uint32) data.size(); }
};

/** A short tone with some noise in it, as integers of the given depth, channel after channel in
    every frame.
*/
std::vector<juce::int32> makeSamples (int numChannels, int numFrames, int bits)
{
    std::vector<juce::int32> samples;
    juce::Random random (1234);
    auto const fullScale = std::ldexp (1.0, bits - 1) - 1.0;
    for (int i = 0; i < numFrames; ++i)
        for (int c = 0; c < numChannels; ++c)
        {
            auto const tone = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 110.0 * c) * i / 44100.0);
            auto const noise = 0.05 * (random.nextDouble() - 0.5);
            samples.push_back ((juce::int32) std::lround ((tone + noise) * fullScale));
        }
    return samples;
}

Bytes pcmBytes (int numChannels, int numFrames, int bits, bool littleEndian)
{
    Bytes bytes;
    for (auto const sample : makeSamples (numChannels, numFrames, bits))
    {
        // 8-bit WAV samples are unsigned.
        auto const value = bits == 8 && littleEndian ? (juce::uint64) (sample + 128) : (juce::uint64) (juce::uint32) sample;
        bytes.number (value, bits / 8, littleEndian);
    }
    return bytes;
}

Bytes floatBytes (int numChannels, int numFrames, bool littleEndian)
{
    Bytes bytes;
    for (auto const sample : makeSamples (numChannels, numFrames, 24))
    {
        auto const value = (float) sample / 8388608.0f;
        juce::uint32 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        bytes.number (bits, 4, littleEndian);
    }
    return bytes;
}

/** A chunk of a WAV file (sizes little-endian) or an AIFF file (big-endian), padded to even. */
Bytes chunk (char const* name, Bytes const& body, bool littleEndian)
{
    Bytes bytes;
    bytes.text (name).number (body.size(), 4, littleEndian).append (body);
    if (body.size() % 2 != 0)
        bytes.number (0, 1, littleEndian);
    return bytes;
}

Bytes riffChunk (char const* name, Bytes const& body) { return chunk (name, body, true); }
Bytes iffChunk (char const* name, Bytes const& body) { return chunk (name, body, false); }

/** A "fmt " chunk's body: 16 bytes, or 40 for WAVE_FORMAT_EXTENSIBLE. */
Bytes wavFormat (int tag, int numChannels, int bits, juce::uint32 channelMask = 0)
{
    constexpr int rate = 44100;
    Bytes body;
    auto const blockAlign = numChannels * bits / 8;
    body.little ((juce::uint64) tag, 2).little ((juce::uint64) numChannels, 2)
        .little (rate, 4).little ((juce::uint64) (rate * blockAlign), 4).little ((juce::uint64) blockAlign, 2)
        .little ((juce::uint64) bits, 2);
    if (tag == 3)
        body.little (0, 2);   // the size of an extension it does not have, as a format other than PCM gives it
    if (tag == 0xfffe)
    {
        // The extension: its size, the valid bits, the channel mask and the PCM sub-format's GUID.
        body.little (22, 2).little ((juce::uint64) bits, 2).little (channelMask, 4)
            .little (1, 4).little (0, 2).little (0x10, 2)
            .big (0x800000aa00389b71ull, 8);
    }
    return body;
}

/** Text in a field of a fixed size, filled up with zero bytes. */
Bytes& textField (Bytes& bytes, char const* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes.data.push_back ((unsigned char) (i < std::strlen (text) ? text[i] : 0));
    return bytes;
}

/** The metadata chunks that recorders and editors write, which JUCE's WAV reader reads before the
    audio: a broadcast extension, a sampler chunk with one loop, a cue point, an INFO list and iXML.
*/
Bytes wavMetadata()
{
    Bytes bext;
    textField (bext, "A take", 256);
    textField (bext, "Recorder", 32);
    textField (bext, "REF0001", 32);
    textField (bext, "2024-01-31", 10);
    textField (bext, "12:00:00", 8);
    bext.little (44100, 4).little (0, 4).little (1, 2);   // the time reference and the version
    textField (bext, "", 64 + 190);                        // no UMID, the reserved bytes
    textField (bext, "A=PCM,F=44100,W=16,M=stereo\r\n", 30);

    Bytes smpl;
    smpl.little (0, 4).little (0, 4).little (22676, 4).little (60, 4).little (0, 4).little (0, 4).little (0, 4)
        .little (1, 4).little (0, 4)
        .little (0, 4).little (0, 4).little (100, 4).little (500, 4).little (0, 4).little (0, 4);   // the loop

    Bytes cue;
    cue.little (1, 4).little (1, 4).little (0, 4).text ("data").little (0, 4).little (0, 4).little (300, 4);

    Bytes name;
    textField (name, "Room take", 10);
    Bytes info;
    info.text ("INFO").append (riffChunk ("INAM", name));

    auto const ixml = std::string ("<?xml version=\"1.0\"?><BWFXML><PROJECT>Room</PROJECT></BWFXML>");
    Bytes ixmlBytes;
    textField (ixmlBytes, ixml.c_str(), ixml.size());

    Bytes chunks;
    chunks.append (riffChunk ("bext", bext)).append (riffChunk ("smpl", smpl)).append (riffChunk ("cue ", cue))
        .append (riffChunk ("LIST", info)).append (riffChunk ("iXML", ixmlBytes));
    return chunks;
}

/** A list of cue labels, as editors keep after the audio. */
Bytes wavCueLabels()
{
    Bytes start, tail;
    textField (start.little (1, 4), "Start", 6);   // the cue point's number and the label's text
    textField (tail.little (2, 4), "Tail", 5);
    Bytes list;
    list.text ("adtl").append (riffChunk ("labl", start)).append (riffChunk ("labl", tail));
    return riffChunk ("LIST", list);
}

Bytes wav (Bytes const& format, Bytes const& samples, Bytes const& metadata = {})
{
    Bytes chunks;
    chunks.text ("WAVE").append (riffChunk ("fmt ", format)).append (metadata).append (riffChunk ("data", samples));
    Bytes file;
    file.text ("RIFF").little (chunks.size(), 4).append (chunks);
    return file;
}

/** An RF64 WAV: the sizes in its "ds64" chunk, 0xFFFFFFFF where a RIFF file would give them. */
Bytes rf64 (Bytes const& format, Bytes const& samples, int numFrames)
{
    auto const fmt = riffChunk ("fmt ", format);
    auto const riffSize = 4 + (8 + 28) + fmt.size() + 8 + samples.size();
    Bytes ds64;
    ds64.little (riffSize, 8).little (samples.size(), 8).little ((juce::uint64) numFrames, 8).little (0, 4);

    Bytes file;
    file.text ("RF64").little (0xffffffff, 4).text ("WAVE").append (riffChunk ("ds64", ds64)).append (fmt)
        .text ("data").little (0xffffffff, 4).append (samples);
    return file;
}

/** The 80-bit extended-precision number of a whole sample rate, as an AIFF "COMM" chunk gives it. */
Bytes extendedRate (juce::uint32 rate)
{
    int highestBit = 31;
    while ((rate >> highestBit) == 0)
        --highestBit;
    Bytes bytes;
    bytes.big ((juce::uint64) (16383 + highestBit), 2).big ((juce::uint64) rate << (63 - highestBit), 8);
    return bytes;
}

/** An instrument chunk, which JUCE's AIFF reader copies into a buffer of the size its header
    gives. (Markers and comments are left out: a count of 65535 in their headers, which mutations
    soon make, has JUCE's reader build hundreds of thousands of metadata strings, slowing every run
    by tens of milliseconds for code that is not instrumented.)
*/
Bytes aiffInstrument()
{
    Bytes inst;
    inst.big (60, 1).big (0, 1).big (0, 1).big (127, 1).big (1, 1).big (127, 1).big (0, 2)   // notes, velocities, gain
        .big (0, 2).big (0, 2).big (0, 2)     // no sustain loop
        .big (0, 2).big (0, 2).big (0, 2);    // no release loop
    return iffChunk ("INST", inst);
}

/** An AIFF, or an AIFF-C when a compression type is given; the sound before the common chunk
    when soundFirst (AIFF allows its chunks in any order).
*/
Bytes aiff (int numChannels, int numFrames, int bits, Bytes const& samples, char const* compression = nullptr,
            bool soundFirst = false, Bytes const& metadata = {})
{
    Bytes comm;
    comm.big ((juce::uint64) numChannels, 2).big ((juce::uint64) numFrames, 4).big ((juce::uint64) bits, 2)
        .append (extendedRate (44100));
    if (compression != nullptr)
        comm.text (compression).big (0, 1).big (0, 1);   // and an empty name, as a Pascal string padded to even

    Bytes ssnd;
    ssnd.big (0, 4).big (0, 4).append (samples);   // offset and block size

    Bytes chunks;
    chunks.text (compression != nullptr ? "AIFC" : "AIFF");
    if (compression != nullptr)
        chunks.append (iffChunk ("FVER", Bytes().big (0xa2805140, 4)));
    chunks.append (metadata);
    if (soundFirst)
        chunks.append (iffChunk ("SSND", ssnd)).append (iffChunk ("COMM", comm));
    else
        chunks.append (iffChunk ("COMM", comm)).append (iffChunk ("SSND", ssnd));

    Bytes file;
    file.text ("FORM").big (chunks.size(), 4).append (chunks);
    return file;
}

//==================================================================================================
// Seeds whose layout a reader may misread: WAV format chunks of odd sizes (padded), 24-bit samples
// in 4-byte slots under a plain format, a data size of 0 before audio whose first bytes read as a
// chunk up to the end; an AIFF rate just below a whole number, which a double rounds up.

void writeSampleLayoutSeeds (std::function<void (char const*, Bytes const&)> const& seed)
{
    constexpr int frames = 600;
    auto const stereo16 = pcmBytes (2, frames, 16, true);
    auto const withOddFormat = [&] (int size)
    {
        auto format = wavFormat (1, 2, 16);
        if (size >= 18)
            format.little ((juce::uint64) (size - 18), 2);   // the size of what follows
        format.data.resize ((size_t) size, 0);
        return wav (format, stereo16);
    };
    seed ("wav-fmt-17.wav", withOddFormat (17));
    seed ("wav-fmt-19.wav", withOddFormat (19));

    constexpr int rate = 44100, blockAlign = 8;
    Bytes slots;
    for (auto const sample : makeSamples (2, frames, 24))
        slots.little ((juce::uint64) (juce::uint32) sample << 8, 4);
    Bytes format;
    format.little (1, 2).little (2, 2).little (rate, 4).little (rate * blockAlign, 4).little (blockAlign, 2).little (24, 2);
    seed ("wav-pcm24-in-4-byte-slots-stereo.wav", wav (format, slots));

    auto audio = stereo16;
    Bytes chunkLike;
    chunkLike.text ("abcd").little (audio.size() - 8, 4);
    std::copy (chunkLike.data.begin(), chunkLike.data.end(), audio.data.begin());
    Bytes chunks;
    chunks.text ("WAVE").append (riffChunk ("fmt ", wavFormat (1, 2, 16))).text ("data").little (0, 4).append (audio);
    Bytes file;
    file.text ("RIFF").little (chunks.size(), 4).append (chunks);
    seed ("wav-data-size-0-audio-reads-as-a-chunk.wav", file);

    auto almostWhole = aiff (2, frames, 16, pcmBytes (2, frames, 16, false));
    constexpr size_t rateAt = 12 + 8 + 8;   // after the FORM and COMM headers, the channels, frames and bits
    Bytes rateBytes;
    rateBytes.big (16383 + 15, 2).big (0xacfeffffffffffffull, 8);   // 44286.99999...
    std::copy (rateBytes.data.begin(), rateBytes.data.end(), almostWhole.data.begin() + rateAt);
    seed ("aiff-rate-just-below-44287.aif", almostWhole);
}

/** A FLAC stream as libFLAC's encoder writes it, its metadata and each of its frames apart. */
struct FlacStream
{
    Bytes metadata;
    std::vector<Bytes> frames;

    Bytes join (std::vector<size_t> const& which) const
    {
        auto file = metadata;
        for (auto const i : which)
            file.append (frames[i]);
        return file;
    }

    Bytes whole() const
    {
        std::vector<size_t> all (frames.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        return join (all);
    }
};

FLAC__StreamEncoderWriteStatus collectFlac (FLAC__StreamEncoder const*, FLAC__byte const buffer[], size_t bytes,
                                            unsigned int samples, unsigned int, void* data)
{
    auto& stream = *static_cast<FlacStream*> (data);
    // libFLAC hands over each frame in one piece; the metadata comes with no samples.
    if (samples == 0 && stream.frames.empty())
    {
        stream.metadata.data.insert (stream.metadata.data.end(), buffer, buffer + bytes);
    }
    else
    {
        if (samples == 0 || bytes < 2 || buffer[0] != 0xff || (buffer[1] & 0xfe) != 0xf8)
            velmo::fuzz::fail ("libFLAC's encoder wrote something other than whole frames after the metadata");
        stream.frames.emplace_back();
        stream.frames.back().data.assign (buffer, buffer + bytes);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

/** Encodes the tone in frames of `blockSize` samples, its first `silentFrames` sample frames
    digital silence; STREAMINFO gives the length when knownLength.
*/
FlacStream encodeFlac (int numChannels, int numFrames, int bits, unsigned int frameSize, bool knownLength, int silentFrames = 0)
{
    FlacStream stream;
    auto* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        velmo::fuzz::fail ("cannot make libFLAC's encoder");

    FLAC__stream_encoder_set_compression_level (encoder, 5);
    FLAC__stream_encoder_set_channels (encoder, (unsigned int) numChannels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, (unsigned int) bits);
    FLAC__stream_encoder_set_sample_rate (encoder, 44100);
    FLAC__stream_encoder_set_blocksize (encoder, frameSize);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, knownLength ? (FLAC__uint64) numFrames : 0);

    // Without seek and tell callbacks, STREAMINFO is not rewritten at the end: it gives the length
    // as estimated above, and no checksum of the audio.
    auto samples = makeSamples (numChannels, numFrames, bits);
    std::fill_n (samples.begin(), silentFrames * numChannels, 0);
    auto const ok = FLAC__stream_encoder_init_stream (encoder, collectFlac, nullptr, nullptr, nullptr, &stream)
                        == FLAC__STREAM_ENCODER_INIT_STATUS_OK
                    && FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (unsigned int) numFrames)
                    && FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    if (! ok || stream.frames.size() < 4)
        velmo::fuzz::fail ("libFLAC's encoder did not write the seed");
    return stream;
}

/** The CRC-8 of a FLAC frame header (polynomial x^8 + x^2 + x + 1). */
unsigned char flacCrc8 (unsigned char const* bytes, size_t size)
{
    unsigned int crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    return (unsigned char) crc;
}

/** The CRC-16 of a whole FLAC frame (polynomial x^16 + x^15 + x^2 + 1). */
unsigned int flacCrc16 (unsigned char const* bytes, size_t size)
{
    unsigned int crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (unsigned int) bytes[i] << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xffff : (crc << 1) & 0xffff;
    }
    return crc;
}

/** A frame given another frame number, with both its checksums made anew, so that a decoder takes
    it for whole. Only frame numbers below 128 (one byte) and headers without the optional block
    size and sample rate bytes.
*/
Bytes renumberFlacFrame (Bytes frame, int number)
{
    auto& bytes = frame.data;
    auto const sizeCode = bytes[2] >> 4, rateCode = bytes[2] & 0x0f;
    if (number < 0 || number > 127 || bytes[4] > 127 || sizeCode == 6 || sizeCode == 7 || rateCode >= 12)
        velmo::fuzz::fail ("the seed's frame cannot be renumbered in place");

    bytes[4] = (unsigned char) number;
    bytes[5] = flacCrc8 (bytes.data(), 5);
    auto const crc = flacCrc16 (bytes.data(), bytes.size() - 2);
    bytes[bytes.size() - 2] = (unsigned char) (crc >> 8);
    bytes[bytes.size() - 1] = (unsigned char) crc;
    return frame;
}

//==================================================================================================
// FLAC seeds whose frame numbers, block sizes, channels, rates or metadata disagree with what
// their bytes hold: each class once, each frame's checksums valid unless the seed is about them.

/** A frame rewritten: its number (a frame number, or a sample number when `bySample`, the sync
    code then saying so), and optionally the byte of its header that holds the block size and rate
    codes; both checksums made anew.
*/
Bytes rewriteFlacFrame (Bytes const& frame, juce::uint64 number, bool bySample, int sizeAndRate = -1)
{
    auto const& bytes = frame.data;
    auto const first = bytes[4];
    size_t leadingOnes = 0;   // the number's bytes, as in UTF-8
    while (leadingOnes < 7 && (first & (0x80 >> leadingOnes)) != 0)
        ++leadingOnes;
    auto const numberSize = std::max<size_t> (1, leadingOnes);
    auto const sizeCode = bytes[2] >> 4, rateCode = bytes[2] & 0x0f;
    auto const optional = (size_t) ((sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0));
    auto const bodyAt = 4 + numberSize + optional + 1;
    if (bytes.size() < bodyAt + 2)
        velmo::fuzz::fail ("the seed's frame is too short to rewrite");

    Bytes out;
    out.data.assign (bytes.begin(), bytes.begin() + 4);
    out.data[1] = (unsigned char) (0xf8 | (bySample ? 1 : 0));
    if (sizeAndRate >= 0)
        out.data[2] = (unsigned char) sizeAndRate;
    if (number < 0x80)
    {
        out.data.push_back ((unsigned char) number);
    }
    else
    {
        size_t size = 2;   // 11 bits in 2 bytes, 16 in 3, ... 36 in 7
        while (number >= ((juce::uint64) 1 << (5 * size + 1)))
            ++size;
        out.data.push_back ((unsigned char) (((0xff00 >> size) & 0xff) | (number >> (6 * (size - 1)))));
        for (auto i = size - 1; i-- > 0;)
            out.data.push_back ((unsigned char) (0x80 | ((number >> (6 * i)) & 0x3f)));
    }
    out.data.insert (out.data.end(), bytes.begin() + (std::ptrdiff_t) (4 + numberSize), bytes.begin() + (std::ptrdiff_t) (bodyAt - 1));
    out.data.push_back (flacCrc8 (out.data.data(), out.data.size()));
    out.data.insert (out.data.end(), bytes.begin() + (std::ptrdiff_t) bodyAt, bytes.end() - 2);
    auto const crc = flacCrc16 (out.data.data(), out.data.size());
    out.data.push_back ((unsigned char) (crc >> 8));
    out.data.push_back ((unsigned char) crc);
    return out;
}

Bytes flippedAt (Bytes bytes, size_t at)
{
    bytes.data[at] ^= 0x01;
    return bytes;
}

/** The stream's STREAMINFO (after "fLaC" and its block header) with other smallest and largest
    block sizes and total length.
*/
Bytes withStreamInfo (Bytes metadata, int smallest, int largest, juce::uint64 total)
{
    auto* info = metadata.data.data() + 8;
    info[0] = (unsigned char) (smallest >> 8);
    info[1] = (unsigned char) smallest;
    info[2] = (unsigned char) (largest >> 8);
    info[3] = (unsigned char) largest;
    info[13] = (unsigned char) ((info[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (unsigned char) (total >> (24 - 8 * i));
    return metadata;
}

/** The stream's metadata with the last block's mark taken off. */
Bytes withoutLastMetadataMark (Bytes metadata)
{
    size_t at = 4;
    while ((metadata.data[at] & 0x80) == 0)
        at += 4 + (((size_t) metadata.data[at + 1] << 16) | ((size_t) metadata.data[at + 2] << 8) | metadata.data[at + 3]);
    metadata.data[at] &= 0x7f;
    return metadata;
}

/** The metadata, then the frames. */
Bytes withFrames (Bytes const& metadata, std::vector<Bytes> const& frames)
{
    auto file = metadata;
    for (auto const& frame : frames)
        file.append (frame);
    return file;
}

void writeFlacDisagreementSeeds (std::function<void (char const*, Bytes const&)> const& seed)
{
    constexpr int numFrames = 2000, frameSize = 256;   // frames 0 to 7, the last one 208 samples
    auto const stream = encodeFlac (2, numFrames, 16, frameSize, true);
    auto const unknownLength = encodeFlac (2, numFrames, 16, frameSize, false);
    auto const mono = encodeFlac (1, numFrames, 16, frameSize, true);
    auto const count = stream.frames.size();
    auto const lastSize = numFrames - (int) (count - 1) * frameSize;

    // The smallest block size is the short last one's: libFLAC numbers the frames 0, 1, 2, ...
    seed ("flac-block-sizes-disagree.flac", withFrames (withStreamInfo (stream.metadata, lastSize, frameSize, numFrames), stream.frames));

    auto failing = unknownLength.frames;
    for (auto& frame : failing)
        frame = flippedAt (frame, frame.data.size() - 1);
    seed ("flac-every-checksum-fails-length-unknown.flac", withFrames (unknownLength.metadata, failing));

    auto jumpsAway = unknownLength.frames;
    jumpsAway[3] = rewriteFlacFrame (jumpsAway[3], 0x7fffffff, false);
    seed ("flac-frame-3-numbered-2^31-1-length-unknown.flac", withFrames (unknownLength.metadata, jumpsAway));

    auto bySample = unknownLength.frames;
    for (size_t i = 0; i < count; ++i)
        bySample[i] = rewriteFlacFrame (bySample[i], i == 3 ? ((juce::uint64) 1 << 36) - 1 : (juce::uint64) (i * frameSize), true);
    seed ("flac-by-sample-frame-3-at-2^36-1-length-unknown.flac", withFrames (unknownLength.metadata, bySample));

    auto numbersJump = unknownLength.frames;
    for (size_t i = 3; i < count; ++i)
        numbersJump[i] = rewriteFlacFrame (numbersJump[i], i + 100000, false);
    seed ("flac-numbers-jump-after-frame-2-length-unknown.flac", withFrames (unknownLength.metadata, numbersJump));

    auto thenMono = stream.frames;
    std::copy (mono.frames.begin() + 4, mono.frames.end(), thenMono.begin() + 4);
    seed ("flac-stereo-then-mono.flac", withFrames (stream.metadata, thenMono));

    auto lastHeaderDamaged = stream.frames;
    lastHeaderDamaged.back() = flippedAt (lastHeaderDamaged.back(), 4);
    seed ("flac-last-frame-header-damaged.flac", withFrames (stream.metadata, lastHeaderDamaged));

    auto rateChanges = stream.frames;
    for (size_t i = 4; i < count; ++i)
        rateChanges[i] = rewriteFlacFrame (rateChanges[i], i, false, (rateChanges[i].data[2] & 0xf0) | 10);   // 48 kHz
    seed ("flac-rate-changes.flac", withFrames (stream.metadata, rateChanges));

    // A last frame of 16 samples, whole, then a full frame that fails its checksum.
    auto const shortLast = encodeFlac (2, 7 * frameSize + 16, 16, frameSize, true);
    auto damagedAfterShortLast = shortLast.frames;
    damagedAfterShortLast.push_back (flippedAt (rewriteFlacFrame (shortLast.frames[3], shortLast.frames.size(), false),
                                                shortLast.frames[3].data.size() / 2));
    seed ("flac-damaged-after-short-last-frame-2^35-announced.flac",
          withFrames (withStreamInfo (shortLast.metadata, frameSize, frameSize, (juce::uint64) 1 << 35), damagedAfterShortLast));

    seed ("flac-no-last-metadata-block.flac", withFrames (withoutLastMetadataMark (stream.metadata), stream.frames));
    seed ("flac-padding-past-the-end.flac",
          withFrames (withoutLastMetadataMark (stream.metadata).append (Bytes().big (0x81ffffff, 4)), stream.frames));

    auto noFrames = unknownLength.metadata;
    noFrames.data.resize (noFrames.data.size() + 1024, 0);
    seed ("flac-no-frame-in-its-bytes-length-unknown.flac", noFrames);
}

/** FLAC seeds whose frames lie in another order than their numbers say, or whose metadata leaves
    the rate to the frames: frames are audio in the order the file holds them.
*/
void writeFlacOrderSeeds (std::function<void (char const*, Bytes const&)> const& seed)
{
    constexpr int numFrames = 2000, frameSize = 256;   // frames 0 to 7, the last one 208 samples
    auto const stream = encodeFlac (2, numFrames, 16, frameSize, true);

    // Two files joined with cat; the second's frames after the first's with no header between
    // (numbered from 0 again), STREAMINFO announcing both; numbers one less from frame 4 on.
    seed ("flac-two-streams-joined.flac", stream.whole().append (stream.whole()));
    auto again = stream.frames;
    again.insert (again.end(), stream.frames.begin(), stream.frames.end());
    seed ("flac-numbers-start-again-at-0.flac", withFrames (withStreamInfo (stream.metadata, frameSize, frameSize, 2 * numFrames), again));
    auto stepBack = stream.frames;
    for (size_t i = 4; i < stepBack.size(); ++i)
        stepBack[i] = rewriteFlacFrame (stepBack[i], i - 1, false);
    seed ("flac-numbers-step-back-from-frame-4.flac", withFrames (stream.metadata, stepBack));

    // Frames of 64 samples, then of 256, numbered by frame or by sample.
    constexpr int shortSize = 64, shortCount = 4;
    auto const shortFrames = encodeFlac (2, shortSize * shortCount, 16, shortSize, true);
    auto const changes = withStreamInfo (shortFrames.metadata, shortSize, frameSize, shortSize * shortCount + numFrames);
    auto byFrame = shortFrames.frames, bySample = shortFrames.frames;
    for (size_t i = 0; i < bySample.size(); ++i)
        bySample[i] = rewriteFlacFrame (bySample[i], i * shortSize, true);
    for (size_t i = 0; i < stream.frames.size(); ++i)
    {
        byFrame.push_back (rewriteFlacFrame (stream.frames[i], shortCount + i, false));
        bySample.push_back (rewriteFlacFrame (stream.frames[i], shortSize * shortCount + i * frameSize, true));
    }
    seed ("flac-block-size-changes-by-frame.flac", withFrames (changes, byFrame));
    seed ("flac-block-size-changes-by-sample.flac", withFrames (changes, bySample));

    // A first frame of digital silence (hundreds of samples a byte), 16 KB of junk after frame 4,
    // the frames after it numbered 1000 frames later, no length in STREAMINFO.
    auto const silentStart = encodeFlac (2, numFrames, 16, frameSize, false, frameSize);
    auto junkAfter = silentStart.frames;
    for (size_t i = 5; i < junkAfter.size(); ++i)
        junkAfter[i] = rewriteFlacFrame (junkAfter[i], i + 1000, false);
    juce::Random random (46);
    for (int i = 0; i < 16 * 1024; ++i)
        junkAfter[4].data.push_back ((unsigned char) (random.nextInt (255)));   // no 0xff: no sync code
    seed ("flac-junk-after-frame-4-digital-silence-first.flac", withFrames (silentStart.metadata, junkAfter));

    // STREAMINFO's sample rate 0: the frames give it.
    auto rateless = stream.metadata;
    rateless.data[8 + 10] = 0;
    rateless.data[8 + 11] = 0;
    rateless.data[8 + 12] &= 0x0f;
    seed ("flac-streaminfo-rate-0.flac", withFrames (rateless, stream.frames));
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    auto const seed = [&folder] (char const* name, Bytes const& bytes)
    {
        writeSeed (folder, name, bytes.data.data(), bytes.data.size());
    };

    constexpr int frames = 600;
    seed ("wav-pcm16-stereo.wav", wav (wavFormat (1, 2, 16), pcmBytes (2, frames, 16, true)));
    seed ("wav-pcm8-mono.wav", wav (wavFormat (1, 1, 8), pcmBytes (1, frames, 8, true)));
    seed ("wav-float-mono.wav", wav (wavFormat (3, 1, 32), floatBytes (1, frames, true)));
    seed ("wav-extensible-pcm24-3ch.wav", wav (wavFormat (0xfffe, 3, 24, 0x7), pcmBytes (3, frames, 24, true)));
    seed ("wav-rf64-pcm16-stereo.wav", rf64 (wavFormat (1, 2, 16), pcmBytes (2, frames, 16, true), frames));
    seed ("wav-pcm16-stereo-metadata.wav", wav (wavFormat (1, 2, 16), pcmBytes (2, frames, 16, true), wavMetadata()));

    // Cue labels after the audio, and the same file cut off halfway through them, as a recording
    // whose copy broke off: its header still counts the labels whole.
    auto labelled = wav (wavFormat (1, 2, 16), pcmBytes (2, frames, 16, true));
    auto const labels = wavCueLabels();
    labelled.append (labels);
    auto const riffSize = labelled.size() - 8;
    for (int i = 0; i < 4; ++i)
        labelled.data[(size_t) (4 + i)] = (unsigned char) (riffSize >> (8 * i));
    seed ("wav-pcm16-stereo-cue-labels.wav", labelled);
    labelled.data.resize (labelled.data.size() - labels.size() / 2);
    seed ("wav-pcm16-stereo-cut-in-cue-labels.wav", labelled);
    seed ("aiff-pcm16-stereo.aif", aiff (2, frames, 16, pcmBytes (2, frames, 16, false)));
    seed ("aiff-pcm16-stereo-instrument.aif", aiff (2, frames, 16, pcmBytes (2, frames, 16, false), nullptr, false, aiffInstrument()));
    seed ("aiff-pcm24-mono-sound-first.aif", aiff (1, frames, 24, pcmBytes (1, frames, 24, false), nullptr, true));
    seed ("aifc-sowt-pcm16-stereo.aifc", aiff (2, frames, 16, pcmBytes (2, frames, 16, true), "sowt"));
    seed ("aifc-fl32-mono.aifc", aiff (1, frames, 32, floatBytes (1, frames, false), "fl32"));
    writeSampleLayoutSeeds (seed);

    // Headers whose readers' own walks find less than the file holds, or another format than the
    // one its samples are in: a chunk of size 0 before the audio, where the WAV reader stops; a
    // data or SSND size of 0, as a recorder that never finished leaves it; an AIFF frame count of
    // 2^31 or more, which the AIFF reader takes for a negative one; samples before the format
    // chunk; a second format chunk that gives another format.
    auto const stereo16 = pcmBytes (2, frames, 16, true);
    Bytes zeroSizeFact;
    zeroSizeFact.text ("fact").little (0, 4);
    auto const withRiffSize = [] (Bytes chunks)
    {
        Bytes file;
        file.text ("RIFF").little (chunks.size(), 4).append (chunks);
        return file;
    };
    seed ("wav-fact-size-0-before-data.wav",
          withRiffSize (Bytes().text ("WAVE").append (riffChunk ("fmt ", wavFormat (1, 2, 16))).append (zeroSizeFact)
                            .append (riffChunk ("data", stereo16))));
    seed ("wav-data-size-0.wav",
          withRiffSize (Bytes().text ("WAVE").append (riffChunk ("fmt ", wavFormat (1, 2, 16))).text ("data").little (0, 4)
                            .append (stereo16)));
    seed ("wav-data-before-fmt.wav",
          withRiffSize (Bytes().text ("WAVE").append (riffChunk ("data", stereo16)).append (riffChunk ("fmt ", wavFormat (1, 2, 16)))));
    seed ("wav-second-fmt-after-data.wav",
          withRiffSize (Bytes().text ("WAVE").append (riffChunk ("fmt ", wavFormat (1, 2, 16))).append (riffChunk ("data", stereo16))
                            .append (riffChunk ("fmt ", wavFormat (1, 1, 8)))));
    auto const aiffWithSizes = [&] (juce::uint32 commFrames, juce::uint32 soundSize)
    {
        auto file = aiff (2, frames, 16, pcmBytes (2, frames, 16, false));
        constexpr size_t commFramesAt = 12 + 8 + 2, soundSizeAt = 12 + 8 + 18 + 4;
        for (size_t i = 0; i < 4; ++i)
        {
            file.data[commFramesAt + i] = (unsigned char) (commFrames >> (8 * (3 - i)));
            file.data[soundSizeAt + i] = (unsigned char) (soundSize >> (8 * (3 - i)));
        }
        return file;
    };
    auto const soundSize = 8 + (juce::uint32) frames * 4;
    seed ("aiff-frames-ffffffff.aif", aiffWithSizes (0xffffffffu, soundSize));
    seed ("aiff-frames-2^31.aif", aiffWithSizes (0x80000000u, soundSize));
    seed ("aiff-sound-size-0.aif", aiffWithSizes ((juce::uint32) frames, 0));

    auto const flac = encodeFlac (2, 2000, 16, 256, true);   // frames 0 to 7
    seed ("flac-pcm16-stereo.flac", flac.whole());
    seed ("flac-pcm24-mono.flac", encodeFlac (1, 1500, 24, 192, true).whole());
    seed ("flac-pcm16-stereo-length-unknown.flac", encodeFlac (2, 2000, 16, 256, false).whole());

    // Damage that random byte changes cannot make, since every frame carries checksums: whole
    // frames left out or numbered elsewhere, each frame's checksums valid.
    seed ("flac-frame-3-missing.flac", flac.join ({ 0, 1, 2, 4, 5, 6, 7 }));
    seed ("flac-starting-at-frame-2.flac", flac.join ({ 2, 3, 4, 5, 6, 7 }));
    auto renumbered = flac;
    renumbered.frames[3] = renumberFlacFrame (renumbered.frames[3], 100);
    seed ("flac-frame-3-numbered-100.flac", renumbered.whole());

    writeFlacDisagreementSeeds (seed);
    writeFlacOrderSeeds (seed);
}

namespace
{
juce::AudioFormatManager& formats()
{
    static auto* const manager = []
    {
        auto* m = new juce::AudioFormatManager();   // kept to the end: JUCE's statics go first
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}

/** The file an input becomes: one name, without an extension (so the readers are tried in the
    tool's order for such a file; each tries the content, whatever the name), in the scratch folder,
    which is made once.
*/
juce::File getScratchFile()
{
    static juce::File const file = velmo::fuzz::getFreshScratchFolder().getChildFile ("input");
    return file;
}

/** Reads the block from `start` as the render does, channel after channel; stops the run when
    the read fails, which would make the tool say that the file changed while it was read, although
    it did not.
*/
std::vector<float> readBlock (juce::AudioFormatReader& reader, juce::int64 start)
{
    auto const numChannels = (int) reader.numChannels;
    auto const count = (int) std::min<juce::int64> (blockSize, reader.lengthInSamples - start);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    buffer.clear();
    if (! velmo::render::readHeldSamples (reader, buffer, start, count))
        velmo::fuzz::fail ("a read of what the checks found the file to hold failed, although the file did not change");

    std::vector<float> samples;
    for (int c = 0; c < numChannels; ++c)
        samples.insert (samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + count);
    return samples;
}

//==================================================================================================
// A FLAC's frames as libFLAC decodes them, counted here apart from the tool's reader.

/** What libFLAC decodes from a FLAC file's bytes: each frame the file holds (the last one of each
    decode call: libFLAC puts silent stand-ins before a frame that follows a gap in the numbers, in
    the same call), where its bytes end and, where no damage came before it, how many there are.
*/
struct DecodedFlac
{
    struct Frame
    {
        juce::int64 samples = 0;
        juce::int64 end = 0;
        juce::int64 bytes = 0;   // 0 where damage came before it
    };
    std::vector<Frame> frames;
    juce::int64 metadataEnd = 0;
    juce::int64 streamInfoLength = 0;
    unsigned int streamInfoChannels = 0, streamInfoBits = 0;
    unsigned int rate = 0;                           // the rate STREAMINFO gives, or else the first frame's
    bool ownChannels = false;                        // some frame has STREAMINFO's channel count
    bool damagedEnd = false;                         // damage after the last frame

    // The last frame's samples, left-justified in 32 bits.
    std::vector<std::vector<juce::int32>> last;

    juce::int64 held() const
    {
        juce::int64 total = 0;
        for (auto const& frame : frames)
            total += frame.samples;
        return total;
    }
};

DecodedFlac decodeFlacDirectly (std::uint8_t const* data, size_t size)
{
    struct State
    {
        std::uint8_t const* data = nullptr;
        size_t size = 0;
        size_t position = 0;
        int delivered = 0;
        bool damaged = false;
        DecodedFlac decoded;
        FLAC__FrameHeader header {};
        std::vector<std::vector<juce::int32>> samples;
    } state;
    state.data = data;
    state.size = size;

    // The stream is given as the reader gives it, seekable and of a known length: libFLAC searches
    // damaged bytes for the next frame otherwise than in a stream it cannot seek.

    auto const read = [] (FLAC__StreamDecoder const*, FLAC__byte buffer[], size_t* bytes, void* context)
    {
        auto& s = *static_cast<State*> (context);
        *bytes = std::min (*bytes, s.size - s.position);
        std::memcpy (buffer, s.data + s.position, *bytes);
        s.position += *bytes;
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto const tell = [] (FLAC__StreamDecoder const*, FLAC__uint64* offset, void* context)
    {
        *offset = static_cast<State*> (context)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    };
    auto const seek = [] (FLAC__StreamDecoder const*, FLAC__uint64 offset, void* context)
    {
        auto& s = *static_cast<State*> (context);
        s.position = (size_t) std::min<FLAC__uint64> (offset, s.size);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    };
    auto const length = [] (FLAC__StreamDecoder const*, FLAC__uint64* length, void* context)
    {
        *length = static_cast<State*> (context)->size;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    };
    auto const eof = [] (FLAC__StreamDecoder const*, void* context) -> FLAC__bool
    {
        auto& s = *static_cast<State*> (context);
        return s.position >= s.size;
    };
    auto const write = [] (FLAC__StreamDecoder const*, FLAC__Frame const* frame, FLAC__int32 const* const buffer[], void* context)
    {
        auto& s = *static_cast<State*> (context);
        ++s.delivered;
        s.header = frame->header;
        s.samples.assign (frame->header.channels, {});
        for (unsigned int c = 0; c < frame->header.channels; ++c)
            for (unsigned int i = 0; i < frame->header.blocksize; ++i)
                s.samples[c].push_back ((juce::int32) ((juce::uint32) buffer[c][i] << (32 - frame->header.bits_per_sample)));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto const metadata = [] (FLAC__StreamDecoder const*, FLAC__StreamMetadata const* block, void* context)
    {
        auto& decoded = static_cast<State*> (context)->decoded;
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || decoded.streamInfoChannels > 0)
            return;
        decoded.streamInfoLength = (juce::int64) block->data.stream_info.total_samples;
        decoded.streamInfoChannels = block->data.stream_info.channels;
        decoded.streamInfoBits = block->data.stream_info.bits_per_sample;
        decoded.rate = block->data.stream_info.sample_rate;
    };
    auto const error = [] (FLAC__StreamDecoder const*, FLAC__StreamDecoderErrorStatus, void* context)
    { static_cast<State*> (context)->damaged = true; };

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        velmo::fuzz::fail ("cannot make libFLAC's decoder");
    FLAC__uint64 position = 0;
    if (FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, metadata, error, &state)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata (decoder) && state.decoded.streamInfoChannels > 0
        && FLAC__stream_decoder_get_decode_position (decoder, &position))
    {
        auto& decoded = state.decoded;
        decoded.metadataEnd = (juce::int64) position;
        // Each call that delivers a frame has read it, so the calls end with the bytes. A frame
        // after stand-ins is decoded again from the end of the frame before, once libFLAC has
        // forgotten that frame (as the reader does: libFLAC silences it, and may take other
        // frames where it has no frame before to go by).
        for (;;)
        {
            state.delivered = 0;
            state.damaged = false;
            auto const before = (juce::int64) position;
            auto ok = FLAC__stream_decoder_process_single (decoder);
            if (ok && state.delivered > 1)
            {
                state.delivered = 0;
                ok = FLAC__stream_decoder_flush (decoder);
                state.position = (size_t) before;
                ok = ok && FLAC__stream_decoder_process_single (decoder);
            }
            if (! ok || state.delivered == 0 || ! FLAC__stream_decoder_get_decode_position (decoder, &position))
                break;

            auto const end = (juce::int64) position;
            decoded.frames.push_back ({ (juce::int64) state.header.blocksize, end, state.damaged ? 0 : end - before });
            decoded.ownChannels = decoded.ownChannels || state.header.channels == decoded.streamInfoChannels;
            decoded.rate = decoded.rate > 0 ? decoded.rate : state.header.sample_rate;
            decoded.last = std::move (state.samples);
        }
        decoded.damagedEnd = state.damaged;
    }
    FLAC__stream_decoder_delete (decoder);
    return state.decoded;
}

/** The most silence the reader may put among the frames: at each gap before a frame (and at the
    end, after damage there), one frame plus what the bytes between can have held at the most
    samples per byte of the nearest frames on either side whose bytes are known; and, where
    STREAMINFO gives the length, as much silence as the frames hold sound.
*/
double mostFlacSilence (DecodedFlac const& decoded, juce::int64 fileSize)
{
    auto const& frames = decoded.frames;
    auto const rateOf = [] (DecodedFlac::Frame const& frame) { return frame.bytes > 0 ? (double) frame.samples / (double) frame.bytes : 0.0; };
    std::vector<double> rateAfter (frames.size() + 1, 0.0);
    for (auto i = frames.size(); i-- > 0;)
        rateAfter[i] = rateOf (frames[i]) > 0.0 ? rateOf (frames[i]) : rateAfter[i + 1];

    auto silence = decoded.streamInfoLength > 0 ? (double) decoded.held() : 0.0;
    auto rateBefore = 0.0;
    auto bytesEnd = decoded.metadataEnd;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        auto const between = std::max ((juce::int64) 0, frames[i].end - bytesEnd - frames[i].bytes);
        silence += (double) frames[i > 0 ? i - 1 : 0].samples + (double) between * std::max (rateBefore, rateAfter[i]);
        rateBefore = rateOf (frames[i]) > 0.0 ? rateOf (frames[i]) : rateBefore;
        bytesEnd = frames[i].end;
    }
    return silence + (double) std::max ((juce::int64) 0, fileSize - bytesEnd) * rateBefore;
}

/** What an accepted FLAC renders, against its frames as libFLAC decodes them: never fewer samples
    than the frames hold, never more silence among them than the frames next to each gap allow,
    and, where no damage follows the last frame, that frame's samples at the render's end. Reads
    the end of the render, before the render's own pass.
*/
void checkFlacAgainstItsFrames (velmo::render::FlacFrameReader& reader, DecodedFlac const& decoded, juce::int64 fileSize)
{
    auto const length = reader.lengthInSamples;
    VELMO_FUZZ_CHECK (length >= decoded.held());
    VELMO_FUZZ_CHECK ((double) length <= (double) decoded.held() + mostFlacSilence (decoded, fileSize) + (double) decoded.frames.size() + 1.0);

    if (decoded.last.empty() || decoded.damagedEnd)
        return;
    auto const lastLength = (int) decoded.last.front().size();
    auto const channels = (int) reader.numChannels;
    std::vector<std::vector<int>> rendered ((size_t) channels, std::vector<int> ((size_t) lastLength));
    std::vector<int*> pointers;
    for (auto& channel : rendered)
        pointers.push_back (channel.data());
    if (! reader.readSamples (pointers.data(), channels, 0, length - lastLength, lastLength))
        velmo::fuzz::fail ("a read of what the checks found the file to hold failed, although the file did not change");
    for (int c = 0; c < channels; ++c)
    {
        auto const& source = decoded.last[(size_t) std::min (c, (int) decoded.last.size() - 1)];
        VELMO_FUZZ_CHECK (std::equal (source.begin(), source.end(), rendered[(size_t) c].begin()));
    }
}

/** A FLAC that libFLAC decodes frames of the stream's channel count from, at a rate the tool
    renders, with a STREAMINFO depth that a frame can have (4 to 32 bits), is not refused.
*/
void checkFlacRefusal (std::uint8_t const* data, size_t size)
{
    if (size < 4 || (std::memcmp (data, "fLaC", 4) != 0 && std::memcmp (data, "ID3", 3) != 0))
        return;
    auto const decoded = decodeFlacDirectly (data, size);
    VELMO_FUZZ_CHECK (! (decoded.ownChannels && decoded.streamInfoChannels <= (unsigned int) velmo::render::maxChannels
                         && decoded.rate >= 8000 && decoded.rate <= 384000 && decoded.streamInfoBits >= 4));
}

/** The FLAC reader's own account of what it put where, against the file's bytes: an accepted file
    with bytes where frames lie yields samples; every sample is a whole frame's or a lost span's;
    the lost spans' bytes are the file's; beyond what those bytes can have held, silence only as
    far as STREAMINFO's length confirms the frames' numbers; and the render against the frames
    libFLAC decodes (checkFlacAgainstItsFrames).
*/
void checkFlacAccount (velmo::render::FlacFrameReader& reader, std::uint8_t const* data, size_t size)
{
    auto const& found = reader.getSurvey();
    VELMO_FUZZ_CHECK (reader.lengthInSamples > 0 || found.frameBytes == 0);
    VELMO_FUZZ_CHECK (found.lostBytes.size() == found.lost.size());

    juce::int64 lostSamples = 0, lostBytes = 0;
    for (size_t i = 0; i < found.lost.size(); ++i)
    {
        lostSamples += found.lost[i].getLength();
        lostBytes += found.lostBytes[i];
    }
    VELMO_FUZZ_CHECK (lostBytes <= (juce::int64) size);

    // No more silence believed than the frames hold sound.
    VELMO_FUZZ_CHECK (found.believedSilence <= (juce::int64) found.wholeFrames * found.longestFrame);
    VELMO_FUZZ_CHECK (reader.lengthInSamples <= (juce::int64) found.wholeFrames * found.longestFrame + lostSamples);

    checkFlacAgainstItsFrames (reader, decodeFlacDirectly (data, size), (juce::int64) size);
}
} // namespace

namespace
{
//==================================================================================================
// What a file's bytes can hold, from the bytes alone.

/** Where a file lays out its audio, by the plainest reading of its bytes: a WAV's first "data"
    chunk, an AIFF's first "SSND" chunk from its first sample, a FLAC's bytes after its metadata.
*/
struct AudioBytes
{
    juce::uint64 held = 0;              // the audio's bytes that the file holds
    juce::uint64 leastFrameBytes = 0;   // the fewest bytes that hold a sample frame of every channel: 0 where unknown
    double mostSamplesPerByte = 0.0;    // the most samples of one channel a byte of audio can hold
    juce::uint64 padding = 0;           // the most silence the reader may add where bytes were lost
    int channels = 0, sampleRate = 0;   // as a WAV's or AIFF's first format chunk gives them, else 0
};

juce::uint64 numberAt (std::uint8_t const* bytes, int size, bool littleEndian)
{
    juce::uint64 value = 0;
    for (int i = 0; i < size; ++i)
        value |= (juce::uint64) bytes[i] << (8 * (littleEndian ? i : size - 1 - i));
    return value;
}

/** Whether the bytes from `at` on are chunks of printable names up to the end: what follows a sound
    chunk of size 0 that is empty, rather than one whose size was never written.
*/
bool chunksToTheEnd (std::uint8_t const* data, juce::uint64 size, juce::uint64 at, bool littleEndian)
{
    while (at < size)
    {
        if (at + 8 > size)
            return false;
        for (int i = 0; i < 4; ++i)
            if (data[at + (juce::uint64) i] < ' ' || data[at + (juce::uint64) i] > '~')
                return false;
        auto const chunkSize = numberAt (data + at + 4, 4, littleEndian);
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return at <= size + 1;
}

AudioBytes wavOrAiffBytes (std::uint8_t const* data, juce::uint64 size)
{
    AudioBytes audio;
    if (size < 12)
        return audio;
    auto const container = std::string (data, data + 4), form = std::string (data + 8, data + 12);
    auto const isWav = (container == "RIFF" || container == "RF64") && form == "WAVE";
    if (! isWav && ! (container == "FORM" && (form == "AIFF" || form == "AIFC")))
        return audio;

    // A sample takes one byte or more, and every frame holds each channel.
    audio.mostSamplesPerByte = 1.0;
    std::optional<juce::uint64> rf64Size;
    for (juce::uint64 at = 12; at + 8 <= size;)
    {
        auto const name = std::string (data + at, data + at + 4);
        auto chunkSize = numberAt (data + at + 4, 4, isWav);
        auto const body = at + 8;
        if (name == "ds64" && at == 12 && container == "RF64" && chunkSize >= 28 && body + 16 <= size)
            rf64Size = numberAt (data + body + 8, 8, true);

        auto const formatName = isWav ? "fmt " : "COMM";
        if (name == formatName && audio.channels == 0 && body + 18 <= size)
        {
            audio.channels = (int) numberAt (data + body + (isWav ? 2 : 0), 2, isWav);
            audio.sampleRate = isWav ? (int) numberAt (data + body + 4, 4, true) : 0;
            if (! isWav)
            {
                // A whole rate as the 80-bit number gives it: the mantissa's top 32 bits shifted.
                auto const exponent = (int) (numberAt (data + body + 8, 2, false) & 0x7fff) - 16383;
                auto const mantissa = numberAt (data + body + 10, 4, false);
                audio.sampleRate = exponent >= 0 && exponent < 31 ? (int) (mantissa >> (31 - exponent)) : -1;
            }
        }
        if (name == (isWav ? "data" : "SSND"))
        {
            if (isWav && container == "RF64" && rf64Size)
                chunkSize = *rf64Size;   // an RF64's "ds64" chunk gives the size
            auto start = body;
            if (! isWav)
            {
                if (body + 4 > size)
                    return audio;
                auto const before = 8 + numberAt (data + body, 4, false);   // the offset and the block size
                start = body + before;
                chunkSize = chunkSize >= before ? chunkSize - before : 0;
                if (numberAt (data + at + 4, 4, false) == 0)
                    chunkSize = std::numeric_limits<juce::uint64>::max();
            }
            else if (chunkSize == 0 && ! chunksToTheEnd (data, size, body, true))
            {
                chunkSize = std::numeric_limits<juce::uint64>::max();
            }
            audio.held = start < size ? std::min (chunkSize, size - start) : 0;
            // The largest frame the tool reads: every channel it takes, 4 bytes a sample.
            audio.leastFrameBytes = (juce::uint64) velmo::render::maxChannels * 4;
            return audio;
        }
        at = body + chunkSize + (chunkSize & 1);
    }
    return audio;
}

/** A FLAC's frames lie after its metadata blocks. A frame holds at most 65536 samples of each
    channel and takes at least 10 bytes (its header, a constant subframe, its checksums); lost
    frames are rendered as silence in their place, up to what the file's last bytes can have held,
    and where STREAMINFO's length confirms the frames' numbers, up to as much silence again as the
    frames hold sound. This is the loosest bound; the reader's own account of each frame and lost
    span is checked against the bytes more closely by checkFlacAccount.
*/
AudioBytes flacBytes (std::uint8_t const* data, juce::uint64 size)
{
    AudioBytes audio;
    if (size < 4 || std::memcmp (data, "fLaC", 4) != 0)
        return audio;
    juce::uint64 at = 4;
    for (auto last = false; ! last && at + 4 <= size;)
    {
        last = (data[at] & 0x80) != 0;
        at += 4 + numberAt (data + at + 1, 3, false);
    }
    constexpr double mostSamples = 65536.0, leastBytes = 10.0;
    audio.held = at < size ? size - at : 0;
    audio.mostSamplesPerByte = 2.0 * mostSamples / leastBytes;
    audio.padding = (juce::uint64) mostSamples;
    return audio;
}

AudioBytes audioBytesOf (std::uint8_t const* data, size_t size)
{
    auto audio = wavOrAiffBytes (data, size);
    return audio.mostSamplesPerByte > 0.0 ? audio : flacBytes (data, size);
}

} // namespace

namespace
{
//==================================================================================================
// A WAV's or AIFF's length and samples from the bytes alone, as a reference for what the reader
// gives: the first format chunk says how the samples lie, the first audio chunk where.

struct PcmReference
{
    juce::uint64 start = 0;        // the first sample's byte
    juce::uint64 frames = 0;       // the whole sample frames the audio chunk holds
    juce::uint64 frameBytes = 0;
    int channels = 0, slotBytes = 0;
    bool littleEndian = true, floatingPoint = false, unsignedBytes = false;
};

std::optional<PcmReference> pcmReference (std::uint8_t const* data, juce::uint64 size)
{
    if (size < 12)
        return std::nullopt;
    auto const isWav = std::memcmp (data + 8, "WAVE", 4) == 0;
    if (! isWav && std::memcmp (data + 8, "AIFF", 4) != 0 && std::memcmp (data + 8, "AIFC", 4) != 0)
        return std::nullopt;

    PcmReference pcm;
    std::optional<juce::uint64> rf64Size;
    std::optional<std::pair<juce::uint64, juce::uint64>> sound;   // the first audio chunk's body and size
    juce::uint64 framesGiven = 0;
    for (juce::uint64 at = 12; at + 8 <= size;)
    {
        auto const name = std::string (data + at, data + at + 4);
        auto chunkSize = numberAt (data + at + 4, 4, isWav);
        auto const body = at + 8;
        if (name == "ds64" && at == 12 && std::memcmp (data, "RF64", 4) == 0 && body + 16 <= size)
            rf64Size = numberAt (data + body + 8, 8, true);

        if (name == (isWav ? "fmt " : "COMM") && pcm.channels == 0 && body + 18 <= size)
        {
            auto const* f = data + body;
            pcm.channels = (int) numberAt (f + (isWav ? 2 : 0), 2, isWav);
            if (isWav)
            {
                // The sub-format's code for an extensible format; a depth beyond 64 bits from the byte rate.
                auto const code = numberAt (f, 2, true) == 0xfffe && body + 26 <= size ? numberAt (f + 24, 2, true) : numberAt (f, 2, true);
                auto const rate = std::max<juce::uint64> (1, numberAt (f + 4, 4, true));
                auto bits = numberAt (f + 14, 2, true);
                if (bits > 64)
                    bits = 8 * (numberAt (f + 8, 4, true) / rate) / (juce::uint64) std::max (1, pcm.channels);
                pcm.floatingPoint = code == 3;
                pcm.frameBytes = std::max (numberAt (f + 12, 2, true), (juce::uint64) pcm.channels * ((bits + 7) / 8));
            }
            else
            {
                auto const type = chunkSize > 18 && body + 22 <= size ? std::string (f + 18, f + 22) : std::string ("NONE");
                pcm.littleEndian = type == "sowt";
                pcm.floatingPoint = type == "fl32" || type == "FL32";
                framesGiven = numberAt (f + 2, 4, false);
                pcm.frameBytes = (juce::uint64) pcm.channels * ((numberAt (f + 6, 2, false) + 7) / 8);
            }
            pcm.slotBytes = (int) (pcm.frameBytes / (juce::uint64) std::max (1, pcm.channels));
            pcm.unsignedBytes = isWav && pcm.slotBytes == 1;
        }

        if (name == (isWav ? "data" : "SSND") && ! sound)
        {
            sound = std::make_pair (body, rf64Size ? *rf64Size : chunkSize);
            if (pcm.channels > 0 || chunkSize == 0)
                break;   // else an AIFF's COMM chunk may come after its SSND chunk
        }
        at = body + chunkSize + (chunkSize & 1);
    }
    if (! sound || pcm.frameBytes == 0)
        return std::nullopt;

    // A size of 0 was never written: the audio goes to the end. An AIFF's samples start after the
    // offset and block size fields, and the offset.
    auto const [body, soundSize] = *sound;
    auto const before = isWav ? 0 : 8 + (body + 4 <= size ? numberAt (data + body, 4, false) : 0);
    pcm.start = body + before;
    auto const room = soundSize == 0 ? std::numeric_limits<juce::uint64>::max() : soundSize >= before ? soundSize - before : 0;
    auto const held = pcm.start < size ? std::min (room, size - pcm.start) : 0;
    pcm.frames = held / pcm.frameBytes;
    if (framesGiven > 0)
        pcm.frames = std::min (pcm.frames, framesGiven);
    return pcm;
}

/** A sample as a float, from its bytes: an integer over half its range, 8-bit WAV samples counted
    from 128; or a 32-bit float.
*/
float referenceSample (std::uint8_t const* data, PcmReference const& pcm, juce::uint64 frame, int channel)
{
    auto const* bytes = data + pcm.start + frame * pcm.frameBytes + (juce::uint64) (channel * pcm.slotBytes);
    auto const value = numberAt (bytes, pcm.slotBytes, pcm.littleEndian);
    if (pcm.floatingPoint)
    {
        auto const bits = (juce::uint32) value;
        float number = 0.0f;
        std::memcpy (&number, &bits, sizeof (number));
        return number;
    }
    auto const half = std::ldexp (1.0, 8 * pcm.slotBytes - 1);
    auto const signedValue = pcm.unsignedBytes ? (double) value - half : (double) value >= half ? (double) value - 2.0 * half : (double) value;
    return (float) (signedValue / half);
}

/** An accepted WAV or AIFF renders exactly the whole sample frames its audio chunk holds, and its
    first and last samples are those the bytes give.
*/
void checkWavOrAiffAccount (juce::AudioFormatReader& reader, std::uint8_t const* data, size_t size)
{
    auto const pcm = pcmReference (data, size);
    if (! pcm)
        return;
    VELMO_FUZZ_CHECK ((juce::uint64) reader.lengthInSamples == pcm->frames);
    VELMO_FUZZ_CHECK ((int) reader.numChannels == pcm->channels);
    if (pcm->frames == 0)
        return;

    juce::AudioBuffer<float> frame (pcm->channels, 1);
    for (auto const at : { (juce::uint64) 0, pcm->frames - 1 })
    {
        if (! velmo::render::readHeldSamples (reader, frame, (juce::int64) at, 1))
            velmo::fuzz::fail ("a read of a sample frame the file holds failed");
        for (int c = 0; c < pcm->channels; ++c)
        {
            auto const expected = referenceSample (data, *pcm, at, c), read = frame.getSample (c, 0);
            VELMO_FUZZ_CHECK (read == expected || std::abs (read - expected) <= 1.0e-6f || (std::isnan (read) && std::isnan (expected)));
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo::render;

    auto const file = getScratchFile();
    if (! file.replaceWithData (data, size) && size > 0)
        velmo::fuzz::fail ("cannot write the input file");
    auto const outputFile = file.getSiblingFile ("output.wav");   // named in messages only

    try
    {
        auto input = openInput (formats(), file, outputFile);
        keepToWhatTheFileHolds (input, file, outputFile);
        checkWavOrAiffAccount (*input.reader, data, size);

        auto& reader = *input.reader;
        if (auto* flac = dynamic_cast<FlacFrameReader*> (&reader))
            checkFlacAccount (*flac, data, size);

        auto const audio = audioBytesOf (data, size);
        auto const length = reader.lengthInSamples;

        // An accepted file whose audio holds a whole sample frame renders samples.
        if (audio.leastFrameBytes > 0 && audio.held >= audio.leastFrameBytes)
            VELMO_FUZZ_CHECK (length > 0);
        // Never more samples than the audio's bytes can have held, with the silence a lost end may add.
        auto const mostSamples = (double) audio.held * audio.mostSamplesPerByte / std::max (1u, reader.numChannels) + (double) audio.padding;
        VELMO_FUZZ_CHECK ((double) length <= mostSamples);
        // A WAV or AIFF is read in the format its first format chunk gives, whatever follows.
        if (audio.channels > 0 && length > 0)
            VELMO_FUZZ_CHECK ((int) reader.numChannels == audio.channels);
        if (audio.sampleRate > 0 && length > 0)
            VELMO_FUZZ_CHECK ((int) reader.sampleRate == audio.sampleRate);
        if (length <= 0)
            return 0;

        auto const first = readBlock (reader, 0);
        for (auto start = (juce::int64) blockSize; start < reader.lengthInSamples; start += blockSize)
            readBlock (reader, start);

        // The second pass over the input starts again at its first sample.
        auto const again = readBlock (reader, 0);
        VELMO_FUZZ_CHECK (std::memcmp (again.data(), first.data(), first.size() * sizeof (float)) == 0);
    }
    catch (Failure const&)
    {
        // Refused with a message: the tool's normal answer to a file it cannot render.
        checkFlacRefusal (data, size);
    }
    return 0;
}
