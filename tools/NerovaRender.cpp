// nerova-render: runs the product's processor offline over an audio file.
//
//   nerova-render [options] <input> <output>
//
// The output has the input's length, channel count and sample rate, and is aligned to it: the
// processor's latency is taken out. See printUsage for the options.

#include "engine/NerovaProcessor.h"
#include "framework/model/AudioFormat.h"
#include "framework/signal/FloatingPointMode.h"
#include "framework/signal/Signals.h"
#include "framework/state/XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using velmo::audio::NerovaProcessor;
using velmo::audio::Signal32;

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;        // the job could not be done (files, formats, processing)
constexpr int exitUsage = 2;          // the command line is wrong
constexpr int blockSize = 1024;       // samples per block handed to the processor
constexpr int maxChannels = 14;       // as many channels per side as the plug-in takes
constexpr double progressMinimumSeconds = 20.0;   // shorter files render without a progress line

void printUsage (std::FILE* out)
{
    std::fprintf (out,
        "Usage: nerova-render [options] <input> <output>\n"
        "\n"
        "Removes reverberation from an audio file (WAV, AIFF or FLAC). The output has the input's\n"
        "length, channels and sample rate and is aligned to it; its format follows its extension\n"
        "(.wav, .aif, .aiff or .flac).\n"
        "\n"
        "Options:\n"
        "  --set \"<parameter>=<value>\"  set a parameter by name, for example --set \"Reverb time=1.5\"\n"
        "                               or --set \"Enable reverb signal=On\" (may be repeated; applied\n"
        "                               after the preset)\n"
        "  --preset <file.xml>          load a preset file first\n"
        "  --float                      write 32-bit floating-point samples (WAV output only);\n"
        "                               otherwise the output keeps the input's bit depth where its\n"
        "                               format allows, and samples beyond full scale are clipped\n"
        "  --list-parameters            print every parameter with its range and default, then stop\n"
        "  --quiet                      no progress line and no report\n"
        "  --report                     print the report also with --quiet: with \"Estimate reverb\n"
        "                               time\" on, the reverb time the estimator settled on\n"
        "  --help                       this text\n"
        "\n"
        "With \"ER mode=Enabled\" and no early-reflection curve from the preset, the curve is first\n"
        "learned over the whole input (a pass in \"Estimate\"), then the input is rendered with it.\n");
}

/** An error that ends the program with a message and an exit status. */
struct Failure
{
    std::string message;
    int status = exitFailure;
};

//==================================================================================================
// Stopping on request. A render stopped by Ctrl-C, a kill or a closed terminal must not leave its
// temporary file behind: the handler only notes the signal, the render stops at its next block
// and unwinds (which deletes the temporary file), and the program ends with 128 + the signal.

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal (int signal)
{
    stopSignal = signal;
}

/** SIGINT, SIGTERM and SIGHUP stop the render at its next block. A second one ends the program at
    once (the handler is reset by the first). A signal the program was started with ignored, as
    nohup does with SIGHUP, stays ignored.
*/
void stopOnSignals()
{
    for (auto const signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current {};
        if (::sigaction (signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;

        struct sigaction handler {};
        handler.sa_handler = noteStopSignal;
        sigemptyset (&handler.sa_mask);
        handler.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction (signal, &handler, nullptr);
    }
}

/** Ends the render with the signal's exit status when one has come; the output is not written. */
void stopIfAsked (juce::File const& outputFile)
{
    auto const signal = (int) stopSignal;
    if (signal == 0)
        return;

    auto const name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
    throw Failure { std::string ("Interrupted by ") + name + ": " + outputFile.getFullPathName().toStdString()
                        + " was not written", 128 + signal };
}

struct Options
{
    std::vector<std::string> settings;
    std::optional<std::string> presetPath;
    std::string inputPath;
    std::string outputPath;
    bool listParameters = false;
    bool floatOutput = false;
    bool quiet = false;
    bool report = false;
    bool help = false;
};

Options parseCommandLine (int argc, char* argv[])
{
    Options options;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        auto takeValue = [&] () -> std::string
        {
            if (i + 1 >= argc)
                throw Failure { "Missing value after " + argument, exitUsage };
            return argv[++i];
        };

        if (argument == "--set")
            options.settings.push_back (takeValue());
        else if (argument.rfind ("--set=", 0) == 0)
            options.settings.push_back (argument.substr (6));
        else if (argument == "--preset")
            options.presetPath = takeValue();
        else if (argument.rfind ("--preset=", 0) == 0)
            options.presetPath = argument.substr (9);
        else if (argument == "--list-parameters")
            options.listParameters = true;
        else if (argument == "--quiet")
            options.quiet = true;
        else if (argument == "--report")
            options.report = true;
        else if (argument == "--float")
            options.floatOutput = true;
        else if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--")
            positional.insert (positional.end(), argv + i + 1, argv + argc), i = argc;
        else if (argument.size() > 1 && argument[0] == '-')
            throw Failure { "Unknown option " + argument + " (see --help)", exitUsage };
        else
            positional.push_back (argument);
    }

    if (options.help || options.listParameters)
        return options;

    if (positional.size() != 2)
        throw Failure { "Expected an input and an output file (see --help)", exitUsage };

    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return options;
}

juce::File resolvePath (std::string const& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

//==================================================================================================
// Parameters by name.

std::optional<int> findParameter (NerovaProcessor& processor, juce::String const& name)
{
    std::optional<int> caseInsensitiveMatch;

    for (int i = 0; i < processor.getNumOfParameters(); ++i)
    {
        if (! processor.hasParameter (i))
            continue;

        auto const parameterName = juce::String::fromUTF8 (processor.getParameterDescription (i).name.c_str());
        if (parameterName == name)
            return i;
        if (parameterName.equalsIgnoreCase (name) && ! caseInsensitiveMatch)
            caseInsensitiveMatch = i;
    }

    return caseInsensitiveMatch;
}

/** The value of a parameter setting: a number, or for a switch or a choice one of its labels. */
float parseParameterValue (NerovaProcessor& processor, int index, juce::String const& text)
{
    auto const description = processor.getParameterDescription (index);
    auto const name = juce::String::fromUTF8 (description.name.c_str());
    auto const unit = juce::String::fromUTF8 (description.unit.c_str());

    if (description.discrete)
    {
        for (auto v = (int) std::ceil (description.minValue); v <= (int) std::floor (description.maxValue); ++v)
            if (juce::String::fromUTF8 (processor.formatParameterValue (index, (float) v).c_str()).trim().equalsIgnoreCase (text))
                return (float) v;
    }

    // A number, optionally followed by the parameter's unit ("1.5 s", "-6dB").
    auto number = text;
    if (unit.isNotEmpty() && number.endsWithIgnoreCase (unit))
        number = number.dropLastCharacters (unit.length()).trimEnd();

    auto const isNumber = number.isNotEmpty()
                          && number.containsOnly ("0123456789.+-eE")
                          && number.containsAnyOf ("0123456789");
    if (! isNumber)
        throw Failure { "\"" + text.toStdString() + "\" is not a value of \"" + name.toStdString() + "\"", exitUsage };

    // The limits are stored as floats and printed rounded: a typed limit (0.1 for a stored
    // 0.100000001f) must be accepted, so values within rounding of a limit count as that limit.
    auto const value = number.getDoubleValue();
    auto const tolerance = 1.0e-6 * std::max ({ 1.0, std::abs ((double) description.minValue),
                                                std::abs ((double) description.maxValue) });
    if (! std::isfinite (value) || value < description.minValue - tolerance || value > description.maxValue + tolerance)
    {
        auto const range = juce::String (description.minValue) + " to " + juce::String (description.maxValue)
                           + (unit.isNotEmpty() ? " " + unit : juce::String());
        throw Failure { "\"" + name.toStdString() + "\" takes values from " + range.toStdString()
                            + ", not " + text.toStdString(), exitUsage };
    }

    return juce::jlimit (description.minValue, description.maxValue, (float) value);
}

void applySetting (NerovaProcessor& processor, std::string const& setting)
{
    auto const text = juce::String::fromUTF8 (setting.c_str());
    auto const equals = text.indexOfChar ('=');
    if (equals < 0)
        throw Failure { "Expected \"<parameter>=<value>\" after --set, not \"" + setting + "\"", exitUsage };

    auto const name = text.substring (0, equals).trim();
    auto const valueText = text.substring (equals + 1).trim();
    auto const index = findParameter (processor, name);
    if (! index)
        throw Failure { "Unknown parameter \"" + name.toStdString() + "\" (see --list-parameters)", exitUsage };

    processor.setParameterValue (*index, parseParameterValue (processor, *index, valueText), nullptr, false);
}

void listParameters (NerovaProcessor& processor)
{
    for (int i = 0; i < processor.getNumOfParameters(); ++i)
    {
        if (! processor.hasParameter (i))
            continue;

        auto const d = processor.getParameterDescription (i);
        std::string values;
        if (d.discrete)
        {
            for (auto v = (int) std::ceil (d.minValue); v <= (int) std::floor (d.maxValue); ++v)
                values += (values.empty() ? "" : ", ") + juce::String (processor.formatParameterValue (i, (float) v)).trim().toStdString();
        }
        else
        {
            values = juce::String (d.minValue).toStdString() + " to " + juce::String (d.maxValue).toStdString()
                     + (d.unit.empty() ? "" : " " + d.unit);
        }

        std::printf ("%-24s %-34s default %s\n", ("\"" + d.name + "\"").c_str(), values.c_str(),
                     juce::String (processor.formatParameterValue (i, d.defaultValue)).trim().toRawUTF8());
    }
}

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

/** A preset's value outside its parameter's range is limited to the range, as a host's preset
    load does, where a --set with that value is refused. The preset still loads, but the user is
    told which values were not taken as written and what was used instead.
*/
void warnAboutPresetValuesOutOfRange (NerovaProcessor& processor, juce::XmlElement const& preset)
{
    for (auto* settings : preset.getChildIterator())
    {
        if (! settings->getTagName().equalsIgnoreCase ("ParameterSettings"))
            continue;

        for (auto* parameter : settings->getChildIterator())
        {
            if (! parameter->hasAttribute ("id"))
                continue;

            auto const index = parameter->getStringAttribute ("id").trim().getIntValue();
            if (index < 0 || ! processor.hasParameter (index))
                continue;

            // As for --set, a value within rounding of a limit (0.1 for a stored 0.100000001f) is that limit.
            auto const given = parameter->getDoubleAttribute ("value", 0.0);
            auto const d = processor.getParameterDescription (index);
            auto const tolerance = 1.0e-6 * std::max ({ 1.0, std::abs ((double) d.minValue), std::abs ((double) d.maxValue) });
            if (! (given < d.minValue - tolerance || given > d.maxValue + tolerance))
                continue;

            auto const unit = d.unit.empty() ? std::string() : " " + d.unit;
            auto const used = processor.getParameterValue (index);
            auto const usedText = d.discrete
                ? juce::String (used).toStdString() + " (" + juce::String (processor.formatParameterValue (index, used)).trim().toStdString() + ")"
                : juce::String (used).toStdString() + unit;

            std::fprintf (stderr, "nerova-render: warning: \"%s\" takes values from %s to %s%s, not %s as the preset gives; %s is used\n",
                          d.name.c_str(), juce::String (d.minValue).toRawUTF8(), juce::String (d.maxValue).toRawUTF8(), unit.c_str(),
                          juce::String (given).toRawUTF8(), usedText.c_str());
        }
        break;   // the first "ParameterSettings" is the one loaded
    }
}

void loadPreset (NerovaProcessor& processor, std::string const& path)
{
    auto const file = resolvePath (path);
    if (auto const reason = whyUnreadable (file))
        throw Failure { "Cannot read the preset " + file.getFullPathName().toStdString() + ": " + *reason };

    // The plug-in's own reader: it refuses nesting deep enough to overflow the parser's stack and
    // document types, whose entities can hide such nesting or name other files.
    auto xml = velmo::XmlText::parse (file.loadFileAsString());
    if (xml == nullptr)
        throw Failure { "Cannot read the preset " + file.getFullPathName().toStdString() + ": not an XML file" };

    if (! processor.loadPresetXml (xml.get()))
        throw Failure { "Cannot use the preset " + file.getFullPathName().toStdString()
                        + ": it is not a preset of this processor" };

    warnAboutPresetValuesOutOfRange (processor, *xml);
}

//==================================================================================================
// Audio files.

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

struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormat* format = nullptr;
    WatchedFileStream* stream = nullptr;   // owned by the reader
};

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

juce::AudioFormat* findOutputFormat (juce::AudioFormatManager& formats, juce::File const& file)
{
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr || ! format->canHandleFile (file))
        throw Failure { "Cannot write " + file.getFullPathName().toStdString()
                        + ": give the output the extension .wav, .aif, .aiff or .flac", exitUsage };
    return format;
}

/** The input's bit depth when the output format can write it, else 24 (or the nearest it has). */
int chooseBitDepth (juce::AudioFormat& format, juce::AudioFormatReader const& reader)
{
    auto const depths = format.getPossibleBitDepths();
    if (depths.contains ((int) reader.bitsPerSample))
        return (int) reader.bitsPerSample;
    if (depths.contains (24))
        return 24;
    return depths.isEmpty() ? 16 : depths.getLast();
}

velmo::audio::AudioFormat makeFormat (double sampleRate, int numChannels)
{
    using velmo::audio::SpeakerId;
    std::vector<SpeakerId> speakers;

    if (numChannels == 1)
        speakers.push_back (SpeakerId::mono);
    else
        for (int c = 0; c < numChannels; ++c)
            speakers.push_back ((SpeakerId) ((int) SpeakerId::left + c));   // left, right, centre, ...

    return velmo::audio::AudioFormat (sampleRate, speakers);
}

//==================================================================================================

class ProgressLine
{
public:
    ProgressLine (bool show, char const* label) : visible (show), text (label) {}

    /** Ends the line, also when the render stops with an error, so that a message starts afresh. */
    ~ProgressLine()
    {
        if (visible && lastPercent >= 0)
            std::fprintf (stderr, "\n");
    }

    ProgressLine (ProgressLine const&) = delete;
    ProgressLine& operator= (ProgressLine const&) = delete;

    void update (juce::int64 done, juce::int64 total)
    {
        if (! visible || total <= 0)
            return;

        auto const percent = (int) (100 * done / total);
        if (percent != lastPercent)
        {
            lastPercent = percent;
            std::fprintf (stderr, "\r%s: %3d %%", text, percent);
            std::fflush (stderr);
        }
    }

private:
    bool visible;
    char const* text;
    int lastPercent = -1;
};

/** What the processor found in the file: with "Estimate reverb time" on, the reverb time the
    estimator settled on, so that a room's reverb time can be read from a recording. */
void printReport (NerovaProcessor& processor)
{
    if (processor.getParameterValue (NerovaProcessor::estimateReverbTimeIndex) < 0.5f)
        return;

    auto const seconds = processor.getParameterValue (NerovaProcessor::reverbTimeIndex);

    if (processor.getReverbTimeEstimator().hasFoundDecays())
        std::printf ("Estimated reverb time: %.2f s\n", (double) seconds);
    else
        std::printf ("Estimated reverb time: no free decay found in the input (%.2f s used)\n", (double) seconds);

    std::fflush (stdout);
}

/** Float samples as the integers of an integer output, rounded to the nearest step. The writers'
    own conversion truncates towards the step below once the sample is scaled to their depth, which
    puts every sample half a step low on average; so the steps are made here and handed over as
    integers, in the top bits of an int as the writers take them. Beyond full scale the sample is
    limited to the highest or lowest step, as the writer does.
*/
class IntegerSamples
{
public:
    IntegerSamples (int numChannelsToUse, int bitsPerSample)
        : numChannels (numChannelsToUse),
          stepsToFullScale (std::ldexp (1.0, bitsPerSample - 1)),
          stepSize (std::ldexp (1.0, 32 - bitsPerSample)),
          pointers ((size_t) numChannelsToUse + 1, nullptr)   // the writers read up to a null pointer
    {
    }

    /** The channels' first `count` samples as integer samples; valid until the next call. */
    int const** convert (float const* const* channels, int count)
    {
        if (samples.size() < (size_t) (numChannels * count))
            samples.resize ((size_t) (numChannels * count));

        for (int c = 0; c < numChannels; ++c)
        {
            auto* destination = samples.data() + (size_t) c * (size_t) count;
            for (int i = 0; i < count; ++i)
            {
                auto const x = (double) channels[c][i];
                auto const step = std::isnan (x) ? 0.0 : std::round (x * stepsToFullScale);   // halves away from 0
                destination[i] = (int) (juce::jlimit (-stepsToFullScale, stepsToFullScale - 1.0, step) * stepSize);
            }
            pointers[(size_t) c] = destination;
        }
        return pointers.data();
    }

private:
    int numChannels;
    double stepsToFullScale;   // 32768 for 16 bits
    double stepSize;           // one step of the output in the top bits of an int: 65536 for 16 bits
    std::vector<int> samples;
    std::vector<int const*> pointers;
};

/** Runs the whole input through the processor and hands every output sample, aligned to the
    input (the latency taken out) and cut to the input's length, to the consumer in blocks.
*/
template <typename Consumer>
void runOverInput (NerovaProcessor& processor, juce::AudioFormatReader& reader, juce::File const& inputFile,
                   juce::File const& outputFile, ProgressLine& progress, Consumer&& consume)
{
    auto const numChannels = (int) reader.numChannels;
    auto const length = reader.lengthInSamples;

    // The processor's output stream follows its input stream sample for sample, only later: it
    // holds back at most its latency. So the input is followed by silence until the whole length
    // has come out, and everything beyond the input's length is dropped.
    auto const latency = std::max (0, processor.getProcessingInfo().latencySamples);
    auto const feedLimit = length + latency + 4 * (juce::int64) blockSize;

    juce::AudioBuffer<float> inputBuffer (numChannels, blockSize);
    Signal32 block (numChannels, blockSize);
    std::vector<float const*> channels ((size_t) numChannels);

    juce::int64 fed = 0;
    juce::int64 written = 0;

    while (written < length)
    {
        stopIfAsked (outputFile);
        if (fed >= feedLimit)
            throw Failure { "The processor stopped producing output" };

        auto const count = (int) std::min<juce::int64> (blockSize, std::max<juce::int64> (0, length - fed));
        inputBuffer.clear();
        if (count > 0 && ! reader.read (&inputBuffer, 0, count, fed, true, true))
            throw Failure { "Cannot read " + inputFile.getFullPathName().toStdString() + " past sample "
                            + std::to_string (fed) };

        for (int c = 0; c < numChannels; ++c)
            std::copy (inputBuffer.getReadPointer (c), inputBuffer.getReadPointer (c) + blockSize, block.getWritePointer (c));

        velmo::audio::enableFlushToZero();
        auto const output = processor.process (block, false);
        fed += blockSize;

        auto const available = output.getNumOfSamples();
        auto const take = (int) std::min<juce::int64> (available, length - written);
        if (take > 0)
        {
            if (output.getNumOfChannels() != numChannels)
                throw Failure { "The processor returned " + std::to_string (output.getNumOfChannels())
                                + " channels for " + std::to_string (numChannels) };

            for (int c = 0; c < numChannels; ++c)
                channels[(size_t) c] = output.getReadPointer (c);

            consume (channels.data(), numChannels, take);
            written += take;
        }

        progress.update (written, length);
    }
}

/** In ER mode "Enabled" the filter needs a learned curve. A host user learns it by playing the
    material in "Estimate" first; offline, the same is done over the whole input, and the curve
    then filters the render. A curve that came with a preset is used as it is.
*/
void learnEarlyReflectionsWhenNeeded (NerovaProcessor& processor, juce::AudioFormatReader& reader,
                                      juce::File const& inputFile, juce::File const& outputFile, bool showProgress)
{
    auto const erMode = (int) std::lround (processor.getParameterValue (NerovaProcessor::erModeIndex));
    if (erMode != NerovaProcessor::erEnabled || ! processor.getEarlyReflectionMagnitudes().isEmpty())
        return;

    std::fprintf (stderr, "nerova-render: \"ER mode\" is \"Enabled\" and no preset gave an early-reflection curve:"
                          " learning it over the input first (a pass in \"Estimate\")\n");

    processor.setParameterValue (NerovaProcessor::erModeIndex, (float) NerovaProcessor::erEstimate, nullptr, false);
    processor.reset();
    {
        ProgressLine progress (showProgress, "Learning early reflections");
        runOverInput (processor, reader, inputFile, outputFile, progress, [] (float const* const*, int, int) {});
    }
    processor.setParameterValue (NerovaProcessor::erModeIndex, (float) NerovaProcessor::erEnabled, nullptr, false);
    processor.reset();
    processor.waitForUpdates();

    if (processor.getEarlyReflectionMagnitudes().isEmpty())
        std::fprintf (stderr, "nerova-render: the input is too short or too quiet to learn early reflections from;"
                              " rendering without the early-reflection filter\n");
}

/** A float WAV as JUCE writes it has either a 16-byte "fmt " chunk (one, two or more than eight
    channels) or the extensible form (three to eight). Common readers expect floating-point WAVs in
    the plain 18-byte form with its extension size, followed by a "fact" chunk, and some warn about
    anything else. JUCE pads its header with a "JUNK" chunk right before "fmt ", so the plain form
    fits in place and the file's size stays the same. Any other layout is left alone.
*/
void completeFloatWavHeader (juce::File const& file)
{
    juce::MemoryBlock header;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return;
        in.readIntoMemoryBlock (header, 4096);
    }

    auto const* bytes = static_cast<char const*> (header.getData());
    auto const size = (int) header.getSize();
    auto const readInt = [bytes] (int at) { return (int) juce::ByteOrder::littleEndianInt (bytes + at); };
    auto const readShort = [bytes] (int at) { return (int) juce::ByteOrder::littleEndianShort (bytes + at); };
    auto const isName = [bytes] (int at, char const* name) { return std::memcmp (bytes + at, name, 4) == 0; };

    if (size < 12 || ! isName (0, "RIFF") || ! isName (8, "WAVE"))
        return;

    constexpr int ieeeFloat = 3;
    constexpr int extensible = 0xfffe;
    int junk = -1;   // a "JUNK" chunk right before the current one

    for (int at = 12; at + 8 <= size;)
    {
        auto const chunkSize = readInt (at + 4);
        if (chunkSize < 0 || chunkSize > size)
            return;

        if (isName (at, "fmt "))
        {
            auto const end = at + 8 + chunkSize;
            if (junk < 0 || end > size || chunkSize < 16)
                return;

            auto const tag = readShort (at + 8);
            auto const isPlainFloat = tag == ieeeFloat && chunkSize == 16;
            auto const isExtensibleFloat = tag == extensible && chunkSize == 40 && readInt (at + 32) == ieeeFloat;
            auto const junkPayload = end - junk - 8 - (8 + 18) - (8 + 4);
            if (! (isPlainFloat || isExtensibleFloat) || junkPayload < 0)
                return;

            auto const blockAlign = readShort (at + 20);
            juce::uint32 frames = 0;
            for (int d = end; d + 8 <= size;)
            {
                auto const dataSize = (juce::uint32) readInt (d + 4);
                if (isName (d, "data"))
                {
                    frames = blockAlign > 0 ? dataSize / (juce::uint32) blockAlign : 0;
                    break;
                }
                // A size beyond the header read would step past it, or, turned negative, back.
                if (dataSize > (juce::uint32) size)
                    break;
                d += 8 + (int) dataSize + (int) (dataSize & 1);
            }

            juce::MemoryOutputStream rewritten;
            rewritten.write ("JUNK", 4);
            rewritten.writeInt (junkPayload);
            rewritten.writeRepeatedByte (0, (size_t) junkPayload);
            rewritten.write ("fmt ", 4);
            rewritten.writeInt (18);
            rewritten.writeShort ((short) ieeeFloat);
            rewritten.write (bytes + at + 10, 14);   // channels, rate, bytes per second, block align, bits
            rewritten.writeShort (0);                // no further extension
            rewritten.write ("fact", 4);
            rewritten.writeInt (4);
            rewritten.writeInt ((int) frames);
            if ((int) rewritten.getDataSize() != end - junk)
                return;

            juce::FileOutputStream out (file);
            if (out.openedOk() && out.setPosition (junk))
                out.write (rewritten.getData(), rewritten.getDataSize());
            return;
        }

        junk = isName (at, "JUNK") ? at : -1;
        at += 8 + chunkSize + (chunkSize & 1);
    }
}

void render (Options const& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto const inputFile = resolvePath (options.inputPath);
    auto const outputFile = resolvePath (options.outputPath);
    if (inputFile == outputFile)
        throw Failure { "The output must not overwrite the input", exitUsage };
    if (outputFile.isDirectory())
        throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString()
                        + ": it is a folder; give the output file's name", exitUsage };

    auto* outputFormat = findOutputFormat (formats, outputFile);
    if (options.floatOutput && dynamic_cast<juce::WavAudioFormat*> (outputFormat) == nullptr)
        throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString()
                        + " with --float: floating-point samples need a .wav output", exitUsage };

    stopOnSignals();
    auto input = openInput (formats, inputFile);
    keepToWhatTheFileHolds (input, inputFile, outputFile);
    auto& reader = input.reader;
    auto const numChannels = (int) reader->numChannels;
    auto const length = reader->lengthInSamples;
    auto const sampleRate = reader->sampleRate;

    auto processor = std::make_shared<NerovaProcessor>();
    processor->setAcceptedProcessorIds ({ processor->getUniqueIdentifier() });
    if (options.presetPath)
        loadPreset (*processor, *options.presetPath);
    for (auto const& setting : options.settings)
        applySetting (*processor, setting);

    auto const format = makeFormat (sampleRate, numChannels);
    if (! processor->setFormat (format, format))
        throw Failure { "The processor cannot run at " + juce::String (sampleRate).toStdString() + " Hz with "
                        + std::to_string (numChannels) + " channels" };
    processor->reset();
    // Filters and curves are made by the engine's worker thread and taken at the next block; an
    // offline render waits for them, so the file is rendered as set from its first sample, the
    // same on every run, however busy the machine is.
    processor->waitForUpdates();

    auto const showProgress = ! options.quiet && (double) length / sampleRate >= progressMinimumSeconds;
    learnEarlyReflectionsWhenNeeded (*processor, *reader, inputFile, outputFile, showProgress);

    // The output goes to a temporary file first, so that a failed render leaves no half file and
    // an existing output stays as it was.
    juce::TemporaryFile temporary (outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    auto const bitDepth = options.floatOutput ? 32 : chooseBitDepth (*outputFormat, *reader);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString() + ": "
                            + (outputFile.getParentDirectory().isDirectory() ? "no permission" : "no such folder") };

        writer.reset (outputFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                     bitDepth, {}, 0));
        if (writer == nullptr)
            throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString() + " as "
                            + outputFormat->getFormatName().toStdString() + " with " + std::to_string (numChannels)
                            + " channels at " + juce::String (sampleRate).toStdString() + " Hz" };
        stream.release();   // the writer owns it now
    }

    // Integer samples end at full scale: count what the writer will clip.
    auto const clips = ! writer->isFloatingPoint();
    juce::int64 clippedSamples = 0;
    IntegerSamples integerSamples (numChannels, (int) writer->getBitsPerSample());

    ProgressLine progress (showProgress, "Rendering");
    runOverInput (*processor, *reader, inputFile, outputFile, progress,
        [&] (float const* const* channels, int count, int take)
        {
            if (clips)
                for (int c = 0; c < count; ++c)
                    for (int i = 0; i < take; ++i)
                        if (! (std::abs (channels[c][i]) <= 1.0f))
                            ++clippedSamples;

            auto const written = clips ? writer->write (integerSamples.convert (channels, take), take)
                                       : writer->writeFromFloatArrays (channels, count, take);
            if (! written)
                throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString() + ": disk full?" };
        });

    auto const isFloatWav = writer->isFloatingPoint() && dynamic_cast<juce::WavAudioFormat*> (outputFormat) != nullptr;
    writer.reset();   // flushes and closes the file
    if (isFloatWav)
        completeFloatWavHeader (temporary.getFile());

    stopIfAsked (outputFile);   // the last moment at which the output is still as it was
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString() };

    if (clippedSamples > 0)
        std::fprintf (stderr, "nerova-render: warning: %lld samples were clipped at full scale in the %d-bit output;"
                              " lower the output levels, or write floating-point samples (--float with a .wav output)\n",
                      (long long) clippedSamples, bitDepth);

    if (! options.quiet || options.report)
        printReport (*processor);
}
} // namespace

int main (int argc, char* argv[])
{
    try
    {
        auto const options = parseCommandLine (argc, argv);

        if (options.help)
        {
            printUsage (stdout);
            return exitSuccess;
        }

        if (options.listParameters)
        {
            auto processor = std::make_shared<NerovaProcessor>();
            listParameters (*processor);
            return exitSuccess;
        }

        render (options);
        return exitSuccess;
    }
    catch (Failure const& failure)
    {
        std::fprintf (stderr, "nerova-render: %s\n", failure.message.c_str());
        return failure.status;
    }
    catch (std::exception const& e)
    {
        std::fprintf (stderr, "nerova-render: %s\n", e.what());
        return exitFailure;
    }
}
