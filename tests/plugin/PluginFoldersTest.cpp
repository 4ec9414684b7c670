#include "support/UniqueTempFolder.h"
#include "plugin/PluginFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using velmo::PluginFolders;

TEST (PluginFolders, FactoryPresetsInsideTheBundles)
{
    auto const root = velmo::test::uniqueTempFolder ("velmo-bundles");

    auto const vst3 = root.getChildFile ("Nerova2.vst3/Contents/x86_64-linux/Nerova2.so");
    auto const lv2 = root.getChildFile ("Nerova2.lv2/libNerova2.so");
    auto const standalone = root.getChildFile ("Standalone/Nerova2");

    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (vst3, "Nerova 2"), root.getChildFile ("Nerova2.vst3/Contents/Resources/Presets"));
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (lv2, "Nerova 2"), root.getChildFile ("Nerova2.lv2/Presets"));
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (standalone, "Nerova 2"), root.getChildFile ("Standalone/Presets"));

    // A folder named after the product, with "Presets" inside, is used when it exists.
    auto const inner = root.getChildFile ("Nerova2.vst3/Contents/Resources/Presets/Nerova 2/Presets");
    ASSERT_TRUE (inner.createDirectory().wasOk());
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (vst3, "Nerova 2"), inner);
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (vst3, "Nerova:2"), inner);   // a colon names the folder with a blank
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (vst3, "Other"), root.getChildFile ("Nerova2.vst3/Contents/Resources/Presets"));

    root.deleteRecursively();
}

TEST (PluginFolders, UserPresetsUnderTheConfigurationFolder)
{
    auto const configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    EXPECT_EQ (PluginFolders::getUserPresetFolder ("Velmo", "Nerova 2"), juce::File (configHome).getChildFile ("Velmo/Nerova 2/Presets"));
}

namespace
{
/** A symbolic link at link pointing to target (a path text, relative or absolute). */
bool makeLink (juce::File const& link, juce::String const& target)
{
    link.getParentDirectory().createDirectory();
    return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** An LV2 bundle with a preset folder and a library file of its own. */
juce::File makeBundle (juce::File const& folder)
{
    folder.getChildFile ("Presets").createDirectory();
    folder.getChildFile ("manifest.ttl").replaceWithText ("");
    return folder;
}
} // namespace

TEST (PluginFolders, FactoryPresetsOfTheBundleTheHostLoaded)
{
    auto const root = velmo::test::uniqueTempFolder ("velmo-linked-bundles");
    auto const store = root.getChildFile ("usr/lib/velmo");
    store.createDirectory();
    store.getChildFile ("libNerova2.so").replaceWithText ("library");

    // A packaged install: the bundle's library is a link into a folder without presets.
    auto const packaged = makeBundle (root.getChildFile ("usr/lib/lv2/Nerova2.lv2"));
    ASSERT_TRUE (makeLink (packaged.getChildFile ("libNerova2.so"), store.getChildFile ("libNerova2.so").getFullPathName()));
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (packaged.getChildFile ("libNerova2.so"), "Nerova 2"),
               packaged.getChildFile ("Presets"));

    // A user's bundle folder that is a link to the whole bundle somewhere else.
    auto const real = makeBundle (root.getChildFile ("opt/Nerova2.lv2"));
    real.getChildFile ("libNerova2.so").replaceWithText ("library");
    ASSERT_TRUE (makeLink (root.getChildFile ("home/.lv2/Nerova2.lv2"), real.getFullPathName()));
    auto const viaLinkedBundle = PluginFolders::getFactoryPresetFolder (root.getChildFile ("home/.lv2/Nerova2.lv2/libNerova2.so"), "Nerova 2");
    EXPECT_EQ (viaLinkedBundle, root.getChildFile ("home/.lv2/Nerova2.lv2/Presets"));
    EXPECT_TRUE (viaLinkedBundle.isDirectory());

    // Two relative links in a row out of the bundle.
    auto const twoLevels = makeBundle (root.getChildFile ("usr/local/lib/lv2/Nerova2.lv2"));
    ASSERT_TRUE (makeLink (root.getChildFile ("usr/lib/velmo/current.so"), "libNerova2.so"));
    ASSERT_TRUE (makeLink (twoLevels.getChildFile ("libNerova2.so"), "../../../../lib/velmo/current.so"));
    ASSERT_TRUE (twoLevels.getChildFile ("libNerova2.so").existsAsFile()) << "the chain must resolve";
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (twoLevels.getChildFile ("libNerova2.so"), "Nerova 2"),
               twoLevels.getChildFile ("Presets"));

    // A host that loads a link outside any bundle finds the bundle along the links, relative
    // ones taken from their own folder.
    ASSERT_TRUE (makeLink (root.getChildFile ("bin/plugins/nerova.so"), "../../opt/Nerova2.lv2/libNerova2.so"));
    EXPECT_EQ (PluginFolders::getFactoryPresetFolder (root.getChildFile ("bin/plugins/nerova.so"), "Nerova 2"),
               real.getChildFile ("Presets"));

    root.deleteRecursively();
}

TEST (PluginFolders, TheLoadedBinaryIsNamedAsItWasLoaded)
{
    // In this test program the code lies in the program itself.
    auto const loaded = PluginFolders::getLoadedBinaryFile();
    EXPECT_TRUE (loaded.existsAsFile()) << loaded.getFullPathName();
    EXPECT_EQ (loaded.getFileName(), juce::File ("/proc/self/exe").getLinkedTarget().getFileName());
}

TEST (PluginFolders, ConfigurationFolderFollowsXdgConfigHomeWhenAbsolute)
{
    auto const saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    auto const home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Row { char const* value; juce::File expected; };
    Row const rows[] = {
        { "/tmp/velmo-elsewhere/config", juce::File ("/tmp/velmo-elsewhere/config") },
        { "relative/config", home.getChildFile (".config") },
        { "", home.getChildFile (".config") },
    };

    for (auto const& row : rows)
    {
        ::setenv ("XDG_CONFIG_HOME", row.value, 1);
        EXPECT_EQ (PluginFolders::getUserConfigurationFolder(), row.expected) << row.value;
        EXPECT_EQ (PluginFolders::getUserPresetFolder ("Velmo", "Nerova 2"), row.expected.getChildFile ("Velmo/Nerova 2/Presets"));
    }

    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}
