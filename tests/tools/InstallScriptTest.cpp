// The dependency script's own logic, run without installing anything: as an unprivileged user,
// with a PATH that holds only what the test puts there (so no real sudo or apt-get is reachable).

#include "support/UniqueTempFolder.h"
#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char const* setpriv = "/usr/bin/setpriv";

/** A folder anybody may use, holding a copy of the script and a bin folder for the PATH. */
class InstallScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0 && ! juce::File (setpriv).existsAsFile())
            GTEST_SKIP() << "running as root and " << setpriv << " is missing: cannot run the script as another user";

        place = velmo::test::uniqueTempFolder ("install-script");
        ASSERT_TRUE (place.getChildFile ("bin").createDirectory());
        ::chmod (place.getFullPathName().toRawUTF8(), 0777);
        ::chmod (place.getChildFile ("bin").getFullPathName().toRawUTF8(), 0755);

        script = place.getChildFile ("install-dependencies.sh");
        ASSERT_TRUE (juce::File (VELMO_SOURCE_DIR).getChildFile ("tools/install-dependencies.sh").copyFileTo (script));
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);
        auto const id = juce::File (juce::File ("/usr/bin/id").existsAsFile() ? "/usr/bin/id" : "/bin/id");
        ASSERT_TRUE (id.createSymbolicLink (place.getChildFile ("bin/id"), true));
    }

    void TearDown() override
    {
        if (place != juce::File())
            place.deleteRecursively();
    }

    void addProgram (juce::String const& name, juce::String const& script)
    {
        auto const program = place.getChildFile ("bin/" + name);
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n" + script, false, false, "\n"));
        ::chmod (program.getFullPathName().toRawUTF8(), 0755);
    }

    /** A stand-in for sudo that only writes down the command it was given. */
    void addRecordingSudo()
    {
        addProgram ("sudo", "echo \"$*\" >> \"" + log().getFullPathName() + "\"\n");
    }

    /** sudo as a user without sudo rights meets it: it writes down the command and refuses. */
    void addRefusingSudo()
    {
        addProgram ("sudo", "echo \"$*\" >> \"" + log().getFullPathName() + "\"\n"
                            "echo \"nobody is not in the sudoers file.\" >&2\nexit 1\n");
    }

    /** A stand-in for dpkg-query that reports the packages of `installed` as installed and knows no
        other (as dpkg-query -W -f='${db:Status-Status}' does for packages never installed).
    */
    void addPackageDatabase (juce::StringArray const& installed)
    {
        auto const list = place.getChildFile ("installed.txt");
        ASSERT_TRUE (list.replaceWithText (installed.joinIntoString ("\n") + "\n", false, false, "\n"));
        addProgram ("dpkg-query", "for package; do :; done\n"
                                  "while read -r name; do\n"
                                  "    if [ \"$name\" = \"$package\" ]; then printf installed; exit 0; fi\n"
                                  "done < \"" + list.getFullPathName() + "\"\n"
                                  "echo \"dpkg-query: no packages found matching $package\" >&2\nexit 1\n");
    }

    /** What --print-packages prints for these arguments. */
    juce::StringArray printedPackages (juce::StringArray arguments)
    {
        arguments.add ("--print-packages");
        auto const printed = runScript (arguments);
        EXPECT_EQ (printed.exitCode, 0) << printed.output;
        return juce::StringArray::fromTokens (printed.output.trim(), " ", "");
    }

    juce::File log() const    { return place.getChildFile ("sudo.log"); }

    /** Runs the script as a user other than root, with an empty environment but for PATH. */
    velmo::test::ToolResult runScript (juce::StringArray const& arguments)
    {
        juce::StringArray commandLine;
        if (::geteuid() == 0)
            commandLine.addArray ({ setpriv, "--reuid=65534", "--regid=65534", "--clear-groups" });
        commandLine.addArray ({ "/usr/bin/env", "-i", "PATH=" + place.getChildFile ("bin").getFullPathName(),
                                "/bin/bash", script.getFullPathName() });
        commandLine.addArray (arguments);
        return velmo::test::runProgram (commandLine);
    }

    juce::File place;
    juce::File script;
};
} // namespace

TEST_F (InstallScriptTest, WithoutRootOrSudoItSaysWhatIsNeededAndFails)
{
    auto const result = runScript ({});
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("run as root, or install sudo")) << result.output;
    EXPECT_FALSE (result.output.contains ("command not found")) << result.output;
    EXPECT_FALSE (result.output.contains ("==> Installing")) << result.output;
}

TEST_F (InstallScriptTest, WithSudoTheTestToolsComeOnlyWhenAskedFor)
{
    addRecordingSudo();

    struct Case { juce::StringArray arguments; bool testTools; };
    for (auto const& row : { Case { {}, false }, Case { { "--test-tools" }, true } })
    {
        log().deleteFile();
        auto const result = runScript (row.arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("==> Updating the package lists")) << result.output;
        EXPECT_TRUE (result.output.contains ("==> Installing")) << result.output;

        // sudo clears the environment: debconf's setting goes on its command line, or jackd2's
        // configuration asks a question in the middle of the install.
        auto const commands = juce::StringArray::fromLines (log().loadFileAsString().trim());
        ASSERT_EQ (commands.size(), 2) << log().loadFileAsString();
        EXPECT_EQ (commands[0], "DEBIAN_FRONTEND=noninteractive apt-get update");
        auto const install = juce::StringArray::fromTokens (commands[1], " ", "");
        EXPECT_EQ (install[0], "DEBIAN_FRONTEND=noninteractive");
        EXPECT_EQ (install[1], "apt-get");
        EXPECT_EQ (install[2], "install");
        EXPECT_FALSE (install.contains ("-qq")) << "apt's progress is shown";
        for (auto const* package : { "juce-modules-source", "libfftw3-dev", "libjack-jackd2-dev", "xvfb" })
            EXPECT_TRUE (install.contains (package)) << package;
        for (auto const* package : { "clang", "libclang-rt-14-dev", "jackd2", "sox", "lv2-dev", "sordi", "liblilv-dev",
                                     "x11-utils", "x11-apps", "fonts-wqy-microhei" })
            EXPECT_EQ (install.contains (package), row.testTools) << package << " in: " << commands[1];

        // What the README's removal command gets is exactly what was installed.
        juce::StringArray printArguments (row.arguments);
        printArguments.add ("--print-packages");
        log().deleteFile();
        auto const printed = runScript (printArguments);
        ASSERT_EQ (printed.exitCode, 0) << printed.output;
        EXPECT_FALSE (log().exists()) << "printing installs nothing";
        juce::StringArray installed (install);
        installed.removeRange (0, 6);   // DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends
        EXPECT_EQ (printed.output.trim(), installed.joinIntoString (" "));
    }
}

TEST_F (InstallScriptTest, AnUnknownArgumentIsRefusedBeforeAnything)
{
    addRecordingSudo();
    auto const result = runScript ({ "--everything" });
    EXPECT_EQ (result.exitCode, 2) << result.output;
    EXPECT_TRUE (result.output.contains ("unknown argument --everything")) << result.output;
    EXPECT_FALSE (log().exists());
}

TEST_F (InstallScriptTest, WhenEverythingIsInstalledNothingNeedsRoot)
{
    // A user without sudo rights, after an administrator installed the packages.
    addRefusingSudo();
    for (auto const& arguments : { juce::StringArray(), juce::StringArray { "--test-tools" } })
    {
        addPackageDatabase (printedPackages (arguments));
        log().deleteFile();
        auto const result = runScript (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("nothing to do")) << result.output;
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        EXPECT_FALSE (log().exists()) << "sudo was asked for: " << log().loadFileAsString();
    }
}

TEST_F (InstallScriptTest, OnlyTheMissingPackagesAreInstalled)
{
    struct Case { juce::StringArray arguments; juce::StringArray missing; };
    for (auto const& row : { Case { {}, { "libfftw3-dev" } },
                             Case { { "--test-tools" }, { "juce-modules-source", "jackd2", "fonts-wqy-microhei" } } })
    {
        addRecordingSudo();
        auto installed = printedPackages (row.arguments);
        for (auto const& package : row.missing)
            installed.removeString (package);
        addPackageDatabase (installed);

        log().deleteFile();
        auto const result = runScript (row.arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains (row.missing.joinIntoString (" "))) << "the banner names them: " << result.output;
        auto const commands = juce::StringArray::fromLines (log().loadFileAsString().trim());
        ASSERT_EQ (commands.size(), 2) << log().loadFileAsString();
        EXPECT_EQ (commands[1], "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "
                                    + row.missing.joinIntoString (" "));

        // Without sudo, the refusal names what is missing, for the user to ask an administrator.
        place.getChildFile ("bin/sudo").deleteFile();
        auto const refused = runScript (row.arguments);
        EXPECT_EQ (refused.exitCode, 1) << refused.output;
        for (auto const& package : row.missing)
            EXPECT_TRUE (refused.output.contains (package)) << refused.output;
        EXPECT_TRUE (refused.output.contains ("ask an administrator")) << refused.output;
    }
}
