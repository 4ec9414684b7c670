#include "framework/model/Localization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
/** Leaves the process-wide hook empty before and after a test. */
struct EmptyTranslator
{
    EmptyTranslator() { velmo::localization::g_translator = nullptr; }
    ~EmptyTranslator() { velmo::localization::g_translator = nullptr; }
};

TEST (Localization, TheHookIsInstalledOnlyWhenNoneIsSet)
{
    EmptyTranslator empty;
    EXPECT_EQ (velmo::localization::translate ("On"), "On");

    EXPECT_TRUE (velmo::localization::installTranslatorIfUnset ([] (std::string const& t) { return "<" + t + ">"; }));
    EXPECT_FALSE (velmo::localization::installTranslatorIfUnset ([] (std::string const& t) { return "[" + t + "]"; }));
    EXPECT_EQ (velmo::localization::translate ("On"), "<On>");
}

// Hosts create instances on several threads; each installs the hook while others translate.
// Every reader sees either no hook or the whole one (ThreadSanitizer checks the hand-over).
TEST (Localization, InstallingWhileOtherThreadsTranslateGivesWholeResults)
{
    EmptyTranslator empty;
    std::atomic<bool> wrong { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&wrong, t]
        {
            for (int i = 0; i < 2000; ++i)
            {
                if (t % 2 == 0 && i == 100 * t)
                    velmo::localization::installTranslatorIfUnset ([] (std::string const& s) { return "<" + s + ">"; });

                auto const text = velmo::localization::translate ("Off");
                if (text != "Off" && text != "<Off>")
                    wrong = true;
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_FALSE (wrong.load());
    EXPECT_EQ (velmo::localization::translate ("Off"), "<Off>");
}
} // namespace
