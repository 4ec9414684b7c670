// tools/run-tests.sh on a small project of its own: real cmake and ctest, two tests that skip (as a
// test script and as GoogleTest do), one that passes and one that runs ctest on the build folder, with
// a PATH that holds only what the test puts there, so that it decides which test tools and packages
// are missing. Then the real script over a few of this build's own tests, with JACK's programs missing.

#include "support/UniqueTempFolder.h"
#include "tools/ScriptPlaceTest.h"
#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>

namespace
{
/** The program `name` from the test's own PATH, or an empty file. */
juce::File findOnPath (juce::String const& name)
{
    for (auto const& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File::isAbsolutePath (folder) && juce::File (folder).getChildFile (name).existsAsFile())
            return juce::File (folder).getChildFile (name);
    return {};
}

/** Links the programs `names` of the test's own PATH into `bin`: returns the first one missing there,
    or an empty string. */
juce::String linkFromPath (juce::File const& bin, std::initializer_list<char const*> names)
{
    for (auto const* name : names)
    {
        auto const program = findOnPath (name);
        if (program == juce::File())
            return name;
        EXPECT_TRUE (program.createSymbolicLink (bin.getChildFile (name), true)) << name;
    }
    return {};
}

class RunTestsScriptTest : public velmo::test::ScriptPlaceTest
{
protected:
    void SetUp() override
    {
        place = velmo::test::uniqueTempFolder ("run-tests-script");
        ASSERT_TRUE (place.getChildFile ("bin").createDirectory());
        ASSERT_TRUE (place.getChildFile ("tools").createDirectory());
        ASSERT_TRUE (place.getChildFile ("home").createDirectory());

        auto const script = place.getChildFile ("tools/run-tests.sh");
        ASSERT_TRUE (juce::File (VELMO_SOURCE_DIR).getChildFile ("tools/run-tests.sh").copyFileTo (script));
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);

        // What the script and the small project need to run, and nothing it looks for.
        auto const missing = linkFromPath (place.getChildFile ("bin"), { "cmake", "ctest", "ninja", "nproc", "dirname", "mktemp",
                                                                         "rm", "awk", "sh", "bash", "env" });
        if (missing.isNotEmpty())
            GTEST_SKIP() << missing << " is not on the PATH";

        ASSERT_TRUE (place.getChildFile ("CMakeLists.txt").replaceWithText (
            "cmake_minimum_required(VERSION 3.22)\n"
            "project(Small NONE)\n"
            "enable_testing()\n"
            "add_test(NAME standalone.NeedsJack COMMAND sh \"${CMAKE_SOURCE_DIR}/skips-as-a-script.sh\")\n"
            "set_tests_properties(standalone.NeedsJack PROPERTIES SKIP_RETURN_CODE 77)\n"
            "add_test(NAME Fonts.NeedACjkFont COMMAND sh \"${CMAKE_SOURCE_DIR}/skips-as-googletest.sh\")\n"
            "set_tests_properties(Fonts.NeedACjkFont PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"
            "add_test(NAME Plain.Passes COMMAND sh -c \"echo fine\")\n"
            // As PrivateHomeTest does: it replaces ctest's own log in the build folder.
            "add_test(NAME Plain.ListsTheTests COMMAND \"${CMAKE_CTEST_COMMAND}\" --test-dir \"${CMAKE_BINARY_DIR}\" --show-only=json-v1)\n",
            false, false, "\n"));
        ASSERT_TRUE (place.getChildFile ("skips-as-a-script.sh").replaceWithText (
            "echo \"SKIPPED: jackd is missing (package jackd2)\"\nexit 77\n", false, false, "\n"));
        ASSERT_TRUE (place.getChildFile ("skips-as-googletest.sh").replaceWithText (
            "echo \"[ RUN      ] Fonts.NeedACjkFont\"\n"
            "echo \"../tests/look/CjkTypefaceTest.cpp:119: Skipped\"\n"
            "echo \"no CJK font installed (e.g. Debian's fonts-wqy-microhei or fonts-noto-cjk)\"\n"
            "echo \"[  SKIPPED ] Fonts.NeedACjkFont (0 ms)\"\n", false, false, "\n"));
    }

    velmo::test::ToolResult runScript()
    {
        return velmo::test::runProgram ({ "/usr/bin/env", "-i", "PATH=" + place.getChildFile ("bin").getFullPathName(),
                                          "HOME=" + place.getChildFile ("home").getFullPathName(),
                                          place.getChildFile ("tools/run-tests.sh").getFullPathName(),
                                          place.getChildFile ("build").getFullPathName() });
    }

};
} // namespace

TEST_F (RunTestsScriptTest, NamesEveryTestThatDidNotRunAndWhatItLacks)
{
    auto const skipped = juce::StringArray {
        "    skipped: standalone.NeedsJack: jackd is missing (package jackd2)",
        "    skipped: Fonts.NeedACjkFont: no CJK font installed (e.g. Debian's fonts-wqy-microhei or fonts-noto-cjk)"
    };
    auto const lilv = juce::String ("not built: lv2_host_events_tests (what the LV2 plug-in tells its host): "
                                    "lilv is not installed (package liblilv-dev)");
    auto const xvfb = juce::String ("Xvfb is not installed (package xvfb)");
    auto const x11 = juce::String ("Xlib's headers are not installed (package libx11-dev)");

    struct Case { juce::StringArray packages; bool xvfbInstalled; juce::StringArray named; };
    for (auto const& row : { Case { { "lilv-0", "x11" }, true, {} },
                             Case { { "x11" }, false, { lilv, xvfb } },
                             Case { { "lilv-0" }, true, { x11 } } })
    {
        SCOPED_TRACE (row.packages.joinIntoString (", ") + (row.xvfbInstalled ? ", Xvfb" : ""));
        // pkg-config --exists <module> knows only the modules of `packages`.
        addProgram ("pkg-config", "case \" " + row.packages.joinIntoString (" ") + " \" in *\" $2 \"*) exit 0 ;; esac\nexit 1\n");
        auto const xvfbProgram = place.getChildFile ("bin/Xvfb");
        if (row.xvfbInstalled)
            addProgram ("Xvfb", "exit 0\n");
        else
            xvfbProgram.deleteFile();

        auto const result = runScript();
        ASSERT_EQ (result.exitCode, 0) << result.output;
        auto const lines = juce::StringArray::fromLines (result.output);
        auto const note = lines.indexOf ("Note: these tests did not run, each for the reason it gives (tools/install-dependencies.sh --test-tools installs the packages named; no package gives root, CAP_SYS_NICE or a processor with AVX2):");
        ASSERT_GE (note, 0) << result.output;
        for (auto const& line : skipped)
            EXPECT_TRUE (lines.contains (line)) << "missing: " << line << "\n" << result.output;
        for (auto const& text : { lilv, xvfb, x11 })
            EXPECT_EQ (result.output.contains (text), row.named.contains (text)) << text << "\n" << result.output;
        EXPECT_FALSE (result.output.fromFirstOccurrenceOf ("Note:", false, false).contains ("Plain.Passes")) << result.output;
    }
}

TEST_F (RunTestsScriptTest, AFailingTestStillFailsTheRun)
{
    addProgram ("pkg-config", "exit 0\n");
    addProgram ("Xvfb", "exit 0\n");
    ASSERT_TRUE (place.getChildFile ("CMakeLists.txt").appendText ("add_test(NAME Plain.Fails COMMAND sh -c \"exit 1\")\n", false, false, "\n"));

    auto const result = runScript();
    EXPECT_NE (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("skipped: standalone.NeedsJack")) << result.output;
}

namespace
{
/** The real script with the real build folder, whose configure and build a stand-in cmake only
    writes down: this suite runs in that folder, which must be neither configured nor built again. */
class RunTestsScriptOnTheSuiteTest : public velmo::test::ScriptPlaceTest
{
protected:
    void SetUp() override
    {
        place = velmo::test::uniqueTempFolder ("run-tests-suite");
        ASSERT_TRUE (place.getChildFile ("bin").createDirectory());
        ASSERT_TRUE (place.getChildFile ("home").createDirectory());
        auto const missing = linkFromPath (place.getChildFile ("bin"), { "ctest", "mktemp", "rm", "dirname", "awk", "sh", "bash", "env" });
        if (missing.isNotEmpty())
            GTEST_SKIP() << missing << " is not on the PATH";
        addProgram ("cmake", "echo \"$*\" >> \"" + place.getChildFile ("cmake.log").getFullPathName() + "\"\n");
        addProgram ("pkg-config", "exit 0\n");   // what decides at configure time: all there
        addProgram ("Xvfb", "exit 0\n");
    }

    /** The names of this build's tests that match a ctest regular expression. */
    static juce::StringArray registeredTests (juce::String const& expression)
    {
        auto const listed = velmo::test::runProgram ({ VELMO_CTEST_COMMAND, "--test-dir", VELMO_BUILD_DIR,
                                                       "--show-only=json-v1", "-R", expression });
        auto const json = juce::JSON::parse (listed.output);
        juce::StringArray names;
        if (auto const* tests = json["tests"].getArray())
            for (auto const& test : *tests)
                names.add (test["name"].toString());
        return names;
    }
};
} // namespace

TEST_F (RunTestsScriptOnTheSuiteTest, NamesTheSuitesTestsThatSkipForAMissingProgram)
{
    // The Standalone's JACK tests skip when jackd is not on the PATH; PrivateHomeTest runs ctest on
    // the build folder meanwhile, as in a whole run, which replaces ctest's own log there.
    auto const jackTests = registeredTests ("^standalone\\..*Jack");
    if (jackTests.isEmpty())
        GTEST_SKIP() << "this build has no Standalone JACK tests (they need the plug-in and Xvfb)";
    auto const privateHome = juce::String ("PrivateHome.EveryRegisteredTestRunsInTheBuildsOwnHome");
    ASSERT_TRUE (registeredTests ("^" + privateHome + "$").contains (privateHome));

    auto const result = velmo::test::runProgram ({ "/usr/bin/env", "-i", "PATH=" + place.getChildFile ("bin").getFullPathName(),
                                                   "HOME=" + place.getChildFile ("home").getFullPathName(),
                                                   "VELMO_JOBS=3", "VELMO_CTEST_ARGS=-R ^(standalone\\..*Jack|PrivateHome\\.)",
                                                   juce::File (VELMO_SOURCE_DIR).getChildFile ("tools/run-tests.sh").getFullPathName(),
                                                   VELMO_BUILD_DIR });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    auto const lines = juce::StringArray::fromLines (result.output);
    auto const ran = [&] (juce::String const& test, char const* how)
    {
        for (auto const& line : lines)
            if (line.contains (" " + test + " ") && line.contains (how))
                return true;
        return false;
    };
    EXPECT_TRUE (ran (privateHome, "Passed")) << result.output;

    auto const note = lines.indexOf ("Note: these tests did not run, each for the reason it gives (tools/install-dependencies.sh --test-tools installs the packages named; no package gives root, CAP_SYS_NICE or a processor with AVX2):");
    ASSERT_GE (note, 0) << result.output;
    juce::StringArray named;   // the note's lines
    for (int i = note + 1; i < lines.size() && lines[i].startsWith ("    "); ++i)
        named.add (lines[i]);
    for (auto const& test : jackTests)
    {
        EXPECT_TRUE (ran (test, "Skipped")) << test << "\n" << result.output;
        auto const start = "    skipped: " + test + ": jackd is missing (package";
        auto const namedOnce = std::count_if (named.begin(), named.end(), [&] (auto const& line) { return line.startsWith (start); });
        EXPECT_EQ (namedOnce, 1) << start << "\n" << result.output;
    }
    EXPECT_EQ (named.size(), jackTests.size()) << "only those: " << result.output;

    // VELMO_JOBS is honoured: the build with as many jobs.
    EXPECT_TRUE (place.getChildFile ("cmake.log").loadFileAsString().contains ("--build " + juce::String (VELMO_BUILD_DIR) + " --parallel 3"))
        << place.getChildFile ("cmake.log").loadFileAsString();
}
