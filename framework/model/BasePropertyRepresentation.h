#pragma once

#include <string>
#include <utility>

namespace velmo
{

/** Describes how one property is presented as a row of a form (the Preferences page).

    Descriptors are held through std::shared_ptr. getType() tells the form which row to build:
    0 or 1 a text row, 2 a multiple-choice row, 3 a button row, 4 a header row; any other code
    gives no row.

    Threading: built and read on the message thread.
*/
class BasePropertyRepresentation
{
public:
    /** The type codes a form switches on. */
    enum Type
    {
        textType           = 0,
        textWithSuggestionsType = 1,
        multipleChoiceType = 2,
        buttonType         = 3,
        headerType         = 4
    };

    BasePropertyRepresentation (int propertyIdToUse, std::string displayNameToUse)
        : propertyId (propertyIdToUse), displayName (std::move (displayNameToUse))
    {
    }

    virtual ~BasePropertyRepresentation() = default;

    /** The kind of row (see Type). */
    virtual int getType() const = 0;

    /** The id of the property the row edits; -1 for rows that edit nothing. */
    int propertyId = -1;

    /** The row's label. */
    std::string displayName;
};

} // namespace velmo
