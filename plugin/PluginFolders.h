#pragma once

#include <juce_core/juce_core.h>

namespace velmo
{
/** Where the plug-in finds its factory presets and keeps the user's presets.

    The factory presets lie inside the plug-in's own bundle: "Contents/Resources/Presets" of a VST3
    bundle (whose binary sits in "Contents/x86_64-linux"), "Presets" next to the binary of an LV2
    bundle or of the Standalone program. When that folder holds a folder named after the product
    with a "Presets" folder inside, that inner folder is used instead. The user's presets lie in
    the user's application data folder (~/.config, or $XDG_CONFIG_HOME), under the company's and
    the product's names.

    Threading: called on the thread that creates the plug-in.
*/
class PluginFolders
{
public:
    /** The factory preset folder for the plug-in binary at binaryFile and a product name. The
        result need not exist; a missing folder simply holds no presets.
    */
    static juce::File getFactoryPresetFolder (juce::File const& binaryFile, juce::String const& productName);

    /** The user preset folder: the user's application data folder, company, product, "Presets". */
    static juce::File getUserPresetFolder (juce::String const& companyName, juce::String const& productName);

    /** The product name as folder names use it: every ":" replaced by a blank. */
    static juce::String getFolderName (juce::String const& productName);
};

} // namespace velmo
