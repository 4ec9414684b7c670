#pragma once

#include "framework/spectral/BaseValueMapping.h"

namespace velmo
{

/**
    The mapping of a linear axis: every value is its own position.

    Threading: stateless; safe on any thread.
*/
class IdentityValueMapping : public BaseValueMapping
{
public:
    /** The value itself. */
    double forward (double value) const override { return value; }

    /** The position itself. */
    double inverse (double position) const override { return position; }
};

} // namespace velmo
