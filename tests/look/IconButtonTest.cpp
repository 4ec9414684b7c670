/*
 * Tests IconButton drawing and mouse handling. The fixture installs a dark theme as the default
 * look and gives the off, on and button-on colours distinct pure values, so counting exact pixels
 * shows which part drew what. paint() renders paintButton straight into an image for any hover or
 * down state. The tests cover picture choice (image over drawing over glyph), colour by state,
 * when text fits beside the picture, the drop-down arrow zone, and which presses reach the
 * drop-down listener and which become clicks.
 */
#include "look/DarkTheme.h"
#include "look/FontAwesome.h"
#include "look/IconButton.h"
#include "support/HeadlessGui.h"

using velmo::test::coloursMatch;
using velmo::test::countPixels;

namespace
{
    // Pure colours that differ in every channel, so exact matches with tolerance 0 keep them
    // apart.
    const juce::Colour offColour (0xffff0000);    // picture while off
    const juce::Colour onColour (0xff0000ff);     // picture while on, and the text beside it
    const juce::Colour buttonOn (0xff00ff00);     // background while on; picture while on without background

    /** A black square drawing of 20 × 20. */
    std::unique_ptr<juce::Drawable> makeSquare (float height = 20.0f)
    {
        // With the default height the square covers 20 × 20 = 400 pixels when drawn at its own
        // size, which is where the counts of 400 below come from.
        auto square = std::make_unique<juce::DrawablePath>();
        juce::Path path;
        path.addRectangle (0.0f, 0.0f, 20.0f, height);
        square->setPath (path);
        square->setFill (juce::Colours::black);
        return square;
    }

    class IconButtonTest : public velmo::test::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();
            // Installed after the base setup and reset in TearDown, so the default look is taken
            // away before the fixture's theme is destroyed.
            defaultLook = std::make_unique<velmo::test::ScopedDefaultLookAndFeel> (theme);
            button.setColour (juce::TextButton::textColourOffId, offColour);
            button.setColour (juce::TextButton::textColourOnId, onColour);
            button.setColour (juce::TextButton::buttonOnColourId, buttonOn);
            button.setVisible (true);
        }

        void TearDown() override
        {
            defaultLook.reset();
        }

        // Calls paintButton directly, so hover and down states are chosen without mouse events.
        juce::Image paint (bool highlighted = false, bool down = false)
        {
            return velmo::test::paintImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
            {
                button.paintButton (g, highlighted, down);
            });
        }

        static int count (juce::Image const& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
        {
            return countPixels (image, area, [=] (juce::Colour c) { return coloursMatch (c, colour, tolerance); });
        }

        int textWidth() const
        {
            // Rounded up, the same width used to work out the threshold width in the text test.
            return (int) std::ceil (button.textFont.getStringWidthFloat (button.getButtonText()));
        }

        DarkTheme theme;
        std::unique_ptr<velmo::test::ScopedDefaultLookAndFeel> defaultLook;
        // The first argument is both the component name and the button text.
        IconButton button { "learnButton", "Learn the early reflections" };
    };

    struct RecordingListener : IconButton::DropDownListener
    {
        void dropDownClicked (IconButton* b) override { pressed.push_back (b); }
        std::vector<IconButton*> pressed;
    };
}

TEST_F (IconButtonTest, StartsWithTheDocumentedState)
{
    EXPECT_EQ (juce::String ("learnButton"), button.getName());
    EXPECT_EQ (juce::String ("learnButton"), button.getButtonText());
    EXPECT_EQ (juce::String ("Learn the early reflections"), button.getTooltip());
    EXPECT_EQ (1, button.flags);
    EXPECT_FLOAT_EQ (0.25f, button.marginFactor);
    EXPECT_FLOAT_EQ (15.0f, button.textFont.getHeight());
    EXPECT_EQ (FontAwesome_ptr().get(), button.iconFont.getTypefacePtr().get());
    EXPECT_EQ (nullptr, button.dropDownListener);
}

TEST_F (IconButtonTest, WithoutAnyPictureOnlyTheBackgroundIsDrawn)
{
    button.setButtonText ("Learn");
    button.flags = 1 | IconButton::ShowText | IconButton::DropDown;
    button.setSize (160, 40);

    // With no glyph, drawing or image set, neither the text colour nor the dark red arrow appears,
    // even with text and drop-down turned on.
    auto image = paint();
    EXPECT_EQ (0, count (image, image.getBounds(), onColour, 40));
    EXPECT_EQ (0, count (image, image.getBounds(), juce::Colours::darkred, 40));
    EXPECT_GT (count (image, { 20, 15, 120, 10 }, theme.findColour (juce::TextButton::buttonColourId), 40), 100);
}

TEST_F (IconButtonTest, TextBesideThePictureNeedsMoreThanTwelvePixelsToSpare)
{
    button.setButtonText ("Learn");
    button.flags = 1 | IconButton::ShowText;
    button.setDrawable (makeSquare());

    // Height 40: margin 10, the picture 20 × 20.
    const int iconW = 20;
    // At exactly this width the text is hidden, one pixel more shows it: text needs more than 12
    // pixels to spare.
    const int tight = textWidth() + iconW + 12;

    struct Row { int width; bool text; };
    for (auto row : { Row { tight, false }, Row { tight + 1, true }, Row { tight + 40, true } })
    {
        SCOPED_TRACE (row.width);
        button.setSize (row.width, 40);
        auto image = paint();
        velmo::test::writePng (image, "icon_button_text_" + juce::String (row.width));

        // With text, the picture, a 6-pixel gap and the text are centred as one group. Without it,
        // the picture alone is centred. If textWidth were 40, tight is 72: no text puts the
        // picture at (72 − 20) / 2 = 26, and width 73 puts it at (73 − 40 − 20 − 6) / 2 = 3.
        auto iconX = row.text ? (row.width - textWidth() - iconW - 6) / 2 : (row.width - iconW) / 2;
        juce::Rectangle<int> picture (iconX, 10, iconW, 20);

        // The picture is recoloured to the off colour and sits exactly in its box.
        EXPECT_EQ (iconW * 20, count (image, picture, offColour, 0));
        // The same count over the whole image shows no off-colour pixel lies outside the picture's
        // box.
        EXPECT_EQ (iconW * 20, count (image, image.getBounds(), offColour, 0));

        // A wide tolerance, because the text is antialiased.
        auto textPixels = count (image, image.getBounds(), onColour, 60);
        if (row.text)
            EXPECT_GT (textPixels, 10);
        else
            EXPECT_EQ (0, textPixels);
    }
}

TEST_F (IconButtonTest, PictureChoiceAndColourByState)
{
    button.setSize (60, 40);

    // A glyph is drawn in the picture colour.
    button.setIcon (FontAwesomeIcons::SEARCH);
    // The glyph is antialiased, hence tolerance 10 and only a lower bound.
    EXPECT_GT (count (paint(), { 0, 0, 60, 40 }, offColour, 10), 20);

    // A drawing is preferred to the glyph, and an image to both; the image is not recoloured.
    button.setDrawable (makeSquare());
    // 400 exact pixels: the 20 × 20 square replaced the glyph entirely and was recoloured to the
    // off colour.
    EXPECT_EQ (400, count (paint(), { 0, 0, 60, 40 }, offColour, 0));

    juce::Image green (juce::Image::ARGB, 10, 10, true);
    green.clear (green.getBounds(), juce::Colour (0xff00aa00));
    button.image = green;
    auto withImage = paint();
    EXPECT_EQ (0, count (withImage, { 0, 0, 60, 40 }, offColour, 0));
    // The 10 × 10 image is scaled into the 20 × 20 box at 20, 10 and keeps its own green.
    EXPECT_GT (count (withImage, { 20, 10, 20, 20 }, juce::Colour (0xff00aa00), 2), 300);
    // Cleared so the following checks draw the square again.
    button.image = {};

    // Without a background the picture follows the state: on = button-on colour whatever the mouse
    // does; off = darker while down, brighter while hovered.
    button.flags = IconButton::NoBackground;
    EXPECT_EQ (400, count (paint (false, true), { 0, 0, 60, 40 }, offColour.darker (0.4f), 0));
    EXPECT_EQ (400, count (paint (true, false), { 0, 0, 60, 40 }, offColour.brighter (0.4f), 0));
    EXPECT_EQ (400, count (paint(), { 0, 0, 60, 40 }, offColour, 0));

    button.setToggleState (true, juce::dontSendNotification);
    // While on, every hover and down combination gives the button-on colour.
    for (auto state : { std::pair<bool, bool> { false, false }, { true, false }, { false, true } })
        EXPECT_EQ (400, count (paint (state.first, state.second), { 0, 0, 60, 40 }, buttonOn, 0));

    // Disabled: the picture colour at half alpha.
    button.setToggleState (false, juce::dontSendNotification);
    button.setEnabled (false);
    // (premultiplied storage rounds the red channel a little)
    EXPECT_EQ (400, count (paint (true, true), { 0, 0, 60, 40 }, offColour.withMultipliedAlpha (0.5f), 3));
}

TEST_F (IconButtonTest, BlackDrawingOnBlackTextStaysBlackAndFlatPicturesCountAsNone)
{
    button.setSize (60, 40);
    button.flags = IconButton::NoBackground;
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    button.setDrawable (makeSquare());
    // Recolouring black to the black off colour still draws all 400 pixels.
    EXPECT_EQ (400, count (paint(), { 0, 0, 60, 40 }, juce::Colours::black, 0));

    // A drawing of height 0 is no picture: nothing is drawn and nothing divides by zero.
    button.setDrawable (makeSquare (0.0f));
    auto image = paint();
    // Not one pixel has any alpha, since NoBackground also removes the background.
    EXPECT_EQ (0, countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }));
}

TEST_F (IconButtonTest, DropDownZoneShiftsThePictureAndShowsAnArrow)
{
    button.flags = 1 | IconButton::DropDown;
    button.setDrawable (makeSquare());
    button.setSize (80, 40);

    // dropW = 20: the picture is centred in the remaining 60 pixels.
    auto image = paint();
    // Width 80 minus a 20-pixel zone leaves 60, so the square sits at (60 − 20) / 2 = 20.
    EXPECT_EQ (400, count (image, { 20, 10, 20, 20 }, offColour, 0));
    EXPECT_GT (count (image, { 60, 0, 20, 40 }, juce::Colours::darkred, 10), 10);

    button.setEnabled (false);
    // A disabled button draws no arrow.
    EXPECT_EQ (0, count (paint(), { 60, 0, 20, 40 }, juce::Colours::darkred, 10));
}

TEST_F (IconButtonTest, PressesInTheDropDownZoneGoToTheListenerOnly)
{
    RecordingListener listener;
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.setSize (80, 40);  // the zone is x > 60

    struct Row
    {
        const char* name;
        int flags;
        bool withListener, enabled;
        float x;
        int listenerCalls, clicks;
    };
    // The zone takes a press only when the drop-down flag and a listener are both present and the
    // button is enabled; x = 60 lies on the edge and is outside.
    const Row rows[] = {
        { "in the zone", 1 | IconButton::DropDown, true, true, 70.0f, 1, 0 },
        { "on the zone's edge", 1 | IconButton::DropDown, true, true, 60.0f, 0, 1 },
        { "left of the zone", 1 | IconButton::DropDown, true, true, 20.0f, 0, 1 },
        { "zone flag without listener", 1 | IconButton::DropDown, false, true, 70.0f, 0, 1 },
        { "listener without zone flag", 1, true, true, 70.0f, 0, 1 },
        { "disabled", 1 | IconButton::DropDown, true, false, 70.0f, 0, 0 },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        listener.pressed.clear();
        clicks = 0;
        button.flags = row.flags;
        button.dropDownListener = row.withListener ? &listener : nullptr;
        button.setEnabled (row.enabled);

        button.mouseDown (velmo::test::makeMouseEvent (button, { row.x, 20.0f }));
        auto wentDown = button.isDown();
        // mouseDown and mouseUp are called directly, so no window or real mouse is needed.
        button.mouseUp (velmo::test::makeMouseEvent (button, { row.x, 20.0f }, {}));

        EXPECT_EQ ((size_t) row.listenerCalls, listener.pressed.size());
        if (row.listenerCalls > 0)
        {
            EXPECT_EQ (&button, listener.pressed.front());
            // A press sent to the listener never puts the button down, so it produces no click
            // either.
            EXPECT_FALSE (wentDown);
        }
        EXPECT_EQ (row.clicks, clicks);
        // Whatever the row, the button is not left down after release.
        EXPECT_FALSE (button.isDown());
    }
}
