#pragma once

#include "look/BaseTheme.h"

#include <memory>

/** A light look: a tiled brushed-steel background, glossy glass-like and engraved (inset) shapes and an
    orange-brown accent. The About dialog owns one and draws itself and its children through it while
    the rest of the plug-in keeps the dark look; it implements the whole BaseTheme interface, so any
    editor component could use it.

    Threading: message thread only. No state changes after construction.
*/
class SteelTheme : public BaseTheme
{
public:
    /** Sets the colour table and decodes the steel texture and the header waves from the embedded data. */
    SteelTheme();
    ~SteelTheme() override;

    /** The header title's font: default typeface, bold, 24 (not scaled). */
    juce::Font titleFont;

    /** The tiled steel texture of the background. */
    juce::Image backgroundImage;

    /** The wave lines behind the header title; empty when the picture cannot be parsed. */
    std::unique_ptr<juce::Drawable> headerDrawable;

    //==============================================================================
    /** A glossy rounded rectangle tinted with a colour; nothing is drawn when the outline is not
        thinner than the rectangle's smaller side. */
    static void drawGlassRect (juce::Graphics&, float x, float y, float w, float h, float corner,
                               juce::Colour const& colour, float outline);

    /** A rounded rectangle that looks pressed in: dark edges at the top and left. */
    static void drawEngravedRect (juce::Graphics&, float x, float y, float w, float h, float corner,
                                  juce::Colour colour, float thickness);

    /** An ellipse that looks pressed in. */
    static void drawEngravedEllipse (juce::Graphics&, float x, float y, float w, float h,
                                     juce::Colour colour, float thickness);

    //==============================================================================
    /** Raised when up, engraved when pressed. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, juce::Colour const& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle, juce::Slider&) override;
    /** @internal */
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;
    /** @internal */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /** @internal */
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, juce::String const& text,
                                    juce::Justification const& position, juce::GroupComponent&) override;

    //==============================================================================
    /** Tiles the steel texture. */
    void paintBackground (juce::Graphics& g, int width, int height) override;
    /** White, the wave lines and the title in black; subtitle, marker and textRight are not used. */
    void paintHeaderBackground (juce::Graphics& g, int width, int height, int textRight,
                                juce::String const& title, juce::String const& subtitle,
                                juce::Colour const& markerColour) override;
    /** The title's width in titleFont. */
    float getTitleWidth (juce::String const& title) override;
    /** 1.0. */
    float getDefaultCurveThickness() override;
    /** line = base, fill = transparent black. */
    void getActiveBandCurveColours (juce::Colour base, juce::Colour& line, juce::Colour& fill) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SteelTheme)
};
