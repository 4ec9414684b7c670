/*
 * Works out where presets and user data live, by path arithmetic on juce::File alone: no folder is
 * created or checked beyond isDirectory. The factory lookup asks InstallLocations for the
 * candidate resource folders of the binary and takes the first whose preset folder exists, else
 * the first candidate's path. The user folders all hang off getUserConfigurationFolder, so
 * changing that moves the user presets with it.
 */
#include "plugin/PluginFolders.h"

#include "framework/model/InstallLocations.h"
#include "framework/model/ProductNames.h"

namespace velmo
{
namespace
{
/** The preset folder in a bundle's resource folder, whether or not it exists. */
juce::File getPresetFolderIn (juce::File const& resourceFolder, juce::String const& folderName)
{
    auto const presets = resourceFolder.getChildFile ("Presets");
    auto const named = presets.getChildFile (folderName).getChildFile ("Presets");
    // The nested folder wins only when it exists, e.g. "Presets/<folder>/Presets"; otherwise the
    // plain "Presets" folder is returned whether it exists or not.
    return named.isDirectory() ? named : presets;
}
} // namespace

juce::File PluginFolders::getFactoryPresetFolder (juce::File const& binaryFile, juce::String const& productName)
{
    auto const folderName = ProductNames::getFolderName (productName);
    auto const resourceFolders = InstallLocations::getResourceFolders (binaryFile);

    // The bundle the host loaded, else the first bundle along the chain of links that has presets.
    for (auto const& folder : resourceFolders)
        if (auto const presets = getPresetFolderIn (folder, folderName); presets.isDirectory())
            return presets;

    // No candidate holds presets: the first folder's path still gives callers a location, which
    // simply lists nothing.
    return getPresetFolderIn (resourceFolders.getFirst(), folderName);
}

juce::File PluginFolders::getLoadedBinaryFile()
{
    return InstallLocations::getLoadedBinaryFile();
}

juce::File PluginFolders::getUserConfigurationFolder()
{
    auto const configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An empty or relative value falls back to ~/.config below.
    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

juce::File PluginFolders::getUserPresetFolder (juce::String const& companyName, juce::String const& productName)
{
    // The product part goes through the same ProductNames::getFolderName as the factory lookup.
    return getUserConfigurationFolder()
        .getChildFile (companyName)
        .getChildFile (ProductNames::getFolderName (productName))
        .getChildFile ("Presets");
}

} // namespace velmo
