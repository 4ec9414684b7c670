// The dependency script's own logic, run without installing anything: as an unprivileged user,
// with a PATH that holds only what the test puts there (so no real sudo or apt-get is reachable).

#include "support/UniqueTempFolder.h"
#include "tools/ScriptPlaceTest.h"
#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char const* setpriv = "/usr/bin/setpriv";
constexpr char const* scriptProgram = "/usr/bin/script";   // util-linux: runs a command on a terminal of its own
constexpr char const* setsidProgram = "/usr/bin/setsid";   // util-linux: runs a command without a controlling terminal

/** What the script's standard input is, and whether it has a controlling terminal (where sudo asks
    for a password).
*/
enum class Input
{
    nothing,                 // /dev/null, no controlling terminal
    terminal,                // a terminal of its own, its controlling terminal
    terminalWithoutControl   // a terminal, but none to control (run under setsid)
};

/** A folder anybody may use, holding a copy of the script and a bin folder for the PATH. */
class InstallScriptTest : public velmo::test::ScriptPlaceTest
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

    /** A stand-in for sudo that writes down the command it was given and then runs `behaviour`. */
    void addSudo (juce::String const& behaviour)
    {
        addProgram ("sudo", "echo \"$*\" >> \"" + log().getFullPathName() + "\"\n" + behaviour);
    }

    /** sudo that needs no password (or remembers it): it only writes down the command. */
    void addRecordingSudo()    { addSudo ({}); }

    /** sudo that refuses whatever it is asked, as it does for a user who is not in the sudoers file. */
    void addRefusingSudo()    { addSudo ("echo \"nobody is not in the sudoers file.\" >&2\nexit 1\n"); }

    /** sudo that wants a password, as real sudo does: asked to check the password without a prompt
        (-n -v) it wants the password from a user with sudo rights and tells one without that he may
        not run sudo; any other command without a prompt (-n) wants the password; asked to check the
        password with a prompt (-v) it needs a controlling terminal to read it from, and then takes
        it when the user has sudo rights and refuses otherwise.
    */
    void addPasswordSudo (bool hasRights)
    {
        juce::String const refusal ("echo \"Sorry, user nobody may not run sudo on host.\" >&2; exit 1");
        addSudo ("case \"$*\" in\n"
                 "    \"-n -v\") " + juce::String (hasRights ? "echo \"sudo: a password is required\" >&2; exit 1" : refusal) + " ;;\n"
                 "    -n\\ *) echo \"sudo: a password is required\" >&2; exit 1 ;;\n"
                 "    -v) if ! { : </dev/tty; } 2>/dev/null; then\n"
                 "            echo \"sudo: a terminal is required to read the password\" >&2; exit 1\n"
                 "        fi\n"
                 "        " + juce::String (hasRights ? "exit 0" : refusal) + " ;;\n"
                 "esac\n");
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

    /** Runs the script as a user other than root, with an empty environment but for PATH. Its input
        and terminal are never the test runner's: nothing (/dev/null, and no controlling terminal),
        or a terminal of its own (see Input).
    */
    velmo::test::ToolResult runScript (juce::StringArray const& arguments, Input input = Input::nothing)
    {
        juce::StringArray command;
        if (input != Input::terminal && juce::File (setsidProgram).existsAsFile())
            command.addArray ({ setsidProgram, "--wait" });
        command.addArray ({ "/usr/bin/env", "-i", "PATH=" + place.getChildFile ("bin").getFullPathName(),
                            "/bin/bash", script.getFullPathName() });
        command.addArray (arguments);

        juce::StringArray commandLine;
        if (::geteuid() == 0)
            commandLine.addArray ({ setpriv, "--reuid=65534", "--regid=65534", "--clear-groups" });
        commandLine.addArray ({ "/bin/sh", "-c", "exec \"$@\" < /dev/null", "sh" });
        if (input != Input::nothing)
            commandLine.addArray ({ scriptProgram, "--quiet", "--return", "--command",
                                    "'" + command.joinIntoString ("' '") + "'", "/dev/null" });
        else
            commandLine.addArray (command);
        return velmo::test::runProgram (commandLine);
    }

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

        // sudo is asked without a prompt first. It clears the environment: debconf's setting goes on
        // its command line, or jackd2's configuration asks a question in the middle of the install.
        auto const commands = juce::StringArray::fromLines (log().loadFileAsString().trim());
        ASSERT_EQ (commands.size(), 3) << log().loadFileAsString();
        EXPECT_EQ (commands[0], "-n true");
        EXPECT_EQ (commands[1], "DEBIAN_FRONTEND=noninteractive apt-get update");
        auto const install = juce::StringArray::fromTokens (commands[2], " ", "");
        EXPECT_EQ (install[0], "DEBIAN_FRONTEND=noninteractive");
        EXPECT_EQ (install[1], "apt-get");
        EXPECT_EQ (install[2], "install");
        EXPECT_FALSE (install.contains ("-qq")) << "apt's progress is shown";
        for (auto const* package : { "juce-modules-source", "libfftw3-dev", "libjack-jackd2-dev", "xvfb" })
            EXPECT_TRUE (install.contains (package)) << package;
        for (auto const* package : { "clang", "libclang-rt-14-dev", "jackd2", "sox", "lv2-dev", "sordi", "liblilv-dev",
                                     "x11-utils", "x11-apps", "fonts-wqy-microhei" })
            EXPECT_EQ (install.contains (package), row.testTools) << package << " in: " << commands[2];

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
        ASSERT_EQ (commands.size(), 3) << log().loadFileAsString();
        EXPECT_EQ (commands[2], "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "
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

TEST_F (InstallScriptTest, SudoWithoutRightsOrWithoutATerminalNamesTheMissingPackages)
{
    if (! juce::File (scriptProgram).existsAsFile() || ! juce::File (setsidProgram).existsAsFile())
        GTEST_SKIP() << scriptProgram << " or " << setsidProgram << " (util-linux) is missing: cannot give the script a terminal";

    enum class Sudo { noPassword, passwordWithRights, passwordWithoutRights, refuses };
    struct Case
    {
        char const* what;
        Sudo sudo;
        Input input;
        bool passwordAsked;   // sudo -v, which prompts
        bool installs;
        char const* says;     // part of the output
        char const* notSays;  // a message that does not fit: the announced prompt never comes, or
                              // running in a terminal would not help
    };
    for (auto const& row : { Case { "no password needed", Sudo::noPassword, Input::nothing, false, true, "==> Installing",
                                    "password" },
                             Case { "password typed in the terminal", Sudo::passwordWithRights, Input::terminal, true, true,
                                    "sudo asks for your password", "may not run sudo" },
                             Case { "a password but no terminal", Sudo::passwordWithRights, Input::nothing, false, false,
                                    "no terminal to type it in", "may not run sudo" },
                             // Under setsid: a terminal on standard input, but none that sudo can read
                             // a password from.
                             Case { "a password, a terminal on standard input but no controlling one",
                                    Sudo::passwordWithRights, Input::terminalWithoutControl, false, false,
                                    "no terminal to type it in", "sudo asks for your password" },
                             Case { "a password and no rights", Sudo::passwordWithoutRights, Input::terminal, false, false,
                                    "sudo does not give it here (Sorry, user nobody may not run sudo on host.)",
                                    "sudo asks for your password" },
                             Case { "no rights and no terminal", Sudo::passwordWithoutRights, Input::nothing, false, false,
                                    "sudo does not give it here (Sorry, user nobody may not run sudo on host.)",
                                    "run the script in a terminal" },
                             Case { "refused without a password", Sudo::refuses, Input::terminal, false, false,
                                    "not in the sudoers file", "sudo asks for your password" } })
    {
        SCOPED_TRACE (row.what);
        switch (row.sudo)
        {
            case Sudo::noPassword:            addRecordingSudo(); break;
            case Sudo::passwordWithRights:    addPasswordSudo (true); break;
            case Sudo::passwordWithoutRights: addPasswordSudo (false); break;
            case Sudo::refuses:               addRefusingSudo(); break;
        }
        auto missing = printedPackages ({});
        missing.removeRange (0, 2);   // installed
        auto installed = printedPackages ({});
        installed.removeRange (2, installed.size());
        addPackageDatabase (installed);

        log().deleteFile();
        auto const result = runScript ({}, row.input);
        auto const commands = juce::StringArray::fromLines (log().loadFileAsString().trim());
        EXPECT_EQ (commands[0], "-n true") << "sudo is asked without a prompt first";
        EXPECT_EQ (commands.contains ("-v"), row.passwordAsked) << log().loadFileAsString();
        EXPECT_TRUE (result.output.contains (row.says)) << result.output;
        EXPECT_FALSE (result.output.contains (row.notSays)) << result.output;
        if (row.installs)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_EQ (commands[commands.size() - 1],
                       "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends " + missing.joinIntoString (" "));
        }
        else
        {
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_FALSE (log().loadFileAsString().contains ("apt-get")) << log().loadFileAsString();
            EXPECT_TRUE (result.output.contains ("(" + missing.joinIntoString (" ") + ")")) << result.output;
            EXPECT_TRUE (result.output.contains ("ask an administrator to install them")) << result.output;
        }
    }
}

TEST_F (InstallScriptTest, HelpIsTheWholeHeaderComment)
{
    // The comment at the top of the script, up to its first line of code, without the comment marks.
    juce::StringArray header;
    for (auto const& line : juce::StringArray::fromLines (script.loadFileAsString()))
    {
        if (line.startsWith ("#!"))
            continue;
        if (! line.startsWith ("#"))
            break;
        header.add (line.substring (line.startsWith ("# ") ? 2 : 1));
    }
    ASSERT_GT (header.size(), 10);

    for (auto const* argument : { "--help", "-h" })
    {
        auto const result = runScript ({ argument });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        auto const printed = juce::StringArray::fromLines (result.output.trimEnd());
        EXPECT_EQ (printed, header) << result.output;
        EXPECT_TRUE (printed[printed.size() - 1].endsWith (".")) << "it ends with a whole sentence: " << result.output;
    }
    EXPECT_FALSE (log().exists()) << "help asks for nothing";
}
