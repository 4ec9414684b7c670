#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's own look-and-feel base.

    Adds to JUCE's look-and-feel the drawing steps that only the program's own components need (editor
    background, header bar, curve-editor shadow, curve thickness and band colours, title width, font
    scale) and the program's colour ids beside JUCE's. Components reach these operations by casting
    their look-and-feel to BaseTheme at run time and leave the themed step out when the cast fails.
    Colours are read with juce::Component::findColour, so a component's own setting wins over its theme's.

    Each theme's constructor sets every id below; derived values are computed from the palette at
    construction time.

    Threading: message thread only, like every look-and-feel.
*/
class BaseTheme : public juce::LookAndFeel_V3
{
public:
    /** The palette every theme sets. */
    enum ColourIds
    {
        controlColourId        = 0x2001000,  /**< Base colour of controls. */
        controlTextColourId    = 0x2001001,  /**< Glyphs drawn on controls. */
        accentColourId         = 0x2001002,  /**< Value fills, highlights, on states. */
        backgroundColourId     = 0x2001003,  /**< Window, header and list background. */
        darkBackgroundColourId = 0x2001004   /**< Dark background (tree views). */
    };

    /** Ids of colours read by the plot widgets of the editor (Axis, CurveEditor, EqualizerCurveEditor).
        The themes set them here; each widget publishes the same values under its own ColourIds names.
    */
    enum WidgetColourIds
    {
        axisMarkerColourId                 = 0x2001100,  /**< Axis tick marks. */
        axisTextColourId                   = 0x2001101,  /**< Axis labels and title. */
        curveEditorBackgroundColourId      = 0x2001300,  /**< Curve-editor background. */
        curveEditorOutlineColourId         = 0x2001301,  /**< Curve-editor outline rectangle. */
        curveEditorGridColourId            = 0x2001302,  /**< Grid lines at the axes' markers. */
        curveEditorHandleTextColourId      = 0x2001303,  /**< Handle label text. */
        equalizerSumCurveColourId          = 0x2001400,  /**< Line of the default sum curve. */
        equalizerSumCurveFillColourId      = 0x2001401   /**< Fill under the sum curves. */
    };

    ~BaseTheme() override = default;

    /** Paints a whole editor or form background of the given size. */
    virtual void paintBackground (juce::Graphics& g, int width, int height) = 0;

    /** Paints the header bar of an editor.
        @param textRight    the left edge of the first control right of the title, less 16
        @param title        the header title
        @param subtitle     the host's track name (empty when there is none)
        @param markerColour the host's track colour (transparent black when there is none)
    */
    virtual void paintHeaderBackground (juce::Graphics& g, int width, int height, int textRight,
                                        juce::String const& title, juce::String const& subtitle,
                                        juce::Colour const& markerColour) = 0;

    /** The colour of the shadow that curve editors draw over their plot. */
    virtual juce::Colour getShadowColour();

    /** The width of a header title in the theme's title font. */
    virtual float getTitleWidth (juce::String const& title) = 0;

    /** The factor applied to the text heights the theme chooses. */
    virtual float getFontScaling();

    /** The stroke thickness of an equaliser's default sum curve. */
    virtual float getDefaultCurveThickness() = 0;

    /** The line and fill colour of the selected band's curve, from the band's base colour. */
    virtual void getActiveBandCurveColours (juce::Colour base, juce::Colour& line, juce::Colour& fill) = 0;

    /** The base text height of toggle-button labels and group-box captions. */
    float baseFontHeight = 14.0f;

    /** A component property that says the mouse, not the keyboard, is in use inside the component
        (the editor base sets it on itself at a click and clears it at a key press): focus inside a
        component so marked, or marked itself, shows no focus ring, which is for keyboard use.
    */
    static constexpr char const* focusFromMouseProperty = "focusFromMouse";

protected:
    /** Only the themes derived from it are ever made. */
    BaseTheme() = default;

    /** Base colour of a control in a state: saturation × 1.3 when focused, else × 0.9; then
        contrasting(0.2) when pressed or contrasting(0.1) when hovered.
    */
    static juce::Colour getBaseColour (juce::Colour colour, bool focused, bool hovered, bool pressed);

    /** True when the component or any of its parents is disabled. */
    static bool isDisabledInTree (juce::Component const& component);

    /** True when the component or a component inside it holds the keyboard focus. */
    static bool hasFocusWithin (juce::Component const& component);

    /** True when the component itself holds the keyboard focus and neither it nor any of its
        parents carries focusFromMouseProperty: whether its focus ring is drawn.
    */
    static bool showsFocusRing (juce::Component const& component);

    /** True for the slider styles that run left to right (linear horizontal, linear bar, two- and
        three-value horizontal). */
    static bool isHorizontalSliderStyle (juce::Slider::SliderStyle style);

    /** What every theme's tick box takes from the component's state. */
    struct TickBoxStyle
    {
        bool radio;             /**< A toggle button in a radio group: round, else square. */
        bool focused;           /**< The component or a component inside it has the focus. */
        float thickness;        /**< Outline: 0.4 disabled, 1.2 focused, hovered or pressed, else 0.7. */
        juce::Colour tick;      /**< The base colour of tickColour in this state, half alpha when disabled. */
    };

    /** The shape, outline thickness and tick colour of a tick box in a state. */
    static TickBoxStyle getTickBoxStyle (juce::Component& component, juce::Colour tickColour, bool isEnabled,
                                         bool isMouseOverButton, bool isButtonDown);

    /** Fills a rotary slider's value arc (start angle to the value's angle) and rest arc (on to the end
        angle) as rings of a circle with the given inner radius ratio. The value arc takes the slider's
        rotarySliderFillColourId, opaque while hovered and at alpha 0.7 otherwise, or 0x80808080 when
        disabled; the rest arc the given colour.
    */
    static void fillRotaryArcs (juce::Graphics& g, juce::Slider& slider, juce::Point<float> centre, float radius,
                                float startAngle, float angle, float endAngle, float innerRatio,
                                juce::Colour restColour, bool hovered, bool enabled);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseTheme)
};
