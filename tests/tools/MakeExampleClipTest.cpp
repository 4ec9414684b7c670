// The example-clip program's command line: options are options, and a bad output is refused
// without a file left behind.

#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::File testFolder()
{
    return velmo::test::freshTestFolder ("example-clip");
}
} // namespace

TEST (MakeExampleClipTest, OptionsAreNeverTakenForFileNames)
{
    auto const folder = testFolder();
    // A real folder carries the output's name, so writing the clip there must fail with exit code
    // 1.
    auto const dir = folder.getChildFile ("clip.wav");   // an existing folder named like the clip
    ASSERT_TRUE (dir.createDirectory());
    auto const workingFolder = juce::File::getCurrentWorkingDirectory();

    // Each row gives the arguments that follow the tool's path, the exit code expected, and text
    // the output must contain.
    struct Case { juce::StringArray arguments; int exitCode; char const* message; };
    std::vector<Case> const cases {
        { { "--help" }, 0, "Usage: make-example-clip <output.wav>" },
        { { "-h" }, 0, "Usage: make-example-clip <output.wav>" },
        { { "--loud", folder.getChildFile ("a.wav").getFullPathName() }, 2, "unknown option --loud" },
        { {}, 2, "Usage: make-example-clip <output.wav>" },
        { { folder.getChildFile ("a.wav").getFullPathName(), folder.getChildFile ("b.wav").getFullPathName() }, 2, "Usage" },
        { { dir.getFullPathName() }, 1, "clip.wav: it is a folder" },
    };

    // Listed once before every run: every row, including the successful help rows, must leave the
    // folder exactly as it was.
    auto const before = velmo::test::listFolder (folder);
    for (auto const& row : cases)
    {
        juce::StringArray commandLine (VELMO_EXAMPLE_CLIP_TOOL);
        commandLine.addArray (row.arguments);
        auto const result = velmo::test::runProgram (commandLine);
        // Names the row in failure messages; the row without arguments gives an empty string.
        auto const what = row.arguments.joinIntoString (" ");
        EXPECT_EQ (result.exitCode, row.exitCode) << what << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (row.message)) << what << "\n" << result.output;
        EXPECT_EQ (velmo::test::listFolder (folder), before) << what;
        // If an option were taken for the output's path, a file of that name would appear in the
        // working folder.
        EXPECT_FALSE (workingFolder.getChildFile ("--help").exists()) << what;
        EXPECT_FALSE (workingFolder.getChildFile ("-h").exists()) << what;
    }
}
