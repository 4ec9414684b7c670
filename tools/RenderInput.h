// The render tool's input: opening an audio file and finding out what it really holds, so that
// the render neither pads a cut file with silence nor takes damage or a foreign encoding for audio.

#pragma once

#include "RenderPath.h"

#include "engine/ChannelLimit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <string>

namespace velmo::render
{
constexpr int maxChannels = velmo::audio::maxChannelsPerSide;   // as many as the plug-in takes

/** An opened input: its reader and format. */
struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormat* format = nullptr;
    std::optional<juce::int64> announced;  // the length the header announces, where the reader was given another
};

/** Why a file cannot be opened for reading, or nothing when it can. */
std::optional<std::string> whyUnreadable (GivenPath const& file);

/** Opens an audio input the tool can render, or throws a Failure that says why it cannot. A stop
    signal ends the walk of its chunks, however many there are, with the signal's Failure (see
    stopIfAsked): the output is then not written.
*/
Input openInput (juce::AudioFormatManager& formats, GivenPath const& file, GivenPath const& outputFile);

/** Cuts the input to what the file really holds, saying so when that is less than its header
    announces; throws when it holds no audio at all.
*/
void keepToWhatTheFileHolds (Input& input, GivenPath const& file, GivenPath const& outputFile);

/** Reads `count` samples from `start` into the buffer's first samples. Returns false when the
    file no longer holds them although it did when the render began: it was cut or replaced
    while it was read.
*/
bool readHeldSamples (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 start, int count);
} // namespace velmo::render
