#pragma once

#include <juce_graphics/juce_graphics.h>

#include "look/FontAwesomeIconList.h"

/** The typeface made from the embedded icon font (family "FontAwesome").

    It is built from the font data on the first call, not by a static initialiser, so nothing can use it
    before it exists; it is then kept until the process exits. Holders share it by reference count.
    A character that the font lacks draws nothing.

    Threading: safe to call from any thread (the first call builds it once); draw on the message thread.
*/
juce::Typeface::Ptr FontAwesome_ptr();

/** The names of the icon font's glyphs.

    Each constant holds the NUL-terminated UTF-8 text (three bytes) of one character of the icon font, a
    code point in the private-use range U+F000 to U+F2DC. Several code points have two or more names
    (REMOVE, TIMES and CLOSE all name U+F00D). Turn a constant into a juce::String with iconText(): the
    juce::String constructor that takes a plain char pointer expects ASCII.
*/
namespace FontAwesomeIcons
{
    // JUCE defines LINUX as a macro on this platform, which would swallow the glyph of that name.
   #pragma push_macro ("LINUX")
   #undef LINUX
   #define VELMO_ICON(name, utf8) inline constexpr const char* name = utf8;
    VELMO_FONT_AWESOME_ICONS
   #undef VELMO_ICON
   #pragma pop_macro ("LINUX")

    /** The glyph as a juce::String (decoded from UTF-8). */
    inline juce::String iconText (const char* icon)    { return juce::String::fromUTF8 (icon); }

    /** A font of the given height in the icon typeface. */
    juce::Font getFont (float height);
}
