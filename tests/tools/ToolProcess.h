#pragma once

// Runs one of the build's command-line programs and collects what it prints and how it ends.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace velmo::test
{
struct ToolResult
{
    int exitCode = -1;     // -1 when the program could not be started
    juce::String output;   // stdout and stderr together
};

inline ToolResult runProgram (juce::StringArray const& commandLine, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    ToolResult result;
    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}

/** The running test's own folder, group/<test name> under the test binary folder, emptied first:
    CTest runs the tests of a file in parallel processes, and what an earlier run left must not
    change this one.
*/
inline juce::File freshTestFolder (juce::String const& group)
{
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = juce::File (VELMO_TEST_BINARY_DIR).getChildFile (group)
                      .getChildFile (test != nullptr ? juce::String (test->name()) : juce::String ("shared"));
    folder.deleteRecursively();

    // Another test process may be making the shared parent folder at the same moment, and
    // JUCE then fails to make this one: the parent exists afterwards, so a second try works.
    if (! folder.createDirectory().wasOk())
        folder.createDirectory();
    return folder;
}

/** Every file and folder below `folder`, by path relative to it: what a refused command must
    leave exactly as it was (no output, no temporary file).
*/
inline juce::StringArray listFolder (juce::File const& folder)
{
    juce::StringArray names;
    for (auto const& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace velmo::test
