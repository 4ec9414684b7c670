#pragma once

#include <cstdint>
#include <cstring>

namespace velmo
{

/** A 16-byte identifier (processor type ids): a 32-bit, two 16-bit and eight single-byte fields. */
struct UUID
{
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    /** Field-by-field equality. */
    bool operator== (UUID const& other) const noexcept
    {
        return data1 == other.data1 && data2 == other.data2 && data3 == other.data3
               && std::memcmp (data4, other.data4, sizeof (data4)) == 0;
    }

    bool operator!= (UUID const& other) const noexcept { return ! operator== (other); }
};

namespace stock_uuids
{
/** The all-zero identifier: the identity of a processor that declares none.
    Constant-initialised, so it is valid before any other load-time code runs.
*/
constexpr UUID emptyUUID {};
} // namespace stock_uuids

} // namespace velmo
