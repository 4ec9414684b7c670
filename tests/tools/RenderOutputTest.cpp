// End-to-end tests of the render tool's output: it is complete or it is not there, it never
// replaces the input, and a refused or stopped render leaves an earlier output as it was and no
// temporary file.

#include "tools/RenderToolSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace velmo::test::render;

constexpr char const* earlierOutput = "the earlier output";

/** A tone over noise, the same on every run. */
juce::AudioBuffer<float> makeSound (int numChannels, int numSamples)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    juce::AudioBuffer<float> sound (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            sound.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (c + 1) * i / sampleRate)
                                       + noise (random));
    return sound;
}

juce::MemoryBlock contentOf (juce::File const& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content;
}

juce::Array<juce::File> temporaryFiles (juce::File const& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*_temp*");
}

/** Waits until a signal sent to the process is no longer pending: its handler has run (or the
    process has ended). Gives up after a few seconds.
*/
void waitUntilDelivered (pid_t pid, int signal)
{
    auto const deadline = juce::Time::getMillisecondCounter() + 5000;
    auto const status = juce::File ("/proc/" + juce::String ((int) pid) + "/status");
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        juce::StringArray lines;
        lines.addLines (status.loadFileAsString());
        bool stillPending = false;
        for (auto const& line : lines)
            if (line.startsWith ("ShdPnd:"))
                stillPending = ((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0;
        if (! stillPending)
            return;
        std::this_thread::yield();
    }
}

/** The names in a folder as the bytes the file system holds (JUCE's listing reads them as UTF-8). */
std::set<std::string> namesIn (std::string const& folder)
{
    std::set<std::string> names;
    if (auto* const listing = ::opendir (folder.c_str()))
    {
        while (auto const* entry = ::readdir (listing))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                names.insert (entry->d_name);
        ::closedir (listing);
    }
    return names;
}

/** A file's bytes, by a path that need not be UTF-8. */
std::string bytesOf (std::string const& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

class RenderOutputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = testFolder();
        files = folder.getChildFile ("files");
        ASSERT_TRUE (files.createDirectory());
        input = files.getChildFile ("in.wav");
        writeFile (input, makeSound (2, (int) (1.15 * sampleRate)), 16);   // 220,844 bytes
    }

    juce::File folder;
    juce::File files;   // what the tool may touch; logs lie outside it
    juce::File input;
};
} // namespace

TEST_F (RenderOutputTest, AWriteBeyondTheFileSizeLimitFailsWithNoOutputAndTheEarlierOneKept)
{
    // Each format is first rendered without a limit; then with a file-size limit from far below
    // to just below that size (the last bytes are lost: at the header, in the last frames, at the
    // close) the render must fail and leave the earlier output and no temporary file, and from
    // that size up it must write the very same file. The limit's signal (SIGXFSZ) is ignored, or
    // at its default as "ulimit -f" in a shell leaves it, which would end the tool on the spot.
    struct Case { char const* name; char const* option; };
    for (auto const& row : { Case { "out.wav", nullptr }, Case { "out.flac", nullptr }, Case { "float.wav", "--float" } })
    {
        auto const output = files.getChildFile (row.name);
        auto const log = folder.getChildFile ("log.txt");
        juce::StringArray commandLine { VELMO_RENDER_TOOL, "--quiet" };
        if (row.option != nullptr)
            commandLine.add (row.option);
        commandLine.addArray ({ input.getFullPathName(), output.getFullPathName() });

        juce::StringArray names ({ "in.wav", row.name });
        names.sort (false);
        auto const expectedFiles = names.joinIntoString (" ");

        output.deleteFile();
        auto const unlimited = velmo::test::runProgram (commandLine);
        ASSERT_EQ (unlimited.exitCode, 0) << row.name << "\n" << unlimited.output;
        auto const complete = contentOf (output);
        auto const size = (juce::int64) complete.getSize();
        ASSERT_GT (size, 60000) << row.name;

        for (auto const below : { 40000, 30000, 4096, 1000, 100, 2, 1 })
        {
            for (auto const sizeSignalIgnored : { true, false })
            {
                ASSERT_TRUE (output.replaceWithText (earlierOutput));
                auto const limit = size - below;
                auto const result = velmo::test::runProgramWithFileSizeLimit (commandLine, log, limit, sizeSignalIgnored);
                auto const what = juce::String (row.name) + " with a limit of " + juce::String (limit) + " bytes, SIGXFSZ "
                                  + (sizeSignalIgnored ? "ignored" : "at its default") + "\n" + result.output;
                EXPECT_EQ (result.exitCode, 1) << what;
                EXPECT_TRUE (result.output.contains ("Cannot write " + output.getFullPathName() + ": disk full?")) << what;
                EXPECT_EQ (output.loadFileAsString(), earlierOutput) << what;
                EXPECT_EQ (velmo::test::listFolder (files).joinIntoString (" "), expectedFiles) << what;
            }
        }

        for (auto const above : { (juce::int64) 0, (juce::int64) 1, size })
        {
            ASSERT_TRUE (output.replaceWithText (earlierOutput));
            auto const limit = size + above;
            auto const result = velmo::test::runProgramWithFileSizeLimit (commandLine, log, limit);
            auto const what = juce::String (row.name) + " with a limit of " + juce::String (limit) + " bytes\n" + result.output;
            EXPECT_EQ (result.exitCode, 0) << what;
            EXPECT_TRUE (contentOf (output) == complete) << what;
            EXPECT_EQ (velmo::test::listFolder (files).joinIntoString (" "), expectedFiles) << what;
        }
        output.deleteFile();
    }
}

TEST_F (RenderOutputTest, AnOutputThatIsTheInputByAnotherPathIsRefused)
{
    // Through a linked folder, a symbolic link to the file, a hard link and a detour in the path,
    // the output names the input itself: refused, and the input and its folder stay as they were.
    auto const linkedFolder = folder.getChildFile ("linked");
    ASSERT_EQ (::symlink (files.getFullPathName().toRawUTF8(), linkedFolder.getFullPathName().toRawUTF8()), 0);
    auto const symbolicLink = files.getChildFile ("symbolic.wav");
    ASSERT_EQ (::symlink ("in.wav", symbolicLink.getFullPathName().toRawUTF8()), 0);
    auto const hardLink = files.getChildFile ("hard.wav");
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);

    auto const original = contentOf (input);
    auto const before = velmo::test::listFolder (files);
    for (auto const& output : { linkedFolder.getChildFile ("in.wav").getFullPathName(), symbolicLink.getFullPathName(),
                                hardLink.getFullPathName(), files.getFullPathName() + "/../files/in.wav" })
    {
        auto const result = runTool ({ "--quiet", input.getFullPathName(), output });
        EXPECT_EQ (result.exitCode, 2) << output << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("The output must not overwrite the input")) << output << "\n" << result.output;
        EXPECT_TRUE (contentOf (input) == original) << output;
        EXPECT_EQ (velmo::test::listFolder (files), before) << output;
        EXPECT_TRUE (symbolicLink.isSymbolicLink()) << output;
    }

    // The input named through the linked folder, the output by its own path: the same file too.
    auto const result = runTool ({ "--quiet", linkedFolder.getChildFile ("in.wav").getFullPathName(), input.getFullPathName() });
    EXPECT_EQ (result.exitCode, 2) << result.output;
    EXPECT_TRUE (contentOf (input) == original);
}

TEST_F (RenderOutputTest, AnOutputPathThatNamesAFolderIsRefused)
{
    // A path ending in "/" (or "/.") names a folder, whether or not a file of that name exists:
    // nothing is written under the name without the slash.
    ASSERT_TRUE (files.getChildFile ("existing.wav").replaceWithText (earlierOutput));
    auto const before = velmo::test::listFolder (files);
    struct Case { juce::String output; juce::String message; };
    auto const path = files.getFullPathName();
    for (auto const& row : { Case { path + "/x.wav/", path + "/x.wav/: it names a folder; give the output file's name" },
                             Case { path + "/existing.wav/", path + "/existing.wav/: it names a folder" },
                             Case { path + "/x.wav/.", path + "/x.wav/.: it names a folder" } })
    {
        auto const result = runTool ({ "--quiet", input.getFullPathName(), row.output });
        EXPECT_EQ (result.exitCode, 2) << row.output << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("Cannot write " + row.message)) << row.output << "\n" << result.output;
        EXPECT_EQ (velmo::test::listFolder (files), before) << row.output;
        EXPECT_EQ (files.getChildFile ("existing.wav").loadFileAsString(), earlierOutput) << row.output;
    }
}

TEST_F (RenderOutputTest, AnExistingOutputTheUserMayNotWriteIsRefusedAsCpRefusesIt)
{
    // The folder lets anyone replace files in it, but the earlier output is read-only: like cp, the
    // tool refuses to replace it. Root may write any file, so as root the tool runs as "nobody".
    // A render of a writable output first shows that this user can render here at all.
    juce::StringArray asUser;
    if (::geteuid() == 0)
    {
        if (! juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "running as root without setpriv to run the tool as an unprivileged user";
        asUser = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    }
    ASSERT_EQ (::chmod (files.getFullPathName().toRawUTF8(), 0777), 0);

    auto const run = [&] (juce::File const& output)
    {
        auto commandLine = asUser;
        commandLine.addArray ({ VELMO_RENDER_TOOL, "--quiet", input.getFullPathName(), output.getFullPathName() });
        return velmo::test::runProgram (commandLine);
    };

    auto const writable = files.getChildFile ("writable.wav");
    ASSERT_TRUE (writable.replaceWithText (earlierOutput));
    ASSERT_EQ (::chmod (writable.getFullPathName().toRawUTF8(), 0666), 0);
    auto const control = run (writable);
    if (control.exitCode != 0 && ! asUser.isEmpty())
        GTEST_SKIP() << "the unprivileged user cannot run the tool here (a folder above is closed to it): "
                     << control.output;
    ASSERT_EQ (control.exitCode, 0) << control.output;
    ASSERT_GT (readFile (writable).buffer.getNumSamples(), 0);

    auto const readOnly = files.getChildFile ("read-only.wav");
    ASSERT_TRUE (readOnly.replaceWithText (earlierOutput));
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
    auto const before = velmo::test::listFolder (files);
    auto const result = run (readOnly);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("Cannot write " + readOnly.getFullPathName() + ": no permission")) << result.output;
    EXPECT_EQ (readOnly.loadFileAsString(), earlierOutput);
    EXPECT_EQ (velmo::test::listFolder (files), before);
}

TEST_F (RenderOutputTest, ASecondSignalOrSigquitLeavesNoTemporaryFile)
{
    // Three minutes of sound render long enough for the signals to land while the render runs:
    // they are sent as soon as the temporary output exists, the second as soon as the first has
    // been taken, so that it comes while the render is stopping. Ctrl-\ (SIGQUIT) stops it as the
    // others do.
    auto const longInput = files.getChildFile ("long.wav");
    writeFile (longInput, makeSound (2, (int) (180.0 * sampleRate)), 16);
    auto const output = files.getChildFile ("long-out.wav");
    auto const log = folder.getChildFile ("long-out.log");

    struct Case { std::vector<int> signals; char const* name; int exitCode; };
    std::vector<Case> const cases { { { SIGINT, SIGINT }, "SIGINT", 130 },
                                    { { SIGTERM, SIGTERM }, "SIGTERM", 143 },
                                    { { SIGQUIT }, "SIGQUIT", 131 },
                                    { { SIGQUIT, SIGQUIT }, "SIGQUIT", 131 } };
    for (auto const& row : cases)
    {
        ASSERT_TRUE (output.replaceWithText (earlierOutput));
        for (auto const& stale : temporaryFiles (files))
            stale.deleteFile();   // what an earlier row may have left must not be taken for this one's

        auto const pid = velmo::test::startProgram ({ VELMO_RENDER_TOOL, "--quiet", longInput.getFullPathName(),
                                                      output.getFullPathName() }, log);
        ASSERT_GT (pid, 0);

        int exitCode = -1;
        ASSERT_TRUE (waitForTemporaryFile (files, "long-out_temp*", pid, exitCode)) << row.name << "\n" << log.loadFileAsString();

        for (auto const signal : row.signals)
        {
            ::kill (pid, signal);
            waitUntilDelivered (pid, signal);   // the next one comes while the render stops
        }
        ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));
        auto const printed = log.loadFileAsString();
        auto const what = juce::String (row.name) + " x" + juce::String ((int) row.signals.size()) + "\n" + printed;

        EXPECT_EQ (exitCode, row.exitCode) << what;
        EXPECT_TRUE (temporaryFiles (files).isEmpty()) << what;
        EXPECT_EQ (output.loadFileAsString(), earlierOutput) << what;
        EXPECT_TRUE (printed.contains ("Interrupted")) << what;
        EXPECT_TRUE (printed.contains (row.name)) << what;
    }
    longInput.deleteFile();
}

// The stop signals go to the render's own thread only: every other thread of the tool (the
// processor's update worker) keeps them blocked. A second signal ends the program at once, and
// one taken by the worker, or landing while the worker has ended but is not yet joined, would
// end it with that thread never joined. Read from the threads' signal masks while a long render
// runs; then a signal stops it as usual.
TEST_F (RenderOutputTest, OnlyTheRenderThreadTakesTheStopSignals)
{
    auto const longInput = files.getChildFile ("long.wav");
    writeFile (longInput, makeSound (2, (int) (180.0 * sampleRate)), 16);
    auto const output = files.getChildFile ("long-out.wav");
    auto const log = folder.getChildFile ("long-out.log");

    auto const pid = velmo::test::startProgram ({ VELMO_RENDER_TOOL, "--quiet", longInput.getFullPathName(),
                                                  output.getFullPathName() }, log);
    ASSERT_GT (pid, 0);
    int exitCode = -1;
    ASSERT_TRUE (waitForTemporaryFile (files, "long-out_temp*", pid, exitCode)) << log.loadFileAsString();

    // The blocked signals of each thread but the first, once the worker has started.
    auto const tasks = juce::File ("/proc/" + juce::String ((int) pid) + "/task");
    std::map<juce::String, juce::uint64> blockedByThread;
    auto const deadline = juce::Time::getMillisecondCounter() + 10000;
    while (blockedByThread.empty() && juce::Time::getMillisecondCounter() < deadline)
    {
        for (auto const& task : tasks.findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getFileName() == juce::String ((int) pid))
                continue;
            juce::StringArray lines;
            lines.addLines (task.getChildFile ("status").loadFileAsString());
            for (auto const& line : lines)
                if (line.startsWith ("SigBlk:"))
                    blockedByThread[task.getFileName()] = (juce::uint64) line.fromFirstOccurrenceOf (":", false, false)
                                                                              .trim().getHexValue64();
        }
        std::this_thread::yield();
    }
    ASSERT_FALSE (blockedByThread.empty()) << "the render started no thread within ten seconds";

    for (auto const& [thread, blocked] : blockedByThread)
        for (auto const signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            EXPECT_TRUE (((blocked >> (signal - 1)) & 1) != 0)
                << "thread " << thread << " takes signal " << signal << " (blocked: " << juce::String::toHexString ((juce::int64) blocked) << ")";

    ::kill (pid, SIGINT);
    ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));
    EXPECT_EQ (exitCode, 130) << log.loadFileAsString();
    EXPECT_TRUE (temporaryFiles (files).isEmpty());
    EXPECT_FALSE (output.exists());
    longInput.deleteFile();
}

TEST_F (RenderOutputTest, AFailedMoveIntoPlaceIsReportedAndLeavesWhatIsThere)
{
    // While the render runs, a folder with a file in it takes the output's name: the finished
    // render cannot be put in its place. The tool says why, removes its temporary file and leaves
    // the folder and its file as they are.
    auto const longInput = files.getChildFile ("long.wav");
    writeFile (longInput, makeSound (2, (int) (30.0 * sampleRate)), 16);
    auto const output = files.getChildFile ("out.wav");
    auto const log = folder.getChildFile ("out.log");
    ASSERT_TRUE (output.replaceWithText (earlierOutput));

    auto const pid = velmo::test::startProgram ({ VELMO_RENDER_TOOL, "--quiet", longInput.getFullPathName(),
                                                  output.getFullPathName() }, log);
    ASSERT_GT (pid, 0);
    int exitCode = -1;
    ASSERT_TRUE (waitForTemporaryFile (files, "out_temp*", pid, exitCode)) << log.loadFileAsString();
    ASSERT_TRUE (output.deleteFile());
    ASSERT_TRUE (output.createDirectory());
    ASSERT_TRUE (output.getChildFile ("kept.txt").replaceWithText (earlierOutput));
    ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));

    auto const printed = log.loadFileAsString();
    EXPECT_EQ (exitCode, 1) << printed;
    EXPECT_TRUE (printed.contains ("Cannot write " + output.getFullPathName() + ": is a directory")) << printed;
    EXPECT_TRUE (temporaryFiles (files).isEmpty());
    EXPECT_EQ (output.getChildFile ("kept.txt").loadFileAsString(), earlierOutput);
    longInput.deleteFile();
}

TEST_F (RenderOutputTest, AClosedPipeFailsTheRenderAsAFailedWriteDoes)
{
    // The tool's messages go to a pipe whose reader goes away, as a "| tee" does that the
    // terminal's Ctrl-C ends along with the tool: while the render runs (with or without a signal
    // to the tool), or before it starts. A write to the closed pipe must not end the tool on the
    // spot with its temporary file left behind: the render fails as on any failed write, with no
    // temporary file, the earlier output as it was, a non-zero exit, and its message where it can
    // still be written (the report's failure on stderr when only stdout is closed).
    auto const longInput = files.getChildFile ("long.wav");
    writeFile (longInput, makeSound (2, (int) (180.0 * sampleRate)), 16);
    auto const output = files.getChildFile ("out.wav");
    auto const log = folder.getChildFile ("out.log");
    auto const expectedFiles = juce::String ("in.wav long.wav out.wav");

    struct Case
    {
        char const* name;
        juce::StringArray options;
        bool whileRunning;   // the reader goes while the render runs (long input), else before it starts
        int signal;          // sent to the tool first, when not 0
        bool onlyStdout;     // stderr goes to the log
        int exitCode;
        char const* message;   // in the log, when not null
    };
    std::vector<Case> const cases {
        { "the progress line's reader goes", {}, true, 0, false, 1, nullptr },
        { "Ctrl-C ends the tool and the reader", {}, true, SIGINT, false, 130, nullptr },
        { "Ctrl-C ends the quiet tool and the reader", { "--quiet" }, true, SIGINT, false, 130, nullptr },
        { "a notice to a closed pipe", { "--quiet", "--set", "ER mode=Enabled" }, false, 0, false, 1, nullptr },
        { "the report to a closed pipe", { "--quiet", "--report", "--set", "Estimate reverb time=On" }, false, 0, true, 1,
          "Cannot write the report to the standard output: broken pipe; " },
    };

    for (auto const& row : cases)
    {
        ASSERT_TRUE (output.replaceWithText (earlierOutput));
        for (auto const& stale : temporaryFiles (files))
            stale.deleteFile();   // what an earlier row may have left must not be taken for this one's

        juce::StringArray commandLine { VELMO_RENDER_TOOL };
        commandLine.addArray (row.options);
        commandLine.addArray ({ (row.whileRunning ? longInput : input).getFullPathName(), output.getFullPathName() });

        int ends[2] = { -1, -1 };
        ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
        if (! row.whileRunning)
            ::close (ends[0]);
        auto const logDescriptor = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (logDescriptor, 0);
        auto const pid = velmo::test::startProgramWithOutputs (commandLine, ends[1], row.onlyStdout ? logDescriptor : ends[1]);
        ::close (ends[1]);
        ::close (logDescriptor);
        ASSERT_GT (pid, 0);

        int exitCode = -1;
        if (row.whileRunning)
        {
            auto const started = waitForTemporaryFile (files, "out_temp*", pid, exitCode);
            if (row.signal != 0)
            {
                ::kill (pid, row.signal);
                waitUntilDelivered (pid, row.signal);
            }
            ::close (ends[0]);
            ASSERT_TRUE (started) << row.name;
        }
        ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));
        auto const printed = log.loadFileAsString();
        auto const what = juce::String (row.name) + "\n" + printed;

        EXPECT_EQ (exitCode, row.exitCode) << what;
        if (row.message != nullptr)
        {
            EXPECT_TRUE (printed.contains (row.message + output.getFullPathName() + " was not written")) << what;
        }
        EXPECT_EQ (output.loadFileAsString(), earlierOutput) << what;
        EXPECT_EQ (velmo::test::listFolder (files).joinIntoString (" "), expectedFiles) << what;
    }
    longInput.deleteFile();
}

TEST_F (RenderOutputTest, AnOutputWhoseNameFitsTheFolderIsWritten)
{
    // Names up to the folder's longest (255 bytes here), also of characters of several bytes: the
    // temporary file's name must fit where the output's does. A longer name is refused with the
    // system's reason, before anything is made.
    auto const named = [] (char const* character, int count)
    {
        return juce::String::repeatedString (juce::String::fromUTF8 (character), count) + ".wav";
    };
    struct Case { juce::String name; int exitCode; char const* message; };
    std::vector<Case> const cases {
        { named ("a", 196), 0, nullptr },          // 200 bytes
        { named ("a", 239), 0, nullptr },          // 243
        { named ("a", 246), 0, nullptr },          // 250
        { named ("a", 251), 0, nullptr },          // 255
        { named ("\xc3\xa9", 125), 0, nullptr },   // "é": 254
        { named ("\xe2\x82\xac", 83), 0, nullptr },   // "€": 253
        { named ("a", 252), 1, "file name too long" },   // 256
    };

    for (auto const& row : cases)
    {
        auto const output = files.getChildFile (row.name);
        auto const bytes = (int) row.name.getNumBytesAsUTF8();
        auto const result = runTool ({ "--quiet", input.getFullPathName(), output.getFullPathName() });
        auto const what = juce::String (bytes) + " bytes\n" + result.output;
        EXPECT_EQ (result.exitCode, row.exitCode) << what;
        if (row.exitCode == 0)
        {
            EXPECT_EQ (readFile (output).buffer.getNumSamples(), (int) (1.15 * sampleRate)) << what;
            EXPECT_EQ (velmo::test::listFolder (files).size(), 2) << what;
        }
        else
        {
            EXPECT_TRUE (result.output.contains (juce::String ("Cannot write ") + output.getFullPathName() + ": " + row.message)) << what;
            EXPECT_EQ (velmo::test::listFolder (files).joinIntoString (" "), "in.wav") << what;
        }
        output.deleteFile();
    }
}

TEST_F (RenderOutputTest, AReplacedOutputKeepsItsPermissionBitsAndANewOneHasTheUmasks)
{
    // A replaced output keeps who may read and write it, whatever the umask; a new one has the
    // bits the umask leaves of 0666, as cp and sox give it.
    auto const output = files.getChildFile ("out.wav");
    auto const runUnderUmask = [&] (char const* umask)
    {
        return velmo::test::runProgram ({ "/bin/sh", "-c", juce::String ("umask ") + umask + "; exec \"$0\" \"$@\"",
                                          VELMO_RENDER_TOOL, "--quiet", input.getFullPathName(), output.getFullPathName() });
    };
    auto const modeOf = [] (juce::File const& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };

    struct Case { int existingMode; char const* umask; int mode; };   // existingMode -1: no output yet
    for (auto const& row : { Case { 0600, "022", 0600 }, Case { 0640, "022", 0640 }, Case { 0664, "077", 0664 },
                             Case { 0755, "022", 0755 }, Case { -1, "022", 0644 }, Case { -1, "002", 0664 },
                             Case { -1, "077", 0600 } })
    {
        output.deleteFile();
        if (row.existingMode >= 0)
        {
            ASSERT_TRUE (output.replaceWithText (earlierOutput));
            ASSERT_EQ (::chmod (output.getFullPathName().toRawUTF8(), (mode_t) row.existingMode), 0);
        }
        auto const result = runUnderUmask (row.umask);
        auto const octal = [] (int mode) { return mode < 0 ? juce::String ("none") : juce::String::formatted ("%03o", mode); };
        auto const what = "earlier output " + octal (row.existingMode) + ", umask " + row.umask + ": mode " + octal (modeOf (output))
                          + "\n" + result.output;
        ASSERT_EQ (result.exitCode, 0) << what;
        EXPECT_GT (readFile (output).buffer.getNumSamples(), 0) << what;
        EXPECT_EQ (modeOf (output), row.mode) << what;
    }
}

TEST_F (RenderOutputTest, ALinkAsTheOutputIsReplacedByAFileAndWhatItLinksToStays)
{
    // As the README says: an output that is a symbolic link becomes a regular file (with the
    // permission bits of the file it pointed to), the file it pointed to stays as it was, and
    // another hard link to the output keeps the earlier contents.
    auto const pointedTo = files.getChildFile ("pointed-to.wav");
    ASSERT_TRUE (pointedTo.replaceWithText (earlierOutput));
    ASSERT_EQ (::chmod (pointedTo.getFullPathName().toRawUTF8(), 0600), 0);
    auto const symbolicLink = files.getChildFile ("symbolic.wav");
    ASSERT_EQ (::symlink ("pointed-to.wav", symbolicLink.getFullPathName().toRawUTF8()), 0);

    auto const result = runTool ({ "--quiet", input.getFullPathName(), symbolicLink.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    struct stat info {};
    ASSERT_EQ (::lstat (symbolicLink.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ ((int) (info.st_mode & 0777), 0600);
    EXPECT_GT (readFile (symbolicLink).buffer.getNumSamples(), 0);
    EXPECT_EQ (pointedTo.loadFileAsString(), earlierOutput);

    auto const output = files.getChildFile ("out.wav");
    auto const otherLink = files.getChildFile ("other-link.wav");
    ASSERT_TRUE (output.replaceWithText (earlierOutput));
    ASSERT_EQ (::link (output.getFullPathName().toRawUTF8(), otherLink.getFullPathName().toRawUTF8()), 0);
    auto const second = runTool ({ "--quiet", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_GT (readFile (output).buffer.getNumSamples(), 0);
    EXPECT_EQ (otherLink.loadFileAsString(), earlierOutput);
}

TEST_F (RenderOutputTest, AClosedStandardDescriptorLeavesTheOutputAsANormalRunWritesIt)
{
    // Started with stdin, stdout or stderr closed (as a service or a careless wrapper starts it),
    // the tool must not let its output take the free descriptor: a warning or the progress line
    // meant for stderr would be written into the audio. Each run must give the very file a normal
    // run gives. A report for a closed stdout still fails the render, as it did.
    auto const cut = files.getChildFile ("cut.wav");   // announces more than it holds: a warning
    {
        auto bytes = contentOf (input);
        auto const data = findName (bytes, "data");
        ASSERT_GT (data, 0);
        auto const size = juce::ByteOrder::littleEndianInt (static_cast<char const*> (bytes.getData()) + data + 4);
        ASSERT_TRUE (cut.replaceWithData (withLittleEndianInt (bytes, data + 4, size + 4000).getData(), bytes.getSize()));
    }
    auto const longInput = files.getChildFile ("long.wav");   // long enough for a progress line
    writeFile (longInput, makeSound (2, (int) (21.0 * sampleRate)), 16);
    auto const output = files.getChildFile ("out.wav");
    auto const reference = folder.getChildFile ("reference.wav");
    auto const log = folder.getChildFile ("log.txt");
    constexpr juce::int64 addressSpace = juce::int64 (512) << 20;

    struct Case
    {
        char const* name;
        juce::File in;
        juce::StringArray options;
        int closed;
        int exitCode;
        char const* message;   // printed, when not null
    };
    std::vector<Case> const cases {
        { "stderr closed, a warning", cut, {}, 2, 0, nullptr },
        { "stderr closed, the progress line", longInput, {}, 2, 0, nullptr },
        { "stderr closed, a float output", cut, { "--float" }, 2, 0, nullptr },
        { "stdout closed", cut, {}, 1, 0, nullptr },
        { "stdin closed", cut, {}, 0, 0, nullptr },
        { "stdout closed, a report", input, { "--report", "--set", "Estimate reverb time=On" }, 1, 1,
          "Cannot write the report to the standard output: bad file descriptor; " },
    };

    for (auto const& row : cases)
    {
        auto const run = [&] (juce::File const& out, int closed)
        {
            juce::StringArray commandLine { VELMO_RENDER_TOOL };
            commandLine.addArray (row.options);
            commandLine.addArray ({ row.in.getFullPathName(), out.getFullPathName() });
            return velmo::test::runProgramWithinMemory (commandLine, log, 60000, addressSpace, closed);
        };

        auto const normal = run (reference, -1);
        ASSERT_EQ (normal.exitCode, 0) << row.name << "\n" << normal.output;

        output.deleteFile();
        auto const result = run (output, row.closed);
        auto const what = juce::String (row.name) + "\n" + result.output;
        EXPECT_EQ (result.exitCode, row.exitCode) << what;
        if (row.exitCode == 0)
        {
            EXPECT_TRUE (contentOf (output) == contentOf (reference)) << what;
        }
        else
        {
            EXPECT_FALSE (output.exists()) << what;
        }
        if (row.message != nullptr)
        {
            EXPECT_TRUE (result.output.contains (row.message + output.getFullPathName() + " was not written")) << what;
        }
        EXPECT_TRUE (temporaryFiles (files).isEmpty()) << what;
    }
}

TEST_F (RenderOutputTest, AnOutputNameThatIsNotUtf8IsWrittenUnderItsBytes)
{
    // A name in Latin-1 ("café" with its "é" as the single byte 0xe9), of the output or of its
    // folder, is the name of a file as any other: the output is written under those bytes, as cp
    // and sox write it, with the extension it has. A name the folder only just takes still gets a
    // temporary file whose name fits.
    auto const reference = files.getChildFile ("reference.wav");
    auto const normal = runTool ({ "--quiet", input.getFullPathName(), reference.getFullPathName() });
    ASSERT_EQ (normal.exitCode, 0) << normal.output;
    auto const expected = bytesOf (reference.getFullPathName().toStdString());

    auto const place = files.getFullPathName().toStdString();
    auto const latin1Folder = place + "/caf\xe9";
    ASSERT_EQ (::mkdir (latin1Folder.c_str(), 0777), 0);

    struct Case { char const* name; std::string folder; std::string file; };
    std::vector<Case> const cases {
        { "a Latin-1 name", place, "caf\xe9.wav" },
        { "a Latin-1 folder", latin1Folder, "out.wav" },
        { "a Latin-1 name the folder only just takes", place, std::string (251, '\xe9') + ".wav" },   // 255 bytes
        { "a Latin-1 FLAC", place, "caf\xe9.flac" },
    };

    for (auto const& row : cases)
    {
        auto const path = row.folder + "/" + row.file;
        velmo::test::ByteRun run;   // a juce::String must not be made from these bytes
        run.commandLine = { VELMO_RENDER_TOOL, "--quiet", input.getFullPathName().toStdString(), path };
        auto const result = velmo::test::runProgramWithBytes (run);
        EXPECT_EQ (result.exitCode, 0) << row.name << "\n" << result.output;
        if (row.file.find (".flac") == std::string::npos)
        {
            EXPECT_TRUE (bytesOf (path) == expected) << row.name;
        }
        else
        {
            auto const copy = files.getChildFile ("copy.flac");   // JUCE's reader takes a UTF-8 name
            ASSERT_TRUE (copy.replaceWithData (bytesOf (path).data(), bytesOf (path).size())) << row.name;
            EXPECT_EQ (readFile (copy).buffer.getNumSamples(), (int) (1.15 * sampleRate)) << row.name;
            copy.deleteFile();
        }
        auto expectedNames = row.folder == place ? std::set<std::string> { "in.wav", "reference.wav", "caf\xe9" }
                                                 : std::set<std::string> {};
        expectedNames.insert (row.file);
        EXPECT_EQ (namesIn (row.folder), expectedNames) << row.name;   // no temporary file
        ::unlink (path.c_str());
    }
    ::rmdir (latin1Folder.c_str());   // before JUCE's walk removes the test's folder
}

TEST_F (RenderOutputTest, AnOutputFolderMovedAwayDuringTheRenderKeepsNoTemporaryFile)
{
    // The output's folder is moved elsewhere while the render runs: the render fails (or a signal
    // stops it), and its temporary file, which went along with the folder, must not stay there.
    // Where another folder has taken the old one's place, the output is written there, at the
    // path given. The tool is held at a fixed point of the render: its stderr is a pipe filled up
    // beforehand, so that its first progress line waits until the test reads the pipe.
    auto const longInput = files.getChildFile ("long.wav");
    writeFile (longInput, makeSound (2, (int) (21.0 * sampleRate)), 16);
    auto const outputFolder = files.getChildFile ("out-folder");
    auto const output = outputFolder.getChildFile ("out.wav");
    auto const moved = folder.getChildFile ("moved");
    auto const log = folder.getChildFile ("out.log");

    struct Case
    {
        char const* name;
        std::vector<int> signals;   // sent once the folder is moved
        bool newFolder;             // another folder is made in the old one's place
        int exitCode;
        char const* message;        // printed, when not null
    };
    std::vector<Case> const cases {
        { "the render ends", {}, false, 1, ": no such file or directory" },
        { "Ctrl-C", { SIGINT }, false, 130, " was not written" },
        { "Ctrl-C twice", { SIGINT, SIGINT }, false, 130, "Interrupted again by SIGINT" },
        { "another folder in its place", {}, true, 0, nullptr },
    };

    for (auto const& row : cases)
    {
        moved.deleteRecursively();
        outputFolder.deleteRecursively();
        ASSERT_TRUE (outputFolder.createDirectory());
        ASSERT_TRUE (output.replaceWithText (earlierOutput));

        // A full pipe: the tool's first write to it waits until the test reads.
        int ends[2] = { -1, -1 };
        ASSERT_EQ (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK), 0);
        std::vector<char> const filling (4096, 'x');
        while (::write (ends[1], filling.data(), filling.size()) > 0) {}
        while (::write (ends[1], filling.data(), 1) > 0) {}
        ASSERT_EQ (::fcntl (ends[1], F_SETFL, 0), 0);
        ASSERT_EQ (::fcntl (ends[0], F_SETFL, 0), 0);
        auto const logDescriptor = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (logDescriptor, 0);
        auto const pid = velmo::test::startProgramWithOutputs ({ VELMO_RENDER_TOOL, longInput.getFullPathName(),
                                                                 output.getFullPathName() }, logDescriptor, ends[1]);
        ::close (ends[1]);
        ::close (logDescriptor);
        ASSERT_GT (pid, 0);

        int exitCode = -1;
        auto const started = waitForTemporaryFile (outputFolder, "out_temp*", pid, exitCode);
        auto const movedAway = started && outputFolder.moveFileTo (moved);
        if (movedAway && row.newFolder)
            outputFolder.createDirectory();
        for (auto const signal : movedAway ? row.signals : std::vector<int> {})
        {
            ::kill (pid, signal);
            waitUntilDelivered (pid, signal);
        }

        std::string printed;
        char buffer[4096];
        for (ssize_t got; (got = ::read (ends[0], buffer, sizeof (buffer))) != 0;)
            if (got > 0)
                printed.append (buffer, (size_t) got);
            else if (errno != EINTR)
                break;
        ::close (ends[0]);
        ASSERT_TRUE (velmo::test::programHasEnded (pid, exitCode, true));
        auto const messages = printed.find ("nerova-render");   // after the pipe's filling and the progress line
        auto const what = juce::String (row.name) + "\n" + juce::String (messages == std::string::npos ? std::string() : printed.substr (messages));
        ASSERT_TRUE (started) << what;
        ASSERT_TRUE (movedAway) << what;

        EXPECT_EQ (exitCode, row.exitCode) << what;
        if (row.message != nullptr)
        {
            EXPECT_TRUE (juce::String (printed).contains (row.message)) << what;
        }
        EXPECT_EQ (velmo::test::listFolder (moved).joinIntoString (" "), "out.wav") << what;
        EXPECT_EQ (moved.getChildFile ("out.wav").loadFileAsString(), earlierOutput) << what;
        if (row.newFolder)
        {
            EXPECT_EQ (readFile (output).buffer.getNumSamples(), (int) (21.0 * sampleRate)) << what;
            EXPECT_EQ (velmo::test::listFolder (outputFolder).joinIntoString (" "), "out.wav") << what;
        }
        else
        {
            EXPECT_FALSE (outputFolder.exists()) << what;
        }
    }
    longInput.deleteFile();
}

TEST_F (RenderOutputTest, AStandardOutputOrADiskThatTakesNothingFailsTheRunWithTheReason)
{
    // What the user asked for that cannot be written ends with exit 1 and why: the usage and the
    // parameter list on a standard output that is full or closed, as the report does, and an output
    // on a disk that takes not even its header, in either format, as a disk that fills later does.
    auto const full = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (full, 0);
    auto const listing = folder.getChildFile ("listing.txt");
    auto const listingOutput = ::open (listing.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (listingOutput, 0);
    auto const in = input.getFullPathName().toStdString();
    auto const out = [this] (char const* name) { return files.getChildFile (name).getFullPathName().toStdString(); };

    using Output = velmo::test::ByteRun::StandardOutput;
    struct Case
    {
        char const* name;
        std::vector<std::string> arguments;
        Output standardOutput;
        int givenOutput;
        juce::int64 fileSizeLimit;
        int exitCode;
        std::string message;   // printed, when not empty
    };
    std::vector<Case> const cases {
        { "the usage to a file", { "--help" }, Output::given, listingOutput, -1, 0, {} },
        { "the usage to a full disk", { "--help" }, Output::given, full, -1, 1,
          "Cannot write the usage to the standard output: no space left on device" },
        { "the usage to a closed descriptor", { "--help" }, Output::closed, -1, -1, 1,
          "Cannot write the usage to the standard output: bad file descriptor" },
        { "the parameter list to a full disk", { "--list-parameters" }, Output::given, full, -1, 1,
          "Cannot write the parameter list to the standard output: no space left on device" },
        { "the parameter list to a closed descriptor", { "--list-parameters" }, Output::closed, -1, -1, 1,
          "Cannot write the parameter list to the standard output: bad file descriptor" },
        { "a FLAC output on a full disk", { in, out ("out.flac") }, Output::withErrors, -1, 0, 1,
          "Cannot write " + out ("out.flac") + ": disk full?" },
        { "a FLAC output on a disk that takes 10 bytes", { in, out ("out.flac") }, Output::withErrors, -1, 10, 1,
          "Cannot write " + out ("out.flac") + ": disk full?" },
        { "a WAV output on a full disk", { in, out ("out.wav") }, Output::withErrors, -1, 0, 1,
          "Cannot write " + out ("out.wav") + ": disk full?" },
    };

    for (auto const& row : cases)
    {
        velmo::test::ByteRun run;
        run.commandLine = { VELMO_RENDER_TOOL, "--quiet" };
        run.commandLine.insert (run.commandLine.end(), row.arguments.begin(), row.arguments.end());
        run.standardOutput = row.standardOutput;
        run.givenOutput = row.givenOutput;
        run.fileSizeLimit = row.fileSizeLimit;
        auto const result = velmo::test::runProgramWithBytes (run);
        EXPECT_EQ (result.exitCode, row.exitCode) << row.name << "\n" << result.output;
        if (! row.message.empty())
        {
            EXPECT_NE (result.output.find ("nerova-render: " + row.message + "\n"), std::string::npos) << row.name << "\n" << result.output;
        }
        EXPECT_EQ (velmo::test::listFolder (files).joinIntoString (" "), "in.wav") << row.name;   // no output, no temporary
    }
    EXPECT_TRUE (listing.loadFileAsString().startsWith ("Usage: nerova-render"));
    ::close (full);
    ::close (listingOutput);
}
