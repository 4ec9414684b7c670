#include "framework/state/FileReplacement.h"
#include "support/NonUtf8Names.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

struct stat statusOf (juce::File const& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info;
}

/** A group other than the process's own that this process may give its files: any group for
    root, else one of its supplementary groups; -1 when there is none.
*/
gid_t anotherGroup()
{
    if (::geteuid() == 0)
        return ::getegid() == 4242 ? 4243 : 4242;

    std::vector<gid_t> groups ((size_t) ::getgroups (0, nullptr) + 1);
    auto const count = ::getgroups ((int) groups.size(), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[(size_t) i] != ::getegid())
            return groups[(size_t) i];
    return (gid_t) -1;
}

/** Sets a file's times back by seconds. */
void ageBy (std::string const& path, int seconds)
{
    struct timeval times[2] {};
    ::gettimeofday (&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::lutimes (path.c_str(), times);
}

void ageBy (juce::File const& file, int seconds)
{
    ageBy (file.getFullPathName().toStdString(), seconds);
}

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

// A file shared with a group (user:studio 640) stays shared when it is replaced: the group would
// otherwise become the user's own and the other members lose read access.
TEST_F (FileReplacementTest, AReplacedFileKeepsItsGroupAndMode)
{
    auto const group = anotherGroup();
    if (group == (gid_t) -1)
        GTEST_SKIP() << "the user is in no other group";

    auto const target = folder.getChildFile ("shared.xml");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, group), 0);
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    auto const written = velmo::FileReplacement::write (target, "new", 3);
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (statusOf (target).st_gid, group);
    EXPECT_EQ (statusOf (target).st_mode & 07777, 0640u);
}

// A group the user may not give a file (the old file was made by someone else's process) is
// refused by the system: the file is replaced all the same, with the user's own group, and the
// mode is still kept. Run as the user "nobody" in a child, as root may give any group.
TEST_F (FileReplacementTest, AGroupTheUserMayNotGiveIsLeftAndTheFileStillReplaced)
{
    auto const* nobody = ::getpwnam ("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root to become another user";

    auto const target = folder.getChildFile ("shared.xml");
    ASSERT_TRUE (target.replaceWithText ("old"));
    auto const foreignGroup = nobody->pw_gid == 0 ? (gid_t) 1 : (gid_t) 0;
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), nobody->pw_uid, foreignGroup), 0);
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    auto const child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        auto const ok = ::setgroups (0, nullptr) == 0 && ::setgid (nobody->pw_gid) == 0 && ::setuid (nobody->pw_uid) == 0
                        && velmo::FileReplacement::write (target, "new", 3).wasOk();
        ::_exit (ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);

    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (statusOf (target).st_gid, nobody->pw_gid);
    EXPECT_EQ (statusOf (target).st_mode & 07777, 0640u);
}

// Saves killed half-way leave their temporary files; a later start removes those of this program
// (its own names and the ones JUCE's writer made beside them), owned by the user and untouched for
// a minute, and nothing else.
TEST_F (FileReplacementTest, TemporariesLeftByKilledSavesAreRemovedAndNothingElse)
{
    struct Case { char const* what; juce::String name; bool removed; int age = 120; bool otherOwner = false; bool link = false; };
    std::vector<Case> const cases {
        { "own temporary", ".Nerova2_temp0123abcd.prop", true },
        { "JUCE's beside the own", ".Nerova2_temp0123abcd_temp5f3.prop", true },
        { "JUCE's with eight digits", ".Nerova2_tempffffffff_temp89abcdef.prop", true },
        { "written a moment ago", ".Nerova2_temp00000001.prop", false, 5 },
        { "another user's", ".Nerova2_temp00000002.prop", false, 120, true },
        { "a symbolic link", ".Nerova2_temp00000003.prop", false, 120, false, true },
        { "not hidden", "Nerova2_temp00000004.prop", false },
        { "seven digits", ".Nerova2_temp0000005.prop", false },
        { "capital digits", ".Nerova2_temp0000ABCD.prop", false },
        { "another extension", ".Nerova2_temp00000006.xml", false },
        { "another file's", ".Other_temp00000007.prop", false },
        { "a user's file", ".Nerova2_temp00000008.prop.bak", false },
        { "the settings", "Nerova2.prop", false },
    };
    auto const* nobody = ::getpwnam ("nobody");
    for (auto const& row : cases)
    {
        auto const file = folder.getChildFile (row.name);
        if (row.link)
            ASSERT_EQ (::symlink ("/dev/null", file.getFullPathName().toRawUTF8()), 0);
        else
            ASSERT_TRUE (file.replaceWithText ("x"));
        if (row.otherOwner)
        {
            if (::geteuid() != 0 || nobody == nullptr)
                continue;
            ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ageBy (file, row.age);
    }

    velmo::FileReplacement::removeLeftTemporaries (folder.getChildFile ("Nerova2.prop"));

    for (auto const& row : cases)
    {
        if (! row.otherOwner || (::geteuid() == 0 && nobody != nullptr))
        {
            EXPECT_EQ (! folder.getChildFile (row.name).existsAsFile() && ! folder.getChildFile (row.name).isSymbolicLink(), row.removed)
                << row.what;
        }
    }

    // The Standalone's file: a name with blanks and a longer extension.
    auto const standalone = folder.getChildFile (".Velmo Nerova 2_temp0a1b2c3d.settings");
    auto const nested = folder.getChildFile (".Velmo Nerova 2_temp0a1b2c3d_temp77.settings");
    for (auto const& file : { standalone, nested })
    {
        ASSERT_TRUE (file.replaceWithText ("x"));
        ageBy (file, 120);
    }
    velmo::FileReplacement::removeLeftTemporaries (folder.getChildFile ("Velmo Nerova 2.settings"));
    EXPECT_FALSE (standalone.exists());
    EXPECT_FALSE (nested.exists());
}
} // namespace

// A settings folder holding names that are not UTF-8 is swept by the names' bytes: none of them is
// touched, also where the name differs from a temporary of ours only by such bytes, while a
// leftover temporary beside them goes.
TEST_F (FileReplacementTest, TheSweepLeavesNamesThatAreNotUtf8Alone)
{
    auto const folderPath = folder.getFullPathName().toStdString();
    std::vector<std::string> names;
    for (auto const& name : velmo::test::nonUtf8Names())
        for (auto const& form : { name.bytes, "." + name.bytes + "_temp0a1b2c3d.prop", ".Nerova2_temp0a1b2c3d" + name.bytes + ".prop",
                                  ".Nerova2" + name.bytes + "_temp0a1b2c3d.prop" })
            names.push_back (form);

    for (auto const& name : names)
    {
        ASSERT_TRUE (velmo::test::writeFileNamedByBytes (folderPath + "/" + name, name));
        ageBy (folderPath + "/" + name, 120);
    }
    auto const leftover = folder.getChildFile (".Nerova2_temp0a1b2c3d.prop");
    ASSERT_TRUE (leftover.replaceWithText ("x"));
    ageBy (leftover, 120);

    EXPECT_EQ (velmo::FileReplacement::removeLeftTemporaries (folder.getChildFile ("Nerova2.prop")), 1);

    EXPECT_FALSE (leftover.exists());
    for (auto const& name : names)
    {
        std::ifstream kept (folderPath + "/" + name, std::ios::binary);
        std::string const content ((std::istreambuf_iterator<char> (kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ (content, name) << juce::String::fromUTF8 (name.data(), (int) name.size());
    }
    velmo::test::removeFolderByBytes (folderPath);
}
