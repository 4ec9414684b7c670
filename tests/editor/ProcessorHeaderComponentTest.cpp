/*
 * Drives the plug-in editor's header bar in a headless GUI. Each test builds a processor over
 * factory and user preset folders on disk, then an editor and a header attached to it. It presses
 * the bar's buttons, types into its search field, or answers recorded menus, file choosers and
 * questions. A RecordingDesktopServices replacement, installed in each fixture's SetUp, stands in
 * for menus, clipboard, message boxes, dialogs and document opening, so the tests read back what
 * the header asked of the desktop and answer for the user. The checks cover layout, preset
 * navigation and search, undo and A/B slots, import and export with their warnings, listeners,
 * help lookup and painting.
 */
#include "editor/ProcessorHeaderComponent.h"
#include "framework/model/EditingCore.h"
#include "framework/state/StateTestProcessor.h"
#include "look/AboutDialog.h"
#include "look/DarkTheme.h"
#include "look/FontAwesome.h"
#include "look/ProcessorUI.h"
#include "support/FakeDesktopOpener.h"
#include "support/FifoDeadline.h"
#include "support/HeadlessGui.h"
#include "support/NonUtf8Names.h"
#include "support/RecordingDesktopServices.h"
#include "support/UniqueTempFolder.h"

#include <atomic>
#include <functional>
#include <thread>

using velmo::ProcessorSettingsManager;
using velmo::test::RecordingDesktopServices;

namespace
{
    /** The test processor under the product's name, so that the title reads as in the plug-in. */
    class HeaderTestProcessor : public velmo::test::StateTestProcessor
    {
    public:
        // The header takes its title from this name: the tests expect "Nerova 2" in the title, in
        // the About menu item and in the About dialog.
        std::string getName() override { return name; }
        std::string name = "Nerova 2";
    };

    /** The smallest editor: counts its refreshes. */
    class TestEditor : public velmo::audio::ProcessorUI
    {
    public:
        explicit TestEditor (velmo::audio::BaseAudioProcessor* p) : ProcessorUI (p) {}
        // Each call is counted; the export test expects at least one refresh after a preset file
        // is written.
        void updateParameterControls() override { ++refreshes; }
        // Paints the editor's own background, so the picture tests show the bar and the search
        // list over it.
        void paint (juce::Graphics& g) override { paintBackground (g, getWidth(), getHeight()); }
        int refreshes = 0;
    };

    /** A dark theme whose title is as wide as a test says. */
    class MeasuredTheme : public DarkTheme
    {
    public:
        // Returns the fixed width whatever the text, so the layout cases choose the title's width
        // directly; the 100.7 case shows the header truncates it.
        float getTitleWidth (juce::String const&) override { return titleWidth; }
        float titleWidth = 100.0f;
    };

    /** Counts the header's listener calls in the order they come. */
    struct HeaderEvents : public ProcessorHeaderComponent::Listener
    {
        // Every instance writes into one shared log, prefixed with its name, so a single log shows
        // the order in which the header called each listener.
        HeaderEvents (std::vector<juce::String>& logToUse, juce::String nameToUse, bool handlesAbout = false)
            : log (logToUse), name (std::move (nameToUse)), handles (handlesAbout) {}

        void menuCommand (int id) override { log.push_back (name + " command " + juce::String (id)); }
        // Assigns handled rather than only setting it to true; the About test relies on this to
        // show that the first-added listener, asked last, decides.
        void showCustomAboutWindow (bool& handled) override
        {
            log.push_back (name + " about");
            handled = handles;
        }

        // A reference: the vector must outlive the listener, which the tests ensure by keeping
        // both in the same scope.
        std::vector<juce::String>& log;
        juce::String name;
        // Public, so a test can change the answer between two About requests.
        bool handles;
    };

    /** A folder of presets: each named after its "Reverb time" value. */
    struct PresetFolders
    {
        // Each fixture gets its own temporary folder, removed recursively by the destructor, so
        // preset files never reach another test.
        juce::File root = velmo::test::uniqueTempFolder ("header-presets");
        // factory and user are declared after root, so their initialisers can use it; member order
        // decides the order of initialisation.
        juce::File factory = root.getChildFile ("factory");
        juce::File user = root.getChildFile ("user");

        // Both folders must exist before build calls initialiseSettings; they start empty, so a
        // bare build lists only the Reset entry, as the single-entry test asserts.
        PresetFolders()
        {
            factory.createDirectory();
            user.createDirectory();
        }

        ~PresetFolders() { root.deleteRecursively(); }

        // Writes a complete preset by saving a fresh processor with the given time, so which
        // preset loaded can be told from time() alone; the file name without ".xml" becomes the
        // listed name.
        void add (juce::File const& folder, juce::String const& name, float time) const
        {
            velmo::test::StateTestProcessor source;
            source.time.setFromFloatValue (time);
            // replaceWithText overwrites any earlier file of the same name.
            folder.getChildFile (name + ".xml").replaceWithText (source.createPresetXmlText ({}));
        }
    };

    // Fixture with one processor, editor and header per test; the editor and header are made by
    // build, not by SetUp, so a test can first add preset files.
    class HeaderTest : public velmo::test::GuiTest
    {
    protected:
        // The replacement is installed after the GUI setup, so the header's menus, messages, file
        // requests and opened documents are recorded in desktop for as long as use lives.
        void SetUp() override
        {
            GuiTest::SetUp();
            use = std::make_unique<velmo::DesktopServices::ScopedReplacement> (desktop);
        }

        // Destroys the header before the editor it is a child of, and both before the desktop
        // replacement goes; in tests that reset header themselves, its reset here does nothing.
        void TearDown() override
        {
            header.reset();
            editor.reset();
            use.reset();
        }

        /** Builds the processor's preset list from the folders, then the editor and its header. */
        void build (int width = 716)
        {
            // The preset list is read from the folders here, so files added later need
            // updatePresetTree, as several tests call it.
            processor.initialiseSettings (folders.factory, folders.user);
            editor = std::make_unique<TestEditor> (&processor);
            editor->setSize (width, 448);
            // The header is made a child and given its bounds before attach, which is the last
            // step.
            header = std::make_unique<ProcessorHeaderComponent>();
            editor->addAndMakeVisible (*header);
            // barHeight is 40, as the height passed to the theme's paint call shows.
            header->setBounds (0, 0, width, ProcessorHeaderComponent::barHeight);
            header->attach (editor.get());
        }

        void press (juce::Button& button)
        {
            // Clicks in the middle of the button, so the click lands on the small 24-pixel buttons
            // too.
            velmo::test::click (button, button.getLocalBounds().getCentre().toFloat());
        }

        // While the search is closed, the preset button's text is the name the header shows for
        // the current preset.
        juce::String presetName() const { return header->currentPresetButton->getButtonText(); }

        /** Types into the search field; the field tells its listeners through a posted message. */
        void type (juce::String const& text)
        {
            header->presetSearchField->setText (text, true);
            velmo::test::pumpMessages (5);
        }
        // Each fixture preset has its own time and Reset gives 1, so this value tells which preset
        // is loaded.
        float time() { return processor.time.getValue(); }

        void chooseFromPresetMenu (int id)
        {
            // The press makes the header open a menu through the desktop replacement; choose then
            // answers it as the user would.
            press (*header->currentPresetButton);
            // A fatal assertion in a void helper returns only from the helper, so the calling test
            // goes on after a failure here.
            ASSERT_FALSE (desktop.menus.empty());
            desktop.menus.back().choose (id);
        }

        void chooseFromMainMenu (int id)
        {
            // Same as the preset menu, through the menu button at the right end of the bar.
            press (*header->menuButton);
            ASSERT_FALSE (desktop.menus.empty());
            desktop.menus.back().choose (id);
        }

        // Declared first, so it is destroyed last, after every member that may still reach it.
        RecordingDesktopServices desktop;
        // Held by pointer so SetUp can create it after GuiTest::SetUp and TearDown can drop it
        // after the header and editor.
        std::unique_ptr<velmo::DesktopServices::ScopedReplacement> use;
        PresetFolders folders;
        // Members are destroyed in reverse order: header, editor, processor, folders, use, then
        // desktop.
        HeaderTestProcessor processor;
        std::unique_ptr<TestEditor> editor;
        std::unique_ptr<ProcessorHeaderComponent> header;
    };

    /** Presets A (2 s), b (3 s) and C (4 s) in the factory folder: indexes 1 to 3 after "Reset". */
    class ThreePresets : public HeaderTest
    {
    protected:
        // build runs once the three files exist, so the list is Reset, A, b, C at indexes 0 to 3,
        // with the lower-case b between A and C as the navigation test expects.
        void SetUp() override
        {
            HeaderTest::SetUp();
            folders.add (folders.factory, "A", 2.0f);
            folders.add (folders.factory, "b", 3.0f);
            folders.add (folders.factory, "C", 4.0f);
            build();
        }
    };
}

//==================================================================================================
TEST_F (HeaderTest, PositionsFollowTheWidthAndTheTitle)
{
    // Each case gives the bar width, the title width the theme reports, and the title offset. It
    // then gives the expected x of the previous button and the x and width of the name button.
    struct Case { int width; float titleWidth; int offset; int previousX, nameX, nameWidth; };
    // The values fit previousX = x0 + 152, where x0 is the larger of the truncated title width
    // plus offset and (width - 520) / 2. At 716 with a 100-pixel title, max(100, 98) = 100 puts
    // previous at 252 and the name at 276. At 1520, max(100, 500) = 500 gives 652. In each case
    // the name ends at width - 240: 276 + 200 = 476 = 716 - 240.
    Case const cases[] = {
        { 716, 100.0f, 0, 252, 276, 200 },     // x0 = the title
        { 1520, 100.0f, 0, 652, 676, 604 },    // x0 = (1520 - 520) / 2: centred
        { 1520, 600.0f, 0, 752, 776, 504 },    // a wide title pushes the group right
        { 716, 100.0f, 20, 272, 296, 180 },    // the title offset is added to the title
        { 716, 100.7f, 0, 252, 276, 200 },     // the measured width is truncated
    };

    // build runs once; the loop only swaps the theme, offset and width, so the same header is laid
    // out again for each case.
    build();

    for (auto const& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " / " + juce::String (c.titleWidth));
        // The theme lives in the loop body, so the header's look and feel is set back to null
        // before the theme goes out of scope at the end of each pass.
        MeasuredTheme theme;
        theme.titleWidth = c.titleWidth;
        header->setLookAndFeel (&theme);
        header->titleOffset = c.offset;
        header->setSize (c.width, ProcessorHeaderComponent::barHeight);
        // Called explicitly: setSize makes no call to resized when the size equals the previous
        // case's, as for the three cases at 716.
        header->resized();

        auto const w = c.width;
        EXPECT_EQ (juce::Rectangle<int> (c.previousX, 8, 24, 24), header->previousPresetButton->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (c.nameX, 8, c.nameWidth, 24), header->currentPresetButton->getBounds());
        // The search field takes exactly the name button's place, so opening the search swaps one
        // for the other without moving anything.
        EXPECT_EQ (header->currentPresetButton->getBounds(), header->presetSearchField->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (w - 240, 8, 24, 24), header->searchPresetButton->getBounds());
        EXPECT_EQ (header->currentPresetButton->getRight(), header->searchPresetButton->getX());
        EXPECT_EQ (juce::Rectangle<int> (w - 216, 8, 24, 24), header->nextPresetButton->getBounds());
        // The right-hand buttons sit at fixed offsets from the right edge, 24 pixels square at y
        // 8, with gaps of 0, 8 or 16 pixels between them; only the preset group on the left moves
        // with the title.
        EXPECT_EQ (juce::Rectangle<int> (w - 176, 8, 24, 24), header->undoButton->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (w - 152, 8, 24, 24), header->redoButton->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (w - 120, 8, 24, 24), header->aSettingsButton->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (w - 96, 8, 24, 24), header->copyButton->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (w - 72, 8, 24, 24), header->bSettingsButton->getBounds());
        EXPECT_EQ (juce::Rectangle<int> (w - 40, 8, 32, 24), header->menuButton->getBounds());
        // The logo, unlike the buttons, spans the full 40-pixel height of the bar.
        EXPECT_EQ (juce::Rectangle<int> (8, 0, 80, 40), header->logoButton->getBounds());

        header->setLookAndFeel (nullptr);
    }

    // Without a theme to measure the title it counts as 120 pixels wide.
    header->titleOffset = 0;
    // After the last case the look and feel is null, so the title counts as 120 pixels: 120 + 152
    // = 272 at width 716.
    header->setSize (716, ProcessorHeaderComponent::barHeight);
    header->resized();
    EXPECT_EQ (272, header->previousPresetButton->getX());
}

TEST_F (HeaderTest, ChildrenCarryTheirNamesTooltipsAndStartingStates)
{
    build();

    // Each child's component name, tooltip and visibility are checked; the logo's name is empty.
    struct Case { juce::Component* child; char const* name; char const* tooltip; };
    Case const cases[] = {
        { header->undoButton.get(), "undoButton", "Undo last changes" },
        { header->redoButton.get(), "redoButton", "Redo changes" },
        { header->aSettingsButton.get(), "aSettingsButton", "Load A settings" },
        { header->bSettingsButton.get(), "bSettingsButton", "Load B settings" },
        { header->copyButton.get(), "copyButton", "Copy settings" },
        { header->menuButton.get(), "menuButton", "Display menu" },
        { header->nextPresetButton.get(), "nextPresetButton", "Load next preset" },
        { header->previousPresetButton.get(), "previousPresetButton", "Load previous preset" },
        { header->searchPresetButton.get(), "searchPresetButton", "Search for presets" },
        { header->currentPresetButton.get(), "currentPresetButton", "Show available presets" },
        { header->logoButton.get(), "", "Velmo" },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (juce::String (c.name), c.child->getName());
        EXPECT_EQ (juce::String (c.tooltip), dynamic_cast<juce::SettableTooltipClient*> (c.child)->getTooltip());
        EXPECT_TRUE (c.child->isVisible());
    }

    // At the start the search field is hidden and slot A is active, so the copy arrow points
    // right; it points left while B is active, as the A/B test shows.
    EXPECT_FALSE (header->presetSearchField->isVisible());
    EXPECT_FALSE (header->isSearchOpen());
    EXPECT_TRUE (header->aSettingsButton->getToggleState());
    EXPECT_FALSE (header->bSettingsButton->getToggleState());
    EXPECT_EQ (juce::String::fromUTF8 (FontAwesomeIcons::ARROW_RIGHT), header->copyButton->icon);
    EXPECT_EQ (juce::String ("Nerova 2"), header->title);
    // With no preset chosen yet, the name shows "Reset", index 0 of the list.
    EXPECT_EQ (juce::String ("Reset"), presetName());
    bool clicksSelf = true, clicksChildren = false;
    // The header ignores clicks itself but lets its children take them, so clicks on the bar's
    // empty areas pass to whatever lies beneath.
    header->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_TRUE (clicksChildren);

    // Hides previous, next, name and search together; the other buttons' visibility is not checked
    // here.
    header->setShowPresetControls (false);
    for (auto* child : { (juce::Component*) header->previousPresetButton.get(), (juce::Component*) header->nextPresetButton.get(),
                         (juce::Component*) header->currentPresetButton.get(), (juce::Component*) header->searchPresetButton.get() })
        EXPECT_FALSE (child->isVisible()) << child->getName();
}

//==================================================================================================
TEST_F (ThreePresets, NextAndPreviousWrapAroundTheWholeList)
{
    // Four entries: Reset at index 0 and the three files.
    ASSERT_EQ (4, processor.getPresets().size());
    ASSERT_EQ (0, processor.getCurrentPresetIndex());

    juce::StringArray visited;
    // Five steps from index 0 pass A, b and C, wrap from index 3 back to Reset, and go on to A
    // again.
    for (int i = 0; i < 5; ++i)
    {
        press (*header->nextPresetButton);
        visited.add (presetName());
    }
    EXPECT_EQ (juce::StringArray ({ "A", "b", "C", "Reset", "A" }), visited);
    // A is loaded, with its time of 2.
    EXPECT_FLOAT_EQ (2.0f, time());

    visited.clear();
    // From A backwards: Reset, then a wrap to C, then b, A and Reset again, whose defaults set the
    // time back to 1.
    for (int i = 0; i < 5; ++i)
    {
        press (*header->previousPresetButton);
        visited.add (presetName());
    }
    EXPECT_EQ (juce::StringArray ({ "Reset", "C", "b", "A", "Reset" }), visited);
    EXPECT_FLOAT_EQ (1.0f, time());

    // Every step was a preset selection that can be undone.
    EXPECT_EQ (10, processor.getNumOfUndoStates());
    // One undo returns to the state before the last step, which was A with time 2.
    press (*header->undoButton);
    EXPECT_EQ (juce::String ("A"), presetName());
    EXPECT_FLOAT_EQ (2.0f, time());
}

TEST_F (HeaderTest, WithASingleEntryNextAndPreviousReloadIt)
{
    build();
    ASSERT_EQ (1, processor.getPresets().size());
    // The time is changed after build, so reloading Reset has to set it back to its default 1.
    processor.time.setFromFloatValue (5.0f);

    // On a one-entry list, next lands on the same entry and loads it again instead of doing
    // nothing.
    press (*header->nextPresetButton);
    EXPECT_FLOAT_EQ (1.0f, time());
    EXPECT_EQ (0, processor.getCurrentPresetIndex());
    EXPECT_EQ (juce::String ("Reset"), presetName());

    processor.time.setFromFloatValue (5.0f);
    press (*header->previousPresetButton);
    EXPECT_FLOAT_EQ (1.0f, time());
    // Both reloads count as undoable steps, although the index never moved.
    EXPECT_EQ (2, processor.getNumOfUndoStates());
}

// A step onto a preset that cannot be loaded stays where it was and says so; the following step
// goes on past it, so that one broken file does not stop the navigation.
TEST_F (HeaderTest, NavigationStepsOverAPresetThatCannotBeLoaded)
{
    // Listed as Reset, A, "B broken", C: index 2 holds text that is no preset.
    folders.add (folders.factory, "A", 2.0f);
    folders.factory.getChildFile ("B broken.xml").replaceWithText ("not a preset");
    folders.add (folders.factory, "C", 4.0f);
    build();

    // Each press, then the preset shown, its index and the number of boxes so far.
    struct Step { bool next; char const* name; int index; size_t boxes; };
    // The first next reaches A. The second tries "B broken", stays on A and shows one box. The
    // third goes past it to C without a second box. Back from C the broken file is tried again
    // (box two), and the next previous reaches A. A next from A tries it once more (box three).
    Step const steps[] = { { true, "A", 1, 0 }, { true, "A", 1, 1 }, { true, "C", 3, 1 },
                           { false, "C", 3, 2 }, { false, "A", 1, 2 }, { true, "A", 1, 3 } };

    for (auto const& step : steps)
    {
        SCOPED_TRACE (juce::String (step.next ? "next to " : "previous to ") + step.name);
        press (step.next ? *header->nextPresetButton : *header->previousPresetButton);
        EXPECT_EQ (juce::String (step.name), presetName());
        EXPECT_EQ (step.index, processor.getCurrentPresetIndex());
        EXPECT_EQ (step.boxes, desktop.messages.size());
    }
    // Only the three loads that worked, A, C and A, were stored as undo steps.
    EXPECT_EQ (3, processor.getNumOfUndoStates());
}

//==================================================================================================
TEST_F (ThreePresets, SearchFindsNamesInAnyCaseAndLoadsTheOneClicked)
{
    // The user presets are added after build, so updatePresetTree has to rebuild the list before
    // the search can find them.
    folders.add (folders.user, "Great Hall", 6.0f);
    folders.add (folders.user, "Room", 7.0f);
    processor.updatePresetTree();

    // Opening the search swaps the name button for an empty field and toggles the search button
    // on.
    press (*header->searchPresetButton);
    ASSERT_TRUE (header->isSearchOpen());
    EXPECT_TRUE (header->searchPresetButton->getToggleState());
    EXPECT_FALSE (header->currentPresetButton->isVisible());
    EXPECT_TRUE (header->presetSearchField->isVisible());
    EXPECT_TRUE (header->presetSearchField->isEmpty());
    // The results list is a child of the editor, not of the bar, so it can hang below the 40-pixel
    // bar: it starts at y 32, is 240 pixels high, and matches the name button's x and width.
    EXPECT_EQ (editor.get(), header->presetSearchResults->getParentComponent());
    EXPECT_EQ (juce::Rectangle<int> (header->currentPresetButton->getX(), 32, header->currentPresetButton->getWidth(), 240),
               header->presetSearchResults->getBounds());

    // The match ignores case: "RE" finds Reset and Great Hall but not Room, and the results keep
    // the list's order, with Reset first.
    type ("RE");
    std::vector<juce::String> names;
    // searchResults holds pairs of name and path; only the names are compared here.
    for (auto const& [name, path] : header->searchResults)
        names.push_back (name);
    EXPECT_EQ ((std::vector<juce::String> { "Reset", "Great Hall" }), names);
    EXPECT_EQ (2, header->presetSearchResults->getModel()->getNumRows());

    type ("ROOM");
    ASSERT_EQ (1u, header->searchResults.size());

    // A click on a row loads the preset as an undoable step; the list goes away after the click.
    auto const undoStates = processor.getNumOfUndoStates();
    // updateContent makes the list create its row components now, so getComponentAt finds one at x
    // 10, halfway down the first row.
    header->presetSearchResults->updateContent();
    auto& list = *header->presetSearchResults;
    auto* row = list.getComponentAt (10, list.getRowHeight() / 2);
    ASSERT_NE (nullptr, row);
    // A hit on the list itself would mean no row component exists at that point.
    ASSERT_NE (&list, row);
    velmo::test::click (*row, { 10.0f, 5.0f });

    EXPECT_FLOAT_EQ (7.0f, time());
    EXPECT_EQ (juce::String ("Room"), presetName());
    EXPECT_EQ (undoStates + 1, processor.getNumOfUndoStates());
    // The click loads the preset at once, but the search closes through a later message, so the
    // row component is not deleted while its own click handler runs.
    EXPECT_TRUE (header->isSearchOpen()) << "deleted inside its own click";

    // Once the posted close has run, the bar shows the name button again and the search button is
    // released.
    velmo::test::pumpMessages (20);
    EXPECT_FALSE (header->isSearchOpen());
    EXPECT_TRUE (header->currentPresetButton->isVisible());
    EXPECT_FALSE (header->presetSearchField->isVisible());
    EXPECT_FALSE (header->searchPresetButton->getToggleState());

    // Next continues from the preset chosen.
    press (*header->nextPresetButton);
    // The list is now Reset, A, b, C, Great Hall, Room; Room is last, so next wraps to Reset,
    // which shows that the current index moved to the preset picked in the search.
    EXPECT_EQ (juce::String ("Reset"), presetName());

    // Two undos take back the next and the search load, returning to the Reset defaults with time
    // 1.
    press (*header->undoButton);
    press (*header->undoButton);
    EXPECT_FLOAT_EQ (1.0f, time());
}

TEST_F (ThreePresets, ResetInTheSearchResultsLoadsTheDefaults)
{
    // The fixture starts at Reset; next loads A, then the level is set by hand to -30 so that the
    // Reset load can be seen.
    press (*header->nextPresetButton);
    processor.level.setFromFloatValue (-30.0f);

    press (*header->searchPresetButton);
    type ("reset");
    ASSERT_EQ (1u, header->searchResults.size());
    // The Reset entry carries the manager's resetPresetPath rather than the path of a file.
    EXPECT_EQ (juce::String (ProcessorSettingsManager::resetPresetPath), std::get<1> (header->searchResults[0]));

    auto const undoStates = processor.getNumOfUndoStates();
    // listBoxItemClicked is called directly with row 0, without going through row components.
    header->listBoxItemClicked (0, velmo::test::makeMouseEvent (*header, {}));
    EXPECT_FLOAT_EQ (1.0f, time());
    // Reset restores more than the time: the level goes back to its default of -6.
    EXPECT_FLOAT_EQ (-6.0f, processor.level.getValue());
    EXPECT_EQ (juce::String ("Reset"), presetName());
    EXPECT_EQ (undoStates + 1, processor.getNumOfUndoStates());

    press (*header->undoButton);
    // Undo brings back the hand-set level, so the Reset load was one undoable step.
    EXPECT_FLOAT_EQ (-30.0f, processor.level.getValue());
}

TEST_F (ThreePresets, ClosingTheSearchWithItsButtonLoadsNothing)
{
    press (*header->nextPresetButton);
    auto const before = processor.fingerprint();

    press (*header->searchPresetButton);
    type ("C");
    // A second press of the search button closes the search without loading the result found for
    // "C".
    press (*header->searchPresetButton);

    EXPECT_FALSE (header->isSearchOpen());
    // fingerprint covers the processor's state, so a load of C would show here.
    EXPECT_EQ (before, processor.fingerprint());
    EXPECT_EQ (juce::String ("A"), presetName());
    EXPECT_TRUE (header->currentPresetButton->isVisible());

    // Opened again, the list shows the last results until the text changes.
    press (*header->searchPresetButton);
    EXPECT_TRUE (header->presetSearchField->isEmpty());
    // The results of the search for "C", one row, remain although the field is empty again.
    EXPECT_EQ (1, header->getNumRows());

    // A click beside the rows only closes the search.
    header->backgroundClicked (velmo::test::makeMouseEvent (*header, {}));
    velmo::test::pumpMessages (20);
    EXPECT_FALSE (header->isSearchOpen());
    EXPECT_EQ (before, processor.fingerprint());

    // A close still pending when the header goes away is dropped.
    press (*header->searchPresetButton);
    // A close is posted and the header is destroyed before it runs; the pump must then run nothing
    // that reaches the deleted header, which the test shows by not crashing.
    header->backgroundClicked (velmo::test::makeMouseEvent (*header, {}));
    header.reset();
    velmo::test::pumpMessages (20);
}

//==================================================================================================
TEST_F (HeaderTest, UndoAndRedoWithEmptyListsChangeNothing)
{
    build();
    // A change with no stored undo state: undo and redo find empty lists and leave it alone.
    processor.time.setFromFloatValue (5.0f);
    auto const before = processor.fingerprint();

    press (*header->undoButton);
    press (*header->redoButton);
    EXPECT_EQ (before, processor.fingerprint());
    EXPECT_EQ (0, processor.getNumOfUndoStates());
    EXPECT_EQ (0, processor.getNumOfRedoStates());

    // storeUndoState saves the state with time 5 before the change to 8; undo then returns to 5
    // and redo to 8.
    processor.storeUndoState();
    processor.time.setFromFloatValue (8.0f);
    auto const changed = processor.fingerprint();

    press (*header->undoButton);
    EXPECT_EQ (before, processor.fingerprint());
    press (*header->undoButton);                          // the list is empty again
    EXPECT_EQ (before, processor.fingerprint());
    // The one undo moved its state onto the redo list.
    EXPECT_EQ (1, processor.getNumOfRedoStates());

    press (*header->redoButton);
    EXPECT_EQ (changed, processor.fingerprint());
    // A second redo with an empty redo list keeps 8 and leaves the single undo state.
    press (*header->redoButton);
    EXPECT_EQ (changed, processor.fingerprint());
    EXPECT_EQ (1, processor.getNumOfUndoStates());
    EXPECT_EQ (0, processor.getNumOfRedoStates());
}

TEST_F (HeaderTest, ABSwitchesOnlyToTheOtherSlotAndCopyFillsTheInactiveOne)
{
    build();
    processor.time.setFromFloatValue (5.0f);
    auto const a = processor.fingerprint();

    press (*header->aSettingsButton);   // A is active already: nothing
    EXPECT_EQ (a, processor.fingerprint());
    EXPECT_EQ (ProcessorSettingsManager::Slot::a, processor.getActiveSlot());
    EXPECT_TRUE (header->aSettingsButton->getToggleState());

    press (*header->bSettingsButton);   // B holds the defaults
    // The time drops from 5 to the default 1, the toggles follow the active slot, and the copy
    // arrow turns left.
    EXPECT_FLOAT_EQ (1.0f, time());
    EXPECT_EQ (ProcessorSettingsManager::Slot::b, processor.getActiveSlot());
    EXPECT_TRUE (header->bSettingsButton->getToggleState());
    EXPECT_FALSE (header->aSettingsButton->getToggleState());
    EXPECT_EQ (juce::String::fromUTF8 (FontAwesomeIcons::ARROW_LEFT), header->copyButton->icon);

    press (*header->bSettingsButton);   // B again: nothing
    EXPECT_FLOAT_EQ (1.0f, time());

    // Copy writes the active slot into the inactive one and leaves the active settings as they
    // are; switching to A and back afterwards shows the time 9 in both slots.
    processor.time.setFromFloatValue (9.0f);
    auto const b = processor.fingerprint();
    press (*header->copyButton);        // B → A
    EXPECT_EQ (b, processor.fingerprint());

    press (*header->aSettingsButton);
    EXPECT_EQ (b, processor.fingerprint());
    EXPECT_TRUE (header->aSettingsButton->getToggleState());
    EXPECT_EQ (juce::String::fromUTF8 (FontAwesomeIcons::ARROW_RIGHT), header->copyButton->icon);

    press (*header->bSettingsButton);
    EXPECT_EQ (b, processor.fingerprint());
}

TEST_F (HeaderTest, TheABButtonsShowTheSlotTheManagerReports)
{
    build();
    press (*header->bSettingsButton);
    ASSERT_EQ (ProcessorSettingsManager::Slot::b, processor.getActiveSlot());

    // An editor opened later shows B active.
    auto second = std::make_unique<ProcessorHeaderComponent>();
    // A second header, never added to the editor, reads the active slot from the manager when
    // attached.
    second->attach (editor.get());
    EXPECT_TRUE (second->bSettingsButton->getToggleState());
    EXPECT_FALSE (second->aSettingsButton->getToggleState());
    EXPECT_EQ (juce::String::fromUTF8 (FontAwesomeIcons::ARROW_LEFT), second->copyButton->icon);

    // A switch the manager refuses leaves the buttons as the manager is.
    processor.setAlternateSettings (std::make_shared<velmo::files::MemoryStream> (1024));
    press (*second->aSettingsButton);
    EXPECT_EQ (ProcessorSettingsManager::Slot::b, processor.getActiveSlot());
    EXPECT_TRUE (second->bSettingsButton->getToggleState());
    EXPECT_FALSE (second->aSettingsButton->getToggleState());
}

//==================================================================================================
TEST_F (ThreePresets, PresetMenuSelectsPresetsAsUndoableSteps)
{
    // Preset menu ids start at firstPresetMenuId and follow the list's indexes: + 2 is b.
    chooseFromPresetMenu (velmo::audio::ProcessorUI::firstPresetMenuId + 2);
    EXPECT_EQ (juce::String ("b"), presetName());
    EXPECT_FLOAT_EQ (3.0f, time());
    EXPECT_EQ (1, processor.getNumOfUndoStates());

    auto const before = processor.fingerprint();
    // None of these ids names a listed preset; each changes nothing and stores no undo state.
    for (int id : { 0, 0x2014, 0x20ff, velmo::audio::ProcessorUI::firstPresetMenuId + 99 })
        chooseFromPresetMenu (id);
    EXPECT_EQ (before, processor.fingerprint());
    EXPECT_EQ (1, processor.getNumOfUndoStates());

    press (*header->undoButton);
    // The single undo goes back from b to the starting Reset state with time 1.
    EXPECT_FLOAT_EQ (1.0f, time());
}

TEST_F (HeaderTest, PastingTextThatIsNoPresetChangesNothing)
{
    build();
    processor.time.setFromFloatValue (5.0f);
    // The name is set to "Mine" so that any paste that took effect would show as a new name.
    processor.setCurrentPresetName ("Mine", true);
    auto const before = processor.fingerprint();

    // Empty text, plain text, an empty Preset element, another root element, unclosed XML and a
    // bare declaration: none is a loadable preset.
    for (auto const* text : { "", "hello", "<Preset/>", "<Other><Thing/></Other>", "<Preset><ParameterSettings/>", "<?xml version=\"1.0\"?>" })
    {
        desktop.clipboard = text;
        chooseFromPresetMenu (velmo::audio::ProcessorUI::pastePresetMenuId);
        EXPECT_EQ (before, processor.fingerprint()) << text;
        // A refused paste stores no undo state either.
        EXPECT_EQ (0, processor.getNumOfUndoStates()) << text;
        EXPECT_EQ (juce::String ("Mine"), presetName()) << text;
    }
}

TEST_F (HeaderTest, CopyAndPasteCarryAPresetAsAnUndoableStep)
{
    build();
    processor.time.setFromFloatValue (6.0f);
    processor.setCurrentPresetName ("Hall", true);
    // Copy puts the preset's XML on the clipboard, with its name attribute and its parameter
    // settings.
    chooseFromPresetMenu (velmo::audio::ProcessorUI::copyPresetMenuId);
    EXPECT_TRUE (desktop.clipboard.contains ("preset-name=\"Hall\""));
    EXPECT_TRUE (desktop.clipboard.contains ("ParameterSettings"));

    processor.time.setFromFloatValue (2.0f);
    processor.setCurrentPresetName ("Other", true);
    // Paste loads the clipboard's preset, time 6 and name Hall, as one undoable step; undo then
    // brings back both the time 2 and the name Other.
    chooseFromPresetMenu (velmo::audio::ProcessorUI::pastePresetMenuId);
    EXPECT_FLOAT_EQ (6.0f, time());
    EXPECT_EQ (juce::String ("Hall"), presetName());
    EXPECT_EQ (1, processor.getNumOfUndoStates());

    press (*header->undoButton);
    EXPECT_FLOAT_EQ (2.0f, time());
    EXPECT_EQ (juce::String ("Other"), presetName());
}

TEST_F (HeaderTest, ExportAddsTheExtensionAndAsksBeforeOverwritingTheFileItNames)
{
    build();
    processor.time.setFromFloatValue (6.0f);

    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    // Export asks the desktop for a file to save in the user folder, with the xml pattern and the
    // title below.
    ASSERT_EQ (1u, desktop.fileRequests.size());
    auto const& request = desktop.fileRequests[0];
    EXPECT_TRUE (request.save);
    EXPECT_EQ (juce::String ("*.xml"), request.patterns);
    EXPECT_EQ (folders.user, request.initialLocation);
    EXPECT_EQ (juce::String ("Please choose a file name for the preset file you want to export..."), request.title);

    // A name typed without the extension is written with it.
    request.callback (folders.user.getChildFile ("Hall"));
    // The chosen name "Hall" has no extension, so the file written is Hall.xml, and nothing is
    // written under the bare name.
    auto const written = folders.user.getChildFile ("Hall.xml");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_FALSE (folders.user.getChildFile ("Hall").exists());
    // Exporting renames the current preset after the file and refreshes the editor, but stores no
    // undo step.
    EXPECT_EQ (juce::String ("Hall"), presetName());
    EXPECT_TRUE (written.loadFileAsString().startsWith ("<?xml"));
    EXPECT_EQ (0, processor.getNumOfUndoStates());
    EXPECT_GE (editor->refreshes, 1);

    // The same name again: the chooser never saw "Hall.xml", so the header asks.
    processor.time.setFromFloatValue (8.0f);
    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    desktop.fileRequests.back().callback (folders.user.getChildFile ("Hall"));
    ASSERT_EQ (1u, desktop.questions.size());
    EXPECT_TRUE (desktop.questions[0].message.contains (written.getFullPathName()));

    auto const first = written.loadFileAsString();
    // Answering no keeps the first file's content; answering yes on the next export writes the new
    // time 8 over it.
    desktop.questions[0].callback (false);
    EXPECT_EQ (first, written.loadFileAsString());

    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    desktop.fileRequests.back().callback (folders.user.getChildFile ("Hall"));
    ASSERT_EQ (2u, desktop.questions.size());
    desktop.questions[1].callback (true);
    EXPECT_NE (first, written.loadFileAsString());

    // A name with the extension was asked about by the chooser itself; a cancelled chooser does nothing.
    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    // The chooser returns Hall.xml itself this time; the header asks nothing more and the question
    // count stays at 2.
    desktop.fileRequests.back().callback (written);
    EXPECT_EQ (2u, desktop.questions.size());

    auto const files = folders.user.getNumberOfChildFiles (juce::File::findFiles);
    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    // An empty File stands for a cancelled chooser: no file is added to the folder.
    desktop.fileRequests.back().callback (juce::File());
    EXPECT_EQ (files, folders.user.getNumberOfChildFiles (juce::File::findFiles));

    // An answer that arrives after the editor closed is dropped.
    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    header.reset();
    desktop.fileRequests.back().callback (folders.user.getChildFile ("Late"));
    EXPECT_FALSE (folders.user.getChildFile ("Late.xml").exists());
}

// A name typed without the extension whose ".xml" is a folder: no question calls the folder a
// file (it could not be overwritten anyway); the save's own failure says why and names it.
TEST_F (HeaderTest, ExportToATypedNameWhoseExtensionNamesAFolderAsksNothing)
{
    build();
    // A directory named Hall.xml stands where the extension would put the file.
    auto const folder = folders.user.getChildFile ("Hall.xml");
    ASSERT_TRUE (folder.createDirectory());

    chooseFromPresetMenu (velmo::audio::ProcessorUI::exportPresetMenuId);
    desktop.fileRequests.back().callback (folders.user.getChildFile ("Hall"));

    // No overwrite question is asked; the save fails and the one warning carries the system's
    // reason, "Is a directory", and the folder's path.
    EXPECT_TRUE (desktop.questions.empty());
    ASSERT_EQ (1u, desktop.messages.size());
    EXPECT_EQ (juce::String ("Preset not saved"), desktop.messages[0].title);
    EXPECT_EQ (juce::String ("The preset could not be saved (Is a directory) as this file:"), desktop.messages[0].message);
    EXPECT_EQ (folder.getFullPathName(), desktop.messages[0].path);
    // The folder is left in place.
    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (HeaderTest, ImportLoadsTheChosenFileAsAnUndoableStep)
{
    folders.add (folders.user, "Big", 9.0f);
    build();

    chooseFromPresetMenu (velmo::audio::ProcessorUI::importPresetMenuId);
    ASSERT_EQ (1u, desktop.fileRequests.size());
    // Import asks for a file to open, not to save, starting in the user folder.
    EXPECT_FALSE (desktop.fileRequests[0].save);
    EXPECT_EQ (folders.user, desktop.fileRequests[0].initialLocation);

    // Loading Big sets the time 9 and the name Big, and stores one undo step.
    desktop.fileRequests[0].callback (folders.user.getChildFile ("Big.xml"));
    EXPECT_FLOAT_EQ (9.0f, time());
    EXPECT_EQ (juce::String ("Big"), presetName());
    EXPECT_EQ (1, processor.getNumOfUndoStates());

    // Cancelled or unreadable: nothing.
    auto const before = processor.fingerprint();
    chooseFromPresetMenu (velmo::audio::ProcessorUI::importPresetMenuId);
    // A cancelled chooser, then a file whose root is Preset but holds no settings: neither changes
    // the state or adds an undo step.
    desktop.fileRequests.back().callback (juce::File());
    folders.user.getChildFile ("bad.xml").replaceWithText ("<Preset/>");
    chooseFromPresetMenu (velmo::audio::ProcessorUI::importPresetMenuId);
    desktop.fileRequests.back().callback (folders.user.getChildFile ("bad.xml"));
    EXPECT_EQ (before, processor.fingerprint());
    EXPECT_EQ (1, processor.getNumOfUndoStates());
}

// A preset that cannot be written or read was a silent no-op: the user is told what failed, with
// the system's reason and the file, and nothing else changes (no name, no undo step, no file
// left behind).
TEST_F (HeaderTest, APresetThatCannotBeWrittenOrReadIsReportedWithTheReason)
{
    build();
    processor.setCurrentPresetName ("Before", true);
    // A plain file used as a folder, a folder named like a preset, a named pipe and an empty
    // Preset element each make one operation fail in its own way.
    auto const notAFolder = folders.user.getChildFile ("not-a-folder");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
    ASSERT_TRUE (folders.user.getChildFile ("Folder.xml").createDirectory());
    ASSERT_TRUE (velmo::test::makeFifo (folders.user.getChildFile ("pipe.xml")));
    ASSERT_TRUE (folders.user.getChildFile ("bad.xml").replaceWithText ("<Preset/>"));

    struct Case
    {
        int command;
        juce::File file;
        char const* title;
        char const* message;
    };
    // Each case gives the menu command, the file the chooser returns, and the title and message
    // the warning must carry, with the system's reason in parentheses.
    std::vector<Case> const cases {
        { velmo::audio::ProcessorUI::exportPresetMenuId, notAFolder.getChildFile ("Hall.xml"), "Preset not saved",
          "The preset could not be saved (Not a directory) as this file:" },
        { velmo::audio::ProcessorUI::exportPresetMenuId, folders.user.getChildFile ("Folder.xml"), "Preset not saved",
          "The preset could not be saved (Is a directory) as this file:" },
        { velmo::audio::ProcessorUI::importPresetMenuId, folders.user.getChildFile ("pipe.xml"), "Preset not loaded",
          "The preset could not be loaded (it is not a regular file) from this file:" },
        { velmo::audio::ProcessorUI::importPresetMenuId, folders.user.getChildFile ("bad.xml"), "Preset not loaded",
          "The preset could not be loaded (it is not a preset of this plug-in, or it is damaged) from this file:" },
    };

    // Lists the user folder's files and directories, sorted, so the test can show that a failed
    // export left no file behind.
    auto const namesInUserFolder = [this]
    {
        juce::StringArray names;
        for (auto const& entry : folders.user.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (entry.getFileName());
        names.sort (false);
        return names;
    };
    auto const namesBefore = namesInUserFolder();
    auto const before = processor.fingerprint();

    for (auto const& c : cases)
    {
        // Messages are cleared for each case, so exactly one warning per failure is counted.
        desktop.messages.clear();
        chooseFromPresetMenu (c.command);
        desktop.fileRequests.back().callback (c.file);

        ASSERT_EQ (1u, desktop.messages.size()) << c.message;
        EXPECT_EQ (juce::MessageBoxIconType::WarningIcon, desktop.messages[0].icon);
        EXPECT_EQ (juce::String (c.title), desktop.messages[0].title);
        EXPECT_EQ (juce::String (c.message), desktop.messages[0].message);
        EXPECT_EQ (c.file.getFullPathName(), desktop.messages[0].path);

        // After each failure the name, the state and the undo list are as they were before the
        // first case, and the folder holds the same entries.
        EXPECT_EQ (juce::String ("Before"), presetName()) << c.message;
        EXPECT_EQ (before, processor.fingerprint()) << c.message;
        EXPECT_EQ (0, processor.getNumOfUndoStates()) << c.message;
        EXPECT_EQ (namesBefore, namesInUserFolder()) << c.message;
    }
    folders.user.getChildFile ("pipe.xml").deleteFile();
}

// Choosing a listed preset whose file went bad after the list was built (from the menu, by
// previous or next, or from the search) was passed over in silence: the user is told what failed,
// with the reason and the file, and nothing else changes (no name, no settings, no undo step).
TEST_F (ThreePresets, AListedPresetThatCannotBeLoadedIsReportedWithTheReason)
{
    // b.xml, at index 2, is the file that each fault damages.
    auto const broken = folders.factory.getChildFile ("b.xml");
    // A copy of b's preset with a different processor-id in its ParameterSettings: it parses, but
    // the expected reason calls it not a preset of this plug-in.
    auto const otherPlugIn = [&]
    {
        auto preset = juce::parseXML (broken.loadFileAsString());
        preset->getChildByName ("ParameterSettings")->setAttribute ("processor-id", "01234567-89ab-cdef-0123456789abcdef");
        return preset->toString();
    }();

    struct Fault
    {
        char const* reason;
        std::function<bool()> apply;
    };
    // Four faults: a pipe in place of the file, the file deleted, XML cut short, and a foreign
    // processor-id; each reason is expected inside the message's parentheses.
    std::vector<Fault> const faults {
        { "it is not a regular file", [&] { return velmo::test::makeFifo (broken); } },
        { "No such file or directory", [&] { return broken.deleteFile(); } },
        { "it is not a preset of this plug-in, or it is damaged", [&] { return broken.replaceWithText ("<Preset><ParameterSettings>"); } },
        { "it is not a preset of this plug-in, or it is damaged", [&] { return broken.replaceWithText (otherPlugIn); } },
    };

    // Each way starts from a preset beside "b" (index 2), opens what it needs while the file is
    // still good, then, once the fault is in place, chooses "b".
    struct Way
    {
        char const* name;
        int startIndex;
        std::function<void()> open, choose;
    };
    // Each way starts next to b: from A (index 1) for the menu, next and search, and from C (3)
    // for previous. The menu or the search results are opened while b is still good, so the choice
    // reaches a file that went bad after it was listed.
    std::vector<Way> const ways {
        { "menu", 1, [&] { press (*header->currentPresetButton); },
          [&] { desktop.menus.back().choose (velmo::audio::ProcessorUI::firstPresetMenuId + 2); } },
        { "next", 1, [] {}, [&] { press (*header->nextPresetButton); } },
        { "previous", 3, [] {}, [&] { press (*header->previousPresetButton); } },
        { "search", 1, [&] { press (*header->searchPresetButton); type ("b"); },
          [&] { header->listBoxItemClicked (0, velmo::test::makeMouseEvent (*header, {})); } },
        { "search, the list rebuilt since", 1, [&] { press (*header->searchPresetButton); type ("b"); },
          [&]
          {
              // Rebuilding the list between opening the search and clicking checks that the click
              // still reaches b's file and reports it.
              processor.updatePresetTree();
              header->listBoxItemClicked (0, velmo::test::makeMouseEvent (*header, {}));
          } },
    };

    // The good content is kept to restore b before each of the 5 × 4 = 20 combinations.
    auto const good = broken.loadFileAsString();

    for (auto const& way : ways)
        for (auto const& fault : faults)
        {
            SCOPED_TRACE (juce::String (way.name) + ": " + fault.reason);
            // The old b, a pipe after the first fault, is removed before the good text is written
            // back as a regular file.
            broken.deleteFile();
            ASSERT_TRUE (broken.replaceWithText (good));
            processor.updatePresetTree();
            ASSERT_TRUE (processor.setCurrentPresetIndex (way.startIndex));
            // The level is set to -30 after the start preset is chosen, so any settings taken from
            // b would show in the fingerprint.
            processor.level.setFromFloatValue (-30.0f);
            auto const name = presetName();
            auto const before = processor.fingerprint();
            auto const undoStates = processor.getNumOfUndoStates();
            desktop.messages.clear();

            way.open();
            // The fault is put in place only after open, so the menu and search results were built
            // from a good file.
            ASSERT_TRUE (fault.apply());
            way.choose();
            // The pump lets posted work, such as the close of the search, run before the checks.
            velmo::test::pumpMessages (20);

            EXPECT_EQ (1u, desktop.messages.size());
            if (! desktop.messages.empty())
            {
                EXPECT_EQ (juce::MessageBoxIconType::WarningIcon, desktop.messages[0].icon);
                EXPECT_EQ (juce::String ("Preset not loaded"), desktop.messages[0].title);
                EXPECT_EQ ("The preset could not be loaded (" + juce::String (fault.reason) + ") from this file:",
                           desktop.messages[0].message);
                EXPECT_EQ (broken.getFullPathName(), desktop.messages[0].path);
            }

            EXPECT_EQ (before, processor.fingerprint());
            EXPECT_EQ (name, presetName());
            EXPECT_EQ (way.startIndex, processor.getCurrentPresetIndex());
            EXPECT_EQ (undoStates, processor.getNumOfUndoStates());
            // The search ways also close the search after the failed load.
            EXPECT_FALSE (header->isSearchOpen());
        }
    broken.deleteFile();
}

// A user preset whose file name is not UTF-8 is in the menu under its name with U+FFFD for each
// stray byte and loads from there; once the file is deleted it leaves the menu, and choosing it
// from a menu opened before says so with the name shown the same way.
TEST_F (HeaderTest, APresetWhoseNameIsNotUtf8IsListedLoadsAndCanBeDeleted)
{
    build();
    // The file is written through its raw bytes, since the shown name, with U+FFFD for each stray
    // byte, would name a different file.
    auto const userPath = folders.user.getFullPathName().toStdString();
    velmo::test::StateTestProcessor source;
    source.time.setFromFloatValue (6.0f);
    auto const preset = source.createPresetXmlText ({}).toStdString();

    for (auto const& name : velmo::test::nonUtf8Names())
    {
        SCOPED_TRACE (name.what);
        auto const file = userPath + "/" + name.bytes + ".xml";
        ASSERT_TRUE (velmo::test::writeFileNamedByBytes (file, preset));
        // shown holds the UTF-8 bytes of the name as the menu is expected to display it.
        auto const shown = juce::String::fromUTF8 (name.shown.data(), (int) name.shown.size());
        // The time is set back to 1 for each name, so loading the preset's 6 can be seen.
        processor.time.setFromFloatValue (1.0f);

        press (*header->currentPresetButton);
        // findItemId returns 0 when no item has that text, as the check after deletion relies on.
        auto const id = desktop.menus.back().findItemId (shown);
        ASSERT_NE (id, 0);
        desktop.menus.back().choose (id);
        EXPECT_EQ (shown, presetName());
        EXPECT_FLOAT_EQ (6.0f, time());

        // Deleted while a menu shows it: choosing it says what could not be loaded.
        desktop.messages.clear();
        press (*header->currentPresetButton);
        // The file is removed with unlink on its raw bytes while a menu that lists it is open.
        ASSERT_EQ (::unlink (file.c_str()), 0);
        desktop.menus.back().choose (id);
        velmo::test::pumpMessages (20);
        ASSERT_EQ (1u, desktop.messages.size());
        EXPECT_EQ (juce::String ("The preset could not be loaded (No such file or directory) from this file:"), desktop.messages[0].message);
        // The message's path shows the name as displayed, with U+FFFD, not the raw bytes.
        EXPECT_EQ (juce::String::fromUTF8 ((userPath + "/" + name.shown + ".xml").c_str()), desktop.messages[0].path);

        press (*header->currentPresetButton);
        // A menu opened after the deletion no longer lists the name.
        EXPECT_EQ (0, desktop.menus.back().findItemId (shown));
    }
}

//==================================================================================================
TEST_F (HeaderTest, APresetNameFromAnotherThreadReachesTheButtonOnTheMessageThread)
{
    build();
    processor.setCurrentPresetName ("Before", true);
    ASSERT_EQ (juce::String ("Before"), presetName());

    // setCurrentPresetName from a thread other than the message thread leaves the button as it
    // was; the new name arrives only once the message queue is pumped.
    std::thread host ([this] { processor.setCurrentPresetName ("Restored", true); });
    host.join();
    EXPECT_EQ (juce::String ("Before"), presetName());

    velmo::test::pumpMessages (20);
    EXPECT_EQ (juce::String ("Restored"), presetName());

    // A change pending when the header goes away is dropped.
    std::thread late ([this] { processor.setCurrentPresetName ("Late", true); });
    late.join();
    header.reset();
    velmo::test::pumpMessages (20);
}

TEST_F (HeaderTest, APresetNameChangedOnTheMessageThreadShowsAtOnce)
{
    // On the message thread the button changes during the call itself, with no pump needed.
    build();
    processor.setCurrentPresetName ("Now", true);
    EXPECT_EQ (juce::String ("Now"), presetName());

    // Attached again, the header is still told once; gone, it is not told at all (the sanitizer
    // build sees a call into a deleted header).
    header->attach (editor.get());
    processor.setCurrentPresetName ("Again", true);
    EXPECT_EQ (juce::String ("Again"), presetName());
    header.reset();
    processor.setCurrentPresetName ("After", true);
}

//==================================================================================================
TEST_F (HeaderTest, MainMenuOffersHelpPreferencesAndAbout)
{
    build();
    press (*header->menuButton);
    ASSERT_EQ (1u, desktop.menus.size());
    // The test pins each item's id as well as its text.
    EXPECT_EQ (juce::StringArray ({ "Help...", "Show Preferences...", "About Nerova 2..." }), desktop.menus[0].getItemTexts());
    EXPECT_EQ (0x2002, desktop.menus[0].findItemId ("Help..."));
    EXPECT_EQ (0x2004, desktop.menus[0].findItemId ("Show Preferences..."));
    EXPECT_EQ (0x2001, desktop.menus[0].findItemId ("About Nerova 2..."));

    // With help hidden, a command added to menuCommands under key 7 takes the first place in the
    // menu.
    header->setShowHelpItem (false);
    header->menuCommands.set (7, { 7, "Custom", true, true });
    press (*header->menuButton);
    EXPECT_EQ (juce::StringArray ({ "Custom", "Show Preferences...", "About Nerova 2..." }), desktop.menus[1].getItemTexts());
}

TEST_F (HeaderTest, CustomCommandsAndTheDismissedMenuGoToEveryListenerLastAddedFirst)
{
    build();
    std::vector<juce::String> log;
    HeaderEvents first (log, "first"), second (log, "second");
    header->addListener (&first);
    header->addListener (&second);
    // second is added twice and a null pointer once; the log shows each listener called once per
    // command, so duplicates and null are ignored.
    header->addListener (&second);
    header->addListener (nullptr);

    // 0 is what a dismissed menu returns; like the custom id 7, it is passed to both listeners,
    // last added first.
    chooseFromMainMenu (0);
    chooseFromMainMenu (7);
    EXPECT_EQ ((std::vector<juce::String> { "second command 0", "first command 0", "second command 7", "first command 7" }), log);
    // Neither id opens a dialog.
    EXPECT_TRUE (desktop.dialogs.empty());
}

TEST_F (HeaderTest, AboutAsksTheListenersAndTheFirstAddedDecides)
{
    build();
    std::vector<juce::String> log;
    // second would show its own About window, first would not.
    HeaderEvents first (log, "first", false), second (log, "second", true);
    header->addListener (&first);
    header->addListener (&second);

    // Asked last, first answers false, and that answer stands, so the header shows its own dialog,
    // titled with the product name.
    chooseFromMainMenu (ProcessorHeaderComponent::aboutMenuId);
    EXPECT_EQ ((std::vector<juce::String> { "second about", "first about" }), log);
    ASSERT_EQ (1u, desktop.dialogs.size());
    EXPECT_EQ (juce::String ("About Nerova 2"), desktop.dialogs[0].title);
    auto* about = dynamic_cast<AboutDialog*> (desktop.dialogs[0].content.get());
    ASSERT_NE (nullptr, about);
    EXPECT_EQ (juce::String ("Nerova 2"), about->productLabel->getText());

    // Once first handles About too, the header opens no second dialog.
    first.handles = true;
    chooseFromMainMenu (ProcessorHeaderComponent::aboutMenuId);
    EXPECT_EQ (1u, desktop.dialogs.size());
}

TEST_F (HeaderTest, HelpOpensTheProductPageOfTheUiLanguageOrTheEnglishOne)
{
    build();
    auto const base = velmo::test::uniqueTempFolder ("header-help");
    // installLocations pairs a list of bundle folders, empty here, with a shared folder, under
    // which pages are looked up as Velmo/Nerova 2/Help/<code>/.
    header->installLocations = { {}, base };

    // Creates index.html and nerova2.html for one language code and returns the product page, the
    // one help is expected to open.
    auto const install = [&] (juce::String const& code)
    {
        auto const folder = base.getChildFile ("Velmo/Nerova 2/Help").getChildFile (code);
        folder.createDirectory();
        folder.getChildFile ("index.html").replaceWithText ("<html/>");
        folder.getChildFile ("nerova2.html").replaceWithText ("<html/>");
        return folder.getChildFile ("nerova2.html");
    };

    // The UI language is a global property, so the test saves it here and restores it at the end.
    auto& global = velmo::editing::properties::_gPropertiesContainer;
    auto const previous = global.getProperty<velmo::editing::UILanguage> (velmo::editing::properties::uiLanguagePropertyId,
                                                                        velmo::editing::UILanguage::english);

    auto const english = install ("en");
    auto const german = install ("de");

    struct Case { velmo::editing::UILanguage language; juce::File expected; };
    // German has its own page; Japanese finds none under its code and falls back to English.
    Case const cases[] = {
        { velmo::editing::UILanguage::english, english },
        { velmo::editing::UILanguage::german, german },
        { velmo::editing::UILanguage::japanese, english },   // looked up under "jp", not installed
    };

    for (auto const& c : cases)
    {
        global.setProperty (velmo::editing::properties::uiLanguagePropertyId, c.language, false);
        desktop.openedDocuments.clear();
        chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
        ASSERT_EQ (1u, desktop.openedDocuments.size()) << (int) c.language;
        EXPECT_EQ (c.expected, desktop.openedDocuments[0]) << (int) c.language;
        // A page that is found opens without any message.
        EXPECT_TRUE (desktop.messages.empty());
    }

    EXPECT_EQ (base.getChildFile ("Velmo/Nerova 2/Help/de/index.html"), header->getHelpFile ("de"));
    EXPECT_EQ (base.getChildFile ("Velmo/Quillon/Help/jp/index.html"), header->getHelpFile ("jp"));
    EXPECT_EQ (base.getChildFile ("Velmo/Nerova 2/Help/fr/index.html"), header->getBundleHelpFile ("Nerova:2", "fr"));

    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, previous, false);
    base.deleteRecursively();
}

TEST_F (HeaderTest, HelpOpensThePageShippedInTheBundleFirst)
{
    build();
    auto const base = velmo::test::uniqueTempFolder ("header-shipped-help");
    // Bundle pages are looked up as Help/<code>/nerova2.html under each bundle folder, ahead of
    // the shared folder.
    auto const bundle = base.getChildFile ("Nerova2.vst3/Contents/Resources");
    header->installLocations = { { bundle }, base.getChildFile ("common") };

    // The page as the build ships it, copied from the source tree.
    auto const shipped = bundle.getChildFile ("Help/en/nerova2.html");
    shipped.getParentDirectory().createDirectory();
    // VELMO_SOURCE_DIR names the source tree, so the test uses the page that the build ships.
    ASSERT_TRUE (juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/help/en/nerova2.html").copyFileTo (shipped));

    auto const system = base.getChildFile ("common/Velmo/Nerova 2/Help/en");
    system.createDirectory();
    system.getChildFile ("index.html").replaceWithText ("<html/>");
    system.getChildFile ("nerova2.html").replaceWithText ("<html/>");

    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    ASSERT_EQ (1u, desktop.openedDocuments.size());
    EXPECT_EQ (shipped, desktop.openedDocuments[0]);

    // Without the shipped page the system-wide one is opened.
    shipped.deleteFile();
    // With the shipped page gone, the same command opens the page in the shared folder.
    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    ASSERT_EQ (2u, desktop.openedDocuments.size());
    EXPECT_EQ (system.getChildFile ("nerova2.html"), desktop.openedDocuments[1]);
    EXPECT_TRUE (desktop.messages.empty());

    base.deleteRecursively();
}

TEST_F (HeaderTest, HelpSaysSoWhenThereIsNoPageOrItCannotBeOpened)
{
    build();
    auto const base = velmo::test::uniqueTempFolder ("header-no-help");
    header->installLocations = { { base.getChildFile ("bundle") }, base.getChildFile ("common") };

    // With no page in either location nothing is opened, and a warning titled Help says so.
    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    EXPECT_TRUE (desktop.openedDocuments.empty());
    ASSERT_EQ (1u, desktop.messages.size());
    EXPECT_EQ (juce::MessageBoxIconType::WarningIcon, desktop.messages[0].icon);
    EXPECT_EQ (juce::String ("Help"), desktop.messages[0].title);
    EXPECT_TRUE (desktop.messages[0].message.startsWith ("No help page of Nerova 2 was found.")) << desktop.messages[0].message;

    // A page that the desktop cannot open: the message names it, so it can be opened by hand.
    auto const page = base.getChildFile ("bundle/Help/en/nerova2.html");
    page.getParentDirectory().createDirectory();
    page.replaceWithText ("<html/>");
    // The recording desktop still records the page as opened, but reports that opening failed.
    desktop.documentsOpen = false;

    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    ASSERT_EQ (1u, desktop.openedDocuments.size());
    ASSERT_EQ (2u, desktop.messages.size());
    EXPECT_TRUE (desktop.messages[1].message.startsWith ("The help page could not be opened.")) << desktop.messages[1].message;
    // The message carries the page's path, so it can be opened by hand.
    EXPECT_EQ (page.getFullPathName(), desktop.messages[1].path);

    base.deleteRecursively();
}

TEST_F (HeaderTest, HelpSaysSoWhenTheDesktopHasNoWayToOpenThePage)
{
    build();
    auto const base = velmo::test::uniqueTempFolder ("header-help-opener");
    header->installLocations = { { base.getChildFile ("bundle") }, base.getChildFile ("common") };

    auto const install = [&] (juce::String const& code)
    {
        auto const page = base.getChildFile ("bundle/Help").getChildFile (code).getChildFile ("nerova2.html");
        page.getParentDirectory().createDirectory();
        page.replaceWithText ("<html/>");
        return page;
    };

    auto const english = install ("en");
    auto const german = install ("de");

    auto& global = velmo::editing::properties::_gPropertiesContainer;
    auto const previous = global.getProperty<velmo::editing::UILanguage> (velmo::editing::properties::uiLanguagePropertyId,
                                                                        velmo::editing::UILanguage::english);
    // With useDesktopOpener set, the recording desktop goes through the opener that
    // ScopedFakeOpener installs for each case.
    desktop.useDesktopOpener = true;

    struct Case { char const* what; char const* opener; velmo::editing::UILanguage language; juce::File page; };
    Case const cases[] = {
        { "no opener installed, English", "", velmo::editing::UILanguage::english, english },
        { "no opener installed, German", "", velmo::editing::UILanguage::german, german },
        { "an opener with no method available, English", "exit 3", velmo::editing::UILanguage::english, english },
        { "an opener with no method available, German", "exit 3", velmo::editing::UILanguage::german, german },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        velmo::test::ScopedFakeOpener opener (c.opener);
        global.setProperty (velmo::editing::properties::uiLanguagePropertyId, c.language, false);
        desktop.messages.clear();

        chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
        // The answer comes back asynchronously, so messages are pumped until the warning arrives.
        ASSERT_TRUE (velmo::test::pumpMessagesUntil ([&] { return ! desktop.messages.empty(); }));

        ASSERT_EQ (1u, desktop.messages.size());
        EXPECT_EQ (juce::String ("Help"), desktop.messages[0].title);
        EXPECT_TRUE (desktop.messages[0].message.startsWith ("The help page could not be opened.")) << desktop.messages[0].message;
        EXPECT_EQ (c.page.getFullPathName(), desktop.messages[0].path);
        // The opener's process has been reaped: no zombie child is left.
        EXPECT_EQ (0, velmo::test::countChildProcesses().zombies);
    }

    // An opener that shows the page: no message.
    {
        // A script that creates a file named shown in its own folder, standing for an opener that
        // succeeded.
        velmo::test::ScopedFakeOpener opener (": > \"${0%/*}/shown\"");
        desktop.messages.clear();
        chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
        // Waits until the file exists and no child process is running or unreaped, then pumps once
        // more so that a late warning would still have time to arrive.
        ASSERT_TRUE (velmo::test::pumpMessagesUntil ([&] { auto const children = velmo::test::countChildProcesses();
                                                           return opener.folder.getChildFile ("shown").exists()
                                                                  && children.running == 0 && children.zombies == 0; }));
        velmo::test::pumpMessages (20);
        EXPECT_TRUE (desktop.messages.empty());
    }

    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, previous, false);
    base.deleteRecursively();
}

TEST_F (HeaderTest, HelpSaysWhenThePageIsMarkedAsAProgram)
{
    build();
    auto const base = velmo::test::uniqueTempFolder ("header-help-executable");
    header->installLocations = { { base.getChildFile ("bundle") }, base.getChildFile ("common") };

    auto const page = base.getChildFile ("bundle/Help/en/nerova2.html");
    page.getParentDirectory().createDirectory();
    page.replaceWithText ("<html/>");
    ASSERT_TRUE (page.setExecutePermission (true));   // as after copying from a FAT stick

    // The execute bit alone causes this; the page itself is ordinary HTML.
    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    EXPECT_TRUE (desktop.openedDocuments.empty());      // a program is never handed to the opener
    ASSERT_EQ (1u, desktop.messages.size());
    EXPECT_TRUE (desktop.messages[0].message.startsWith ("The help page is marked as a program (executable), so it is not "
                                                         "opened.")) << desktop.messages[0].message;
    EXPECT_EQ (page.getFullPathName(), desktop.messages[0].path);

    base.deleteRecursively();
}

TEST_F (HeaderTest, HelpsLateAnswerFromTheDesktopIsShownOnlyWhileTheHeaderLives)
{
    build();
    auto const base = velmo::test::uniqueTempFolder ("header-help-late");
    header->installLocations = { { base.getChildFile ("bundle") }, base.getChildFile ("common") };
    auto const page = base.getChildFile ("bundle/Help/en/nerova2.html");
    page.getParentDirectory().createDirectory();
    page.replaceWithText ("<html/>");

    // Shown: no message. Not shown: the message with the page's path.
    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    // Two requests are pending at once; each answer is handled on its own.
    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    ASSERT_EQ (2u, desktop.documentResults.size());
    // documentResults holds the desktop's pending answers; calling one with true or false replies
    // that the page was or was not shown.
    desktop.documentResults[0] (true);
    EXPECT_TRUE (desktop.messages.empty());
    desktop.documentResults[1] (false);
    ASSERT_EQ (1u, desktop.messages.size());
    EXPECT_EQ (page.getFullPathName(), desktop.messages[0].path);

    // The editor closed before the desktop answered: nothing is shown, nothing is touched.
    chooseFromMainMenu (ProcessorHeaderComponent::helpMenuId);
    ASSERT_EQ (3u, desktop.documentResults.size());
    header.reset();
    // The failure that arrives after the header's destruction adds no message.
    desktop.documentResults[2] (false);
    EXPECT_EQ (1u, desktop.messages.size());

    base.deleteRecursively();
}

TEST_F (HeaderTest, TheLogoOpensTheMakersWebPage)
{
    build();
    // The logo button opens the maker's address through the desktop, recorded as one URL.
    press (*header->logoButton);
    ASSERT_EQ (1u, desktop.openedUrls.size());
    EXPECT_EQ (juce::String ("https://velmo.audio"), desktop.openedUrls[0].toString (true));
}

//==================================================================================================
TEST_F (ThreePresets, PicturesOfTheBarClosedAndSearching)
{
    DarkTheme theme;
    // The dark theme becomes the default look and feel for this test; sendLookAndFeelChange and
    // resized make the header pick it up and lay out again.
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    header->sendLookAndFeelChange();
    header->resized();
    press (*header->nextPresetButton);

    // Renders the editor with its header; the top 300 rows cover the bar and the results list, and
    // writePng saves the picture for inspection.
    auto const closed = velmo::test::paintComponent (*editor).getClippedImage ({ 0, 0, 716, 300 });
    velmo::test::writePng (closed, "header-716");

    // Title text left of the preset group, the preset name on its button, the shadow under the bar.
    auto const isLight = [] (juce::Colour c) { return c.getBrightness() > 0.7f; };
    // The region's width, previousX - 112, makes it end at previousX - 16, the same textRight the
    // theme test expects for the title.
    EXPECT_GT (velmo::test::countPixels (closed, { 96, 8, header->previousPresetButton->getX() - 112, 24 }, isLight), 20);
    EXPECT_GT (velmo::test::countPixels (closed, header->currentPresetButton->getBounds().reduced (2), isLight), 5);

    folders.add (folders.user, "Great Hall", 6.0f);
    folders.add (folders.user, "Medium Room", 7.0f);
    folders.add (folders.user, "Speech Rehearsal", 8.0f);
    processor.updatePresetTree();
    press (*header->searchPresetButton);
    // "e" matches Reset, Great Hall, Medium Room and Speech Rehearsal, and row 1 is selected so
    // that a highlighted row is drawn.
    type ("e");
    header->presetSearchResults->selectRow (1);
    auto const searching = velmo::test::paintComponent (*editor).getClippedImage ({ 0, 0, 716, 300 });
    velmo::test::writePng (searching, "header-716-search");

    // The list under the field shows rows in the theme's colours, names in white.
    auto const list = header->presetSearchResults->getBounds();
    EXPECT_GT (velmo::test::countPixels (searching, list.withHeight (3 * header->presetSearchResults->getRowHeight()), isLight), 20);
    // The list's bottom-right corner, 3 pixels in, lies below the four rows and shows the theme's
    // background colour.
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (searching, (float) list.getRight() - 3, (float) list.getBottom() - 3),
                                          header->findColour (BaseTheme::backgroundColourId)));

    header->setSize (1520, ProcessorHeaderComponent::barHeight);
    editor->setSize (1520, 448);
    // This press closes the search again before the wide picture is taken.
    press (*header->searchPresetButton);
    velmo::test::writePng (velmo::test::paintComponent (*editor).getClippedImage ({ 0, 0, 1520, 120 }), "header-1520");
}

TEST_F (HeaderTest, PreferencesCoverTheEditorBelowTheBarAndAreReused)
{
    build();
    chooseFromMainMenu (ProcessorHeaderComponent::preferencesMenuId);

    // The page is placed on the editor under the 40-pixel bar: 448 - 40 = 408 pixels high over the
    // full width.
    auto* page = editor->preferencesPage.get();
    ASSERT_NE (nullptr, page);
    EXPECT_EQ (editor.get(), page->getParentComponent());
    EXPECT_TRUE (page->isVisible());
    EXPECT_FALSE (page->autoSize);
    EXPECT_EQ (juce::Rectangle<int> (0, 40, 716, 408), page->getBounds());
    EXPECT_EQ (juce::String ("Preferences"), page->getName());

    std::list<std::shared_ptr<velmo::BasePropertyRepresentation>> rows;
    // The page has one element per preferences property the editor lists.
    editor->getPreferencesProperties (rows);
    EXPECT_EQ (rows.size(), page->elements.size());

    // OK hides the page; shown again, the same page is used with its rows built anew.
    page->close (1);
    EXPECT_FALSE (page->isVisible());
    chooseFromMainMenu (ProcessorHeaderComponent::preferencesMenuId);
    // The same page object is shown again, not a new one.
    EXPECT_EQ (page, editor->preferencesPage.get());
    EXPECT_TRUE (page->isVisible());
    EXPECT_EQ (rows.size(), page->elements.size());
}

TEST_F (HeaderTest, WithoutASettingsManagerThePresetCommandsDoNothing)
{
    // PlainProcessor has no settings manager, so attach leaves settingsManager null.
    velmo::test::PlainProcessor plain;
    TestEditor plainEditor (&plain);
    plainEditor.setSize (716, 448);
    ProcessorHeaderComponent bar;
    plainEditor.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 716, ProcessorHeaderComponent::barHeight);
    bar.attach (&plainEditor);
    EXPECT_EQ (nullptr, bar.settingsManager);

    // The preset, undo, redo, B, copy and search buttons are pressed; none opens a menu, opens the
    // search or switches the slot.
    for (auto* button : { (juce::Button*) bar.nextPresetButton.get(), (juce::Button*) bar.previousPresetButton.get(),
                          (juce::Button*) bar.undoButton.get(), (juce::Button*) bar.redoButton.get(),
                          (juce::Button*) bar.bSettingsButton.get(), (juce::Button*) bar.copyButton.get(),
                          (juce::Button*) bar.searchPresetButton.get(), (juce::Button*) bar.currentPresetButton.get() })
        press (*button);

    EXPECT_FALSE (bar.isSearchOpen());
    EXPECT_TRUE (bar.aSettingsButton->getToggleState());
    EXPECT_TRUE (desktop.menus.empty());

    // The main menu still serves Preferences and About; without a theme the bar is white.
    press (*bar.menuButton);
    ASSERT_EQ (1u, desktop.menus.size());
    auto const texts = desktop.menus[0].getItemTexts();
    // The main menu still has its three items.
    ASSERT_EQ (3, texts.size());
    EXPECT_EQ (juce::String ("Show Preferences..."), texts[1]);
    EXPECT_TRUE (texts[2].startsWith ("About ")) << texts[2];

    juce::LookAndFeel_V4 plainLook;
    bar.setLookAndFeel (&plainLook);
    auto const image = velmo::test::paintComponent (bar);
    // With LookAndFeel_V4 the bar is white at y 2, the shadow just below the 40-pixel bar is near
    // a faint black at y 40, and nothing is drawn by y 46.
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, 200.0f, 2.0f), juce::Colours::white));
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, 200.0f, 40.0f), juce::Colour (0x32000000), 3));
    EXPECT_EQ (juce::Colours::transparentBlack, velmo::test::pixelAt (image, 200.0f, 46.0f));
    bar.setLookAndFeel (nullptr);
}

TEST_F (HeaderTest, TheThemeDrawsTheBarWithTheHostsTrackNameAndColour)
{
    struct RecordingTheme : public DarkTheme
    {
        // Records each call before painting as the dark theme does.
        void paintHeaderBackground (juce::Graphics& g, int width, int height, int textRight, juce::String const& title,
                                    juce::String const& subtitle, juce::Colour const& marker) override
        {
            calls.push_back ({ width, height, textRight, title, subtitle, marker });
            DarkTheme::paintHeaderBackground (g, width, height, textRight, title, subtitle, marker);
        }

        struct Call { int width, height, textRight; juce::String title, subtitle; juce::Colour marker; };
        std::vector<Call> calls;
    };

    build();
    RecordingTheme theme;
    header->setLookAndFeel (&theme);
    header->resized();

    velmo::test::paintComponent (*header);
    ASSERT_EQ (1u, theme.calls.size());
    EXPECT_EQ (716, theme.calls[0].width);
    EXPECT_EQ (40, theme.calls[0].height);
    // textRight is 16 pixels left of the previous button: the limit for the title text.
    EXPECT_EQ (header->previousPresetButton->getX() - 16, theme.calls[0].textRight);
    EXPECT_EQ (juce::String ("Nerova 2"), theme.calls[0].title);
    EXPECT_EQ (juce::String(), theme.calls[0].subtitle);
    EXPECT_EQ (juce::Colours::transparentBlack, theme.calls[0].marker);

    // Properties 8 and 9 set on the processor reach the next paint as the subtitle and the marker
    // colour; before they are set, the subtitle is empty and the marker is transparent.
    processor.setProperty (8, std::string ("Vocals"), false);
    processor.setProperty (9, 0xffc03020u, false);
    auto const image = velmo::test::paintComponent (*header);
    ASSERT_EQ (2u, theme.calls.size());
    EXPECT_EQ (juce::String ("Vocals"), theme.calls[1].subtitle);
    EXPECT_EQ (juce::Colour (0xffc03020), theme.calls[1].marker);
    velmo::test::writePng (image, "header-716-track");

    header->setLookAndFeel (nullptr);
}

TEST_F (ThreePresets, EscapeInTheSearchFieldClosesTheSearch)
{
    press (*header->searchPresetButton);
    type ("b");
    // Escape, called directly, closes the search through a posted message and loads nothing, so
    // Reset stays shown.
    header->textEditorEscapeKeyPressed (*header->presetSearchField);
    velmo::test::pumpMessages (20);
    EXPECT_FALSE (header->isSearchOpen());
    EXPECT_EQ (juce::String ("Reset"), presetName());
}
