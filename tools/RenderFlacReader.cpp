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

    static FLAC__StreamDecoderReadStatus read (FLAC__StreamDecoder const*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& input = *static_cast<Decoder*> (data)->owner.input;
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
        decoder.take (*frame, buffer);
        return decoder.survey != nullptr && stopSignal != 0 ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                                            : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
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
        // checksum) it hands on as silent frames in the place of the lost ones.
        static_cast<Decoder*> (data)->damaged = true;
    }

    /** Keeps a frame that came whole, in its place after the one before, as the current frame. */
    void take (FLAC__Frame const& frame, FLAC__int32 const* const buffer[])
    {
        auto& reader = owner;
        auto const& header = frame.header;
        auto const count = (juce::int64) header.blocksize;
        auto const start = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64) header.number.sample_number
                               : (juce::int64) header.number.frame_number * count;
        auto const bits = (int) header.bits_per_sample;

        auto const silent = [&]
        {
            for (unsigned int c = 0; c < header.channels; ++c)
                if (buffer[c] != nullptr && std::any_of (buffer[c], buffer[c] + count, [] (FLAC__int32 s) { return s != 0; }))
                    return false;
            return true;
        };

        // Silence after damage stands for what was lost: it is left out, and the span it covers is
        // then a lost one (silent all the same). The first frame with sound ends the damage.
        if (damaged && silent())
            return;
        damaged = false;

        if (header.channels != reader.numChannels || count <= 0
            || bits < minimumFrameBits || bits > maximumFrameBits
            || start < reader.frameStart + reader.frameLength)   // overlapping what came: not a frame of this place
            return;

        if (survey != nullptr)
        {
            auto const previousEnd = reader.frameStart + reader.frameLength;
            if (start > previousEnd)
                survey->lost.push_back ({ previousEnd, start });
            survey->held = start + count;
            survey->frameBits = survey->frameBits < 0 ? bits : (survey->frameBits == bits ? bits : 0);
        }
        else
        {
            auto const shift = maximumFrameBits - bits;
            for (unsigned int c = 0; c < reader.numChannels; ++c)
            {
                auto& samples = reader.frame[c];
                samples.resize ((size_t) count);
                for (juce::int64 i = 0; i < count; ++i)
                    samples[(size_t) i] = buffer[c] != nullptr ? (int) ((juce::uint32) buffer[c][i] << shift) : 0;
            }
        }

        reader.coveredUpTo = reader.frameStart + reader.frameLength;
        reader.frameStart = start;
        reader.frameLength = count;
        took = true;
    }

    FlacFrameReader& owner;
    FLAC__StreamDecoder* handle = FLAC__stream_decoder_new();
    Survey* survey = nullptr;      // while the whole file is surveyed
    bool hasStreamInfo = false;
    bool damaged = false;          // an error came, and no frame with sound since
    bool took = false;             // a frame was kept since this was last cleared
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
}

FlacFrameReader::~FlacFrameReader() = default;

bool FlacFrameReader::restart()
{
    frameStart = frameLength = coveredUpTo = 0;
    atEnd = false;
    decoder->damaged = false;
    return input->setPosition (0) && FLAC__stream_decoder_reset (decoder->handle)
           && FLAC__stream_decoder_process_until_end_of_metadata (decoder->handle);
}

bool FlacFrameReader::decodeNextFrame()
{
    decoder->took = false;
    while (! decoder->took)
    {
        if (! FLAC__stream_decoder_process_single (decoder->handle))
            return false;

        auto const state = FLAC__stream_decoder_get_state (decoder->handle);
        if (! decoder->took && (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED))
            return false;
    }
    return true;
}

FlacFrameReader::Survey FlacFrameReader::survey()
{
    Survey found;
    found.frameBits = -1;   // no frame yet
    if (! ok || ! restart())
        return found;

    decoder->survey = &found;
    while (decodeNextFrame())
        ;
    decoder->survey = nullptr;
    found.frameBits = std::max (0, found.frameBits);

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
            if (! restart())
            {
                clear (done, remaining);
                return false;
            }
        }
        else if (atEnd || ! decodeNextFrame())
        {
            // The file ends before a sample it held when its length was set.
            atEnd = true;
            clear (done, remaining);
            return false;
        }
    }
    return true;
}
} // namespace velmo::render
