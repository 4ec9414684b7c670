#include "framework/model/InstallLocations.h"

#include "framework/model/ProductNames.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace velmo
{
namespace
{
/** Bounds a loop of links. */
constexpr int mostLinkLevels = 16;

/** The target of a symbolic link as a path, a relative target taken from the link's folder;
    a default File when the path is not a link.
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

InstallLocations InstallLocations::ofLoadedBinary()
{
    return { getResourceFolders (getLoadedBinaryFile()), ProductNames::getCommonFolder() };
}

juce::File InstallLocations::getLoadedBinaryFile()
{
    // dladdr names the object by the path it was loaded with; JUCE's own lookup follows a link
    // to its target, which is outside the bundle for a linked library.
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&InstallLocations::getLoadedBinaryFile), &info) == 0 || info.dli_fname == nullptr)
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile);

    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname));
}

juce::File InstallLocations::getResourceFolder (juce::File const& binaryFile)
{
    auto const binaryFolder = binaryFile.getParentDirectory();
    auto const contents = binaryFolder.getParentDirectory();

    // A VST3 bundle keeps its binary in Contents/<architecture>-linux and its resources beside it.
    auto const isVst3Bundle = binaryFolder.getFileName().endsWith ("-linux") && contents.getFileName() == "Contents";
    return isVst3Bundle ? contents.getChildFile ("Resources") : binaryFolder;
}

juce::Array<juce::File> InstallLocations::getResourceFolders (juce::File const& binaryFile)
{
    juce::Array<juce::File> folders;
    folders.add (getResourceFolder (binaryFile));

    auto path = binaryFile;
    for (int level = 0; level < mostLinkLevels; ++level)
    {
        path = readLink (path);
        if (path == juce::File())
            break;

        folders.addIfNotAlreadyThere (getResourceFolder (path));
    }

    return folders;
}

} // namespace velmo
