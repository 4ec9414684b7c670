/*
 * Decodes little-endian integers, floats and length-prefixed strings from the stream. Every typed
 * reader is built on one helper that assembles a value from exactly its size in bytes. A string's
 * count is trusted only as far as getNumBytesRemaining allows.
 */
#include "framework/state/InputStream.h"

#include <algorithm>
#include <cstring>

namespace velmo::files
{

namespace
{
    template <typename UnsignedType>
    bool readLittleEndian (InputStream& stream, UnsignedType& value)
    {
        unsigned char bytes[sizeof (UnsignedType)] = {};

        if (stream.read (bytes, static_cast<int> (sizeof (UnsignedType))) != static_cast<int> (sizeof (UnsignedType)))
            return false;

        UnsignedType result = 0;

        // Byte i is shifted left by 8·i bits, so the bytes 01 02 00 00 give 0x00000201.
        for (size_t i = 0; i < sizeof (UnsignedType); ++i)
            result = static_cast<UnsignedType> (result | (static_cast<UnsignedType> (bytes[i]) << (8 * i)));

        value = result;
        return true;
    }
}

long long InputStream::getNumBytesRemaining() const
{
    return std::max (0LL, getLength() - getPosition());
}

bool InputStream::readInt32 (std::int32_t& value)
{
    std::uint32_t bits = 0;

    if (! readLittleEndian (*this, bits))
        return false;

    // The unsigned bits become the two's-complement value, so 0xFFFFFFFF reads as -1.
    value = static_cast<std::int32_t> (bits);
    return true;
}

bool InputStream::readUInt32 (std::uint32_t& value)
{
    return readLittleEndian (*this, value);
}

bool InputStream::readUInt64 (std::uint64_t& value)
{
    return readLittleEndian (*this, value);
}

bool InputStream::readFloat (float& value)
{
    std::uint32_t bits = 0;

    if (! readLittleEndian (*this, bits))
        return false;

    // Copying the bits keeps the float exact, NaN payloads included, which an arithmetic
    // conversion would not.
    std::memcpy (&value, &bits, sizeof (value));
    return true;
}

bool InputStream::readStringExactly (std::string& text)
{
    text.clear();
    std::int32_t count = 0;

    if (! readInt32 (count))
        return false; // a partial count has been consumed: the position stands at the end

    if (count < 0)
        return false;

    // The count comes from outside: allocate only for bytes that are really there.
    auto const available = static_cast<int> (std::min<long long> (count, getNumBytesRemaining()));
    // A count of 1000 with 10 bytes left resizes the string to 10, reads those 10 bytes and
    // returns false.
    text.resize (static_cast<size_t> (available));

    if (available > 0)
        read (text.data(), available);

    return available == count;
}

std::string InputStream::readString()
{
    std::string text;
    readStringExactly (text);
    return text;
}

} // namespace velmo::files
