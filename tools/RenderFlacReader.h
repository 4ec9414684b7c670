// The render tool's FLAC reader: frames in their true place, at their true depth.

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace velmo::render
{
/** Reads a FLAC file frame by frame over libFLAC, putting each frame at the sample number its
    header gives. A frame lost to damage (lost sync, a bad header, data that fail the frame's
    checksum) thus leaves silence in its place, and everything after it stays where it belongs,
    where a reader that strings the decoded frames together would move it earlier and pad the end.
    Each frame is scaled by the bit depth its own header gives, so a STREAMINFO block that gives
    another depth does not make the audio louder or quieter.

    Reading goes forward through the file; a read before what was last decoded starts again from
    the beginning, which is cheap for the render's passes from the first sample on.
*/
class FlacFrameReader : public juce::AudioFormatReader
{
public:
    /** What a decode of the whole file found. */
    struct Survey
    {
        juce::int64 held = 0;                             // up to the end of the last whole frame
        std::vector<juce::Range<juce::int64>> lost;       // spans inside that no whole frame gave
        int frameBits = 0;                                // the frames' depth, 0 when they differ among themselves
    };

    /** Takes the stream, which the reader deletes (as JUCE's readers do). */
    explicit FlacFrameReader (juce::InputStream* stream);
    ~FlacFrameReader() override;

    /** True when the stream is a FLAC stream whose STREAMINFO gives a usable format. */
    bool openedOk() const noexcept { return ok; }

    /** The depth STREAMINFO gives. */
    int getStreamInfoBits() const noexcept { return streamInfoBits; }

    /** Decodes the whole file once to find what it holds: where its last frame ends, the spans no
        whole frame gave, and the depth of its frames.
    */
    Survey survey();

    /** @internal Returns false when the file ends before a sample below lengthInSamples: it then
        no longer holds what it held when its length was set.
    */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;
    friend struct Decoder;

    bool restart();
    bool decodeNextFrame();

    std::unique_ptr<Decoder> decoder;
    bool ok = false;
    int streamInfoBits = 0;

    // The frame last decoded whole, as left-justified 32-bit samples, and where it lies.
    std::vector<std::vector<int>> frame;
    juce::int64 frameStart = 0;
    juce::int64 frameLength = 0;
    juce::int64 coveredUpTo = 0;   // the end of the frame before it: between the two lies a lost span
    bool atEnd = false;

    JUCE_DECLARE_NON_COPYABLE (FlacFrameReader)
};
} // namespace velmo::render
