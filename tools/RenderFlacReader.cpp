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
constexpr auto noFrameRate = std::numeric_limits<unsigned int>::max();   // while the survey has seen no frame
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
    }

    static void error (FLAC__StreamDecoder const*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        // What libFLAC could not decode (lost sync, a bad header, data failing the frame's
        // checksum) it passes over and delivers no frame for. Only a failed checksum tells damage
        // from a file cut short: the search for the next frame in a cut one's last bytes loses
        // sync, and may find a false header there.
        auto& decoder = *static_cast<Decoder*> (data);
        decoder.damaged = true;
        decoder.failedChecksum = decoder.failedChecksum || status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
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
        latest.start = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                           ? (juce::int64) header.number.sample_number
                           : (juce::int64) header.number.frame_number * latest.length;
        latest.bits = (int) header.bits_per_sample;
        latest.channels = header.channels;
        latest.rate = header.sample_rate;

        auto& reader = owner;
        if (survey != nullptr || ! latest.isReadable (reader.numChannels))
            return;

        auto const shift = maximumFrameBits - latest.bits;
        samples.resize (reader.numChannels);
        for (unsigned int c = 0; c < reader.numChannels; ++c)
        {
            auto& channel = samples[c];
            channel.resize ((size_t) latest.length);
            for (juce::int64 i = 0; i < latest.length; ++i)
                channel[(size_t) i] = buffer[c] != nullptr ? (int) ((juce::uint32) buffer[c][i] << shift) : 0;
        }
    }

    /** A frame's header as libFLAC delivered it. */
    struct Delivered
    {
        juce::int64 start = 0;    // the sample number its header gives
        juce::int64 length = 0;
        int bits = 0;
        unsigned int channels = 0;
        unsigned int rate = 0;

        bool isReadable (unsigned int streamChannels) const noexcept
        {
            return channels == streamChannels && length > 0 && bits >= minimumFrameBits && bits <= maximumFrameBits;
        }
    };

    FlacFrameReader& owner;
    FLAC__StreamDecoder* handle = FLAC__stream_decoder_new();
    Survey* survey = nullptr;      // while the whole file is surveyed
    bool hasStreamInfo = false;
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
    ok = decoder->hasStreamInfo && sampleRate > 0 && numChannels > 0
         && streamInfoBits >= minimumFrameBits && streamInfoBits <= maximumFrameBits;
    frame.resize (numChannels);
    decoder->stoppable = true;
}

FlacFrameReader::~FlacFrameReader() = default;

bool FlacFrameReader::restart()
{
    frameStart = frameLength = coveredUpTo = 0;
    atEnd = false;
    decoder->damaged = decoder->failedChecksum = false;
    return input->setPosition (0) && FLAC__stream_decoder_reset (decoder->handle)
           && FLAC__stream_decoder_process_until_end_of_metadata (decoder->handle);
}

FlacFrameReader::Next FlacFrameReader::decodeNextFrame()
{
    // Each call of process_single that returns with a frame has read that frame from the file, so
    // the loop moves through the file and ends with it.
    for (;;)
    {
        if (decoder->stopAsked())
            return Next::stop;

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
        if (placeDeliveredFrame())
            return Next::frame;
    }
}

/** Puts the frame a call of process_single delivered in its place, when it is one of this stream
    that comes after the ones placed before it.
*/
bool FlacFrameReader::placeDeliveredFrame()
{
    auto const& delivered = decoder->latest;
    if (auto* survey = decoder->survey)
    {
        auto& rate = survey->frameRate;
        rate = rate == noFrameRate ? delivered.rate : (rate == delivered.rate ? rate : 0);
        if (delivered.channels != numChannels)
            survey->otherChannels = (int) delivered.channels;
    }

    auto const start = delivered.start - firstSample;
    auto const previousEnd = frameStart + frameLength;
    if (! delivered.isReadable (numChannels) || start < previousEnd)   // overlapping what came: not a frame of this place
        return false;

    if (decoder->survey == nullptr)
        std::swap (frame, decoder->samples);

    coveredUpTo = previousEnd;
    frameStart = start;
    frameLength = delivered.length;
    return true;
}

FlacFrameReader::Survey FlacFrameReader::survey()
{
    Survey found;
    found.frameBits = -1;   // no frame yet
    found.frameRate = noFrameRate;
    firstSample = 0;
    framesEnd = std::numeric_limits<juce::int64>::max();
    if (! ok || ! restart())
        return found;

    // The frames as their numbers place them, from sample 0 on.
    decoder->survey = &found;
    juce::int64 firstStart = -1;
    auto damageBeforeFirstFrame = false;

    // Where the frames end in the file, the fewest bytes a frame took and the longest frame: what
    // bytes after the last whole frame can have held.
    FLAC__uint64 position = 0;
    auto const knowsPositions = FLAC__stream_decoder_get_decode_position (decoder->handle, &position);
    auto lastFrameEnd = (juce::int64) position;
    auto fewestFrameBytes = std::numeric_limits<juce::int64>::max();
    juce::int64 longestFrame = 0;

    while (decodeNextFrame() == Next::frame)
    {
        if (knowsPositions && FLAC__stream_decoder_get_decode_position (decoder->handle, &position))
        {
            fewestFrameBytes = std::min (fewestFrameBytes, std::max ((juce::int64) 1, (juce::int64) position - lastFrameEnd));
            lastFrameEnd = (juce::int64) position;
        }
        longestFrame = std::max (longestFrame, frameLength);
        if (firstStart < 0)
        {
            firstStart = frameStart;
            damageBeforeFirstFrame = decoder->damaged;
        }
        decoder->damaged = decoder->failedChecksum = false;

        if (frameStart > coveredUpTo)
            found.lost.push_back ({ coveredUpTo, frameStart });
        auto const bits = decoder->latest.bits;
        found.frameBits = found.frameBits < 0 ? bits : (found.frameBits == bits ? bits : 0);
    }
    decoder->survey = nullptr;
    found.frameBits = std::max (0, found.frameBits);
    found.frameRate = found.frameRate == noFrameRate ? 0 : found.frameRate;

    // A stream whose frames are numbered from later than 0 (a piece cut from a longer stream that
    // kept its numbers) starts at its first frame. When STREAMINFO gives the length, the frames
    // tell it by reaching beyond it; else, by the lack of damage before the first frame (frames
    // lost to damage at the start leave silence in their place).
    auto const lastEnd = frameStart + frameLength;
    auto const announced = lengthInSamples;
    if (firstStart > 0)
        firstSample = announced > 0 ? juce::jlimit ((juce::int64) 0, firstStart, lastEnd - announced)
                                    : (damageBeforeFirstFrame ? 0 : firstStart);
    found.numberedFrom = firstSample;
    found.held = framesEnd = std::max ((juce::int64) 0, lastEnd - firstSample);
    for (auto& span : found.lost)
        span = span.movedToStartAt (span.getStart() - firstSample).getIntersectionWith ({ 0, found.held });
    found.lost.erase (std::remove_if (found.lost.begin(), found.lost.end(), [] (auto const& span) { return span.isEmpty(); }),
                      found.lost.end());

    // A frame after the last one that failed its checksum lost the end: up to the length that
    // STREAMINFO gives, which a file cut short does not reach either, but without such a frame.
    // No further than the bytes after the last whole frame can have held, though: frames as small
    // as the smallest and as long as the longest of the file. A header may announce far more than
    // a small file holds, and the output is not made of silence that the file never had.
    auto const damagedEnd = decoder->failedChecksum && ! decoder->stopAsked() && firstStart >= 0;
    if (damagedEnd && announced > found.held)
    {
        auto end = announced;
        if (knowsPositions && fewestFrameBytes != std::numeric_limits<juce::int64>::max())
        {
            auto const bytesLeft = std::max ((juce::int64) 0, input->getTotalLength() - lastFrameEnd);
            auto const framesLeft = std::max ((juce::int64) 1, bytesLeft / fewestFrameBytes);
            end = std::min (end, found.held + framesLeft * longestFrame);
        }
        if (end > found.held)
        {
            found.lost.push_back ({ found.held, end });
            found.held = end;
        }
    }
    found.endDamaged = damagedEnd && announced <= 0;

    // What lies beyond the length that STREAMINFO gives is not part of the audio.
    if (lengthInSamples > 0)
    {
        found.held = std::min (found.held, lengthInSamples);
        found.lost.erase (std::remove_if (found.lost.begin(), found.lost.end(),
                                          [this] (auto const& span) { return span.getStart() >= lengthInSamples; }),
                          found.lost.end());
        for (auto& span : found.lost)
            span = span.withEnd (std::min (span.getEnd(), lengthInSamples));
    }

    restart();
    return found;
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
        else if (atEnd || (atEnd = decodeNextFrame() != Next::frame))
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
