#pragma once

#include "look/DarkTheme.h"
#include "support/HeadlessGui.h"

#include <memory>

namespace velmo::test
{
/** A fixture for tests with real windows: skipped without an X display (ctest runs these once more
    on a private Xvfb); otherwise the GUI is started and the dark theme is JUCE's default look for
    the test. A derived SetUp calls this one first and returns when IsSkipped().
*/
class WindowTest : public GuiTest
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs an X display";

        GuiTest::SetUp();
        defaultLook = std::make_unique<ScopedDefaultLookAndFeel> (theme);
    }

    void TearDown() override
    {
        defaultLook.reset();
    }

    DarkTheme theme;
    std::unique_ptr<ScopedDefaultLookAndFeel> defaultLook;
};
} // namespace velmo::test
