/*
 * Checks the property descriptors shown in a settings view. Each kind reports a fixed type code,
 * and MultipleChoiceRepresentation converts between a choice id and the Variant stored under its
 * property id in a PropertyContainer, for both bool and UILanguage values.
 */
#include "framework/model/ButtonRepresentation.h"
#include "framework/model/HeaderRepresentation.h"
#include "framework/model/MultipleChoiceRepresentation.h"
#include "framework/model/TextEditorRepresentation.h"

#include <gtest/gtest.h>

#include <memory>

using velmo::editing::UILanguage;

TEST (PresentationDescriptors, TypeCodes)
{
    // Each row pairs a descriptor with its expected getType() code. A text editor given a list of
    // options reports 1, not the 0 of a plain one.
    std::vector<std::pair<std::shared_ptr<velmo::BasePropertyRepresentation>, int>> const rows = {
        { std::make_shared<velmo::TextEditorRepresentation> (1, "Name"), 0 },
        { std::make_shared<velmo::TextEditorRepresentation> (1, "Name", std::vector<std::string> { "a", "b" }), 1 },
        { std::make_shared<velmo::MultipleChoiceRepresentation<bool>> (2, "Tooltips"), 2 },
        { std::make_shared<velmo::ButtonRepresentation> (-1, "icon", [] {}), 3 },
        { std::make_shared<velmo::HeaderRepresentation> ("General"), 4 },
    };

    for (auto const& [row, type] : rows)
        EXPECT_EQ (row->getType(), type) << row->displayName;

    // The header is built from a display name only, and its propertyId reads as -1.
    EXPECT_EQ (rows.back().first->propertyId, -1);
}

TEST (PresentationDescriptors, BoolChoiceConvertsBothWays)
{
    velmo::MultipleChoiceRepresentation<bool> tooltips (0x1002, "Tooltips", { { 0, "Off" }, { 1, "On" } });
    velmo::PropertyContainer container;

    // With no stored value, the choice id is 0, the id of false.
    EXPECT_EQ (tooltips.getChoiceId (&container), 0);          // missing: false
    // convertToVariant turns any non-zero choice id into true, so 5 is stored as true and reads
    // back as choice 1.
    container.setProperty (0x1002, tooltips.convertToVariant (5), true);
    EXPECT_TRUE (container.getProperty<bool> (0x1002, false));
    EXPECT_EQ (tooltips.getChoiceId (&container), 1);

    container.setProperty (0x1002, tooltips.convertToVariant (0), true);
    EXPECT_EQ (tooltips.getChoiceId (&container), 0);

    // getChoiceId only recognises a stored bool, so the int 1 stored here gives choice 0, as does
    // a null container.
    container.setProperty (0x1002, 1, true);                   // an int is not a bool
    EXPECT_EQ (tooltips.getChoiceId (&container), 0);
    EXPECT_EQ (tooltips.getChoiceId (nullptr), 0);
}

TEST (PresentationDescriptors, LanguageChoiceConvertsBothWays)
{
    velmo::MultipleChoiceRepresentation<UILanguage> language (0x1003, "Language");
    velmo::PropertyContainer container;

    EXPECT_EQ (language.getChoiceId (&container), 0);
    // Choice 7 converts to UILanguage::japanese and back to 7, so the choice ids follow the enum's
    // numbers.
    container.setProperty (0x1003, language.convertToVariant (7), true);
    EXPECT_EQ (container.getProperty<UILanguage> (0x1003, UILanguage::english), UILanguage::japanese);
    EXPECT_EQ (language.getChoiceId (&container), 7);
}
