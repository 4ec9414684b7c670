#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace velmo
{

/** Parses XML that comes from outside (preset files, pasted text, the settings file).

    JUCE's XML parser never returns from some documents: a processing instruction ("<?...?>")
    inside an element, followed by text, sends it round the same characters for ever. Files and
    text that this system writes hold no processing instruction besides the XML declaration at the
    start, so any other one marks the input as not ours, and it is refused before JUCE sees it.
    Text that is not valid UTF-8 is refused too: JUCE's parser reads past the end of a broken
    sequence.

    Threading: stateless; any thread.
*/
class XmlText
{
public:
    /** True when text is valid UTF-8 and holds no processing instruction other than one leading
        XML declaration (after optional white space and a byte-order mark), so JUCE's parser is
        safe to run on it.
    */
    static bool isSafeToParse (juce::String const& text);

    /** The same for raw bytes, up to numBytes or the first zero byte, as JUCE's parser reads a
        file: it takes the file's bytes as they are, without the conversion of
        juce::File::loadFileAsString.
    */
    static bool isSafeToParse (void const* bytes, size_t numBytes);

    /** True when some element below holds both text and child elements. JUCE's single-line
        writer (which juce::PropertiesFile uses on every value it loads) crashes on an element
        with children that follows text; this system never writes mixed content.
    */
    static bool hasMixedContent (juce::XmlElement const& element);

    /** The document element of text; null when the text is refused (see isSafeToParse) or is not
        XML.
    */
    static std::unique_ptr<juce::XmlElement> parse (juce::String const& text);
};

} // namespace velmo
