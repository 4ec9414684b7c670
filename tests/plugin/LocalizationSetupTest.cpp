/*
 * Checks how LocalizationSetup works with language codes and translation files. It maps language
 * codes to numeric indices, turns locale environment variables and OS language tags into a code,
 * and builds and searches localization file paths across install locations. It also loads the
 * chosen file into JUCE's translation and picks the default language for a new instance.
 * ScopedLocaleEnvironment gives each case its own set of locale variables and puts the old ones
 * back afterwards. Tests that load translations end by loading an empty File, so the mappings are
 * cleared and later tests see untranslated texts.
 */
#include "TestWrapper.h"

#include "framework/model/EditingCore.h"
#include "framework/model/ProductNames.h"
#include "plugin/LocalizationSetup.h"
#include "plugin/SettingsFile.h"

#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

using velmo::LocalizationSetup;
using velmo::ProductNames;

namespace
{
/** Sets the locale variables for one test and puts the old values back afterwards. */
class ScopedLocaleEnvironment
{
public:
    // All four variables are unset first, so only those named in values are set during the test.
    explicit ScopedLocaleEnvironment (std::map<std::string, std::string> const& values)
    {
        for (auto const* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        {
            auto const* old = std::getenv (name);
            // An unset variable is saved as nullopt, so the destructor can unset it again instead
            // of setting it to an empty string. The LANGUAGE "" row below depends on empty and
            // unset being told apart.
            saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            ::unsetenv (name);
        }

        for (auto const& [name, value] : values)
            ::setenv (name.c_str(), value.c_str(), 1);
    }

    // Restores each of the four saved variables, whether it was set or unset before.
    ~ScopedLocaleEnvironment()
    {
        for (auto const& [name, value] : saved)
        {
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace

TEST (LocalizationSetup, LanguageTableBothWays)
{
    struct Row { char const* code; int language; };
    // Index and code go both ways for indices 0 to 7, and getUsableCode returns each listed code
    // unchanged.
    for (auto const& row : { Row { "en", 0 }, Row { "de", 1 }, Row { "fr", 2 }, Row { "es", 3 }, Row { "it", 4 },
                             Row { "zh-hans", 5 }, Row { "zh-hant", 6 }, Row { "jp", 7 } })
    {
        EXPECT_EQ (LocalizationSetup::getLanguageForCode (row.code), row.language) << row.code;
        EXPECT_EQ (ProductNames::getCodeForLanguage (row.language), row.code) << row.language;
        EXPECT_EQ (LocalizationSetup::getUsableCode (row.code), row.code);
    }

    // Codes compare exactly; anything else is English, and only listed codes are ever used.
    for (auto const* other : { "FR", "ja", "", "de-DE", "../../etc/passwd", "zh" })
    {
        // Matching is exact, so "FR", "de-DE" and the path-like string all give 0, and
        // getUsableCode turns them into "en" instead of passing them through.
        EXPECT_EQ (LocalizationSetup::getLanguageForCode (other), 0) << other;
        EXPECT_EQ (LocalizationSetup::getUsableCode (other), "en") << other;
    }

    // Values on both sides of the range 0 to 7 fall back to "en".
    for (auto const value : { -1, 8, 1000 })
        EXPECT_EQ (ProductNames::getCodeForLanguage (value), "en");
}

TEST (LocalizationSetup, SystemCodeFromPreferredTag)
{
    struct Row { char const* tag; char const* code; };
    // The region is dropped except for Chinese. TW, HK and mo, in any case, give zh-hant, while zh
    // and zh-CN give zh-hans. "zh-Hant-TW" gives zh-hans because its second part is a script, not
    // a region. "ja" is not in the table, which uses "jp", so Japanese later counts as English.
    for (auto const& row : { Row { "de-DE", "de" }, Row { "fr", "fr" }, Row { "zh-TW", "zh-hant" },
                             Row { "zh-HK", "zh-hant" }, Row { "zh-mo", "zh-hant" }, Row { "zh-CN", "zh-hans" },
                             Row { "zh", "zh-hans" }, Row { "zh-Hant-TW", "zh-hans" }, Row { "ja-JP", "ja" },
                             Row { "", "" } })
        EXPECT_EQ (LocalizationSetup::getSystemCodeForTag (row.tag), row.code) << row.tag;
}

TEST (LocalizationSetup, PreferredTagFromEnvironment)
{
    struct Row { std::map<std::string, std::string> env; char const* tag; };
    // LANGUAGE wins over LC_ALL, then LC_MESSAGES, then LANG, and an empty LANGUAGE is skipped.
    // Only the first colon-separated entry is used. The underscore becomes a hyphen and the parts
    // after '.' and '@' are dropped, so "it_IT@euro" gives "it-IT". "C" passes through as it is,
    // and with nothing set the tag is empty.
    Row const rows[] = {
        { { { "LANG", "de_DE.UTF-8" } }, "de-DE" },
        { { { "LANG", "de_DE.UTF-8" }, { "LC_MESSAGES", "fr_FR" } }, "fr-FR" },
        { { { "LANG", "de_DE.UTF-8" }, { "LC_ALL", "es_ES.UTF-8" }, { "LC_MESSAGES", "fr_FR" } }, "es-ES" },
        { { { "LANGUAGE", "zh_TW:en" }, { "LC_ALL", "es_ES.UTF-8" } }, "zh-TW" },
        { { { "LANGUAGE", "" }, { "LANG", "it_IT@euro" } }, "it-IT" },
        { { { "LANG", "C" } }, "C" },
        { {}, "" },
    };

    for (auto const& row : rows)
    {
        ScopedLocaleEnvironment env (row.env);
        EXPECT_EQ (LocalizationSetup::getPreferredLanguageTag(), row.tag);
    }

    // Combines both steps: LANG zh_HK.UTF-8 gives the tag zh-HK, which gives zh-hant.
    ScopedLocaleEnvironment env (std::map<std::string, std::string> { { "LANG", "zh_HK.UTF-8" } });
    EXPECT_EQ (LocalizationSetup::getSystemCode(), "zh-hant");
}

TEST (LocalizationSetup, FilePathAndFallbacks)
{
    // Only the unique path is used; the folders are made by the create calls below and removed at
    // the end.
    juce::TemporaryFile folder;
    auto const base = folder.getFile();
    velmo::InstallLocations const systemWide { {}, base };

    auto const file = LocalizationSetup::getLocalizationFile (base, "Nerova 2", "de");
    // The layout is Velmo/<name>/Localization/<name without spaces>_<code>.loc. With "A:B" the
    // colon becomes a space in the folder name and is removed, like the space, in the file name.
    EXPECT_EQ (file, base.getChildFile ("Velmo/Nerova 2/Localization/Nerova2_de.loc"));
    EXPECT_EQ (LocalizationSetup::getLocalizationFile (base, "A:B", "fr"),
               base.getChildFile ("Velmo/A B/Localization/AB_fr.loc"));

    // Nothing there: no file.
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Nerova 2", "de", systemWide), juce::File());

    // Only the family folder has one.
    auto const family = LocalizationSetup::getLocalizationFile (base, ProductNames::productFamilyName, "de");
    ASSERT_TRUE (family.create().wasOk());
    // The arguments are the processor's name, then the product name, then the code. When neither
    // name has a file, the product family's file is used.
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Other", "de", systemWide), family);

    // The product name's file comes before the family's, the processor's before both.
    auto const product = LocalizationSetup::getLocalizationFile (base, "Other", "de");
    ASSERT_TRUE (product.create().wasOk());
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Other", "de", systemWide), product);
    ASSERT_TRUE (file.create().wasOk());
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Other", "de", systemWide), file);

    // A folder where the file should be is not a translation file.
    auto const folderInstead = LocalizationSetup::getLocalizationFile (base, "Nerova 2", "fr");
    ASSERT_TRUE (folderInstead.createDirectory().wasOk());
    // A directory at the expected path is skipped, and an empty product name adds no other place
    // to look.
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "", "fr", systemWide), juce::File());

    base.deleteRecursively();
}

TEST (LocalizationSetup, TheBundlesTranslationComesFirstAndLoads)
{
    auto const root = velmo::test::uniqueTempFolder ("localization-bundle");
    auto const bundle = root.getChildFile ("Nerova2.vst3/Contents/Resources");
    auto const linkTarget = root.getChildFile ("lib/Nerova2.vst3/Contents/Resources");
    // The bundle folders come first in InstallLocations, then the common folder that the
    // system-wide files live in.
    velmo::InstallLocations const locations { { bundle, linkTarget }, root.getChildFile ("common") };

    // A system-wide file only.
    auto const systemWide = LocalizationSetup::getLocalizationFile (locations.commonFolder, "Nerova 2", "de");
    ASSERT_TRUE (systemWide.create().wasOk());
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Nerova 2", "de", locations), systemWide);

    // The file the build ships, in the bundle along the links, then in the bundle the host loaded.
    auto const shipped = juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/localization/Nerova2_de.loc");
    auto const alongLinks = linkTarget.getChildFile ("Localization/Nerova2_de.loc");
    ASSERT_TRUE (alongLinks.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (shipped.copyFileTo (alongLinks));
    // A file in the link target's bundle wins over the system-wide file.
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Nerova 2", "de", locations), alongLinks);

    auto const inBundle = bundle.getChildFile ("Localization/Nerova2_de.loc");
    ASSERT_TRUE (inBundle.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (shipped.copyFileTo (inBundle));
    auto const found = LocalizationSetup::findTranslationFile ("Nerova 2", "Nerova 2", "de", locations);
    // Once the bundle the host loaded also has a copy, that copy wins over the one along the
    // links.
    EXPECT_EQ (found, inBundle);
    // No French file exists anywhere, so the result is an empty File.
    EXPECT_EQ (LocalizationSetup::findTranslationFile ("Nerova 2", "Nerova 2", "fr", locations), juce::File());

    // The German texts are read from it, through JUCE and through the hook the processor model uses.
    LocalizationSetup::loadTranslations (found);
    EXPECT_EQ (juce::translate ("Reverberation"), "Nachhall");
    EXPECT_EQ (juce::translate ("Help..."), "Hilfe...");
    EXPECT_EQ (LocalizationSetup::translate ("Disabled"), "Aus");
    EXPECT_EQ (LocalizationSetup::translate ("Estimate"), "Lernen");
    EXPECT_EQ (LocalizationSetup::translate ("German (DE)"), "Deutsch (DE)");

    // An empty File clears the mappings so that later tests run untranslated.
    LocalizationSetup::loadTranslations (juce::File());
    root.deleteRecursively();
}

TEST (LocalizationSetup, LoadedTranslationsApplyAndMissingFileClears)
{
    juce::TemporaryFile file (".loc");
    // The header lines are followed by a blank line and then quoted key and value pairs, in JUCE's
    // LocalisedStrings format.
    ASSERT_TRUE (file.getFile().replaceWithText ("language: German\ncountries: de\n\n\"Reverb time\" = \"Nachhallzeit\"\n"));

    LocalizationSetup::loadTranslations (file.getFile());
    EXPECT_EQ (juce::translate ("Reverb time"), "Nachhallzeit");
    EXPECT_EQ (juce::translate ("reverb time"), "reverb time");   // keys are case-sensitive
    EXPECT_EQ (juce::translate ("Untranslated"), "Untranslated");

    LocalizationSetup::loadTranslations (juce::File());
    EXPECT_EQ (juce::translate ("Reverb time"), "Reverb time");
}

TEST (LocalizationSetup, WithoutAStoredChoiceANewInstanceTakesTheSystemLanguage)
{
    struct Row { char const* lang; int language; };
    // ja_JP gives 0 because its system code "ja" is not in the table, and "C" gives 0 as well.
    for (auto const& row : { Row { "de_DE.UTF-8", 1 }, Row { "zh_TW.UTF-8", 6 }, Row { "ja_JP.UTF-8", 0 },
                             Row { "C", 0 } })
    {
        ScopedLocaleEnvironment env (std::map<std::string, std::string> { { "LANG", row.lang } });
        auto const file = velmo::SettingsFile::getFile ("Nerova2");
        // Deleting the settings file first makes sure no stored language choice exists.
        file.deleteFile();

        {
            // The wrapper is destroyed when the block ends, before the settings file is read
            // below.
            auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
            auto const language = velmo::editing::properties::_gPropertiesContainer.getProperty<velmo::editing::UILanguage> (
                velmo::editing::properties::uiLanguagePropertyId, velmo::editing::UILanguage::english);
            EXPECT_EQ ((int) language, row.language) << row.lang;
        }

        // The system's language is not stored as if chosen: later starts still follow it.
        juce::PropertiesFile stored (file, velmo::SettingsFile::getOptions ("Nerova2"));
        // With the key missing, the next start with no stored choice follows the system language
        // again.
        EXPECT_FALSE (stored.containsKey ("UI-Language")) << row.lang;
    }
}
