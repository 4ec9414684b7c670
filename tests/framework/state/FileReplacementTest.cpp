#include "framework/state/FileReplacement.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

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

TEST (FileReplacementNameTest, ANameGivenAsBytesIsCutAtTheEndOfACharacterOrElseByAByte)
{
    // A name as the file system holds it need not be UTF-8 (Latin-1 "café" has its "é" as the one
    // byte 0xe9): such bytes are cut one at a time, while whole UTF-8 characters are cut whole,
    // and a byte that belongs to no character before one is cut alone.
    struct Case { char const* what; std::string name; std::string extension; std::string kept; };
    auto const times = [] (std::string const& piece, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    constexpr size_t longest = 255;
    constexpr size_t tail = 5 + 8;   // "_temp" and eight hexadecimal digits
    for (auto const& row : { Case { "a short Latin-1 name", "caf\xe9", ".wav", "caf\xe9" },
                             Case { "a Latin-1 name of 255 bytes", times ("\xe9", 251), ".wav", times ("\xe9", 238) },
                             Case { "two-byte characters", times ("\xc3\xa9", 125), ".wav", times ("\xc3\xa9", 119) },
                             Case { "three-byte characters", times ("\xe2\x82\xac", 83), ".wav", times ("\xe2\x82\xac", 79) },
                             Case { "a stray continuation byte last", times ("a", 235) + "\xe2\x82\xac\x80", ".wav",
                                    times ("a", 235) + "\xe2\x82\xac" },
                             Case { "a character cut short last", times ("a", 237) + "\xe2\x82", ".wav", times ("a", 237) + "\xe2" } })
    {
        auto const name = velmo::FileReplacement::temporarySiblingName (row.name + row.extension, longest, {});
        EXPECT_LE (name.size(), longest) << row.what;
        EXPECT_EQ (name.size(), row.kept.size() + tail + row.extension.size()) << row.what;
        EXPECT_EQ (name.substr (0, row.kept.size() + 5), row.kept + "_temp") << row.what;
        EXPECT_EQ (name.substr (name.size() - row.extension.size()), row.extension) << row.what;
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
