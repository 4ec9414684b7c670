// The window tests' virtual display (tests/support/x11/run-with-display.sh): its Xvfb listens on
// Linux's abstract socket alone, so it makes no socket file and no /tmp/.X11-unix folder, which
// would stay behind owned by whoever ran the tests first. Skipped where Xvfb is not installed.

#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

TEST (VirtualDisplayScript, XvfbListensOnlyOnAnAbstractSocket)
{
    if (velmo::test::runProgram ({ "/bin/sh", "-c", "command -v Xvfb" }).exitCode != 0)
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";

    juce::File const folder ("/tmp/.X11-unix");
    auto const folderWasThere = folder.exists();
    auto const script = juce::File (VELMO_SOURCE_DIR).getChildFile ("tests/support/x11/run-with-display.sh");

    // The command run on the display lists the display's sockets as the kernel shows them: an
    // abstract one starts with "@", a socket file is its path.
    auto const result = velmo::test::runProgram (
        { "/bin/bash", script.getFullPathName(), "/bin/true", "/bin/sh", "-c",
          "n=\"${DISPLAY#:}\"; echo \"display $n\"; awk -v n=\"$n\" '$NF ~ (\"/tmp/.X11-unix/X\" n \"$\") { print $NF }' /proc/net/unix" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto const lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_GE (lines.size(), 2) << result.output;
    ASSERT_TRUE (lines[0].startsWith ("display ")) << result.output;
    auto const number = lines[0].fromFirstOccurrenceOf ("display ", false, false);

    // One listening socket, the abstract one; no socket file.
    EXPECT_EQ (lines.size(), 2) << result.output;
    EXPECT_EQ (lines[1], "@/tmp/.X11-unix/X" + number) << result.output;
    EXPECT_FALSE (juce::File ("/tmp/.X11-unix/X" + number).exists());

    if (! folderWasThere)
    {
        EXPECT_FALSE (folder.exists()) << "the run made " << folder.getFullPathName();
    }
}
