#include "plugin/LocalizationSetup.h"

#include "framework/model/Localization.h"
#include "framework/model/ProductNames.h"
#include "framework/model/TranslationFiles.h"

#include <map>
#include <memory>
#include <mutex>

namespace velmo
{
namespace
{
// JUCE's own switch parameter (the bypass its VST3 wrapper adds for the host) shows TRANS ("On")
// and TRANS ("Off") but reads back only the words of a list it makes once per process (TRANS
// ("on"), "yes", "true" and their opposites), whatever language is loaded later. Translated in
// JUCE's mappings, the two words are shown and not read back (the host's "Ein" read as Off). So
// JUCE's mappings keep them in English, and the plug-in's own labels take their translation from
// here.
char const* const wordsKeptFromJuce[] = { "On", "Off" };

std::mutex keptWordsLock;
std::map<std::string, std::string> keptWords;   // guarded by keptWordsLock
} // namespace

int LocalizationSetup::getLanguageForCode (juce::String const& code)
{
    auto const index = ProductNames::getLanguageCodes().indexOf (code, false);
    return index > 0 ? index : 0;
}

juce::String LocalizationSetup::getUsableCode (juce::String const& code)
{
    return ProductNames::getLanguageCodes().contains (code, false) ? code : juce::String ("en");
}

juce::String LocalizationSetup::getSystemCodeForTag (juce::String const& tag)
{
    auto const dash = tag.indexOfChar ('-');
    auto const lang = dash < 0 ? tag : tag.substring (0, dash);
    auto const rest = dash < 0 ? juce::String() : tag.substring (dash + 1);

    if (lang.equalsIgnoreCase ("zh"))
    {
        auto const traditional = rest.equalsIgnoreCase ("hk") || rest.equalsIgnoreCase ("tw")
                                 || rest.equalsIgnoreCase ("mo");
        return lang + (traditional ? "-hant" : "-hans");
    }

    return lang;
}

juce::String LocalizationSetup::getTagForLocaleName (juce::String const& localeName)
{
    auto name = localeName.trim();
    name = name.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    return name.replaceCharacter ('_', '-');
}

juce::String LocalizationSetup::getPreferredLanguageTag()
{
    for (auto const* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        auto value = juce::SystemStats::getEnvironmentVariable (variable, {}).trim();

        // LANGUAGE is a colon-separated list of preferences; the first one counts.
        value = value.upToFirstOccurrenceOf (":", false, false);

        if (value.isNotEmpty())
            return getTagForLocaleName (value);
    }

    return {};
}

juce::String LocalizationSetup::getSystemCode()
{
    return getSystemCodeForTag (getPreferredLanguageTag());
}

juce::File LocalizationSetup::getLocalizationFile (juce::String const& name, juce::String const& code)
{
    return getLocalizationFile (ProductNames::getCommonFolder(), name, code);
}

juce::File LocalizationSetup::getLocalizationFile (juce::File const& base, juce::String const& name, juce::String const& code)
{
    return TranslationFiles::getLocalizationFile (base, name, code);
}

juce::File LocalizationSetup::findTranslationFile (juce::String const& processorName,
                                                   juce::String const& productName,
                                                   juce::String const& code,
                                                   InstallLocations const& locations)
{
    return TranslationFiles::find (locations, processorName, productName, code);
}

void LocalizationSetup::loadTranslations (juce::File const& file)
{
    std::unique_ptr<juce::LocalisedStrings> strings;
    std::map<std::string, std::string> words;

    if (file.existsAsFile())
    {
        strings = std::make_unique<juce::LocalisedStrings> (file, false);

        // The same language and countries, so that JUCE takes these as more of the same file.
        auto english = "language: " + strings->getLanguageName() + "\ncountries: "
                       + strings->getCountryCodes().joinIntoString (" ") + "\n";
        for (auto const* word : wordsKeptFromJuce)
        {
            auto const translated = strings->translate (word).toStdString();
            words[word] = translated.substr (0, translated.find ('\0'));
            english << "\"" << word << "\" = \"" << word << "\"\n";
        }
        strings->addStrings (juce::LocalisedStrings (english, false));
    }

    {
        std::lock_guard<std::mutex> lock (keptWordsLock);
        keptWords = std::move (words);
    }
    juce::LocalisedStrings::setCurrentMappings (strings.release());
}

std::string LocalizationSetup::translate (std::string const& text)
{
    {
        std::lock_guard<std::mutex> lock (keptWordsLock);
        if (auto const found = keptWords.find (text); found != keptWords.end())
            return found->second;
    }

    auto const source = juce::String::fromUTF8 (text.data(), (int) text.size());
    auto const translated = juce::translate (source, source).toStdString();
    return translated.substr (0, translated.find ('\0'));
}

void LocalizationSetup::installTranslator()
{
    velmo::localization::installTranslatorIfUnset (&LocalizationSetup::translate);
}

} // namespace velmo
