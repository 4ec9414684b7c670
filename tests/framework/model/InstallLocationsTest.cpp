/*
 * Checks how InstallLocations maps a loaded binary's path to the folders that hold its resources.
 * getResourceFolder works from the path text alone. getResourceFolders also follows symbolic links
 * from the binary, listing the bundle as loaded first and then the folder of each link target.
 * ofLoadedBinary applies this to the running program. The link test builds real files in a fresh
 * temporary folder and deletes it at the end.
 */
#include "framework/model/InstallLocations.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using velmo::InstallLocations;

TEST (InstallLocations, TheResourceFolderOfEachKindOfBundle)
{
    juce::File const root ("/opt/plugins");

    struct Case { char const* binary; char const* folder; };
    // A binary in an architecture folder ending in "-linux" under "Contents" maps to
    // "Contents/Resources". The other rows map to the folder the binary sits in, so the last row,
    // which has "-linux" but no "Contents", stays in "bin/x86_64-linux".
    Case const cases[] = {
        { "Nerova2.vst3/Contents/x86_64-linux/Nerova2.so", "Nerova2.vst3/Contents/Resources" },
        { "Nerova2.vst3/Contents/aarch64-linux/Nerova2.so", "Nerova2.vst3/Contents/Resources" },
        { "Nerova2.lv2/libNerova2.so", "Nerova2.lv2" },
        { "Standalone/Nerova2", "Standalone" },
        { "bin/x86_64-linux/Nerova2", "bin/x86_64-linux" },   // "-linux" outside a "Contents" folder is no VST3 bundle
    };

    for (auto const& c : cases)
        EXPECT_EQ (InstallLocations::getResourceFolder (root.getChildFile (c.binary)), root.getChildFile (c.folder)) << c.binary;
}

TEST (InstallLocations, TheBundleAsLoadedComesBeforeTheBundlesAlongItsLinks)
{
    auto const root = velmo::test::uniqueTempFolder ("install-locations");
    auto const store = root.getChildFile ("usr/lib/velmo");
    ASSERT_TRUE (store.createDirectory().wasOk());
    store.getChildFile ("libNerova2.so").replaceWithText ("library");

    // A relative link to a link to the library.
    auto const bundle = root.getChildFile ("home/.lv2/Nerova2.lv2");
    ASSERT_TRUE (bundle.createDirectory().wasOk());
    // The chain runs from the bundle's library, through an absolute link to store/current.so, to a
    // relative link resolved against store. Both hops end in store, so store is listed once, after
    // the bundle.
    ASSERT_EQ (0, ::symlink ("libNerova2.so", store.getChildFile ("current.so").getFullPathName().toRawUTF8()));
    ASSERT_EQ (0, ::symlink (store.getChildFile ("current.so").getFullPathName().toRawUTF8(),
                             bundle.getChildFile ("libNerova2.so").getFullPathName().toRawUTF8()));

    EXPECT_EQ (InstallLocations::getResourceFolders (bundle.getChildFile ("libNerova2.so")),
               (juce::Array<juce::File> { bundle, store }));

    // Not a link: its own bundle only.
    EXPECT_EQ (InstallLocations::getResourceFolders (store.getChildFile ("libNerova2.so")), (juce::Array<juce::File> { store }));

    // A loop of links ends.
    ASSERT_EQ (0, ::symlink ("b.so", root.getChildFile ("a.so").getFullPathName().toRawUTF8()));
    // a.so and b.so point at each other, so following them never reaches a file. The expected
    // result is only the folder of the starting link.
    ASSERT_EQ (0, ::symlink ("a.so", root.getChildFile ("b.so").getFullPathName().toRawUTF8()));
    EXPECT_EQ (InstallLocations::getResourceFolders (root.getChildFile ("a.so")), (juce::Array<juce::File> { root }));

    root.deleteRecursively();
}

TEST (InstallLocations, ThisProgramIsItsOwnBundle)
{
    auto const locations = InstallLocations::ofLoadedBinary();
    ASSERT_FALSE (locations.bundleFolders.isEmpty());
    // The test program itself is the loaded binary. /proc/self/exe is resolved through its link so
    // that the comparison uses the real file's folder.
    EXPECT_EQ (locations.bundleFolders.getFirst(), juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory());
    EXPECT_EQ (locations.commonFolder, juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory));
}
