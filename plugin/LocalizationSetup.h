#pragma once

#include "framework/model/InstallLocations.h"

#include <juce_core/juce_core.h>

#include <string>

namespace velmo
{
/** Chooses the user-interface language and finds its translation file.

    The language is decided once per plug-in instance: the stored "UI-Language" setting wins,
    otherwise the system's preferred language is used. Only the codes of the language table are
    ever used to build a file name, so neither a setting nor the environment can steer a path.

    Threading: the functions are pure or read the environment; call them on the thread that
    creates the plug-in.
*/
class LocalizationSetup
{
public:
    /** The language value of a code: its position in ProductNames' language table, compared
        exactly (case matters); 0 (English) for any other text.
    */
    static int getLanguageForCode (juce::String const& code);

    /** The code itself when it is one of the table's codes, else "en". */
    static juce::String getUsableCode (juce::String const& code);

    /** Turns a preferred-language tag ("de-DE", "zh-TW", "zh-Hant-TW") into a system code: the
        part before the first "-", except that Chinese becomes "zh-hant" for the regions "hk",
        "tw" and "mo" (the whole remainder compared, ignoring case) and "zh-hans" otherwise.
    */
    static juce::String getSystemCodeForTag (juce::String const& tag);

    /** Turns a POSIX locale name into a language tag: "de_DE.UTF-8" gives "de-DE", "C" gives
        "C". The encoding and any "@" modifier are dropped; "_" becomes "-".
    */
    static juce::String getTagForLocaleName (juce::String const& localeName);

    /** The preferred language tag of the environment: the first non-empty of LANGUAGE (its first
        entry), LC_ALL, LC_MESSAGES and LANG, as a tag; empty when none is set. Unlike JUCE's
        display-language query this leaves the process locale alone.
    */
    static juce::String getPreferredLanguageTag();

    /** The system code for getPreferredLanguageTag(). */
    static juce::String getSystemCode();

    /** The translation file of a product name and a language code: the common application data
        folder, "Velmo", the name with every ":" as a blank, "Localization", and the name without
        blanks and ":" followed by "_", the code and ".loc".
    */
    static juce::File getLocalizationFile (juce::String const& name, juce::String const& code);

    /** The same file under another base folder in place of the common application data folder. */
    static juce::File getLocalizationFile (juce::File const& base, juce::String const& name, juce::String const& code);

    /** Finds the translation file for a code: in the "Localization" folder of the bundle's
        resource folders first, then in the system-wide folder, each under the processor's name,
        then the product name text (when not empty), then the product family's name (see
        TranslationFiles). Returns an empty file when none of them is an existing file.
    */
    static juce::File findTranslationFile (juce::String const& processorName,
                                           juce::String const& productName,
                                           juce::String const& code,
                                           InstallLocations const& locations = InstallLocations::ofLoadedBinary());

    /** Reads a translation file into JUCE's current mappings (keys case-sensitive), or clears
        JUCE's mappings when the file does not exist. "On" and "Off" stay English in JUCE's
        mappings, since JUCE's own switch (the host's bypass) reads back only its English words;
        their translations go to translate() alone.
    */
    static void loadTranslations (juce::File const& file);

    /** Installs the process-wide translator hook (velmo::localization::g_translator): UTF-8 text
        in, JUCE's translation of it out (the text itself when there is none), cut at the first
        NUL. The hook is the same for every instance, so it is installed once and never replaced
        while other threads may be calling it; the language follows JUCE's current mappings,
        which JUCE guards with its own lock.
    */
    static void installTranslator();

    /** What the installed hook does with a text: the loaded file's translation of "On" and "Off",
        JUCE's translation of any other text.
    */
    static std::string translate (std::string const& text);
};

} // namespace velmo
