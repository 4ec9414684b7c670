// nerova-render: runs the product's processor offline over an audio file.
//
//   nerova-render [options] <input> <output>
//
// The output has the input's length, channel count and sample rate, and is aligned to it: the
// processor's latency is taken out. See printUsage for the options.

#include "RenderFailure.h"
#include "RenderInput.h"
#include "RenderOutput.h"
#include "RenderPath.h"
#include "RenderStop.h"

#include "engine/NerovaProcessor.h"
#include "framework/model/AudioFormat.h"
#include "framework/signal/FloatingPointMode.h"
#include "framework/signal/Signals.h"
#include "framework/state/XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
using namespace velmo::render;

constexpr int blockSize = 1024;       // samples per block handed to the processor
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
        "                               format allows (32-bit input, integer or floating-point,\n"
        "                               becomes 32-bit floating-point in a .wav and 24-bit in an\n"
        "                               .aif or .flac), and samples beyond full scale are clipped\n"
        "  --list-parameters            print every parameter with its range and default, then stop\n"
        "  --quiet                      no progress line and no report\n"
        "  --report                     print the report also with --quiet: with \"Estimate reverb\n"
        "                               time\" on, the reverb time the estimator settled on\n"
        "  --help                       this text\n"
        "\n"
        "With \"ER mode=Enabled\" and no early-reflection curve from the preset, the curve is first\n"
        "learned over the whole input (a pass in \"Estimate\"), then the input is rendered with it.\n");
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

/** Throws when what was printed to the standard output since errno was last cleared could not be
    written (a closed pipe or descriptor, a full disk): what the user asked for did not arrive.
*/
void requireStandardOutputWritten (std::string const& what, std::string const& consequence = {})
{
    if (std::fflush (stdout) != 0 || std::ferror (stdout))
        throw Failure { "Cannot write " + what + " to the standard output: " + reasonFor (errno != 0 ? errno : EIO) + consequence };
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

/** True for a number too large for a double ("1e309"), which the value reader refuses as it
    refuses text that is no number at all.
*/
bool isNumberBeyondRange (juce::String const& text)
{
    auto const trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    auto const value = juce::CharacterFunctions::readDoubleValue (p);
    return p.isEmpty() && std::isinf (value) && trimmed.containsAnyOf ("0123456789");
}

/** The value of a parameter setting: one of the parameter's labels ("On", "Enabled"), or a
    number with nothing after it but the parameter's unit. The number is read as a preset's value
    is read, so a value is taken in a --set exactly when a preset would take it; a switch or a
    choice takes only its whole numbers, since any other number would be rounded to one of them
    without a word.
*/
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

    auto const value = velmo::ProcessorSettingsManager::parameterValueFromString (number);
    auto const beyondEveryRange = ! value && isNumberBeyondRange (number);
    if (! beyondEveryRange && (! value || (description.discrete && *value != std::floor (*value))))
        throw Failure { "\"" + text.toStdString() + "\" is not a value of \"" + name.toStdString() + "\"", exitUsage };

    // The limits are stored as floats and printed rounded: a typed limit (0.1 for a stored
    // 0.100000001f) must be accepted, so values within rounding of a limit count as that limit.
    auto const tolerance = 1.0e-6 * std::max ({ 1.0, std::abs ((double) description.minValue),
                                                std::abs ((double) description.maxValue) });
    if (beyondEveryRange || *value < description.minValue - tolerance || *value > description.maxValue + tolerance)
    {
        auto const range = juce::String (description.minValue) + " to " + juce::String (description.maxValue)
                           + (unit.isNotEmpty() ? " " + unit : juce::String());
        throw Failure { "\"" + name.toStdString() + "\" takes values from " + range.toStdString()
                            + ", not " + text.toStdString(), exitUsage };
    }

    return juce::jlimit (description.minValue, description.maxValue, (float) *value);
}

void applySetting (NerovaProcessor& processor, std::string const& setting)
{
    // Bytes that are not UTF-8 are shown as U+FFFD, which is in no parameter's name or value.
    auto const text = toJuceString (setting);
    auto const equals = text.indexOfChar ('=');
    if (equals < 0)
        throw Failure { "Expected \"<parameter>=<value>\" after --set, not \"" + text.toStdString() + "\"", exitUsage };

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

/** The "ParameterSettings" element that the preset loader reads: the first one. */
juce::XmlElement const* findParameterSettings (juce::XmlElement const& preset)
{
    for (auto* child : preset.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("ParameterSettings"))
            return child;
    return nullptr;
}

/** The processor's parameter that a preset's parameter element sets, by its decimal "id". */
std::optional<int> findPresetParameter (NerovaProcessor& processor, juce::XmlElement const& parameter)
{
    auto const id = parameter.getStringAttribute ("id").trim();
    if (id.isEmpty() || id.length() > 9 || ! id.containsOnly ("0123456789"))
        return std::nullopt;

    auto const index = id.getIntValue();
    return processor.hasParameter (index) ? std::optional<int> (index) : std::nullopt;
}

/** A preset's value outside its parameter's range is limited to the range, as a host's preset
    load does, where a --set with that value is refused. The preset still loads, but the user is
    told which values were not taken as written and what was used instead.
*/
void warnAboutPresetValuesOutOfRange (NerovaProcessor& processor, juce::XmlElement const& preset)
{
    if (auto const* settings = findParameterSettings (preset))
    {
        for (auto* parameter : settings->getChildIterator())
        {
            auto const found = findPresetParameter (processor, *parameter);
            if (! found)
                continue;

            auto const index = *found;
            // As for --set, a value within rounding of a limit (0.1 for a stored 0.100000001f) is
            // that limit. A value that the loader took reads as a number here; no value is 0.
            auto const given = velmo::ProcessorSettingsManager::parameterValueFromString (
                                   parameter->getStringAttribute ("value", "0")).value_or (0.0);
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
    }
}

/** When the preset loader refused the preset for a value that is not a number, which parameter
    and value that is, in words; else nothing (the preset is then refused for another reason).
*/
std::optional<std::string> describeUnreadablePresetValue (NerovaProcessor& processor, juce::XmlElement const& preset)
{
    auto const* settings = findParameterSettings (preset);
    if (settings == nullptr)
        return std::nullopt;

    for (auto* parameter : settings->getChildIterator())
    {
        if (! parameter->hasAttribute ("id") || ! parameter->hasAttribute ("value"))
            continue;

        auto const value = parameter->getStringAttribute ("value");
        if (velmo::ProcessorSettingsManager::parameterValueFromString (value))
            continue;

        auto const index = findPresetParameter (processor, *parameter);
        auto const who = index ? "\"" + processor.getParameterDescription (*index).name + "\""
                               : "the parameter with id \"" + parameter->getStringAttribute ("id").toStdString() + "\"";
        return who + " has the value \"" + value.toStdString() + "\", which is "
               + (isNumberBeyondRange (value) ? "too large to be read as a number" : "not a number");
    }
    return std::nullopt;
}

/** Why the product's XML reader refused a preset's text, in words. */
std::string describeXmlRefusal (juce::String const& text)
{
    using Refusal = velmo::XmlText::Refusal;
    switch (velmo::XmlText::findRefusal (text))
    {
        case Refusal::nestedTooDeeply:
            return "it is nested too deeply (more than " + std::to_string (velmo::XmlText::maximumDepth)
                   + " levels of elements)";
        case Refusal::documentType:
            return "it declares a document type (<!DOCTYPE ...>), which no preset does";
        case Refusal::processingInstruction:
            return "it holds a processing instruction (<?...?>) besides the XML declaration, which no preset does";
        case Refusal::notUtf8:
            return "it is not UTF-8 text";
        case Refusal::brokenMarkup:
        case Refusal::none:
            break;
    }
    return "not an XML file";
}

void loadPreset (NerovaProcessor& processor, GivenPath const& file)
{
    auto const where = file.getFullPathName().toStdString();

    // Read as the plug-in reads a preset: a regular file only, checked on what was opened (a pipe
    // would block the read until something writes to it, and a device is no preset). Why it was
    // refused is looked up afterwards, for the message.
    juce::String failure;
    auto const bytes = velmo::XmlText::readRegularFile (file.getBytes(), failure);
    if (! bytes)
    {
        struct stat info {};
        if (::stat (file.getBytes(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
            throw Failure { "Cannot read the preset " + where + ": it is not a regular file (a pipe or a device); give a preset file" };
        throw Failure { "Cannot read the preset " + where + ": " + whyUnreadable (file).value_or ("it could not be read") };
    }

    // The plug-in's own reader: it refuses nesting deep enough to overflow the parser's stack and
    // document types, whose entities can hide such nesting or name other files.
    auto const text = juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize());
    auto xml = velmo::XmlText::parse (text);
    if (xml == nullptr)
        throw Failure { "Cannot read the preset " + where + ": " + describeXmlRefusal (text) };

    if (! processor.loadPresetXml (xml.get()))
        throw Failure { "Cannot use the preset " + where + ": "
                        + describeUnreadablePresetValue (processor, *xml).value_or ("it is not a preset of this processor") };

    warnAboutPresetValuesOutOfRange (processor, *xml);
}

//==================================================================================================
// Audio files.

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
void printReport (NerovaProcessor& processor, GivenPath const& outputFile)
{
    if (processor.getParameterValue (NerovaProcessor::estimateReverbTimeIndex) < 0.5f)
        return;

    auto const seconds = processor.getParameterValue (NerovaProcessor::reverbTimeIndex);
    errno = 0;   // what a failed write below sets

    if (processor.getReverbTimeEstimator().hasFoundDecays())
        std::printf ("Estimated reverb time: %.2f s\n", (double) seconds);
    else
        std::printf ("Estimated reverb time: no free decay found in the input (%.2f s used)\n", (double) seconds);

    // A report that cannot be written (a closed pipe, a full disk) fails the render as the output's
    // own writes do.
    requireStandardOutputWritten ("the report", "; " + outputFile.getFullPathName().toStdString() + " was not written");
}

/** Runs the whole input through the processor and hands every output sample, aligned to the
    input (the latency taken out) and cut to the input's length, to the consumer in blocks.
*/
template <typename Consumer>
void runOverInput (NerovaProcessor& processor, juce::AudioFormatReader& reader, GivenPath const& inputFile,
                   GivenPath const& outputFile, ProgressLine& progress, Consumer&& consume)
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
        if (count > 0 && ! readHeldSamples (reader, inputBuffer, fed, count))
            throw Failure { "Cannot read " + inputFile.getFullPathName().toStdString() + ": it changed while it was read"
                            " (it no longer holds the samples from " + std::to_string (fed) + " on, which it held when the"
                            " render began); " + outputFile.getFullPathName().toStdString() + " was not written" };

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
                                      GivenPath const& inputFile, GivenPath const& outputFile, bool showProgress)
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

/** The processor's update worker, a thread, is started and ended with the stop signals held back:
    it never takes one, and it is joined before a signal that came while it ended is taken. A
    second signal ends the program at once, on any path out of the render, and must not find the
    worker ended but not joined. */
std::shared_ptr<NerovaProcessor> makeProcessorStoppedWithSignalsHeld()
{
    StopSignalsHeld const held;
    return std::shared_ptr<NerovaProcessor> (new NerovaProcessor(),
                                             [] (NerovaProcessor* processor)
                                             {
                                                 StopSignalsHeld const heldWhileJoining;
                                                 delete processor;
                                             });
}

void render (Options const& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    GivenPath const inputFile (options.inputPath);
    GivenPath const outputFile (options.outputPath);
    checkOutputPath (inputFile, outputFile);

    auto* outputFormat = findOutputFormat (formats, outputFile);
    if (options.floatOutput && dynamic_cast<juce::WavAudioFormat*> (outputFormat) == nullptr)
        throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString()
                        + " with --float: floating-point samples need a .wav output", exitUsage };

    // Every argument is checked before the temporary output is made: a refused one leaves nothing.
    if (auto const reason = whyUnreadable (inputFile))
        throw Failure { "Cannot read " + inputFile.getFullPathName().toStdString() + ": " + *reason };
    stopOnSignals();
    auto processor = makeProcessorStoppedWithSignalsHeld();
    processor->setAcceptedProcessorIds ({ processor->getUniqueIdentifier() });
    if (options.presetPath)
        loadPreset (*processor, GivenPath (*options.presetPath));
    for (auto const& setting : options.settings)
        applySetting (*processor, setting);

    // The temporary output is made before the input is read: an output that cannot be written is
    // found at once, not after the survey of the input and a learning pass over it.
    OutputFile output (outputFile);
    auto input = openInput (formats, inputFile, outputFile);
    keepToWhatTheFileHolds (input, inputFile, outputFile);
    auto& reader = input.reader;
    auto const numChannels = (int) reader->numChannels;
    auto const length = reader->lengthInSamples;
    auto const sampleRate = reader->sampleRate;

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

    auto const bitDepth = options.floatOutput ? 32 : chooseBitDepth (*outputFormat, *reader);
    output.open (*outputFormat, sampleRate, numChannels, bitDepth);
    {
        ProgressLine progress (showProgress, "Rendering");
        runOverInput (*processor, *reader, inputFile, outputFile, progress,
                      [&output] (float const* const* channels, int count, int take) { output.write (channels, count, take); });
    }
    output.finish();

    // Said before the output takes its place, so that a warning or report that cannot be written
    // (a closed pipe) leaves the earlier output as it was, as any other failed write does.
    auto const clippedSamples = output.getClippedSamples();
    if (clippedSamples > 0)
        std::fprintf (stderr, "nerova-render: warning: %lld samples were clipped at full scale in the %d-bit output;"
                              " lower the output levels, or write floating-point samples (--float with a .wav output)\n",
                      (long long) clippedSamples, bitDepth);

    if (! options.quiet || options.report)
        printReport (*processor, outputFile);

    output.commit();
}
} // namespace

int main (int argc, char* argv[])
{
    velmo::render::takeClosedStandardDescriptors();

    try
    {
        auto const options = parseCommandLine (argc, argv);

        if (options.help)
        {
            errno = 0;
            printUsage (stdout);
            requireStandardOutputWritten ("the usage");
            return exitSuccess;
        }

        if (options.listParameters)
        {
            auto processor = std::make_shared<NerovaProcessor>();
            errno = 0;
            listParameters (*processor);
            requireStandardOutputWritten ("the parameter list");
            return exitSuccess;
        }

        render (options);
        return exitSuccess;
    }
    catch (Failure const& failure)
    {
        // A message may hold an argument as it was given: its bytes that are not UTF-8 are shown as U+FFFD.
        std::fprintf (stderr, "nerova-render: %s\n", toShownText (failure.message).c_str());
        return failure.status;
    }
    catch (std::exception const& e)
    {
        std::fprintf (stderr, "nerova-render: %s\n", toShownText (e.what()).c_str());
        return exitFailure;
    }
}
