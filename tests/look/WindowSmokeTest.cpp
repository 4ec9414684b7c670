#include "framework/model/EditingCore.h"
#include "framework/state/StateTestProcessor.h"
#include "look/AboutDialog.h"
#include "look/DesktopServices.h"
#include "look/DarkTheme.h"
#include "look/IconButton.h"
#include "support/NonUtf8Names.h"
#include "support/TestProcessorUI.h"
#include "support/UniqueTempFolder.h"
#include "support/WindowTest.h"

#include <cerrno>
#include <cstring>
#include <optional>

// Real windows: these run only with an X display (ctest runs them once more on a private Xvfb).

namespace
{
    using WindowSmoke = velmo::test::WindowTest;
}

TEST_F (WindowSmoke, DocumentWindowUsesTheThemesIconButtons)
{
    juce::DocumentWindow window ("Preferences", theme.findColour (juce::ResizableWindow::backgroundColourId),
                                 juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (false);
    window.setSize (400, 300);
    window.setVisible (true);

    ASSERT_NE (nullptr, window.getPeer());
    EXPECT_TRUE (window.isShowing());
    EXPECT_NE (nullptr, dynamic_cast<IconButton*> (window.getCloseButton()));
    EXPECT_NE (nullptr, dynamic_cast<IconButton*> (window.getMinimiseButton()));
    EXPECT_NE (nullptr, dynamic_cast<IconButton*> (window.getMaximiseButton()));
    EXPECT_EQ (juce::String ("close"), window.getCloseButton()->getName());

    auto snapshot = window.createComponentSnapshot (window.getLocalBounds());
    velmo::test::writePng (snapshot, "window_smoke_document");
    EXPECT_EQ (400, snapshot.getWidth());
    window.setVisible (false);
}

TEST_F (WindowSmoke, AboutDialogInADialogWindowClosesWithOk)
{
    auto* dialog = new AboutDialog();
    dialog->productLabel->setText ("Nerova 2", juce::dontSendNotification);

    juce::DialogWindow window ("About", juce::Colours::white, true, true);
    window.setContentOwned (dialog, true);
    window.setUsingNativeTitleBar (true);
    window.setVisible (true);

    ASSERT_TRUE (window.isShowing());
    EXPECT_EQ (&window, dialog->getParentComponent());

    velmo::test::click (*dialog->okButton, { 10.0f, 10.0f });
    EXPECT_FALSE (window.isVisible());
}

TEST_F (WindowSmoke, SystemClipboardRoundTrip)
{
    auto& desktop = velmo::DesktopServices::get();
    desktop.copyTextToClipboard ("<Preset name=\"Hall\"/>");
    EXPECT_EQ (juce::String ("<Preset name=\"Hall\"/>"), desktop.getTextFromClipboard());
}

TEST_F (WindowSmoke, AboutDialogLaunchedThroughTheDesktopGoesAwayAfterOk)
{
    auto dialog = std::make_unique<AboutDialog>();
    juce::Component::SafePointer<AboutDialog> about (dialog.get());
    velmo::DesktopServices::get().showDialog (std::move (dialog), "About", nullptr, juce::Colours::white);

    ASSERT_NE (nullptr, about.getComponent());
    juce::Component::SafePointer<juce::Component> window (about->getParentComponent());
    ASSERT_NE (nullptr, window.getComponent());
    EXPECT_TRUE (window->isShowing());

    velmo::test::click (*about->okButton, { 10.0f, 10.0f });
    velmo::test::pumpMessages (100);

    // Hidden, the modal window is dismissed and deletes itself and the dialog.
    EXPECT_EQ (nullptr, window.getComponent());
    EXPECT_EQ (nullptr, about.getComponent());
}

namespace
{
    /** Pixels that differ from a background colour, in an area. */
    int countInk (juce::Image const& image, juce::Rectangle<int> area, juce::Colour background)
    {
        return velmo::test::countPixels (image, area, [background] (juce::Colour c)
        {
            return ! velmo::test::coloursMatch (c, background, 24);
        });
    }

    /** JUCE's alert window with its painting reachable, for painting outside its own bounds. */
    struct PaintableAlert : public juce::AlertWindow
    {
        using juce::AlertWindow::AlertWindow;
        using juce::AlertWindow::paint;
    };
}

TEST_F (WindowSmoke, MessageBoxIconIsWholeInsideTheBox)
{
    // The box the Preferences page shows after a language change, in the dark theme (the fixture's
    // default look); a box sizes itself by the screen, hence a display.
    PaintableAlert alert ("Language changed", "The language will be changed when you restart Nerova 2.",
                          juce::MessageBoxIconType::InfoIcon);
    alert.addButton ("OK", 1);
    ASSERT_GT (alert.getWidth(), 100);
    ASSERT_GT (alert.getHeight(), 60);

    auto const background = alert.findColour (juce::AlertWindow::backgroundColourId);
    velmo::test::writePng (velmo::test::paintComponent (alert), "dark_alert_language_changed");

    // Painted with a margin around it and no clipping: nothing is drawn outside the box, where a
    // window would cut it off.
    constexpr int margin = 30;
    juce::Image image (juce::Image::ARGB, alert.getWidth() + 2 * margin, alert.getHeight() + 2 * margin, true);
    {
        juce::Graphics g (image);
        g.setOrigin ({ margin, margin });
        alert.paint (g);
    }
    auto const box = alert.getLocalBounds() + juce::Point<int> (margin, margin);
    juce::RectangleList<int> outside (image.getBounds());
    outside.subtract (box);
    for (auto const& area : outside)
        EXPECT_EQ (0, countInk (image, area, background)) << "drawn outside the box in " << area.toString();

    // The icon lies in the column left of the text, clear of the box's edges.
    auto const column = juce::Rectangle<int> (box.getX() + 2, box.getY() + 2, 80, box.getHeight() - 4);
    juce::Rectangle<int> ink;
    for (int y = column.getY(); y < column.getBottom(); ++y)
        for (int x = column.getX(); x < column.getRight(); ++x)
            if (! velmo::test::coloursMatch (image.getPixelAt (x, y), background, 24))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    ASSERT_FALSE (ink.isEmpty()) << "no icon";
    EXPECT_GE (ink.getX() - box.getX(), 4);
    EXPECT_GE (ink.getY() - box.getY(), 4);
    EXPECT_LE (ink.getRight(), column.getRight() - 4);
    EXPECT_GT (ink.getWidth(), 40);   // a real icon, not a speck
    EXPECT_NEAR (ink.getWidth(), ink.getHeight(), 2);   // round: all of it is there
}

// The box a user whose settings folder cannot be written sees after choosing another language, in
// a real window, in English: the reason and, in a field of its own, the folder. Painted into the
// gallery.
TEST_F (WindowSmoke, ALanguageThatCannotBeSavedShowsTheFolderAndTheReason)
{
    using velmo::audio::ProcessorUI;
    using velmo::editing::UILanguage;
    auto& global = velmo::editing::properties::_gPropertiesContainer;
    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english, true);

    auto const installed = velmo::test::uniqueTempFolder ("settings-not-saved");
    ASSERT_TRUE (installed.getChildFile ("Localization/StateTest_de.loc").create());
    velmo::test::StateTestProcessor processor;
    velmo::test::TestProcessorUI ui (&processor);
    ui.installLocations = { { installed }, installed.getChildFile ("common") };
    ui.settingsFolder = juce::File ("/home/user/.config/Velmo");
    ui.saveUILanguage = [] (UILanguage) { return juce::Result::fail (std::strerror (EACCES)); };

    ui.setProperty (ProcessorUI::uiLanguagePropertyId, Variant (UILanguage::german), true);

    juce::AlertWindow* alert = nullptr;
    for (int attempt = 0; attempt < 200 && alert == nullptr; ++attempt)
    {
        velmo::test::pumpMessages (5);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); window != nullptr && window->isShowing())
                alert = window;
    }
    ASSERT_NE (nullptr, alert);

    EXPECT_EQ (juce::String ("Settings not saved"), alert->getName());
    ASSERT_EQ (1, alert->getNumCustomComponents());
    auto* field = dynamic_cast<juce::TextEditor*> (alert->getCustomComponent (0));
    ASSERT_NE (nullptr, field);
    EXPECT_EQ (juce::String ("/home/user/.config/Velmo"), field->getText());
    EXPECT_EQ (UILanguage::english, global.getProperty<UILanguage> (velmo::editing::properties::uiLanguagePropertyId, UILanguage::german));
    velmo::test::writePng (alert->createComponentSnapshot (alert->getLocalBounds()), "settings_not_saved_language");

    alert->exitModalState (0);
    velmo::test::pumpMessages (50);
    installed.deleteRecursively();
}

// JUCE's own file chooser (preset export and import, where no desktop chooser is installed) lists
// a folder holding names that are not UTF-8, each with U+FFFD in place of its stray bytes.
TEST_F (WindowSmoke, TheFileChooserListsAFolderWithNamesThatAreNotUtf8)
{
    auto const folder = velmo::test::uniqueTempFolder ("velmo-chooser");
    ASSERT_TRUE (folder.createDirectory());
    auto const folderPath = folder.getFullPathName().toStdString();
    juce::StringArray shown;
    for (auto const& name : velmo::test::nonUtf8Names())
    {
        ASSERT_TRUE (velmo::test::writeFileNamedByBytes (folderPath + "/" + name.bytes + ".xml", "<Preset/>"));
        shown.add (juce::String::fromUTF8 ((name.shown + ".xml").c_str()));
    }

    std::optional<juce::File> chosen;
    velmo::DesktopServices::get().chooseFile (false, "Load user preset file", folder, "*.xml",
                                              [&chosen] (juce::File file) { chosen = file; });

    auto const find = [] (auto* parent, auto& self) -> juce::DirectoryContentsDisplayComponent*
    {
        if (auto* list = dynamic_cast<juce::DirectoryContentsDisplayComponent*> (parent))
            return list;
        for (auto* child : parent->getChildren())
            if (auto* list = self (child, self))
                return list;
        return nullptr;
    };
    juce::FileChooserDialogBox* box = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
            box = dialog;
    if (box == nullptr)
    {
        velmo::test::removeFolderByBytes (folderPath);
        GTEST_SKIP() << "the desktop's own file chooser is installed (zenity or kdialog)";
    }

    auto* list = find (box, find);
    ASSERT_NE (nullptr, list);
    auto& contents = list->directoryContentsList;
    for (int round = 0; round < 500 && (contents.isStillLoading() || contents.getNumFiles() < shown.size()); ++round)
        velmo::test::pumpMessages (10);

    juce::StringArray listed;
    for (int i = 0; i < contents.getNumFiles(); ++i)
        listed.add (contents.getFile (i).getFileName());
    listed.sort (false);
    shown.sort (false);
    EXPECT_EQ (shown, listed);

    box->exitModalState (0);
    velmo::test::pumpMessages (50);
    ASSERT_TRUE (chosen.has_value());
    EXPECT_EQ (juce::File(), *chosen);
    velmo::test::removeFolderByBytes (folderPath);
}
