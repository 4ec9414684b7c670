#include "framework/state/XmlText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/** Walks text with the steps of JUCE's XML parser (juce_XmlDocument.cpp, JUCE 7) and finds how
    deep its recursion would go, without building anything: a count of the elements whose children
    are being read stands in for the parser's calls of itself. Where the parser stops reading (the
    end of the text, an unterminated comment, value or CDATA section, a missing entity end), the
    walk stops as well; nothing the parser would skip (comments, CDATA, quoted values, entities,
    the rest of an end tag) counts, and a tag the parser gives up on half-way is left where the
    parser leaves it, so what follows is read as the parser reads it.
*/
class NestingWalk
{
public:
    explicit NestingWalk (juce::String const& text) noexcept : input (text.getCharPointer()) {}

    /** The deepest level the parser would reach (0 when it reads no element), or nothing when the
        text declares a document type or would make the parser read past its end or never return
        (refusal then says which). The walk ends early once the level passes limit.
    */
    std::optional<int> run (int limit)
    {
        if (input.isEmpty())
            return 0;

        switch (skipProlog())
        {
            case Prolog::unterminatedHeader: return 0;   // the parser refuses the header and reads no element
            case Prolog::documentType:       declaresDocumentType = true; return std::nullopt;
            case Prolog::element:            break;
        }

        reach (1);
        if (readStartTag() != Tag::opened)
            return finish();

        int open = 1;   // elements whose children are being read
        while (open > 0 && ! outOfData && ! readsPastEnd && ! loopsForEver && deepest <= limit)
        {
            auto const beforeWhiteSpace = input;
            skipWhiteSpace();
            if (outOfData)
                break;

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    // The parser takes whatever comes up to the next '>' as the end of this element.
                    auto const close = input.indexOf ((juce::juce_wchar) '>');
                    if (close >= 0)
                        input += close + 1;
                    --open;
                }
                else if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    skipCData();
                }
                else
                {
                    reach (open + 1);
                    auto const tag = readStartTag();
                    if (tag == Tag::none)
                        --open;   // the parser ends this element's children, and its parent goes on
                    else if (tag == Tag::opened)
                        ++open;
                }
            }
            else
            {
                input = beforeWhiteSpace;   // the parser reads text from before the white space
                readText();

                // Text that starts with a processing instruction: the parser skips it as white
                // space, steps back before it to read the text and finds markup, for ever.
                if (input == beforeWhiteSpace)
                    loopsForEver = true;
            }
        }
        return finish();
    }

    /** Why run found nothing: what the parser would not read safely. */
    XmlText::Refusal refusal() const noexcept
    {
        if (declaresDocumentType)
            return XmlText::Refusal::documentType;
        if (loopsForEver)
            return XmlText::Refusal::processingInstruction;
        if (readsPastEnd)
            return XmlText::Refusal::brokenMarkup;
        return XmlText::Refusal::none;
    }

    /** How many bytes of the text the parser reads when it reads only the document element's
        start tag (up to its end, or to where it gives up on it), with everything before it;
        nothing when it reaches the end of the text on the way or the text declares a document
        type.
    */
    std::optional<size_t> startTagLength()
    {
        auto const start = input;
        if (skipProlog() != Prolog::element)
            return std::nullopt;

        readStartTag();
        if (outOfData || readsPastEnd)
            return std::nullopt;
        return (size_t) (input.getAddress() - start.getAddress());
    }

private:
    /** What comes before the document element. */
    enum class Prolog { element, unterminatedHeader, documentType };

    /** White space, comments, processing instructions and the XML declaration before the
        document element, as the parser skips them.
    */
    Prolog skipProlog()
    {
        skipWhiteSpace();
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            auto const end = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (end.isEmpty())
                return Prolog::unterminatedHeader;
            input = end + 2;
            skipWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return Prolog::documentType;
        return Prolog::element;
    }

    /** What reading a start tag leaves: no element, an element without children (an empty tag,
        or one the parser gave up on), or an element whose children are read next.
    */
    enum class Tag { none, closed, opened };

    std::optional<int> finish() const
    {
        if (readsPastEnd || loopsForEver)
            return std::nullopt;
        return deepest;
    }

    void reach (int level) noexcept
    {
        deepest = std::max (deepest, level);
    }

    static bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        // The parser's own table for the first 160 characters: letters, digits, '_', '-', ':', '.'.
        static std::uint32_t const legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
        if ((int) c < (int) (std::size (legalChars) * 32))
            return (legalChars[c >> 5] & (std::uint32_t) (1 << (c & 31))) != 0;
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    juce::String::CharPointerType findEndOfToken (juce::String::CharPointerType p) const noexcept
    {
        while (isIdentifierChar (*p))
            ++p;
        return p;
    }

    juce::juce_wchar readNextChar() noexcept
    {
        auto const c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    /** White space, comments and processing instructions, as the parser skips them. */
    void skipWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input != '<')
                return;

            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                if (! skipPast (4, "-->"))
                    return;
            }
            else if (input[1] == '?')
            {
                if (! skipPast (2, "?>"))
                    return;
            }
            else
            {
                return;
            }
        }
    }

    /** Skips an opening of openingLength characters and everything up to and including closing;
        false, with the input marked as ended, when closing never comes. */
    bool skipPast (int openingLength, char const* closing)
    {
        input += openingLength;
        auto const close = input.indexOf (juce::CharPointer_ASCII (closing));
        if (close < 0)
        {
            outOfData = true;
            return false;
        }
        input += close + (int) std::strlen (closing);
        return true;
    }

    void skipCData()
    {
        input += 9;
        for (;;)
        {
            auto const c = *input;
            if (c == 0)
            {
                outOfData = true;
                return;
            }
            if (c == ']' && input[1] == ']' && input[2] == '>')
            {
                input += 3;
                return;
            }
            ++input;
        }
    }

    /** A start tag from its '<' (after white space) up to its end or to where the parser gives up
        on it; the parser reads the characters after that as the parent's content.
    */
    Tag readStartTag()
    {
        skipWhiteSpace();
        if (outOfData || *input != '<')
            return Tag::none;

        ++input;
        auto endOfToken = findEndOfToken (input);
        if (endOfToken == input)
        {
            skipWhiteSpace();
            endOfToken = findEndOfToken (input);
            if (endOfToken == input)
                return Tag::none;
        }
        input = endOfToken;

        for (;;)
        {
            skipWhiteSpace();
            auto const c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Tag::closed;
            }

            if (c == '>')
            {
                ++input;
                return Tag::opened;
            }

            if (! isIdentifierChar (c))
                return Tag::closed;

            input = findEndOfToken (input);
            skipWhiteSpace();
            if (readNextChar() != '=')
                return Tag::closed;

            skipWhiteSpace();
            if (*input != '"' && *input != '\'')
                return Tag::closed;

            readQuotedString();
            if (readsPastEnd)
                return Tag::closed;
        }
    }

    void readQuotedString()
    {
        auto const quote = readNextChar();
        while (! outOfData)
        {
            auto const c = readNextChar();
            if (c == quote)
                return;

            --input;
            if (c == '&')
            {
                readEntity();
                if (readsPastEnd)
                    return;
                continue;
            }

            for (;;)
            {
                auto const character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    /** Text between elements, up to the next markup other than a comment. */
    void readText()
    {
        for (;;)
        {
            auto const c = *input;
            if (c == '<')
            {
                if (! (input[1] == '!' && input[2] == '-' && input[3] == '-'))
                    return;

                input += 4;
                auto const close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + 3;
                continue;
            }

            if (c == 0)
            {
                outOfData = true;
                return;
            }

            if (c == '&')
            {
                // The parser reads the text of an entity it does not know ("&<a><b>;") as
                // elements when it starts with '<', on a copy of that text whose end it can step
                // past (see readEntity): no file of this system holds one.
                auto const unknown = readEntity();
                if (unknown.startsWithChar ('<') && unknown.length() > 1)
                    readsPastEnd = true;
                if (readsPastEnd)
                    return;
                continue;
            }

            while (*input != '<' && *input != '&')
            {
                if (*input == 0)
                {
                    outOfData = true;
                    return;
                }
                ++input;
            }
        }
    }

    /** An entity from its '&'. Returns the text of an entity the parser does not know (which it
        takes as the entity's value), else nothing.
    */
    juce::String readEntity()
    {
        ++input;
        for (auto const* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            auto const length = (int) std::strlen (name);
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return {};
            }
        }

        if (*input == '#')
        {
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;
                while (input[0] != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        break;
                    ++input;
                }
                // The parser steps over the character that ended the number, whatever it is: at the
                // end of the text, past the end.
                if (input.isEmpty())
                    readsPastEnd = true;
                else
                    ++input;
            }
            else if (*input >= '0' && *input <= '9')
            {
                int numChars = 0;
                for (;;)
                {
                    auto const c = input[0];
                    if (c == 0)
                        return {};
                    if (c == ';' || ++numChars > 12)
                        break;
                    ++input;
                }
                ++input;
            }
            return {};
        }

        auto const close = input.indexOf ((juce::juce_wchar) ';');
        if (close < 0)
        {
            outOfData = true;
            return {};
        }

        juce::String name (input, (size_t) close);
        input += close + 1;
        return name;
    }

    juce::String::CharPointerType input;
    bool outOfData = false;
    bool readsPastEnd = false;
    bool loopsForEver = false;
    bool declaresDocumentType = false;
    int deepest = 0;
};
} // namespace

bool XmlText::isSafeToParse (juce::String const& text)
{
    return findRefusal (text) == Refusal::none;
}

bool XmlText::isSafeToParse (void const* bytes, size_t numBytes)
{
    return findRefusal (bytes, numBytes) == Refusal::none;
}

XmlText::Refusal XmlText::findRefusal (juce::String const& text)
{
    // The raw bytes up to the terminating zero: JUCE's own byte count decodes the text, and a
    // broken sequence can end that count early.
    auto const* raw = text.toRawUTF8();
    return findRefusal (raw, std::strlen (raw));
}

XmlText::Refusal XmlText::findRefusal (void const* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return numBytes == 0 ? Refusal::none : Refusal::brokenMarkup;

    // The text ends at the first zero byte, as it does for JUCE's parser.
    auto const* const data = static_cast<unsigned char const*> (bytes);
    if (auto const* zero = static_cast<unsigned char const*> (std::memchr (data, 0, numBytes)))
        numBytes = (size_t) (zero - data);

    // JUCE steps through UTF-8 by its lead bytes without looking at what follows, so a broken
    // sequence at the end sends its parser (and any search) past the end of the text.
    if (! isWholeUtf8 (data, numBytes))
        return Refusal::notUtf8;

    auto const text = juce::String::fromUTF8 (reinterpret_cast<char const*> (data), (int) numBytes);
    auto p = text.getCharPointer();
    while (*p == 0xfeff || juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        auto const end = juce::CharacterFunctions::find (p + 5, juce::CharPointer_ASCII ("?>"));
        if (end.isEmpty())
            return Refusal::brokenMarkup;
        p = end + 2;
    }

    if (! juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("<?")).isEmpty())
        return Refusal::processingInstruction;

    NestingWalk walk (text);
    auto const depth = walk.run (maximumDepth);
    if (! depth.has_value())
        return walk.refusal();
    return *depth <= maximumDepth ? Refusal::none : Refusal::nestedTooDeeply;
}

bool XmlText::isStartTagWithinTagCheck (void const* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return true;

    // The parser's text ends at the first zero byte, in both of its reads.
    auto const* const data = static_cast<unsigned char const*> (bytes);
    if (auto const* zero = static_cast<unsigned char const*> (std::memchr (data, 0, numBytes)))
        numBytes = (size_t) (zero - data);

    if (numBytes <= tagCheckBytes)
        return true;   // the look at the start tag reads the whole text

    if (! isWholeUtf8 (data, numBytes))
        return false;

    // The byte-order mark is among the bytes read, and skipped before parsing.
    size_t const mark = juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
    auto const text = juce::String::fromUTF8 (reinterpret_cast<char const*> (data + mark), (int) (numBytes - mark));
    auto const length = NestingWalk (text).startTagLength();
    return length.has_value() && mark + *length <= tagCheckBytes;
}

std::optional<juce::MemoryBlock> XmlText::readRegularFile (juce::File const& file)
{
    juce::String failure;
    return readRegularFile (file, failure);
}

std::optional<juce::MemoryBlock> XmlText::readRegularFile (juce::File const& file, juce::String& failure)
{
    return readRegularFile (file.getFullPathName().toRawUTF8(), failure);
}

std::optional<juce::MemoryBlock> XmlText::readRegularFile (char const* path, juce::String& failure)
{
    // Opened without waiting (a FIFO opens at once that way) and checked on what was opened, so
    // nothing swapped in after a look at the path is read either.
    auto const handle = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
    {
        failure = std::strerror (errno);
        return std::nullopt;
    }

    std::optional<juce::MemoryBlock> bytes;
    struct stat info {};
    if (::fstat (handle, &info) != 0)
    {
        failure = std::strerror (errno);
    }
    else if (! S_ISREG (info.st_mode))
    {
        failure = juce::translate ("it is not a regular file");
    }
    else
    {
        juce::MemoryOutputStream read;
        char buffer[16384];
        for (;;)
        {
            auto const got = ::read (handle, buffer, sizeof (buffer));
            if (got > 0)
            {
                read.write (buffer, (size_t) got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                bytes = read.getMemoryBlock();
            else
                failure = std::strerror (errno);
            break;
        }
    }

    ::close (handle);
    return bytes;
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
