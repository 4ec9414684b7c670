// The render tool's output: a temporary file, checked writes, and the move into place.

#include "RenderOutput.h"

#include "RenderFailure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo::render
{
namespace
{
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

} // namespace

void checkOutputPath (juce::File const& inputFile, juce::File const& outputFile)
{
    if (inputFile == outputFile)
        throw Failure { "The output must not overwrite the input", exitUsage };
    if (outputFile.isDirectory())
        throw Failure { "Cannot write " + outputFile.getFullPathName().toStdString()
                        + ": it is a folder; give the output file's name", exitUsage };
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

/** Float samples as the integers of an integer output, rounded to the nearest step. The writers'
    own conversion truncates towards the step below once the sample is scaled to their depth, which
    puts every sample half a step low on average; so the steps are made here and handed over as
    integers, in the top bits of an int as the writers take them. Beyond full scale the sample is
    limited to the highest or lowest step, as the writer does.
*/
IntegerSamples::IntegerSamples (int numChannelsToUse, int bitsPerSample)
    : numChannels (numChannelsToUse),
      stepsToFullScale (std::ldexp (1.0, bitsPerSample - 1)),
      stepSize (std::ldexp (1.0, 32 - bitsPerSample)),
      pointers ((size_t) numChannelsToUse + 1, nullptr)   // the writers read up to a null pointer
{
}

int const** IntegerSamples::convert (float const* const* channels, int count)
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

OutputFile::OutputFile (juce::File const& targetFile, juce::AudioFormat& outputFormat, double sampleRate,
                        int numChannels, int bitsPerSample)
    : target (targetFile), format (outputFormat), temporary (targetFile)
{
    auto stream = temporary.getFile().createOutputStream();
    if (stream == nullptr)
        throw Failure { "Cannot write " + target.getFullPathName().toStdString() + ": "
                        + (target.getParentDirectory().isDirectory() ? "no permission" : "no such folder") };

    writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw Failure { "Cannot write " + target.getFullPathName().toStdString() + " as "
                        + format.getFormatName().toStdString() + " with " + std::to_string (numChannels)
                        + " channels at " + juce::String (sampleRate).toStdString() + " Hz" };
    stream.release();   // the writer owns it now

    if (! writer->isFloatingPoint())
        integerSamples = std::make_unique<IntegerSamples> (numChannels, (int) writer->getBitsPerSample());
}

OutputFile::~OutputFile() = default;

void OutputFile::write (float const* const* channels, int numChannels, int count)
{
    // Integer samples end at full scale: count what the writer will clip.
    if (integerSamples != nullptr)
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                if (! (std::abs (channels[c][i]) <= 1.0f))
                    ++clippedSamples;

    auto const written = integerSamples != nullptr ? writer->write (integerSamples->convert (channels, count), count)
                                                   : writer->writeFromFloatArrays (channels, numChannels, count);
    if (! written)
        throw Failure { "Cannot write " + target.getFullPathName().toStdString() + ": disk full?" };
}

void OutputFile::commit()
{
    auto const isFloatWav = writer->isFloatingPoint() && dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr;
    writer.reset();   // flushes and closes the file
    if (isFloatWav)
        completeFloatWavHeader (temporary.getFile());

    stopIfAsked (target);   // the last moment at which the output is still as it was
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "Cannot write " + target.getFullPathName().toStdString() };
}
} // namespace velmo::render
