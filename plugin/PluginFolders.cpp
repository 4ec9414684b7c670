#include "plugin/PluginFolders.h"

#include "look/ProductNames.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace velmo
{
namespace
{
/** The preset folder of the bundle around a binary path, whether or not it exists. */
juce::File getPresetFolderOfBundle (juce::File const& binaryFile, juce::String const& folderName)
{
    auto const binaryFolder = binaryFile.getParentDirectory();
    auto const contents = binaryFolder.getParentDirectory();

    // A VST3 bundle keeps its binary in Contents/<architecture>-linux and its resources beside it.
    auto const isVst3Bundle = binaryFolder.getFileName().endsWith ("-linux") && contents.getFileName() == "Contents";
    auto const presets = isVst3Bundle ? contents.getChildFile ("Resources").getChildFile ("Presets")
                                      : binaryFolder.getChildFile ("Presets");

    auto const named = presets.getChildFile (folderName).getChildFile ("Presets");
    return named.isDirectory() ? named : presets;
}

/** The target of a symbolic link as a path, a relative target taken from the link's folder;
    a file that does not exist when the path is not a link.
*/
juce::File readLink (juce::File const& link)
{
    char target[PATH_MAX];
    auto const length = ::readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
    if (length <= 0)
        return {};

    auto const text = juce::String::fromUTF8 (target, (int) length);
    return juce::File::isAbsolutePath (text) ? juce::File (text) : link.getParentDirectory().getChildFile (text);
}
} // namespace

juce::File PluginFolders::getFactoryPresetFolder (juce::File const& binaryFile, juce::String const& productName)
{
    auto const folderName = ProductNames::getFolderName (productName);
    auto const asLoaded = getPresetFolderOfBundle (binaryFile, folderName);

    // A binary linked from elsewhere: the bundles along the chain of links, nearest first. The
    // count bounds a loop of links.
    auto path = binaryFile;
    for (int level = 0; level < 16 && ! asLoaded.isDirectory(); ++level)
    {
        path = readLink (path);
        if (path == juce::File())
            break;

        auto const candidate = getPresetFolderOfBundle (path, folderName);
        if (candidate.isDirectory())
            return candidate;
    }

    return asLoaded;
}

juce::File PluginFolders::getLoadedBinaryFile()
{
    // dladdr names the object by the path it was loaded with; JUCE's own lookup follows a link
    // to its target, which is outside the bundle for a linked library.
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&PluginFolders::getLoadedBinaryFile), &info) == 0 || info.dli_fname == nullptr)
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile);

    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname));
}

juce::File PluginFolders::getUserConfigurationFolder()
{
    auto const configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

juce::File PluginFolders::getUserPresetFolder (juce::String const& companyName, juce::String const& productName)
{
    return getUserConfigurationFolder()
        .getChildFile (companyName)
        .getChildFile (ProductNames::getFolderName (productName))
        .getChildFile ("Presets");
}

} // namespace velmo
