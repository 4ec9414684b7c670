#include "look/AboutDialog.h"
#include "look/DesktopServices.h"
#include "look/DarkTheme.h"
#include "look/IconButton.h"
#include "support/WindowTest.h"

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
