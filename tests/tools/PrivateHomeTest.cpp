// Every test ctest runs gets the build's private home, so the tests never write into the user's:
// read from ctest's own list of the registered tests, as they will be run.

#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

namespace
{
/** The environment a test's command sets for what it runs: its ENVIRONMENT property and a leading
    "cmake -E env NAME=value..." or "env NAME=value...". */
juce::StringPairArray environmentOf (juce::var const& test)
{
    juce::StringPairArray environment;
    auto const add = [&] (juce::String const& assignment)
    {
        if (assignment.containsChar ('='))
            environment.set (assignment.upToFirstOccurrenceOf ("=", false, false), assignment.fromFirstOccurrenceOf ("=", false, false));
    };

    if (auto const* properties = test["properties"].getArray())
        for (auto const& property : *properties)
            if (property["name"].toString() == "ENVIRONMENT")
                if (auto const* values = property["value"].getArray())
                    for (auto const& value : *values)
                        add (value.toString());

    if (auto const* command = test["command"].getArray())
    {
        int i = 0;
        if (command->size() > 2 && (*command)[1].toString() == "-E" && (*command)[2].toString() == "env")
            i = 3;
        else if (! command->isEmpty() && (*command)[0].toString().endsWith ("/env"))
            i = 1;
        for (; i > 0 && i < command->size() && (*command)[i].toString().containsChar ('='); ++i)
            add ((*command)[i].toString());
    }
    return environment;
}
} // namespace

TEST (PrivateHome, EveryRegisteredTestRunsInTheBuildsOwnHome)
{
    auto const listed = velmo::test::runProgram ({ VELMO_CTEST_COMMAND, "--test-dir", VELMO_BUILD_DIR, "--show-only=json-v1" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    auto const json = juce::JSON::parse (listed.output);
    auto const* tests = json["tests"].getArray();
    ASSERT_NE (tests, nullptr) << listed.output.substring (0, 500);
    ASSERT_FALSE (tests->isEmpty());

    auto const home = juce::File (VELMO_BUILD_DIR).getChildFile ("private-home").getFullPathName();
    for (auto const& test : *tests)
    {
        auto const environment = environmentOf (test);
        auto const name = test["name"].toString();
        EXPECT_EQ (environment["HOME"], home) << name;
        for (auto const* folder : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
            EXPECT_TRUE (environment[folder].startsWith (home + "/")) << name << ": " << folder << "=" << environment[folder];
    }
}
