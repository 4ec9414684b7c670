#pragma once

#include "framework/model/BasePropertyRepresentation.h"

#include <vector>

namespace velmo
{

/** A text row: free text, or text with a list of suggested values. */
class TextEditorRepresentation : public BasePropertyRepresentation
{
public:
    TextEditorRepresentation (int propertyIdToUse, std::string displayNameToUse,
                              std::vector<std::string> suggestionsToUse = {}, bool isReadOnly = false)
        : BasePropertyRepresentation (propertyIdToUse, std::move (displayNameToUse)),
          readOnly (isReadOnly),
          suggestions (std::move (suggestionsToUse))
    {
    }

    /** @internal 0 for free text, 1 when suggestions are offered. */
    int getType() const override { return suggestions.empty() ? textType : textWithSuggestionsType; }

    /** The text cannot be edited. */
    bool readOnly = false;

    /** Texts offered in a combo box, in display order. */
    std::vector<std::string> suggestions;
};

} // namespace velmo
