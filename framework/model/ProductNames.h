#pragma once

#include <juce_core/juce_core.h>

namespace velmo
{
/** The names every installed file of a product is found by: the company's folder, the product
    family's folder, the language codes of the translation and help folders, and how a product
    name becomes a folder or a file name.

    The plug-in (translations, presets, settings) and the editor (help pages) look under the same
    folders, so both take these names from here.

    Threading: pure; any thread.
*/
class ProductNames
{
public:
    /** The company's folder under the common and the user's application data folders. */
    static constexpr char const* companyFolderName = "Velmo";

    /** The name of the product family's folder, the last place translations and help are looked
        for.
    */
    static constexpr char const* productFamilyName = "Quillon";

    /** The folder the translations and the help pages are installed under: the common
        application data folder (JUCE's commonApplicationDataDirectory).
    */
    static juce::File getCommonFolder();

    /** The code of each language, indexed by its velmo::editing::UILanguage value: 0 "en",
        1 "de", 2 "fr", 3 "es", 4 "it", 5 "zh-hans", 6 "zh-hant", 7 "jp".
    */
    static juce::StringArray getLanguageCodes();

    /** The code of a language value; "en" for any value outside the table. */
    static juce::String getCodeForLanguage (int language);

    /** The product name as folder names use it: every ":" replaced by a blank. */
    static juce::String getFolderName (juce::String const& productName);

    /** The product name as file names and the settings name use it: without blanks and ":". */
    static juce::String getCompactName (juce::String const& productName);
};

} // namespace velmo
