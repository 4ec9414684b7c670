#pragma once

#include <juce_core/juce_core.h>

namespace velmo
{
/** Where the plug-in finds its factory presets and keeps the user's presets and settings.

    The factory presets lie inside the plug-in's own bundle: "Contents/Resources/Presets" of a VST3
    bundle (whose binary sits in "Contents/x86_64-linux"), "Presets" next to the binary of an LV2
    bundle or of the Standalone program. When that folder holds a folder named after the product
    with a "Presets" folder inside, that inner folder is used instead. The bundle is the one the
    host loaded: a binary that is a link into another folder (as packages install it) still
    finds the presets of the bundle it was loaded from.

    The user's presets and the settings file lie in the user's configuration folder:
    $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.

    Threading: called on the thread that creates the plug-in.
*/
class PluginFolders
{
public:
    /** The factory preset folder for the plug-in binary at binaryFile, as the host loaded it, and
        a product name. The bundle around that path is tried first; when it has no preset folder
        and the binary is a symbolic link, the bundles around each link target in turn (a target
        relative to the folder of its link). The result need not exist; a missing folder simply
        holds no presets.
    */
    static juce::File getFactoryPresetFolder (juce::File const& binaryFile, juce::String const& productName);

    /** The binary this code was loaded from, by the path the host loaded it with (links are not
        followed): the plug-in's library, or the program for the Standalone.
    */
    static juce::File getLoadedBinaryFile();

    /** The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
        ".config" in the home folder.
    */
    static juce::File getUserConfigurationFolder();

    /** The user preset folder: the configuration folder, company, product, "Presets". */
    static juce::File getUserPresetFolder (juce::String const& companyName, juce::String const& productName);
};

} // namespace velmo
