// The Standalone's JACK tests' server start (tests/standalone/private-jack-server.sh) where jackd
// cannot start: the skip message names what went wrong, not jackd's banner. jackd and jack_lsp are
// stand-ins in the test's own folder, before the system's programs on the PATH.

#include "support/UniqueTempFolder.h"
#include "tools/ScriptPlaceTest.h"
#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

namespace
{
class PrivateJackServerTest : public velmo::test::ScriptPlaceTest
{
protected:
    void SetUp() override
    {
        place = velmo::test::uniqueTempFolder ("private-jack-server");
        ASSERT_TRUE (place.getChildFile ("bin").createDirectory());
        ASSERT_TRUE (place.getChildFile ("work").createDirectory());
        addProgram ("jack_lsp", "exit 1\n");   // no server answers
    }

    /** Sources the script as the JACK tests do and starts the server, then runs more. */
    velmo::test::ToolResult startServer (juce::String const& then = {})
    {
        return velmo::test::runProgram ({ "/usr/bin/env", "PATH=" + place.getChildFile ("bin").getFullPathName() + ":/usr/bin:/bin",
                                          "VELMO_JACK_DB_FOLDER=" + jackDatabase().getFullPathName(),
                                          "VELMO_JACK_REGISTRY=" + jackRegistry().getFullPathName(),
                                          "/bin/bash", "-c", "work=\"$1\"; skip=77; source \"$2\"; start_private_jack_server velmo-stand-in\n" + then,
                                          "bash", place.getChildFile ("work").getFullPathName(),
                                          juce::File (VELMO_SOURCE_DIR).getChildFile ("tests/standalone/private-jack-server.sh").getFullPathName() });
    }

    /** Where the stand-in server keeps JACK's metadata database. */
    juce::File jackDatabase() const { return place.getChildFile ("shm/jack_db"); }

    /** Where the stand-in server keeps JACK's registry of shared memory. */
    juce::File jackRegistry() const { return place.getChildFile ("shm/jack-shm-registry"); }
};
} // namespace

TEST_F (PrivateJackServerTest, TheSkipMessageSaysWhyNoServerCouldStart)
{
    // jackd's error lines on stderr, where /dev/shm is not writable, and its banner on stdout, which
    // comes last in a file (written out when jackd ends) or first (written at once).
    auto const errors = juce::String ("echo \"Cannot create shm registry segment (Permission denied)\" >&2\n"
                                      "echo \"No access to shm registry\" >&2\n"
                                      "echo \"Failed to open server\" >&2\n");
    auto const banner = juce::String ("echo \"jackdmp 1.9.21\"\n"
                                      "echo \"Copyright 2001-2005 Paul Davis and others.\"\n"
                                      "echo \"Copyright 2004-2016 Grame.\"\n"
                                      "echo \"Copyright 2016-2022 Filipe Coelho.\"\n"
                                      "echo \"jackdmp comes with ABSOLUTELY NO WARRANTY\"\n"
                                      "echo \"This is free software, and you are welcome to redistribute it\"\n"
                                      "echo \"under certain conditions; see the file COPYING for details\"\n");
    for (auto const& jackd : { errors + banner, banner + errors })
    {
        addProgram ("jackd", jackd + "exit 255\n");
        auto const result = startServer();
        EXPECT_EQ (result.exitCode, 77) << result.output;
        auto const lines = juce::StringArray::fromLines (result.output);
        EXPECT_EQ (lines[0], "SKIPPED: no JACK server could start here: Cannot create shm registry segment (Permission denied)")
            << result.output;
        for (auto const* line : { "No access to shm registry", "Failed to open server" })
            EXPECT_TRUE (result.output.contains (line)) << line << "\n" << result.output;
        EXPECT_FALSE (result.output.contains ("Copyright")) << result.output;
    }
}

TEST_F (PrivateJackServerTest, WithoutErrorLinesWhatIsNotTheBannerIsShown)
{
    addProgram ("jackd", "echo \"jackdmp 1.9.21\"\necho \"Copyright 2004-2016 Grame.\"\necho \"Unknown driver \\\"dummy\\\"\" >&2\nexit 1\n");
    auto const result = startServer();
    EXPECT_EQ (result.exitCode, 77) << result.output;
    EXPECT_TRUE (result.output.startsWith ("SKIPPED: no JACK server could start here: Unknown driver \"dummy\"")) << result.output;
    EXPECT_FALSE (result.output.contains ("Copyright")) << result.output;
}

// JACK's metadata database folder, which a JACK client starting while no server runs leaves behind
// for good, goes with the private server, as when jackd ends cleanly; but not while a JACK program
// (the user's own server, or a test running beside) still has it open.
TEST_F (PrivateJackServerTest, StoppingTheServerRemovesJacksDatabaseUnlessItIsInUse)
{
    // The server answers once its database is there, as the real one makes it before it answers.
    addProgram ("jack_lsp", "[ -e \"$VELMO_JACK_DB_FOLDER/__db.003\" ]\n");
    addProgram ("jackd", "mkdir -p \"$VELMO_JACK_DB_FOLDER\"\n"
                         "for f in metadata.db __db.001 __db.002 __db.003; do : > \"$VELMO_JACK_DB_FOLDER/$f\"; done\n"
                         "exec sleep 60\n");

    auto const stopped = startServer ("stop_private_jack_server\n"
                                      "if kill -0 \"$server_pid\" 2>/dev/null; then echo running; fi\n"
                                      "if [ -e \"$jack_db_folder\" ]; then echo kept; else echo removed; fi\n");
    EXPECT_EQ (stopped.exitCode, 0) << stopped.output;
    EXPECT_EQ (stopped.output.trim(), "removed");
    EXPECT_FALSE (jackDatabase().exists());

    // Another JACK program holds one of its files open.
    auto const held = startServer ("sleep 60 3<\"$jack_db_folder/metadata.db\" & holder=$!\n"
                                   "while [ ! -e /proc/$holder/fd/3 ] && kill -0 $holder 2>/dev/null; do sleep 0.01; done\n"
                                   "stop_private_jack_server\n"
                                   "if [ -e \"$jack_db_folder/metadata.db\" ]; then echo kept; else echo removed; fi\n"
                                   "kill \"$holder\"; wait \"$holder\" 2>/dev/null\n"
                                   "stop_private_jack_server\n"
                                   "if [ -e \"$jack_db_folder\" ]; then echo kept; else echo removed; fi\n");
    EXPECT_EQ (held.exitCode, 0) << held.output;
    EXPECT_EQ (juce::StringArray::fromLines (held.output.trim()).joinIntoString (" "), "kept removed");
}

// JACK's registry of shared memory, which no server removes, goes with the private server when that
// server's start made it; one that was there before (the user's own server made it) stays, and so
// does one that a JACK program still has open.
TEST_F (PrivateJackServerTest, StoppingTheServerRemovesTheRegistryItsStartMade)
{
    addProgram ("jack_lsp", "[ -e \"$VELMO_JACK_REGISTRY\" ]\n");
    addProgram ("jackd", "mkdir -p \"$(dirname \"$VELMO_JACK_REGISTRY\")\"\n"
                         ": >> \"$VELMO_JACK_REGISTRY\"\n"
                         "exec sleep 60\n");

    struct Row { char const* name; bool before; char const* whileStopping; char const* expected; };
    Row const rows[] = {
        { "made by the start", false, "", "removed" },
        { "there before", true, "", "kept" },
        { "made by the start, held open", false, "sleep 60 3<\"$jack_registry\" & holder=$!\n"
                                                 "while [ ! -e /proc/$holder/fd/3 ] && kill -0 $holder 2>/dev/null; do sleep 0.01; done\n",
          "kept" },
    };

    for (auto const& row : rows)
    {
        SCOPED_TRACE (row.name);
        jackRegistry().deleteFile();
        if (row.before)
        {
            ASSERT_TRUE (jackRegistry().create().wasOk());
        }

        auto const result = startServer (juce::String (row.whileStopping)
                                          + "stop_private_jack_server\n"
                                            "if [ -e \"$jack_registry\" ]; then echo kept; else echo removed; fi\n"
                                            "if [ -n \"${holder:-}\" ]; then kill \"$holder\"; wait \"$holder\" 2>/dev/null || true; fi\n");
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output.trim(), row.expected);
    }
}
