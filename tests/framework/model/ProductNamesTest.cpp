/*
 * Checks ProductNames' helpers: the table of UI language codes indexed by language number, and the
 * folder and compact forms of a product name.
 */
#include "framework/model/ProductNames.h"

#include <gtest/gtest.h>

using velmo::ProductNames;

TEST (ProductNames, LanguageCodesFollowTheUiLanguageTable)
{
    juce::StringArray const expected { "en", "de", "fr", "es", "it", "zh-hans", "zh-hant", "jp" };

    EXPECT_EQ (expected, ProductNames::getLanguageCodes());

    for (int language = 0; language < expected.size(); ++language)
        EXPECT_EQ (expected[language], ProductNames::getCodeForLanguage (language)) << language;

    // Numbers outside 0 to 7, whether above or below, fall back to "en".
    EXPECT_EQ (juce::String ("en"), ProductNames::getCodeForLanguage (8));
    EXPECT_EQ (juce::String ("en"), ProductNames::getCodeForLanguage (-1));
}

TEST (ProductNames, FolderAndCompactNames)
{
    struct Case { char const* name; char const* folder; char const* compact; };
    // Each colon becomes a space in the folder name, and the compact name drops both colons and
    // spaces, so ": :" gives three spaces and an empty compact name.
    Case const cases[] = {
        { "Nerova 2", "Nerova 2", "Nerova2" },
        { "Nerova:2", "Nerova 2", "Nerova2" },
        { "A: B:C", "A  B C", "ABC" },
        { ": :", "   ", "" },
    };

    for (auto const& c : cases)
    {
        EXPECT_EQ (juce::String (c.folder), ProductNames::getFolderName (c.name)) << c.name;
        EXPECT_EQ (juce::String (c.compact), ProductNames::getCompactName (c.name)) << c.name;
    }
}
