#include "framework/state/XmlText.h"
#include "support/FifoDeadline.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Row
{
    char const* what;
    char const* text;
    bool safe;
    bool parses;
};

// The first refused rows are the ones that made JUCE's parser loop for ever.
Row const rows[] = {
    { "processing instruction then text inside an element", "<Preset><?x?>a</Preset>", false, false },
    { "the same after a declaration", "<?xml version=\"1.0\"?>\n<A><?x?> b</A>", false, false },
    { "second declaration inside", "<?xml version=\"1.0\"?><A><B/><?xml version=\"1.0\"?>\ntext</A>", false, false },
    { "instruction before the root", "<?style x?><A/>", false, false },
    { "unterminated declaration", "<?xml version=\"1.0\" <A/>", false, false },
    // JUCE's parser and searches read past the end of these.
    { "a four-byte lead at the end", "<Preset><ParameterSettings/></Preset>\xf0\n", false, false },
    { "lead bytes without continuations", "<?xml \xff\xff version=\"1.0\"?><A\xff/>", false, false },
    { "a two-byte sequence cut short", "<A v=\"\xc3\"/>", false, false },
    { "valid multi-byte text", "<A v=\"R\xc3\xa4um \xe2\x82\xac \xf0\x9f\x8e\xb5\"/>", true, true },
    { "plain element", "<A x=\"1\"><B/></A>", true, true },
    { "white space and declaration", "  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<A/>", true, true },
    { "byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\"?><A/>", true, false },   // JUCE's parser refuses it
    { "escaped markup in an attribute", "<A v=\"&lt;?x?&gt;\"/>", true, true },
    { "comment then text", "<A><!-- c -->text</A>", true, true },
    { "not XML", "just words", true, false },
    { "empty", "", true, false },
};
} // namespace

TEST (XmlText, RefusesProcessingInstructionsBeyondTheDeclaration)
{
    for (auto const& row : rows)
    {
        EXPECT_EQ (velmo::XmlText::isSafeToParse (row.text, std::strlen (row.text)), row.safe) << row.what;

        // Bytes that are not UTF-8 reach a juce::String only with U+FFFD in place of each stray
        // byte: that text holds nothing the parser could read past, and it is checked as such.
        auto const text = juce::String::fromUTF8 (row.text);
        if (text.toStdString() != row.text)
        {
            EXPECT_TRUE (velmo::XmlText::isSafeToParse (text)) << row.what;
            continue;
        }
        EXPECT_EQ (velmo::XmlText::isSafeToParse (text), row.safe) << row.what;
        EXPECT_EQ (velmo::XmlText::parse (text) != nullptr, row.parses) << row.what;
    }
}

TEST (XmlText, RawBytesAreCheckedAsJuceReadsAFile)
{
    char const declaredThenBroken[] = "<?xml \xff\xff version=\"1.0\"?><A/>";
    EXPECT_FALSE (velmo::XmlText::isSafeToParse (declaredThenBroken, sizeof (declaredThenBroken) - 1));

    char const cutShort[] = { '<', 'A', '/', '>', '\xe2', '\x82' };   // no terminating zero either
    EXPECT_FALSE (velmo::XmlText::isSafeToParse (cutShort, sizeof (cutShort)));

    char const endsAtZero[] = "<A/>\0\xff\xff";   // JUCE's parser stops at the zero
    EXPECT_TRUE (velmo::XmlText::isSafeToParse (endsAtZero, sizeof (endsAtZero) - 1));

    EXPECT_TRUE (velmo::XmlText::isSafeToParse (nullptr, 0));
}

TEST (XmlText, MixedContentIsFoundAtAnyDepth)
{
    struct Case { char const* text; bool mixed; };
    for (auto const& c : { Case { "<A><B v=\"1\"/><C/></A>", false },
                           Case { "<A>just text</A>", false },
                           Case { "<A>text<B><C/></B></A>", true },    // text beside elements, which JUCE's single-line writer cannot take
                           Case { "<A><B>deep<C/></B></A>", true },
                           Case { "<A><B/>text</A>", true } })
    {
        auto const xml = velmo::XmlText::parse (c.text);
        ASSERT_NE (xml, nullptr) << c.text;
        EXPECT_EQ (velmo::XmlText::hasMixedContent (*xml), c.mixed) << c.text;
    }
}

namespace
{
/** levels elements, each opened with open and closed with close, around inner. */
juce::String nested (int levels, juce::String const& open, juce::String const& close, juce::String const& inner = {})
{
    juce::MemoryOutputStream text;
    for (int i = 0; i < levels; ++i)
        text << open;
    text << inner;
    for (int i = 0; i < levels; ++i)
        text << close;
    return text.toString();
}

/** How deep a parsed element nests (the element itself is level 1; text is no level). */
int depthOf (juce::XmlElement const& element)
{
    int deepest = 0;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}

constexpr int limit = velmo::XmlText::maximumDepth;
constexpr int hostile = 50000;   // deep enough to overflow JUCE's recursive parser
} // namespace

TEST (XmlText, NestingIsCountedAsTheParserNestsAndRefusedBeyondTheLimit)
{
    // Each shape nests one element per level; the innermost level holds `inner` (an empty element
    // when it is "<a/>", so that the empty tag is the last level).
    struct Shape { char const* what; char const* open; char const* close; char const* inner; int innermostLevels; };
    Shape const shapes[] = {
        { "plain", "<a>", "</a>", "", 0 },
        { "an empty tag innermost", "<a>", "</a>", "<a/>", 1 },
        { "markup in quoted values", "<a v=\"<b><c>\" w='</a></a>' x=\"'>\" y='\"<'>", "</a>", "", 0 },
        { "comments and CDATA holding markup", "<a><!-- <b><c> </a> --><![CDATA[<d></a>]]>", "</a>", "", 0 },
        { "text and entities", "<a>x &amp; &lt;b&gt; &#60;c&#x3e; &unknown; ", "</a>", "", 0 },
        { "white space inside tags", "<a\n  v = \"1\"\t>", "</a  >", "", 0 },
        { "any end tag", "<a>", "</>", "", 0 },
    };
    auto const declaration = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <x><y> -->\n");

    for (auto const& shape : shapes)
    {
        auto const make = [&] (int levels)
        {
            return declaration + nested (levels - shape.innermostLevels, juce::String::fromUTF8 (shape.open),
                                         shape.close, shape.inner);
        };

        auto const atLimit = make (limit);
        EXPECT_TRUE (velmo::XmlText::isSafeToParse (atLimit)) << shape.what;
        auto const xml = velmo::XmlText::parse (atLimit);
        ASSERT_NE (xml, nullptr) << shape.what;
        EXPECT_EQ (depthOf (*xml), limit) << shape.what;

        EXPECT_FALSE (velmo::XmlText::isSafeToParse (make (limit + 1))) << shape.what;
        EXPECT_EQ (velmo::XmlText::parse (make (limit + 1)), nullptr) << shape.what;
        EXPECT_EQ (velmo::XmlText::parse (make (hostile)), nullptr) << shape.what;
    }
}

TEST (XmlText, MarkupThatTheParserDoesNotNestIsNotCounted)
{
    auto const many = nested (hostile, "<a>", "");
    for (auto const& text : { "<A><!--" + many + "--></A>",
                              "<A><![CDATA[" + many + "]]></A>",
                              "<A v=\"" + many + "\"/>",
                              "<A>" + nested (hostile, "<b/>", "") + "</A>",
                              "<A>" + nested (hostile, "<b></b>", "") + "</A>" })
    {
        EXPECT_TRUE (velmo::XmlText::isSafeToParse (text)) << text.substring (0, 40);
        EXPECT_NE (velmo::XmlText::parse (text), nullptr) << text.substring (0, 40);
    }
}

TEST (XmlText, NestingHiddenFromASimpleScanIsFound)
{
    // Where the parser gives up on a tag half-way, it reads what follows as content: a quote it
    // never opened does not hide the elements after it, and end tags inside real quoted values
    // close nothing.
    struct Trap { char const* what; char const* before; char const* open; char const* close; };
    Trap const traps[] = {
        { "an attribute without '='", "<r><a b \"", "<c>", "</c>" },
        { "'=' followed by no quote", "<r><a b=c \"", "<c>", "</c>" },
        { "a quote where a name belongs", "<r><a \"", "<c>", "</c>" },
        { "end tags inside quoted values", "", "<c v=\"</c></c>\" w='</c>'>", "</c>" },
        { "end tags inside comments and CDATA", "", "<c><!-- </c> --><![CDATA[</c></c>]]>", "</c>" },
        { "an entity that swallows a quote", "<r><a v=\"&x\";\" ", "<c>", "</c>" },
    };

    for (auto const& trap : traps)
    {
        // The parent before a trap adds one level; the element the parser gave up on, none.
        EXPECT_TRUE (velmo::XmlText::isSafeToParse (trap.before + nested (limit - 1, trap.open, trap.close))) << trap.what;
        EXPECT_FALSE (velmo::XmlText::isSafeToParse (trap.before + nested (limit + 1, trap.open, trap.close))) << trap.what;
        EXPECT_FALSE (velmo::XmlText::isSafeToParse (trap.before + nested (hostile, trap.open, trap.close))) << trap.what;
        EXPECT_EQ (velmo::XmlText::parse (trap.before + nested (hostile, trap.open, trap.close)), nullptr) << trap.what;
    }
}

TEST (XmlText, RefusesWhatTheParserMishandlesBesidesNesting)
{
    Row const refused[] = {
        // An entity that names itself: the parser expands it until the stack overflows.
        { "a self-naming entity", "<!DOCTYPE P [<!ENTITY e \"x&e;\">]><P a=\"&e;\"/>", false, false },
        // Entities expand into elements that no walk of the text sees.
        { "an entity holding elements", "<!DOCTYPE P [<!ENTITY e \"<a><a></a></a>\">]><P>&e;</P>", false, false },
        { "a plain document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE Preset>\n<Preset/>", false, false },
        // The parser reads past the end of the text on these.
        { "a hexadecimal character at the end", "<a>&#x", false, false },
        { "an unknown entity that starts with markup", "<a>&<b>&#x3c;</a>", false, false },
        // Kept: what the parser reads safely.
        { "an unknown entity", "<a v=\"&nbsp;\">&nbsp;</a>", true, true },
        { "a character reference", "<a v=\"&#x3c;&#60;\">&#x3e;</a>", true, true },
        { "a document type in lower case is no document type to the parser", "<!doctype a><a/>", true, false },
    };

    for (auto const& row : refused)
    {
        auto const text = juce::String::fromUTF8 (row.text);
        EXPECT_EQ (velmo::XmlText::isSafeToParse (text), row.safe) << row.what;
        EXPECT_EQ (velmo::XmlText::parse (text) != nullptr, row.parses) << row.what;
    }
}

TEST (XmlText, RawBytesAreCheckedForNestingToo)
{
    auto const deep = nested (hostile, "<a>", "</a>");
    EXPECT_FALSE (velmo::XmlText::isSafeToParse (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));

    auto const atLimit = nested (limit, "<a>", "</a>");
    EXPECT_TRUE (velmo::XmlText::isSafeToParse (atLimit.toRawUTF8(), atLimit.getNumBytesAsUTF8()));
}

TEST (XmlText, NamesWhyItRefuses)
{
    using Refusal = velmo::XmlText::Refusal;
    struct Case { char const* what; juce::String text; Refusal refusal; };
    Case const cases[] = {
        { "a plain preset", "<?xml version=\"1.0\"?>\n<Preset><ParameterSettings/></Preset>", Refusal::none },
        { "not XML at all, which the parser refuses by itself", "just words", Refusal::none },
        { "nested one level too deep", nested (limit + 1, "<a>", "</a>"), Refusal::nestedTooDeeply },
        { "nested far too deep", nested (hostile, "<a>", "</a>"), Refusal::nestedTooDeeply },
        { "a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE Preset>\n<Preset/>", Refusal::documentType },
        { "a document type with entities", "<!DOCTYPE P [<!ENTITY e \"<a></a>\">]><P>&e;</P>", Refusal::documentType },
        { "a processing instruction inside", "<Preset><?x?>a</Preset>", Refusal::processingInstruction },
        { "a processing instruction before the root", "<?style x?><A/>", Refusal::processingInstruction },
        { "a second declaration", "<?xml version=\"1.0\"?><A><?xml version=\"1.0\"?></A>", Refusal::processingInstruction },
        { "an unterminated declaration", "<?xml version=\"1.0\" <A/>", Refusal::brokenMarkup },
        { "a hexadecimal character at the end", "<a>&#x", Refusal::brokenMarkup },
        { "an unknown entity that starts with markup", "<a>&<b>&#x3c;</a>", Refusal::brokenMarkup },
    };

    for (auto const& c : cases)
    {
        EXPECT_EQ (velmo::XmlText::findRefusal (c.text), c.refusal) << c.what;
        EXPECT_EQ (velmo::XmlText::findRefusal (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8()), c.refusal) << c.what;
        EXPECT_EQ (velmo::XmlText::isSafeToParse (c.text), c.refusal == Refusal::none) << c.what;
    }

    char const brokenUtf8[] = "<A v=\"\xc3\"/>";
    EXPECT_EQ (velmo::XmlText::findRefusal (brokenUtf8, sizeof (brokenUtf8) - 1), Refusal::notUtf8);
    EXPECT_EQ (velmo::XmlText::findRefusal (nullptr, 0), Refusal::none);
}

namespace
{
/** `before`, then an attribute of the document element padded with "x" so that `straddling`
    begins at byte `at`, then the rest of a small document. */
std::string documentWith (std::string const& before, std::string const& straddling, size_t at)
{
    std::string text = before + "<PROPERTIES a=\"";
    text.append (at - text.size(), 'x');
    return text + straddling + "\"><VALUE name=\"k\" val=\"v\"/></PROPERTIES>";
}
} // namespace

TEST (XmlText, TheStartTagIsWithinTheTagCheckOnlyWhenItEndsBeforeTheCut)
{
    auto constexpr cut = velmo::XmlText::tagCheckBytes;
    std::string const euro = "\xe2\x82\xac";
    std::string const mark = "\xef\xbb\xbf";
    std::string const header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    // A start tag that ends at the last byte read.
    auto endsAtTheCut = documentWith (header, "", cut - 2);
    ASSERT_EQ (endsAtTheCut.find ("\">"), cut - 2);

    // A long comment before the document element pushes its start tag past the cut.
    auto afterALongComment = header + "<!--" + std::string (cut, '-') + "-->" + "<PROPERTIES/>";

    struct Case
    {
        char const* what;
        std::string text;
        bool within;
    };
    std::vector<Case> const cases {
        { "a small file", documentWith (header, euro, 100), true },
        { "a start tag that ends at the last byte read", endsAtTheCut, true },
        { "one byte later", documentWith (header, "", cut - 1), false },
        { "a character across the cut", documentWith (header, euro, cut - 1), false },
        { "a character across the cut after a byte-order mark", documentWith (mark + header, euro, cut - 2), false },
        { "a character reference cut in its digits", documentWith (header, "&#x20AC;", cut - 3), false },
        { "a long comment before the document element", afterALongComment, false },
        { "a long value after a short start tag",
          "<PROPERTIES><VALUE val=\"" + std::string (cut, 'x') + euro + "\"/></PROPERTIES>", true },
        { "a zero byte before the cut ends the text", documentWith (header, "", 100) + std::string (1, '\0') + std::string (cut, 'x'), true },
        { "a long unterminated value", "<PROPERTIES a=\"" + std::string (cut + 10, 'x'), false },
    };

    for (auto const& c : cases)
        EXPECT_EQ (velmo::XmlText::isStartTagWithinTagCheck (c.text.data(), c.text.size()), c.within) << c.what;
}

TEST (XmlText, OnlyRegularFilesAreRead)
{
    auto const folder = velmo::test::uniqueTempFolder ("xmltext-files");
    ASSERT_TRUE (folder.createDirectory());

    auto const regular = folder.getChildFile ("preset.xml");
    std::string const bytes = "<A v=\"\xe2\x82\xac\"/>\n";
    ASSERT_TRUE (regular.replaceWithData (bytes.data(), bytes.size()));
    auto const read = velmo::XmlText::readRegularFile (regular);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (*read, juce::MemoryBlock (bytes.data(), bytes.size()));

    auto const link = folder.getChildFile ("link.xml");
    ASSERT_TRUE (regular.createSymbolicLink (link, false));
    EXPECT_TRUE (velmo::XmlText::readRegularFile (link).has_value());   // a link to a regular file is followed

    auto const empty = folder.getChildFile ("empty.xml");
    ASSERT_TRUE (empty.create());
    ASSERT_TRUE (velmo::XmlText::readRegularFile (empty).has_value());
    EXPECT_TRUE (velmo::XmlText::readRegularFile (empty)->isEmpty());

    auto const fifo = folder.getChildFile ("fifo.xml");
    ASSERT_TRUE (velmo::test::makeFifo (fifo));
    bool fifoRead = true;
    EXPECT_TRUE (velmo::test::finishesWithoutWaitingOnFifo ([&] { fifoRead = velmo::XmlText::readRegularFile (fifo).has_value(); }, { fifo }));
    EXPECT_FALSE (fifoRead);

    EXPECT_FALSE (velmo::XmlText::readRegularFile (folder).has_value());
    EXPECT_FALSE (velmo::XmlText::readRegularFile (folder.getChildFile ("missing.xml")).has_value());
    folder.deleteRecursively();
}
