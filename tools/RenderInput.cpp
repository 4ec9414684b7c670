// The render tool's input checks: what a file really holds, and encodings it does not read.

#include "RenderInput.h"

#include "RenderFailure.h"

#include <FLAC/stream_decoder.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

namespace velmo::render
{
/** Why a file cannot be opened for reading, or nothing when it can. */
std::optional<std::string> whyUnreadable (juce::File const& file)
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
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return std::string ("it is not a regular file (a pipe or a device); give an audio file");
    return std::nullopt;
}

/** A file's input stream that notes when a read comes back short, that is when the file ended
    inside what was asked for. JUCE's readers fill what a file does not hold with zeros and say
    nothing; this is how the render learns that they did.
*/
class WatchedFileStream : public juce::InputStream
{
public:
    explicit WatchedFileStream (juce::File const& file) : stream (file) {}

    bool openedOk() const { return stream.openedOk(); }

    /** True when a read since the last forgetShortRead came back with less than was asked for. */
    bool hadShortRead() const noexcept { return shortRead; }
    void forgetShortRead() noexcept { shortRead = false; }

    /** @internal */
    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    /** @internal */
    bool isExhausted() override { return stream.isExhausted(); }
    /** @internal */
    juce::int64 getPosition() override { return stream.getPosition(); }
    /** @internal */
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }

    /** @internal */
    int read (void* destination, int size) override
    {
        auto const count = stream.read (destination, size);
        if (count < size)
            shortRead = true;
        return count;
    }

private:
    juce::FileInputStream stream;
    bool shortRead = false;
};

namespace
{
/** When a WAV or AIFF-C file is in an encoding the readers do not take, what it is and what to do,
    else nothing (the file is then not audio, or damaged).
*/
std::optional<std::string> describeUnreadEncoding (juce::File const& file)
{
    juce::MemoryBlock head;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return std::nullopt;
        in.readIntoMemoryBlock (head, 65536);   // the format is given near the start
    }

    auto const* bytes = static_cast<char const*> (head.getData());
    auto const size = head.getSize();
    auto const isName = [bytes, size] (size_t at, char const* name) { return at + 4 <= size && std::memcmp (bytes + at, name, 4) == 0; };
    auto const toFloatOr24 = std::string (", which the tool does not read; convert it to 32-bit float or 24-bit");
    auto const to16Or24 = std::string (", which the tool does not read; convert it to 16-bit or 24-bit");

    if ((isName (0, "RIFF") || isName (0, "RF64")) && isName (8, "WAVE"))
    {
        for (size_t at = 12; at + 8 <= size;)
        {
            auto const chunkSize = (size_t) juce::ByteOrder::littleEndianInt (bytes + at + 4);
            if (isName (at, "fmt "))
            {
                if (chunkSize < 16 || at + 8 + 16 > size)
                    return std::nullopt;

                constexpr int pcm = 1, ieeeFloat = 3, aLaw = 6, muLaw = 7, extensible = 0xfffe;
                int tag = juce::ByteOrder::littleEndianShort (bytes + at + 8);
                auto const bits = (int) juce::ByteOrder::littleEndianShort (bytes + at + 22);
                if (tag == extensible && chunkSize >= 40 && at + 8 + 40 <= size)
                    tag = juce::ByteOrder::littleEndianShort (bytes + at + 32);   // the sub-format's first two bytes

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
            at += 8 + chunkSize + (chunkSize & 1);
        }
        return std::nullopt;
    }

    if (isName (0, "FORM") && isName (8, "AIFC"))
    {
        for (size_t at = 12; at + 8 <= size;)
        {
            auto const chunkSize = (size_t) juce::ByteOrder::bigEndianInt (bytes + at + 4);
            if (isName (at, "COMM"))
            {
                constexpr size_t compressionAt = 18;   // after channels, frames, bits and the rate
                if (chunkSize < compressionAt + 4 || at + 8 + compressionAt + 4 > size)
                    return std::nullopt;

                auto const type = std::string (bytes + at + 8 + compressionAt, 4);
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
            at += 8 + chunkSize + (chunkSize & 1);
        }
    }

    return std::nullopt;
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

struct FlacCount
{
    juce::int64 samples = 0;
};

extern "C" FLAC__StreamDecoderWriteStatus countFlacFrame (FLAC__StreamDecoder const*, FLAC__Frame const* frame,
                                                          FLAC__int32 const* const*, void* count)
{
    static_cast<FlacCount*> (count)->samples += frame->header.blocksize;
    return stopSignal != 0 ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

extern "C" void ignoreFlacError (FLAC__StreamDecoder const*, FLAC__StreamDecoderErrorStatus, void*) {}

/** The samples that the FLAC decoder delivers from the file, at most the announced count. Seeking
    to the last announced sample works only when the file holds it, so a whole file costs one seek;
    only a file where that fails is decoded through to count what comes out.
*/
juce::int64 countFlacSamples (juce::File const& file, juce::int64 announced)
{
    struct Decoder
    {
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        FlacCount count;

        ~Decoder()
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        bool open (juce::File const& source)
        {
            return decoder != nullptr
                   && FLAC__stream_decoder_init_file (decoder, source.getFullPathName().toRawUTF8(), countFlacFrame,
                                                      nullptr, ignoreFlacError, &count)
                          == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        }
    };

    if (announced <= 0)
        return announced;

    {
        Decoder seeking;
        if (! seeking.open (file))
            return announced;   // the reader read it; nothing more can be learned here
        if (FLAC__stream_decoder_process_until_end_of_metadata (seeking.decoder)
            && FLAC__stream_decoder_seek_absolute (seeking.decoder, (FLAC__uint64) (announced - 1)))
            return announced;
    }

    Decoder counting;
    if (! counting.open (file))
        return announced;
    FLAC__stream_decoder_process_until_end_of_stream (counting.decoder);
    return std::min (counting.count.samples, announced);
}

} // namespace

/** Cuts the input to what the file really holds, saying so when that is less than its header
    announces: a file cut short (a recorder that stopped, a copy that broke off) is rendered as far
    as it goes rather than padded with silence, and a header with a wrong size (0xFFFFFFFF, as some
    recorders leave it) does not turn into hours of silent output.
*/
void keepToWhatTheFileHolds (Input& input, juce::File const& file, juce::File const& outputFile)
{
    auto& reader = *input.reader;
    auto const announced = reader.lengthInSamples;
    auto held = announced;

    if (dynamic_cast<juce::WavAudioFormat*> (input.format) != nullptr
        || dynamic_cast<juce::AiffAudioFormat*> (input.format) != nullptr)
        held = countHeldFrames (reader, *input.stream);
    else if (dynamic_cast<juce::FlacAudioFormat*> (input.format) != nullptr)
        held = countFlacSamples (file, announced);

    stopIfAsked (outputFile);
    if (held >= announced)
        return;

    auto const seconds = [&reader] (juce::int64 samples)
    {
        return juce::String ((double) samples / reader.sampleRate, 2).toStdString() + " s";
    };

    if (held <= 0)
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it holds no audio, although its header announces "
                        + seconds (announced) + " (the file is cut off)" };

    std::fprintf (stderr, "nerova-render: warning: %s ends after %s of the %s its header announces; rendering the %s it holds\n",
                  file.getFullPathName().toRawUTF8(), seconds (held).c_str(), seconds (announced).c_str(), seconds (held).c_str());

    // The reader fills whatever lies beyond its length with silence, which is then never asked for.
    reader.lengthInSamples = held;
}

Input openInput (juce::AudioFormatManager& formats, juce::File const& file)
{
    if (auto const reason = whyUnreadable (file))
        throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": " + *reason };

    // As AudioFormatManager::createReaderFor does, but over a stream that tells when the file ends.
    Input input;
    for (int i = 0; i < formats.getNumKnownFormats() && input.reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        auto stream = std::make_unique<WatchedFileStream> (file);
        if (! stream->openedOk())
            continue;

        input.reader.reset (format->createReaderFor (stream.get(), false));
        if (input.reader != nullptr)
        {
            input.format = format;
            input.stream = stream.release();
        }
    }

    auto& reader = input.reader;
    if (reader == nullptr)
    {
        if (auto const encoding = describeUnreadEncoding (file))
            throw Failure { "Cannot read " + file.getFullPathName().toStdString() + ": it is " + *encoding };

        throw Failure { "Cannot read " + file.getFullPathName().toStdString()
                        + ": not a WAV, AIFF or FLAC file, or damaged" };
    }

    if (reader->numChannels < 1 || reader->numChannels > (unsigned int) maxChannels)
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": it has "
                        + std::to_string (reader->numChannels) + " channels, and 1 to "
                        + std::to_string (maxChannels) + " are supported" };

    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
        throw Failure { "Cannot process " + file.getFullPathName().toStdString() + ": its sample rate ("
                        + juce::String (reader->sampleRate).toStdString() + " Hz) is outside 8 to 384 kHz" };

    return input;
}

} // namespace velmo::render
