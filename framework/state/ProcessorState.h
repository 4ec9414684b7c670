#pragma once

#include "framework/state/InputStream.h"
#include "framework/state/OutputStream.h"
#include "framework/state/ProcessorDataElement.h"

#include <cstdint>
#include <vector>

namespace velmo::audio
{

/** The processor state stream, read in full before anything of it is applied.

    Layout (little-endian): int32 N; N pairs of int32 index and float32 value; then, for
    processors that keep custom data, the uint64 BaseAudioProcessor::customDataMarker, an int32
    block count M and M blocks, each an int32 name byte count, the name, an int32 data byte count
    and the data.

    Reading refuses a stream that is cut short or corrupt, so that a caller can apply all of it
    or nothing. Counts are never trusted for allocation: a count that claims more than the bytes
    that remain is refused before anything is allocated for it.

    Threading: a plain value, used by one thread at a time.
*/
class ProcessorState
{
public:
    /** One stored parameter value. */
    struct Value
    {
        int index = 0;
        float value = 0.0f;
    };

    /** Reads a state from the stream's position.

        The parameter part must be complete and every value finite. For a custom-data processor
        (withCustomData true), when the 8 bytes after the parameters are the marker, the block
        section must be complete as well; when they are not the marker (or fewer than 8 bytes
        remain) the stream is put back in front of them for the caller, and the state has no
        custom-data section. Returns false for anything else, with the stream's position back
        where it started.
    */
    bool read (velmo::files::InputStream& stream, bool withCustomData);

    /** Writes the state. Returns false when the stream did not take every byte. */
    bool write (velmo::files::OutputStream& stream) const;

    /** Reads an int32 block count and that many blocks, all complete; false otherwise (the
        position is then unspecified).
    */
    static bool readBlocks (velmo::files::InputStream& stream, std::vector<ProcessorDataElement>& blocks);

    /** Writes an int32 block count and the blocks; each block's data is its stream's bytes from
        0 to its length, whatever its position.
    */
    static bool writeBlocks (velmo::files::OutputStream& stream, std::vector<ProcessorDataElement> const& blocks);

    /** The parameter count N as written (null slots included). */
    int numOfParameters = 0;

    /** The N stored values, in stream order. */
    std::vector<Value> values;

    /** True when the stream carried the custom-data section. */
    bool hasCustomData = false;

    /** The blocks of the custom-data section, in stream order. */
    std::vector<ProcessorDataElement> customData;
};

} // namespace velmo::audio
