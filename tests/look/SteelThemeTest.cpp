/*
 * Checks the theme's colour overrides against a fixed table, and checks its painting by rendering
 * it into images and probing pixels, brightness and saturation. Each test gets its own theme from
 * the fixture. paintImage and paintComponent render the picture, countPixels and pixelAt probe it,
 * and writePng saves it for inspection. The rotary test attaches the theme to a parent component
 * and detaches it before the parent is destroyed.
 */
#include "look/SteelTheme.h"
#include "support/HeadlessGui.h"

using velmo::test::colourNear;
using velmo::test::countPixels;
using velmo::test::pixelAt;

namespace
{
    class SteelThemeTest : public velmo::test::GuiTest
    {
    protected:
        SteelTheme theme;
    };
}

TEST_F (SteelThemeTest, ColourTable)
{
    // Each row pairs a JUCE colour ID with the exact ARGB word the theme must return, so a change
    // in alpha or in any channel fails.
    struct Row { int id; juce::uint32 argb; };
    const Row rows[] = {
        { juce::Slider::textBoxHighlightColourId, 0xffffab64 },
        { juce::Slider::textBoxBackgroundColourId, 0x60ffffff },
        { juce::Slider::textBoxOutlineColourId, 0x20000000 },
        { juce::TextEditor::highlightColourId, 0xfff4a460 },
        { juce::TextEditor::focusedOutlineColourId, 0xffffab64 },
        { juce::ComboBox::buttonColourId, 0xffffffff },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffd2691e },
    };

    for (auto& row : rows)
    {
        // Without this trace, a failure inside the loop would not say which colour ID broke.
        SCOPED_TRACE (juce::String::toHexString (row.id).toStdString());
        EXPECT_EQ (row.argb, theme.findColour (row.id).getARGB());
    }

    // Everything else keeps JUCE's own defaults.
    juce::LookAndFeel_V3 reference;
    // Only this one untouched ID is compared with a plain V3 look; other untouched IDs are not
    // checked.
    EXPECT_EQ (reference.findColour (juce::PopupMenu::backgroundColourId), theme.findColour (juce::PopupMenu::backgroundColourId));
}

TEST_F (SteelThemeTest, PicturesAreDecodedAndTheBackgroundTilesTheTexture)
{
    // These are assertions because the tile sizes and the header bounds below depend on decoding
    // having worked.
    ASSERT_TRUE (theme.backgroundImage.isValid());
    ASSERT_NE (nullptr, theme.headerDrawable);
    EXPECT_EQ (juce::Rectangle<float> (0.0f, 0.0f, 400.0f, 60.0f), theme.headerDrawable->getDrawableBounds());

    auto tileW = theme.backgroundImage.getWidth();
    auto tileH = theme.backgroundImage.getHeight();
    // The canvas is two tiles plus 10 pixels each way, so every sample point has a copy one tile
    // right and one tile down inside the image; with a 100x80 tile the canvas would be 210x170.
    auto image = velmo::test::paintImage (tileW * 2 + 10, tileH * 2 + 10, [&] (juce::Graphics& g)
    {
        theme.paintBackground (g, tileW * 2 + 10, tileH * 2 + 10);
    });
    velmo::test::writePng (image, "steel_background");

    // The last point is the tile's bottom-right pixel, so tiling with the wrong step would shift
    // the repeat and fail.
    for (auto [x, y] : { std::pair<int, int> { 3, 5 }, { 17, 40 }, { tileW - 1, tileH - 1 } })
    {
        EXPECT_EQ (theme.backgroundImage.getPixelAt (x, y), image.getPixelAt (x + tileW, y));
        EXPECT_EQ (theme.backgroundImage.getPixelAt (x, y), image.getPixelAt (x, y + tileH));
    }

    // A light, brushed grey: opaque, bright, barely coloured.
    auto centre = image.getPixelAt (tileW / 2, tileH / 2);
    EXPECT_EQ (0xff, centre.getAlpha());
    EXPECT_GT (centre.getBrightness(), 0.6f);
    EXPECT_LT (centre.getSaturation(), 0.1f);
}

TEST_F (SteelThemeTest, HeaderIsWhiteWithWavesAndABlackTitle)
{
    auto image = velmo::test::paintImage (600, 40, [&] (juce::Graphics& g)
    {
        // The red colour and the "ignored" string are passed so that the final check can show they
        // leave no trace in the picture.
        theme.paintHeaderBackground (g, 600, 40, 300, "Nerova 2", "ignored", juce::Colours::red);
    });
    velmo::test::writePng (image, "steel_header");

    EXPECT_TRUE (colourNear (pixelAt (image, 60, 20), juce::Colours::white));
    // Pixels below 0.97 brightness in x 400 to 600, right of the title probe, count as wave
    // shading; more than 50 are required.
    auto greyWaves = countPixels (image, { 400, 8, 200, 32 }, [] (juce::Colour c) { return c.getBrightness() < 0.97f; });
    EXPECT_GT (greyWaves, 50);
    // Pixels below 0.2 brightness in x 120 to 220 are the title's ink.
    auto titleInk = countPixels (image, { 120, 4, 100, 30 }, [] (juce::Colour c) { return c.getBrightness() < 0.2f; });
    EXPECT_GT (titleInk, 50);
    // A pixel with red above 200 and green below 80 anywhere would mean the passed red was
    // painted.
    EXPECT_EQ (0, countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 80; }));
}

TEST_F (SteelThemeTest, GlassRectNeedsAnOutlineThinnerThanItsSmallerSide)
{
    // Paints one glass rectangle at (5, 5) into a 40x40 image and returns how many pixels have any
    // alpha at all.
    auto draw = [&] (float w, float h, float outline)
    {
        auto image = velmo::test::paintImage (40, 40, [&] (juce::Graphics& g)
        {
            SteelTheme::drawGlassRect (g, 5.0f, 5.0f, w, h, 1.0f, juce::Colours::chocolate, outline);
        });
        return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
    };

    // An outline of 3 on a side of 3, or of 4 on a side of 3, is not thinner than the smaller
    // side, so nothing may be drawn.
    EXPECT_EQ (0, draw (20.0f, 3.0f, 3.0f));
    EXPECT_EQ (0, draw (3.0f, 20.0f, 4.0f));
    // The smaller side is 4 and the outline 3, so it draws: more than 40 of its 80 pixels.
    EXPECT_GT (draw (20.0f, 4.0f, 3.0f), 40);
    EXPECT_GT (draw (20.0f, 20.0f, 0.3f), 300);
}

TEST_F (SteelThemeTest, PressedButtonsAreEngravedAndReleasedOnesRaised)
{
    juce::TextButton button ("OK");
    button.setSize (94, 24);
    auto draw = [&] (bool down)
    {
        return velmo::test::paintImage (94, 24, [&] (juce::Graphics& g)
        {
            theme.drawButtonBackground (g, button, juce::Colour (0xffffda73), false, down);
        }, juce::Colours::white);
    };

    auto raised = draw (false);
    auto pressed = draw (true);
    velmo::test::writePng (raised, "steel_button_raised");
    velmo::test::writePng (pressed, "steel_button_pressed");

    auto colourAt = [] (juce::Image const& image, int x, int y) { return image.getPixelAt (x, y).getSaturation(); };
    auto lightAt = [] (juce::Image const& image, int x, int y) { return image.getPixelAt (x, y).getPerceivedBrightness(); };

    // Engraved: the colour is strongest at the top and left, and the outline darkest at the top.
    EXPECT_GT (colourAt (pressed, 47, 3), colourAt (pressed, 47, 20));
    EXPECT_GT (colourAt (pressed, 3, 12), colourAt (pressed, 90, 12));
    EXPECT_LT (lightAt (pressed, 47, 0), lightAt (pressed, 47, 23));
    // Raised: the colour gathers at the bottom and right, and the outline is darker at the bottom.
    EXPECT_LT (colourAt (raised, 47, 3), colourAt (raised, 47, 20));
    EXPECT_LT (colourAt (raised, 3, 12), colourAt (raised, 90, 12));
    EXPECT_LT (lightAt (raised, 47, 23), lightAt (raised, 47, 0));
}

TEST_F (SteelThemeTest, RotaryKnobsShadeAlikeWhereverTheySit)
{
    juce::Component parent;
    // Set on the parent, the theme reaches both sliders; it is removed at the end before the
    // parent goes out of scope.
    parent.setLookAndFeel (&theme);
    parent.setSize (600, 100);
    juce::Slider left (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider right (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    for (auto* s : { &left, &right })
    {
        s->setRange (0.0, 1.0);
        s->setValue (0.3, juce::dontSendNotification);
        parent.addAndMakeVisible (s);
    }
    left.setBounds (0, 0, 80, 80);
    right.setBounds (500, 10, 80, 80);

    auto image = velmo::test::paintComponent (parent, juce::Colours::white);
    velmo::test::writePng (image, "steel_rotaries");

    // The small glass indicator is JUCE's own sphere, whose edge pixels vary slightly with position;
    // it sits at 0.45 R from the centre, at the value's angle.
    auto angle = juce::MathConstants<float>::pi * (1.2f + 0.3f * 1.6f);
    // Taking 38 as the knob's radius, the indicator centre lies 0.45 x 38 = 17.1 pixels from (40,
    // 40).
    auto indicatorCentre = juce::Point<float> (40.0f, 40.0f).getPointOnCircumference (0.45f * 38.0f, angle);
    auto indicator = juce::Rectangle<float> (12.0f, 12.0f).withCentre (indicatorCentre).toNearestInt();

    // Each left-knob pixel outside the indicator square is compared with the pixel offset by (500,
    // 10) in the right knob, at coloursMatch tolerance 2.
    int differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (! indicator.contains (x, y)
                  && ! velmo::test::coloursMatch (image.getPixelAt (x, y), image.getPixelAt (x + 500, y + 10), 2))
                ++differing;

    EXPECT_EQ (0, differing);
    parent.setLookAndFeel (nullptr);
}
