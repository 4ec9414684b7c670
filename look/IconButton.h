#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program's push button: a juce::TextButton that shows a picture instead of, or beside, its text.

    The picture is the first of: a bitmap image, a vector drawing (recoloured to the button's text
    colour, every opaque black becoming that colour), or a glyph of the icon font, all scaled to the
    button's height less a margin. Options (flags): the text drawn right of the picture, no background
    with a picture coloured by the button state (window title-bar buttons), and a drop-down zone at the
    right end whose presses go to a listener instead of clicking the button.

    Threading: message thread only.
*/
class IconButton : public juce::TextButton
{
public:
    /** Bits of IconButton::flags. Bit 1 is set by the constructor and tested by nothing. */
    enum Flags
    {
        ShowText     = 2,  /**< Draw the button text right of the picture when there is room. */
        NoBackground = 4,  /**< Draw no background; colour the picture by the button state. */
        DropDown     = 8   /**< Reserve a zone of width height/2 at the right end with a down arrow. */
    };

    /** Receives presses in the drop-down zone of a button that has the DropDown flag. */
    class DropDownListener
    {
    public:
        virtual ~DropDownListener() = default;

        /** Called on the message thread when the drop-down zone of the button is pressed. */
        virtual void dropDownClicked (IconButton* button) = 0;
    };

    /** Makes a button with a component name (also its first text) and a tooltip. */
    IconButton (juce::String const& name, juce::String const& toolTip);
    ~IconButton() override;

    /** Sets the icon-font glyph (the UTF-8 text of one of FontAwesomeIcons, as a juce::String) and repaints. */
    void setIcon (juce::String const& glyph);

    /** Sets the icon-font glyph from one of the FontAwesomeIcons constants and repaints. */
    void setIcon (const char* glyphUtf8);

    /** Takes ownership of a vector picture, deletes the previous one and repaints. */
    void setDrawable (std::unique_ptr<juce::Drawable> newDrawable);

    /** Font of the glyph and the drop-down arrow; its height is set at each paint. */
    juce::Font iconFont;

    /** Font of the button text when it is shown beside the picture. */
    juce::Font textFont;

    /** Margin above and below the picture, as a fraction of the button height. */
    float marginFactor = 0.25f;

    /** Bitmap picture; first choice when valid. */
    juce::Image image;

    /** Vector picture; second choice. */
    std::unique_ptr<juce::Drawable> drawable;

    /** Icon-font glyph; third choice. */
    juce::String icon;

    /** Display and behaviour bits (see Flags); written directly, no repaint. */
    int flags = 1;

    /** Receiver of drop-down presses; not owned. Written directly. */
    DropDownListener* dropDownListener = nullptr;

    /** @internal */
    void mouseDown (juce::MouseEvent const&) override;
    /** @internal */
    void mouseUp (juce::MouseEvent const&) override;
    /** @internal */
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool isInDropDownZone (int x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
