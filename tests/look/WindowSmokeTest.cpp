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
