#pragma once

#include "framework/model/InstallLocations.h"

#include <juce_core/juce_core.h>

namespace velmo
{
/** Finds the translation file of a product for a language code.

    A translation file is a text file in JUCE's translation format, named after the product without
    blanks and ":", "_", the code and ".loc" (for "Nerova 2" and "de": "Nerova2_de.loc"). It is
    looked for in the "Localization" folder of the bundle's resource folders first, then in the
    system-wide folder: the common application data folder, "Velmo", the product name with every
    ":" as a blank, "Localization". Each place is tried under the processor's name, then the
    product name text (when not empty), then the product family's name.

    The plug-in loads the file it finds; the Preferences page asks whether there is one before it
    promises a change of language.

    Threading: any thread; reads the file system.
*/
class TranslationFiles
{
public:
    /** The translation file of a name and a code in the system-wide layout under a base folder. */
    static juce::File getLocalizationFile (juce::File const& base, juce::String const& name, juce::String const& code);

    /** The translation file of a name and a code in a bundle's resource folder. */
    static juce::File getBundleLocalizationFile (juce::File const& resourceFolder, juce::String const& name,
                                                 juce::String const& code);

    /** The first existing translation file for a code: in the bundle's resource folders, then in
        the system-wide folder, each under the processor's name, the product name text and the
        product family's name. An empty File when there is none.
    */
    static juce::File find (InstallLocations const& locations, juce::String const& processorName,
                            juce::String const& productName, juce::String const& code);
};

} // namespace velmo
