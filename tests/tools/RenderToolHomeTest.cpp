// The render tool leaves the home folder alone, as the README says: a render in an empty home
// folder (HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME inside it) leaves it empty.

#include "support/UniqueTempFolder.h"
#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

TEST (RenderToolHome, ARenderWritesNothingIntoTheHomeFolder)
{
    auto const place = velmo::test::uniqueTempFolder ("render-home");
    auto const home = place.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    auto const output = place.getChildFile ("out.wav");

    auto const result = velmo::test::runProgram (
        { "/usr/bin/env", "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getFullPathName() + "/.config",
          "XDG_CACHE_HOME=" + home.getFullPathName() + "/.cache", VELMO_RENDER_TOOL,
          juce::File (VELMO_SOURCE_DIR).getChildFile ("examples/reverberant-phrase.wav").getFullPathName(),
          output.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (output.existsAsFile());

    juce::StringArray names;
    for (auto const& f : home.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (home));
    EXPECT_TRUE (names.isEmpty()) << names.joinIntoString (", ");

    place.deleteRecursively();
}
