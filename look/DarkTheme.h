#pragma once

#include "look/BaseTheme.h"

/** The look of the whole plug-in: a dark grey palette with a yellow-orange accent, Roboto in place of
    the default sans-serif font, icon-font glyphs on scrollbar buttons, toggle buttons without text and
    window buttons, and softly shaded controls.

    One instance per process is shared by every editor and installed as JUCE's default look-and-feel
    while an editor is open. Colours taken from the widget being drawn are read with
    juce::Component::findColour (the widget's own setting wins); colours taken from the theme come from
    its own table, whatever the widget has set.

    Threading: message thread only. It holds no state that changes after construction.
*/
class DarkTheme : public BaseTheme
{
public:
    /** Sets the members and fills the colour table (palette first, then the derived values). */
    DarkTheme();
    ~DarkTheme() override;

    /** Multiplies the text heights that the theme chooses. */
    float fontScaling = 1.0f;

    /** The header title's font: default typeface, bold, 24 × fontScaling. */
    juce::Font titleFont;

    /** The tab shape behind the header title. */
    juce::Path titleTabPath;

    //==============================================================================
    /** @internal */
    bool areScrollbarButtonsVisible() override;
    /** @internal */
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    /** @internal */
    int getDefaultScrollbarWidth() override;
    /** Roboto (Regular, or Bold for a bold style) for the default sans-serif font and for the macOS and
        Windows interface fonts the program names ("Lucida Grande", "Segoe UI"); JUCE's choice otherwise.
        While the user-interface language (global property 4) is Chinese or Japanese, those fonts use a
        CJK-capable system typeface instead, when one is installed (see velmo::look::getCjkTypeface). */
    juce::Typeface::Ptr getTypefaceForFont (juce::Font const&) override;

    /** @internal */
    void drawButtonBackground (juce::Graphics&, juce::Button&, juce::Colour const& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** @internal */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    /** @internal */
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, juce::String const& textToShow) override;
    /** @internal */
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    /** @internal */
    juce::Font getPopupMenuFont() override;
    /** @internal */
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    /** @internal */
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, juce::String const& itemText) override;
    /** @internal */
    int getDefaultMenuBarHeight() override;
    /** @internal */
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, juce::String const& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;
    /** @internal */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    /** @internal */
    juce::Font getLabelFont (juce::Label&) override;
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
    int getSliderThumbRadius (juce::Slider&) override;
    /** @internal */
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW, juce::Image const* icon,
                                     bool drawTitleTextOnLeft) override;
    /** An IconButton with a glyph for the minimise (1), maximise (2) and close (4) buttons, none for any
        other type; the caller owns it. */
    juce::Button* createDocumentWindowButton (int buttonType) override;
    /** JUCE's message box with its icon whole, at the top left of the column that the box keeps free
        for it left of the text (JUCE's own drawing lets it run off the box's left and top edges). */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, juce::Rectangle<int> const& textArea,
                       juce::TextLayout&) override;
    /** @internal */
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, juce::String const& text,
                                    juce::Justification const& position, juce::GroupComponent&) override;
    /** @internal */
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    /** @internal */
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, juce::String const& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    /** @internal */
    void paintToolbarBackground (juce::Graphics&, int width, int height, juce::Toolbar&) override;

    //==============================================================================
    /** A dark vertical gradient, flat in the upper half. */
    void paintBackground (juce::Graphics& g, int width, int height) override;
    /** The header bar with the light title tab, the title and (when given) the track name and marker. */
    void paintHeaderBackground (juce::Graphics& g, int width, int height, int textRight,
                                juce::String const& title, juce::String const& subtitle,
                                juce::Colour const& markerColour) override;
    /** 0x32000000. */
    juce::Colour getShadowColour() override;
    /** The title's width in titleFont. */
    float getTitleWidth (juce::String const& title) override;
    /** fontScaling. */
    float getFontScaling() override;
    /** 1.5. */
    float getDefaultCurveThickness() override;
    /** line = base with alpha × 0.5, fill = base with alpha × 0.2. */
    void getActiveBandCurveColours (juce::Colour base, juce::Colour& line, juce::Colour& fill) override;

    /** The shading gradient of a colour between two heights (both truncated to integers): brightness × k
        at y1 to brightness × 1/k at y2, with k = min(1.2, 1 + y2/160), so bigger controls get a
        stronger gradient.
    */
    static juce::ColourGradient getShadingGradient (juce::Colour colour, float y1, float y2);

private:
    juce::Typeface::Ptr robotoRegular, robotoBold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkTheme)
};
