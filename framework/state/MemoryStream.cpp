#include "framework/state/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velmo::files
{

MemoryStream::MemoryStream (int blockSizeToUse)
    : blockSize (std::max (0, blockSizeToUse))
{
}

void MemoryStream::ensureBufferSize (long long requiredEnd)
{
    if (requiredEnd > static_cast<long long> (buffer.size()))
        resizeWithHeadroom (requiredEnd);
}

void MemoryStream::resizeWithHeadroom (long long end)
{
    // Guard the sum with the headroom against overflow before handing it to the vector.
    auto const maxSize = static_cast<long long> (std::min<size_t> (buffer.max_size(),
                                                                   static_cast<size_t> (std::numeric_limits<long long>::max())));

    if (end > maxSize - blockSize)
        throw std::length_error ("MemoryStream: size too large");

    buffer.resize (static_cast<size_t> (end + blockSize), 0);
}

int MemoryStream::write (void const* data, int count)
{
    if (count <= 0)
        return 0;

    ensureBufferSize (position + count);
    std::memcpy (buffer.data() + position, data, static_cast<size_t> (count));
    position += count;
    length = std::max (length, position);
    return count;
}

int MemoryStream::read (void* data, int count)
{
    if (count <= 0)
        return 0;

    auto const remaining = std::max<std::int64_t> (0, length - position);
    auto const numToRead = static_cast<int> (std::min<std::int64_t> (count, remaining));

    if (numToRead > 0)
    {
        std::memcpy (data, buffer.data() + position, static_cast<size_t> (numToRead));
        position += numToRead;
    }

    return numToRead;
}

bool MemoryStream::setPosition (long long newPosition)
{
    if (newPosition < 0)
        return false;

    // Nothing beyond the length is valid, so the buffer is fitted to the new position plus
    // headroom (grown with zeros, or cut).
    if (newPosition > length)
        resizeWithHeadroom (newPosition);

    position = newPosition;
    return true;
}

} // namespace velmo::files
