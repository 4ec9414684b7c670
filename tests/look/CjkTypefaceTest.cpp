/*
 * Tests how CJK typefaces are chosen. The checks cover which UI languages need one, how font files
 * found in a list of folders are ranked by language and weight, and that files which cannot be
 * loaded give no typeface. Where a real CJK font is installed, the dark theme must switch to it
 * for those languages. The UI language is a global property, so ScopedLanguage sets and restores
 * it and clears JUCE's typeface cache both times, which makes typefaces be resolved again for the
 * new language. FontFolder lays out empty files named like common font files, so ranking can be
 * tested without real fonts.
 */
#include "framework/model/EditingCore.h"
#include "look/CjkTypeface.h"
#include "look/DarkTheme.h"
#include "support/HeadlessGui.h"
#include "support/UniqueTempFolder.h"

using velmo::editing::UILanguage;

namespace
{
    auto& globalProperties = velmo::editing::properties::_gPropertiesContainer;
    constexpr int globalLanguageId = velmo::editing::properties::uiLanguagePropertyId;

    /** Sets the global UI language for the scope. */
    struct ScopedLanguage
    {
        // Keeps the previous value so that the destructor can put it back.
        explicit ScopedLanguage (UILanguage language)
            : saved (globalProperties.getProperty (globalLanguageId))
        {
            globalProperties.setProperty (globalLanguageId, Variant (language), false);
            juce::Typeface::clearTypefaceCache();
        }

        ~ScopedLanguage()
        {
            // If nothing was saved, English is set instead of an empty value.
            globalProperties.setProperty (globalLanguageId, saved.isEmpty() ? Variant (UILanguage::english) : saved, false);
            juce::Typeface::clearTypefaceCache();
        }

        Variant saved;
    };

    /** A folder of empty files with font names. */
    struct FontFolder
    {
        FontFolder()
            : root (velmo::test::uniqueTempFolder ("velmo-cjk-fonts"))
        {
            // The DejaVu file and the text file never appear in any of the rankings below, so the
            // search must leave them out.
            for (auto const* name : { "truetype/dejavu/DejaVuSans.ttf", "opentype/noto/NotoSansCJK-Bold.ttc",
                                      "opentype/noto/NotoSansCJK-Regular.ttc", "truetype/wqy/wqy-microhei.ttc",
                                      "truetype/wqy/wqy-zenhei.ttc", "opentype/ipafont/ipag.ttf",
                                      "truetype/droid/DroidSansFallbackFull.ttf", "misc/wqy-microhei.txt" })
            {
                auto file = root.getChildFile (name);
                file.getParentDirectory().createDirectory();
                file.create();
            }
        }

        ~FontFolder() { root.deleteRecursively(); }

        // Reduces found files to bare file names so that a ranking can be compared as a list.
        juce::StringArray names (juce::Array<juce::File> const& files) const
        {
            juce::StringArray result;
            for (auto const& file : files)
                result.add (file.getFileName());
            return result;
        }

        juce::File root;
    };

    /** The folder of an installed CJK font, or an empty string. */
    juce::String findInstalledCjkFolder()
    {
        // Searches the default font folders for Simplified Chinese and skips zero-size files,
        // returning the folder of the first file that has content.
        for (auto const& file : velmo::look::findCjkFontFiles (UILanguage::simplifiedChinese, false, velmo::look::getDefaultFontFolders()))
            if (file.getSize() > 0)
                return file.getParentDirectory().getFullPathName();
        return {};
    }
}

TEST (CjkTypeface, OnlyChineseAndJapaneseNeedIt)
{
    for (int i = 0; i < velmo::editing::numUILanguages; ++i)
    {
        auto const language = (UILanguage) i;
        auto const expected = language == UILanguage::simplifiedChinese || language == UILanguage::traditionalChinese
                           || language == UILanguage::japanese;
        EXPECT_EQ (velmo::look::needsCjkTypeface (language), expected) << i;

        if (! expected)
        {
            // A language that needs no CJK typeface must get none.
            EXPECT_EQ (velmo::look::getCjkTypeface (language, false), nullptr);
        }
    }
}

TEST (CjkTypeface, FontFilesAreRankedByFamilyThenWeight)
{
    FontFolder fonts;
    // The relative path and the missing folder must be tolerated and add nothing to the results.
    juce::StringArray const folders { fonts.root.getFullPathName(), "relative/folder", "/no/such/folder" };

    // For Chinese the Noto files come first, regular before bold when bold is not asked for. The
    // two wqy files follow, and Droid comes last.
    EXPECT_EQ (fonts.names (velmo::look::findCjkFontFiles (UILanguage::simplifiedChinese, false, folders)),
               (juce::StringArray { "NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", "wqy-microhei.ttc", "wqy-zenhei.ttc",
                                    "DroidSansFallbackFull.ttf" }));
    // Asking for bold swaps only the two Noto files.
    EXPECT_EQ (fonts.names (velmo::look::findCjkFontFiles (UILanguage::traditionalChinese, true, folders)),
               (juce::StringArray { "NotoSansCJK-Bold.ttc", "NotoSansCJK-Regular.ttc", "wqy-microhei.ttc", "wqy-zenhei.ttc",
                                    "DroidSansFallbackFull.ttf" }));
    // Japanese puts the IPA file and Droid ahead of the wqy files.
    EXPECT_EQ (fonts.names (velmo::look::findCjkFontFiles (UILanguage::japanese, false, folders)),
               (juce::StringArray { "NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", "ipag.ttf", "DroidSansFallbackFull.ttf",
                                    "wqy-microhei.ttc", "wqy-zenhei.ttc" }));
    // A language that needs no CJK font finds no files at all.
    EXPECT_TRUE (velmo::look::findCjkFontFiles (UILanguage::german, false, folders).isEmpty());
}

TEST (CjkTypeface, UnreadableFilesAreSkippedAndNoneGivesNull)
{
    FontFolder fonts;   // every file is empty
    velmo::look::setCjkFontFolders ({ fonts.root.getFullPathName() });
    EXPECT_EQ (velmo::look::getCjkTypeface (UILanguage::japanese, false), nullptr);
    velmo::look::setCjkFontFolders ({});
}

TEST (CjkTypeface, TheThemeDrawsChineseAndJapaneseWithAnInstalledCjkTypeface)
{
    velmo::test::initialiseGui();
    auto const folder = findInstalledCjkFolder();
    // The drawing checks need a real font, so without one the test is skipped rather than failed.
    if (folder.isEmpty())
        GTEST_SKIP() << "no CJK font installed (e.g. Debian's fonts-wqy-microhei or fonts-noto-cjk)";

    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    auto const text = juce::String::fromUTF8 ("\xe4\xb8\xad\xe6\x96\x87 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");   // Chinese, Japanese

    // The label is painted inside its own language scope, so its typeface is chosen for that
    // language while it is drawn.
    auto drawText = [&] (UILanguage language, juce::String const& name)
    {
        ScopedLanguage scope (language);
        juce::Label label ("label", text);
        label.setFont (juce::Font (24.0f));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setSize (300, 40);
        auto image = velmo::test::paintComponent (label, juce::Colours::black);
        velmo::test::writePng (image, name);
        return image;
    };

    auto const countInk = [] (juce::Image const& image)
    {
        return velmo::test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getBrightness() > 0.5f; });
    };

    for (auto const language : { UILanguage::simplifiedChinese, UILanguage::traditionalChinese, UILanguage::japanese })
    {
        ScopedLanguage scope (language);
        auto const typeface = theme.getTypefaceForFont (juce::Font (14.0f));
        ASSERT_NE (typeface, nullptr);
        EXPECT_NE (typeface->getName(), "Roboto") << (int) language;
        // The theme must return the very same typeface object that getCjkTypeface gives for the
        // language.
        EXPECT_EQ (typeface, velmo::look::getCjkTypeface (language, false));
    }

    // Other languages keep Roboto.
    {
        ScopedLanguage scope (UILanguage::german);
        EXPECT_EQ (theme.getTypefaceForFont (juce::Font (14.0f))->getName(), "Roboto");
    }

    auto const cjk = drawText (UILanguage::japanese, "cjk-text-japanese");
    // English draws the same text with Roboto, which gives the baseline for the ink comparison.
    auto const roboto = drawText (UILanguage::english, "cjk-text-english");

    // The CJK typeface draws the ideographs: many more strokes than Roboto's stand-ins.
    EXPECT_GT (countInk (cjk), 300);
    EXPECT_GT (countInk (cjk), 2 * countInk (roboto));
}
