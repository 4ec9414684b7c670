// End-to-end tests of the render tool's paths. A name whose bytes are not UTF-8 (Latin-1 from an
// old archive, a lone continuation byte, overlong forms) is the name of a file like any other, as
// the input, the output, the preset, a --set value or the working folder: the tool uses exactly
// those bytes, shows each byte that is not UTF-8 as U+FFFD, never takes an overlong "C0 AE C0 AE"
// for "..", and a refused run leaves everything as it was. The working folder may also be longer
// than PATH_MAX. Every file here is made, read and removed by its bytes, through descriptors:
// JUCE's paths and folder walks must not see these names.

#include "tools/RenderToolSupport.h"

#include "engine/NerovaProcessor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace velmo::test::render;
using velmo::test::ByteRun;
using velmo::test::ByteToolResult;

/** A name of the table: its bytes, and how a message shows them. */
struct Name
{
    std::string label;
    std::string bytes;
    std::string shown;
};

std::string replacements (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xef\xbf\xbd";   // U+FFFD
    return text;
}

/** Each name short, and followed by 200 bytes (with an extension, still within NAME_MAX). */
std::vector<Name> tableOfNames()
{
    std::vector<Name> const shortNames {
        { "Latin-1 a-grave (E0)", "\xe0", replacements (1) },
        { "Latin-1 A-grave (C0)", "\xc0", replacements (1) },
        { "Latin-1 eth (F0)", "\xf0", replacements (1) },
        { "a lone 80", "\x80", replacements (1) },
        { "an overlong NUL (C0 80)", "\xc0\x80", replacements (2) },
        { "an overlong .. (C0 AE C0 AE)", "\xc0\xae\xc0\xae", replacements (4) },
    };
    std::vector<Name> names;
    std::string const tail (200, 'n');
    for (auto const& name : shortNames)
    {
        names.push_back (name);
        names.push_back ({ name.label + " and 200 bytes", name.bytes + tail, name.shown + tail });
    }
    return names;
}

//==================================================================================================
// Files by their bytes, relative to an open folder.

int openFolderAt (int folder, std::string const& name)
{
    return ::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string readAt (int folder, std::string const& name)
{
    std::string content;
    auto const descriptor = ::openat (folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "(missing)";
    char buffer[65536];
    for (ssize_t got; (got = ::read (descriptor, buffer, sizeof (buffer))) > 0;)
        content.append (buffer, (size_t) got);
    ::close (descriptor);
    return content;
}

bool writeAt (int folder, std::string const& name, std::string const& content)
{
    auto const descriptor = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    auto const written = ::write (descriptor, content.data(), content.size()) == (ssize_t) content.size();
    return ::close (descriptor) == 0 && written;
}

/** Visits every entry of an open folder with its type; the walk goes on below folders first when asked. */
void forEachEntryAt (int folder, std::function<void (std::string const&, bool isFolder)> const& visit)
{
    auto const copy = ::dup (folder);
    auto* const listing = copy >= 0 ? ::fdopendir (copy) : nullptr;
    if (listing == nullptr)
    {
        if (copy >= 0)
            ::close (copy);
        return;
    }
    ::rewinddir (listing);   // the copy shares the folder's read position with every earlier walk
    std::vector<std::pair<std::string, bool>> entries;
    while (auto const* entry = ::readdir (listing))
    {
        std::string const name = entry->d_name;
        struct stat info {};
        if (name != "." && name != ".." && ::fstatat (folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            entries.emplace_back (name, S_ISDIR (info.st_mode));
    }
    ::closedir (listing);
    for (auto const& [name, isFolder] : entries)
        visit (name, isFolder);
}

/** Everything below an open folder: each file's relative path with its size and a hash of its
    bytes, each folder's with a "/".
*/
std::map<std::string, std::string> snapshotAt (int folder, std::string const& prefix = {})
{
    std::map<std::string, std::string> entries;
    forEachEntryAt (folder, [&] (std::string const& name, bool isFolder)
    {
        if (isFolder)
        {
            entries[prefix + name + "/"] = "folder";
            auto const inner = openFolderAt (folder, name);
            auto const below = snapshotAt (inner, prefix + name + "/");
            entries.insert (below.begin(), below.end());
            ::close (inner);
            return;
        }
        auto const content = readAt (folder, name);
        entries[prefix + name] = std::to_string (content.size()) + " bytes, hash " + std::to_string (std::hash<std::string> {} (content));
    });
    return entries;
}

void removeInsideAt (int folder)
{
    forEachEntryAt (folder, [folder] (std::string const& name, bool isFolder)
    {
        if (isFolder)
        {
            auto const inner = openFolderAt (folder, name);
            removeInsideAt (inner);
            ::close (inner);
        }
        ::unlinkat (folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0);
    });
}

/** Removes a folder and all it holds, by bytes, whatever the names below it. */
void removeFolder (std::string const& path)
{
    auto const folder = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    removeInsideAt (folder);
    ::close (folder);
    ::rmdir (path.c_str());
}

juce::AudioBuffer<float> makeSound (int numSamples)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    juce::AudioBuffer<float> sound (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            sound.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (c + 1) * i / sampleRate)
                                       + noise (random));
    return sound;
}

//==================================================================================================

/** The tool runs in `place`, which holds in.wav and preset.xml; the folder above it holds
    keep.wav and keep.xml, an audio file and a preset that "C0 AE C0 AE" taken for ".." would reach.
    ref.wav and ref-preset.wav are what the tool renders from in.wav without and with the preset.
*/
class RenderPathTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A run that failed before may have left names that JUCE's own removal must not walk.
        auto const* test = testing::UnitTest::GetInstance()->current_test_info();
        removeFolder (juce::File (VELMO_TEST_BINARY_DIR).getChildFile ("render-tool").getChildFile (test->name())
                          .getFullPathName().toStdString());

        root = testFolder();
        rootPath = root.getFullPathName().toStdString();
        auto const input = root.getChildFile ("place/in.wav");
        ASSERT_TRUE (input.getParentDirectory().createDirectory());
        // As the system tells the working folder: through any symbolic link on the way.
        char resolved[PATH_MAX];
        ASSERT_NE (::realpath ((rootPath + "/place").c_str(), resolved), nullptr);
        placePath = resolved;
        writeFile (input, makeSound ((int) (0.4 * sampleRate)), 16);
        ASSERT_TRUE (input.copyFileTo (root.getChildFile ("keep.wav")));

        auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
        processor->setParameterValue (velmo::audio::NerovaProcessor::enableReverbIndex, 1.0f, nullptr, false);
        processor->setParameterValue (velmo::audio::NerovaProcessor::reverbTimeIndex, 0.5f, nullptr, false);
        ASSERT_TRUE (processor->createPresetXml ("Byte names")->writeTo (root.getChildFile ("place/preset.xml")));
        ASSERT_TRUE (root.getChildFile ("place/preset.xml").copyFileTo (root.getChildFile ("keep.xml")));

        auto const reference = runTool ({ "--quiet", input.getFullPathName(), root.getChildFile ("ref.wav").getFullPathName() });
        ASSERT_EQ (reference.exitCode, 0) << reference.output;
        auto const withPreset = runTool ({ "--quiet", "--preset", root.getChildFile ("place/preset.xml").getFullPathName(),
                                           input.getFullPathName(), root.getChildFile ("ref-preset.wav").getFullPathName() });
        ASSERT_EQ (withPreset.exitCode, 0) << withPreset.output;

        rootFolder = ::open (rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        place = ::open (placePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE (rootFolder, 0);
        ASSERT_GE (place, 0);
        rendered = readAt (rootFolder, "ref.wav");
        renderedWithPreset = readAt (rootFolder, "ref-preset.wav");
        ASSERT_GT (rendered.size(), 70000u);
        ASSERT_NE (rendered, renderedWithPreset);   // the preset changes what is heard
    }

    void TearDown() override
    {
        if (place >= 0)
            ::close (place);
        if (rootFolder >= 0)
            ::close (rootFolder);
        // JUCE then removes the folder of a passed test: nothing in it may be named by bytes.
        removeFolder (rootPath);
    }

    /** Runs the tool quietly with these arguments in the folder open as `folder` (place when -1). */
    ByteToolResult run (std::vector<std::string> arguments, int folder = -1) const
    {
        arguments.insert (arguments.begin(), { VELMO_RENDER_TOOL, "--quiet" });
        ByteRun byteRun;
        byteRun.commandLine = arguments;
        byteRun.workingFolder = folder >= 0 ? folder : place;
        byteRun.timeoutMs = 60000;
        return velmo::test::runProgramWithBytes (byteRun);
    }

    /** Checks a refused run: its exit code and message, and that it changed nothing at all. */
    void expectRefusedWithoutATrace (ByteToolResult const& result, int exitCode, std::string const& message,
                                     Name const& name, std::map<std::string, std::string> const& before) const
    {
        EXPECT_EQ (result.exitCode, exitCode) << name.label << "\n" << result.output;
        EXPECT_NE (result.output.find ("nerova-render: " + message), std::string::npos)
            << name.label << "\nexpected: " << message << "\nprinted: " << result.output;
        EXPECT_EQ (result.output.find (name.bytes), std::string::npos) << name.label << ": its bytes are printed as they are";
        EXPECT_EQ (snapshotAt (rootFolder), before) << name.label;
    }

    juce::File root;
    std::string rootPath;
    std::string placePath;
    int rootFolder = -1;
    int place = -1;
    std::string rendered;             // in.wav rendered
    std::string renderedWithPreset;   // in.wav rendered with preset.xml
};

TEST_F (RenderPathTest, AnOutputNamedByBytesIsWrittenUnderThoseBytesAndAMissingFolderOfThatNameIsNoParent)
{
    for (auto const& name : tableOfNames())
    {
        auto const before = snapshotAt (rootFolder);

        // As a file's name, and as the name of a folder that exists.
        ASSERT_EQ (::mkdirat (place, name.bytes.c_str(), 0777), 0) << name.label;
        for (auto const& output : { name.bytes + ".wav", name.bytes + "/out.wav" })
        {
            auto const result = run ({ "in.wav", output });
            EXPECT_EQ (result.exitCode, 0) << name.label << "\n" << result.output;
            auto expected = before;
            expected["place/" + name.bytes + "/"] = "folder";
            expected["place/" + output] = snapshotAt (rootFolder)["ref.wav"];
            EXPECT_EQ (snapshotAt (rootFolder), expected) << name.label << ": " << output;   // nothing else, no temporary
            EXPECT_TRUE (readAt (place, output) == rendered) << name.label;
            ::unlinkat (place, output.c_str(), 0);
        }
        ::unlinkat (place, name.bytes.c_str(), AT_REMOVEDIR);

        // A folder of that name that does not exist: "C0 AE C0 AE/keep.wav" is no "../keep.wav".
        auto const result = run ({ "in.wav", name.bytes + "/keep.wav" });
        expectRefusedWithoutATrace (result, 1, "Cannot write " + placePath + "/" + name.shown + "/keep.wav: no such folder", name, before);
    }
}

TEST_F (RenderPathTest, AnInputOrPresetNamedByBytesIsReadUnderThoseBytesAndAMissingFolderOfThatNameIsNoParent)
{
    // The file one folder up, which "C0 AE C0 AE/" taken for "../" would read, must not be read:
    // the run is refused before the output's temporary file is made.
    struct Role
    {
        char const* label;
        char const* copied;   // in place, copied under the name
        char const* extension;
        std::function<std::vector<std::string> (std::string const&)> arguments;
        std::string const& expected;   // what is rendered
        char const* refusal;           // the missing file's message, before its path
        char const* keptAbove;         // the file one folder up
    };
    std::vector<Role> const roles {
        { "input", "in.wav", ".wav", [] (std::string const& file) { return std::vector<std::string> { file, "out.wav" }; },
          rendered, "Cannot read ", "keep.wav" },
        { "preset", "preset.xml", ".xml",
          [] (std::string const& file) { return std::vector<std::string> { "--preset", file, "in.wav", "out.wav" }; },
          renderedWithPreset, "Cannot read the preset ", "keep.xml" },
    };

    for (auto const& role : roles)
    {
        for (auto name : tableOfNames())
        {
            name.label = std::string (role.label) + ", " + name.label;
            auto const before = snapshotAt (rootFolder);
            auto const file = name.bytes + role.extension;
            ASSERT_TRUE (writeAt (place, file, readAt (place, role.copied))) << name.label;

            auto result = run (role.arguments (file));
            EXPECT_EQ (result.exitCode, 0) << name.label << "\n" << result.output;
            EXPECT_TRUE (readAt (place, "out.wav") == role.expected) << name.label;
            ::unlinkat (place, "out.wav", 0);
            ::unlinkat (place, file.c_str(), 0);
            EXPECT_EQ (snapshotAt (rootFolder), before) << name.label;

            result = run (role.arguments (name.bytes + "/" + role.keptAbove));
            expectRefusedWithoutATrace (result, 1, role.refusal + placePath + "/" + name.shown + "/" + role.keptAbove + ": no such file",
                                        name, before);
        }
    }
}

TEST_F (RenderPathTest, ASettingWithBytesThatAreNotUtf8IsRefusedWithoutATrace)
{
    for (auto const& name : tableOfNames())
    {
        auto const before = snapshotAt (rootFolder);
        expectRefusedWithoutATrace (run ({ "--set", "Reverb time=" + name.bytes, "in.wav", "out.wav" }), 2,
                                    "\"" + name.shown + "\" is not a value of \"Reverb time\"", name, before);
        expectRefusedWithoutATrace (run ({ "--set=" + name.bytes + "=1", "in.wav", "out.wav" }), 2,
                                    "Unknown parameter \"" + name.shown + "\" (see --list-parameters)", name, before);
        expectRefusedWithoutATrace (run ({ "--set", name.bytes, "in.wav", "out.wav" }), 2,
                                    "Expected \"<parameter>=<value>\" after --set, not \"" + name.shown + "\"", name, before);
    }
}

TEST_F (RenderPathTest, ARunInsideAFolderNamedByBytesWorksAndShowsItsPathAsText)
{
    for (auto const& name : tableOfNames())
    {
        auto const before = snapshotAt (rootFolder);
        ASSERT_EQ (::mkdirat (place, name.bytes.c_str(), 0777), 0) << name.label;
        auto const inside = openFolderAt (place, name.bytes);
        ASSERT_GE (inside, 0) << name.label;

        auto result = run ({ "--preset", "../preset.xml", "../in.wav", "out.wav" }, inside);
        EXPECT_EQ (result.exitCode, 0) << name.label << "\n" << result.output;
        EXPECT_TRUE (readAt (inside, "out.wav") == renderedWithPreset) << name.label;
        ::unlinkat (inside, "out.wav", 0);

        auto expected = before;
        expected["place/" + name.bytes + "/"] = "folder";
        result = run ({ "../in.wav", "missing/out.wav" }, inside);
        expectRefusedWithoutATrace (result, 1, "Cannot write " + placePath + "/" + name.shown + "/missing/out.wav: no such folder",
                                    name, expected);

        ::close (inside);
        ::unlinkat (place, name.bytes.c_str(), AT_REMOVEDIR);
    }
}

TEST_F (RenderPathTest, ARunInsideAFolderWhosePathIsLongerThanPathMaxWorks)
{
    // 22 folders of 200 bytes: a path of over 4,400 bytes, which no path-based call takes.
    std::string const step (200, 'd');
    std::vector<int> chain { place };
    std::string shownPath = placePath;
    for (int depth = 0; depth < 22; ++depth)
    {
        ASSERT_EQ (::mkdirat (chain.back(), step.c_str(), 0777), 0);
        chain.push_back (openFolderAt (chain.back(), step));
        ASSERT_GE (chain.back(), 0);
        shownPath += "/" + step;
    }
    ASSERT_GT (shownPath.size(), (size_t) PATH_MAX);
    auto const deepest = chain.back();
    ASSERT_TRUE (writeAt (deepest, "in.wav", readAt (place, "in.wav")));
    ASSERT_TRUE (writeAt (deepest, "preset.xml", readAt (place, "preset.xml")));

    auto result = run ({ "--preset", "preset.xml", "in.wav", "out.wav" }, deepest);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (readAt (deepest, "out.wav") == renderedWithPreset);

    // Where it fails, the message names the whole path.
    result = run ({ "in.wav", "missing/out.wav" }, deepest);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_NE (result.output.find ("Cannot write " + shownPath + "/missing/out.wav: no such folder"), std::string::npos)
        << result.output.substr (0, 300);

    auto const snapshot = snapshotAt (deepest);
    EXPECT_EQ (snapshot.size(), 3u);   // in.wav, preset.xml, out.wav: no temporary file
    for (auto const folder : chain)
        if (folder != place)
            ::close (folder);
}
} // namespace
