// The render tool's FLAC reader: frames in their true place, at their true depth.

#include "RenderFlacReader.h"

#include "RenderStop.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace velmo::render
{
namespace
{
constexpr int minimumFrameBits = 4;    // the depths a FLAC frame can have
constexpr int maximumFrameBits = 32;
} // namespace

struct FlacFrameReader::Decoder
{
    explicit Decoder (FlacFrameReader& reader) : owner (reader) {}

    ~Decoder()
    {
        if (handle != nullptr)
            FLAC__stream_decoder_delete (handle);
    }

    Decoder (Decoder const&) = delete;
    Decoder& operator= (Decoder const&) = delete;

    /** A stop signal ends a decode that reads frames at its next read, wherever libFLAC is. */
    bool stopAsked() const noexcept { return stoppable && stopSignal != 0; }

    static FLAC__StreamDecoderReadStatus read (FLAC__StreamDecoder const*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& decoder = *static_cast<Decoder*> (data);
        if (decoder.stopAsked())
        {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }

        auto& input = *decoder.owner.input;
        auto const count = input.read (buffer, (int) std::min<size_t> (*bytes, (size_t) std::numeric_limits<int>::max()));
        *bytes = (size_t) std::max (0, count);
        return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (FLAC__StreamDecoder const*, FLAC__uint64 offset, void* data)
    {
        auto& input = *static_cast<Decoder*> (data)->owner.input;
        return input.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (FLAC__StreamDecoder const*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) static_cast<Decoder*> (data)->owner.input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (FLAC__StreamDecoder const*, FLAC__uint64* length, void* data)
    {
        *length = (FLAC__uint64) std::max<juce::int64> (0, static_cast<Decoder*> (data)->owner.input->getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (FLAC__StreamDecoder const*, void* data)
    {
        return static_cast<Decoder*> (data)->owner.input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (FLAC__StreamDecoder const*, FLAC__Frame const* frame,
                                                 FLAC__int32 const* const buffer[], void* data)
    {
        auto& decoder = *static_cast<Decoder*> (data);
        decoder.keep (*frame, buffer);
        return decoder.stopAsked() ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (FLAC__StreamDecoder const*, FLAC__StreamMetadata const* block, void* data)
    {
        auto& decoder = *static_cast<Decoder*> (data);
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || decoder.hasStreamInfo)
            return;

        auto const& info = block->data.stream_info;
        auto& reader = decoder.owner;
        decoder.hasStreamInfo = true;
        reader.sampleRate = info.sample_rate;
        reader.numChannels = info.channels;
        reader.bitsPerSample = info.bits_per_sample;
        reader.lengthInSamples = (juce::int64) info.total_samples;   // 0 when the encoder did not know it
        reader.streamInfoBits = (int) info.bits_per_sample;
        reader.streamInfoRate = info.sample_rate;
        decoder.streamInfoBlockSize = info.min_blocksize == info.max_blocksize ? (juce::int64) info.min_blocksize : 0;
    }

    static void error (FLAC__StreamDecoder const*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        // What libFLAC could not decode (lost sync, a bad header, data failing the frame's
        // checksum) it passes over and delivers no frame for. Only a failed checksum tells damage
        // from a file cut short: the search for the next frame in a cut one's last bytes loses
        // sync, and may find a false header there.
        auto& decoder = *static_cast<Decoder*> (data);
        decoder.damaged = true;
        auto const checksum = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
        decoder.failedChecksum = decoder.failedChecksum || checksum;
        decoder.failedChecksums += checksum ? 1 : 0;
    }

    /** Keeps a delivered frame as the one a call of FLAC__stream_decoder_process_single delivered,
        in place of any delivered before it in the same call. libFLAC (1.4) fills a gap in the
        frames' numbers (a frame cut out or renumbered, or one it passed over for damage) with
        silent stand-in frames within the same call, before the frame after the gap, and says
        nothing of it: only the last frame of a call is one that the file holds. The stand-ins are
        thus left out, and the gap is a lost span like any other.
    */
    void keep (FLAC__Frame const& frame, FLAC__int32 const* const buffer[])
    {
        auto const& header = frame.header;
        ++delivered;
        latest.length = (juce::int64) header.blocksize;
        latest.number = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                            ? (juce::int64) header.number.sample_number
                            : (juce::int64) header.number.frame_number;
        latest.bits = (int) header.bits_per_sample;
        latest.channels = header.channels;
        latest.rate = header.sample_rate;

        // A frame of another channel count is read with its last channel on each channel it lacks.
        auto& reader = owner;
        if (surveying || ! latest.isReadable())
            return;

        auto const shift = maximumFrameBits - latest.bits;
        samples.resize (reader.numChannels);
        for (unsigned int c = 0; c < reader.numChannels; ++c)
        {
            auto const* source = buffer[std::min (c, latest.channels - 1)];
            auto& channel = samples[c];
            channel.resize ((size_t) latest.length);
            for (juce::int64 i = 0; i < latest.length; ++i)
                channel[(size_t) i] = source != nullptr ? (int) ((juce::uint32) source[i] << shift) : 0;
        }
    }

    /** A frame's header as libFLAC delivered it. */
    struct Delivered
    {
        juce::int64 number = 0;   // the number libFLAC gives it (see FlacFrameReader::place)
        juce::int64 length = 0;
        int bits = 0;
        unsigned int channels = 0;
        unsigned int rate = 0;
        juce::int64 start = -1;   // where it starts in the file, -1 when damage came before it
        juce::int64 end = -1;     // where it ends in the file, -1 when unknown
        bool damageBefore = false;

        bool isReadable() const noexcept
        {
            return channels > 0 && length > 0 && bits >= minimumFrameBits && bits <= maximumFrameBits;
        }
    };

    FlacFrameReader& owner;
    FLAC__StreamDecoder* handle = FLAC__stream_decoder_new();
    bool surveying = false;        // while the whole file is surveyed: no samples are kept
    bool hasStreamInfo = false;
    juce::int64 streamInfoBlockSize = 0;   // STREAMINFO's block size when its smallest and largest agree, else 0
    int failedChecksums = 0;
    bool stoppable = false;        // set once the metadata are read: from then on a stop ends a decode
    bool damaged = false;          // errors since the last frame was put in its place
    bool failedChecksum = false;   // among them, a frame that failed its checksum
    int delivered = 0;             // frames delivered by the current call of process_single
    Delivered latest;              // the last of them, and its samples (when readable, and not in a survey)
    std::vector<std::vector<int>> samples;
};

FlacFrameReader::FlacFrameReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "FLAC file"),
      decoder (std::make_unique<Decoder> (*this))
{
    lengthInSamples = 0;
    if (decoder->handle == nullptr || input == nullptr)
        return;

    // A FLAC stream starts with its name, or with an ID3 tag that libFLAC passes over. Anything
    // else is left to the other readers, before libFLAC would search the whole file for a frame.
    char head[4] {};
    if (input->read (head, 4) != 4 || (std::memcmp (head, "fLaC", 4) != 0 && std::memcmp (head, "ID3", 3) != 0)
        || ! input->setPosition (0))
        return;

    if (FLAC__stream_decoder_init_stream (decoder->handle, Decoder::read, Decoder::seek, Decoder::tell, Decoder::length,
                                          Decoder::eof, Decoder::write, Decoder::metadata, Decoder::error, decoder.get())
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return;

    FLAC__stream_decoder_process_until_end_of_metadata (decoder->handle);

    // A STREAMINFO block without a sample rate leaves it to the frames, whose headers carry it:
    // the first frame's is the stream's.
    if (decoder->hasStreamInfo && sampleRate <= 0 && numChannels > 0)
    {
        decoder->surveying = true;
        decoder->delivered = 0;
        if (FLAC__stream_decoder_process_single (decoder->handle) && decoder->delivered > 0)
            sampleRate = decoder->latest.rate;
        decoder->surveying = false;
        restart();
    }

    ok = decoder->hasStreamInfo && sampleRate > 0 && numChannels > 0
         && streamInfoBits >= minimumFrameBits && streamInfoBits <= maximumFrameBits;
    frame.resize (numChannels);
    decoder->stoppable = true;
}

FlacFrameReader::~FlacFrameReader() = default;

bool FlacFrameReader::restart()
{
    frameStart = frameLength = coveredUpTo = 0;
    delivered = 0;
    atEnd = false;
    decoder->damaged = decoder->failedChecksum = false;
    return input->setPosition (0) && FLAC__stream_decoder_reset (decoder->handle)
           && FLAC__stream_decoder_process_until_end_of_metadata (decoder->handle);
}

FlacFrameReader::Next FlacFrameReader::decodeNextFrame()
{
    // Each call of process_single that returns with a frame has read that frame from the file, so
    // every call moves through the file, and the calls end with it.
    if (decoder->stopAsked())
        return Next::stop;

    decoder->damaged = decoder->failedChecksum = false;
    FLAC__uint64 lastFrameEnd = 0;
    auto const knowsPosition = FLAC__stream_decoder_get_decode_position (decoder->handle, &lastFrameEnd);
    decoder->delivered = 0;
    auto decoded = FLAC__stream_decoder_process_single (decoder->handle);

    // libFLAC 1.4.2 also silences the frame after the stand-ins it put in a gap (it clears the
    // buffer that holds it): that frame is decoded again, from the end of the frame before,
    // with the gap unknown to libFLAC (a flush forgets the frame before).
    if (decoded && decoder->delivered > 1 && knowsPosition && ! decoder->stopAsked())
    {
        decoder->delivered = 0;
        decoded = FLAC__stream_decoder_flush (decoder->handle) && input->setPosition ((juce::int64) lastFrameEnd)
                  && FLAC__stream_decoder_process_single (decoder->handle);
    }

    if (decoder->stopAsked())
        return Next::stop;
    if (! decoded || decoder->delivered == 0)
        return Next::end;   // the stream ended, or libFLAC can go no further

    // Where the frame lies in the file: it starts where the one before ended unless damage came
    // between them.
    auto& latest = decoder->latest;
    FLAC__uint64 end = 0;
    latest.damageBefore = decoder->damaged;
    latest.end = knowsPosition && FLAC__stream_decoder_get_decode_position (decoder->handle, &end) ? (juce::int64) end : -1;
    latest.start = latest.end >= 0 && ! latest.damageBefore ? (juce::int64) lastFrameEnd : -1;
    ++delivered;
    return Next::frame;
}

/** Decodes up to the next frame that the survey put in a place, and puts it there. */
bool FlacFrameReader::nextPlacedFrame()
{
    for (;;)
    {
        if (decodeNextFrame() != Next::frame)
            return false;

        auto const index = (size_t) (delivered - 1);
        if (index >= placement.size())
            return false;   // a frame the survey did not see: the file changed
        if (placement[index] < 0 || ! decoder->latest.isReadable())
            continue;

        std::swap (frame, decoder->samples);
        coveredUpTo = frameStart + frameLength;
        frameStart = placement[index];
        frameLength = decoder->latest.length;
        return true;
    }
}

/** What the survey keeps of each frame libFLAC delivered. */
struct FlacFrameReader::Record
{
    Decoder::Delivered header;
    bool readable = false;
    juce::int64 index = 0;         // its number as its header counts: in frames, or in samples where block sizes vary
    juce::int64 passedOver = 0;    // the bytes of a second stream's header before it
    juce::int64 passedOverAt = -1; // and where they start

    /** The samples a byte of the frame holds, or 0 where its bytes are unknown. */
    double samplesPerByte() const noexcept
    {
        return header.start >= 0 && header.end > header.start ? (double) header.length / (double) (header.end - header.start) : 0.0;
    }
};

namespace
{
juce::String secondsAt (juce::int64 samples, double rate)
{
    return juce::String ((double) samples / rate, 2) + " s";
}

/** Up to five places named, and how many more there are: more would bury the message. */
juce::String joinPlaces (juce::StringArray const& places)
{
    constexpr int named = 5;
    juce::StringArray shown;
    for (int i = 0; i < std::min (named, places.size()); ++i)
        shown.add (places[i]);
    if (places.size() > named)
        shown.add ("and " + juce::String (places.size() - named) + " more places");
    return shown.joinIntoString (", ");
}
} // namespace

std::optional<bool> FlacFrameReader::hasVariableBlocksAt (juce::int64 position)
{
    auto const back = input->getPosition();
    unsigned char sync[2] {};
    auto const read = input->setPosition (position) && input->read (sync, 2) == 2;
    input->setPosition (back);
    if (! read || sync[0] != 0xff || (sync[1] & 0xfe) != 0xf8)
        return std::nullopt;
    return (sync[1] & 1) != 0;
}

/** Where the blocks of a stream header ("fLaC", a STREAMINFO block and the blocks after it up to
    the one marked as the last) that starts at `at` end, when a frame's sync code follows them
    before `to`; or -1. Each block moves on by 4 bytes at least, up to `to` at most.
*/
juce::int64 FlacFrameReader::streamHeaderEnd (juce::int64 at, juce::int64 to)
{
    constexpr juce::int64 streamInfoSize = 34;
    char name[4] {};
    if (! input->setPosition (at) || input->read (name, 4) != 4 || std::memcmp (name, "fLaC", 4) != 0)
        return -1;
    at += 4;

    unsigned char header[4] {};
    for (auto first = true;; first = false)
    {
        if (at + 4 > to || ! input->setPosition (at) || input->read (header, 4) != 4)
            return -1;
        auto const size = ((juce::int64) header[1] << 16) | (header[2] << 8) | header[3];
        if (first && ((header[0] & 0x7f) != 0 || size != streamInfoSize))
            return -1;
        at += 4 + size;
        if ((header[0] & 0x80) != 0)
            break;
    }
    unsigned char sync[2] {};
    return at + 2 <= to && input->setPosition (at) && input->read (sync, 2) == 2 && sync[0] == 0xff && (sync[1] & 0xfe) == 0xf8
               ? at
               : -1;
}

/** A frame after damage that a second stream's header comes before, right after the frame before
    (two files joined): the header is passed over, its bytes no lost span's.
*/
void FlacFrameReader::passOverStreamHeaders (std::vector<Record>& frames, juce::int64 metadataEnd)
{
    auto const back = input->getPosition();
    auto previousEnd = metadataEnd;
    for (auto& frame : frames)
    {
        auto& header = frame.header;
        if (header.damageBefore && previousEnd >= 0 && header.end > previousEnd)
        {
            auto const end = streamHeaderEnd (previousEnd, header.end);
            if (end >= 0)
            {
                frame.passedOver = end - previousEnd;
                frame.passedOverAt = previousEnd;
                header.damageBefore = false;
            }
        }
        previousEnd = header.end;
    }
    input->setPosition (back);
}

juce::String FlacFrameReader::describeBrokenMetadata()
{
    // The blocks' chain as libFLAC follows it: after "fLaC" (and an ID3 tag before it), block
    // headers of a type and a length, until one marked as the last.
    auto const back = input->getPosition();
    auto const total = input->getTotalLength();
    juce::String fault;
    unsigned char header[10] {};
    juce::int64 at = 0;
    if (input->setPosition (0) && input->read (header, 10) == 10 && std::memcmp (header, "ID3", 3) == 0)
        at = 10 + ((juce::int64) (header[6] & 0x7f) << 21) + ((header[7] & 0x7f) << 14) + ((header[8] & 0x7f) << 7)
             + (header[9] & 0x7f) + ((header[5] & 0x10) != 0 ? 10 : 0);
    at += 4;   // "fLaC"

    while (fault.isEmpty())
    {
        if (! input->setPosition (at) || input->read (header, 4) != 4)
        {
            fault = "its metadata blocks run past the end of the file";
            break;
        }
        auto const type = header[0] & 0x7f;
        auto const size = ((juce::int64) header[1] << 16) | (header[2] << 8) | header[3];
        if (type == 127)   // no such block: a frame's sync code, where the last block was to be marked
            fault = "none of its metadata blocks is marked as the last, so its frames cannot be found";
        else if (at + 4 + size > total)
            fault = "its metadata blocks run past the end of the file: a block of " + juce::String (size)
                    + " bytes at byte " + juce::String (at) + " in a file of " + juce::String (total) + " bytes";
        else if ((header[0] & 0x80) != 0)
            break;
        at += 4 + size;   // moves forward by 4 bytes at least
    }
    input->setPosition (back);
    return fault;
}

FlacFrameReader::Survey FlacFrameReader::survey()
{
    Survey found;
    placement.clear();
    framesEnd = std::numeric_limits<juce::int64>::max();
    if (! ok)
        return found;
    if (! restart())
    {
        found.metadataFault = describeBrokenMetadata();
        restart();
        surveyed = found;
        return found;
    }

    FLAC__uint64 position = 0;
    auto const metadataEnd = FLAC__stream_decoder_get_decode_position (decoder->handle, &position) ? (juce::int64) position : -1;
    found.frameBytes = std::max ((juce::int64) 0, input->getTotalLength() - std::max ((juce::int64) 0, metadataEnd));

    std::vector<Record> records;
    decoder->surveying = true;
    decoder->failedChecksums = 0;
    while (decodeNextFrame() == Next::frame)
        records.push_back ({ decoder->latest });
    decoder->surveying = false;
    auto const endDamaged = decoder->damaged && ! decoder->stopAsked();
    auto const endFailedChecksum = decoder->failedChecksum && endDamaged;
    found.failedChecksums = decoder->failedChecksums;

    place (records, metadataEnd, found);
    if (records.empty())
        found.metadataFault = describeBrokenMetadata();

    // Damage after the last whole frame lost the end: a frame that failed its checksum, or one
    // whose header is damaged while its bytes are all there (a file cut short ends inside a frame,
    // with fewer bytes than the samples it lacks, up to a frame's, take at the rate of the frame
    // before, give or take a quarter for the encoding). It is
    // silence up to the length that STREAMINFO gives, no further than the bytes after the last
    // whole frame can have held: a header may announce far more than a small file holds, and the
    // output is not made of silence that the file never had.
    auto const announced = lengthInSamples;
    framesEnd = found.held;
    Record const* last = nullptr;
    auto lastRate = 0.0;   // of the frames next to the end: the nearest whose bytes are known
    for (size_t i = records.size(); i-- > 0 && lastRate <= 0.0;)
    {
        if (placement[i] < 0)
            continue;
        last = last == nullptr ? &records[i] : last;
        lastRate = records[i].samplesPerByte();
    }
    if (endDamaged && last != nullptr && last->header.end >= 0)
    {
        auto const bytesLeft = std::max ((juce::int64) 0, input->getTotalLength() - last->header.end);
        auto const canHold = (juce::int64) std::min (9.0e15, (double) bytesLeft * lastRate);
        auto const missing = announced - found.held;
        auto const lastBytes = last->header.start >= 0 ? last->header.end - last->header.start : 0;
        auto const allThere = lastBytes > 0
                              && (double) bytesLeft * (double) last->header.length / (double) lastBytes * 1.25
                                     >= (double) std::min (missing, last->header.length);
        if (missing > 0 && (endFailedChecksum || allThere))
        {
            auto const end = std::min (announced, found.held + canHold);
            if (end > found.held)
            {
                found.lost.push_back ({ found.held, end });
                found.lostBytes.push_back (bytesLeft);
                found.held = end;
            }
        }
        found.endDamaged = endFailedChecksum && announced <= 0;
    }

    // Silence beyond the length that STREAMINFO gives is not part of the audio; the frames are,
    // where the file holds more of them than it announces (two streams joined: the first one's
    // STREAMINFO block counts only its own).
    if (lengthInSamples > 0)
    {
        auto const end = std::max (lengthInSamples, framesEnd);
        found.held = std::min (found.held, end);
        for (size_t i = found.lost.size(); i-- > 0;)
        {
            if (found.lost[i].getStart() >= end)
            {
                found.lost.erase (found.lost.begin() + (std::ptrdiff_t) i);
                found.lostBytes.erase (found.lostBytes.begin() + (std::ptrdiff_t) i);
            }
            else
            {
                found.lost[i] = found.lost[i].withEnd (std::min (found.lost[i].getEnd(), end));
            }
        }
        lengthInSamples = std::max (lengthInSamples, found.held);
    }

    restart();
    surveyed = found;
    return found;
}

/** Puts the frames the survey found in their places: each after the one before it, in the order
    the file holds them, with silence where the numbers skip ahead, no more of it than the bytes
    between the two frames can have held (see the class's comment). Frames of a depth or length
    that no frame has are left out.
*/
void FlacFrameReader::place (std::vector<Record>& frames, juce::int64 metadataEnd, Survey& found)
{
    placement.assign (frames.size(), -1);
    passOverStreamHeaders (frames, metadataEnd);

    // Frames of another channel count are read when the stream has frames of its own count too.
    auto const hasOwnChannels = std::any_of (frames.begin(), frames.end(), [this] (Record const& r)
                                             { return r.header.isReadable() && r.header.channels == numChannels; });
    std::vector<size_t> order;   // the frames put in place
    for (size_t i = 0; i < frames.size(); ++i)
    {
        auto& frame = frames[i];
        auto const& header = frame.header;
        frame.readable = header.isReadable() && (header.channels == numChannels || hasOwnChannels);
        if (header.channels != numChannels)
            found.otherChannels = (int) header.channels;
        if (std::find (found.frameRates.begin(), found.frameRates.end(), header.rate) == found.frameRates.end()
            && found.frameRates.size() < 4)
            found.frameRates.push_back (header.rate);
        if (frame.readable)
        {
            order.push_back (i);
            found.longestFrame = std::max (found.longestFrame, header.length);
        }
    }
    found.frameRate = found.frameRates.size() == 1 ? found.frameRates.front() : 0;
    if (order.empty())
        return;

    // Frames numbered by frame (fixed block sizes) or by sample (variable ones), as their sync code
    // says; libFLAC 1.4.2 gives a frame number times STREAMINFO's block size when its smallest and
    // largest agree, else the bare frame number.
    std::optional<bool> variable;
    for (auto const& frame : frames)
        if (! variable && frame.header.start >= 0)
            variable = hasVariableBlocksAt (frame.header.start);
    auto const bySample = variable.value_or (false);
    auto const perFrame = bySample ? 0 : decoder->streamInfoBlockSize;
    for (auto& frame : frames)
        frame.index = perFrame > 0 ? frame.header.number / perFrame : frame.header.number;
    auto const nextIndex = [bySample] (Record const& frame, juce::int64 index) { return index + (bySample ? frame.header.length : 1); };
    auto const asSamples = [bySample] (juce::int64 steps, Record const& before) { return bySample ? steps : steps * before.header.length; };

    // What the numbers alone say: the silence before each frame where they skip ahead. A number
    // that goes back is damage to the numbers: the frame follows the one before it, and the
    // sequence goes on from its number. A frame whose number alone leaves the sequence (the frame
    // after it keeps to the sequence of those before) takes its place in it.
    auto const count = order.size();
    std::vector<juce::int64> numberGap (count, 0), index (count, 0);
    std::vector<size_t> goesBack;
    index[0] = frames[order[0]].index;
    for (size_t p = 1; p < count; ++p)
    {
        auto const& before = frames[order[p - 1]];
        auto const& frame = frames[order[p]];
        if (frame.index < nextIndex (before, before.index))
            goesBack.push_back (p);

        auto const expected = nextIndex (before, index[p - 1]);
        index[p] = frame.index;
        if (frame.index == expected)
            continue;
        if (p + 1 < count)
        {
            auto const after = frames[order[p + 1]].index;
            if (frame.index > expected ? after >= expected && after < nextIndex (frame, frame.index)
                                       : after == nextIndex (frame, expected))
            {
                index[p] = expected;
                continue;
            }
        }
        if (frame.index > expected)
            numberGap[p] = asSamples (frame.index - expected, before);
    }

    // A stream whose frames are numbered from later than 0 (a piece cut from a longer stream that
    // kept its numbers) starts at its first frame. When STREAMINFO gives the length, the frames
    // tell it by holding it from a later number on; else, by the lack of damage before the first
    // frame (frames lost to damage at the start leave silence in their place).
    // (Numbers that jump back and forth could make the span they cover overflow: it is held below
    // 2^62, far beyond any length STREAMINFO can give.)
    auto const& first = frames[order[0]];
    constexpr auto spanLimit = (juce::int64) 1 << 62;
    juce::int64 framesHold = 0, span = 0;
    for (size_t p = 0; p < count; ++p)
    {
        framesHold += frames[order[p]].header.length;
        span = std::min (spanLimit, span + frames[order[p]].header.length + numberGap[p]);
    }
    auto const firstStart = asSamples (first.index, first);
    juce::int64 firstSample = 0;
    if (firstStart > 0)
        firstSample = lengthInSamples > 0 ? juce::jlimit ((juce::int64) 0, firstStart, firstStart + span - lengthInSamples)
                                          : (first.header.damageBefore ? 0 : firstStart);
    found.numberedFrom = firstSample;
    numberGap[0] = firstStart - firstSample;

    // Frames cut out whole leave no bytes, but when the numbers of the frames after them end
    // where STREAMINFO's length does, two fields agree on the gaps: they are believed, up to as
    // much silence as the frames hold sound (a file of a few frames is not believed for an hour).
    auto const confirmed = lengthInSamples > 0 && numberGap[0] + span == lengthInSamples;
    auto believed = confirmed ? juce::jlimit ((juce::int64) 0, framesHold, lengthInSamples - framesHold) : (juce::int64) 0;

    // A gap is bounded by the frames next to it: the nearest before and after it whose bytes are known.
    std::vector<double> rateAfter (count + 1, 0.0);
    for (auto p = count; p-- > 0;)
        rateAfter[p] = frames[order[p]].samplesPerByte() > 0.0 ? frames[order[p]].samplesPerByte() : rateAfter[p + 1];
    auto rateBefore = 0.0;

    juce::int64 placedEnd = 0;            // where the frames placed so far end in the render
    juce::int64 bytesEnd = metadataEnd;   // and in the file
    auto oneFrame = first.header.length;  // the gap a frame cut out whole leaves
    auto bits = -1;
    for (size_t p = 0; p < count; ++p)
    {
        // A gap no longer than one frame and what the bytes between the two frames can have held.
        auto const i = order[p];
        auto const& frame = frames[i];
        auto const& header = frame.header;
        auto gap = numberGap[p];
        juce::int64 between = 0;
        if (bytesEnd >= 0 && header.end >= 0)
        {
            between = std::max ((juce::int64) 0, header.end - bytesEnd - (header.start >= 0 ? header.end - header.start : 0) - frame.passedOver);
            auto const canHold = (juce::int64) std::min (9.0e15, (double) between * std::max (rateBefore, rateAfter[p]));
            auto const bytesAllow = oneFrame + canHold;
            auto const beyond = std::min (std::max ((juce::int64) 0, gap - bytesAllow), believed);
            believed -= beyond;
            found.believedSilence += beyond;
            gap = std::min (gap, bytesAllow + beyond);
        }
        if (gap > 0)
        {
            found.lost.push_back ({ placedEnd, placedEnd + gap });
            found.lostBytes.push_back (between);
        }

        placement[i] = placedEnd + gap;
        placedEnd += gap + header.length;
        bytesEnd = header.end;
        oneFrame = header.length;
        rateBefore = frame.samplesPerByte() > 0.0 ? frame.samplesPerByte() : rateBefore;
        ++found.wholeFrames;
        bits = bits < 0 ? header.bits : (bits == header.bits ? bits : 0);
        if (header.channels != numChannels && found.otherChannelsAt < 0)
            found.otherChannelsAt = placement[i];
    }
    found.frameBits = std::max (0, bits);
    found.held = placedEnd;

    // Said: where the numbers go back, and where a second stream's header was passed over.
    auto const rate = sampleRate;
    auto const unit = bySample ? "sample " : "frame ";
    juce::StringArray places;
    for (auto const p : goesBack)
        places.add (secondsAt (placement[order[p]], rate) + " (" + unit + juce::String (frames[order[p]].index) + " after " + unit
                    + juce::String (frames[order[p - 1]].index) + ")");
    if (! places.isEmpty())
        found.warnings.add (" numbers its frames back at " + joinPlaces (places)
                            + "; rendering each frame after the one before it, in the order the file holds them");

    places.clear();
    for (size_t i = 0, p = 0; i < frames.size(); ++i)
    {
        while (p < count && order[p] < i)
            ++p;
        if (frames[i].passedOver > 0)
            places.add ("byte " + juce::String (frames[i].passedOverAt) + " ("
                        + secondsAt (p < count ? placement[order[p]] : placedEnd, rate) + ")");
    }
    if (! places.isEmpty())
        found.warnings.add (" holds the header of another stream (\"fLaC\" and its metadata blocks) among its frames, at "
                            + joinPlaces (places) + "; passing over it and rendering the frames after it");
}

bool FlacFrameReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    auto const channels = std::min (numDestChannels, (int) numChannels);
    auto const clear = [&] (int from, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                std::fill_n (destSamples[c] + startOffsetInDestBuffer + from, count, 0);
    };

    if (! ok)
    {
        clear (0, numSamples);
        return false;
    }

    // Each turn moves `done` on, or decodes a frame further into the file, or starts again from
    // the beginning: once at most, since from there the frames come in order up to any sample.
    auto restarted = false;
    for (int done = 0; done < numSamples;)
    {
        auto const position = startSampleInFile + done;
        auto const remaining = numSamples - done;
        auto const frameEnd = frameStart + frameLength;

        if (position < 0 || position >= lengthInSamples)
        {
            auto const count = position < 0 ? (int) std::min<juce::int64> (remaining, -position) : remaining;
            clear (done, count);
            done += count;
        }
        else if (position >= frameStart && position < frameEnd)
        {
            auto const count = (int) std::min<juce::int64> (remaining, frameEnd - position);
            for (int c = 0; c < channels; ++c)
                if (destSamples[c] != nullptr)
                    std::copy_n (frame[(size_t) c].data() + (position - frameStart), count,
                                 destSamples[c] + startOffsetInDestBuffer + done);
            for (int c = channels; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                    std::fill_n (destSamples[c] + startOffsetInDestBuffer + done, count, 0);
            done += count;
        }
        else if (position >= coveredUpTo && position < frameStart)
        {
            auto const count = (int) std::min<juce::int64> (remaining, frameStart - position);   // lost: silence
            clear (done, count);
            done += count;
        }
        else if (position < coveredUpTo)
        {
            if (restarted || ! restart())
            {
                clear (done, remaining);
                return decoder->stopAsked();   // a stop ends the read: the render stops at its next block
            }
            restarted = true;
        }
        else if (atEnd || (atEnd = ! nextPlacedFrame()))
        {
            // After the last frame the survey found lies a lost end, silent. A frame missing before
            // it means the file no longer holds what it held when its length was set.
            clear (done, remaining);
            return position >= framesEnd || decoder->stopAsked();
        }
    }
    return true;
}
} // namespace velmo::render
