// The render tool's FLAC reader: frames in their true place, at their true depth.

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velmo::render
{
/** Reads a FLAC file frame by frame over libFLAC, putting each frame after the one before it, in
    the order the file holds them, and leaving silence where the numbers skip ahead. A frame lost
    to damage (lost sync, a bad header, data that fail the frame's checksum) or missing from the
    numbers (cut out) thus leaves silence in its place, and everything after it stays where it
    belongs, where a reader that strings the decoded frames together would move it earlier and pad
    the end. Each frame is scaled by the bit depth its own header gives, so a STREAMINFO block that
    gives another depth does not make the audio louder or quieter. A stream whose frames are
    numbered from later than 0 (a piece cut from a longer stream) is read from its first frame.

    Where the frames' numbers and their bytes disagree, the bytes win: a number that goes back
    (two streams joined, numbers that start again) is damage to the numbers, not to the audio, and
    the frame follows the one before it; a frame whose number alone leaves the sequence its
    neighbours keep takes its place in that sequence; a gap in the numbers is no longer than the
    bytes between the two frames can have held at the rate of the frames next to it (one frame at
    least, as a frame cut out whole leaves none; more where STREAMINFO's length confirms the
    numbers, up to what the frames hold); and a frame number missing from the sequence stands for
    as many samples as the frame before the gap holds, whatever block sizes the other frames have.
    A second stream's header among the frames is passed over. Frames of another channel count than
    the stream's are rendered too.

    Reading goes forward through the file; a read before what was last decoded starts again from
    the beginning, which is cheap for the render's passes from the first sample on. Every read
    either moves forward in the file or ends, and a stop signal ends it early (see readSamples).
*/
class FlacFrameReader : public juce::AudioFormatReader
{
public:
    /** What a decode of the whole file found. */
    struct Survey
    {
        juce::int64 held = 0;                             // up to the end of the last whole frame, or of a lost end
        std::vector<juce::Range<juce::int64>> lost;       // spans inside that no whole frame gave
        juce::int64 numberedFrom = 0;                     // the sample number of the first frame, read as sample 0
        bool endDamaged = false;                          // damage after the last whole frame, of a length no header gives
        int otherChannels = 0;                            // a channel count of frames that differs from STREAMINFO's, or 0
        juce::int64 otherChannelsAt = -1;                 // where the first such frame is rendered, or -1 when none is
        unsigned int frameRate = 0;                       // the frames' sample rate, 0 when they differ among themselves
        std::vector<unsigned int> frameRates;             // the frames' sample rates, each once (the first few)
        int frameBits = 0;                                // the frames' depth, 0 when they differ among themselves
        int wholeFrames = 0;                              // frames that were decoded whole and put in place
        juce::int64 frameBytes = 0;                       // the bytes after the metadata blocks, where frames lie
        int failedChecksums = 0;                          // frames that failed their checksum
        juce::String metadataFault;                       // why the metadata blocks lead to no frame, or empty

        // What bounds the silence: every lost span is at most one frame (a frame cut out whole
        // leaves no bytes) plus what the bytes in its place can have held, at the most samples
        // per byte of the whole frames next to it.
        std::vector<juce::int64> lostBytes;               // for each lost span, the bytes in its place
        juce::int64 longestFrame = 0;
        juce::int64 believedSilence = 0;                  // lost beyond that where STREAMINFO's length confirms the numbers

        // Where the frames' numbers go back (two streams joined, numbers that start again), and
        // where a second stream's header lies among the frames: warnings, each the text that
        // follows the file's name.
        juce::StringArray warnings;
    };

    /** Takes the stream, which the reader deletes (as JUCE's readers do). */
    explicit FlacFrameReader (juce::InputStream* stream);
    ~FlacFrameReader() override;

    /** True when the stream is a FLAC stream whose STREAMINFO gives a usable format. */
    bool openedOk() const noexcept { return ok; }

    /** The depth STREAMINFO gives. */
    int getStreamInfoBits() const noexcept { return streamInfoBits; }

    /** The sample rate STREAMINFO gives: 0 where it leaves the rate to the frames, whose first
        one's rate is then the reader's.
    */
    unsigned int getStreamInfoRate() const noexcept { return streamInfoRate; }

    /** Decodes the whole file once to find what it holds: where its last frame ends, the spans no
        whole frame gave, and the depth, channels and rates of its frames. The reads after it place
        the frames as it found them.
    */
    Survey survey();

    /** What the last survey found. */
    Survey const& getSurvey() const noexcept { return surveyed; }

    /** @internal Returns false when the file ends before a sample below lengthInSamples that the
        survey found in it: it then no longer holds what it held when its length was set. A stop
        signal ends the read early with silence for the rest: the render stops at its next block.
    */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;
    friend struct Decoder;

    /** What a frame's decode came to. */
    enum class Next
    {
        frame,   // a frame of this stream was decoded and put in its place
        end,     // the stream ended (or cannot be decoded further)
        stop     // a stop signal came
    };

    struct Record;

    bool restart();
    Next decodeNextFrame();
    bool nextPlacedFrame();
    void place (std::vector<Record>& frames, juce::int64 metadataEnd, Survey& found);
    std::optional<bool> hasVariableBlocksAt (juce::int64 position);
    void passOverStreamHeaders (std::vector<Record>& frames, juce::int64 metadataEnd);
    juce::int64 streamHeaderEnd (juce::int64 at, juce::int64 to);
    juce::String describeBrokenMetadata();

    std::unique_ptr<Decoder> decoder;
    bool ok = false;
    int streamInfoBits = 0;
    unsigned int streamInfoRate = 0;

    // The frame last decoded whole, as left-justified 32-bit samples, and where it lies.
    std::vector<std::vector<int>> frame;
    juce::int64 frameStart = 0;
    juce::int64 frameLength = 0;
    juce::int64 coveredUpTo = 0;   // the end of the frame before it: between the two lies a lost span
    bool atEnd = false;
    juce::int64 delivered = 0;     // frames delivered since the start

    // Where the survey put the frames, by the order libFLAC delivers them (-1: left out), and the
    // end of the last frame (after it, up to lengthInSamples, lies a lost end). Before a survey
    // any end is early.
    std::vector<juce::int64> placement;
    Survey surveyed;
    juce::int64 framesEnd = std::numeric_limits<juce::int64>::max();

    JUCE_DECLARE_NON_COPYABLE (FlacFrameReader)
};
} // namespace velmo::render
