/*
 * Reads and writes the processor state stream. read builds the whole state in a local
 * ProcessorState and only moves it into *this after every part has checked out; any failure
 * returns through refuse, which puts the stream back at its starting position. readBlocks works
 * the same way for the custom-data blocks. write keeps going after a failed write and reports
 * false at the end.
 */
#include "framework/state/ProcessorState.h"

#include "framework/model/BaseAudioProcessor.h"
#include "framework/state/MemoryStream.h"

#include <cmath>
#include <limits>
#include <string>

namespace velmo::audio
{

namespace
{
    // A count N is accepted only when at least 8·N bytes remain, checked before any reserve. For
    // example, 20 remaining bytes allow at most 2 values.
    constexpr long long bytesPerValue = 8;      // int32 index + float32 value
    constexpr long long minimumBytesPerBlock = 8; // two int32 byte counts
}

bool ProcessorState::read (velmo::files::InputStream& stream, bool withCustomData)
{
    auto const start = stream.getPosition();
    ProcessorState result;

    auto refuse = [&stream, start]
    {
        stream.setPosition (start);
        return false;
    };

    std::int32_t count = 0;

    // The count is checked against the bytes that remain, so a corrupt count of, say, 2^30 is
    // refused without being allocated.
    if (! stream.readInt32 (count) || count < 0 || count > stream.getNumBytesRemaining() / bytesPerValue)
        return refuse();

    result.numOfParameters = count;
    result.values.reserve ((size_t) count);

    for (std::int32_t i = 0; i < count; ++i)
    {
        Value v;

        // NaN or infinite values make the whole state refused, not just skipped.
        if (! stream.readInt32 (v.index) || ! stream.readFloat (v.value) || ! std::isfinite (v.value))
            return refuse();

        result.values.push_back (v);
    }

    if (withCustomData && stream.getNumBytesRemaining() > 0)
    {
        auto const beforeMarker = stream.getPosition();
        std::uint64_t marker = 0;

        // A failed readUInt64 (fewer than 8 bytes) also takes the else branch and rewinds.
        if (stream.readUInt64 (marker) && marker == BaseAudioProcessor::customDataMarker)
        {
            // readBlocks leaves the position unspecified on failure; refuse rewinds it to start.
            if (! readBlocks (stream, result.customData))
                return refuse();

            result.hasCustomData = true;
        }
        else
        {
            // Not ours: whatever follows belongs to the caller (a host chunk's trailer).
            stream.setPosition (beforeMarker);
        }
    }

    *this = std::move (result);
    return true;
}

bool ProcessorState::write (velmo::files::OutputStream& stream) const
{
    bool ok = stream.writeInt32 (numOfParameters);

    for (auto const& v : values)
        ok = stream.writeInt32 (v.index) && stream.writeFloat (v.value) && ok;

    if (hasCustomData)
        ok = stream.writeUInt64 (BaseAudioProcessor::customDataMarker) && writeBlocks (stream, customData) && ok;

    return ok;
}

bool ProcessorState::readBlocks (velmo::files::InputStream& stream, std::vector<ProcessorDataElement>& blocks)
{
    std::int32_t count = 0;

    // Each block needs at least its two int32 counts, so 8 bytes per block bound the count.
    if (! stream.readInt32 (count) || count < 0 || count > stream.getNumBytesRemaining() / minimumBytesPerBlock)
        return false;

    std::vector<ProcessorDataElement> result;
    result.reserve ((size_t) count);

    for (std::int32_t i = 0; i < count; ++i)
    {
        std::string name;
        std::int32_t size = 0;

        if (! stream.readStringExactly (name) || ! stream.readInt32 (size)
            || size < 0 || size > stream.getNumBytesRemaining())
            return false;

        auto data = std::make_shared<velmo::files::MemoryStream> (1024);

        if (size > 0)
        {
            std::vector<char> bytes ((size_t) size);

            if (stream.read (bytes.data(), size) != size)
                return false;

            data->write (bytes.data(), size);
            data->setPosition (0);
        }

        result.emplace_back (name, std::move (data));
    }

    blocks = std::move (result);
    return true;
}

bool ProcessorState::writeBlocks (velmo::files::OutputStream& stream, std::vector<ProcessorDataElement> const& blocks)
{
    bool ok = stream.writeInt32 ((std::int32_t) blocks.size());

    for (auto const& block : blocks)
    {
        ok = stream.writeString (block.name) && ok;

        auto length = block.data != nullptr ? block.data->getLength() : 0;

        // An oversized block is written with a zero byte count and no data, keeping the layout
        // readable while write reports false.
        if (length > std::numeric_limits<std::int32_t>::max())
        {
            ok = false;
            length = 0;
        }

        ok = stream.writeInt32 ((std::int32_t) length) && ok;

        if (length > 0)
            ok = stream.write (block.data->getData(), (int) length) == (int) length && ok;
    }

    return ok;
}

} // namespace velmo::audio
