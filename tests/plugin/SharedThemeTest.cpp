/*
 * Checks the reference-counted shared theme: the first wrapper creates it, later wrappers reuse
 * the same object, and the last release deletes it after resetting JUCE's default look. It also
 * checks that acquire and release pairs from several threads leave nothing behind.
 */
#include "TestWrapper.h"

#include "look/DarkTheme.h"
#include "plugin/SharedTheme.h"

#include <gtest/gtest.h>

#include <thread>

using velmo::theme::themePtr;
using velmo::theme::themeRefCount;

TEST (SharedTheme, FirstInstanceCreatesItLastOneDeletesIt)
{
    // Each test must start with no theme; a wrapper left over from an earlier test would fail
    // here.
    ASSERT_EQ (themePtr, nullptr);

    auto first = makeWrapper (std::make_shared<TestProcessor>());
    auto* const theme = themePtr.get();
    ASSERT_NE (theme, nullptr);

    auto second = makeWrapper (std::make_shared<TestProcessor>());
    EXPECT_EQ (themePtr.get(), theme);
    EXPECT_EQ (themeRefCount, 2);

    first.reset();
    EXPECT_EQ (themePtr.get(), theme);
    second.reset();
    EXPECT_EQ (themePtr, nullptr);
    EXPECT_EQ (themeRefCount, 0);

    // Once the count has reached zero, a new wrapper makes a fresh theme.
    auto third = makeWrapper (std::make_shared<TestProcessor>());
    EXPECT_NE (themePtr, nullptr);
}

TEST (SharedTheme, DefaultLookIsResetBeforeTheThemeGoes)
{
    {
        auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
        velmo::theme::makeSharedThemeTheDefaultLook();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (themePtr.get()));
    }

    EXPECT_EQ (themePtr, nullptr);
    // The default look must no longer point at the deleted theme.
    EXPECT_EQ (dynamic_cast<DarkTheme*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (SharedTheme, InstancesOnSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([]
        {
            for (int i = 0; i < 50; ++i)
            {
                velmo::theme::acquireSharedTheme();
                velmo::theme::releaseSharedTheme();
            }
        });

    for (auto& thread : threads)
        thread.join();

    // Four threads each make 50 pairs, so 200 acquires and 200 releases must balance to zero.
    EXPECT_EQ (themeRefCount, 0);
    EXPECT_EQ (themePtr, nullptr);
}
