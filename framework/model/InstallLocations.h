#pragma once

#include <juce_core/juce_core.h>

namespace velmo
{
/** Where the files installed with the plug-in are looked for: the resource folders of the bundle
    the host loaded, then the system-wide folder.

    A bundle's resource folder is "Contents/Resources" of a VST3 bundle (whose binary sits in
    "Contents/<architecture>-linux") and the folder of the binary for an LV2 bundle and for the
    Standalone program. The factory presets ("Presets"), the translations ("Localization") and the
    help pages ("Help/<code>") lie there. A binary that is a symbolic link (as packages install it)
    has the bundle it was loaded from first, then the bundles around each link target in turn, so
    a bundle whose library is a link into another folder still finds its own files.

    The system-wide folder is the common application data folder, under which the company's
    folder holds one folder per product (see ProductNames).

    Threading: any thread; reads the file system.
*/
struct InstallLocations
{
    /** The resource folders of the loaded bundle, the one the host loaded first. */
    juce::Array<juce::File> bundleFolders;

    /** The system-wide base folder (the common application data folder). */
    juce::File commonFolder;

    /** The bundle this code was loaded from and the common application data folder. */
    static InstallLocations ofLoadedBinary();

    /** The binary this code was loaded from, by the path the host loaded it with (links are not
        followed): the plug-in's library, or the program for the Standalone.
    */
    static juce::File getLoadedBinaryFile();

    /** The resource folder of the bundle around a binary path, whether or not it exists. */
    static juce::File getResourceFolder (juce::File const& binaryFile);

    /** The resource folders for a binary: the bundle around the path as given, then, while the
        binary is a symbolic link, the bundle around each link target (a target relative to the
        folder of its link), nearest first. A chain of links is followed at most 16 levels deep.
    */
    static juce::Array<juce::File> getResourceFolders (juce::File const& binaryFile);
};

} // namespace velmo
