#pragma once

#include "framework/model/BasePropertyRepresentation.h"
#include "framework/model/Variant.h"

#include <tuple>
#include <vector>

namespace velmo
{

class PropertyContainer;

/** A row that offers a fixed list of labelled choices and converts between a choice id and the
    property's value.
*/
class MultipleChoiceBase : public BasePropertyRepresentation
{
public:
    using Choice = std::tuple<int, std::string>;

    MultipleChoiceBase (int propertyIdToUse, std::string displayNameToUse, std::vector<Choice> choicesToUse = {})
        : BasePropertyRepresentation (propertyIdToUse, std::move (displayNameToUse)),
          choices (std::move (choicesToUse))
    {
    }

    /** @internal */
    int getType() const override { return multipleChoiceType; }

    /** The property value that a choice id stands for. */
    virtual Variant convertToVariant (int choiceId) const = 0;

    /** The choice id of the value that the container holds for propertyId. */
    virtual int getChoiceId (PropertyContainer* container) const = 0;

    /** (choice id, label) pairs, in display order. */
    std::vector<Choice> choices;
};

} // namespace velmo
