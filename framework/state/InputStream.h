#pragma once

#include "framework/state/BinaryInputStream.h"

#include <cstdint>
#include <string>

namespace velmo::files
{

/** The byte source that processor state is read from.

    The typed readers below never read past the valid bytes and never throw on bad data: state
    comes back from hosts and files, and a short or corrupt stream must only ever be refused.
    Each returns false when fewer bytes remain than the field needs; the position then stands at
    the end of the stream and the destination is left as it was.

    Threading: a stream is used by one thread at a time.
*/
class InputStream : public BinaryInputStream
{
public:
    /** Reads an int32 byte count L and then L bytes, returned as the string (NUL bytes included).

        Fewer than 4 bytes left: an empty string, with the position at the end. A negative L: an
        empty string, with the position just after the count. An L larger than what remains: the
        bytes that remain, with the position at the end. Memory is only ever taken for bytes
        that are really there.
    */
    std::string readString();

    /** Like readString, but reports whether the count and all its bytes were there.
        Returns false for a short stream or a negative count; text then holds what readString
        would have returned.
    */
    bool readStringExactly (std::string& text);

    /** Reads a little-endian int32; false when fewer than 4 bytes remain. */
    bool readInt32 (std::int32_t& value);

    /** Reads a little-endian uint32; false when fewer than 4 bytes remain. */
    bool readUInt32 (std::uint32_t& value);

    /** Reads a little-endian uint64; false when fewer than 8 bytes remain. */
    bool readUInt64 (std::uint64_t& value);

    /** Reads a little-endian float, bit for bit; false when fewer than 4 bytes remain. */
    bool readFloat (float& value);

    /** The number of valid bytes after the position (0 when the position stands beyond them). */
    long long getNumBytesRemaining() const;
};

} // namespace velmo::files
