#include "framework/model/ProcessorParameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace velmo::audio
{

std::string ProcessorParameter::formatFloatValue (float value) const
{
    if (formatter)
        return formatter (value);

    // Fixed notation as printf makes it; the decimals are bounded so the text stays short.
    constexpr int maxDecimals = 12;
    auto const decimals = std::clamp (numDecimalPlaces, 0, maxDecimals);
    auto const length = std::snprintf (nullptr, 0, "%.*f", decimals, static_cast<double> (value));

    if (length <= 0)
        return " " + unit;

    std::vector<char> text (static_cast<size_t> (length) + 1);
    std::snprintf (text.data(), text.size(), "%.*f", decimals, static_cast<double> (value));
    return std::string (text.data(), static_cast<size_t> (length)) + " " + unit;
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
