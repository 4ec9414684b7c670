// What the render tool's tests share: running the tool, and writing and reading audio files.

#pragma once

#include "support/UniqueTempFolder.h"
#include "tools/ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace velmo::test::render
{
constexpr double sampleRate = 48000.0;

inline juce::File testFolder()
{
    return velmo::test::freshTestFolder ("render-tool");
}

inline velmo::test::ToolResult runTool (juce::StringArray arguments)
{
    arguments.insert (0, VELMO_RENDER_TOOL);
    return velmo::test::runProgram (arguments);
}

inline void writeFile (juce::File const& file, juce::AudioBuffer<float> const& buffer, int bitDepth)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
        (unsigned int) buffer.getNumChannels(), bitDepth, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

inline Audio readFile (juce::File const& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.sampleRate = reader->sampleRate;
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

/** Waits, within a minute, until a render started with startProgram has begun to write its
    temporary file `pattern` in `folder`: the file is made empty before the input is read and gets
    its first bytes once the input has been surveyed and the render starts. Fails when the tool
    ended first (its exit code then in `exitCode`).
*/
inline testing::AssertionResult waitForTemporaryFile (juce::File const& folder, juce::String const& pattern, pid_t pid,
                                                      int& exitCode)
{
    auto const isWritten = [&]
    {
        for (auto const& file : folder.findChildFiles (juce::File::findFiles, false, pattern))
            if (file.getSize() > 0)
                return true;
        return false;
    };

    auto const deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! isWritten())
    {
        if (velmo::test::programHasEnded (pid, exitCode, false))
            return testing::AssertionFailure() << "the tool ended before it wrote anything";
        if (juce::Time::getMillisecondCounter() > deadline)
            return testing::AssertionFailure() << "no temporary file appeared";
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return testing::AssertionSuccess();
}

// Editing a file's bytes, to make damaged and unusual fixtures.

/** The offset of the first occurrence of a chunk name in a file's bytes, or -1. */
inline int findName (juce::MemoryBlock const& bytes, char const* name)
{
    auto const* data = static_cast<char const*> (bytes.getData());
    for (int at = 0; at + 4 <= (int) bytes.getSize(); ++at)
        if (std::memcmp (data + at, name, 4) == 0)
            return at;
    return -1;
}

inline juce::MemoryBlock firstBytes (juce::MemoryBlock const& bytes, int count)
{
    return juce::MemoryBlock (bytes.getData(), (size_t) count);
}

inline juce::MemoryBlock withLittleEndianInt (juce::MemoryBlock bytes, int at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (at + i)] = (char) ((value >> (8 * i)) & 0xff);
    return bytes;
}

/** What follows the 2-byte extension size in an extensible WAV's 40-byte "fmt " chunk: the valid
    bits, the channel mask and the sub-format (the format code in the base GUID).
*/
inline void writeWavExtension (juce::MemoryOutputStream& out, int validBits, juce::uint32 channelMask, int formatCode)
{
    out.writeShort ((short) validBits);
    out.writeInt ((int) channelMask);
    out.writeShort ((short) formatCode);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort (0x10);
    for (auto const byte : { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
        out.writeByte ((char) byte);
}

} // namespace velmo::test::render
