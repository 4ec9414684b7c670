/*
 * Gives tests a fake "xdg-open" by making PATH a private folder alone for a scope, counts this
 * process's xdg-open children through /proc, and pumps messages until a condition holds.
 * ScopedFakeOpener captures PATH on construction and restores it and deletes the folder on
 * destruction, so the fake is found only in between.
 */
#include "support/FakeDesktopOpener.h"
#include "support/HeadlessGui.h"
#include "support/UniqueTempFolder.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace velmo::test
{
    ScopedFakeOpener::ScopedFakeOpener (juce::String const& scriptBody)
        : folder (uniqueTempFolder ("fake-opener")),
          previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.createDirectory();

        // An empty body leaves the folder empty, so a PATH lookup finds no opener at all.
        if (scriptBody.isNotEmpty())
        {
            auto const opener = folder.getChildFile ("xdg-open");
            // The shebang makes the kernel run the body with /bin/sh; the execute bit set next is
            // needed for PATH lookup to run the file.
            opener.replaceWithText ("#!/bin/sh\n" + scriptBody + "\n", false, false, "\n");
            opener.setExecutePermission (true);
        }

        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ScopedFakeOpener::~ScopedFakeOpener()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    ChildProcesses countChildProcesses()
    {
        auto const self = (int) ::getpid();
        ChildProcesses children;

        for (auto const& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            if (! entry.getFileName().containsOnly ("0123456789"))
                continue;

            // The files of /proc report a size of 0, which JUCE's whole-file readers take at its word.
            std::ifstream file (entry.getChildFile ("stat").getFullPathName().toStdString());
            std::string line;
            std::getline (file, line);
            auto const stat = juce::String (line);

            // "pid (name) state ppid ...": the name may hold blanks and brackets, so the fields are
            // read after the last ")".
            if (stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) != "xdg-open")
                continue;

            // After the last ")", fields[0] is the state and fields[1] the parent pid: "1234
            // (xdg-open) Z 987 ..." gives "Z" and "987", a zombie when 987 is this process.
            auto const fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() < 2 || fields[1].getIntValue() != self)
                continue;

            if (fields[0] == "Z")
                ++children.zombies;
            else
                ++children.running;
        }

        return children;
    }

    bool pumpMessagesUntil (std::function<bool()> const& condition)
    {
        auto const deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

        // The condition is checked again on return, so one that turns true during the last 5 ms
        // pump still counts.
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < deadline)
            pumpMessages (5);

        return condition();
    }
}
