/*
 * A text button that paints a picture, and optionally its text, with an optional drop-down caret
 * at its right edge. Clicks in the caret strip go to dropDownListener and never reach the button.
 * paintButton draws the first picture it finds, in this order: the image, then the drawable, then
 * the icon glyph. It scales the picture to the button height less the margins, centres it together
 * with the text, and skips drawing it when the picture would have no width.
 */
#include "look/IconButton.h"

#include "look/FontAwesome.h"

#include <cmath>

IconButton::IconButton (juce::String const& name, juce::String const& toolTip)
    : juce::TextButton (name, toolTip),
      iconFont (FontAwesomeIcons::getFont (14.0f)),
      textFont (15.0f)
{
}

IconButton::~IconButton() = default;

void IconButton::setIcon (juce::String const& glyph)
{
    icon = glyph;
    repaint();
}

void IconButton::setIcon (const char* glyphUtf8)
{
    setIcon (FontAwesomeIcons::iconText (glyphUtf8));
}

void IconButton::setDrawable (std::unique_ptr<juce::Drawable> newDrawable)
{
    drawable = std::move (newDrawable);
    repaint();
}

// The zone is the right strip, half the height wide. For example, with width 60 and height 24, it
// covers x > 48. It only exists when the button is enabled, has a listener and has the DropDown
// flag set.
bool IconButton::isInDropDownZone (int x) const
{
    return isEnabled() && dropDownListener != nullptr && (flags & DropDown) != 0
        && x > getWidth() - getHeight() / 2;
}

void IconButton::mouseDown (juce::MouseEvent const& e)
{
    if (isInDropDownZone (e.x))
    {
        // The zone is a separate control: the button neither goes down nor clicks.
        dropDownListener->dropDownClicked (this);
        return;
    }

    juce::TextButton::mouseDown (e);
}

// A release inside the zone is not passed on either, matching mouseDown, so it never counts as a
// click.
void IconButton::mouseUp (juce::MouseEvent const& e)
{
    if (isInDropDownZone (juce::roundToInt (e.position.x)))
        return;

    juce::TextButton::mouseUp (e);
}

void IconButton::paintButton (juce::Graphics& g, bool shouldDrawAsHighlighted, bool shouldDrawAsDown)
{
    auto& lf = getLookAndFeel();
    auto toggled = getToggleState();
    auto width = getWidth();
    auto height = getHeight();

    if ((flags & NoBackground) == 0)
        lf.drawButtonBackground (g, *this, findColour (toggled ? buttonOnColourId : buttonColourId),
                                 shouldDrawAsHighlighted, shouldDrawAsDown);

    // avail is the height the picture fills, between the top and bottom margins.
    auto margin = juce::roundToInt ((float) height * marginFactor);
    auto avail = height - 2 * margin;
    auto text = getButtonText();
    auto tw = (int) std::ceil (textFont.getStringWidthFloat (text));

    enum class Picture { none, image, drawing, glyph };
    auto picture = Picture::none;
    auto contentWidth = 0;

    // The width keeps the picture's aspect ratio at height avail: a 32×16 image with avail 20 is
    // 40 wide. A zero height is skipped, so there is no division by zero.
    if (image.isValid() && image.getHeight() > 0)
    {
        picture = Picture::image;
        contentWidth = image.getWidth() * avail / image.getHeight();
    }
    else if (drawable != nullptr && drawable->getHeight() > 0)
    {
        picture = Picture::drawing;
        contentWidth = drawable->getWidth() * avail / drawable->getHeight();
    }
    else if (icon.isNotEmpty())
    {
        picture = Picture::glyph;
        // Clamping keeps the font height positive when the button is too short to leave room.
        iconFont.setHeight (juce::jlimit (0.1f, 10000.0f, (float) avail));
        contentWidth = (int) std::ceil (iconFont.getStringWidthFloat (icon));
    }

    auto iconW = juce::jmin (width - 2 * margin, contentWidth);
    auto dropW = (flags & DropDown) != 0 ? height / 2 : 0;

    if (picture == Picture::none || iconW <= 0)
        return;

    auto disabled = ! isEnabled();
    int iconX;

    // Text is shown only with room for the text, picture, caret and 12 px of gaps.
    if ((flags & ShowText) != 0 && width > tw + iconW + dropW + 12)
    {
        auto textColour = findColour (textColourOnId);

        if (disabled)
            textColour = textColour.withAlpha ((juce::uint8) 0x80);

        // The box takes the height of the font the context held before the text font was chosen.
        auto boxHeight = g.getCurrentFont().getHeight();
        // The text starts 6 px right of the picture. With width 100, tw 40, iconW 20 and no caret,
        // iconX is 17 and textX is 43.
        auto textX = (float) (width - tw + iconW - dropW + 6) * 0.5f;

        g.setColour (textColour);
        g.setFont (textFont);
        g.drawText (text, juce::Rectangle<float> (textX, (float) margin, textFont.getStringWidthFloat (text), boxHeight),
                    juce::Justification::centredLeft, false);

        iconX = (width - tw - iconW - 6 - dropW) / 2;
    }
    else
    {
        iconX = (width - iconW - dropW) / 2;
    }

    auto colour = findColour (toggled ? textColourOnId : textColourOffId);

    // Without a background, the toggled, down and highlighted states are shown only through the
    // picture's colour.
    if (disabled)
        colour = colour.withMultipliedAlpha (0.5f);
    else if ((flags & NoBackground) != 0)
    {
        if (toggled)
            colour = findColour (buttonOnColourId);
        else if (shouldDrawAsDown)
            colour = colour.darker (0.4f);
        else if (shouldDrawAsHighlighted)
            colour = colour.brighter (0.4f);
    }

    juce::Rectangle<int> box (iconX, margin, iconW, avail);

    switch (picture)
    {
        case Picture::image:
            g.drawImageTransformed (image, juce::AffineTransform::scale ((float) iconW / (float) image.getWidth(),
                                                                         (float) avail / (float) image.getHeight())
                                               .translated ((float) iconX, (float) margin));
            break;

        case Picture::drawing:
            // The drawable's black is repainted in the chosen colour on a copy, so the stored
            // drawable stays unchanged.
            if (colour != juce::Colours::black)
            {
                auto copy = drawable->createCopy();
                copy->replaceColour (juce::Colours::black, colour);
                copy->drawWithin (g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
            }
            else
            {
                drawable->drawWithin (g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
            }
            break;

        case Picture::glyph:
            g.setColour (colour);
            g.setFont (iconFont);
            g.drawText (icon, box, juce::Justification::centredTop, true);
            break;

        case Picture::none:
            break;
    }

    if (dropW > 0)
    {
        // The caret is drawn in the drop zone at half the button height, dimmed like the picture
        // when disabled.
        g.setColour (disabled ? colour : juce::Colours::darkred);
        g.setFont (iconFont.withHeight ((float) (height / 2)));
        g.drawText (FontAwesomeIcons::iconText (FontAwesomeIcons::CARET_DOWN),
                    width - dropW, 0, dropW, height, juce::Justification::centredLeft, false);
    }
}
