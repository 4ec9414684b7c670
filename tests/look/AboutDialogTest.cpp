/*
 * Checks the about dialog while a dark theme is the default look. The dialog must bring its own
 * steel theme. Its OK button, four labels and logo must sit at fixed bounds with fixed fonts and
 * colours, its texts must pass through the current translations, and OK must hide the component
 * that holds it. Painting must show readable text and a logo that may be missing. Each test gets a
 * fresh fixture whose dark theme is the default look for that test only.
 */
#include "look/AboutDialog.h"
#include "look/DarkTheme.h"
#include "look/SteelTheme.h"
#include "support/HeadlessGui.h"

using velmo::test::countPixels;

namespace
{
    class AboutDialogTest : public velmo::test::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();
            // Because the dark theme is the default, the steel check below only passes if the
            // dialog sets its own look instead of inheriting this one.
            defaultLook = std::make_unique<velmo::test::ScopedDefaultLookAndFeel> (sharedLook);
        }

        void TearDown() override
        {
            // Restores the previous default look at the end of each test, before the fixture's
            // theme is destroyed.
            defaultLook.reset();
        }

        DarkTheme sharedLook;  // the plug-in's default look while an editor is open
        std::unique_ptr<velmo::test::ScopedDefaultLookAndFeel> defaultLook;
    };
}

TEST_F (AboutDialogTest, ChildrenTextsFontsAndBounds)
{
    AboutDialog dialog;
    EXPECT_EQ (400, dialog.getWidth());
    EXPECT_EQ (240, dialog.getHeight());
    EXPECT_NE (nullptr, dynamic_cast<SteelTheme*> (&dialog.getLookAndFeel()));
    EXPECT_NE (nullptr, dialog.logo);

    // Each row names a child, the component name it must carry and its exact bounds inside the 400
    // × 240 dialog.
    struct Row { juce::Component* child; const char* name; juce::Rectangle<int> bounds; };
    const Row rows[] = {
        { dialog.okButton.get(), "okButton", { 288, 200, 94, 24 } },
        { dialog.versionLabel.get(), "versionLabel", { 16, 112, 368, 24 } },
        { dialog.copyrightLabel.get(), "copyrightLabel", { 16, 192, 256, 40 } },
        { dialog.makerLabel.get(), "velmoLabel", { 16, 32, 368, 32 } },
        { dialog.productLabel.get(), "velmoLabel", { 13, 64, 371, 48 } },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_NE (nullptr, row.child);
        EXPECT_EQ (juce::String (row.name), row.child->getName());
        EXPECT_EQ (row.bounds, row.child->getBounds());
        EXPECT_TRUE (row.child->isVisible());
        EXPECT_EQ (&dialog, row.child->getParentComponent());
    }

    EXPECT_EQ (juce::String ("OK"), dialog.okButton->getButtonText());
    // The normal and the on colour have the same value, so the button keeps one colour whether it
    // is toggled or not.
    EXPECT_EQ (0xffffda73u, dialog.okButton->findColour (juce::TextButton::buttonColourId).getARGB());
    EXPECT_EQ (0xffffda73u, dialog.okButton->findColour (juce::TextButton::buttonOnColourId).getARGB());
    EXPECT_EQ (juce::String ("Version 2.1.0"), dialog.versionLabel->getText());
    EXPECT_EQ (juce::String ("#NAME"), dialog.productLabel->getText());
    EXPECT_EQ (juce::String ("Velmo"), dialog.makerLabel->getText());

    auto copyright = dialog.copyrightLabel->getText();
    EXPECT_TRUE (copyright.contains (juce::String (__DATE__).getLastCharacters (4)));
    EXPECT_TRUE (copyright.contains ("Velmo"));

    EXPECT_EQ (juce::String ("Segoe UI"), dialog.makerLabel->getFont().getTypefaceName());
    EXPECT_TRUE (dialog.makerLabel->getFont().isBold());
    EXPECT_FLOAT_EQ (26.0f, dialog.makerLabel->getFont().getHeight());
    EXPECT_FLOAT_EQ (48.0f, dialog.productLabel->getFont().getHeight());
    EXPECT_FLOAT_EQ (15.0f, dialog.versionLabel->getFont().getHeight());
    EXPECT_FLOAT_EQ (14.0f, dialog.copyrightLabel->getFont().getHeight());
    EXPECT_EQ (juce::Justification (juce::Justification::bottomLeft), dialog.makerLabel->getJustificationType());
    EXPECT_EQ (juce::Justification (juce::Justification::topLeft), dialog.copyrightLabel->getJustificationType());

    // All four labels must be read-only and draw black text over a transparent editor background.
    // Each must resolve the theme background id to opaque white, which matches the steel theme's
    // background entry.
    for (auto* label : { dialog.versionLabel.get(), dialog.copyrightLabel.get(), dialog.makerLabel.get(), dialog.productLabel.get() })
    {
        EXPECT_FALSE (label->isEditableOnSingleClick());
        EXPECT_FALSE (label->isEditableOnDoubleClick());
        EXPECT_EQ (juce::Colours::black, label->findColour (juce::Label::textColourId));
        EXPECT_EQ (juce::Colours::black, label->findColour (juce::TextEditor::textColourId));
        EXPECT_EQ (juce::Colours::transparentBlack, label->findColour (juce::TextEditor::backgroundColourId));
        EXPECT_EQ (0xffffffffu, label->findColour (BaseTheme::backgroundColourId).getARGB());
    }
}

TEST_F (AboutDialogTest, TextsPassThroughTheTranslations)
{
    // The second argument turns off case-insensitive keys, so only exact matches are translated,
    // and JUCE takes ownership of the mappings object.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: Deutsch\n\"Version\" = \"Fassung\"\n\"#NAME\" = \"Produkt\"\n\"OK\" = \"Gut\"\n", false));

    {
        AboutDialog dialog;
        // Only the word is translated and the version number follows it, so "Version" becomes
        // "Fassung 2.1.0".
        EXPECT_EQ (juce::String ("Fassung 2.1.0"), dialog.versionLabel->getText());
        EXPECT_EQ (juce::String ("Produkt"), dialog.productLabel->getText());
        EXPECT_EQ (juce::String ("Gut"), dialog.okButton->getButtonText());
    }

    // Clears the mappings so that later tests see the untranslated texts again.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST_F (AboutDialogTest, OkHidesTheHoldingComponentAndDoesNothingWithoutOne)
{
    {
        juce::Component window;
        window.setVisible (true);
        auto dialog = std::make_unique<AboutDialog>();
        window.addAndMakeVisible (*dialog);
        velmo::test::click (*dialog->okButton, { 10.0f, 10.0f });
        // OK hides the holding component and not the dialog, which stays visible.
        EXPECT_FALSE (window.isVisible());
        EXPECT_TRUE (dialog->isVisible());
        window.removeChildComponent (dialog.get());
    }

    AboutDialog alone;
    alone.setVisible (true);
    velmo::test::click (*alone.okButton, { 10.0f, 10.0f });
    EXPECT_TRUE (alone.isVisible());

    // Only the OK button counts: another button reaching the listener is ignored.
    juce::Component window;
    window.setVisible (true);
    window.addAndMakeVisible (alone);
    juce::TextButton other ("other");
    alone.buttonClicked (&other);
    EXPECT_TRUE (window.isVisible());
    window.removeChildComponent (&alone);
}

TEST_F (AboutDialogTest, AMissingLogoLeavesThePanelWhiteAboveTheNames)
{
    AboutDialog dialog;
    // A real product name puts drawn text into the product label's area for the ink counts below.
    dialog.productLabel->setText ("Nerova 2", juce::dontSendNotification);

    auto withLogo = velmo::test::paintComponent (dialog);
    velmo::test::writePng (withLogo, "gallery_about_dialog");

    // Counts a pixel as ink if it is darker than near-white or noticeably coloured, so the white
    // panel itself never counts.
    auto isInk = [] (juce::Colour c) { return c.getBrightness() < 0.95f || c.getSaturation() > 0.1f; };
    juce::Rectangle<int> logoOnly (200, 20, 200, 90);  // right of the names
    EXPECT_GT (countPixels (withLogo, logoOnly, isInk), 20);

    // Dark text of both names, the version and the copyright, and the OK button's yellow.
    EXPECT_GT (countPixels (withLogo, { 16, 32, 150, 32 }, [] (juce::Colour c) { return c.getBrightness() < 0.3f; }), 100);
    EXPECT_GT (countPixels (withLogo, { 13, 64, 250, 48 }, [] (juce::Colour c) { return c.getBrightness() < 0.3f; }), 300);
    EXPECT_GT (countPixels (withLogo, { 16, 112, 200, 24 }, [] (juce::Colour c) { return c.getBrightness() < 0.3f; }), 30);
    EXPECT_GT (countPixels (withLogo, { 16, 192, 256, 40 }, [] (juce::Colour c) { return c.getBrightness() < 0.3f; }), 30);
    // The region is the OK button's bounds { 288, 200, 94, 24 } moved in by 2 pixels on each side,
    // which keeps the button's edge out of the count. Each counted pixel must be within a
    // tolerance of 40 of the button colour.
    EXPECT_GT (countPixels (withLogo, { 290, 202, 90, 20 }, [] (juce::Colour c)
    {
        return velmo::test::coloursMatch (c, juce::Colour (0xffffda73), 40);
    }), 300);

    // A picture that cannot be parsed gives no logo; the panel stays white there and nothing fails.
    const char broken[] = "<svg this is not a picture";
    // Assigning the null result replaces the dialog's current logo, so the next paint runs without
    // one.
    dialog.logo = juce::Drawable::createFromImageData (broken, sizeof (broken));
    ASSERT_EQ (nullptr, dialog.logo);

    auto withoutLogo = velmo::test::paintComponent (dialog);
    EXPECT_EQ (0, countPixels (withoutLogo, logoOnly, isInk));
    // The strip from y = 0 to 30 lies above the maker label, which starts at y = 32, so it must be
    // blank once the logo is gone.
    EXPECT_EQ (0, countPixels (withoutLogo, { 0, 0, 400, 30 }, isInk));
}
