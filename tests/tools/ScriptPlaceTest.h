#pragma once

// What the tests of the project's shell scripts share: a folder of the test's own, whose bin
// folder makes a PATH of stub programs.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace velmo::test
{
class ScriptPlaceTest : public testing::Test
{
protected:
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

    juce::File place;   // made by the test's SetUp; removed with everything in it
};
} // namespace velmo::test
