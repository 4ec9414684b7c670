// DarkTheme: the drawing of JUCE's controls (buttons, toggles, progress bars, combo boxes, sliders,
// group boxes, table headers and toolbars).

#include "look/DarkTheme.h"

#include "look/FontAwesome.h"

namespace
{
    // Used only by drawButtonBackground in this file, for the focus ring stroked round a button.
    const juce::Colour focusRingColour (0xa0eeac18);
}

//==============================================================================
void DarkTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                                      bool isMouseOverButton, bool isButtonDown)
{
    auto width = (float) button.getWidth();
    auto height = (float) button.getHeight();

    // Inset of each free edge: 0.2 when disabled, 0.6 when hovered or pressed, 0.35 otherwise, so
    // an active button shrinks slightly.
    auto halfIndent = isDisabledInTree (button) ? 0.2f : ((isMouseOverButton || isButtonDown) ? 0.6f : 0.35f);

    auto onLeft = button.isConnectedOnLeft();
    auto onRight = button.isConnectedOnRight();
    auto onTop = button.isConnectedOnTop();
    auto onBottom = button.isConnectedOnBottom();

    // A connected edge is inset only 0.1 so that adjoining buttons meet almost flush; e.g. a
    // hovered button connected on its left gets left 0.1 and 0.6 on the other three edges.
    auto left = onLeft ? 0.1f : halfIndent;
    auto right = onRight ? 0.1f : halfIndent;
    auto top = onTop ? 0.1f : halfIndent;
    auto bottom = onBottom ? 0.1f : halfIndent;

    auto colour = getBaseColour (backgroundColour, hasFocusWithin (button), isMouseOverButton, isButtonDown);

    juce::Path path;
    // A corner is rounded (radius 3) only when neither of its two edges is connected; e.g. the
    // top-left corner goes square if the button is connected on its left or its top.
    path.addRoundedRectangle (left, top, width - left - right, height - top - bottom, 3.0f, 3.0f,
                              ! (onLeft || onTop), ! (onRight || onTop),
                              ! (onLeft || onBottom), ! (onRight || onBottom));

    // The second height passed is the shape's height rather than its bottom edge; e.g. a 24-pixel
    // idle button gives y2 = 24 − 0.7 = 23.3, truncated to 23, so k = min(1.2, 1 + 23/160) ≈ 1.14.
    g.setGradientFill (getShadingGradient (colour, top, height - top - bottom));
    g.fillPath (path);

    // The size check keeps the scale factors below from dividing by zero; a 100-pixel-wide button
    // is scaled by 0.98 about its centre.
    if (showsFocusRing (button) && width > 0.0f && height > 0.0f)
    {
        // Shrunk about the centre so that the 3-pixel ring stays inside the bounds.
        g.setColour (focusRingColour);
        g.strokePath (path, juce::PathStrokeType (3.0f),
                      juce::AffineTransform::scale ((width - 2.0f) / width, (height - 2.0f) / height,
                                                    width * 0.5f, height * 0.5f));
    }
}

juce::Font DarkTheme::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 60 % of the button height, capped at 15, both scaled by fontScaling; e.g. at scaling 1 a
    // 20-pixel button gets 12 and a 30-pixel one gets 15 instead of 18.
    return juce::Font (juce::jmin (0.6f * (float) buttonHeight * fontScaling, 15.0f * fontScaling));
}

void DarkTheme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    auto width = button.getWidth();
    auto height = (float) button.getHeight();
    // The text height is 75 % of the button height, capped at the base font height; the tick area
    // is 1.2 times that and is centred vertically, 4 pixels from the left.
    auto fontSize = juce::jmin (0.75f * height, baseFontHeight * fontScaling);
    auto tickW = 1.2f * fontSize;
    auto tickY = (height - tickW) * 0.5f;
    auto disabled = isDisabledInTree (button);

    // With text, a tick box is drawn; without text, a power glyph stands in for it, in the accent
    // colour when on and the control colour at half brightness when off.
    if (button.getButtonText().isNotEmpty())
    {
        drawTickBox (g, button, 4.0f, tickY, tickW, tickW, button.getToggleState(), button.isEnabled(),
                     isMouseOverButton, isButtonDown);
    }
    else
    {
        auto colour = button.getToggleState() ? findColour (accentColourId)
                                              : findColour (controlColourId).withMultipliedBrightness (0.5f);
        // The glyph colour then takes the focus, hover and press state through getBaseColour, the
        // same step the button background uses.
        colour = getBaseColour (colour, hasFocusWithin (button), isMouseOverButton, isButtonDown);

        if (disabled)
            colour = colour.withMultipliedAlpha (0.5f);

        g.setColour (colour);
        // The glyph size is fixed at 15 and does not follow fontScaling.
        g.setFont (FontAwesomeIcons::getFont (15.0f));
        g.drawText (FontAwesomeIcons::iconText (FontAwesomeIcons::POWER_OFF),
                    juce::Rectangle<float> (4.0f, tickY, tickW, tickW), juce::Justification::centred, false);
    }

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (fontSize));  // plain, whatever font the tick box left selected

    if (disabled)
        g.setOpacity (0.5f);

    // Text starts 7 pixels past the tick area; e.g. a tick width of 18 puts it at x = 25.
    auto textX = (int) tickW + 7;

    // The text is skipped when fewer than 3 pixels remain; otherwise it keeps a 2-pixel right
    // margin and may wrap over up to 10 lines.
    if (width - textX >= 3)
        g.drawFittedText (button.getButtonText(), textX, 0, width - textX - 2, button.getHeight(),
                          juce::Justification::centredLeft, 10);
}

void DarkTheme::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                             bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown)
{
    // The style's fields (radio, focused, tick, thickness) decide the shape, outline and mark; the
    // slider fill colour is passed as its colour.
    auto style = getTickBoxStyle (component, findColour (juce::Slider::rotarySliderFillColourId), isEnabled,
                                  isMouseOverButton, isButtonDown);
    // The box is 90 % of w, left-aligned at x and centred vertically in h.
    auto box = 0.9f * w;

    juce::Rectangle<float> boxArea (x, y + (h - box) * 0.5f, box, box);
    juce::Path shape;

    if (style.radio)
        shape.addEllipse (boxArea);
    else
        shape.addRectangle (boxArea);

    g.setColour (juce::Colours::black.withMultipliedAlpha (0.2f));
    g.fillPath (shape);

    // The outline takes the tick colour only while focused; otherwise it is a faint white.
    g.setColour (style.focused ? style.tick : juce::Colours::white.withMultipliedAlpha (0.2f));
    g.strokePath (shape, juce::PathStrokeType (style.thickness));

    if (ticked)
    {
        // The mark is inset 20 % of the box on each side, so it is 60 % of the box; e.g. w = 20
        // gives a box of 18, an inset of 3.6 and a mark of 10.8, sharing the box's centre.
        auto inner = 0.2f * box;
        auto d = box - 2.0f * inner;
        juce::Rectangle<float> tick (x + inner, y + (h - d) * 0.5f, d, d);

        g.setColour (style.tick);

        if (style.radio)
            g.fillEllipse (tick);
        else
            g.fillRect (tick);
    }
}

//==============================================================================
void DarkTheme::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                 double progress, juce::String const& textToShow)
{
    auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.fillAll (background);
    g.setColour (foreground);

    // Only 0 ≤ progress < 1 draws a filled bar; any other value, negative or at least 1, takes the
    // moving-stripe branch.
    if (progress >= 0.0 && progress < 1.0)
    {
        // The fill sits inside a 1-pixel border and is clamped to the inner width; e.g. width 102
        // and progress 0.25 give 25 pixels.
        auto filled = juce::jlimit (0.0f, (float) (width - 2), (float) progress * (float) (width - 2));
        g.fillRect (1.0f, 1.0f, filled, (float) (height - 2));
    }
    else
    {
        // Indeterminate: stripes that move with the clock; the bar repaints itself to animate them.
        auto stripe = 2 * height;

        // Guards the modulo below against a zero period when the height is zero.
        if (stripe > 0)
        {
            // The stripes shift one pixel every 15 ms and wrap each period; e.g. height 10 gives a
            // period of 20, and a counter of 3000 gives offset 150 % 20 = 10.
            auto position = (int) ((juce::Time::getMillisecondCounter() / 15) % (juce::uint32) stripe);
            auto half = (float) stripe * 0.5f;
            auto h = (float) height;
            juce::Path stripes;

            // Each stripe is a parallelogram half a period wide, slanting left by half a period;
            // starting at −offset and running past width + period covers both edges as the pattern
            // scrolls.
            for (auto t = (float) -position; t < (float) (width + stripe); t += (float) stripe)
                stripes.addQuadrilateral (t, 0.0f, t + half, 0.0f, t, h, t - half, h);

            g.fillPath (stripes);
        }
    }

    if (textToShow.isNotEmpty())
    {
        // The text colour contrasts with both bar colours, since it can sit over either, at 60 %
        // of the bar height.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont (0.6f * (float) height * fontScaling);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

//==============================================================================
void DarkTheme::drawComboBox (juce::Graphics& g, int width, int height, bool,
                              int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The shading spans the whole box height; the pressed flag is not used.
    g.setGradientFill (getShadingGradient (box.findColour (juce::ComboBox::backgroundColourId), 0.0f, (float) height));
    g.fillRect (0, 0, width, height);

    // A focused, enabled box gets a 2-pixel border in its button colour; otherwise a 1-pixel
    // outline.
    if (box.isEnabled() && box.hasKeyboardFocus (false))
    {
        g.setColour (box.findColour (juce::ComboBox::buttonColourId));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRect (0, 0, width, height, 1);
    }

    auto bx = (float) buttonX;
    auto by = (float) buttonY;
    auto bw = (float) buttonW;
    auto bh = (float) buttonH;

    juce::Path arrows;
    // Two triangles spanning 30–70 % of the button width: the upper one points up from 45 % to 25
    // % of its height, the lower one points down from 55 % to 75 %.
    arrows.addTriangle (bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw, by + 0.45f * bh);
    arrows.addTriangle (bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw, by + 0.55f * bh);

    auto arrowColour = box.findColour (juce::ComboBox::arrowColourId);
    g.setColour (box.isEnabled() ? arrowColour : arrowColour.withMultipliedAlpha (0.3f));
    g.fillPath (arrows);
}

//==============================================================================
int DarkTheme::getSliderThumbRadius (juce::Slider& slider)
{
    // Half the slider's smaller side, capped at 12, plus 2; e.g. a 200 × 20 slider gives min(12,
    // 10) + 2 = 12.
    return juce::jmin (12, juce::jmin (slider.getWidth() / 2, slider.getHeight() / 2)) + 2;
}

void DarkTheme::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float, float,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The groove is as thick as the thumb radius, centred across the track and 3 pixels longer at
    // each end; e.g. r = 12 on a 20-pixel-high slider puts it 4 pixels below y.
    auto r = (float) getSliderThumbRadius (slider);
    auto enabled = ! isDisabledInTree (slider);

    // The value bar is opaque while hovered or dragged and enabled, partly transparent otherwise;
    // a disabled slider uses a fixed translucent white instead.
    auto valueColour = slider.findColour (juce::Slider::rotarySliderFillColourId)
                           .withAlpha ((juce::uint8) ((slider.isMouseOverOrDragging() && enabled) ? 0xff : 0xb2));

    if (! enabled)
        valueColour = juce::Colour (0x4cffffff);

    const juce::Colour grooveTop (0x40000000), grooveBottom (0x26000000);

    if (isHorizontalSliderStyle (style))
    {
        auto iy = (float) y + (float) height * 0.5f - r * 0.5f;

        // The groove gradient runs across the first half of its thickness and holds its end colour
        // beyond.
        g.setGradientFill (juce::ColourGradient (grooveTop, 0.0f, iy, grooveBottom, 0.0f, iy + r * 0.5f, false));
        g.fillRect ((float) x - 3.0f, iy, (float) width + 6.0f, r);

        g.setColour (valueColour);
        // The value bar is inset 3 pixels on each side of the groove and runs from the left end to
        // the thumb position horizontally, or from the thumb down to the bottom vertically.
        g.fillRect ((float) x, iy + 3.0f, sliderPos - (float) x, r - 6.0f);
    }
    else
    {
        auto ix = (float) x + (float) width * 0.5f - r * 0.5f;

        g.setGradientFill (juce::ColourGradient (grooveTop, ix, 0.0f, grooveBottom, ix + r * 0.5f, 0.0f, false));
        g.fillRect (ix, (float) y - 3.0f, r, (float) height + 6.0f);

        g.setColour (valueColour);
        g.fillRect (ix + 3.0f, sliderPos, r - 6.0f, (float) (y + height) - sliderPos);
    }
}

void DarkTheme::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float minSliderPos, float maxSliderPos,
                                       juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The pill is 6 smaller than the thumb radius; e.g. radius 12 gives r = 6 and a 12 × 16.8
    // pill, built around the origin and then moved to the thumb.
    auto r = (float) (getSliderThumbRadius (slider) - 6);
    auto enabled = slider.isEnabled();

    // Focus, hover and press count only while the slider is enabled.
    auto knobColour = getBaseColour (slider.findColour (juce::Slider::thumbColourId),
                                     slider.hasKeyboardFocus (false) && enabled,
                                     slider.isMouseOverOrDragging() && enabled,
                                     slider.isMouseButtonDown() && enabled);
    auto outline = enabled ? 0.8f : 0.3f;

    const juce::Colour centreMark (0x66000000);

    // Only the plain linear styles get the shaded pill with a 1-pixel centre mark at the truncated
    // thumb position; they return early.
    if (style == juce::Slider::LinearVertical || style == juce::Slider::LinearHorizontal)
    {
        juce::Path pill;
        pill.addRoundedRectangle (-r, -1.4f * r, 2.0f * r, 2.8f * r, 3.0f);

        if (style == juce::Slider::LinearVertical)
        {
            g.setGradientFill (getShadingGradient (knobColour, sliderPos - r, sliderPos + r));
            g.fillPath (pill, juce::AffineTransform::translation ((float) x + (float) width * 0.5f, sliderPos));

            g.setColour (centreMark);
            g.fillRect (((float) width - r) * 0.5f + (float) x, (float) (int) sliderPos, r, 1.0f);
        }
        else
        {
            // The horizontal pill is rotated a quarter turn, and its shading spans the whole
            // slider height rather than the pill.
            g.setGradientFill (getShadingGradient (knobColour, (float) y, (float) (y + height)));
            g.fillPath (pill, juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi)
                                  .translated (sliderPos, (float) y + (float) height * 0.5f));

            g.setColour (centreMark);
            g.fillRect ((float) (int) sliderPos, ((float) height - r) * 0.5f + (float) y, 1.0f, r);
        }

        return;
    }

    // Two- and three-value styles: glass sphere and pointers, with this theme's radius and colour.
    auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // Three-value styles add a sphere at the current value; both two- and three-value styles draw
    // pointers at the minimum and maximum positions.
    if (style == juce::Slider::ThreeValueVertical)
        drawGlassSphere (g, fx + fw * 0.5f - r, sliderPos - r, r * 2.0f, knobColour, outline);
    else if (style == juce::Slider::ThreeValueHorizontal)
        drawGlassSphere (g, sliderPos - r, fy + fh * 0.5f - r, r * 2.0f, knobColour, outline);

    if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        // sr, limited to 40 % of the cross size, offsets one pointer, and the pointer positions
        // are clamped to stay within the slider on the cross axis.
        auto sr = juce::jmin (r, fw * 0.4f);
        drawGlassPointer (g, juce::jmax (0.0f, fx + fw * 0.5f - r * 2.0f), minSliderPos - r,
                          r * 2.0f, knobColour, outline, 1);
        drawGlassPointer (g, juce::jmin (fx + fw - r * 2.0f, fx + fw * 0.5f), maxSliderPos - sr,
                          r * 2.0f, knobColour, outline, 3);
    }
    else if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        auto sr = juce::jmin (r, fh * 0.4f);
        drawGlassPointer (g, minSliderPos - sr, juce::jmax (0.0f, fy + fh * 0.5f - r * 2.0f),
                          r * 2.0f, knobColour, outline, 2);
        drawGlassPointer (g, maxSliderPos - r, juce::jmin (fy + fh - r * 2.0f, fy + fh * 0.5f),
                          r * 2.0f, knobColour, outline, 4);
    }
}

void DarkTheme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The radius is half the smaller side minus 2; the angle is interpolated linearly, e.g. start
    // −2.4, end 2.4 and position 0.25 give −1.2.
    auto radius = (float) (juce::jmin (width / 2, height / 2) - 2);
    auto cx = (float) x + (float) width * 0.5f;
    auto cy = (float) y + (float) height * 0.5f;
    auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    auto enabled = ! isDisabledInTree (slider);
    auto hovered = slider.isMouseOverOrDragging() && enabled;

    fillRotaryArcs (g, slider, { cx, cy }, radius, rotaryStartAngle, angle, rotaryEndAngle, 0.8f,
                    juce::Colour (0x20000000), hovered, enabled);

    auto knob = slider.findColour (juce::Slider::thumbColourId)
                    .withMultipliedSaturation (hasFocusWithin (slider) ? 1.3f : 0.9f);

    if (hovered)
        knob = knob.contrasting (0.1f);

    // The knob's diameter is 72 % of the arc circle's (2 × 0.8 × 0.9 × radius).
    auto diameter = 2.0f * radius * 0.8f * 0.9f;
    g.setGradientFill (getShadingGradient (knob, 0.0f, (float) height));
    g.fillEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);

    if (enabled)
    {
        auto s = 0.17f * radius;
        juce::Path pointer;
        // An equilateral triangle with circumradius 0.17 × radius, centred half a radius above the
        // centre, so it stays inside the knob; rotated by the angle, with angle 0 pointing
        // straight up.
        pointer.addTriangle (0.0f, -0.5f * radius - s,
                             0.866f * s, -0.5f * radius + 0.5f * s,
                             -0.866f * s, -0.5f * radius + 0.5f * s);
        g.setColour (juce::Colours::black);
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
    }
}

//==============================================================================
void DarkTheme::drawGroupComponentOutline (juce::Graphics& g, int width, int height, juce::String const& text,
                                           juce::Justification const&, juce::GroupComponent& group)
{
    // The tab is 24 pixels wider than the bold text and 12 taller than the font, rounded only at
    // its top corners; the justification is ignored and the tab is always at the left.
    juce::Font font (baseFontHeight * fontScaling, juce::Font::bold);
    auto fontHeight = font.getHeight();
    auto tabW = font.getStringWidthFloat (text) + 24.0f;
    auto tabH = fontHeight + 12.0f;

    juce::Path path;
    path.addRoundedRectangle (0.0f, 0.0f, tabW, tabH, 5.0f, 5.0f, true, true, false, false);
    // The body starts halfway down the tab and ends 6 pixels short of the bottom; e.g. a font
    // height of 14 gives a 26-pixel tab and a body from 20 to height − 6.
    path.addRectangle (0.0f, fontHeight + 6.0f, (float) width, (float) height - tabH);

    g.setColour (group.findColour (juce::GroupComponent::outlineColourId));
    g.fillPath (path);

    g.setColour (group.findColour (juce::GroupComponent::textColourId));
    g.setFont (font);
    g.drawText (text, 0, 0, (int) tabW, (int) tabH, juce::Justification::centred, true);
}

//==============================================================================
void DarkTheme::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    auto width = header.getWidth();
    auto height = header.getHeight();
    auto background = findColour (backgroundColourId);

    // A 1-pixel dark line along the bottom, with the theme background above it.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (0, height - 1, width, 1);

    g.setColour (background);
    g.fillRect (0, 0, width, height - 1);

    g.setColour (background.darker (0.2f));

    // Counts only visible columns and draws a darker 1-pixel separator at the right edge of each,
    // from last to first.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).withY (0).withHeight (height).removeFromRight (1));
}

void DarkTheme::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, juce::String const& columnName,
                                       int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // Pressed columns fill with the accent colour and hovered ones with the theme background;
    // otherwise nothing is filled, so the header background shows.
    if (isMouseDown)
        g.fillAll (findColour (accentColourId));
    else if (isMouseOver)
        g.fillAll (findColour (backgroundColourId));

    // The text area is inset 4 pixels on each side and never negative.
    juce::Rectangle<int> area (4, 0, juce::jmax (0, width - 8), juce::jmax (0, height));

    if ((columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        juce::Path arrow;
        // A unit triangle pointing up for sortedForwards and down otherwise, scaled to fit a
        // square of half the height at the area's right end; removeFromRight also takes that space
        // from the text.
        arrow.addTriangle (0.0f, 0.0f,
                           0.5f, (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0 ? -0.8f : 0.8f,
                           1.0f, 0.0f);

        g.setColour (juce::Colour (0x99000000));
        g.fillPath (arrow, arrow.getTransformToScaleToFit (area.removeFromRight (height / 2).reduced (2).toFloat(), true));
    }

    // Black text over the accent fill, white otherwise, at half the header height, on one line.
    g.setColour (isMouseDown ? juce::Colours::black : juce::Colours::white);
    g.setFont (juce::Font (0.5f * (float) height * fontScaling));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}

//==============================================================================
void DarkTheme::paintToolbarBackground (juce::Graphics& g, int width, int height, juce::Toolbar& toolbar)
{
    auto colour = toolbar.findColour (juce::Toolbar::backgroundColourId);
    auto vertical = toolbar.isVertical();

    // The gradient runs from 10 % brighter to 10 % darker, across the width for a vertical toolbar
    // and down the height otherwise.
    g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (1.1f), 0.0f, 0.0f,
                                             colour.withMultipliedBrightness (0.9f),
                                             vertical ? (float) (width - 1) : 0.0f,
                                             vertical ? 0.0f : (float) (height - 1), false));
    g.fillAll();
}
