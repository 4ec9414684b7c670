/*
 * Tests the icon font constants and the embedded font behind them. Each named constant is three
 * bytes of UTF-8 that iconText turns into a single character. IconFontFace reads the embedded
 * font's character map through FreeType, so a glyph counts only if this font really draws it. The
 * icon list macro is expanded into a table so that every listed icon is checked against that map.
 * The last test pins the embedded file's size and checks that FontAwesome_ptr hands every caller
 * the same typeface.
 */
#include "look/FontAwesome.h"
#include "support/HeadlessGui.h"

#include <BinaryData.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <set>

namespace
{
    class FontAwesomeTest : public velmo::test::GuiTest {};

    /** Reads the character map of the embedded icon font with FreeType directly, so that no fallback
        font can stand in for a missing glyph. */
    class IconFontFace
    {
    public:
        IconFontFace()
        {
            FT_Init_FreeType (&library);
            FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (BinaryData::resource_FontAwesome_ttf),
                                BinaryData::resource_FontAwesome_ttfSize, 0, &face);
        }

        ~IconFontFace()
        {
            if (face != nullptr)
                FT_Done_Face (face);

            FT_Done_FreeType (library);
        }

        /** True when the font maps the character to a glyph with an outline. */
        bool draws (juce::juce_wchar character) const
        {
            if (face == nullptr)
                return false;

            // FreeType returns glyph index 0 for a character the font does not map.
            auto index = FT_Get_Char_Index (face, (FT_ULong) character);
            // FT_LOAD_NO_SCALE loads the outline in font units, which needs no character size to
            // be set; a glyph with zero outline points draws nothing and counts as missing.
            return index != 0 && FT_Load_Glyph (face, index, FT_LOAD_NO_SCALE) == 0
                && face->glyph->outline.n_points > 0;
        }

        // Public, so tests can check the load worked and read the family name.
        FT_Face face = nullptr;

    private:
        FT_Library library = nullptr;
    };

    struct NamedIcon
    {
        const char* name;
        const char* text;
        juce::juce_wchar codePoint;
    };
}

TEST_F (FontAwesomeTest, CaretDownIsThreeUtf8BytesAndNul)
{
    const unsigned char expected[] = { 0xef, 0x83, 0x97, 0x00 };
    // sizeof covers all four bytes, so the terminating NUL is compared too.
    EXPECT_EQ (0, std::memcmp (FontAwesomeIcons::CARET_DOWN, expected, sizeof (expected)));
}

TEST_F (FontAwesomeTest, NamesStandForTheirCodePoints)
{
    using namespace FontAwesomeIcons;
    // Several names share one code point, so different names here may map to the same value.
    const NamedIcon table[] = {
        { "CARET_UP", CARET_UP, 0xf0d8 },         { "CARET_RIGHT", CARET_RIGHT, 0xf0da },
        { "CARET_DOWN", CARET_DOWN, 0xf0d7 },     { "CARET_LEFT", CARET_LEFT, 0xf0d9 },
        { "POWER_OFF", POWER_OFF, 0xf011 },       { "REMOVE", REMOVE, 0xf00d },
        { "TIMES", TIMES, 0xf00d },               { "CLOSE", CLOSE, 0xf00d },
        { "MINUS", MINUS, 0xf068 },               { "SQUARE_O", SQUARE_O, 0xf096 },
        { "EYE", EYE, 0xf06e },                   { "CHEVRON_LEFT", CHEVRON_LEFT, 0xf053 },
        { "CHEVRON_RIGHT", CHEVRON_RIGHT, 0xf054 }, { "SEARCH", SEARCH, 0xf002 },
        { "ARROW_RIGHT", ARROW_RIGHT, 0xf061 },   { "ARROW_LEFT", ARROW_LEFT, 0xf060 },
        { "COG", COG, 0xf013 },                   { "GEAR", GEAR, 0xf013 },
        { "CNY", CNY, 0xf157 },                   { "JPY", JPY, 0xf157 },
        { "RMB", RMB, 0xf157 },                   { "YEN", YEN, 0xf157 },
        { "GLASS", GLASS, 0xf000 },               { "THUMB_TACK", THUMB_TACK, 0xf08d },
        { "PAINT_BRUSH", PAINT_BRUSH, 0xf1fc },   { "AREA_CHART", AREA_CHART, 0xf1fe },
        { "LINE_CHART", LINE_CHART, 0xf201 },     { "SNOWFLAKE_O", SNOWFLAKE_O, 0xf2dc },
    };

    for (auto& icon : table)
    {
        SCOPED_TRACE (icon.name);
        // Every constant is three bytes of text, and iconText must turn it into exactly one
        // character equal to the listed code point.
        EXPECT_EQ (3u, std::strlen (icon.text));

        auto text = FontAwesomeIcons::iconText (icon.text);
        ASSERT_EQ (1, text.length());
        EXPECT_EQ (icon.codePoint, text[0]);
    }

    EXPECT_STREQ (REMOVE, TIMES);
    EXPECT_STREQ (CNY, YEN);
}

TEST_F (FontAwesomeTest, EveryNamedGlyphIsDrawnByTheEmbeddedFont)
{
   #pragma push_macro ("LINUX")
   #undef LINUX
    // Each VELMO_ICON entry in the list becomes one row holding its stringised name and text; the
    // code point field is left 0 and unused.
    const NamedIcon all[] = {
       #define VELMO_ICON(name, utf8) { #name, utf8, 0 },
        VELMO_FONT_AWESOME_ICONS
       #undef VELMO_ICON
    };
   #pragma pop_macro ("LINUX")

    IconFontFace font;
    ASSERT_NE (nullptr, font.face);
    EXPECT_EQ (juce::String ("FontAwesome"), juce::String (font.face->family_name));

    std::set<juce::juce_wchar> codePoints;

    for (auto& icon : all)
    {
        SCOPED_TRACE (icon.name);
        auto text = FontAwesomeIcons::iconText (icon.text);
        ASSERT_EQ (1, text.length());
        EXPECT_GE (text[0], 0xf000);
        EXPECT_LE (text[0], 0xf2dc);
        EXPECT_TRUE (font.draws (text[0]));
        codePoints.insert (text[0]);
    }

    // The set keeps distinct code points only, so aliases that share a code point are counted
    // once.
    EXPECT_EQ (443u, codePoints.size());
}

TEST_F (FontAwesomeTest, TheCharacterMapCheckTellsMissingGlyphs)
{
    IconFontFace font;
    EXPECT_TRUE (font.draws (0xf0d7));
    EXPECT_FALSE (font.draws (0xf116));  // a gap in the font's range
    EXPECT_FALSE (font.draws (0xf2ff));
    // A plain letter is not in this font; with FreeType reading the file directly, no fallback
    // font can answer for it.
    EXPECT_FALSE (font.draws ('A'));
}

TEST_F (FontAwesomeTest, TypefaceIsTheEmbeddedIconFontSharedByEveryCaller)
{
    // Pins the embedded file, so a different font file fails here first.
    EXPECT_EQ (165548, BinaryData::resource_FontAwesome_ttfSize);

    auto first = FontAwesome_ptr();
    ASSERT_NE (nullptr, first.get());
    // Two calls yield the same typeface pointer, so one typeface is shared.
    EXPECT_EQ (first.get(), FontAwesome_ptr().get());
    EXPECT_EQ (juce::String ("FontAwesome"), first->getName());
}
