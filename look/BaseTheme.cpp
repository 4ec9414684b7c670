#include "look/BaseTheme.h"

juce::Colour BaseTheme::getShadowColour()
{
    return juce::Colours::transparentBlack;
}

float BaseTheme::getFontScaling()
{
    return 1.0f;
}

juce::Colour BaseTheme::getBaseColour (juce::Colour colour, bool focused, bool hovered, bool pressed)
{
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
