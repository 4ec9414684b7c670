/*
 * Holds the theme base's overridable defaults (no shadow, unscaled fonts) and the static helpers
 * that derived themes call while painting. The helpers turn a control's state into colours,
 * outline thickness and focus-ring decisions, and fill a rotary slider's two arcs. They keep no
 * state: each reads only its arguments and the component tree, so during a paint they can be
 * called in any order.
 */
#include "look/BaseTheme.h"

juce::Colour BaseTheme::getShadowColour()
{
    // Transparent black, so a theme that does not override this draws an invisible shadow.
    return juce::Colours::transparentBlack;
}

float BaseTheme::getFontScaling()
{
    return 1.0f;
}

juce::Colour BaseTheme::getBaseColour (juce::Colour colour, bool focused, bool hovered, bool pressed)
{
    // Saturation is scaled before the state is applied. For example, a colour at saturation 0.5
    // becomes 0.65 when focused and 0.45 otherwise. Pressed wins over hovered because it is tested
    // first.
    auto base = colour.withMultipliedSaturation (focused ? 1.3f : 0.9f);

    if (pressed)
        return base.contrasting (0.2f);

    if (hovered)
        return base.contrasting (0.1f);

    return base;
}

bool BaseTheme::isDisabledInTree (juce::Component const& component)
{
    return ! component.isEnabled();  // JUCE's test already includes every parent
}

bool BaseTheme::hasFocusWithin (juce::Component const& component)
{
    return component.hasKeyboardFocus (true);
}

bool BaseTheme::showsFocusRing (juce::Component const& component)
{
    // Only the component that holds the focus itself draws a ring. Focus held only by a child
    // returns false here, unlike hasFocusWithin.
    if (! component.hasKeyboardFocus (false))
        return false;

    // Walks up to the top-level component, so a mouse mark on any ancestor hides the ring. A
    // missing property reads as a void var, which casts to false.
    for (auto const* c = &component; c != nullptr; c = c->getParentComponent())
        if ((bool) c->getProperties()[focusFromMouseProperty])
            return false;

    return true;
}

bool BaseTheme::isHorizontalSliderStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
        || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

BaseTheme::TickBoxStyle BaseTheme::getTickBoxStyle (juce::Component& component, juce::Colour tickColour, bool isEnabled,
                                                    bool isMouseOverButton, bool isButtonDown)
{
    auto* toggle = dynamic_cast<juce::ToggleButton*> (&component);

    TickBoxStyle style;
    // A radio group id of 0 means no group, so only a positive id gives a round box. A component
    // that is not a toggle button is always square.
    style.radio = toggle != nullptr && toggle->getRadioGroupId() > 0;
    style.focused = hasFocusWithin (component);
    // Disabled comes before focus and hover, so a disabled box that has focus still gets 0.4.
    style.thickness = ! isEnabled ? 0.4f : ((style.focused || isMouseOverButton || isButtonDown) ? 1.2f : 0.7f);
    style.tick = getBaseColour (tickColour, style.focused, isMouseOverButton, isButtonDown);

    if (! isEnabled)
        style.tick = style.tick.withMultipliedAlpha (0.5f);

    return style;
}

void BaseTheme::fillRotaryArcs (juce::Graphics& g, juce::Slider& slider, juce::Point<float> centre, float radius,
                                float startAngle, float angle, float endAngle, float innerRatio,
                                juce::Colour restColour, bool hovered, bool enabled)
{
    // A zero or negative radius would give an empty or inverted circle, so nothing is drawn.
    if (radius <= 0.0f)
        return;

    auto circle = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);

    juce::Path value;
    // The value arc ends at the angle where the rest arc begins, so the two cover the track from
    // startAngle to endAngle without overlapping.
    value.addPieSegment (circle, startAngle, angle, innerRatio);
    g.setColour (enabled ? slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha (hovered ? 1.0f : 0.7f)
                         : juce::Colour (0x80808080));
    g.fillPath (value);

    juce::Path rest;
    rest.addPieSegment (circle, angle, endAngle, innerRatio);
    g.setColour (restColour);
    g.fillPath (rest);
}
