#pragma once

#include "framework/model/Localization.h"
#include "framework/model/ProcessorParameter.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace velmo::audio
{

/** A parameter whose value is a T held in an atomic: float for continuous parameters, bool for
    switches, an enumeration (or an integer) for choices.

    How a float becomes a T (setFromFloatValue):
    - floating point: clamped to minValue … maxValue;
    - bool: rounded to the nearest integer (halves to even); maxValue when that is not 0, else
      minValue;
    - enumeration or integer: rounded to the nearest integer (halves to even), then clamped to
      minValue … maxValue.
    A NaN is ignored in every case.

    Threading: see ProcessorParameter. value is lock-free for the types above.
*/
template <typename T>
class TypedProcessorParameter : public ProcessorParameter
{
    static_assert (std::is_arithmetic_v<T> || std::is_enum_v<T>, "parameters hold numbers, switches or enumerations");

public:
    TypedProcessorParameter() = default;

    /** Sets name, unit, range, default and decimals; the value becomes the default. */
    void initialize (std::string nameToUse, std::string unitToUse, T minimum, T maximum, T defaultToUse, int decimals)
    {
        name = std::move (nameToUse);
        unit = std::move (unitToUse);
        minValue = minimum;
        maxValue = maximum;
        defaultValue = defaultToUse;
        numDecimalPlaces = decimals;
        value.store (defaultToUse);
    }

    /** Sets up a choice (a switch or an enumeration): name, unit, the default (which becomes the
        value), discrete with no decimals, and a formatter that shows the label at the position
        of the rounded value, or "Invalid" (translated) outside the labels. The formatter keeps
        its own copy of the labels. The range is left to the caller.
    */
    void initialize (std::string nameToUse, std::string unitToUse, std::vector<std::string> labels, T defaultToUse)
    {
        static_assert (! std::is_floating_point_v<T>, "labels belong to switches and choices");

        name = std::move (nameToUse);
        unit = std::move (unitToUse);
        defaultValue = defaultToUse;
        value.store (defaultToUse);
        discrete = true;
        numDecimalPlaces = 0;

        formatter = [labels = std::move (labels)] (float v) -> std::string
        {
            auto const position = roundHalfToEven (static_cast<double> (v));

            if (position >= 0.0 && position < static_cast<double> (labels.size()))
                return labels[static_cast<size_t> (position)];

            return velmo::localization::translate ("Invalid");
        };
    }

    /** @internal */
    float getAsFloatValue() const override { return toFloat (value.load()); }

    /** @internal */
    float getDefaultValueAsFloat() const override { return toFloat (defaultValue); }

    /** @internal */
    void getFloatParameterRange (float& min, float& max) const override
    {
        min = toFloat (minValue);
        max = toFloat (maxValue);
    }

    /** @internal */
    void setFromFloatValue (float newValue) override
    {
        if (std::isnan (newValue))
            return;

        value.exchange (fromFloat (newValue));
        changed.exchange (true);
    }

    /** @internal */
    bool restoreFromFloatValue (float newValue) override
    {
        if (std::isnan (newValue))
            return false;

        auto const stored = fromFloat (newValue);

        if (value.exchange (stored) == stored)
            return false;

        changed.exchange (true);
        return true;
    }

    /** The current value. */
    T getValue() const noexcept { return value.load(); }

    std::atomic<T> value { T() };
    T defaultValue {};
    T minValue {};
    T maxValue {};

private:
    static float toFloat (T v) noexcept
    {
        if constexpr (std::is_same_v<T, bool>)
            return v ? 1.0f : 0.0f;
        else if constexpr (std::is_enum_v<T>)
            return static_cast<float> (static_cast<std::underlying_type_t<T>> (v));
        else
            return static_cast<float> (v);
    }

    T fromFloat (float v) const noexcept
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            auto const asT = static_cast<T> (v);

            if (asT < minValue)
                return minValue;

            if (maxValue < asT)
                return maxValue;

            return asT;
        }
        else if constexpr (std::is_same_v<T, bool>)
        {
            return roundHalfToEven (static_cast<double> (v)) != 0.0 ? maxValue : minValue;
        }
        else
        {
            // Clamped while still a double, so no out-of-range float reaches the integer cast.
            auto const rounded = roundHalfToEven (static_cast<double> (v));
            auto const low = static_cast<double> (toFloat (minValue));
            auto const high = static_cast<double> (toFloat (maxValue));
            auto const clamped = std::max (low, std::min (high, rounded));

            if constexpr (std::is_enum_v<T>)
                return static_cast<T> (static_cast<std::underlying_type_t<T>> (clamped));
            else
                return static_cast<T> (clamped);
        }
    }
};

} // namespace velmo::audio
