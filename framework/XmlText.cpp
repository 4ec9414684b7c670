/*
 * Lets text through to juce::parseXML only when, after byte-order marks, whitespace and at most
 * one leading <?xml ... ?> declaration, no "<?" follows anywhere; empty or rejected text parses to
 * null.
 */
#include "framework/XmlText.h"

namespace velmo
{

bool XmlText::isSafeToParse (juce::String const& text)
{
    auto p = text.getCharPointer();
    while (*p == 0xfeff || juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        auto const end = juce::CharacterFunctions::find (p + 5, juce::CharPointer_ASCII ("?>"));
        if (end.isEmpty())
            return false;
        // Searching resumes after the declaration, so its own <? is not counted again.
        p = end + 2;
    }

    return juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("<?")).isEmpty();
}

std::unique_ptr<juce::XmlElement> XmlText::parse (juce::String const& text)
{
    if (text.isEmpty() || ! isSafeToParse (text))
        return nullptr;

    return juce::parseXML (text);
}

} // namespace velmo
