#include "plugin/LocalizationSetup.h"

#include "framework/model/Localization.h"
#include "framework/model/ProductNames.h"
#include "framework/model/TranslationFiles.h"

namespace velmo
{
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
    if (file.existsAsFile())
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (file, false));
    else
        juce::LocalisedStrings::setCurrentMappings (nullptr);
}

std::string LocalizationSetup::translate (std::string const& text)
{
    auto const source = juce::String::fromUTF8 (text.data(), (int) text.size());
    auto const translated = juce::translate (source, source).toStdString();
    return translated.substr (0, translated.find ('\0'));
}

void LocalizationSetup::installTranslator()
{
    velmo::localization::installTranslatorIfUnset (&LocalizationSetup::translate);
}

} // namespace velmo
