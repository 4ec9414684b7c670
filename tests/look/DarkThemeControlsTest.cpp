/*
 * Tests how DarkTheme paints standard JUCE controls by checking pixels: power and tick toggles,
 * rotary and linear sliders, combo boxes, progress bars, connected text buttons and sorted table
 * headers, plus a gallery image of many controls together. SetUp runs the GuiTest setup, then
 * makes a ScopedDefaultLookAndFeel over the fixture's theme, and TearDown drops it again. As a
 * result, components painted through paint() pick up the theme without a look-and-feel being set
 * on them. Some tests paint a whole component, and others call one theme drawing method directly
 * into an image through paintImage. The tests then sample single pixels with colourNear or count
 * matching pixels with countPixels. Expected colours are built from accent and windowBackground
 * with the same JUCE colour operations the checks assume the theme applies.
 */
#include "look/DarkTheme.h"
#include "look/FontAwesome.h"
#include "look/IconButton.h"
#include "support/HeadlessGui.h"
#include "support/HeadlessWindow.h"

using velmo::test::colourNear;
using velmo::test::coloursMatch;
using velmo::test::countPixels;
using velmo::test::pixelAt;

namespace
{
    // Same ARGB value that DarkThemeTest expects for BaseTheme::accentColourId, so colours derived
    // from it here predict what the theme draws.
    const juce::Colour accent (0xffeeac18);
    // Same value as BaseTheme::backgroundColourId in the palette test. Every paint() call
    // composites onto it, so translucent drawing can be predicted with overlaidWith.
    const juce::Colour windowBackground (0xff454954);

    // Each test gets a fresh theme and a fresh look-and-feel holder, so state set on the theme by
    // one test cannot leak into the next.
    class DarkThemeControlsTest : public velmo::test::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();
            // The holder is created after the base setup and refers to the fixture's own theme
            // member.
            defaultLook = std::make_unique<velmo::test::ScopedDefaultLookAndFeel> (theme);
        }

        void TearDown() override
        {
            // Releasing the holder here ends its effect at the close of each test rather than at
            // fixture destruction.
            defaultLook.reset();
        }

        /** Paints a component over the window background. */
        juce::Image paint (juce::Component& component)
        {
            return velmo::test::paintComponent (component, windowBackground);
        }

        /** How many pixels of the image are close to a colour. */
        static int countColour (juce::Image const& image, juce::Colour colour, int tolerance = 3)
        {
            // Scans the whole image. A tolerance of 3 accepts small rounding differences from
            // antialiasing and colour blending, but not a different colour.
            return countPixels (image, image.getBounds(), [=] (juce::Colour c) { return coloursMatch (c, colour, tolerance); });
        }

        // Declared before defaultLook, so by C++ member order it is destroyed after the holder
        // that refers to it.
        DarkTheme theme;
        std::unique_ptr<velmo::test::ScopedDefaultLookAndFeel> defaultLook;
    };

    /** A point on a ring around a centre, at a JUCE angle (0 up, clockwise). */
    juce::Point<float> onRing (juce::Point<float> centre, float radius, float angle)
    {
        // getPointOnCircumference measures the angle from straight up, clockwise. For example,
        // radius 43.2 at angle -1.2 lands up and to the left of the centre.
        return centre.getPointOnCircumference (radius, angle);
    }
}

//==============================================================================
TEST_F (DarkThemeControlsTest, PowerToggleShowsTheAccentWhenOnAndDimmedControlColourWhenOff)
{
    // Before the state adjustments the glyph is the accent (on) or 0xff626366 (off); an idle, unfocused
    // button then takes saturation × 0.9.
    const auto onColour = accent.withMultipliedSaturation (0.9f);
    // The off glyph starts as the control colour 0xffc3c6cc at half brightness, which the next
    // line proves equals 0xff626366.
    const auto offColour = juce::Colour (0xff626366).withMultipliedSaturation (0.9f);
    // Guards the literal used above: if the control colour changes, this check fails first and
    // points at the stale constant.
    EXPECT_EQ (0xff626366u, juce::Colour (0xffc3c6cc).withMultipliedBrightness (0.5f).getARGB());

    // The button sits in no window, so it has neither focus nor the mouse and always paints its
    // idle, unfocused state.
    juce::ToggleButton button;
    button.setSize (30, 24);

    // Each row must show its expected colour in more than 8 pixels. The absent colour, the one the
    // other state would use, must not appear even at tolerance 2.
    struct Row { bool on; bool enabled; juce::Colour expected; juce::Colour absent; };
    // Disabled draws the on glyph at half alpha, so the expected pixel is that half-transparent
    // colour blended over windowBackground.
    const Row rows[] = {
        { true, true, onColour, offColour },
        { false, true, offColour, onColour },
        { true, false, windowBackground.overlaidWith (onColour.withMultipliedAlpha (0.5f)), onColour },
    };

    // One button is reused, so every row sets both the toggle state and the enabled flag before
    // painting.
    for (auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.on ? "on" : "off") + (row.enabled ? "" : " disabled"));
        button.setToggleState (row.on, juce::dontSendNotification);
        button.setEnabled (row.enabled);
        auto image = paint (button);

        EXPECT_GT (countColour (image, row.expected), 8);
        EXPECT_EQ (0, countColour (image, row.absent, 2));
    }
}

TEST_F (DarkThemeControlsTest, FocusedPowerToggleIsMoreSaturated)
{
    // Keyboard focus needs the button to sit in a window, which a free-standing component does not
    // have.
    velmo::test::HeadlessWindow window (100, 40);
    juce::ToggleButton button;
    window.addChild (button, { 0, 0, 30, 24 });
    button.setToggleState (true, juce::dontSendNotification);
    // ASSERT rather than EXPECT: without focus, the saturation check below would test the
    // unfocused factor 0.9 instead of 1.3.
    ASSERT_TRUE (velmo::test::HeadlessWindow::focus (button));

    auto image = paint (button);
    // Focused uses saturation × 1.3 where the idle button in the previous test uses × 0.9.
    EXPECT_GT (countColour (image, accent.withMultipliedSaturation (1.3f)), 8);
}

TEST_F (DarkThemeControlsTest, ToggleWithTextDrawsTickBoxAndTextUnlessTooNarrow)
{
    juce::ToggleButton button ("Residual");
    button.setSize (120, 24);
    button.setToggleState (true, juce::dontSendNotification);

    // fontSize = min(18, 14) = 14, tickW = 16.8: the box (0.9 × 16.8) starts at x = 4, the tick is
    // the accent (saturation × 0.9) inside it, and the white text starts at x = 23.
    const float tickW = 16.8f, box = 0.9f * tickW, inner = 0.2f * box;
    // The button is 24 high, so the tick box's vertical centre is at y = 12.
    auto image = paint (button);
    // Box centre: 4 + 15.12 × 0.5 = 11.56.
    auto tickCentre = juce::Point<float> (4.0f + box * 0.5f, 12.0f);

    EXPECT_TRUE (colourNear (pixelAt (image, tickCentre.x, tickCentre.y), accent.withMultipliedSaturation (0.9f)));
    // inner is 0.2 × 15.12 = 3.024, so this samples x ≈ 5.5, inside the box but outside the tick.
    // The tick therefore does not fill the whole box.
    EXPECT_FALSE (coloursMatch (pixelAt (image, 4.0f + inner * 0.5f, 12.0f), accent.withMultipliedSaturation (0.9f), 10));

    auto isWhite = [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; };
    // Text area from x = 23 to the right edge at 120.
    EXPECT_GT (countPixels (image, { 23, 0, 97, 24 }, isWhite), 20);
    // No white left of x = 22 means the box and tick contain no text-coloured pixels.
    EXPECT_EQ (0, countPixels (image, { 0, 0, 22, 24 }, isWhite));

    // Narrower than the tick box plus 10 pixels ((int) 16.8 + 10): no text at all.
    button.setSize (25, 24);
    auto narrow = paint (button);
    // 25 is less than 26, so the whole painted image has no white pixel.
    EXPECT_EQ (0, countPixels (narrow, narrow.getBounds(), isWhite));
}

TEST_F (DarkThemeControlsTest, TickFollowsTheMouseLikeEveryControlColour)
{
    // The tick is the accent as a base colour: saturation × 0.9 unfocused, then contrasting(0.1) while
    // hovered and contrasting(0.2) while pressed.
    juce::ToggleButton button ("Residual");
    button.setSize (120, 24);
    const auto idle = accent.withMultipliedSaturation (0.9f);

    struct Row { const char* state; bool over, down; juce::Colour expected; };
    const Row rows[] = {
        { "idle", false, false, idle },
        { "hovered", true, false, idle.contrasting (0.1f) },
        { "pressed", true, true, idle.contrasting (0.2f) },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.state);
        // drawTickBox is called directly, so hover and press come from the row flags rather than
        // from a real mouse.
        auto image = velmo::test::paintImage (40, 24, [&] (juce::Graphics& g)
        {
            // Same geometry as the toggle test: x = 4, and y = 3.6 centres the 16.8 box in a
            // 24-high image.
            theme.drawTickBox (g, button, 4.0f, 3.6f, 16.8f, 16.8f, true, true, row.over, row.down);
        }, windowBackground);

        // 4 + 0.45 × 16.8 = 11.56, the same tick centre that the previous test derived from 0.9 ×
        // 16.8 / 2.
        EXPECT_TRUE (colourNear (pixelAt (image, 4.0f + 0.45f * 16.8f, 12.0f), row.expected));
    }
}

TEST_F (DarkThemeControlsTest, ToggleTextIsPlainWhateverFontTheTickBoxLeftSelected)
{
    // A theme whose tick box selects a big bold font must not change the text beside it.
    struct BoldTickTheme : DarkTheme
    {
        // Draws the normal tick box, then leaves a 30-point bold font selected in the Graphics
        // context. The text drawn afterwards must therefore set its own font to stay unchanged.
        void drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h,
                          bool ticked, bool isEnabled, bool over, bool down) override
        {
            DarkTheme::drawTickBox (g, c, x, y, w, h, ticked, isEnabled, over, down);
            g.setFont (juce::Font (30.0f, juce::Font::bold));
        }
    } boldTick;

    juce::ToggleButton button ("Residual");
    button.setSize (120, 24);
    auto plain = paint (button);

    // The look-and-feel is set on the button itself, which overrides the default theme for that
    // button only.
    button.setLookAndFeel (&boldTick);
    auto withBoldTick = paint (button);
    // Cleared before boldTick, a local of this test, goes out of scope.
    button.setLookAndFeel (nullptr);

    juce::Rectangle<int> textArea (23, 0, 97, 24);
    auto differing = 0;

    // Exact pixel comparison with no tolerance: any change in font, size or position shows up.
    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
            if (plain.getPixelAt (x, y) != withBoldTick.getPixelAt (x, y))
                ++differing;

    EXPECT_EQ (0, differing);
}

//==============================================================================
TEST_F (DarkThemeControlsTest, RotaryArcsKnobAndPointerFollowTheState)
{
    // A window is needed so that moveMouseTo can put the mouse over the slider for the hovered
    // rows.
    velmo::test::HeadlessWindow window (300, 200);
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // The arc runs from -2.4 to 2.4 radians. Value 0.5 of range 0 to 1 maps to the midpoint, angle
    // 0, straight up.
    slider.setRotaryParameters (-2.4f, 2.4f, true);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    window.addChild (slider, { 0, 0, 100, 100 });

    // R = 48 around (50, 50); the value runs from -2.4 to 0 (pointing up), the rest from 0 to 2.4.
    const juce::Point<float> centre (50.0f, 50.0f);
    // The arcs are sampled at 0.9 of the radius R = 48, that is 43.2.
    const float arcRadius = 0.9f * 48.0f;
    // -1.2 is halfway along the value arc, from -2.4 to 0, and 1.2 is halfway along the rest arc,
    // from 0 to 2.4.
    const auto valuePoint = onRing (centre, arcRadius, -1.2f);
    const auto restPoint = onRing (centre, arcRadius, 1.2f);
    // The pointer is sampled at half the radius straight above the centre: (50, 26).
    const juce::Point<float> pointerPoint (50.0f, 50.0f - 0.5f * 48.0f);
    const auto white = juce::Colours::white;

    struct Row
    {
        const char* state;
        bool enabled, hovered;
        juce::Colour value;
        bool pointer;
    };
    // Idle shows the accent at alpha 0xb2 and hover the full accent. Disabled is grey at alpha
    // 0x80 whether or not the mouse is over it, and draws no black pointer.
    const Row rows[] = {
        { "idle", true, false, white.overlaidWith (accent.withAlpha ((juce::uint8) 0xb2)), true },
        { "hovered", true, true, accent, true },
        { "disabled", false, false, white.overlaidWith (juce::Colour (0x80808080)), false },
        { "disabled under the mouse", false, true, white.overlaidWith (juce::Colour (0x80808080)), false },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.state);
        slider.setEnabled (row.enabled);

        if (row.hovered)
            window.moveMouseTo (centre);
        else
            window.moveMouseAway();

        // Painted over white, not windowBackground, so translucent arcs are predicted as overlays
        // on white.
        auto image = velmo::test::paintComponent (slider, white);
        // Spaces become underscores so the row name can be used in the file name.
        velmo::test::writePng (image, juce::String ("dark_rotary_") + juce::String (row.state).replaceCharacter (' ', '_'));

        EXPECT_TRUE (colourNear (pixelAt (image, valuePoint.x, valuePoint.y), row.value));
        // The rest arc is the same faint black overlay in every state.
        EXPECT_TRUE (colourNear (pixelAt (image, restPoint.x, restPoint.y), white.overlaidWith (juce::Colour (0x20000000))));

        auto atPointer = pixelAt (image, pointerPoint.x, pointerPoint.y);
        if (row.pointer)
            EXPECT_TRUE (colourNear (atPointer, juce::Colours::black));
        else
            EXPECT_GT (atPointer.getBrightness(), 0.5f);
    }
}

TEST_F (DarkThemeControlsTest, LinearSliderThumbRadiusAndDisabledFill)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (200, 20);
    // Height 20 halves to 10, giving min(12, 10) + 2 = 12.
    EXPECT_EQ (12, theme.getSliderThumbRadius (slider));  // min(12, 10) + 2

    slider.setSize (200, 60);
    // min(12, 30) + 2 = 14: the 12 caps the radius for tall sliders.
    EXPECT_EQ (14, theme.getSliderThumbRadius (slider));

    slider.setSize (200, 9);
    EXPECT_EQ (6, theme.getSliderThumbRadius (slider));  // halves truncated: min(12, 4) + 2

    // Disabled: the value fill is white with alpha 0x4c over the groove, left of the thumb position.
    slider.setSize (200, 60);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.8, juce::dontSendNotification);
    slider.setEnabled (false);

    // Paints only the background track, not the thumb, so the sampled pixels show the fill and
    // groove alone.
    auto image = velmo::test::paintImage (200, 60, [&] (juce::Graphics& g)
    {
        // Track x 10 to 190, with the slider position at 150. So x = 60 lies in the value fill and
        // x = 170 beyond it.
        theme.drawLinearSliderBackground (g, 10, 0, 180, 60, 150.0f, 10.0f, 190.0f, juce::Slider::LinearHorizontal, slider);
    }, juce::Colours::black);
    EXPECT_TRUE (colourNear (pixelAt (image, 60, 30), juce::Colours::black.overlaidWith (juce::Colour (0x4cffffff))));
    // Right of the position, nothing visible is drawn at this point over the black image.
    EXPECT_TRUE (colourNear (pixelAt (image, 170, 30), juce::Colours::black));
}

//==============================================================================
TEST_F (DarkThemeControlsTest, FocusedComboBoxIsOutlinedInItsButtonColourAtThicknessTwo)
{
    // A window is needed for the box to take keyboard focus later.
    velmo::test::HeadlessWindow window (200, 40);
    juce::ComboBox box;
    box.addItem ("Estimate", 1);
    window.addChild (box, { 0, 0, 150, 24 });

    auto outline = theme.findColour (juce::ComboBox::outlineColourId);
    auto unfocused = paint (box);
    // x = 3 is taken as plain face colour. Because the gradient is vertical, all pixels at y = 12
    // share it.
    auto face = pixelAt (unfocused, 3, 12);  // the shaded face; the gradient runs vertically
    // Unfocused: a one-pixel outline at x = 0, blended over the face, with the face itself already
    // at x = 1.
    EXPECT_TRUE (colourNear (pixelAt (unfocused, 0, 12), face.overlaidWith (outline), 3));
    EXPECT_TRUE (colourNear (pixelAt (unfocused, 1, 12), face, 3));
    EXPECT_FALSE (coloursMatch (pixelAt (unfocused, 1, 12), accent, 20));

    // ASSERT stops the test if focus fails, since the accent checks would then be meaningless.
    ASSERT_TRUE (velmo::test::HeadlessWindow::focus (box));
    auto focused = paint (box);
    velmo::test::writePng (focused, "dark_combo_focused");
    // Focused: x = 0 and x = 1 are both accent, so the ring is two pixels thick. (75, 0) checks
    // the top edge, and x = 2 is face again.
    EXPECT_TRUE (colourNear (pixelAt (focused, 0, 12), accent));
    EXPECT_TRUE (colourNear (pixelAt (focused, 1, 12), accent));
    EXPECT_TRUE (colourNear (pixelAt (focused, 75, 0), accent));
    EXPECT_FALSE (coloursMatch (pixelAt (focused, 2, 12), accent, 20));

    // A colour set on the box itself wins over the theme's.
    box.setColour (juce::ComboBox::buttonColourId, juce::Colours::red);
    // The box stays focused, so the ring now takes the button colour set on the box instead of the
    // theme's accent.
    auto red = paint (box);
    EXPECT_TRUE (colourNear (pixelAt (red, 0, 12), juce::Colours::red));
}

//==============================================================================
TEST_F (DarkThemeControlsTest, ProgressBarFillsUpToTheValueAndShowsStripesOtherwise)
{
    // The bar must be built with a reference to a double, but drawProgressBar gets its value as an
    // argument, so this variable stays 0.
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    const int width = 200, height = 20;
    auto foreground = accent;
    auto background = windowBackground;

    struct Row { double progress; bool stripes; };
    // Values in [0, 1) draw a proportional fill. 1.0, negative values and values above 1 draw
    // stripes instead.
    const Row rows[] = { { 0.0, false }, { 0.5, false }, { 0.999, false }, { 1.0, true }, { -1.0, true }, { 7.0, true } };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.progress);
        auto image = velmo::test::paintImage (width, height, [&] (juce::Graphics& g)
        {
            theme.drawProgressBar (g, bar, width, height, row.progress, {});
        });

        auto foregroundIn = [&] (juce::Rectangle<int> area)
        {
            return countPixels (image, area, [&] (juce::Colour c) { return coloursMatch (c, foreground, 3); });
        };
        auto backgroundIn = [&] (juce::Rectangle<int> area)
        {
            return countPixels (image, area, [&] (juce::Colour c) { return coloursMatch (c, background, 3); });
        };

        if (row.stripes)
        {
            // Stripes of both colours across the whole width.
            EXPECT_GT (foregroundIn ({ 150, 0, 50, height }), 50);
            EXPECT_GT (backgroundIn ({ 150, 0, 50, height }), 50);
            EXPECT_GT (foregroundIn ({ 0, 0, 50, height }), 50);
        }
        else
        {
            // For example, 0.5 × 198 = 99 and 0.999 × 198 = 197.8, which truncates to 197. Zero
            // gives no fill.
            auto filled = (int) (row.progress * (width - 2));
            // An exact count of filled × 18 proves the fill is inset by one pixel at top and
            // bottom and nothing else is foreground. For 0.5 that is 99 × 18 = 1782.
            EXPECT_EQ (filled * (height - 2), foregroundIn ({ 0, 0, width, height }));
            // Column 0 is background, so the fill starts at x = 1.
            EXPECT_TRUE (colourNear (pixelAt (image, 0, 10), background));
            if (filled > 0)
            {
                EXPECT_TRUE (colourNear (pixelAt (image, 1, 10), foreground));
            }
            // Two columns past the fill's length is background again, so the fill does not run on.
            EXPECT_TRUE (colourNear (pixelAt (image, (float) filled + 2, 10), background));
        }
    }

    // Text in a colour that contrasts with both.
    auto withText = velmo::test::paintImage (width, height, [&] (juce::Graphics& g)
    {
        theme.drawProgressBar (g, bar, width, height, 0.5, "Learning");
    });
    // A colour chosen to contrast with both the track and the fill colour. Tolerance 10 below
    // allows for antialiased glyph edges.
    auto textColour = juce::Colour::contrasting (background, foreground);
    EXPECT_GT (countPixels (withText, withText.getBounds(), [&] (juce::Colour c) { return coloursMatch (c, textColour, 10); }), 10);
}

//==============================================================================
TEST_F (DarkThemeControlsTest, ConnectedEdgesAreSquareAndOnlyTheFocusedButtonHasARing)
{
    velmo::test::HeadlessWindow window (300, 60);
    juce::TextButton left ("Learn"), right ("Enable");
    // The two buttons meet at x = 80: left is square on its right side, right is square on its
    // left.
    left.setConnectedEdges (juce::Button::ConnectedOnRight);
    right.setConnectedEdges (juce::Button::ConnectedOnLeft);
    window.addChild (left, { 0, 0, 80, 24 });
    window.addChild (right, { 80, 0, 80, 24 });

    auto image = paint (left);
    // Rounded on the left: the corner pixel shows the background; square on the right: it is covered.
    EXPECT_TRUE (colourNear (pixelAt (image, 0, 0), windowBackground, 12));
    EXPECT_FALSE (coloursMatch (pixelAt (image, 79, 0), windowBackground, 12));
    EXPECT_FALSE (coloursMatch (pixelAt (image, 79, 23), windowBackground, 12));

    // The hue window 0.08 to 0.14 with saturation above 0.5 contains the accent's hue, about
    // 0.115, and excludes the grey button face.
    auto ringPixels = [] (juce::Image const& img)
    {
        return countPixels (img, img.getBounds(), [] (juce::Colour c)
        {
            return c.getHue() > 0.08f && c.getHue() < 0.14f && c.getSaturation() > 0.5f;
        });
    };

    EXPECT_EQ (0, ringPixels (image));
    // Before focus there are no ring pixels, and after focus more than 100, so the ring appears
    // only with focus.
    ASSERT_TRUE (velmo::test::HeadlessWindow::focus (left));
    auto focused = paint (left);
    velmo::test::writePng (focused, "dark_button_focused");
    EXPECT_GT (ringPixels (focused), 100);
    // The right button shares the window but not the focus, so it must still paint without a ring.
    EXPECT_EQ (0, ringPixels (paint (right)));  // the neighbour has no focus
}

TEST_F (DarkThemeControlsTest, SortedTableColumnShowsAnUpwardArrowAndStopsItsTextBeforeIt)
{
    // The header only supplies the component argument, and the column is drawn directly into a 100
    // × 24 image.
    juce::TableHeaderComponent header;
    header.setSize (200, 24);

    auto draw = [&] (int flags, juce::String const& name)
    {
        return velmo::test::paintImage (100, 24, [&] (juce::Graphics& g)
        {
            // Column id 1, width 100, height 24, neither hovered nor pressed. The flags decide
            // whether a sort arrow is drawn.
            theme.drawTableHeaderColumn (g, header, name, 1, 100, 24, false, false, flags);
        }, windowBackground);
    };

    auto sorted = draw (juce::TableHeaderComponent::sortedForwards, {});
    // The arrow zone is the 12 pixels from x = 84 to 96 at the column's right end.
    auto arrowArea = juce::Rectangle<int> (84, 0, 12, 24);
    auto isArrow = [] (juce::Colour c) { return c.getBrightness() < 0.2f; };
    EXPECT_GT (countPixels (sorted, arrowArea, isArrow), 5);

    // Upward: the arrow's ink is wider in its lower half.
    auto rowInk = [&] (int y) { return countPixels (sorted, { 84, y, 12, 1 }, isArrow); };
    int top = 0, bottom = 0;
    for (int y = 0; y < 12; ++y) top += rowInk (y);
    for (int y = 12; y < 24; ++y) bottom += rowInk (y);
    // The half sums only confirm that the arrow zone has ink at all.
    EXPECT_GT (bottom + top, 0);
    // Finds the topmost and bottommost rows with ink. An upward arrow has its narrow tip on top
    // and its wide base at the bottom.
    auto firstInkRow = 0;
    while (firstInkRow < 24 && rowInk (firstInkRow) == 0) ++firstInkRow;
    auto lastInkRow = 23;
    while (lastInkRow > 0 && rowInk (lastInkRow) == 0) --lastInkRow;
    EXPECT_LT (rowInk (firstInkRow), rowInk (lastInkRow));

    // A long name is cut before the arrow's zone.
    auto long_ = draw (juce::TableHeaderComponent::sortedForwards, "A very long column name");
    auto isText = [] (juce::Colour c) { return c.getBrightness() > 0.8f; };
    // Text is drawn from the left, so the text itself is not empty.
    EXPECT_GT (countPixels (long_, { 4, 0, 60, 24 }, isText), 10);
    // Text must not reach the arrow zone from x = 84, even for a name too long to fit.
    EXPECT_EQ (0, countPixels (long_, { 84, 0, 16, 24 }, isText));
}

//==============================================================================
TEST_F (DarkThemeControlsTest, GalleryOfDarkControls)
{
    velmo::test::HeadlessWindow window (640, 420);
    // Set on the window, so every child without its own look-and-feel draws with the theme.
    window.setLookAndFeel (&theme);

    struct Background : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // If the look-and-feel is not a BaseTheme, this paints nothing.
            if (auto* base = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
                base->paintBackground (g, getWidth(), getHeight());
        }
    } background;
    window.addChild (background, { 0, 0, 640, 420 });

    juce::TextButton plain ("Reset"), learn ("Learn"), enable ("Enable"), cancel ("Cancel"), on ("On");
    learn.setConnectedEdges (juce::Button::ConnectedOnRight);
    enable.setConnectedEdges (juce::Button::ConnectedOnLeft);
    on.setClickingTogglesState (true);
    on.setToggleState (true, juce::dontSendNotification);
    juce::ToggleButton powerOn, powerOff, tickOn ("Residual"), tickOff ("Emphasis"), radio ("Radio");
    powerOn.setToggleState (true, juce::dontSendNotification);
    tickOn.setToggleState (true, juce::dontSendNotification);
    radio.setRadioGroupId (1);
    radio.setToggleState (true, juce::dontSendNotification);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider knobOff (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    juce::Slider twoValue (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    // All sliders share range 0 to 1 so the values below read as fractions.
    for (auto* s : { &knob, &knobOff, &horizontal, &vertical, &twoValue })
        s->setRange (0.0, 1.0);
    knob.setValue (0.65);
    knobOff.setValue (0.3);
    knobOff.setEnabled (false);
    horizontal.setValue (0.4);
    vertical.setValue (0.7);
    twoValue.setMinAndMaxValues (0.2, 0.7);
    juce::ComboBox combo, comboFocused;
    combo.addItem ("Disabled", 1);
    combo.setSelectedId (1);
    comboFocused.addItem ("Estimate", 1);
    comboFocused.setSelectedId (1);
    double progressValue = 0.4;
    juce::ProgressBar progress (progressValue);
    progress.setPercentageDisplay (true);

    // A progress bar takes its value from a timer, which does not run here: draw the busy state directly.
    struct BusyBar : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // drawProgressBar takes its value as an argument, so this double only satisfies the
            // constructor's reference. -1.0 selects the striped busy state.
            double unused = -1.0;
            juce::ProgressBar bar (unused);
            getLookAndFeel().drawProgressBar (g, bar, getWidth(), getHeight(), -1.0, "Learning");
        }
    } busy;
    juce::GroupComponent group ("group", "Early reflections");
    juce::TableHeaderComponent header;
    header.addColumn ("Preset", 1, 120);
    header.addColumn ("Folder", 2, 100);
    header.setSortColumnId (1, true);
    juce::ScrollBar scrollbar (false);
    scrollbar.setRangeLimits (0.0, 100.0);
    scrollbar.setCurrentRange (20.0, 30.0);
    IconButton search ("searchButton", {}), previous ("previousButton", {}), eye ("eyeButton", {});
    search.setIcon (FontAwesomeIcons::SEARCH);
    previous.setIcon (FontAwesomeIcons::CHEVRON_LEFT);
    eye.setIcon (FontAwesomeIcons::EYE);
    eye.setButtonText ("Filter");
    // Sets the flags field directly. ShowText is combined with 1 so the button also shows its
    // text, "Filter".
    eye.flags = 1 | IconButton::ShowText;

    window.addChild (group, { 10, 10, 300, 190 });
    window.addChild (plain, { 20, 40, 80, 24 });
    window.addChild (learn, { 110, 40, 70, 24 });
    window.addChild (enable, { 180, 40, 70, 24 });
    window.addChild (cancel, { 20, 72, 80, 24 });
    window.addChild (on, { 110, 72, 70, 24 });
    window.addChild (powerOn, { 20, 110, 30, 24 });
    window.addChild (powerOff, { 56, 110, 30, 24 });
    window.addChild (tickOn, { 100, 110, 100, 24 });
    window.addChild (tickOff, { 200, 110, 100, 24 });
    window.addChild (radio, { 20, 140, 100, 24 });
    window.addChild (search, { 130, 140, 40, 26 });
    window.addChild (previous, { 170, 140, 30, 26 });
    window.addChild (eye, { 205, 140, 90, 26 });
    window.addChild (knob, { 330, 20, 90, 90 });
    window.addChild (knobOff, { 430, 20, 90, 90 });
    window.addChild (vertical, { 540, 10, 40, 190 });
    window.addChild (horizontal, { 330, 120, 200, 30 });
    window.addChild (twoValue, { 330, 160, 200, 30 });
    window.addChild (combo, { 20, 220, 140, 24 });
    window.addChild (comboFocused, { 170, 220, 140, 24 });
    window.addChild (progress, { 330, 220, 200, 20 });
    window.addChild (busy, { 330, 250, 200, 20 });
    window.addChild (header, { 20, 260, 290, 26 });
    window.addChild (scrollbar, { 20, 300, 290, 20 });

    // The call's result is not checked here; the next line asserts on the focus state itself.
    velmo::test::HeadlessWindow::focus (comboFocused);
    ASSERT_TRUE (comboFocused.hasKeyboardFocus (false));

    // Paints the window with all children into one image, which is also written as a PNG.
    auto image = velmo::test::paintComponent (window);
    auto file = velmo::test::writePng (image, "gallery_dark_controls");
    EXPECT_TRUE (file.existsAsFile());

    // The gallery shows text (Roboto is reachable) and the accent.
    EXPECT_GT (countColour (image, juce::Colours::white, 10), 100);
    EXPECT_GT (countPixels (image, image.getBounds(), [] (juce::Colour c) { return coloursMatch (c, accent, 6); }), 100);

    // Cleared before the test ends, so the window no longer points at the fixture's theme.
    window.setLookAndFeel (nullptr);
}
