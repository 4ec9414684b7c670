/*
 * Tests how a processor's interface is wrapped as a plug-in editor: sizes follow each other both
 * ways, size and tooltip settings are stored under a per-processor key and restored with clamping,
 * some hosts get a fixed size, and highlights, parameter lookups and parameter changes are passed
 * to the interface. The fixture pairs a counting test processor with a test wrapper and clears the
 * stored key before and after each test, so every editor starts from defaults. Further tests open
 * the product's default editor against a recording desktop. Others check that a chosen interface
 * language is written at once, or is refused with a message naming the folder, and that it
 * survives another process ending later.
 */
#include "TestWrapper.h"

#include "engine/NerovaProcessor.h"
#include "framework/model/EditingCore.h"
#include "look/DarkTheme.h"
#include "plugin/DefaultEditor.h"
#include "plugin/ProcessorEditorWrapper.h"
#include "plugin/SettingsFile.h"
#include "plugin/SharedTheme.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"
#include "support/UniqueTempFolder.h"
#include "support/TestProcessorUI.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using velmo::ProcessorEditorWrapper;
using velmo::audio::ProcessorUI;
using velmo::test::TestProcessorUI;

namespace
{
/** The test processor with an editor of the recording kind. */
class ProcessorWithEditor : public TestProcessor
{
public:
    // Reporting an interface is what makes the wrapper's hasEditor true; the first test contrasts
    // this with a plain TestProcessor.
    bool hasUserInterface() override { return true; }

    // Every call builds a new interface and counts it, so a test can prove that each editor gets
    // its own.
    velmo::audio::ProcessorUI* createUserInterface() override
    {
        ++numEditorsMade;
        return new TestProcessorUI (this);
    }

    int numEditorsMade = 0;
};

class EditorWrapper : public ::testing::Test
{
protected:
    // Clearing the key makes each editor open with no stored size or tooltip flag, whatever an
    // earlier test or run left behind.
    void SetUp() override
    {
        processor = std::make_shared<ProcessorWithEditor>();
        wrapper = makeWrapper (processor);
        wrapper->getSettingsFile().removeValue (key);
    }

    // Closed editors write their settings, so the key is cleared again to keep them out of later
    // tests and runs.
    void TearDown() override
    {
        wrapper->getSettingsFile().removeValue (key);
    }

    // The editor is cast to the wrapper type; if the cast fails, EXPECT_NE records the failure and
    // an empty pointer is returned.
    std::unique_ptr<ProcessorEditorWrapper> openEditor()
    {
        auto* editor = dynamic_cast<ProcessorEditorWrapper*> (wrapper->createEditor());
        EXPECT_NE (editor, nullptr);
        return std::unique_ptr<ProcessorEditorWrapper> (editor);
    }

    // Returns null when the wrapper holds an interface that is not the test kind.
    TestProcessorUI* uiOf (ProcessorEditorWrapper& editor) { return dynamic_cast<TestProcessorUI*> (editor.getUI()); }

    /** The stored "UI-SETTINGS" element as "tag=val" lines. */
    juce::StringArray storedSettings()
    {
        juce::StringArray lines;
        if (auto xml = wrapper->getSettingsFile().getXmlValue (key))
        {
            EXPECT_TRUE (xml->hasTagName ("UI-SETTINGS"));
            for (auto* child : xml->getChildIterator())
                lines.add (child->getTagName() + "=" + child->getStringAttribute ("val", "<none>"));
        }
        return lines;
    }

    // ASSERT_NE inside this void helper returns only from the helper, not from the calling test.
    void store (juce::String const& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        ASSERT_NE (xml, nullptr);
        wrapper->getSettingsFile().setValue (key, xml.get());
    }

    // The wrapper must derive exactly this key from the test processor, as the size test checks
    // through getSettingsKey.
    juce::String const key { "Test-Processor-Settings" };
    std::shared_ptr<ProcessorWithEditor> processor;
    std::unique_ptr<TestWrapper> wrapper;
};
} // namespace

TEST_F (EditorWrapper, AProcessorWithoutAnInterfaceHasNoEditor)
{
    auto plain = makeWrapper (std::make_shared<TestProcessor>());
    EXPECT_FALSE (plain->hasEditor());
    EXPECT_EQ (plain->createEditor(), nullptr);
    EXPECT_TRUE (wrapper->hasEditor());
}

TEST_F (EditorWrapper, TheEditorWrapsTheInterfaceAtItsSize)
{
    auto editor = openEditor();
    auto* ui = uiOf (*editor);
    ASSERT_NE (ui, nullptr);

    // 716x448 is the interface's own size, which the clamping cases below also treat as the
    // minimum.
    EXPECT_EQ (editor->getWidth(), 716);
    EXPECT_EQ (editor->getHeight(), 448);
    EXPECT_EQ (ui->getParentComponent(), editor.get());
    EXPECT_TRUE (ui->isVisible());
    // The interface is the editor's only child.
    EXPECT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_EQ (ProcessorEditorWrapper::getSettingsKey (*processor), key);

    // Tooltips are managed, on by default, and the interface was filled from the processor.
    EXPECT_TRUE (ui->managesTooltipWindow);
    ASSERT_NE (ui->tooltipWindow, nullptr);
    EXPECT_EQ (ui->tooltipWindow->getParentComponent(), ui);
    EXPECT_GE (ui->numFullRefreshes, 1);

    // A context for OpenGL exists; it is attached only where plug-in windows use it.
    ASSERT_NE (ui->openGLContext, nullptr);
    EXPECT_EQ (ui->openGLContext->isAttached(), ProcessorEditorWrapper::shouldAttachOpenGL());
    // shouldAttachOpenGL may only be true where a display exists.
    EXPECT_FALSE (ProcessorEditorWrapper::shouldAttachOpenGL() && ! velmo::test::hasDisplay());

    // The shared look is the default look while the editor is open.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (velmo::theme::themePtr.get()));
}

TEST_F (EditorWrapper, PlainFontsComeOutInTheThemesTypefaceOnceTheEditorOpens)
{
    // A font used before the editor opens puts JUCE's own choice for the default font into the
    // typeface cache.
    juce::LookAndFeel_V4 plain;
    // A plain V4 look and an emptied cache let the font below resolve without the theme's help.
    juce::LookAndFeel::setDefaultLookAndFeel (&plain);
    juce::Typeface::clearTypefaceCache();
    auto const before = juce::Font (14.0f).getTypefacePtr();
    ASSERT_NE (before, nullptr);
    EXPECT_NE (before->getName(), "Roboto");

    auto editor = openEditor();
    auto const after = juce::Font (14.0f).getTypefacePtr();
    ASSERT_NE (after, nullptr);
    // The same plain 14-point font now resolves to the theme's typeface, so opening the editor
    // changes what the default font resolves to.
    EXPECT_EQ (after->getName(), "Roboto");

    editor.reset();
    // The default look and the typeface cache are process-wide, so both are reset before later
    // tests run.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST_F (EditorWrapper, SizesFollowEachOtherOneStepAtATime)
{
    auto editor = openEditor();
    auto* ui = uiOf (*editor);

    ui->setSize (900, 600);   // the corner grip or a restored size
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 600);

    // A size from the host reaches the interface and leaves it at the origin.
    editor->setSize (800, 500);   // the host
    EXPECT_EQ (ui->getWidth(), 800);
    EXPECT_EQ (ui->getHeight(), 500);
    EXPECT_EQ (ui->getPosition(), juce::Point<int> (0, 0));
}

TEST_F (EditorWrapper, TheSizeIsStoredOnCloseAndRestoredByTheNextEditor)
{
    {
        // The editor closes at the end of this scope and stores its settings then.
        auto editor = openEditor();
        uiOf (*editor)->setSize (900, 600);
    }

    // The comparison is order-sensitive: Width, then Height, then EnableTooltips.
    EXPECT_EQ (storedSettings(), (juce::StringArray { "Width=900", "Height=600", "EnableTooltips=1" }));

    auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 600);
    EXPECT_EQ (uiOf (*editor)->getWidth(), 900);
}

TEST_F (EditorWrapper, StoredSizesAreClampedToTheMinimumAndBadValuesSkipped)
{
    struct Case
    {
        char const* xml;
        int width, height;
        bool tooltips;
    };

    // 300x100 is below the minimum both ways and becomes 716x448. -20 clamps to 716 and keeps 500.
    // A non-numeric width falls back to 716, and val 0 turns tooltips off. A lowercase width tag
    // is ignored, since 1000 would otherwise stand; a height beyond int range falls back to 448; a
    // tooltip tag without val keeps them on. Of two Width elements, the later, 800, wins.
    Case const cases[] = {
        { "<UI-SETTINGS><Width val=\"300\"/><Height val=\"100\"/></UI-SETTINGS>", 716, 448, true },
        { "<UI-SETTINGS><Width val=\"-20\"/><Height val=\"500\"/></UI-SETTINGS>", 716, 500, true },
        { "<UI-SETTINGS><Width val=\"wide\"/><Height val=\"500\"/><EnableTooltips val=\"0\"/></UI-SETTINGS>", 716, 500, false },
        { "<UI-SETTINGS><width val=\"1000\"/><Height val=\"99999999999\"/><EnableTooltips/></UI-SETTINGS>", 716, 448, true },
        { "<UI-SETTINGS><Width val=\"1000\"/><Width val=\"800\"/></UI-SETTINGS>", 800, 448, true },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.xml);
        // The editor from the previous iteration stored its own settings when destroyed, and this
        // store overwrites them.
        store (c.xml);
        auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor->getUI()->tooltipWindow != nullptr, c.tooltips);
    }
}

TEST_F (EditorWrapper, TooltipsStoredOffGiveNoWindowUntilSwitchedOn)
{
    store ("<UI-SETTINGS><EnableTooltips val=\"0\"/></UI-SETTINGS>");
    auto editor = openEditor();
    auto* ui = editor->getUI();
    EXPECT_EQ (ui->tooltipWindow, nullptr);

    // Turning the property on through the interface creates the window at once.
    ui->setProperty (ProcessorUI::enableTooltipsPropertyId, Variant (true), true);   // Preferences
    EXPECT_NE (ui->tooltipWindow, nullptr);

    editor.reset();
    // On closing, the flag as changed is stored, not the value that was loaded.
    EXPECT_TRUE (storedSettings().contains ("EnableTooltips=1"));
}

TEST_F (EditorWrapper, EachEditorGetsAFreshContextAndTooltipWindow)
{
    auto first = openEditor();
    auto* firstContext = first->getUI()->openGLContext.get();
    ASSERT_NE (firstContext, nullptr);
    first.reset();

    auto second = openEditor();
    EXPECT_NE (second->getUI()->openGLContext, nullptr);
    EXPECT_NE (second->getUI()->tooltipWindow, nullptr);
    // Two opened editors mean two interfaces were made; none is reused.
    EXPECT_EQ (processor->numEditorsMade, 2);
}

TEST_F (EditorWrapper, AHostThatCannotResizeKeepsTheInterfaceSize)
{
    store ("<UI-SETTINGS><Width val=\"900\"/><Height val=\"600\"/><EnableTooltips val=\"1\"/></UI-SETTINGS>");

    // Each of these paths, with different case and folders, is treated as a host that cannot
    // resize, so matching does not depend on the exact path.
    for (auto const* host : { "/opt/grass/EDIUS.exe", "/usr/bin/myEdiusHost", "/usr/bin/edius" })
    {
        SCOPED_TRACE (host);
        wrapper->hostFile = juce::File (host);
        {
            auto editor = openEditor();
            auto* ui = editor->getUI();

            // The stored size was restored before the size was fixed.
            EXPECT_EQ (editor->getWidth(), 900);
            EXPECT_FALSE (ui->resizable);
            EXPECT_FALSE (ui->resizeCorner->isVisible());

            auto const* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            auto const scale = display != nullptr ? (float) display->scale : 1.0f;
            // The editor is scaled by the primary display's scale, or by 1 when there is none;
            // mat00 is the transform's x scale.
            EXPECT_FLOAT_EQ (editor->getTransform().mat00, scale);
        }

        // Only the tooltips setting is stored, so the next editor opens at the interface's size.
        EXPECT_EQ (storedSettings(), (juce::StringArray { "EnableTooltips=1" }));
        // The size was not stored for this host, so the editor opens at 716 although 900 had been
        // stored before.
        auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), 716);
        editor.reset();
        // The closed editor left only the tooltip flag, so 900x600 is stored again for the next
        // host path.
        store ("<UI-SETTINGS><Width val=\"900\"/><Height val=\"600\"/><EnableTooltips val=\"1\"/></UI-SETTINGS>");
    }

    // A host outside that list keeps the interface resizable with a visible corner.
    wrapper->hostFile = juce::File ("/usr/bin/ardour");
    auto editor = openEditor();
    EXPECT_TRUE (editor->getUI()->resizable);
    EXPECT_TRUE (editor->getUI()->resizeCorner->isVisible());
}

TEST_F (EditorWrapper, HighlightAndParameterLookupGoToTheInterface)
{
    auto editor = openEditor();
    auto* ui = editor->getUI();

    juce::Slider slider ("Low shelf frequency");
    // The slider is added hidden. Its name yields parameter index 1, while the label, whose name
    // matches no parameter, yields -1.
    ui->addChildComponent (slider);

    EXPECT_EQ (editor->getControlParameterIndex (slider), 1);
    juce::Label label ("Nothing");
    EXPECT_EQ (editor->getControlParameterIndex (label), -1);

    // Turning the highlight on sets the slider's rotary fill to the given colour; turning it off
    // takes that colour away again.
    editor->setControlHighlight ({ 1, true, juce::Colours::red });
    EXPECT_EQ (slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::red);
    editor->setControlHighlight ({ 1, false, juce::Colours::red });
    EXPECT_NE (slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::red);
    // The slider is a local, so it is detached from the interface before it goes out of scope.
    ui->removeChildComponent (&slider);
}

TEST_F (EditorWrapper, ParameterChangesReachTheOpenEditor)
{
    auto editor = openEditor();
    auto* ui = uiOf (*editor);
    // Refreshes queued by opening are let through first, then cleared, so that only the change
    // below is counted.
    velmo::test::pumpMessages (40);
    ui->singleRefreshes.clear();

    wrapper->getParameters()[0]->setValueNotifyingHost (0.5f);
    // The change arrives through the message loop and must give exactly one single refresh, for
    // parameter 0.
    velmo::test::pumpMessages (80);
    ASSERT_EQ (ui->singleRefreshes.size(), 1u);
    EXPECT_EQ (ui->singleRefreshes[0].first, 0);
}

TEST (DefaultEditor, TheProductOpensTheDefaultEditorWithItsPresetMenuAndPreferences)
{
    velmo::test::RecordingDesktopServices desktop;
    // For this scope, menus and messages go to the recording desktop instead of the screen.
    velmo::DesktopServices::ScopedReplacement useDesktop (desktop);

    // The product processor now builds the default editor; the factory is cleared again at the
    // end.
    velmo::audio::NerovaProcessor::setUserInterfaceFactory ([] (velmo::audio::NerovaProcessor& p) -> velmo::audio::ProcessorUI*
    {
        return velmo::createDefaultEditor (p);
    });

    auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("default-editor-presets");
    root.deleteRecursively();
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    // 2.5 is exported into Hall.xml and then reset away, so reading 2.5 later shows that the
    // preset was loaded.
    processor->setParameterValue (0, 2.5f, nullptr, false);
    root.getChildFile ("factory").createDirectory();
    processor->exportToPresetFile (root.getChildFile ("factory/Hall.xml"));
    processor->initialiseSettings (root.getChildFile ("factory"), root.getChildFile ("user"));
    processor->resetToDefaultSettings();

    auto wrapper = makeWrapper (processor);
    ASSERT_TRUE (wrapper->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (wrapper->createEditor());
    ASSERT_NE (editor, nullptr);
    auto* ui = dynamic_cast<velmo::DefaultEditor*> (dynamic_cast<ProcessorEditorWrapper&> (*editor).getUI());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (editor->getWidth(), 716);
    EXPECT_EQ (editor->getHeight(), 448);
    EXPECT_EQ (ui->presetButton->getButtonText(), "Reset");

    // The preset menu lists the factory preset; choosing it loads it.
    ui->presetButton->triggerClick();
    velmo::test::pumpMessages (30);
    ASSERT_EQ (desktop.menus.size(), 1u);
    auto const hall = desktop.menus[0].findItemId ("Hall");
    // Hall, the only factory preset, has the ID one above firstPresetMenuId.
    EXPECT_EQ (hall, ProcessorUI::firstPresetMenuId + 1);
    desktop.menus[0].choose (hall);
    EXPECT_FLOAT_EQ (processor->getParameterValue (0), 2.5f);
    EXPECT_EQ (ui->presetButton->getButtonText(), "Hall");

    // A menu answered after the editor closed does nothing.
    ui->presetButton->triggerClick();
    velmo::test::pumpMessages (30);
    // This second menu is recorded but left unanswered until after the editor has closed.
    ASSERT_EQ (desktop.menus.size(), 2u);

    // The Preferences page covers the editor below the header bar and is reused.
    ui->preferencesButton->triggerClick();
    velmo::test::pumpMessages (30);
    ASSERT_NE (ui->preferencesPage, nullptr);
    EXPECT_TRUE (ui->preferencesPage->isVisible());
    // The page starts below the 40-pixel header and fills the rest of the 716x448 editor: 448 - 40
    // = 408.
    EXPECT_EQ (ui->preferencesPage->getBounds(), juce::Rectangle<int> (0, 40, 716, 408));
    EXPECT_EQ (ui->preferencesPage->elements.size(), 3u);
    auto* page = ui->preferencesPage.get();

    auto const image = velmo::test::paintComponent (*editor);
    velmo::test::writePng (image, "default-editor-preferences");

    // Cancel hides the page. Showing it again must return the same object without adding elements.
    ui->preferencesPage->buttonClicked (ui->preferencesPage->cancelButton.get());
    EXPECT_FALSE (page->isVisible());
    ui->showPreferences();
    EXPECT_EQ (ui->preferencesPage.get(), page);
    EXPECT_EQ (page->elements.size(), 3u);
    page->setVisible (false);

    auto const closed = velmo::test::paintComponent (*editor);
    velmo::test::writePng (closed, "default-editor");
    // More than 50 bright pixels in the top 40 rows show that the header bar is painted.
    EXPECT_GT (velmo::test::countPixels (closed, { 0, 0, 716, 40 }, [] (juce::Colour c) { return c.getBrightness() > 0.9f; }), 50);

    editor.reset();
    // Answering the stale menu after the editor is destroyed must not throw.
    EXPECT_NO_THROW (desktop.menus[1].choose (ProcessorUI::firstPresetMenuId));
    velmo::audio::NerovaProcessor::setUserInterfaceFactory (nullptr);
    root.deleteRecursively();
}

// A language chosen in Preferences comes into force at the next start only if the settings are
// saved: they are saved at once, and where they cannot be (here the configuration folder lies
// under a regular file), the user is told which folder and why, and the language stays as it is,
// instead of a promise that the next start would break.
TEST (EditorWrapperLanguage, ALanguageIsSavedAtOnceOrTheUserIsToldWhyNot)
{
    using velmo::editing::UILanguage;
    auto const root = velmo::test::uniqueTempFolder ("language-save");
    ASSERT_TRUE (root.createDirectory());
    auto const translations = root.getChildFile ("installed");
    ASSERT_TRUE (translations.getChildFile ("Localization/TestProcessor_de.loc").create());
    // A regular file stands where the configuration folder should be, so no folder at or under it
    // can be created.
    auto const notAFolder = root.getChildFile ("config-is-a-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));

    // The variable is changed for each case and restored at the end.
    auto const savedConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    struct Case
    {
        char const* what;
        juce::File configFolder;
        juce::String title, message, path;
        UILanguage languageAfter;
    };
    std::vector<Case> const cases {
        { "a settings folder that can be written", root.getChildFile ("config"), "Language changed",
          "The language will be changed when you restart Test Processor.", {}, UILanguage::german },
        // The box names what refused, not the folder under it that does not exist.
        { "a settings folder that cannot be made", notAFolder, "Settings not saved",
          "The language stays as it is: Test Processor could not save its settings (Not a directory) in this folder:",
          notAFolder.getFullPathName(), UILanguage::english },
        { "a settings folder two levels under a regular file", notAFolder.getChildFile ("config"), "Settings not saved",
          "The language stays as it is: Test Processor could not save its settings (Not a directory) in this folder:",
          notAFolder.getFullPathName(), UILanguage::english },
    };

    for (auto const& c : cases)
    {
        ::setenv ("XDG_CONFIG_HOME", c.configFolder.getFullPathName().toRawUTF8(), 1);
        // Each case starts from English, so a change to German is visible.
        velmo::editing::properties::_gPropertiesContainer.setProperty (velmo::editing::properties::uiLanguagePropertyId,
                                                                       UILanguage::english, true);
        velmo::test::RecordingDesktopServices desktop;
        velmo::DesktopServices::ScopedReplacement useDesktop (desktop);
        velmo::test::initialiseGui();

        auto wrapper = makeWrapper (std::make_shared<ProcessorWithEditor>());
        std::unique_ptr<ProcessorEditorWrapper> editor (dynamic_cast<ProcessorEditorWrapper*> (wrapper->createEditor()));
        ASSERT_NE (editor, nullptr) << c.what;
        auto* ui = editor->getUI();
        // The install location holds a German translation file, so German counts as available.
        ui->installLocations = { { translations }, translations.getChildFile ("common") };

        ui->setProperty (ProcessorUI::uiLanguagePropertyId, Variant (UILanguage::german), true);

        // Exactly one message box is shown per case: a promise or a refusal.
        ASSERT_EQ (desktop.messages.size(), 1u) << c.what;
        EXPECT_EQ (desktop.messages[0].title, c.title) << c.what;
        EXPECT_EQ (desktop.messages[0].message, c.message) << c.what;
        // The path is empty when saving works. In both failing cases it names the regular file
        // that refused, even when the folder asked for lies deeper.
        EXPECT_EQ (desktop.messages[0].path, c.path) << c.what;
        EXPECT_EQ (velmo::editing::properties::_gPropertiesContainer.getProperty<UILanguage> (
                       velmo::editing::properties::uiLanguagePropertyId, UILanguage::english),
                   c.languageAfter) << c.what;
        // The fallback italian matches neither expectation, so a missing property also fails.
        EXPECT_EQ (ui->getProperty<UILanguage> (ProcessorUI::uiLanguagePropertyId, UILanguage::italian), c.languageAfter) << c.what;

        // Where the box promised the change, the file holds it already, before the instance ends.
        if (c.languageAfter == UILanguage::german)
        {
            // The file is read straight from disk, so the value must already have been written.
            juce::PropertiesFile stored (c.configFolder.getChildFile ("Velmo/Nerova2.prop"),
                                         velmo::SettingsFile::getOptions ("Nerova2"));
            EXPECT_EQ (stored.getValue ("UI-Language"), "de") << c.what;
        }
        else
        {
            // The refused language is not left in the settings for a later save (the delayed one
            // after another change, the one when the instance ends) to write once it can.
            auto& settings = wrapper->getSettingsFile();
            EXPECT_NE (settings.getValue ("UI-Language"), "de") << c.what;
            // The file is turned into a real folder so that a later write can succeed.
            ASSERT_TRUE (notAFolder.deleteFile() && notAFolder.createDirectory()) << c.what;
            // An unrelated key is written after the refusal; the file must gain it but must not
            // gain "de".
            settings.setValue ("Nerova-2-Other", "1");
            EXPECT_TRUE (settings.write().wasOk()) << c.what;
            juce::PropertiesFile stored (settings.getTarget(), velmo::SettingsFile::getOptions ("Nerova2"));
            EXPECT_EQ (stored.getValue ("Nerova-2-Other"), "1") << c.what;
            EXPECT_NE (stored.getValue ("UI-Language"), "de") << c.what;
            editor.reset();
            wrapper.reset();
            // The regular file is put back so the next case finds the same obstacle.
            ASSERT_TRUE (notAFolder.deleteRecursively() && notAFolder.replaceWithText ("not a folder")) << c.what;
        }

        editor.reset();
        wrapper.reset();
    }

    velmo::editing::properties::_gPropertiesContainer.setProperty (velmo::editing::properties::uiLanguagePropertyId,
                                                                   UILanguage::english, true);
    ::setenv ("XDG_CONFIG_HOME", savedConfig.toRawUTF8(), 1);
    root.deleteRecursively();
}

// Two programs in a fresh home, both started before either saved: one (here a child process, in
// English) ends without a change after the other chose German in Preferences. The choice stays,
// and the next start is German.
TEST (EditorWrapperLanguage, AChoiceIsKeptWhenAnotherProgramEndsWithoutAChange)
{
    using velmo::editing::UILanguage;
    auto& global = velmo::editing::properties::_gPropertiesContainer;
    auto const root = velmo::test::uniqueTempFolder ("language-two-programs");
    auto const translations = root.getChildFile ("installed");
    ASSERT_TRUE (translations.getChildFile ("Localization/TestProcessor_de.loc").create());
    auto const savedConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    auto const savedLanguage = juce::SystemStats::getEnvironmentVariable ("LANGUAGE", {});
    ::setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("LANGUAGE", "en_US", 1);
    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english, true);
    // The path is taken after XDG_CONFIG_HOME is changed, so it lies under the temporary root.
    auto const file = velmo::SettingsFile::getFile ("Nerova2");
    auto const stored = [&file]
    {
        juce::PropertiesFile settings (file, velmo::SettingsFile::getOptions ("Nerova2"));
        return settings.getValue ("UI-Language", "<none>");
    };

    // One pipe tells the parent that the child's instance exists; the other tells the child to end
    // it.
    int opened[2], end[2];
    ASSERT_EQ (::pipe (opened), 0);
    ASSERT_EQ (::pipe (end), 0);
    auto const child = ::fork();
    ASSERT_GE (child, 0);
    // The child's English instance lives until the parent has saved German, so it ends after that
    // save. _exit skips the test framework's exit handling in the child.
    if (child == 0)
    {
        auto english = makeWrapper (std::make_shared<ProcessorWithEditor>());
        char byte = 1;
        auto const told = ::write (opened[1], &byte, 1) == 1 && ::read (end[0], &byte, 1) == 1;
        english.reset();
        ::_exit (told ? 0 : 1);
    }
    char byte = 0;
    // The parent waits until the child's instance exists, so both started before either saved.
    ASSERT_EQ (::read (opened[0], &byte, 1), 1);

    {
        velmo::test::RecordingDesktopServices desktop;
        velmo::DesktopServices::ScopedReplacement useDesktop (desktop);
        velmo::test::initialiseGui();
        auto german = makeWrapper (std::make_shared<ProcessorWithEditor>());
        std::unique_ptr<ProcessorEditorWrapper> editor (dynamic_cast<ProcessorEditorWrapper*> (german->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->getUI()->installLocations = { { translations }, translations.getChildFile ("common") };
        editor->getUI()->setProperty (ProcessorUI::uiLanguagePropertyId, Variant (UILanguage::german), true);
        // German is written at once, while the child's instance is still alive.
        EXPECT_EQ (stored(), "de");
    }

    ASSERT_EQ (::write (end[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    for (auto const handle : { opened[0], opened[1], end[0], end[1] })
        ::close (handle);
    // Exit status 0 means the child both signalled and was told to end.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    // The child ended without a change and did not overwrite the choice.
    EXPECT_EQ (stored(), "de");

    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english, true);
    // A new instance loads the stored language into the global property, which becomes German.
    makeWrapper (std::make_shared<ProcessorWithEditor>());
    EXPECT_EQ (global.getProperty<UILanguage> (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english),
               UILanguage::german);

    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english, true);
    ::setenv ("XDG_CONFIG_HOME", savedConfig.toRawUTF8(), 1);
    if (savedLanguage.isEmpty())
        ::unsetenv ("LANGUAGE");
    else
        ::setenv ("LANGUAGE", savedLanguage.toRawUTF8(), 1);
    root.deleteRecursively();
}
