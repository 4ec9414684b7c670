/*
 * Draws the light look: a tiled steel background, glossy glass-like rectangles and inset or raised
 * shapes in an orange-brown accent. The constructor fills the colour table and decodes the two
 * embedded pictures. The paint methods read only those members and their arguments. The three
 * static helpers do most of the shading: drawGlassRect for knobs and ticks, and drawEngravedRect
 * and drawEngravedEllipse for grooves, boxes and pressed buttons. The button, toggle, slider and
 * group overrides only work out geometry and colours, then call those helpers or drawGlassSphere.
 */
#include "look/SteelTheme.h"

#include <BinaryData.h>

namespace
{
    /** A colour with its alpha × 0.3, the faint end of the engraved and raised gradients. */
    juce::Colour faint (juce::Colour c)
    {
        return c.withMultipliedAlpha (0.3f);
    }

    // The two ends of every outline gradient: engraved shapes run dark at the top to light, and
    // raised buttons run the other way.
    const juce::Colour outlineDark (0x80000000);
    const juce::Colour outlineLight (0x40000000);
}

SteelTheme::SteelTheme()
    : titleFont (24.0f, juce::Font::bold)
{
    setColour (controlColourId, juce::Colour (0xffc3c6cc));
    setColour (controlTextColourId, juce::Colours::black);
    setColour (accentColourId, juce::Colour (0xffeeac18));
    setColour (backgroundColourId, juce::Colours::white);
    setColour (darkBackgroundColourId, juce::Colour (0xff16161c));

    // One brightened tone shared by the slider text-box highlight and the focused text-editor
    // outline, so both match.
    auto highlight = juce::Colours::sandybrown.withMultipliedBrightness (1.3f);

    setColour (juce::Label::textColourId, juce::Colours::black);
    setColour (juce::Slider::thumbColourId, juce::Colours::chocolate);
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::chocolate);
    setColour (juce::Slider::textBoxHighlightColourId, highlight);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x60ffffff));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x20000000));
    setColour (juce::TextEditor::highlightColourId, juce::Colours::sandybrown);
    setColour (juce::TextEditor::focusedOutlineColourId, highlight);
    setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffda73));
    setColour (juce::ComboBox::buttonColourId, juce::Colours::white);
    setColour (juce::ToggleButton::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::chocolate);
    setColour (axisTextColourId, juce::Colours::black);
    setColour (axisMarkerColourId, juce::Colours::black);
    setColour (curveEditorBackgroundColourId, juce::Colours::white);
    setColour (curveEditorGridColourId, juce::Colours::black.withMultipliedAlpha (0.15f));
    setColour (curveEditorOutlineColourId, juce::Colour (0xff828282));
    setColour (curveEditorHandleTextColourId, juce::Colours::white);
    setColour (equalizerSumCurveColourId, juce::Colours::black);
    setColour (equalizerSumCurveFillColourId, juce::Colours::transparentBlack);

    // The image is invalid if decoding fails, and paintBackground then falls back to plain white.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::resource_steel_jpg, BinaryData::resource_steel_jpgSize);
    // Returns nullptr for data it cannot parse, which paintHeaderBackground checks before drawing
    // the waves.
    headerDrawable = juce::Drawable::createFromImageData (BinaryData::resource_headerWaves_svg,
                                                          (size_t) BinaryData::resource_headerWaves_svgSize);
}

SteelTheme::~SteelTheme() = default;

//==============================================================================
void SteelTheme::drawGlassRect (juce::Graphics& g, float x, float y, float w, float h, float corner,
                                juce::Colour const& colour, float outline)
{
    // Guards against an outline that would swallow the shape: w 10, h 4, outline 4 draws nothing,
    // while outline 0.3 on a 0.3-high tick also draws nothing.
    if (outline >= juce::jmin (w, h))
        return;

    juce::Path path;
    path.addRoundedRectangle (x, y, w, h, corner);

    // The body is a vertical gradient, paler at the top and bottom edges and strongest at 40 % of
    // the height.
    auto ends = juce::Colours::white.overlaidWith (faint (colour));
    juce::ColourGradient body (ends, 0.0f, y, ends, 0.0f, y + h, false);
    body.addColour (0.4, juce::Colours::white.overlaidWith (colour));
    g.setGradientFill (body);
    g.fillPath (path);

    // A white gloss fading to clear between 6 % and 30 % of the height, filled over the middle 60
    // % of the width and the top 5 %–45 % of the height.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.0f, y + h * 0.06f,
                                             juce::Colours::transparentWhite, 0.0f, y + h * 0.3f, false));
    g.fillRoundedRectangle (x + w * 0.2f, y + h * 0.05f, w * 0.6f, h * 0.4f, corner);

    // The edge shading scales with both the tint's own alpha and the outline width, so thinner
    // outlines shade more faintly.
    auto alpha = (float) colour.getAlpha() / 255.0f;
    // A linear gradient from the centre to the left edge. Right of centre it holds the transparent
    // start colour, so only the left half darkens: clear up to 70 %, then a faint band at 80 %,
    // then the darkest tone at the edge. With an opaque tint and outline 0.3, the band's alpha is
    // 0.03 and the edge's alpha is 0.15.
    juce::ColourGradient edge (juce::Colours::transparentBlack, x + w * 0.5f, y + h * 0.5f,
                               juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * 0.5f * outline)),
                               x, y + h * 0.5f, false);
    edge.addColour (0.7, juce::Colours::transparentBlack);
    edge.addColour (0.8, juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, 0.1f * outline)));
    g.setGradientFill (edge);
    g.fillPath (path);

    g.setColour (juce::Colours::black.withAlpha (alpha * 0.5f));
    g.drawRoundedRectangle (x, y, w, h, corner, outline);
}

void SteelTheme::drawEngravedRect (juce::Graphics& g, float x, float y, float w, float h, float corner,
                                   juce::Colour colour, float thickness)
{
    // m is the smaller side truncated to whole pixels: w 100, h 20.6 gives m 20. Both shading
    // bands and the outline fade over that distance.
    auto m = (float) (int) juce::jmin (w, h);

    // Two full fills stack: one fades downward over m and one rightward over m. The colour is
    // densest at the top-left corner and settles to the faint tone past m on both axes.
    g.setGradientFill (juce::ColourGradient (colour, x, y, faint (colour), x, y + m, false));
    g.fillRoundedRectangle (x, y, w, h, corner);
    g.setGradientFill (juce::ColourGradient (colour, x, y, faint (colour), x + m, y, false));
    g.fillRoundedRectangle (x, y, w, h, corner);

    g.setGradientFill (juce::ColourGradient (outlineDark, x, y, outlineLight, x, y + m, false));
    g.drawRoundedRectangle (x, y, w, h, corner, thickness);
}

void SteelTheme::drawEngravedEllipse (juce::Graphics& g, float x, float y, float w, float h,
                                      juce::Colour colour, float thickness)
{
    // A single vertical fade over the full height, with no horizontal band, unlike the rectangle.
    g.setGradientFill (juce::ColourGradient (colour, x, y, faint (colour), x, y + h, false));
    g.fillEllipse (x, y, w, h);

    g.setGradientFill (juce::ColourGradient (outlineDark, x, y, outlineLight, x, y + h, false));
    g.drawEllipse (x, y, w, h, thickness);
}

//==============================================================================
void SteelTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                                       bool isMouseOverButton, bool isButtonDown)
{
    auto disabled = isDisabledInTree (button);
    // The outline is 0.4 when disabled, 1.2 while hovered or pressed, and 0.7 otherwise.
    auto thickness = disabled ? 0.4f : ((isMouseOverButton || isButtonDown) ? 1.2f : 0.7f);
    auto half = thickness * 0.5f;

    // Free sides are inset by half the stroke so the outline stays inside the component. Connected
    // sides use 0.1 so grouped buttons nearly touch. For a 100-wide, enabled, idle button
    // connected on the right, w = 100 − 0.35 − 0.1 = 99.55.
    auto left = button.isConnectedOnLeft() ? 0.1f : half;
    auto right = button.isConnectedOnRight() ? 0.1f : half;
    auto top = button.isConnectedOnTop() ? 0.1f : half;
    auto bottom = button.isConnectedOnBottom() ? 0.1f : half;

    auto w = (float) button.getWidth() - left - right;
    auto h = (float) button.getHeight() - top - bottom;

    auto colour = getBaseColour (backgroundColour, hasFocusWithin (button), isMouseOverButton, isButtonDown);

    // Halving the alpha after the state colour is chosen dims a disabled button whatever its focus
    // or hover state.
    if (disabled)
        colour = colour.withMultipliedAlpha (0.5f);

    if (isButtonDown)
    {
        // A pressed button is drawn inset with the same stroke. The early return skips the raised
        // shading below.
        drawEngravedRect (g, left, top, w, h, 3.0f, colour, thickness);
        return;
    }

    // Raised: light bands at the right and bottom, the outline darker towards the bottom.
    auto m = (float) (int) juce::jmin (w, h);

    // For an 80 × 24 button m is 24, so the vertical band spans the whole height. The horizontal
    // band covers the rightmost 24 pixels, reaching full colour at the right edge.
    g.setGradientFill (juce::ColourGradient (faint (colour), left, top + h - m, colour, left, top + h, false));
    g.fillRoundedRectangle (left, top, w, h, 3.0f);
    g.setGradientFill (juce::ColourGradient (faint (colour), left + w - m, top, colour, left + w, top, false));
    g.fillRoundedRectangle (left, top, w, h, 3.0f);

    // Light at the top, darkening to the bottom over m: the reverse of drawEngravedRect's outline.
    g.setGradientFill (juce::ColourGradient (outlineLight, left, top, outlineDark, left, top + m, false));
    g.drawRoundedRectangle (left, top, w, h, 3.0f, thickness);
}

void SteelTheme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    auto width = button.getWidth();
    auto height = (float) button.getHeight();
    // The text height is three quarters of the component height, capped at baseFontHeight. A
    // 20-high button gives 15, if the cap allows, and then the tick box is 18 wide.
    auto fontSize = juce::jmin (0.75f * height, baseFontHeight);
    auto tickW = 1.2f * fontSize;

    // The tick box starts 4 px from the left and is centred vertically.
    drawTickBox (g, button, 4.0f, (height - tickW) * 0.5f, tickW, tickW, button.getToggleState(), button.isEnabled(),
                 isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    if (isDisabledInTree (button))
        g.setOpacity (0.5f);

    // Text starts 7 px right of the truncated tick width: 18 gives 25. The jmax keeps the text
    // width from going negative: a 20-wide button gets max(−5, 2) − 2 = 0.
    auto textX = (int) tickW + 7;
    g.drawFittedText (button.getButtonText(), textX, 0, juce::jmax (width - textX, 2) - 2, button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

void SteelTheme::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                              bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown)
{
    auto style = getTickBoxStyle (component, findColour (juce::Slider::thumbColourId), isEnabled,
                                  isMouseOverButton, isButtonDown);
    // The frame is 80 % of w, and the tick is inset by a fifth of the frame on each side, so it is
    // 60 % of the frame. For w 18: frame 14.4, inset 2.88, tick 8.64, sharing the frame's centre
    // on both axes.
    auto box = 0.8f * w;
    auto inner = 0.2f * box;
    auto d = box - 2.0f * inner;

    if (style.radio)
    {
        drawEngravedEllipse (g, x, y + (h - box) * 0.5f, box, box, juce::Colours::black.withMultipliedAlpha (0.1f),
                             style.thickness);

        if (ticked)
            drawGlassSphere (g, x + inner, y + (h - d) * 0.5f, d, style.tick, 0.3f);
    }
    else
    {
        drawEngravedRect (g, x, y + (h - box) * 0.5f, box, box, 2.0f, juce::Colours::black.withMultipliedAlpha (0.08f),
                          style.thickness);

        if (ticked)
            drawGlassRect (g, x + inner, y + (h - d) * 0.5f, d, d, 1.0f, style.tick, 0.3f);
    }
}

//==============================================================================
void SteelTheme::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                             float, float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The groove is as thick as the thumb radius, centred across the track, and extends r/2 beyond
    // each end. For x 10, y 0, width 200, height 20 and r 8, it is the rectangle (6, 6, 208, 8).
    auto r = (float) getSliderThumbRadius (slider);
    auto groove = juce::Colours::black.withMultipliedAlpha (0.1f);

    if (isHorizontalSliderStyle (style))
        drawEngravedRect (g, (float) x - r * 0.5f, (float) y + (float) height * 0.5f - r * 0.5f,
                          (float) width + r, r, 2.0f, groove, 0.5f);
    else
        drawEngravedRect (g, (float) x + (float) width * 0.5f - r * 0.5f, (float) y - r * 0.5f,
                          r, (float) height + r, 2.0f, groove, 0.5f);
}

void SteelTheme::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
    {
        // Glass sphere and pointers, with the same radius and knob colour rule as below.
        juce::LookAndFeel_V2::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                     style, slider);
        return;
    }

    // The knob is a square of side 2r centred on sliderPos along the track and on the middle of
    // the other axis. A radius of 10 gives a 16 px knob with 3 px corners.
    auto r = (float) (getSliderThumbRadius (slider) - 2);
    auto enabled = slider.isEnabled();
    // Each state flag is ANDed with enabled, so a disabled slider never shows focus, hover or
    // press.
    auto knob = getBaseColour (slider.findColour (juce::Slider::thumbColourId),
                               slider.hasKeyboardFocus (false) && enabled,
                               slider.isMouseOverOrDragging() && enabled,
                               slider.isMouseButtonDown() && enabled);
    // The outline width also scales the glass edge shading. Since drawGlassRect needs 2r above the
    // outline, a thumb radius of 2 gives r 0 and no knob.
    auto outline = enabled ? 0.8f : 0.3f;

    auto kx = style == juce::Slider::LinearVertical ? (float) x + (float) width * 0.5f : sliderPos;
    auto ky = style == juce::Slider::LinearVertical ? sliderPos : (float) y + (float) height * 0.5f;

    drawGlassRect (g, kx - r, ky - r, 2.0f * r, 2.0f * r, 3.0f, knob, outline);
}

void SteelTheme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Uses integer halves: a 61 × 50 area gives min(30, 25) − 2 = 23.
    auto radius = (float) (juce::jmin (width / 2, height / 2) - 2);
    auto cx = (float) x + (float) width * 0.5f;
    auto cy = (float) y + (float) height * 0.5f;
    // A linear interpolation between the rotary limits: start −2.4, end 2.4 and position 0.25 give
    // −1.2 radians.
    auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    auto enabled = ! isDisabledInTree (slider);
    auto hovered = slider.isMouseOverOrDragging() && enabled;
    auto focused = hasFocusWithin (slider);

    fillRotaryArcs (g, slider, { cx, cy }, radius, rotaryStartAngle, angle, rotaryEndAngle, 0.7f,
                    juce::Colour (0x1a000000), hovered, enabled);

    // Every gradient point of the knob is measured from the knob's own corner, so knobs shade alike
    // wherever they sit in their parent.
    auto knob = juce::Colours::grey.withMultipliedSaturation (focused ? 1.3f : 0.9f);

    if (hovered)
        knob = knob.contrasting (0.1f);

    // The knob is 70 % of the radius on each side of the centre: radius 23 gives a 32.2 px circle.
    auto d = 2.0f * radius * 0.7f;
    auto kx = cx - d * 0.5f;
    auto ky = cy - d * 0.5f;

    // The fill fades from faint at the top-left to full at the right, a little below the top. The
    // 3 px stroke runs from half-white at the top-left to half-black at the bottom-right.
    g.setGradientFill (juce::ColourGradient (faint (knob), kx, ky, knob, kx + d, ky + 0.3f * d, false));
    g.fillEllipse (kx, ky, d, d);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x80), kx, ky,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x80), kx + d, ky + d, false));
    g.drawEllipse (kx, ky, d, d, 3.0f);

    auto indicator = juce::Colours::grey;

    if (enabled)
    {
        indicator = findColour (juce::Slider::thumbColourId).withMultipliedSaturation (focused ? 1.3f : 0.9f);

        if (hovered)
            indicator = indicator.contrasting (0.1f);
    }

    // A 6 px sphere centred 0.45 radius from the middle in the direction of the angle. Angle 0
    // points straight up: with radius 23, its centre is 10.35 px above cy. The −3 offsets turn
    // that centre into the sphere's top-left corner.
    drawGlassSphere (g, cx + std::sin (angle) * 0.45f * radius - 3.0f, cy - std::cos (angle) * 0.45f * radius - 3.0f,
                     6.0f, indicator, 0.3f);
}

void SteelTheme::drawGroupComponentOutline (juce::Graphics& g, int width, int height, juce::String const& text,
                                            juce::Justification const&, juce::GroupComponent& group)
{
    juce::Font font (baseFontHeight, juce::Font::bold);
    // A tab sized to the bold text plus padding: text 60 wide with a 14-high font gives an 84 × 26
    // tab. The translucent body fills the full width below it. The position argument is not read,
    // so the title is always centred in the tab.
    auto tabW = font.getStringWidthFloat (text) + 24.0f;
    auto tabH = font.getHeight() + 12.0f;

    g.setColour (juce::Colour (0x40ffffff));
    g.fillRoundedRectangle (0.0f, 0.0f, tabW, tabH, 3.0f);
    g.fillRoundedRectangle (0.0f, tabH, (float) width, (float) height - tabH, 3.0f);

    g.setColour (group.findColour (juce::GroupComponent::textColourId));
    g.setFont (font);
    g.drawText (text, 0, 0, (int) tabW, (int) tabH, juce::Justification::centred, true);
}

//==============================================================================
void SteelTheme::paintBackground (juce::Graphics& g, int width, int height)
{
    // The tiles are anchored at the context's origin. A failed decode gives plain white instead.
    if (backgroundImage.isValid())
        g.setTiledImageFill (backgroundImage, 0, 0, 1.0f);
    else
        g.setColour (juce::Colours::white);

    g.fillRect (0, 0, width, height);
}

void SteelTheme::paintHeaderBackground (juce::Graphics& g, int width, int height, int, juce::String const& title,
                                        juce::String const&, juce::Colour const&)
{
    g.setColour (juce::Colours::white);
    g.fillRect (0, 0, width, height);

    if (headerDrawable != nullptr)
        headerDrawable->drawWithin (g, juce::Rectangle<int> (120, 8, width - 118, 32).toFloat(),
                                    juce::RectanglePlacement::stretchToFit, 0.8f);

    g.setColour (juce::Colours::black);
    g.setFont (titleFont);
    g.drawText (title, 120, 4, width - 200, 30, juce::Justification::left, true);
}

float SteelTheme::getTitleWidth (juce::String const& title)
{
    // Measures with the same font that paintHeaderBackground draws with, so callers lay out
    // against the real title width.
    return titleFont.getStringWidthFloat (title);
}

float SteelTheme::getDefaultCurveThickness()
{
    return 1.0f;
}

void SteelTheme::getActiveBandCurveColours (juce::Colour base, juce::Colour& line, juce::Colour& fill)
{
    // A transparent fill leaves the active band as a line only.
    line = base;
    fill = juce::Colours::transparentBlack;
}
