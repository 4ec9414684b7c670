#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace velmo
{

/** Parses XML that comes from outside (preset files, pasted text, the settings file), and reads
    such files.

    JUCE's XML parser never returns from some documents: a processing instruction ("<?...?>")
    inside an element, followed by text, sends it round the same characters for ever. Files and
    text that this system writes hold no processing instruction besides the XML declaration at the
    start, so any other one marks the input as not ours, and it is refused before JUCE sees it.
    Text that is not valid UTF-8 is refused too: JUCE's parser reads past the end of a broken
    sequence.

    JUCE's parser also calls itself once for every level of nested elements, with no limit, so a
    document nested some ten thousand levels deep overflows the stack of the thread that reads it
    (how deep exactly depends on that thread). The files this system writes are at most four levels
    deep (a settings value inside the properties file), so text nested deeper than maximumDepth is
    refused before JUCE sees it. The depth is found by walking the text with the same steps as
    JUCE's parser (over white space, comments, CDATA, tags, quoted values, entities and end tags),
    so markup inside comments or attribute values does not count, and a tag that JUCE gives up on
    half-way is left where JUCE leaves it. A document type declaration is refused as well: this
    system never writes one, its entities can expand into markup that no walk of the text sees,
    and an entity that names itself sends JUCE's expansion round until the stack overflows.

    Threading: stateless; any thread.
*/
class XmlText
{
public:
    /** The deepest nesting of elements that is parsed: the document element is level 1. Sixteen
        times the depth of any file this system writes, and shallow enough that JUCE's parse, its
        writer and the elements' destruction (each recursive) need only tens of kilobytes of stack
        on any thread.
    */
    static constexpr int maximumDepth = 64;

    /** Why text is refused before JUCE's parser sees it, so that a caller can tell the user. */
    enum class Refusal
    {
        none,                    ///< safe to parse
        notUtf8,                 ///< not valid UTF-8
        processingInstruction,   ///< a processing instruction other than one leading XML declaration
        documentType,            ///< a document type declaration
        nestedTooDeeply,         ///< elements nested deeper than maximumDepth
        brokenMarkup             ///< an XML declaration that never ends, or an entity the parser would
                                 ///< read past the end of the text on
    };

    /** What makes text unsafe to parse (see isSafeToParse), or Refusal::none when it is safe.
        Where text has more than one fault, the one found first is named.
    */
    static Refusal findRefusal (juce::String const& text);

    /** The same for raw bytes, read as isSafeToParse (void const*, size_t) reads them. */
    static Refusal findRefusal (void const* bytes, size_t numBytes);

    /** True when text is valid UTF-8, holds no processing instruction other than one leading
        XML declaration (after optional white space and a byte-order mark), declares no document
        type and nests its elements no deeper than maximumDepth, so JUCE's parser is safe to run
        on it.
    */
    static bool isSafeToParse (juce::String const& text);

    /** The same for raw bytes, up to numBytes or the first zero byte, as JUCE's parser reads a
        file: it takes the file's bytes as they are, without the conversion of
        juce::File::loadFileAsString.
    */
    static bool isSafeToParse (void const* bytes, size_t numBytes);

    /** How many bytes of a file JUCE's parser reads when it first looks only at the document
        element's start tag: juce::parseXMLIfTagMatches on a file (through which
        juce::PropertiesFile loads its file) parses that many bytes for the tag, then, when the
        tag matches, the whole file.
    */
    static constexpr size_t tagCheckBytes = 8192;

    /** True when the document element's start tag, with everything before it, lies within the
        first tagCheckBytes bytes of a file's bytes (up to numBytes or the first zero byte), so
        that JUCE's look at the start tag alone reads the tag the whole file holds. When the tag
        runs on past that cut, JUCE's parser finds no whole tag and loads nothing, or, where the
        cut splits a character or an entity, reads past the end of its buffer. For bytes that are
        safe to parse (isSafeToParse).
    */
    static bool isStartTagWithinTagCheck (void const* bytes, size_t numBytes);

    /** The bytes of file when it is a regular file (symbolic links followed) that can be read;
        nothing for a FIFO (whose opening waits for a writer that may never come), a device, a
        folder or a file that cannot be read.
    */
    static std::optional<juce::MemoryBlock> readRegularFile (juce::File const& file);

    /** readRegularFile, telling why nothing was read: the system's reason ("Permission denied",
        "No such file or directory" …), or, for a FIFO, a device or a folder, "it is not a regular
        file" (translated).
    */
    static std::optional<juce::MemoryBlock> readRegularFile (juce::File const& file, juce::String& failure);

    /** readRegularFile by a path's bytes, which need not be UTF-8 (a name given on a command line). */
    static std::optional<juce::MemoryBlock> readRegularFile (char const* path, juce::String& failure);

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
