/*
 * Tests the host's program list that the wrapper builds from the processor's presets: a "Reset"
 * entry at index 0 that restores defaults, followed by one entry per factory preset. The fixture
 * exports two presets that differ in parameter 0, then resets that parameter to 1.0 before
 * initialiseSettings, so each program can be identified by the value it loads. The wrapper's now
 * counter is set by hand, so program changes can be placed inside or outside the window that a
 * state restore opens.
 */
#include "support/UniqueTempFolder.h"
#include "TestWrapper.h"

#include <gtest/gtest.h>

namespace
{
/** A processor with two factory presets, "A" (reverb time 3) and "B" (reverb time 5). */
struct ProgramsFixture : ::testing::Test
{
    void SetUp() override
    {
        factory = velmo::test::uniqueTempFolder ("velmo-factory");
        ASSERT_TRUE (factory.createDirectory().wasOk());

        for (auto const& [name, value] : { std::pair<char const*, float> { "A", 3.0f }, { "B", 5.0f } })
        {
            // Parameter 0 is set to each preset's value before exporting, so each file holds that
            // value.
            processor->setParameterValue (0, value, nullptr, false);
            ASSERT_TRUE (processor->exportToPresetFile (factory.getChildFile (juce::String (name) + ".xml")));
        }
        // Left at 1.0 before initialiseSettings: this is the value selecting Reset is expected to
        // bring back.
        processor->setParameterValue (0, 1.0f, nullptr, false);

        processor->initialiseSettings (factory, factory.getChildFile ("none"));
        wrapper = makeWrapper (processor);
    }

    void TearDown() override
    {
        wrapper.reset();
        factory.deleteRecursively();
    }

    /** A state restore at the given counter value (any chunk opens the window). */
    void restoreAt (std::uint32_t time)
    {
        // Any setStateInformation call opens the window; the four bytes need not be valid state.
        wrapper->now = time;
        wrapper->setStateInformation ("junk", 4);
    }

    juce::File factory;
    std::shared_ptr<ManagedTestProcessor> processor = std::make_shared<ManagedTestProcessor>();
    std::unique_ptr<TestWrapper> wrapper;
};
} // namespace

TEST_F (ProgramsFixture, ListWithResetFirst)
{
    ASSERT_EQ (wrapper->getNumPrograms(), 3);
    EXPECT_EQ (wrapper->getProgramName (0), "Reset");
    EXPECT_EQ (wrapper->getProgramName (1), "A");
    EXPECT_EQ (wrapper->getProgramName (2), "B");
    EXPECT_EQ (wrapper->getProgramName (-1), "");
    EXPECT_EQ (wrapper->getProgramName (3), "");
    EXPECT_EQ (wrapper->getCurrentProgram(), 0);
}

TEST_F (ProgramsFixture, SelectingLoadsThePresetAndResetRestoresDefaults)
{
    wrapper->setCurrentProgram (2);
    EXPECT_EQ (processor->getParameterValue (0), 5.0f);
    EXPECT_EQ (wrapper->getCurrentProgram(), 2);
    EXPECT_EQ (processor->getCurrentPresetName(), "B");

    wrapper->setCurrentProgram (0);
    EXPECT_EQ (processor->getParameterValue (0), 1.0f);
    EXPECT_EQ (wrapper->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getCurrentPresetName(), "Reset");
}

TEST_F (ProgramsFixture, ChangesSoonAfterARestoreAreIgnored)
{
    struct Row { std::uint32_t restore; std::uint32_t change; bool applied; };
    Row const rows[] = {
        { 1000000, 1000000 + 150, false },
        { 1000000, 1000000 + 199, false },
        { 1000000, 1000000 + 200, true },
        { 1000000, 1000000 + 250, true },
        { 0xffffffffu - 50, 100, false },   // across the counter's wrap: 151 ms later
        { 0xffffffffu - 50, 160, true },    // 211 ms later
    };

    for (auto const& row : rows)
    {
        // Moves to program 0 at a time well outside any window opened by the previous row, so each
        // row starts from the defaults.
        wrapper->now = row.restore + 1000;
        wrapper->setCurrentProgram (0);
        restoreAt (row.restore);
        wrapper->now = row.change;
        wrapper->setCurrentProgram (1);

        SCOPED_TRACE (row.change);
        // A change ignored leaves parameter 0 at the default 1.0 and program 0; an applied one
        // loads preset A's 3.0. Changes 199 counts after the restore are ignored, 200 are applied,
        // and the difference is taken across the counter's wrap.
        EXPECT_EQ (processor->getParameterValue (0), row.applied ? 3.0f : 1.0f);
        EXPECT_EQ (wrapper->getCurrentProgram(), row.applied ? 1 : 0);
    }
}

TEST_F (ProgramsFixture, IndexOutsideTheListIsRefused)
{
    wrapper->setCurrentProgram (1);
    for (auto const index : { -1, 3, 1000 })
    {
        wrapper->setCurrentProgram (index);
        // An index outside 0 to 2 leaves both the current program and the loaded value as they
        // were.
        EXPECT_EQ (wrapper->getCurrentProgram(), 1) << index;
        EXPECT_EQ (processor->getParameterValue (0), 3.0f);
    }
}

TEST_F (ProgramsFixture, Renaming)
{
    wrapper->setCurrentProgram (1);
    // Renaming the current program renames the processor's current preset too; renaming another
    // program, below, does not.
    wrapper->changeProgramName (1, "Hall");
    EXPECT_EQ (wrapper->getProgramName (1), "Hall");
    EXPECT_EQ (processor->getCurrentPresetName(), "Hall");

    wrapper->changeProgramName (2, "Room");
    EXPECT_EQ (wrapper->getProgramName (2), "Room");
    EXPECT_EQ (processor->getCurrentPresetName(), "Hall");

    // An index past the list renames nothing and adds no entry.
    wrapper->changeProgramName (7, "Nothing");
    EXPECT_EQ (wrapper->getNumPrograms(), 3);
}

TEST (Programs, WithoutManagerThereAreNone)
{
    auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
    EXPECT_EQ (wrapper->getNumPrograms(), 0);
    EXPECT_EQ (wrapper->getCurrentProgram(), 0);
    EXPECT_EQ (wrapper->getProgramName (0), "");
    // With no programs, selecting and renaming are called with nothing to act on and must simply
    // return.
    wrapper->setCurrentProgram (0);
    wrapper->changeProgramName (0, "x");
}
