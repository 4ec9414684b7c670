#pragma once

#include "framework/model/BasePropertyRepresentation.h"

#include <functional>

namespace velmo
{

/** A row with a button; the display name is the button's icon glyph. */
class ButtonRepresentation : public BasePropertyRepresentation
{
public:
    ButtonRepresentation (int propertyIdToUse, std::string displayNameToUse, std::function<void()> callbackToUse)
        : BasePropertyRepresentation (propertyIdToUse, std::move (displayNameToUse)),
          callback (std::move (callbackToUse))
    {
    }

    /** @internal */
    int getType() const override { return buttonType; }

    /** Run when the button is pressed (on the message thread). */
    std::function<void()> callback;
};

} // namespace velmo
