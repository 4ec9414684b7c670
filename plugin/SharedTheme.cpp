#include "plugin/SharedTheme.h"

#include "look/DarkTheme.h"

#include <mutex>

namespace velmo::theme
{
std::unique_ptr<DarkTheme> themePtr;
int themeRefCount = 0;

namespace
{
std::mutex& getThemeLock()
{
    static std::mutex lock;
    return lock;
}

/** True once the shared look has been made JUCE's default; JUCE must let go of it before it is
    deleted.
*/
bool themeIsDefaultLook = false;
} // namespace

DarkTheme& acquireSharedTheme()
{
    std::lock_guard<std::mutex> lock (getThemeLock());

    if (themePtr == nullptr)
        themePtr = std::make_unique<DarkTheme>();

    ++themeRefCount;
    return *themePtr;
}

void releaseSharedTheme()
{
    std::unique_ptr<DarkTheme> lastReference;

    {
        std::lock_guard<std::mutex> lock (getThemeLock());

        if (themeRefCount <= 0)
            return;

        if (--themeRefCount > 0)
            return;

        if (themeIsDefaultLook)
        {
            if (&juce::LookAndFeel::getDefaultLookAndFeel() == themePtr.get())
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            themeIsDefaultLook = false;
        }

        lastReference = std::move (themePtr);
    }
}

void makeSharedThemeTheDefaultLook()
{
    std::lock_guard<std::mutex> lock (getThemeLock());

    if (themePtr == nullptr)
        return;

    juce::LookAndFeel::setDefaultLookAndFeel (themePtr.get());
    themeIsDefaultLook = true;

    // JUCE caches typefaces by font name: without this, a plain font made before keeps coming
    // out in the typeface the old default look chose.
    juce::Typeface::clearTypefaceCache();
}

} // namespace velmo::theme
