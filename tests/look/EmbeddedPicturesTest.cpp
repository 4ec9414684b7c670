/*
 * Checks the embedded SVG pictures. Each must parse with drawable bounds equal to the width and
 * height listed for it, and must leave visible marks when drawn centred into a white box on a
 * shared sheet, which is written out as a PNG. The button pictures must also be drawn entirely in
 * opaque black, so that replacing black recolours all of them.
 */
#include "support/HeadlessGui.h"

#include <BinaryData.h>

// Every embedded SVG picture parses and is sized by its view box (a full-size transparent rectangle
// and strokes kept inside), so that placing it into a box scales it as drawn.

namespace
{
    class EmbeddedPicturesTest : public velmo::test::GuiTest {};

    struct Picture
    {
        const char* name;
        const char* data;
        int size;
        // The expected view box size: bounds must start at 0, 0 and be exactly this wide and high.
        float width, height;
    };

    const Picture pictures[] = {
        { "headerWaves", BinaryData::resource_headerWaves_svg, BinaryData::resource_headerWaves_svgSize, 400.0f, 60.0f },
        { "AboutDialog_logoWaves", BinaryData::resource_AboutDialog_logoWaves_svg,
          BinaryData::resource_AboutDialog_logoWaves_svgSize, 400.0f, 80.0f },
        { "velmoLogo", BinaryData::resource_velmoLogo_svg, BinaryData::resource_velmoLogo_svgSize, 96.0f, 32.0f },
        { "undo", BinaryData::resource_undo_svg, BinaryData::resource_undo_svgSize, 32.0f, 32.0f },
        { "redo", BinaryData::resource_redo_svg, BinaryData::resource_redo_svgSize, 32.0f, 32.0f },
        { "menu", BinaryData::resource_menu_svg, BinaryData::resource_menu_svgSize, 32.0f, 32.0f },
        { "ear", BinaryData::resource_ear_svg, BinaryData::resource_ear_svgSize, 128.0f, 96.0f },
    };
}

TEST_F (EmbeddedPicturesTest, EveryPictureParsesAtItsViewBoxSize)
{
    const int cell = 140;
    // One 140-pixel cell per picture, seven cells giving a 980 × 140 sheet, cleared to transparent
    // before the dark fill.
    juce::Image sheet (juce::Image::ARGB, cell * (int) std::size (pictures), cell, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff454954));
    int x = 0;

    for (auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        auto drawable = juce::Drawable::createFromImageData (picture.data, (size_t) picture.size);
        ASSERT_NE (nullptr, drawable);
        EXPECT_EQ (juce::Rectangle<float> (0.0f, 0.0f, picture.width, picture.height), drawable->getDrawableBounds());

        // Inset 6 pixels on each side: a 128 × 128 white box per cell.
        auto area = juce::Rectangle<float> ((float) x + 6.0f, 6.0f, cell - 12.0f, cell - 12.0f);
        g.setColour (juce::Colours::white);
        g.fillRect (area);
        drawable->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);

        // Because the box was white, only pixels the picture changed pass this test: darker than
        // near-white, or noticeably coloured.
        auto ink = velmo::test::countPixels (sheet, area.toNearestInt(), [] (juce::Colour c)
        {
            return c.getBrightness() < 0.95f || c.getSaturation() > 0.1f;
        });
        EXPECT_GT (ink, 100);
        x += cell;
    }

    velmo::test::writePng (sheet, "embedded_pictures");
}

TEST_F (EmbeddedPicturesTest, ButtonPicturesAreOpaqueBlackSoThatButtonsCanRecolourThem)
{
    // Each name here must appear in `pictures`, because the find_if result is dereferenced without
    // a check.
    for (auto* name : { "undo", "redo", "menu", "ear" })
    {
        SCOPED_TRACE (name);
        auto& picture = *std::find_if (std::begin (pictures), std::end (pictures),
                                       [name] (Picture const& p) { return juce::String (p.name) == name; });
        auto drawable = juce::Drawable::createFromImageData (picture.data, (size_t) picture.size);
        ASSERT_NE (nullptr, drawable);
        // Returns true only if some part of the drawing was black and got replaced.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colours::red));

        auto image = velmo::test::paintImage ((int) picture.width, (int) picture.height, [&] (juce::Graphics& g)
        {
            drawable->draw (g, 1.0f);
        });
        // Replaced parts turn red with a red channel of 255, so any opaque pixel with little red
        // is a part that was not pure black.
        auto dark = velmo::test::countPixels (image, image.getBounds(), [] (juce::Colour c)
        {
            return c.getAlpha() > 200 && c.getRed() < 60;
        });
        EXPECT_EQ (0, dark);
    }
}
