#include "editor/HelpFiles.h"
#include "editor/ProcessorHeaderComponent.h"
#include "framework/state/StateTestProcessor.h"
#include "look/AboutDialog.h"
#include "look/DarkTheme.h"
#include "look/ProcessorUI.h"
#include "support/FakeDesktopOpener.h"
#include "support/UniqueTempFolder.h"
#include "support/WindowTest.h"

// The header with the real desktop: real popup menus and dialog windows. These run only with an X
// display (ctest runs them once more on a private Xvfb).

namespace
{
    class SmokeEditor : public velmo::audio::ProcessorUI
    {
    public:
        explicit SmokeEditor (velmo::audio::BaseAudioProcessor* p) : ProcessorUI (p) {}
        void updateParameterControls() override {}
    };

    struct Commands : public ProcessorHeaderComponent::Listener
    {
        void menuCommand (int id) override { ids.push_back (id); }
        std::vector<int> ids;
    };

    class WindowSmoke : public velmo::test::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            if (IsSkipped())
                return;

            processor.initialiseSettings ({}, {});
            editor = std::make_unique<SmokeEditor> (&processor);
            editor->setSize (716, 448);
            header = std::make_unique<ProcessorHeaderComponent>();
            editor->addAndMakeVisible (*header);
            header->setBounds (0, 0, 716, ProcessorHeaderComponent::barHeight);
            header->attach (editor.get());
            header->addListener (&commands);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            header.reset();
            editor.reset();
            WindowTest::TearDown();
        }

        /** The top-level windows of a kind on the desktop. */
        template <typename Kind>
        int countWindows()
        {
            int count = 0;
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing()
                                                           && dynamic_cast<Kind*> (window) != nullptr)
                    ++count;

            return count;
        }

        velmo::test::StateTestProcessor processor;
        std::unique_ptr<SmokeEditor> editor;
        std::unique_ptr<ProcessorHeaderComponent> header;
        Commands commands;
    };
}

// A real popup menu closes at once here: with no window manager on the display JUCE sees no active
// application and dismisses it, which is the path of a menu the user dismisses.
TEST_F (WindowSmoke, DismissedMainMenuTellsTheListeners)
{
    ASSERT_TRUE (editor->isShowing());

    header->menuButton->triggerClick();
    velmo::test::pumpMessages (200);
    juce::PopupMenu::dismissAllActiveMenus();
    velmo::test::pumpMessages (50);
    EXPECT_EQ (std::vector<int> { 0 }, commands.ids);
}

TEST_F (WindowSmoke, ADismissedPresetMenuLoadsNothingAndMayOutliveTheHeader)
{
    header->currentPresetButton->triggerClick();
    velmo::test::pumpMessages (5);
    header.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    velmo::test::pumpMessages (200);
    EXPECT_EQ (0, processor.getNumOfUndoStates());
}

TEST_F (WindowSmoke, AboutOpensADialogAboveOtherWindows)
{
    header->showAbout();
    velmo::test::pumpMessages (50);

    juce::DialogWindow* dialog = nullptr;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            dialog = window;

    ASSERT_NE (nullptr, dialog);
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_EQ (juce::String ("About State Test"), dialog->getName());

    auto* about = dynamic_cast<AboutDialog*> (dialog->getContentComponent());
    ASSERT_NE (nullptr, about);
    EXPECT_EQ (juce::String ("State Test"), about->productLabel->getText());

    velmo::test::click (*about->okButton, { 10.0f, 10.0f });
    velmo::test::pumpMessages (100);
    EXPECT_EQ (0, countWindows<juce::DialogWindow>());
}

// The menu button sits at the bar's right end: its menu opens under it and inside the editor, at
// the smallest size and on a wider editor alike.
TEST_F (WindowSmoke, TheMainMenuOpensInsideTheEditorUnderItsButton)
{
    for (auto const width : { 716, 1000 })
    {
        editor->setSize (width, 448);
        header->setBounds (0, 0, width, ProcessorHeaderComponent::barHeight);
        auto const childrenBefore = editor->getNumChildComponents();

        // The click is delivered asynchronously; the menu is looked at as soon as it is there, as
        // with no window manager JUCE soon dismisses it (see above).
        header->menuButton->triggerClick();
        for (int i = 0; i < 200 && editor->getNumChildComponents() == childrenBefore; ++i)
            velmo::test::pumpMessages (1);
        ASSERT_EQ (childrenBefore + 1, editor->getNumChildComponents()) << "the menu is not shown inside the editor";
        auto* menu = editor->getChildComponent (editor->getNumChildComponents() - 1);
        auto const button = editor->getLocalArea (header->menuButton.get(), header->menuButton->getLocalBounds());

        EXPECT_TRUE (editor->getLocalBounds().contains (menu->getBounds()))
            << "menu at " << menu->getBounds().toString() << " in an editor " << width << " wide";
        EXPECT_GE (menu->getY(), button.getBottom()) << "the menu opens under its button";
        EXPECT_GT (menu->getWidth(), button.getWidth());

        if (width == 716)
            velmo::test::writePng (velmo::test::paintComponent (*editor, juce::Colours::black), "header_main_menu");

        juce::PopupMenu::dismissAllActiveMenus();
        velmo::test::pumpMessages (50);
    }
}

// With no browser to show the help page, Help shows its message box, with the page's path to
// open by hand, in a real window; painted into the gallery. The path is the box's whole purpose:
// a short one and one of about 230 characters (a program installed deep down) are shown whole,
// in a field whose text the user can select and copy, inside the box.
TEST_F (WindowSmoke, HelpWithNoBrowserShowsTheMessageBoxWithThePagesPath)
{
    using velmo::HelpFiles;
    auto const base = velmo::test::uniqueTempFolder ("help-no-browser");

    struct Case
    {
        char const* picture;
        juce::String bundleFolder;
    };
    auto const deep = juce::String ("Velmo Audio Plug-ins/Installed by the studio's administrator/")
                      + juce::String::repeatedString ("nested-folder/", 7);
    std::vector<Case> const cases { { "help_no_browser", "Nerova2.lv2" },
                                    { "help_no_browser_long_path", deep + "Nerova2.lv2" } };

    auto const findAlert = []() -> juce::AlertWindow*
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isShowing())
                return alert;

        return nullptr;
    };

    for (auto const& c : cases)
    {
        auto const bundle = base.getChildFile (c.bundleFolder);
        auto const page = bundle.getChildFile ("Help/en").getChildFile (HelpFiles::getPageName (processor.getName()));
        page.getParentDirectory().createDirectory();
        ASSERT_TRUE (juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/help/en/nerova2.html").copyFileTo (page));
        header->installLocations = { { bundle }, base.getChildFile ("common") };
        if (c.bundleFolder != "Nerova2.lv2")
        {
            EXPECT_GE (page.getFullPathName().length(), 230) << page.getFullPathName();
        }

        // xdg-open's own answer when it finds no browser: exit status 3.
        velmo::test::ScopedFakeOpener opener ("exit 3");

        header->showHelp();
        ASSERT_TRUE (velmo::test::pumpMessagesUntil ([&] { return findAlert() != nullptr; })) << c.picture;

        auto* alert = findAlert();
        EXPECT_EQ (juce::String ("Help"), alert->getName());
        EXPECT_EQ (1, alert->getNumButtons());
        velmo::test::writePng (alert->createComponentSnapshot (alert->getLocalBounds()), c.picture);

        // The whole path is on screen: in a field inside the box, wrapped onto as many lines as it
        // needs, none of them cut.
        juce::TextEditor* field = nullptr;
        for (int i = 0; i < alert->getNumCustomComponents(); ++i)
            if (auto* editor = dynamic_cast<juce::TextEditor*> (alert->getCustomComponent (i)))
                field = editor;
        ASSERT_NE (nullptr, field) << c.picture << ": the path is not in a field of its own";
        EXPECT_EQ (page.getFullPathName(), field->getText());
        EXPECT_TRUE (field->isReadOnly());
        EXPECT_TRUE (alert->getLocalBounds().contains (field->getBounds())) << field->getBounds().toString();
        EXPECT_LE (field->getTextHeight(), field->getHeight() - field->getBorder().getTopAndBottom());
        EXPECT_LE (field->getTextWidth(), field->getWidth());
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                EXPECT_LE (field->getBottom(), button->getY()) << "the field runs into the OK button";
            }

        // The user can select it and copy it.
        field->selectAll();
        EXPECT_EQ (page.getFullPathName(), field->getHighlightedText());

        alert->exitModalState (0);
        velmo::test::pumpMessages (50);
        EXPECT_EQ (nullptr, findAlert());
    }
    EXPECT_EQ (0, velmo::test::countChildProcesses().zombies);
    base.deleteRecursively();
}
