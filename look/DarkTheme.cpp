/*
 * Implements the program's dark theme. The constructor stores a five-colour palette, then derives
 * from it the JUCE and widget colours it sets; it also builds the title-tab path and loads the
 * bundled Roboto typefaces. The overrides draw scrollbars, menus, document-window title bars and
 * buttons, alert boxes, and the editor's background and header, reading colours through findColour
 * so a component's own setting wins. Typeface lookup replaces the default sans-serif and two other
 * systems' interface fonts with Roboto, or with a CJK system typeface when the user-interface
 * language property asks for Chinese or Japanese. fontScaling multiplies the heights of the fonts
 * the theme builds.
 */
#include "look/DarkTheme.h"

#include "framework/model/EditingCore.h"
#include "look/CjkTypeface.h"
#include "look/FontAwesome.h"
#include "look/IconButton.h"

#include <BinaryData.h>

namespace
{
    const juce::Colour darkControl     (0xffc3c6cc);
    const juce::Colour darkAccent      (0xffeeac18);
    const juce::Colour darkBackground  (0xff454954);
    const juce::Colour darkDarkBackground (0xff16161c);

    /** The colour of the subtitle (the host's track name) and of its default marker. */
    const juce::Colour subtitleColour (0xffffde6f);

    /** True when a font style names a bold weight ("Bold", "Bold Italic", "semi bold"...). */
    bool isBoldStyle (juce::String const& style)
    {
        // Splitting on space, hyphen and underscore gives whole-word, case-insensitive matching:
        // "Semi-Bold" yields semi and bold and matches, while "Boldface" does not.
        auto words = juce::StringArray::fromTokens (style, " -_", "");
        return words.contains ("bold", true);
    }

    /** Typeface names that the program asks for but that only exist on other systems. */
    bool isForeignInterfaceFont (juce::String const& name)
    {
        // These are exact, case-sensitive names; any other typeface name goes to JUCE's default
        // lookup.
        return name == "Lucida Grande" || name == "Segoe UI";
    }
}

DarkTheme::DarkTheme()
{
    // fontScaling is read once here, so a later change does not resize the title font.
    // getTitleWidth measures with this same font, so the measured width matches the drawn title.
    titleFont = juce::Font (24.0f * fontScaling, juce::Font::bold);
    // The tab is a 112 × 40 shape: a rectangle 96 wide whose right side narrows to a point at
    // (112, 20), the middle of its height.
    titleTabPath.startNewSubPath (0.0f, 40.0f);
    titleTabPath.lineTo (96.0f, 40.0f);
    titleTabPath.lineTo (112.0f, 20.0f);
    titleTabPath.lineTo (96.0f, 0.0f);
    titleTabPath.lineTo (0.0f, 0.0f);
    titleTabPath.closeSubPath();

    // Both typefaces are created from the bundled font data. getTypefaceForFont falls back to
    // JUCE's lookup when the one it needs is null.
    robotoRegular = juce::Typeface::createSystemTypefaceFor (BinaryData::resource_RobotoRegular_ttf,
                                                             (size_t) BinaryData::resource_RobotoRegular_ttfSize);
    robotoBold = juce::Typeface::createSystemTypefaceFor (BinaryData::resource_RobotoBold_ttf,
                                                          (size_t) BinaryData::resource_RobotoBold_ttfSize);

    // The palette first: the values below are derived from it now, once.
    setColour (controlColourId, darkControl);
    setColour (controlTextColourId, juce::Colours::black);
    setColour (accentColourId, darkAccent);
    setColour (backgroundColourId, darkBackground);
    setColour (darkBackgroundColourId, darkDarkBackground);

    // The palette is read back through findColour rather than the constants, so the colours
    // derived below follow what the palette holds at this point.
    auto control = findColour (controlColourId);
    auto accent = findColour (accentColourId);
    auto background = findColour (backgroundColourId);
    auto darkBack = findColour (darkBackgroundColourId);
    auto white = juce::Colours::white;

    setColour (juce::Label::textColourId, white);
    setColour (juce::Label::backgroundWhenEditingColourId, control);
    setColour (juce::Label::textWhenEditingColourId, juce::Colours::black);

    setColour (juce::Slider::thumbColourId, control);
    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::Slider::textBoxHighlightColourId, accent);
    setColour (juce::Slider::textBoxBackgroundColourId, control);
    // Keeps the control's hue. An opaque control colour gives an outline at alpha 0.2.
    setColour (juce::Slider::textBoxOutlineColourId, control.withMultipliedAlpha (0.2f));

    setColour (juce::TextButton::buttonColourId, control);
    setColour (juce::TextButton::buttonOnColourId, accent);

    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    // An alpha of 0x1a is about a tenth, so a drawable button's on state shows as a faint white
    // wash over its background.
    setColour (juce::DrawableButton::backgroundOnColourId, white.withAlpha ((juce::uint8) 0x1a));
    setColour (juce::DrawableButton::textColourId, white);
    setColour (juce::DrawableButton::textColourOnId, white);

    setColour (juce::TextEditor::backgroundColourId, control);
    setColour (juce::TextEditor::highlightColourId, accent);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);

    setColour (juce::ComboBox::buttonColourId, accent);
    setColour (juce::ComboBox::backgroundColourId, control);

    setColour (juce::ListBox::backgroundColourId, darkBack);
    setColour (juce::ListBox::textColourId, white);

    setColour (juce::ToggleButton::textColourId, white);

    setColour (juce::GroupComponent::outlineColourId, juce::Colour (0x10ffffff));
    setColour (juce::GroupComponent::textColourId, white);

    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::PopupMenu::headerTextColourId, white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour (juce::PopupMenu::backgroundColourId, background.darker (0.4f));
    setColour (juce::PopupMenu::textColourId, white);

    setColour (juce::Toolbar::backgroundColourId, control);
    setColour (juce::Toolbar::buttonMouseOverBackgroundColourId, accent.withAlpha ((juce::uint8) 0x99));
    setColour (juce::Toolbar::buttonMouseDownBackgroundColourId, accent);

    setColour (juce::AlertWindow::backgroundColourId, background);
    setColour (juce::AlertWindow::textColourId, white);

    setColour (juce::DocumentWindow::textColourId, white);

    setColour (juce::ProgressBar::backgroundColourId, background);
    setColour (juce::ProgressBar::foregroundColourId, accent);

    setColour (juce::TreeView::backgroundColourId, darkBack);
    setColour (juce::TreeView::linesColourId, control);
    setColour (juce::TreeView::dragAndDropIndicatorColourId, accent);
    setColour (juce::TreeView::selectedItemBackgroundColourId, accent);

    setColour (juce::TabbedButtonBar::tabOutlineColourId, background.withMultipliedBrightness (0.8f));
    setColour (juce::TabbedButtonBar::tabTextColourId, white);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, accent);
    setColour (juce::TabbedButtonBar::frontTextColourId, accent);

    setColour (juce::PropertyComponent::backgroundColourId, background);
    setColour (juce::PropertyComponent::labelTextColourId, white);

    setColour (axisTextColourId, control);
    setColour (axisMarkerColourId, control);

    setColour (curveEditorBackgroundColourId, juce::Colour (0xff232429));
    setColour (curveEditorGridColourId, white.withBrightness (0.3f));
    setColour (curveEditorOutlineColourId, white.withBrightness (0.3f));
    setColour (curveEditorHandleTextColourId, white);

    setColour (equalizerSumCurveColourId, white);
    // The fill under the sum curve is the accent at an alpha of 0x26, about 15%, so grid lines
    // stay visible through it.
    setColour (equalizerSumCurveFillColourId, accent.withAlpha ((juce::uint8) 0x26));

    setColour (juce::ScrollBar::backgroundColourId, white.withAlpha ((juce::uint8) 0x26));
    setColour (juce::ScrollBar::thumbColourId, darkControl);

    setColour (juce::ResizableWindow::backgroundColourId, background.darker (0.1f));
}

DarkTheme::~DarkTheme() = default;

juce::ColourGradient DarkTheme::getShadingGradient (juce::Colour colour, float y1, float y2)
{
    // Both edges are truncated to whole pixels. The brightness factor grows with the bottom edge
    // and is capped at 1.2: bottom 16 gives k = 1.1, and a bottom of 32 or more gives 1.2. The top
    // is brightened by k and the bottom darkened by 1/k.
    auto top = (float) (int) y1;
    auto bottom = (float) (int) y2;
    auto k = juce::jmin (1.2f, 1.0f + bottom / 160.0f);

    return juce::ColourGradient (colour.withMultipliedBrightness (k), 0.0f, top,
                                 colour.withMultipliedBrightness (1.0f / k), 0.0f, bottom, false);
}

//==============================================================================
bool DarkTheme::areScrollbarButtonsVisible()
{
    return true;
}

int DarkTheme::getDefaultScrollbarWidth()
{
    return 20;
}

void DarkTheme::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int width, int height, int buttonDirection,
                                     bool, bool isMouseOverButton, bool isButtonDown)
{
    // d is both the inset and the shrink, 1.2 when hovered or pressed and 0.7 otherwise. For
    // example, a 20 × 20 button at rest is filled from (0.35, 0.35) with size 19.3.
    auto d = (isMouseOverButton || isButtonDown) ? 1.2f : 0.7f;
    auto colour = getBaseColour (findColour (controlColourId), false, isMouseOverButton, isButtonDown);

    g.setGradientFill (getShadingGradient (colour, d * 0.5f, (float) height - d));
    g.fillRect (d * 0.5f, d * 0.5f, (float) width - d, (float) height - d);

    const char* glyph = nullptr;

    // Directions 0 to 3 are up, right, down and left. Any other value leaves glyph null, so only
    // the shaded body is drawn.
    switch (buttonDirection)
    {
        case 0: glyph = FontAwesomeIcons::CARET_UP; break;
        case 1: glyph = FontAwesomeIcons::CARET_RIGHT; break;
        case 2: glyph = FontAwesomeIcons::CARET_DOWN; break;
        case 3: glyph = FontAwesomeIcons::CARET_LEFT; break;
        default: break;
    }

    if (glyph == nullptr)
        return;

    g.setColour (findColour (controlTextColourId));
    // The glyph height is 76% of the button height, about 15.2 for a 20-pixel button.
    g.setFont (FontAwesomeIcons::getFont (0.76f * (float) height));
    g.drawText (FontAwesomeIcons::iconText (glyph), 0, 0, width, height, juce::Justification::centred, false);
}

void DarkTheme::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                               bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                               bool isMouseOver, bool isMouseDown)
{
    g.setColour (scrollbar.findColour (juce::ScrollBar::backgroundColourId));
    g.fillRect (x, y, width, height);

    auto thumbColour = scrollbar.findColour (juce::ScrollBar::thumbColourId);

    // Doubling the alpha strengthens a translucent thumb under the mouse; an opaque thumb looks
    // the same.
    if (isMouseOver || isMouseDown)
        thumbColour = thumbColour.withMultipliedAlpha (2.0f);

    // A thumb shorter than 10 is drawn as if it were 10 long, then 4 is trimmed from each end. For
    // example, thumbSize 30 gives length 22 and thumbSize 5 gives 2.
    auto length = juce::jmax (thumbSize, 10) - 8;
    g.setColour (thumbColour);

    // Across the bar the inset is 4 on the near side and 5 on the far side, which leaves the thumb
    // width - 9 thick.
    if (isScrollbarVertical)
        g.fillRect (x + 4, thumbStartPosition + 4, width - 9, length);
    else
        g.fillRect (thumbStartPosition + 4, y + 4, length, height - 9);
}

//==============================================================================
juce::Typeface::Ptr DarkTheme::getTypefaceForFont (juce::Font const& font)
{
    auto name = font.getTypefaceName();

    // Only the default sans-serif name and the two foreign interface names are replaced; any other
    // named typeface goes straight to JUCE.
    if (name == juce::Font::getDefaultSansSerifFontName() || isForeignInterfaceFont (name))
    {
        auto const bold = isBoldStyle (font.getTypefaceStyle());

        // Roboto has no Chinese or Japanese glyphs: such texts would come out as boxes.
        auto const language = velmo::editing::properties::_gPropertiesContainer.getProperty<velmo::editing::UILanguage> (
            velmo::editing::properties::uiLanguagePropertyId, velmo::editing::UILanguage::english);

        // The language property is read on each call. When no CJK typeface is found for the
        // language, the text falls through to Roboto.
        if (velmo::look::needsCjkTypeface (language))
            if (auto cjk = velmo::look::getCjkTypeface (language, bold))
                return cjk;

        // The weight comes from the style words only, so "Bold Italic" gets Roboto Bold, which is
        // upright.
        auto typeface = bold ? robotoBold : robotoRegular;

        if (typeface != nullptr)
            return typeface;
    }

    return juce::LookAndFeel::getTypefaceForFont (font);
}

//==============================================================================
void DarkTheme::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

void DarkTheme::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

juce::Font DarkTheme::getPopupMenuFont()
{
    // The font asks for Lucida Grande by name; getTypefaceForFont treats that name as foreign and
    // maps it to Roboto or a CJK face.
    return juce::Font ("Lucida Grande", 15.0f * fontScaling, juce::Font::plain);
}

juce::Font DarkTheme::getMenuBarFont (juce::MenuBarComponent&, int, juce::String const&)
{
    return getPopupMenuFont();
}

int DarkTheme::getDefaultMenuBarHeight()
{
    return 24;
}

void DarkTheme::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, juce::String const& itemText,
                                 bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& menuBar)
{
    // A disabled bar draws every item at half alpha with no highlight, even the item under the
    // mouse.
    if (! menuBar.isEnabled())
    {
        g.setColour (menuBar.findColour (juce::PopupMenu::textColourId).withMultipliedAlpha (0.5f));
    }
    else if (isMouseOverItem || isMenuOpen)
    {
        g.fillAll (menuBar.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour (menuBar.findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (menuBar.findColour (juce::PopupMenu::textColourId));
    }

    // Item text takes its font through getMenuBarFont, so an override of that method also changes
    // the items.
    g.setFont (getMenuBarFont (menuBar, itemIndex, itemText));
    g.drawText (itemText, 0, 0, width, height, juce::Justification::centred, true);
}

juce::Font DarkTheme::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // The label's own font is scaled on each call, so the font stored in the label keeps its
    // unscaled height.
    return font.withHeight (font.getHeight() * fontScaling);
}

//==============================================================================
void DarkTheme::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                            int titleSpaceX, int titleSpaceW, juce::Image const* icon,
                                            bool drawTitleTextOnLeft)
{
    g.fillAll (window.getBackgroundColour());

    // The title text is 60% of the bar height, for example 18 for a 30-pixel bar before scaling.
    juce::Font font (0.6f * (float) h * fontScaling, juce::Font::plain);
    g.setFont (font);

    auto title = window.getName();
    auto textW = (int) std::ceil (font.getStringWidthFloat (title));
    auto hasIcon = icon != nullptr && icon->isValid();
    auto iconH = 0;
    auto iconW = 0;

    if (hasIcon)
    {
        iconH = (int) font.getHeight();
        // The icon keeps its aspect ratio at the font's height, plus 4 for the gap after it. For
        // example, a 32 × 16 icon at height 18 takes 32 × 18 / 16 + 4 = 40.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    textW = juce::jmin (titleSpaceW, textW + iconW);
    // Centring never starts left of the title space. For example, with w 400 and a 100-wide block,
    // x is 150 unless titleSpaceX is larger. The next check pulls the block back when it would
    // overrun the right end.
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (hasIcon)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW + 4;
        textW -= iconW;
    }

    auto colour = window.findColour (juce::DocumentWindow::textColourId);

    // An inactive window draws its title at alpha 0x99 and its icon at opacity 0.6.
    if (! window.isActiveWindow())
        colour = colour.withAlpha ((juce::uint8) 0x99);

    g.setColour (colour);
    g.drawText (title, textX, 0, textW, h, juce::Justification::centredLeft, true);
}

juce::Button* DarkTheme::createDocumentWindowButton (int buttonType)
{
    const char* name = nullptr;
    const char* glyph = nullptr;

    switch (buttonType)
    {
        case juce::DocumentWindow::minimiseButton: name = "minimize"; glyph = FontAwesomeIcons::MINUS; break;
        case juce::DocumentWindow::maximiseButton: name = "maximize"; glyph = FontAwesomeIcons::SQUARE_O; break;
        case juce::DocumentWindow::closeButton:    name = "close";    glyph = FontAwesomeIcons::REMOVE; break;
        // Other button types return null before any button is allocated.
        default: return nullptr;
    }

    // Returned as a raw new object, which the document window takes over as the caller of this
    // factory.
    auto* button = new IconButton (name, {});
    button->setIcon (FontAwesomeIcons::iconText (glyph));
    button->setColour (juce::TextButton::textColourOffId, findColour (controlColourId));
    button->setColour (juce::TextButton::textColourOnId, findColour (accentColourId));
    // The text colours were copied from the theme above, so a later palette change does not reach
    // buttons already made.
    button->flags = IconButton::NoBackground;
    return button;
}

void DarkTheme::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, juce::Rectangle<int> const& textArea,
                              juce::TextLayout& textLayout)
{
    // JUCE's alert window keeps this column free left of its text when the box has an icon.
    constexpr int iconColumn = 80;
    constexpr int iconTextGap = 16;

    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    auto const type = alert.getAlertType();
    auto textX = textArea.getX();

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // The icon is square: at most 64 (the column less the gap), no taller than the text area,
        // and never negative. For example, a 40-high text area gives a 40 × 40 icon.
        auto const size = juce::jmax (0, juce::jmin (iconColumn - iconTextGap, textArea.getHeight()));
        juce::Rectangle<float> area ((float) textArea.getX(), (float) textArea.getY(), (float) size, (float) size);

        // The shapes and colours of JUCE's own icons; the sign is cut out of the shape.
        juce::Path icon;
        juce::Colour colour;
        char sign;

        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0x55ff5555);
            sign = '!';
        }
        else
        {
            icon.addEllipse (area);
            colour = juce::Colour (type == juce::MessageBoxIconType::InfoIcon ? 0x605555ffu : 0x40b69900u);
            sign = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font (area.getHeight() * 0.9f, juce::Font::bold), juce::String::charToString (sign),
                              area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::centred, false);
        // Appends the sign's outlines to the shape. Switching to even-odd filling on the next line
        // is what turns them into holes instead of filled overlap.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (colour);
        g.fillPath (icon);

        // The text then starts 80 to the right of the text area's left edge, whatever size the
        // icon ended up.
        textX += iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The layout is drawn into the width that remains, from textX to the text area's right edge.
    textLayout.draw (g, juce::Rectangle<int> (textX, textArea.getY(), textArea.getRight() - textX, textArea.getHeight()).toFloat());

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The one-pixel border uses AlertWindow::outlineColourId, which this theme's constructor does
    // not set.
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

//==============================================================================
void DarkTheme::paintBackground (juce::Graphics& g, int width, int height)
{
    auto background = findColour (backgroundColourId);
    // The gradient starts halfway down, so the top half is flat at 75% brightness and the lower
    // half fades to 50%.
    g.setGradientFill (juce::ColourGradient (background.withMultipliedBrightness (0.75f), 0.0f, (float) height * 0.5f,
                                             background.withMultipliedBrightness (0.5f), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);
}

void DarkTheme::paintHeaderBackground (juce::Graphics& g, int width, int height, int textRight,
                                       juce::String const& title, juce::String const& subtitle,
                                       juce::Colour const& markerColour)
{
    auto background = findColour (backgroundColourId);
    auto h = (float) height;

    // The gradient runs vertically, with both points at x 288. The fill starts at x 96, so the tab
    // path drawn next covers the left part, and it stops one pixel short of the bottom, where the
    // separator goes.
    g.setGradientFill (juce::ColourGradient (background, 288.0f, 0.0f,
                                             background.withMultipliedBrightness (0.6f), 288.0f, h, false));
    g.fillRect (96, 0, width - 96, height - 1);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white, 64.0f, 0.0f,
                                             juce::Colours::white.withBrightness (0.8f), 64.0f, h, false));
    g.fillPath (titleTabPath);

    g.setColour (juce::Colours::white);
    g.setFont (titleFont);

    if (subtitle.isNotEmpty())
    {
        g.setFont (juce::Font (20.0f * fontScaling, juce::Font::bold));
        // With a subtitle, the title shrinks to 20 points, sits at the top, and is clipped at
        // textRight.
        g.drawText (title, 120, 2, textRight - 120, height - 6, juce::Justification::topLeft, true);

        // A small triangle pointing right, in the host's track colour, before the track name.
        auto tipY = h - 12.0f;
        juce::Path marker;
        marker.addTriangle (123.0f, tipY - 5.196f, 132.0f, tipY, 123.0f, tipY + 5.196f);
        // A host colour with zero alpha means none was given, so the subtitle colour is used
        // instead.
        g.setColour (markerColour.getAlpha() != 0 ? markerColour : subtitleColour);
        g.fillPath (marker);

        // The indent is 16 but no more than the room left of textRight; for example, textRight 130
        // gives 10.
        auto indent = juce::jmin (16, textRight - 120);
        g.setColour (subtitleColour);
        g.setFont (juce::Font (17.0f * fontScaling, juce::Font::plain));
        g.drawText (subtitle, 120 + indent, 2, textRight - 120 - indent, height - 6,
                    juce::Justification::bottomLeft, true);
    }
    else
    {
        // Without a subtitle, the title is centred vertically and may use the full width, ignoring
        // textRight.
        g.drawText (title, 120, 0, width - 120, height - 2, juce::Justification::centredLeft, true);
    }

    g.setColour (background.withMultipliedBrightness (0.9f));
    // Draws a one-pixel separator on the bottom row, which the gradient fill above left uncovered.
    g.fillRect (0, height - 1, width, 1);
}

juce::Colour DarkTheme::getShadowColour()
{
    return juce::Colour (0x32000000);
}

float DarkTheme::getTitleWidth (juce::String const& title)
{
    return titleFont.getStringWidthFloat (title);
}

float DarkTheme::getFontScaling()
{
    return fontScaling;
}

float DarkTheme::getDefaultCurveThickness()
{
    return 1.5f;
}

void DarkTheme::getActiveBandCurveColours (juce::Colour base, juce::Colour& line, juce::Colour& fill)
{
    // The line gets half and the fill a fifth of the base colour's alpha; an opaque base gives
    // alphas 0.5 and 0.2.
    line = base.withMultipliedAlpha (0.5f);
    fill = base.withMultipliedAlpha (0.2f);
}
