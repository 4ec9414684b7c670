#pragma once

#include "framework/state/BinaryOutputStream.h"

#include <cstdint>
#include <string>

namespace velmo::files
{

/** The byte sink that processor state is written to.

    Fields are written one at a time as raw little-endian bytes; the helpers below do that for
    the field types that the state formats use. A string goes out as its int32 byte count
    followed by its bytes, with no terminator.

    Threading: a stream is used by one thread at a time.
*/
class OutputStream : public BinaryOutputStream
{
public:
    /** Writes a 32-bit signed integer, little-endian. Returns true when all 4 bytes went out. */
    bool writeInt32 (std::int32_t value);

    /** Writes a 32-bit unsigned integer, little-endian. Returns true when all 4 bytes went out. */
    bool writeUInt32 (std::uint32_t value);

    /** Writes a 64-bit unsigned integer, little-endian. Returns true when all 8 bytes went out. */
    bool writeUInt64 (std::uint64_t value);

    /** Writes a 32-bit float bit for bit, little-endian. Returns true when all 4 bytes went out. */
    bool writeFloat (float value);

    /** Writes the string's byte count as int32 and then its bytes (any byte value, NUL included).
        A string longer than an int32 can count is refused: nothing is written and false is returned.
    */
    bool writeString (std::string const& text);
};

} // namespace velmo::files
