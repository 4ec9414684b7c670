// The render tool's output: written into a temporary file beside it and put in its place only once
// every sample is written, so that a failed or stopped render leaves no half file and an existing
// output stays as it was.

#pragma once

#include "RenderPath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::render
{
/** Opens /dev/null onto each of the descriptors 0, 1 and 2 that the program was started without
    ("2>&-", as a service or a careless wrapper runs it); to be called before any file is opened. A
    file opened later would otherwise take the lowest free descriptor, and what is printed to the
    standard error (or output) would be written into it: into the audio. It is opened for reading
    only, so that a write to a stream that was closed still fails as it did: messages are not
    written, and a report fails the render.
*/
void takeClosedStandardDescriptors();

/** Refuses an output that would overwrite the input (by any path to it), that names a folder (a
    trailing "/" does), or that exists and may not be written by the user.
*/
void checkOutputPath (GivenPath const& inputFile, GivenPath const& outputFile);

/** The system's reason for an errno, as the tool's other reasons read: "is a directory". */
std::string reasonFor (int error);

/** The format the output's extension names; throws when there is none. */
juce::AudioFormat* findOutputFormat (juce::AudioFormatManager& formats, GivenPath const& file);

/** The input's bit depth when the output format can write it, else 24 (or the nearest it has). */
int chooseBitDepth (juce::AudioFormat& format, juce::AudioFormatReader const& reader);

/** Float samples as the integers of an integer output, rounded to the nearest step. */
class IntegerSamples
{
public:
    IntegerSamples (int numChannelsToUse, int bitsPerSample);

    /** The channels' first `count` samples as integer samples; valid until the next call. */
    int const** convert (float const* const* channels, int count);

private:
    int numChannels;
    double stepsToFullScale;   // 32768 for 16 bits
    double stepSize;           // one step of the output in the top bits of an int: 65536 for 16 bits
    std::vector<int> samples;
    std::vector<int const*> pointers;
};

/** The render's output file while it is written. */
class OutputFile
{
public:
    /** Makes the temporary file beside the output, empty until open, so that an output that
        cannot be written is found before the input is read; throws, with the system's reason, when
        it cannot be made or the output's name is longer than its folder takes. Its name is the
        output's with "_temp" and a random number before the extension, the output's name cut short
        where the folder takes no longer name, so that it can be made wherever the output can. It
        has the permission bits of an output that it is to replace, else those the umask leaves of
        0666, as a new file has.
    */
    explicit OutputFile (GivenPath const& target);
    ~OutputFile();

    OutputFile (OutputFile const&) = delete;
    OutputFile& operator= (OutputFile const&) = delete;

    /** Starts the output in the given format; throws when its writer cannot be made, or when the
        format's first bytes, which some writers write at once, cannot be written.
    */
    void open (juce::AudioFormat& format, double sampleRate, int numChannels, int bitsPerSample);

    /** Writes the channels' first `count` samples; throws when the write fails. Integer samples
        beyond full scale are clipped and counted.
    */
    void write (float const* const* channels, int numChannels, int count);

    /** The samples clipped at full scale so far (none for a floating-point output). */
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

    /** Completes the temporary file, writes it to the disk and closes it; throws when any of that
        fails, and the output then stays as it was.
    */
    void finish();

    /** Puts the finished file in the output's place, with the permission bits of the file it
        replaces; throws when that fails or when the render was asked to stop, and the output then
        stays as it was.
    */
    void commit();

    class CheckedFile;

private:
    [[noreturn]] void failToWrite() const;

    GivenPath target;
    int folder = -1;             // the target's folder, open
    std::string temporaryName;   // the temporary file's name in that folder
    juce::AudioFormat* format = nullptr;
    std::unique_ptr<CheckedFile> file;
    std::unique_ptr<juce::AudioFormatWriter> writer;   // writes into `file` through a stream of its own
    std::unique_ptr<IntegerSamples> integerSamples;   // for an integer output
    juce::int64 clippedSamples = 0;
};
} // namespace velmo::render
