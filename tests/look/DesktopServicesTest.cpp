/*
 * Tests for the desktop services object that programs reach through DesktopServices::get(), which
 * holds the menus, message boxes, dialogs, clipboard and external launches. ScopedReplacement
 * objects swap in a recording object, so a test can play the user by choosing menu items or
 * closing boxes. StartRecordingDesktopServices overrides the protected startProcess hook, so the
 * decisions openDocument and openUrl make can be checked without starting anything. Other tests
 * let a real process run through a fake opener on PATH, checking that arguments arrive unsplit and
 * that every opener process is waited for.
 */
#include "look/DesktopServices.h"
#include "support/FakeDesktopOpener.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"
#include "support/UniqueTempFolder.h"

#include <cstdlib>
#include <optional>

class DesktopServicesTest : public velmo::test::GuiTest {};

TEST_F (DesktopServicesTest, ReplacementsNestAndRestoreTheDefault)
{
    // Taken before any replacement, so the last check can prove that the default returns once
    // every scope has ended.
    auto& standard = velmo::DesktopServices::get();
    velmo::test::RecordingDesktopServices outer, inner;

    {
        velmo::DesktopServices::ScopedReplacement useOuter (outer);
        EXPECT_EQ (&outer, &velmo::DesktopServices::get());
        {
            // Replacements stack: when the inner scope ends, get() goes back to the outer
            // replacement, not straight to the default.
            velmo::DesktopServices::ScopedReplacement useInner (inner);
            EXPECT_EQ (&inner, &velmo::DesktopServices::get());
        }
        EXPECT_EQ (&outer, &velmo::DesktopServices::get());
    }

    EXPECT_EQ (&standard, &velmo::DesktopServices::get());
}

TEST_F (DesktopServicesTest, RecordingStandInLetsATestAnswerForTheUser)
{
    // While `use` is alive, every call through get() reaches this recording object, which keeps
    // each menu, message and dialog for the test to inspect.
    velmo::test::RecordingDesktopServices desktop;
    velmo::DesktopServices::ScopedReplacement use (desktop);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Presets");
    menu.addItem (0x2001, "About");
    menu.addSeparator();
    menu.addItem (0x2002, "Help");

    int chosen = -1;
    velmo::DesktopServices::get().showMenu (menu, {}, [&chosen] (int id) { chosen = id; });
    ASSERT_EQ (1u, desktop.menus.size());
    // The section header and the separator are not among the item texts; only the two real items
    // are listed.
    EXPECT_EQ (juce::StringArray ({ "About", "Help" }), desktop.menus[0].getItemTexts());
    EXPECT_EQ (0x2002, desktop.menus[0].findItemId ("Help"));
    // An unknown text yields 0, which JUCE menus never use as an item id.
    EXPECT_EQ (0, desktop.menus[0].findItemId ("Quit"));

    // Choosing the item runs the callback that was passed to showMenu, which is how `chosen`
    // becomes 0x2002.
    desktop.menus[0].choose (0x2002);
    EXPECT_EQ (0x2002, chosen);

    velmo::DesktopServices::get().copyTextToClipboard ("<Preset/>");
    // The text read back comes through the same replaced object that received it.
    EXPECT_EQ (juce::String ("<Preset/>"), velmo::DesktopServices::get().getTextFromClipboard());

    bool closed = false;
    velmo::DesktopServices::get().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nerova 2", "Restart", nullptr,
                                                  [&closed] { closed = true; });
    ASSERT_EQ (1u, desktop.messages.size());
    EXPECT_EQ (juce::String ("Restart"), desktop.messages[0].message);
    // Nothing closes by itself: the close callback runs only when the test calls onClose, as a
    // user's click would.
    desktop.messages[0].onClose();
    EXPECT_TRUE (closed);

    // The component is handed over as a unique_ptr; the record keeps it, so its name can still be
    // read afterwards.
    velmo::DesktopServices::get().showDialog (std::make_unique<juce::Component> ("content"), "About", nullptr, juce::Colours::white);
    ASSERT_EQ (1u, desktop.dialogs.size());
    EXPECT_EQ (juce::String ("content"), desktop.dialogs[0].content->getName());
}

namespace
{
    /** The real services with the program start replaced: records what would be started. */
    class StartRecordingDesktopServices : public velmo::DesktopServices
    {
    public:
        std::vector<juce::StringArray> started;

        // The qualified call skips virtual dispatch and runs the base class launch, not the
        // recording override below.
        bool startRealProcess (juce::StringArray const& arguments) { return DesktopServices::startProcess (arguments, {}); }

    protected:
        // Records the arguments and reports success without launching; the outcome callback is
        // dropped, so it never runs.
        bool startProcess (juce::StringArray const& arguments, std::function<void (bool)>) override
        {
            started.push_back (arguments);
            return true;
        }
    };

    /** A temporary folder, deleted at the end of the test. */
    struct TemporaryFolder
    {
        juce::File folder = velmo::test::uniqueTempFolder ("desktop-services");
        // Captured when the folder is made, because some tests change into the folder; the
        // destructor restores it before deleting, so the process is not left inside a removed
        // directory.
        juce::File workingDirectory = juce::File::getCurrentWorkingDirectory();
        TemporaryFolder()  { folder.createDirectory(); }
        ~TemporaryFolder() { workingDirectory.setAsCurrentWorkingDirectory(); folder.deleteRecursively(); }
    };

    /** Waits up to two seconds for a file to appear. */
    bool waitForFile (juce::File const& file)
    {
        // 200 checks 10 ms apart; the loop stops early once the file exists, and the final check
        // gives the result after a timeout.
        for (int i = 0; i < 200 && ! file.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        return file.existsAsFile();
    }

    /** Puts a folder in front of PATH for the scope. */
    struct ScopedPathPrefix
    {
        // Initialised before the constructor body runs, so it holds PATH as it was before the
        // prefix is added.
        juce::String previous = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        explicit ScopedPathPrefix (juce::File const& folder)
        {
            ::setenv ("PATH", (folder.getFullPathName() + ":" + previous).toRawUTF8(), 1);
        }

        ~ScopedPathPrefix() { ::setenv ("PATH", previous.toRawUTF8(), 1); }
    };
}

TEST_F (DesktopServicesTest, DocumentsGoToTheOpenerAsOneArgumentAndProgramsAreNeverStarted)
{
    TemporaryFolder temp;
    auto const plain = temp.folder.getChildFile ("manual.html");
    auto const shellText = temp.folder.getChildFile ("a \"b\" $(touch pwned) `id` ; c.html");
    auto const program = temp.folder.getChildFile ("index.html");
    ASSERT_TRUE (plain.replaceWithText ("<html/>"));
    ASSERT_TRUE (shellText.replaceWithText ("<html/>"));
    // Plain bytes with no Unicode header and line-feed endings, so the first line is a valid
    // interpreter line; with the execute bit set, this file could be run as a program.
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\ntouch pwned\n", false, false, "\n"));
    ASSERT_TRUE (program.setExecutePermission (true));

    struct Case { juce::File file; bool opened; };
    Case const cases[] = {
        { plain, true },
        { shellText, true },                          // every character reaches the opener as written
        { temp.folder, true },                        // a folder opens in the file manager
        { program, false },                           // a file that may be executed is never run
        { temp.folder.getChildFile ("missing.html"), false },
        { juce::File(), false },
    };

    for (auto const& c : cases)
    {
        // Each case gets a fresh object, so `started` holds only the launches made for that file.
        SCOPED_TRACE (c.file.getFullPathName());
        StartRecordingDesktopServices desktop;
        EXPECT_EQ (c.opened, desktop.openDocument (c.file));

        if (c.opened)
        {
            ASSERT_EQ (1u, desktop.started.size());
            // Exactly two entries, the opener and the full path, show the path went through as one
            // argument, however many spaces, quotes or dollar signs it holds.
            EXPECT_EQ (juce::StringArray (juce::String ("xdg-open"), c.file.getFullPathName()), desktop.started[0]);
        }
        else
        {
            EXPECT_TRUE (desktop.started.empty());
        }
    }
}

TEST_F (DesktopServicesTest, OnlyHttpAndHttpsAddressesAreOpenedAsWebPages)
{
    struct Case { char const* address; bool opened; };
    Case const cases[] = {
        { "https://velmo.audio", true },
        { "http://velmo.audio/products/nerova2?lang=de", true },
        { "HTTPS://velmo.audio", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "mailto:support@velmo.audio", false },
        { "velmo.audio", false },
        { "ftp://velmo.audio", false },
        { "https://", false },
        { "", false },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.address);
        StartRecordingDesktopServices desktop;
        juce::URL const url (c.address);
        EXPECT_EQ (c.opened, velmo::DesktopServices::isWebAddress (url));
        EXPECT_EQ (c.opened, desktop.openUrl (url));

        if (c.opened)
        {
            ASSERT_EQ (1u, desktop.started.size());
            // toString (true) keeps the query, so "?lang=de" reaches the opener unchanged.
            EXPECT_EQ (juce::StringArray (juce::String ("xdg-open"), url.toString (true)), desktop.started[0]);
        }
        else
        {
            EXPECT_TRUE (desktop.started.empty());
        }
    }

    // Control characters are refused even behind a valid scheme.
    EXPECT_FALSE (velmo::DesktopServices::isWebAddress (juce::URL ("https://velmo.audio/\na")));
}

TEST_F (DesktopServicesTest, ProgramsStartWithoutAShell)
{
    TemporaryFolder temp;
    auto const literal = temp.folder.getChildFile ("x $(touch pwned)");
    // With the folder as working directory, any shell that ran "touch pwned" would create the very
    // file checked below.
    temp.folder.setAsCurrentWorkingDirectory();

    StartRecordingDesktopServices desktop;
    // touch receives the name as one argument and creates a file named literally "x $(touch
    // pwned)".
    ASSERT_TRUE (desktop.startRealProcess ({ "touch", literal.getFullPathName() }));

    EXPECT_TRUE (waitForFile (literal));
    // After the file appears, the short wait leaves time for any command substitution to have run
    // before its absence is checked.
    juce::Thread::sleep (50);
    EXPECT_FALSE (temp.folder.getChildFile ("pwned").exists());
}

TEST_F (DesktopServicesTest, TheStandardOpenerGetsThePathAsWritten)
{
    // A stand-in "xdg-open" found first on PATH writes what it was given into a file.
    TemporaryFolder temp;
    auto const bin = temp.folder.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    auto const received = temp.folder.getChildFile ("received.txt");
    auto const opener = bin.getChildFile ("xdg-open");
    // The script writes its argument count and first argument into a temporary file, then renames
    // it, so waitForFile never sees a half-written result.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + received.getFullPathName() + ".tmp\"\n"
                                         "mv \"" + received.getFullPathName() + ".tmp\" \"" + received.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    auto const document = temp.folder.getChildFile ("help $(touch pwned) `touch pwned2`.html");
    ASSERT_TRUE (document.replaceWithText ("<html/>"));
    temp.folder.setAsCurrentWorkingDirectory();

    {
        // Inside this block only: PATH is restored and the services object is gone before the
        // assertions below.
        ScopedPathPrefix path (bin);
        velmo::DesktopServices standard;
        ASSERT_TRUE (standard.openDocument (document));
        ASSERT_TRUE (waitForFile (received));
    }

    // "1|" plus the full path: exactly one argument, equal to the path as written.
    EXPECT_EQ ("1|" + document.getFullPathName(), received.loadFileAsString());
    EXPECT_FALSE (temp.folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (temp.folder.getChildFile ("pwned2").exists());
}

TEST_F (DesktopServicesTest, WhetherTheOpenerShowedTheDocumentReachesTheMessageThreadAndNoOpenerIsLeftBehind)
{
    TemporaryFolder temp;
    auto const document = temp.folder.getChildFile ("nerova2.html");
    ASSERT_TRUE (document.replaceWithText ("<html/>"));

    struct Case { char const* what; char const* script; bool started; bool opened; };
    Case const cases[] = {
        { "an opener that shows the page", "exit 0", true, true },
        { "an opener with no method available", "exit 3", true, false },
        { "an opener killed by a signal", "kill -9 $$", true, false },
        { "no opener on PATH", "", false, false },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An empty script means no opener is found on PATH at all; the others exit 0, exit 3, or
        // kill themselves with signal 9.
        velmo::test::ScopedFakeOpener opener (c.script);
        velmo::DesktopServices standard;

        std::optional<bool> result;
        bool onMessageThread = false;
        // The return value says whether a launch began; the callback later says whether the opener
        // succeeded.
        auto const started = standard.openDocument (document, [&] (bool opened)
        {
            result = opened;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });

        ASSERT_EQ (c.started, started);

        if (c.started)
        {
            // The outcome is delivered on the message thread, so messages must be pumped before it
            // can arrive.
            ASSERT_TRUE (velmo::test::pumpMessagesUntil ([&] { return result.has_value(); }));
            EXPECT_EQ (c.opened, *result);
            EXPECT_TRUE (onMessageThread);
        }
        else
        {
            velmo::test::pumpMessages (50);
            EXPECT_FALSE (result.has_value());   // nothing was started, so nothing reports
        }

        // Zero zombies after each case means every opener that ended was waited for, whatever its
        // exit.
        EXPECT_EQ (0, velmo::test::countChildProcesses().zombies);
    }
}

TEST_F (DesktopServicesTest, AnOpenerStartedWithoutACallbackIsReapedToo)
{
    // The web page of the logo is opened without asking for the outcome: its opener still ends
    // without staying behind as a zombie.
    velmo::test::ScopedFakeOpener opener ("exit 3");
    velmo::DesktopServices standard;

    // No children before the call, so any child counted later can only be this opener.
    ASSERT_EQ (0, velmo::test::countChildProcesses().running);
    ASSERT_TRUE (standard.openUrl (juce::URL ("https://velmo.audio")));

    // Gone from the process table altogether: ended and waited for.
    EXPECT_TRUE (velmo::test::pumpMessagesUntil ([] { auto const children = velmo::test::countChildProcesses();
                                                      return children.running == 0 && children.zombies == 0; }));
}
