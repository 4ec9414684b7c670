/*
 * Encodes integers, floats and count-prefixed strings as little-endian bytes through the stream's
 * own write, so each helper returns true only when every byte was accepted.
 */
#include "framework/state/OutputStream.h"

#include <cstring>
#include <limits>

namespace velmo::files
{

namespace
{
    // Byte-by-byte little-endian encoding, whatever the byte order of the machine.
    template <typename UnsignedType>
    bool writeLittleEndian (OutputStream& stream, UnsignedType value)
    {
        unsigned char bytes[sizeof (UnsignedType)];

        for (size_t i = 0; i < sizeof (UnsignedType); ++i)
            bytes[i] = static_cast<unsigned char> ((value >> (8 * i)) & 0xffu);

        return stream.write (bytes, static_cast<int> (sizeof (UnsignedType))) == static_cast<int> (sizeof (UnsignedType));
    }
}

bool OutputStream::writeInt32 (std::int32_t value)
{
    // The unsigned conversion keeps the bits: -1 goes out as ff ff ff ff.
    return writeLittleEndian (*this, static_cast<std::uint32_t> (value));
}

bool OutputStream::writeUInt32 (std::uint32_t value)
{
    return writeLittleEndian (*this, value);
}

bool OutputStream::writeUInt64 (std::uint64_t value)
{
    return writeLittleEndian (*this, value);
}

bool OutputStream::writeFloat (float value)
{
    std::uint32_t bits = 0;
    static_assert (sizeof (bits) == sizeof (value), "float must be 32 bits");
    // The bits are copied unchanged, so 1.0f (0x3f800000) goes out as 00 00 80 3f.
    std::memcpy (&bits, &value, sizeof (bits));
    return writeLittleEndian (*this, bits);
}

bool OutputStream::writeString (std::string const& text)
{
    // Checked before the count is written, so a refused string leaves the stream untouched.
    if (text.size() > static_cast<size_t> (std::numeric_limits<std::int32_t>::max()))
        return false;

    auto const count = static_cast<int> (text.size());

    if (! writeInt32 (count))
        return false;

    // An empty string is just its 4-byte count.
    return count == 0 || write (text.data(), count) == count;
}

} // namespace velmo::files
