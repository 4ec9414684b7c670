// What the tests of JUCE's translated texts share: the German file, and the texts a JUCE source
// passes through the translation.

#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace velmo::test
{
inline juce::File germanFile()
{
    return juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/localization/Nerova2_de.loc");
}

/** The string literals that a source passes to TRANS or translate. */
inline juce::StringArray translatedLiterals (juce::String const& source)
{
    juce::StringArray found;

    for (auto const* call : { "TRANS", "translate" })
    {
        for (int at = source.indexOf (call); at >= 0; at = source.indexOf (at + 1, call))
        {
            auto rest = source.substring (at + (int) std::strlen (call)).trimStart();
            if (! rest.startsWithChar ('(')) continue;
            rest = rest.substring (1).trimStart();
            if (! rest.startsWithChar ('"')) continue;
            found.addIfNotAlreadyThere (rest.substring (1).upToFirstOccurrenceOf ("\"", false, false));
        }
    }

    return found;
}

/** JUCE's translations for the scope, put back afterwards. */
struct ScopedMappings
{
    explicit ScopedMappings (juce::LocalisedStrings* mappings)   { juce::LocalisedStrings::setCurrentMappings (mappings); }
    ~ScopedMappings()                                           { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};
} // namespace velmo::test
