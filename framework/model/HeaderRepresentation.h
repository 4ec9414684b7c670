#pragma once

#include "framework/model/BasePropertyRepresentation.h"

namespace velmo
{

/** A section heading of a form; it edits no property. */
class HeaderRepresentation : public BasePropertyRepresentation
{
public:
    /** A heading with the given text (property id -1). */
    explicit HeaderRepresentation (std::string title)
        : BasePropertyRepresentation (-1, std::move (title))
    {
    }

    /** @internal */
    int getType() const override { return headerType; }
};

} // namespace velmo
