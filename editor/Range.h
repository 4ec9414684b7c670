#pragma once

namespace velmo::types
{

/**
    A value range from start to end, as an axis or a plot scale shows it. end may lie below start;
    users that need a rising range check it themselves.
*/
template <typename ValueType>
struct Range
{
    ValueType start {};   /**< Value at the start (left or bottom end). */
    ValueType end {};     /**< Value at the end (right or top end). */

    /** end - start. */
    ValueType getLength() const noexcept { return end - start; }

    bool operator== (Range const& other) const noexcept { return start == other.start && end == other.end; }
    bool operator!= (Range const& other) const noexcept { return ! operator== (other); }
};

} // namespace velmo::types
