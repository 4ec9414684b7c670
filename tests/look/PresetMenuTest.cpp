/*
 * Builds factory and user preset folders in a temporary root, lets the processor's settings scan
 * them, and checks the preset pop-up menu that TestProcessorUI builds from that scan. The describe
 * helpers flatten a juce::PopupMenu into text lines, so a whole menu can be compared with one
 * EXPECT_EQ. Each test calls initialiseSettings with the two folders before it creates the editor.
 * The menu changes only when updatePresetMenu runs again, and that call also picks up files
 * written in the meantime. The fixture swaps in recording desktop services, so the tests set the
 * clipboard that the paste entry looks at.
 */
#include "framework/state/StateTestProcessor.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"
#include "support/TestProcessorUI.h"
#include "support/UniqueTempFolder.h"

#include <string>
#include <vector>

using velmo::audio::ProcessorUI;
using velmo::test::StateTestProcessor;
using velmo::test::TestProcessorUI;

namespace
{
    /** One line per menu entry, indented by sub-menu depth: "# header", "---", "[id] text" with
        "(off)" for a disabled item and "> text" for a sub-menu, followed by its entries.
    */
    void describe (juce::PopupMenu const& menu, std::vector<std::string>& lines, std::string const& indent = {})
    {
        // Walks only this menu's own items; nested menus are reached through the recursive call
        // for each sub-menu item, with two more spaces of indent.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto const& item = it.getItem();
            auto const text = item.text.toStdString();

            // The order of checks decides the kind, so a header or separator is recorded as such
            // before the sub-menu test is tried.
            if (item.isSectionHeader)
                lines.push_back (indent + "# " + text);
            else if (item.isSeparator)
                lines.push_back (indent + "---");
            else if (item.subMenu != nullptr)
            {
                lines.push_back (indent + "> " + text + (item.isEnabled ? "" : " (off)"));
                describe (*item.subMenu, lines, indent + "  ");
            }
            else
            {
                // Ids are printed in hexadecimal, so item id 0x2102 appears as "[2102]", which is
                // how the expected lines are written.
                lines.push_back (indent + "[" + juce::String::toHexString (item.itemID).toStdString() + "] " + text
                                 + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : ""));
            }
        }
    }

    // Starts at depth zero and returns the collected lines.
    std::vector<std::string> describe (juce::PopupMenu const& menu)
    {
        std::vector<std::string> lines;
        describe (menu, lines);
        return lines;
    }

    // Fixture owning a fresh temporary folder with factory and user sub-folders; the folder is
    // deleted with the fixture, so each test starts from empty preset folders.
    class PresetMenuTest : public velmo::test::GuiTest
    {
    protected:
        PresetMenuTest()
            : root (velmo::test::uniqueTempFolder ("velmo-preset-menu"))
        {
            factory = root.getChildFile ("factory");
            user = root.getChildFile ("user");
            // Both folders exist even when no preset is written, which the empty-folder test
            // relies on.
            factory.createDirectory();
            user.createDirectory();
        }

        ~PresetMenuTest() override { root.deleteRecursively(); }

        // Creates any intermediate folders, so "Halls/Big hall.xml" yields a Halls sub-menu; the
        // content is the processor's own preset XML for an empty name.
        void write (juce::File const& folder, juce::String const& relativePath)
        {
            auto file = folder.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (processor.createPresetXmlText ({}));
        }

        juce::File root, factory, user;
        StateTestProcessor processor;
        velmo::test::RecordingDesktopServices desktop;
        // Declared after desktop, so the replacement is made once the recorder exists and is
        // undone before the recorder is destroyed.
        velmo::DesktopServices::ScopedReplacement useDesktop { desktop };
    };

    // Import and export lines that every full menu ends with, apart from the final paste entry,
    // whose enabled state depends on the clipboard.
    std::vector<std::string> const commandLines { "# Import & export", "[2010] Save user preset file...",
                                                  "[2011] Load user preset file...", "---", "[2012] Copy to clipboard" };
}

TEST_F (PresetMenuTest, TheMenuFollowsThePresetTree)
{
    // Two factory presets sit in a sub-folder and one sits at the top; an empty folder and a text
    // file show what the scan does with other contents.
    write (factory, "Room.xml");
    write (factory, "Halls/Big hall.xml");
    write (factory, "Halls/Small hall.xml");
    factory.getChildFile ("Empty").createDirectory();
    write (user, "Mine.xml");
    write (user, "Voice/Narration.xml");
    // This file is absent from the expected menu, so only the XML presets are listed.
    factory.getChildFile ("notes.txt").replaceWithText ("not a preset");

    processor.initialiseSettings (factory, user);
    TestProcessorUI ui (&processor);
    ui.updatePresetMenu();

    // The tree's order: sub-folders first, then the loose presets, the built-in "Reset" last. JUCE
    // shows an empty sub-menu greyed out, but it is there.
    std::vector<std::string> expected {
        "# Factory presets",
        "> Empty (off)",
        "> Halls",
        "  [2102] Big hall",
        "  [2103] Small hall",
        "[2101] Room",
        "[2100] Reset",
        "# User presets",
        "> Voice",
        "  [2105] Narration",
        "[2104] Mine",
    };
    expected.insert (expected.end(), commandLines.begin(), commandLines.end());
    // With nothing on the recorded clipboard, paste is disabled.
    expected.push_back ("[2013] Paste from clipboard (off)");

    EXPECT_EQ (describe (ui.presetMenu), expected);

    // The ids are the indexes of the manager's flat list.
    EXPECT_EQ (processor.getPresets()[2].name, "Big hall");
    // Index 2 is Big hall and its item id is 0x2102, so an id is 0x2100 plus the flat index, with
    // Reset at index 0 and id 0x2100.
    EXPECT_EQ (processor.getPresets()[5].name, "Narration");
}

TEST_F (PresetMenuTest, AnEmptyUserFolderGivesAHeaderWithoutEntries)
{
    // Both folders are empty, yet the factory section still has Reset and the user header stays
    // with nothing under it.
    processor.initialiseSettings (factory, user);
    TestProcessorUI ui (&processor);
    ui.updatePresetMenu();

    std::vector<std::string> expected { "# Factory presets", "[2100] Reset", "# User presets" };
    expected.insert (expected.end(), commandLines.begin(), commandLines.end());
    expected.push_back ("[2013] Paste from clipboard (off)");
    EXPECT_EQ (describe (ui.presetMenu), expected);
}

TEST_F (PresetMenuTest, APresetAddedWhileTheEditorIsOpenIsListedNextTime)
{
    processor.initialiseSettings (factory, user);
    TestProcessorUI ui (&processor);
    ui.updatePresetMenu();
    auto const before = describe (ui.presetMenu);

    // Writing the file alone leaves the already-built menu untouched.
    write (user, "Later.xml");
    EXPECT_EQ (describe (ui.presetMenu), before);   // nothing changes between showings

    ui.updatePresetMenu();
    auto const after = describe (ui.presetMenu);
    // The factory folder holds no presets here, so the new one is flat index 1 after Reset and
    // gets id 0x2101.
    EXPECT_NE (std::find (after.begin(), after.end(), "[2101] Later"), after.end());

    // And a removed one disappears again.
    user.getChildFile ("Later.xml").deleteFile();
    // Rebuilding after the delete gives exactly the first menu again, ids included.
    ui.updatePresetMenu();
    EXPECT_EQ (describe (ui.presetMenu), before);
}

TEST_F (PresetMenuTest, PasteIsEnabledByAnyNonEmptyClipboardText)
{
    processor.initialiseSettings (factory, user);
    TestProcessorUI ui (&processor);

    struct Case
    {
        juce::String clipboard;
        bool enabled;
    };

    // Only the empty string leaves paste disabled; a space, arbitrary text and real preset XML all
    // enable it, so the clipboard content is not parsed.
    for (auto const& c : { Case { "", false }, Case { " ", true }, Case { "not a preset", true },
                           Case { processor.createPresetXmlText ("x"), true } })
    {
        SCOPED_TRACE (c.clipboard);
        // The clipboard is read when the menu is rebuilt, so each case rebuilds after setting it.
        desktop.clipboard = c.clipboard;
        ui.updatePresetMenu();
        auto const lines = describe (ui.presetMenu);
        EXPECT_EQ (lines.back(), std::string ("[2013] Paste from clipboard") + (c.enabled ? "" : " (off)"));
    }
}

TEST_F (PresetMenuTest, SectionNamesAreTranslatedAndPresetNamesAreNot)
{
    // A user preset named like a section title shows that translation applies to the headers only.
    write (user, "Factory presets.xml");
    processor.initialiseSettings (factory, user);

    // The mappings are installed just around updatePresetMenu and removed right after, so the
    // menu's texts are fixed when it is built and no translation stays active for later code.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: Test\n\"User presets\" = \"Eigene\"\n\"Factory presets\" = \"Werk\"\n\"Import & export\" = \"Austausch\"\n", false));
    TestProcessorUI ui (&processor);
    ui.updatePresetMenu();
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    auto const lines = describe (ui.presetMenu);
    EXPECT_EQ (lines[0], "# Werk");
    EXPECT_EQ (lines[2], "# Eigene");
    // Index 1 holds Reset, so the user preset is at index 3 with id 0x2101 and keeps its
    // untranslated name.
    EXPECT_EQ (lines[3], "[2101] Factory presets");
    EXPECT_EQ (lines[4], "# Austausch");
}

TEST_F (PresetMenuTest, NodesOfOtherKindsAreSkipped)
{
    TestProcessorUI ui (&processor);

    // A hand-built tree: a Preset node becomes an item with id 0x2100 plus its Index, a
    // PresetFolder becomes a sub-menu, and a node of any other type is skipped.
    juce::ValueTree node ("PresetFolder");
    juce::ValueTree preset ("Preset");
    preset.setProperty ("Name", "One", nullptr);
    preset.setProperty ("Index", 3, nullptr);
    node.appendChild (preset, nullptr);
    juce::ValueTree other ("Something");
    other.setProperty ("Name", "Ignored", nullptr);
    node.appendChild (other, nullptr);
    juce::ValueTree folder ("PresetFolder");
    folder.setProperty ("Name", "Folder", nullptr);
    node.appendChild (folder, nullptr);

    juce::PopupMenu menu;
    ui.loadPresetEntries (menu, node);
    // The folder node has no children, so its sub-menu is empty and shown disabled.
    EXPECT_EQ (describe (menu), (std::vector<std::string> { "[2103] One", "> Folder (off)" }));
}

TEST_F (PresetMenuTest, AProcessorWithoutPresetsGivesAnEmptyMenu)
{
    // A processor with no preset support must still have the stale entry cleared by
    // updatePresetMenu.
    velmo::test::PlainProcessor plain;
    TestProcessorUI ui (&plain);
    ui.presetMenu.addItem (1, "stale");
    ui.updatePresetMenu();
    EXPECT_EQ (ui.presetMenu.getNumItems(), 0);
}
