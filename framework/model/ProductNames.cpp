/*
 * Derives file-system names for installed files: the common application data folder, a language
 * code per UILanguage number, and folder-safe or compact forms of a product name.
 */
#include "framework/model/ProductNames.h"

#include "framework/model/UILanguage.h"

namespace velmo
{
juce::File ProductNames::getCommonFolder()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
}

juce::StringArray ProductNames::getLanguageCodes()
{
    return { "en", "de", "fr", "es", "it", "zh-hans", "zh-hant", "jp" };
}

juce::String ProductNames::getCodeForLanguage (int language)
{
    auto const codes = getLanguageCodes();
    jassert (codes.size() == velmo::editing::numUILanguages);
    // A number outside 0 to 7, such as -1 or 9, falls back to the first code, "en".
    return language >= 0 && language < codes.size() ? codes[language] : codes[0];
}

juce::String ProductNames::getFolderName (juce::String const& productName)
{
    // A colon becomes a blank here, while the compact name drops both colons and blanks.
    return productName.replaceCharacter (':', ' ');
}

juce::String ProductNames::getCompactName (juce::String const& productName)
{
    return productName.removeCharacters (" :");
}

} // namespace velmo
