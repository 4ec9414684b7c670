/*
 * Builds translation-file paths from a product name and a language code, and searches them in a
 * fixed order. Both path builders use the same file name. find tries every bundle folder under
 * every usable name before it falls back to the common folder.
 */
#include "framework/model/TranslationFiles.h"

#include "framework/model/ProductNames.h"

namespace velmo
{
namespace
{
juce::String getFileName (juce::String const& name, juce::String const& code)
{
    // For example "Nerova 2" with "fr" gives "Nerova2_fr.loc".
    return ProductNames::getCompactName (name) + "_" + code + ".loc";
}
} // namespace

juce::File TranslationFiles::getLocalizationFile (juce::File const& base, juce::String const& name, juce::String const& code)
{
    // The folder keeps the name's blanks while the file name drops them: "Nerova 2" with "de"
    // gives Velmo/Nerova 2/Localization/Nerova2_de.loc under the base.
    return base.getChildFile (ProductNames::companyFolderName)
        .getChildFile (ProductNames::getFolderName (name))
        .getChildFile ("Localization")
        .getChildFile (getFileName (name, code));
}

juce::File TranslationFiles::getBundleLocalizationFile (juce::File const& resourceFolder, juce::String const& name,
                                                        juce::String const& code)
{
    return resourceFolder.getChildFile ("Localization").getChildFile (getFileName (name, code));
}

juce::File TranslationFiles::find (InstallLocations const& locations, juce::String const& processorName,
                                   juce::String const& productName, juce::String const& code)
{
    juce::StringArray names;

    for (auto const& name : { processorName, productName, juce::String (ProductNames::productFamilyName) })
    {
        // A name made only of separators would leave the folder itself as the path.
        if (ProductNames::getCompactName (name).isNotEmpty())
            names.add (name);
    }

    // Folders form the outer loop, so a file under the family name in the first bundle folder wins
    // over one under the processor's name in a later folder.
    for (auto const& folder : locations.bundleFolders)
        for (auto const& name : names)
            if (auto const file = getBundleLocalizationFile (folder, name, code); file.existsAsFile())
                return file;

    for (auto const& name : names)
        if (auto const file = getLocalizationFile (locations.commonFolder, name, code); file.existsAsFile())
            return file;

    return {};
}

} // namespace velmo
