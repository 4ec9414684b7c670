#include "framework/model/ProcessorParameter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace velmo::audio
{

std::string ProcessorParameter::formatFloatValue (float value) const
{
    if (formatter)
        return formatter (value);

    return formatFixed (static_cast<double> (value), numDecimalPlaces) + " " + unit;
}

std::string ProcessorParameter::formatFixed (double value, int decimals)
{
    // to_chars writes what printf's "%.*f" writes in the "C" locale, whatever locale the host set:
    // the text must read back the same in every process. The decimals are bounded so the text stays
    // short, and the buffer holds the longest such text of a double.
    constexpr int maxDecimals = 12;
    std::array<char, 400> text {};
    auto const [end, error] = std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                             std::clamp (decimals, 0, maxDecimals));
    if (error != std::errc())
        return {};

    // A small negative value rounds to all zeros: "0.0", not "-0.0".
    std::string result (text.data(), end);
    if (result.size() > 1 && result.front() == '-' && result.find_first_not_of ("0.", 1) == std::string::npos)
        result.erase (0, 1);
    return result;
}

ParameterDescription ProcessorParameter::getDescription() const
{
    ParameterDescription description;
    description.name = name;
    description.unit = unit;
    getFloatParameterRange (description.minValue, description.maxValue);
    description.defaultValue = getDefaultValueAsFloat();
    description.numDecimalPlaces = numDecimalPlaces;
    description.scale = scale;
    description.discrete = discrete;
    description.valid = true;
    description.metaParameter = metaParameter;
    description.automatable = automatable;
    return description;
}

double ProcessorParameter::roundHalfToEven (double value) noexcept
{
    if (! std::isfinite (value))
        return value;

    auto const lower = std::floor (value);
    auto const fraction = value - lower;

    if (fraction > 0.5)
        return lower + 1.0;

    if (fraction < 0.5)
        return lower;

    return std::fmod (lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

} // namespace velmo::audio
