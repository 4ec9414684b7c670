#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace velmo::test
{
    /** The desktop's opener ("xdg-open") as a test wants it: for its lifetime PATH is a private
        folder alone, holding an "xdg-open" that runs the given /bin/sh script body, or no opener at
        all when the body is empty. PATH and the folder are put back and removed afterwards.
    */
    class ScopedFakeOpener
    {
    public:
        explicit ScopedFakeOpener (juce::String const& scriptBody = {});
        ~ScopedFakeOpener();

        /** The private folder (on PATH for the scope); the script may write into it. */
        juce::File const folder;

    private:
        juce::String const previousPath;
        JUCE_DECLARE_NON_COPYABLE (ScopedFakeOpener)
    };

    /** This process's child processes named as the desktop's opener ("xdg-open"): those still
        running, and those that have ended and were not waited for (zombies). Other children are
        left out: JUCE starts programs of its own (gsettings) and does not always wait for them.
    */
    struct ChildProcesses
    {
        int running = 0;
        int zombies = 0;
    };

    ChildProcesses countChildProcesses();

    /** Dispatches messages until the condition holds or ten seconds have passed; the final answer. */
    bool pumpMessagesUntil (std::function<bool()> const& condition);
}
