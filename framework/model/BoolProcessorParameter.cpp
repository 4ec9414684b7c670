/*
 * Sets up a two-state parameter: the constructor fixes a discrete false-to-true range with no
 * decimals, and initialize hands name, unit, translated Off/On labels and default to the typed
 * base.
 */
#include "framework/model/BoolProcessorParameter.h"

namespace velmo::audio
{

BoolProcessorParameter::BoolProcessorParameter()
{
    discrete = true;
    numDecimalPlaces = 0;
    minValue = false;
    maxValue = true;
}

void BoolProcessorParameter::initialize (std::string nameToUse, std::string unitToUse, bool defaultToUse)
{
    TypedProcessorParameter<bool>::initialize (std::move (nameToUse), std::move (unitToUse),
                                              { velmo::localization::translate ("Off"), velmo::localization::translate ("On") },
                                              defaultToUse);
    // Set after the base call, so the range stays false to true whatever that call leaves here.
    minValue = false;
    maxValue = true;
}

} // namespace velmo::audio
