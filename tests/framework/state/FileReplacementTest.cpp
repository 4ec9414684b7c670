#include "framework/state/FileReplacement.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class FileReplacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("file-replacement");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (FileReplacementTest, EveryNameThatFitsTheFolderCanBeReplaced)
{
    // The temporary sibling's name is longer than the file's own: where the two together pass
    // the folder's limit (255 bytes here), the sibling's name is shortened, never the file's.
    struct Case { char const* what; juce::String name; };
    auto const repeated = [] (juce::String const& piece, int times)
    {
        juce::String text;
        for (int i = 0; i < times; ++i)
            text << piece;
        return text;
    };
    for (auto const& row : { Case { "short", "preset.xml" },
                             Case { "243 bytes", repeated ("a", 239) + ".xml" },
                             Case { "255 bytes", repeated ("b", 251) + ".xml" },
                             Case { "two-byte characters, 254 bytes", repeated (juce::String::fromUTF8 ("\xc3\xa9"), 125) + ".xml" },
                             Case { "three-byte characters, 253 bytes", repeated (juce::String::fromUTF8 ("\xe2\x82\xac"), 83) + ".xml" } })
    {
        auto const target = folder.getChildFile (row.name);
        for (auto const* content : { "first", "second" })
        {
            auto const written = velmo::FileReplacement::write (target, content, std::strlen (content));
            EXPECT_TRUE (written.wasOk()) << row.what << ": " << written.getErrorMessage();
            EXPECT_EQ (target.loadFileAsString(), juce::String (content)) << row.what;
        }
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
            << row.what;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").size(), 0) << row.what;
        target.deleteFile();
    }
}

TEST_F (FileReplacementTest, AFailureGivesTheSystemsReasonAndLeavesNothing)
{
    auto const regularFile = folder.getChildFile ("file");
    ASSERT_TRUE (regularFile.replaceWithText ("x"));
    auto const tooLong = folder.getChildFile (juce::String::repeatedString ("c", 256));

    struct Case { char const* what; juce::File target; char const* reason; };
    for (auto const& row : { Case { "a folder under a regular file", regularFile.getChildFile ("preset.xml"), "Not a directory" },
                             Case { "a name longer than the folder takes", tooLong, "File name too long" } })
    {
        auto const written = velmo::FileReplacement::write (row.target, "x", 1);
        EXPECT_TRUE (written.failed()) << row.what;
        EXPECT_EQ (written.getErrorMessage(), juce::String (row.reason)) << row.what;
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*_temp*").size(), 0);
    EXPECT_EQ (regularFile.loadFileAsString(), "x");
}
} // namespace
