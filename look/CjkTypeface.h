#pragma once

#include "framework/model/UILanguage.h"

#include <juce_graphics/juce_graphics.h>

/** A system typeface for Chinese and Japanese text.

    The theme's own typeface (Roboto) has no CJK glyphs, so with a Chinese or Japanese user
    interface the theme draws its text with a CJK-capable typeface installed on the system, when
    there is one (Noto Sans CJK, Source Han Sans, WenQuanYi, IPA, Droid Sans Fallback, AR PL ...).
    Such fonts mostly come as font collections (.ttc), which JUCE's own font list leaves out, so
    the font folders are searched here by file name and the chosen file is loaded from memory.

    Threading: message thread only (fonts are chosen while painting).
*/
namespace velmo::look
{
/** True for the languages whose text needs a CJK typeface. */
bool needsCjkTypeface (velmo::editing::UILanguage language) noexcept;

/** The CJK font files in the folders (searched recursively), best first for the language: the
    file name decides (a pan-CJK family first, then the families for the language, then general
    fallbacks); a bold file before a regular one when bold is asked for, and the other way round.
*/
juce::Array<juce::File> findCjkFontFiles (velmo::editing::UILanguage language, bool bold, juce::StringArray const& folders);

/** The folders fonts are searched in: the system's and the user's font folders. */
juce::StringArray getDefaultFontFolders();

/** The typeface for CJK text in a language, loaded once per language and weight from the best
    file of the font folders; null when the language needs none or no usable file exists.
*/
juce::Typeface::Ptr getCjkTypeface (velmo::editing::UILanguage language, bool bold);

/** Replaces the folders searched and forgets the typefaces loaded so far (tests). An empty list
    goes back to the default folders.
*/
void setCjkFontFolders (juce::StringArray const& folders);
} // namespace velmo::look
