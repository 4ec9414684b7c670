#include "support/UniqueTempFolder.h"
#include "plugin/PluginFolders.h"

#include <gtest/gtest.h>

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
