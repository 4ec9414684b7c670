/*
 * Checks DarkTheme's palette and the parts of it that are not standard controls. These are the
 * colour IDs, simple numeric settings, scrollbar buttons and thumbs, font substitution to Roboto,
 * title bar buttons, background and header painting, menus, and title bar icons. The fixture only
 * owns a theme. Tests that need it as the default look-and-feel create a ScopedDefaultLookAndFeel
 * locally for their own duration. Painting goes through paintImage, and results are checked by
 * sampling single pixels with colourNear or by counting pixels with countInk and countPixels.
 */
#include "look/DarkTheme.h"
#include "look/FontAwesome.h"
#include "look/IconButton.h"
#include "support/HeadlessGui.h"

using velmo::test::colourNear;
using velmo::test::countPixels;
using velmo::test::pixelAt;

namespace
{
    class DarkThemeTest : public velmo::test::GuiTest
    {
    protected:
        // A fresh theme for each test. Nothing here sets it as the default.
        DarkTheme theme;
    };

    /** Pixels that are neither the background nor transparent, in an area. */
    int countInk (juce::Image const& image, juce::Rectangle<int> area, juce::Colour background)
    {
        // Tolerance 24 is broad, so antialiasing and gradient noise near the background colour do
        // not count as ink.
        return velmo::test::countPixels (image, area, [background] (juce::Colour c)
        {
            return ! velmo::test::coloursMatch (c, background, 24);
        });
    }
}

TEST_F (DarkThemeTest, PaletteAndDerivedColours)
{
    // Each colour ID is compared as exact ARGB, so any change in alpha or channel fails.
    struct Row { int id; juce::uint32 argb; };
    const Row rows[] = {
        { BaseTheme::controlColourId, 0xffc3c6cc },
        { BaseTheme::controlTextColourId, 0xff000000 },
        { BaseTheme::accentColourId, 0xffeeac18 },
        { BaseTheme::backgroundColourId, 0xff454954 },
        { BaseTheme::darkBackgroundColourId, 0xff16161c },
        { juce::Slider::textBoxOutlineColourId, 0x33c3c6cc },
        { juce::PopupMenu::backgroundColourId, 0xff31343c },
        { juce::TabbedButtonBar::tabOutlineColourId, 0xff373a43 },
        { juce::ResizableWindow::backgroundColourId, 0xff3e424c },
        { juce::Toolbar::buttonMouseOverBackgroundColourId, 0x99eeac18 },
        { juce::DrawableButton::backgroundOnColourId, 0x1affffff },
        { juce::ScrollBar::backgroundColourId, 0x26ffffff },
        { juce::ListBox::backgroundColourId, 0xff16161c },
        { juce::TreeView::backgroundColourId, 0xff16161c },
        { juce::GroupComponent::outlineColourId, 0x10ffffff },
        { BaseTheme::axisMarkerColourId, 0xffc3c6cc },
        { BaseTheme::curveEditorBackgroundColourId, 0xff232429 },
        { BaseTheme::curveEditorGridColourId, 0xff4c4c4c },
        { BaseTheme::curveEditorOutlineColourId, 0xff4c4c4c },
        { BaseTheme::equalizerSumCurveColourId, 0xffffffff },
        { BaseTheme::equalizerSumCurveFillColourId, 0x26eeac18 },
    };

    for (auto& row : rows)
    {
        // The ID in hex identifies which row failed.
        SCOPED_TRACE (juce::String::toHexString (row.id).toStdString());
        EXPECT_EQ (row.argb, theme.findColour (row.id).getARGB());
    }
}

TEST_F (DarkThemeTest, ThemedOperations)
{
    // Exact ARGB for the shadow, with an alpha of 0x32 on black.
    EXPECT_EQ (0x32000000u, theme.getShadowColour().getARGB());
    EXPECT_FLOAT_EQ (1.5f, theme.getDefaultCurveThickness());
    EXPECT_FLOAT_EQ (1.0f, theme.getFontScaling());
    // getTitleWidth must agree with measuring the string in titleFont directly.
    EXPECT_NEAR (theme.titleFont.getStringWidthFloat ("Nerova 2"), theme.getTitleWidth ("Nerova 2"), 0.01f);
    EXPECT_TRUE (theme.titleFont.isBold());
    EXPECT_FLOAT_EQ (24.0f, theme.titleFont.getHeight());

    juce::Colour line, fill;
    // The band's line and fill keep the given RGB and change only the alpha.
    theme.getActiveBandCurveColours (juce::Colour (0xff3366cc), line, fill);
    EXPECT_EQ (0x803366ccu, line.getARGB());  // 127.5 rounds to even 128
    EXPECT_EQ (0x333366ccu, fill.getARGB());
}

TEST_F (DarkThemeTest, ScrollbarButtonsCarryACaretForTheFourDirectionsOnly)
{
    juce::ScrollBar bar (true);
    bar.setSize (20, 200);
    // An idle scrollbar button's face is the control colour at saturation × 0.9. Tolerance 40
    // allows for its shading.
    auto control = juce::Colour (0xffc3c6cc).withMultipliedSaturation (0.9f);

    // -1 and 4 lie outside the four caret directions 0 to 3 and must draw the face without a
    // glyph.
    for (int direction = -1; direction <= 4; ++direction)
    {
        SCOPED_TRACE (direction);
        auto image = velmo::test::paintImage (20, 20, [&] (juce::Graphics& g)
        {
            // A 20 × 20 button on a vertical bar, neither hovered nor pressed.
            theme.drawScrollbarButton (g, bar, 20, 20, direction, true, false, false);
        });

        // The shaded square covers the button; the glyph is black ink in its middle.
        EXPECT_TRUE (colourNear (pixelAt (image, 2, 10), control, 40));
        // Dark pixels are taken as the glyph, since the shaded face is light.
        auto glyphPixels = velmo::test::countPixels (image, { 0, 0, 20, 20 }, [] (juce::Colour c)
        {
            return c.getBrightness() < 0.2f;
        });

        if (direction >= 0 && direction <= 3)
            EXPECT_GT (glyphPixels, 10);
        else
            EXPECT_EQ (0, glyphPixels);
    }
}

TEST_F (DarkThemeTest, DefaultAndForeignInterfaceFontsRenderInRoboto)
{
    auto regular = theme.getTypefaceForFont (juce::Font (15.0f));
    auto bold = theme.getTypefaceForFont (juce::Font (15.0f, juce::Font::bold));
    auto lucida = theme.getTypefaceForFont (juce::Font ("Lucida Grande", 15.0f, juce::Font::plain));
    auto segoeBold = theme.getTypefaceForFont (juce::Font ("Segoe UI", 26.0f, juce::Font::bold));

    ASSERT_NE (nullptr, regular.get());
    ASSERT_NE (nullptr, bold.get());
    EXPECT_EQ (juce::String ("Roboto"), regular->getName());
    EXPECT_EQ (juce::String ("Roboto"), bold->getName());
    EXPECT_TRUE (bold->getStyle().containsIgnoreCase ("bold"));
    EXPECT_FALSE (regular->getStyle().containsIgnoreCase ("bold"));
    // Pointer equality shows that foreign UI fonts resolve to the very same typeface objects as
    // the defaults, not merely same-named ones.
    EXPECT_EQ (regular.get(), lucida.get());
    EXPECT_EQ (bold.get(), segoeBold.get());

    // Any other typeface is left to JUCE.
    auto other = theme.getTypefaceForFont (juce::Font ("DejaVu Sans", 15.0f, juce::Font::plain));
    // A font the theme does not map must come back as a different typeface.
    EXPECT_NE (regular.get(), other.get());
}

TEST_F (DarkThemeTest, WindowButtonsAreIconButtonsForTheThreeKnownTypes)
{
    struct Row { int type; const char* name; const char* glyph; };
    const Row rows[] = {
        { juce::DocumentWindow::minimiseButton, "minimize", FontAwesomeIcons::MINUS },
        { juce::DocumentWindow::maximiseButton, "maximize", FontAwesomeIcons::SQUARE_O },
        { juce::DocumentWindow::closeButton, "close", FontAwesomeIcons::REMOVE },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // createDocumentWindowButton hands back an owning raw pointer, which unique_ptr deletes at
        // the end of each row.
        std::unique_ptr<juce::Button> button (theme.createDocumentWindowButton (row.type));
        auto* iconButton = dynamic_cast<IconButton*> (button.get());
        ASSERT_NE (nullptr, iconButton);
        EXPECT_EQ (juce::String (row.name), iconButton->getName());
        EXPECT_EQ (FontAwesomeIcons::iconText (row.glyph), iconButton->icon);
        EXPECT_EQ (4, iconButton->flags);
        // Off text uses the control colour and on text the accent, both from the palette test.
        EXPECT_EQ (0xffc3c6ccu, iconButton->findColour (juce::TextButton::textColourOffId).getARGB());
        EXPECT_EQ (0xffeeac18u, iconButton->findColour (juce::TextButton::textColourOnId).getARGB());
    }

    // 8 and 0 are none of the three button types, and for those the theme returns no button.
    EXPECT_EQ (nullptr, std::unique_ptr<juce::Button> (theme.createDocumentWindowButton (8)));
    EXPECT_EQ (nullptr, std::unique_ptr<juce::Button> (theme.createDocumentWindowButton (0)));
}

TEST_F (DarkThemeTest, BackgroundIsFlatAboveTheMiddleAndDarkensBelow)
{
    auto image = velmo::test::paintImage (100, 200, [&] (juce::Graphics& g) { theme.paintBackground (g, 100, 200); });

    // Flat from the top down to y = 99, the last row of the upper half of 200.
    EXPECT_TRUE (colourNear (pixelAt (image, 50, 10), juce::Colour (0xff34373f)));
    EXPECT_TRUE (colourNear (pixelAt (image, 50, 99), juce::Colour (0xff34373f)));
    // The bottom row is darker. Tolerance 3 allows for gradient rounding.
    EXPECT_TRUE (colourNear (pixelAt (image, 50, 199), juce::Colour (0xff22242a), 3));
}

TEST_F (DarkThemeTest, HeaderWithoutSubtitleDrawsTheTitleFromX120AndNoMarker)
{
    velmo::test::ScopedDefaultLookAndFeel defaultLook (theme);
    const int width = 600, height = 40;

    auto plain = velmo::test::paintImage (width, height, [&] (juce::Graphics& g)
    {
        // Same call as below except for the empty subtitle, so the two images differ only by what
        // the subtitle adds.
        theme.paintHeaderBackground (g, width, height, 400, "Nerova 2", {}, juce::Colours::red);
    });
    auto withSubtitle = velmo::test::paintImage (width, height, [&] (juce::Graphics& g)
    {
        theme.paintHeaderBackground (g, width, height, 400, "Nerova 2", "Vocals", juce::Colours::red);
    });
    velmo::test::writePng (plain, "dark_header_plain");
    velmo::test::writePng (withSubtitle, "dark_header_subtitle");

    // The title tab is light, the bar dark, the bottom line darker than the background.
    EXPECT_TRUE (colourNear (pixelAt (plain, 10, 1), juce::Colours::white, 8));
    // The top row at x = 300 is the background colour, and the bottom row is the palette's
    // ResizableWindow background.
    EXPECT_TRUE (colourNear (pixelAt (plain, 300, 0), juce::Colour (0xff454954), 3));
    EXPECT_TRUE (colourNear (pixelAt (plain, 300, 39), juce::Colour (0xff3e424c)));

    // Sampled just left of x = 120 so that countInk below measures ink against the bar's own
    // colour.
    auto barColour = pixelAt (plain, 118, 20);
    EXPECT_GT (countInk (plain, { 120, 0, 200, 39 }, barColour), 50);
    // x 114 to 119 holds no ink, so nothing is drawn before x = 120.
    EXPECT_EQ (0, countInk (plain, { 114, 0, 6, 39 }, barColour));

    // Without a subtitle no marker is drawn; with one, the marker takes the track colour.
    auto isRed = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; };
    // The marker area starts at x = 120, y = 20. Without a subtitle it has no red at all, even
    // though red was passed.
    EXPECT_EQ (0, velmo::test::countPixels (plain, { 120, 20, 16, 20 }, isRed));
    EXPECT_GT (velmo::test::countPixels (withSubtitle, { 120, 20, 16, 20 }, isRed), 10);
}

TEST_F (DarkThemeTest, ScrollbarThumbIsInsetByFourAndDoublesItsAlphaUnderTheMouse)
{
    juce::ScrollBar bar (true);
    // The background is transparent, so painting over black leaves only the thumb visible.
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x80ffffff));
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);

    for (auto hovered : { false, true })
    {
        SCOPED_TRACE (hovered);
        auto image = velmo::test::paintImage (20, 100, [&] (juce::Graphics& g)
        {
            // Vertical bar with thumb start 30 and length 40, not pressed. Only the hover flag
            // changes between rows.
            theme.drawScrollbar (g, bar, 0, 0, 20, 100, true, 30, 40, hovered, false);
        }, juce::Colours::black);

        // Unhovered alpha 0x80 doubles to 0xff under the mouse.
        auto thumb = juce::Colours::black.overlaidWith (juce::Colour (hovered ? 0xffffffff : 0x80ffffff));
        EXPECT_TRUE (colourNear (pixelAt (image, 10, 50), thumb));
        // Inset: x 4 to 14 (width − 9), y 34 to 66 (thumb length 40 − 8).
        EXPECT_TRUE (colourNear (pixelAt (image, 3, 50), juce::Colours::black));
        EXPECT_TRUE (colourNear (pixelAt (image, 4, 50), thumb));
        EXPECT_TRUE (colourNear (pixelAt (image, 14, 50), thumb));
        EXPECT_TRUE (colourNear (pixelAt (image, 15, 50), juce::Colours::black));
        EXPECT_TRUE (colourNear (pixelAt (image, 10, 33), juce::Colours::black));
        EXPECT_TRUE (colourNear (pixelAt (image, 10, 34), thumb));
        EXPECT_TRUE (colourNear (pixelAt (image, 10, 65), thumb));
        EXPECT_TRUE (colourNear (pixelAt (image, 10, 66), juce::Colours::black));
    }
}

TEST_F (DarkThemeTest, MenusAreFlatAndTheOpenItemIsHighlighted)
{
    velmo::test::ScopedDefaultLookAndFeel defaultLook (theme);
    auto popup = velmo::test::paintImage (50, 50, [&] (juce::Graphics& g) { theme.drawPopupMenuBackground (g, 50, 50); });
    // Tolerance 0: the popup background is flat and exactly the palette's PopupMenu background.
    EXPECT_TRUE (colourNear (pixelAt (popup, 25, 25), juce::Colour (0xff31343c), 0));

    juce::MenuBarComponent bar;
    EXPECT_EQ (24, theme.getDefaultMenuBarHeight());
    // The menu bar asks for Lucida Grande, which the font test shows the theme renders as Roboto.
    EXPECT_EQ (juce::String ("Lucida Grande"), theme.getMenuBarFont (bar, 0, "File").getTypefaceName());
    EXPECT_FLOAT_EQ (15.0f, theme.getPopupMenuFont().getHeight());

    auto item = [&] (bool over, bool open)
    {
        return velmo::test::paintImage (60, 24, [&] (juce::Graphics& g)
        {
            // Item 0, "File", with the mouse not over the bar itself. Only the over and open flags
            // vary.
            theme.drawMenuBarItem (g, 60, 24, 0, "File", over, open, false, bar);
        }, juce::Colours::black);
    };

    EXPECT_TRUE (colourNear (pixelAt (item (true, false), 2, 2), juce::Colour (0xffeeac18)));
    EXPECT_TRUE (colourNear (pixelAt (item (false, true), 2, 2), juce::Colour (0xffeeac18)));
    // Neither hovered nor open leaves the black background at (2, 2).
    EXPECT_TRUE (colourNear (pixelAt (item (false, false), 2, 2), juce::Colours::black));
    auto isWhiteText = [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; };
    // The idle item still shows white text.
    EXPECT_GT (countPixels (item (false, false), { 0, 0, 60, 24 }, isWhiteText), 10);
}

TEST_F (DarkThemeTest, TitleBarIconWithoutPixelsIsDrawnAsNoIcon)
{
    velmo::test::ScopedDefaultLookAndFeel defaultLook (theme);
    // A window with only a close button, not added to the desktop, used as the title bar's owner.
    juce::DocumentWindow window ("Preferences", juce::Colour (0xff3e424c), juce::DocumentWindow::closeButton, false);

    auto draw = [&] (juce::Image const* icon)
    {
        return velmo::test::paintImage (300, 26, [&] (juce::Graphics& g)
        {
            // The title space starts at x = 30 and is 240 wide, with the title drawn on the left
            // and the window active.
            theme.drawDocumentWindowTitleBar (window, g, 300, 26, 30, 240, icon, true);
        });
    };

    // A default-constructed Image has no pixels and must draw exactly like a null pointer.
    juce::Image none;
    juce::Image red (juce::Image::ARGB, 16, 16, true);
    red.clear (red.getBounds(), juce::Colours::red);

    auto withoutIcon = draw (nullptr);
    auto withEmptyIcon = draw (&none);
    auto withIcon = draw (&red);
    velmo::test::writePng (withIcon, "dark_title_bar");

    int differences = 0;
    // An exact comparison of every pixel, with no tolerance.
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 300; ++x)
            if (withoutIcon.getPixelAt (x, y) != withEmptyIcon.getPixelAt (x, y))
                ++differences;
    EXPECT_EQ (0, differences);

    // The inactive window's icon at opacity 0.6, left of the title; the title text in white with alpha 0x99.
    auto isReddish = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 120; };
    // The 16-pixel red icon lands within x 30 to 54, at the start of the title space.
    EXPECT_GT (countPixels (withIcon, { 30, 0, 24, 26 }, isReddish), 50);
    // With no icon there is no reddish pixel anywhere, so the red in the icon image comes only
    // from the icon.
    EXPECT_EQ (0, countPixels (withoutIcon, { 0, 0, 300, 26 }, isReddish));
    EXPECT_GT (countPixels (withoutIcon, { 30, 0, 100, 26 }, [] (juce::Colour c) { return c.getBrightness() > 0.6f; }), 10);
}
