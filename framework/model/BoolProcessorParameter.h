#pragma once

#include "framework/model/TypedProcessorParameter.h"

namespace velmo::audio
{

/** A switch: discrete, no decimals, false … true, shown as "Off" and "On" (translated when
    initialize runs).
*/
class BoolProcessorParameter : public TypedProcessorParameter<bool>
{
public:
    BoolProcessorParameter();

    /** Sets name, unit and default (which becomes the value), with the labels "Off" and "On". */
    void initialize (std::string nameToUse, std::string unitToUse, bool defaultToUse);
};

} // namespace velmo::audio
