#pragma once

#include "framework/state/InputStream.h"
#include "framework/state/OutputStream.h"

#include <cstdint>
#include <vector>

namespace velmo::files
{

/** A growable in-memory byte stream that can be written and read.

    It carries processor state, custom-data blocks, the undo, redo and A/B snapshots and the host
    state chunk. Writes grow the buffer with blockSize bytes of zeroed headroom; the length only
    ever grows, so rewriting from position 0 keeps older bytes beyond the new end (readers of the
    formats in this system stop where their data ends). Reads never go past the valid bytes.

    Create streams with std::make_shared<MemoryStream> (1024) and pass them around as shared
    pointers to this class or to either of its interfaces.

    Threading: a stream is used by one thread at a time.
*/
class MemoryStream : public OutputStream,
                     public InputStream
{
public:
    /** Creates an empty stream (position 0, length 0) that grows by blockSize bytes of headroom. */
    explicit MemoryStream (int blockSize = 1024);

    /** Copies count bytes in at the position, growing the buffer as needed; the length grows to
        at least the new position. A negative count writes nothing. Returns the bytes written.
        Throws std::bad_alloc or std::length_error when memory runs out.
    */
    int write (void const* data, int count) override;

    /** Copies up to count bytes from the position; returns how many (0 at or beyond the end,
        leaving data untouched). A negative count reads nothing.
    */
    int read (void* data, int count) override;

    /** Moves the position; a position beyond the length is allowed and reads as zeros once
        something is written after it. The length does not change. A negative position is
        refused (false).
    */
    bool setPosition (long long newPosition) override;

    /** The position of the next read or write. */
    long long getPosition() const override { return position; }

    /** The number of valid bytes, counted from the start. */
    long long getLength() const override { return length; }

    /** Always true. */
    bool canSeek() const override { return true; }

    /** Does nothing: the bytes are in memory already. */
    void flush() override {}

    /** Does nothing: the stream stays usable. */
    void close() override {}

    /** The first getLength() bytes of the buffer (the buffer may hold more). */
    char const* getData() const noexcept { return buffer.data(); }

    /** The size of the buffer, headroom included. */
    size_t getBufferSize() const noexcept { return buffer.size(); }

private:
    void ensureBufferSize (long long requiredEnd);
    void resizeWithHeadroom (long long end);

    int blockSize;
    std::vector<char> buffer;
    std::int64_t position = 0;
    std::int64_t length = 0;
};

} // namespace velmo::files
