#pragma once

#include <string>

namespace velmo::audio
{

/** What every user of a parameter learns about it: name, unit, range, default and presentation.

    A default-constructed description is the empty one that a processor gives for an index it
    does not have: valid false, two decimals, automatable.
*/
struct ParameterDescription
{
    std::string name;
    std::string unit;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;

    /** Decimals shown; also sets the change threshold (half a unit of the last decimal). */
    int numDecimalPlaces = 2;

    /** 0 linear, 1 logarithmic (how the host bridge normalises the value). */
    int scale = 0;

    bool discrete = false;

    /** True when the description comes from an existing parameter. */
    bool valid = false;

    bool metaParameter = false;
    bool automatable = true;
};

} // namespace velmo::audio
