#pragma once

#include "framework/model/MultipleChoiceBase.h"
#include "framework/model/PropertyContainer.h"
#include "framework/model/UILanguage.h"

#include <type_traits>

namespace velmo
{

/** A multiple-choice row for a property of type bool or velmo::editing::UILanguage.

    bool: choice id 0 is false, any other id true; a container value reads back as 0 or 1
    (false when missing or of another type).
    UILanguage: the choice id is the language's number; a missing value reads back as 0.
*/
template <typename T>
class MultipleChoiceRepresentation : public MultipleChoiceBase
{
    static_assert (std::is_same_v<T, bool> || std::is_same_v<T, velmo::editing::UILanguage>,
                   "choice rows exist for bool and UILanguage properties");

public:
    using MultipleChoiceBase::MultipleChoiceBase;

    /** @internal */
    Variant convertToVariant (int choiceId) const override
    {
        if constexpr (std::is_same_v<T, bool>)
            return Variant (choiceId != 0);
        else
            return Variant (static_cast<velmo::editing::UILanguage> (choiceId));
    }

    /** @internal */
    int getChoiceId (PropertyContainer* container) const override
    {
        if constexpr (std::is_same_v<T, bool>)
            return container != nullptr && container->getProperty<bool> (propertyId, false) ? 1 : 0;
        else
            return container != nullptr
                       ? static_cast<int> (container->getProperty<velmo::editing::UILanguage> (propertyId, velmo::editing::UILanguage::english))
                       : 0;
    }
};

} // namespace velmo
