/*
 * Exercises ProcessorUI through TestProcessorUI on a headless GUI: construction, the size limits,
 * delivery of processor changes, the preferences page with its language and tooltip rows, control
 * lookup by name and automation highlighting. Changes made by the processor on any thread reach an
 * editor as posted messages, so tests pump the message loop before they check a refresh and clear
 * the counters left from construction. The UI language lives in a process-wide properties
 * container, and the editor reads it and writes a chosen language back. So the fixture forces
 * English before each test and restores the earlier value afterwards. Recording desktop services
 * capture message boxes instead of showing them.
 */
#include "framework/model/EditingCore.h"
#include "framework/model/Localization.h"
#include "framework/model/MultipleChoiceRepresentation.h"
#include "framework/state/StateTestProcessor.h"
#include "look/DarkTheme.h"
#include "look/PropertyEditor.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"
#include "support/TestProcessorUI.h"
#include "support/UniqueTempFolder.h"

#include <thread>

using velmo::audio::ProcessorUI;
using velmo::editing::UILanguage;
using velmo::test::pumpMessages;
using velmo::test::StateTestProcessor;
using velmo::test::TestProcessorUI;

namespace
{
    // The shared container and the id of the language stored in it, the same id the editor uses
    // for its own language property.
    auto& globalProperties = velmo::editing::properties::_gPropertiesContainer;
    constexpr int globalLanguageId = velmo::editing::properties::uiLanguagePropertyId;

    UILanguage globalLanguage()
    {
        // Falls back to English when nothing is stored.
        return globalProperties.getProperty<UILanguage> (globalLanguageId, UILanguage::english);
    }

    class ProcessorUITest : public velmo::test::GuiTest
    {
    protected:
        void SetUp() override
        {
            // Forces English, so a result cannot depend on a language left by another test or by
            // the machine.
            GuiTest::SetUp();
            savedLanguage = globalProperties.getProperty (globalLanguageId);
            globalProperties.setProperty (globalLanguageId, Variant (UILanguage::english), false);
        }

        void TearDown() override
        {
            // Removes the temporary translation folder before the language is put back.
            TearDownTranslations();
            // An empty saved value means nothing was stored, and then English is written instead.
            globalProperties.setProperty (globalLanguageId, savedLanguage.isEmpty() ? Variant (UILanguage::english) : savedLanguage, false);
        }

        /** Points an editor at a bundle folder of this test holding a translation file for each code. */
        void installTranslations (ProcessorUI& ui, juce::StringArray const& codes)
        {
            // Each file is named after the processor and the language code under Localization; a
            // minimal header is enough because the editor only checks that a file exists.
            for (auto const& code : codes)
            {
                auto const file = installed.getChildFile ("Localization/StateTest_" + code + ".loc");
                file.getParentDirectory().createDirectory();
                file.replaceWithText ("language: Test\n");
            }

            // Replacing installLocations confines the search to this temporary folder, so any
            // language without a file written here counts as not installed.
            ui.installLocations = { { installed }, installed.getChildFile ("common") };
        }

        void TearDownTranslations() { installed.deleteRecursively(); }

        StateTestProcessor processor;
        // A fresh folder per fixture; it stays empty unless installTranslations is called.
        juce::File installed = velmo::test::uniqueTempFolder ("processor-ui-translations");
        velmo::test::RecordingDesktopServices desktop;
        velmo::DesktopServices::ScopedReplacement useDesktop { desktop };
        Variant savedLanguage;
    };
}

TEST_F (ProcessorUITest, ConstructionSetsTheUserInterfaceProperties)
{
    // A stored German choice must be copied into the editor's own language property during
    // construction.
    globalProperties.setProperty (globalLanguageId, Variant (UILanguage::german), false);
    TestProcessorUI ui (&processor);

    EXPECT_EQ (ui.getName(), "State Test");
    EXPECT_EQ (ui.getProperty<int> (ProcessorUI::widthPropertyId, -1), 716);
    EXPECT_EQ (ui.getProperty<int> (ProcessorUI::heightPropertyId, -1), 448);
    EXPECT_TRUE (ui.getProperty<bool> (ProcessorUI::enableTooltipsPropertyId, false));
    EXPECT_EQ (ui.getProperty<UILanguage> (ProcessorUI::uiLanguagePropertyId, UILanguage::english), UILanguage::german);
    // By default, English and German are the languages offered.
    EXPECT_EQ (ui.availableLanguages, (std::set<UILanguage> { UILanguage::english, UILanguage::german }));
    EXPECT_FALSE (ui.managesTooltipWindow);
    EXPECT_TRUE (ui.resizable);
    EXPECT_EQ (ui.tooltipWindow, nullptr);
    // Construction shows no message box.
    EXPECT_TRUE (desktop.messages.empty());

    ASSERT_NE (ui.resizeCorner, nullptr);
    EXPECT_TRUE (ui.resizeCorner->isVisible());
    // The grip sits in the bottom-right corner: 716 - 16 = 700 and 448 - 16 = 432.
    EXPECT_EQ (ui.resizeCorner->getBounds(), juce::Rectangle<int> (700, 432, 16, 16));
}

TEST_F (ProcessorUITest, TheFirstSizeBecomesTheMinimum)
{
    TestProcessorUI ui (&processor);
    // The size set by the constructor, 716 by 448, becomes the minimum, and the maximum is the
    // fixed maximumSize.
    EXPECT_TRUE (ui.minimumSizeSet);
    EXPECT_EQ (ui.constrainer.getMinimumWidth(), 716);
    EXPECT_EQ (ui.constrainer.getMinimumHeight(), 448);
    EXPECT_EQ (ui.constrainer.getMaximumWidth(), ProcessorUI::maximumSize);

    struct Case
    {
        int id;
        int value;
        int expectedWidth;
        int expectedHeight;
    };

    // Applied in order, so each row starts from the previous size: width 500 is raised to the 716
    // minimum, 900 is taken, height 100 is raised to 448, 600 is taken, width -5 falls back to
    // 716, and a height of the largest int is clamped to maximumSize.
    Case const cases[] = {
        { ProcessorUI::widthPropertyId, 500, 716, 448 },
        { ProcessorUI::widthPropertyId, 900, 900, 448 },
        { ProcessorUI::heightPropertyId, 100, 900, 448 },
        { ProcessorUI::heightPropertyId, 600, 900, 600 },
        { ProcessorUI::widthPropertyId, -5, 716, 600 },
        { ProcessorUI::heightPropertyId, 0x7fffffff, 716, ProcessorUI::maximumSize },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.id) + " = " + juce::String (c.value));
        ui.setProperty (c.id, Variant (c.value), true);
        EXPECT_EQ (ui.getWidth(), c.expectedWidth);
        EXPECT_EQ (ui.getHeight(), c.expectedHeight);
    }

    // The grip cannot make it smaller than the first size either.
    auto bounds = juce::Rectangle<int> (0, 0, 300, 200);
    // The four flags mean a drag from the bottom-right corner, so a 300 by 200 request is raised
    // to the minimum just as a property would be.
    ui.constrainer.checkBounds (bounds, ui.getBounds(), {}, false, false, true, true);
    EXPECT_EQ (bounds.getWidth(), 716);
    EXPECT_EQ (bounds.getHeight(), 448);
}

TEST_F (ProcessorUITest, ANonResizableEditorNeitherStoresNorAppliesItsSize)
{
    TestProcessorUI ui (&processor);
    std::list<std::tuple<int, std::string>> persistent;
    ui.getPersistentProperties (persistent);
    // Ids 0x1000 to 0x1002 are width, height and tooltips; the language id 0x1003 is not among
    // them.
    EXPECT_EQ (persistent, (std::list<std::tuple<int, std::string>> { { 0x1000, "Width" }, { 0x1001, "Height" }, { 0x1002, "EnableTooltips" } }));

    ui.resizable = false;
    persistent.clear();
    ui.getPersistentProperties (persistent);
    // Without resizing, only the tooltips setting is persisted.
    EXPECT_EQ (persistent, (std::list<std::tuple<int, std::string>> { { 0x1002, "EnableTooltips" } }));

    ui.setProperty (ProcessorUI::widthPropertyId, Variant (1000), true);
    // A stored width is not applied, so the editor keeps its first size.
    EXPECT_EQ (ui.getWidth(), 716);

    // resized() still records the current size.
    ui.setSize (800, 500);
    // The size properties still follow setSize, so they stay current even though they are not
    // persisted.
    EXPECT_EQ (ui.getProperty<int> (ProcessorUI::widthPropertyId, -1), 800);
    EXPECT_EQ (ui.getProperty<int> (ProcessorUI::heightPropertyId, -1), 500);
}

TEST_F (ProcessorUITest, AChangeFromAnotherThreadReachesTheEditorOnceOnTheMessageThread)
{
    TestProcessorUI ui (&processor);
    // Lets the messages from construction drain, then clears the counters so only the change made
    // below is counted.
    pumpMessages (40);
    ui.singleRefreshes.clear();
    ui.numFullRefreshes = 0;

    auto const messageThread = std::this_thread::get_id();
    std::thread::id deliveredOn;

    // A second editor that records which thread runs the single-parameter update.
    struct RecordingUI : TestProcessorUI
    {
        using TestProcessorUI::TestProcessorUI;
        void updateParameterControl (int index, float value) override
        {
            thread = std::this_thread::get_id();
            TestProcessorUI::updateParameterControl (index, value);
        }
        std::thread::id thread;
    } recording (&processor);
    pumpMessages (40);

    // The change comes from another thread, with no editor as its source.
    std::thread host ([&] { processor.setParameterValue (1, -20.0f, nullptr, true); });
    host.join();

    // Nothing is delivered on the host's thread.
    EXPECT_TRUE (ui.singleRefreshes.empty());
    pumpMessages (100);

    // Each editor gets exactly one single refresh carrying the index and the new value, and no
    // full refresh.
    ASSERT_EQ (ui.singleRefreshes.size(), 1u);
    EXPECT_EQ (ui.singleRefreshes[0], std::make_pair (1, -20.0f));
    EXPECT_EQ (ui.numFullRefreshes, 0);
    ASSERT_EQ (recording.singleRefreshes.size(), 1u);
    deliveredOn = recording.thread;
    EXPECT_EQ (deliveredOn, messageThread);

    // Nothing more arrives later.
    pumpMessages (60);
    EXPECT_EQ (ui.singleRefreshes.size(), 1u);
}

TEST_F (ProcessorUITest, AChangeTheEditorMadeItselfIsNotEchoed)
{
    TestProcessorUI ui (&processor);
    TestProcessorUI other (&processor);
    pumpMessages (40);
    ui.numFullRefreshes = other.numFullRefreshes = 0;

    // Passing ui as the source marks it as the editor that made the change.
    processor.setParameterValue (1, -30.0f, &ui, true);
    pumpMessages (100);

    // The source editor receives neither a single refresh nor a full refresh.
    EXPECT_TRUE (ui.singleRefreshes.empty());
    EXPECT_EQ (ui.numFullRefreshes, 0);

    // Another editor of the same processor does see it.
    ASSERT_EQ (other.singleRefreshes.size(), 1u);
    EXPECT_EQ (other.singleRefreshes[0], std::make_pair (1, -30.0f));
}

TEST_F (ProcessorUITest, WholeSettingsAndFormatChangesRefreshEveryControlOnce)
{
    TestProcessorUI ui (&processor);
    pumpMessages (40);
    ui.numFullRefreshes = 0;

    std::thread host ([&]
    {
        // Two whole-state changes are made back to back on another thread.
        processor.notifySettingsChanged();
        processor.setFormat (velmo::audio::AudioFormat (44100.0, { velmo::audio::SpeakerId::left, velmo::audio::SpeakerId::right }),
                             velmo::audio::AudioFormat (44100.0, { velmo::audio::SpeakerId::left, velmo::audio::SpeakerId::right }));
    });
    host.join();
    EXPECT_EQ (ui.numFullRefreshes, 0);

    pumpMessages (100);
    // Once the loop runs, the two changes give a single full refresh and no single-control
    // updates.
    EXPECT_EQ (ui.numFullRefreshes, 1);
    EXPECT_TRUE (ui.singleRefreshes.empty());
}

TEST_F (ProcessorUITest, MessagesAreDispatchedByKind)
{
    TestProcessorUI ui (&processor);
    pumpMessages (40);
    ui.numFullRefreshes = 0;

    // A ParameterChangeMessage becomes a single-control update with its index and value, while a
    // plain juce::Message leads to a full refresh.
    ui.postMessage (new ProcessorUI::ParameterChangeMessage (3, 2.0f));
    ui.postMessage (new juce::Message());
    pumpMessages (50);

    ASSERT_EQ (ui.singleRefreshes.size(), 1u);
    EXPECT_EQ (ui.singleRefreshes[0], std::make_pair (3, 2.0f));
    EXPECT_EQ (ui.numFullRefreshes, 1);
}

TEST_F (ProcessorUITest, ChangesPendingWhenTheEditorGoesAreDropped)
{
    {
        TestProcessorUI ui (&processor);
        // A posted message, a parameter change and a settings change are all still pending when
        // the editor is destroyed at the end of the block.
        ui.postMessage (new juce::Message());
        processor.setParameterValue (0, 3.0f, nullptr, true);
        processor.notifySettingsChanged();
    }

    // Pumping after destruction must not reach the deleted editor.
    EXPECT_NO_THROW (pumpMessages (60));

    // The editor has left the processor's listeners.
    EXPECT_NO_THROW (processor.setParameterValue (0, 4.0f, nullptr, true));
}

TEST_F (ProcessorUITest, TheBaseRefreshesEveryControlForOneParameter)
{
    // Only the full refresh is overridden, so calling the base's single-parameter update shows
    // that it falls back to refreshing every control.
    struct BaseOnlyUI : ProcessorUI
    {
        using ProcessorUI::ProcessorUI;
        void updateParameterControls() override { ++refreshes; }
        int refreshes = 0;
    } ui (&processor);

    // One call gives exactly one full refresh.
    ui.updateParameterControl (0, 1.0f);
    EXPECT_EQ (ui.refreshes, 1);
}

TEST_F (ProcessorUITest, PreferencesRowsOfferTheAvailableLanguagesAndTooltips)
{
    TestProcessorUI ui (&processor);
    std::list<std::shared_ptr<velmo::BasePropertyRepresentation>> rows;
    ui.getPreferencesProperties (rows);

    // Three rows: a header without a property id, the language choice and the tooltips choice.
    ASSERT_EQ (rows.size(), 3u);
    auto row = rows.begin();
    EXPECT_EQ ((*row)->getType(), velmo::BasePropertyRepresentation::headerType);
    EXPECT_EQ ((*row)->propertyId, -1);
    EXPECT_EQ ((*row)->displayName, "User Interface Settings");

    auto const* language = dynamic_cast<velmo::MultipleChoiceRepresentation<UILanguage>*> ((++row)->get());
    ASSERT_NE (language, nullptr);
    EXPECT_EQ (language->propertyId, 0x1003);
    EXPECT_EQ (language->displayName, "UI language");
    // Choice values are the UILanguage values, and the labels are language names with a region
    // code.
    EXPECT_EQ (language->choices, (std::vector<velmo::MultipleChoiceBase::Choice> { { 0, "English (US)" }, { 1, "German (DE)" } }));

    auto const* tooltips = dynamic_cast<velmo::MultipleChoiceRepresentation<bool>*> ((++row)->get());
    ASSERT_NE (tooltips, nullptr);
    EXPECT_EQ (tooltips->propertyId, 0x1002);
    EXPECT_EQ (tooltips->displayName, "Show tooltips");
    EXPECT_EQ (tooltips->choices, (std::vector<velmo::MultipleChoiceBase::Choice> { { 0, "No" }, { 1, "Yes" } }));

    // Every language in its fixed order, labels through the translator hook; no tooltips row.
    auto const savedTranslator = velmo::localization::g_translator;
    velmo::localization::g_translator = [] (std::string const& text) { return "~" + text; };
    // Given in a scrambled order and without English; the expected result has English left out,
    // every label passed through the hook, and an order that is not by value, with Japanese (7)
    // before Simplified Chinese (5).
    ui.availableLanguages = { UILanguage::traditionalChinese, UILanguage::japanese, UILanguage::simplifiedChinese,
                              UILanguage::italian, UILanguage::german };
    ui.offersTooltipsOption = false;
    rows.clear();
    ui.getPreferencesProperties (rows);
    velmo::localization::g_translator = savedTranslator;

    // With the tooltips option off, only the header and the language row remain.
    ASSERT_EQ (rows.size(), 2u);
    auto const* all = dynamic_cast<velmo::MultipleChoiceRepresentation<UILanguage>*> (std::next (rows.begin())->get());
    ASSERT_NE (all, nullptr);
    EXPECT_EQ (all->choices, (std::vector<velmo::MultipleChoiceBase::Choice> {
                                 { 1, "~German (DE)" }, { 4, "~Italian (IT)" }, { 7, "~Japanese (JP)" },
                                 { 5, "~Simplified Chinese (ZH-HANS)" }, { 6, "~Traditional Chinese (ZH-HANT)" } }));
}

TEST_F (ProcessorUITest, ThePreferencesPageShowsEnglishWithTheLargestItemId)
{
    TestProcessorUI ui (&processor);
    std::list<std::shared_ptr<velmo::BasePropertyRepresentation>> rows;
    ui.getPreferencesProperties (rows);

    PropertyEditor page ("Preferences", &ui, PropertyEditor::Window);
    for (auto const& row : rows)
        page.addProperty (row);

    // Element 1 is the language row, after the header.
    auto* combo = dynamic_cast<juce::ComboBox*> (page.elements[1]->getControlComponent());
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->getNumItems(), 2);
    EXPECT_EQ (combo->getItemText (0), "English (US)");
    // English is value 0, which a juce::ComboBox cannot use as an item id, so it appears as
    // 0x7fffffff and is selected under that id.
    EXPECT_EQ (combo->getItemId (0), 0x7fffffff);
    EXPECT_EQ (combo->getSelectedId(), 0x7fffffff);
    pumpMessages (20);
}

TEST_F (ProcessorUITest, ChoosingTheCurrentLanguageShowsNoMessage)
{
    TestProcessorUI ui (&processor);
    // Choosing the language already in use shows no box and leaves the stored value unchanged.
    ui.setProperty (ProcessorUI::uiLanguagePropertyId, Variant (UILanguage::english), true);
    EXPECT_TRUE (desktop.messages.empty());
    EXPECT_EQ (globalLanguage(), UILanguage::english);
}

TEST_F (ProcessorUITest, ChoosingAnotherLanguageStoresItAndSaysWhenItTakesEffect)
{
    auto ui = std::make_unique<TestProcessorUI> (&processor);
    // A German file is installed, so the choice is accepted.
    installTranslations (*ui, { "de" });
    ui->setProperty (ProcessorUI::uiLanguagePropertyId, Variant (UILanguage::german), true);

    ASSERT_EQ (desktop.messages.size(), 1u);
    EXPECT_EQ (desktop.messages[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (desktop.messages[0].title, "Language changed");
    // The message names the processor and says the change waits for a restart.
    EXPECT_EQ (desktop.messages[0].message, "The language will be changed when you restart State Test.");

    // Stored at once: also kept when the editor goes before the user closes the box.
    EXPECT_EQ (globalLanguage(), UILanguage::german);
    // The editor is destroyed while the recorded box is still open; its close callback, if there
    // is one, must then run without using the editor and without undoing the stored language.
    ui.reset();
    if (desktop.messages[0].onClose)
    {
        EXPECT_NO_THROW (desktop.messages[0].onClose());
    }
    EXPECT_EQ (globalLanguage(), UILanguage::german);
}

TEST_F (ProcessorUITest, ChoosingALanguageWithoutATranslationFileSaysSoAndKeepsTheLanguage)
{
    TestProcessorUI ui (&processor);
    // French is added to the offered languages, and only French gets a translation file.
    ui.availableLanguages = { UILanguage::english, UILanguage::german, UILanguage::french };
    installTranslations (ui, { "fr" });

    ui.showPreferencesPage();
    ASSERT_NE (ui.preferencesPage, nullptr);
    auto* combo = dynamic_cast<juce::ComboBox*> (ui.preferencesPage->elements[1]->getControlComponent());
    ASSERT_NE (combo, nullptr);

    // German has no file: a warning instead of the promise, and the language in use stays, on the
    // page too.
    combo->setSelectedId ((int) UILanguage::german, juce::sendNotificationSync);
    ui.preferencesPage->buttonClicked (ui.preferencesPage->okButton.get());

    ASSERT_EQ (desktop.messages.size(), 1u);
    EXPECT_EQ (desktop.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (desktop.messages[0].title, "Language not available");
    EXPECT_EQ (desktop.messages[0].message, "No translation into German (DE) is installed for State Test. The language stays as it is.");
    // The shared value and the editor's property both stay English, and the box is set back to
    // English's id.
    EXPECT_EQ (globalLanguage(), UILanguage::english);
    EXPECT_EQ (ui.getProperty<UILanguage> (ProcessorUI::uiLanguagePropertyId, UILanguage::german), UILanguage::english);
    EXPECT_EQ (combo->getSelectedId(), 0x7fffffff);

    // French has one: stored, with the message about the restart.
    combo->setSelectedId ((int) UILanguage::french, juce::sendNotificationSync);
    ui.preferencesPage->buttonClicked (ui.preferencesPage->okButton.get());
    ASSERT_EQ (desktop.messages.size(), 2u);
    EXPECT_EQ (desktop.messages[1].title, "Language changed");
    EXPECT_EQ (globalLanguage(), UILanguage::french);

    // English needs no file.
    EXPECT_TRUE (ui.hasTranslation (UILanguage::english));
    EXPECT_FALSE (ui.hasTranslation (UILanguage::japanese));
    pumpMessages (20);
}

TEST_F (ProcessorUITest, OkWithoutTouchingARowKeepsALanguageTheRowDoesNotList)
{
    // With no stored choice the language comes from the system; the row lists English and German
    // only, so its box shows English, the language of the texts on screen, and OK keeps the
    // stored language.
    for (auto const language : { UILanguage::french, UILanguage::spanish, UILanguage::italian, UILanguage::simplifiedChinese,
                                 UILanguage::traditionalChinese, UILanguage::japanese })
    {
        SCOPED_TRACE ((int) language);
        // A stored language that the row does not list, as when it was taken from the system.
        globalProperties.setProperty (globalLanguageId, Variant (language), false);
        desktop.messages.clear();

        TestProcessorUI ui (&processor);
        ui.showPreferencesPage();
        ASSERT_NE (ui.preferencesPage, nullptr);
        pumpMessages (20);
        auto* combo = dynamic_cast<juce::ComboBox*> (ui.preferencesPage->elements[1]->getControlComponent());
        ASSERT_NE (combo, nullptr);
        // The box falls back to English's id because the stored language has no entry.
        EXPECT_EQ (combo->getSelectedId(), 0x7fffffff);
        EXPECT_EQ (combo->getText(), "English (US)");
        if (language == UILanguage::french)
        {
            ui.setSize (600, 300);
            ui.preferencesPage->setBounds (ui.getLocalBounds());
            // Writes an image of the page for a visual check, done for one language only.
            velmo::test::writePng (velmo::test::paintComponent (*ui.preferencesPage, juce::Colours::black),
                                   "preferences_language_for_french_system");
        }
        // OK with the row untouched must not replace the stored language with the English the box
        // shows.
        ui.preferencesPage->buttonClicked (ui.preferencesPage->okButton.get());

        EXPECT_EQ (globalLanguage(), language);
        EXPECT_TRUE (desktop.messages.empty());
        // OK hides the page.
        EXPECT_FALSE (ui.preferencesPage->isVisible());
    }
}

TEST_F (ProcessorUITest, TheTooltipsSettingMakesAndDeletesTheTooltipWindow)
{
    TestProcessorUI ui (&processor);

    // Not managed: no window, whatever the setting.
    ui.setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (true), true);
    EXPECT_EQ (ui.tooltipWindow, nullptr);

    ui.managesTooltipWindow = true;
    ui.setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (true), true);
    // Once managed, turning tooltips on creates a window that is a child of the editor.
    ASSERT_NE (ui.tooltipWindow, nullptr);
    EXPECT_EQ (ui.tooltipWindow->getParentComponent(), &ui);

    ui.setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (true), true);
    EXPECT_NE (ui.tooltipWindow, nullptr);
    // Two children, the resize corner and one tooltip window: turning tooltips on again replaces
    // the window instead of adding another.
    EXPECT_EQ (ui.getNumChildComponents(), 2);   // replaced, not added: the corner and one window

    ui.setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (false), true);
    // Turning tooltips off deletes the window.
    EXPECT_EQ (ui.tooltipWindow, nullptr);

    ui.setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (true), true);
    ui.managesTooltipWindow = false;
    ui.setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (true), true);
    // Dropping management removes an existing window even while tooltips stay on.
    EXPECT_EQ (ui.tooltipWindow, nullptr);
}

TEST_F (ProcessorUITest, ValuesOfTheWrongTypeAreIgnored)
{
    TestProcessorUI ui (&processor);
    ui.managesTooltipWindow = true;

    // The width, height, tooltips and language ids each get a string and an empty Variant; every
    // one is ignored without throwing and without changing the size, the language or the messages.
    for (int id : { 0x1000, 0x1001, 0x1002, 0x1003 })
    {
        SCOPED_TRACE (id);
        EXPECT_NO_THROW (ui.setProperty (id, Variant (std::string ("text")), true));
        EXPECT_NO_THROW (ui.setProperty (id, Variant(), true));
    }

    EXPECT_EQ (ui.getWidth(), 716);
    EXPECT_EQ (ui.getHeight(), 448);
    EXPECT_TRUE (desktop.messages.empty());
    EXPECT_EQ (globalLanguage(), UILanguage::english);
}

TEST_F (ProcessorUITest, ProcessorPropertiesArePassedOn)
{
    TestProcessorUI ui (&processor);
    // An id the editor does not handle itself, 0x2005, is forwarded and stored on the processor;
    // 0x1500 does not reach it.
    ui.setProperty (0x2005, Variant (42), true);
    EXPECT_EQ (processor.getProperty<int> (0x2005, 0), 42);

    ui.setProperty (0x1500, Variant (43), true);
    EXPECT_FALSE (processor.hasProperty (0x1500));
}

TEST_F (ProcessorUITest, ControlsAreFoundByTheStartOfTheirName)
{
    TestProcessorUI ui (&processor);

    struct Case
    {
        char const* componentName;
        int expected;
    };

    // Parameters: 0 "Reverb time", 1 "Level", 2 "Enabled", 3 "Mode", 4 empty, 5 "Mix".
    Case const cases[] = {
        { "Level", 1 },
        { "Level slider", 1 },
        { "Reverb time", 0 },
        { "Reverb", -1 },
        { "Lev", -1 },
        { "Mix", 5 },
        { "level", -1 },
        { "", -1 },
        { "Something", -1 },
    };

    // A component matches when its name starts with a parameter's full name: "Level slider"
    // matches Level, but "Reverb" and "Lev" are only parts of a name and fail, "level" fails on
    // case, and an empty component name does not match the parameter whose name is empty.
    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.componentName);
        juce::Component component (c.componentName);
        EXPECT_EQ (ui.getControlParameterIndex (&component), c.expected);
    }

    // A null component gives -1 as well.
    EXPECT_EQ (ui.getControlParameterIndex (nullptr), -1);
}

TEST_F (ProcessorUITest, AutomationHighlightColoursTheControlsOfTheParameter)
{
    DarkTheme theme;
    TestProcessorUI ui (&processor);
    ui.setLookAndFeel (&theme);

    juce::Slider slider ("Level");
    juce::ToggleButton toggle ("Level toggle");
    juce::TextButton button ("Level button");
    juce::Label label ("Level label");
    juce::Slider otherSlider ("Mix");
    for (auto* child : std::initializer_list<juce::Component*> { &slider, &toggle, &button, &label, &otherSlider })
        ui.addChildComponent (child);

    auto const highlight = juce::Colour (0xff123456);
    // Highlights parameter 1, Level: the slider fill, the toggle text and both text colours of the
    // text button take the colour, while the label and the Mix slider are left alone.
    ui.setAutomationHighlight (1, true, highlight);

    EXPECT_EQ (slider.findColour (juce::Slider::rotarySliderFillColourId), highlight);
    EXPECT_EQ (toggle.findColour (juce::ToggleButton::textColourId), highlight);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), highlight);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), highlight);
    EXPECT_FALSE (label.isColourSpecified (juce::Label::textColourId));
    EXPECT_FALSE (otherSlider.isColourSpecified (juce::Slider::rotarySliderFillColourId));

    // Turning it off removes the override, so the colours come from the theme again.
    ui.setAutomationHighlight (1, false, highlight);
    EXPECT_EQ (slider.findColour (juce::Slider::rotarySliderFillColourId), theme.findColour (juce::Slider::rotarySliderFillColourId));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), theme.findColour (juce::TextButton::textColourOffId));

    // A parameter without a control, an empty slot and an index outside the table do nothing.
    for (int index : { 2, 4, 99, -1 })
        EXPECT_NO_THROW (ui.setAutomationHighlight (index, true, juce::Colours::red));
    // The slider does not turn red, so none of these calls touched the Level controls.
    EXPECT_NE (slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::red);

    // Detaches the stack-held children and the theme from the editor before these locals go out of
    // scope.
    ui.removeAllChildren();
    ui.setLookAndFeel (nullptr);
}

TEST_F (ProcessorUITest, TheSampleRateIsTheInputRateOnceTheHostSetsOne)
{
    TestProcessorUI ui (&processor);
    // Before the host sets a format, the rate is 48000.
    EXPECT_EQ (ui.getCurrentSampleRate(), 48000.0);

    processor.setFormat (velmo::audio::AudioFormat (96000.0, { velmo::audio::SpeakerId::left }),
                         velmo::audio::AudioFormat (96000.0, { velmo::audio::SpeakerId::left }));
    // After setFormat, the input format's rate is reported.
    EXPECT_EQ (ui.getCurrentSampleRate(), 96000.0);
}

TEST_F (ProcessorUITest, APreferencesPageCoversTheEditorBelowTheHeaderBar)
{
    TestProcessorUI ui (&processor);
    // Placed by hand with autoSize off, so only the editor's layout sets the page's bounds.
    ui.preferencesPage = std::make_unique<PropertyEditor> ("Preferences", &ui, PropertyEditor::Window);
    ui.preferencesPage->autoSize = false;
    ui.addChildComponent (*ui.preferencesPage);

    ui.setSize (800, 500);
    // Resizing lays the page over the editor under a 40-pixel header bar: 500 - 40 = 460.
    EXPECT_EQ (ui.preferencesPage->getBounds(), juce::Rectangle<int> (0, 40, 800, 460));
}

TEST_F (ProcessorUITest, ThePreferencesPageHoldsTheEditorsAndTheSettingsManagersRowsAndIsReused)
{
    // Empty folders are enough to give the settings manager its preference rows.
    processor.initialiseSettings ({}, {});
    TestProcessorUI ui (&processor);
    ui.setSize (800, 500);

    ui.showPreferencesPage();
    auto* page = ui.preferencesPage.get();
    ASSERT_NE (nullptr, page);
    EXPECT_EQ (&ui, page->getParentComponent());
    EXPECT_TRUE (page->isVisible());
    EXPECT_FALSE (page->autoSize);
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 40, 800, 460));

    std::list<std::shared_ptr<velmo::BasePropertyRepresentation>> editorRows, managerRows;
    ui.getPreferencesProperties (editorRows);
    processor.getPreferencesProperties (managerRows);
    // The page's rows are exactly the editor's rows plus the settings manager's rows.
    EXPECT_EQ (editorRows.size() + managerRows.size(), page->elements.size());

    // Shown again after OK, the same page comes back with its rows built anew, not added twice.
    page->close (1);
    EXPECT_FALSE (page->isVisible());
    ui.showPreferencesPage();
    EXPECT_EQ (page, ui.preferencesPage.get());
    EXPECT_TRUE (page->isVisible());
    // The count is unchanged, so the old rows were cleared before the new ones were added.
    EXPECT_EQ (editorRows.size() + managerRows.size(), page->elements.size());
}

TEST_F (ProcessorUITest, TheBackgroundIsPaintedByTheTheme)
{
    DarkTheme theme;
    // Makes the theme the default look-and-feel for this scope, which the new editor picks up.
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    TestProcessorUI ui (&processor);

    auto const image = velmo::test::paintImage (200, 100, [&] (juce::Graphics& g) { ui.paintBackground (g, 200, 100); },
                                                juce::Colours::magenta);
    // The centre pixel no longer matches the magenta fill, so the theme painted the background.
    EXPECT_FALSE (velmo::test::coloursMatch (velmo::test::pixelAt (image, 100.0f, 50.0f), juce::Colours::magenta, 10));

    juce::LookAndFeel_V4 plain;
    ui.setLookAndFeel (&plain);
    auto const unpainted = velmo::test::paintImage (200, 100, [&] (juce::Graphics& g) { ui.paintBackground (g, 200, 100); },
                                                    juce::Colours::magenta);
    // A stock look-and-feel leaves the background untouched.
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (unpainted, 100.0f, 50.0f), juce::Colours::magenta));
    // Cleared before the local look-and-feel is destroyed.
    ui.setLookAndFeel (nullptr);
}
