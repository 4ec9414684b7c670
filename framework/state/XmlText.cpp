#include "framework/state/XmlText.h"

#include <cstring>

namespace velmo
{
namespace
{
/** Every lead byte is followed by as many continuation bytes as it announces (JUCE's own check
    lets some broken sequences through).
*/
bool isWholeUtf8 (unsigned char const* p, size_t numBytes)
{
    auto const* const end = p + numBytes;
    while (p < end)
    {
        auto const lead = *p++;
        int extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if ((lead & 0xe0) == 0xc0)
            extra = 1;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2;
        else if ((lead & 0xf8) == 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;   // a stray continuation byte, or a lead byte UTF-8 does not have

        for (; extra > 0; --extra)
            if (p == end || (*p++ & 0xc0) != 0x80)
                return false;
    }
    return true;
}
} // namespace

bool XmlText::isSafeToParse (juce::String const& text)
{
    // The raw bytes up to the terminating zero: JUCE's own byte count decodes the text, and a
    // broken sequence can end that count early.
    auto const* raw = text.toRawUTF8();
    return isSafeToParse (raw, std::strlen (raw));
}

bool XmlText::isSafeToParse (void const* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return numBytes == 0;

    // The text ends at the first zero byte, as it does for JUCE's parser.
    auto const* const data = static_cast<unsigned char const*> (bytes);
    if (auto const* zero = static_cast<unsigned char const*> (std::memchr (data, 0, numBytes)))
        numBytes = (size_t) (zero - data);

    // JUCE steps through UTF-8 by its lead bytes without looking at what follows, so a broken
    // sequence at the end sends its parser (and any search) past the end of the text.
    if (! isWholeUtf8 (data, numBytes))
        return false;

    auto const text = juce::String::fromUTF8 (reinterpret_cast<char const*> (data), (int) numBytes);
    auto p = text.getCharPointer();
    while (*p == 0xfeff || juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        auto const end = juce::CharacterFunctions::find (p + 5, juce::CharPointer_ASCII ("?>"));
        if (end.isEmpty())
            return false;
        p = end + 2;
    }

    return juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("<?")).isEmpty();
}

bool XmlText::hasMixedContent (juce::XmlElement const& element)
{
    bool hasText = false, hasElements = false;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            hasText = true;
        else if (hasMixedContent (*child))
            return true;
        else
            hasElements = true;
    }
    return hasText && hasElements;
}

std::unique_ptr<juce::XmlElement> XmlText::parse (juce::String const& text)
{
    if (text.isEmpty() || ! isSafeToParse (text))
        return nullptr;

    return juce::parseXML (text);
}

} // namespace velmo
