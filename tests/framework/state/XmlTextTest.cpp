#include "framework/state/XmlText.h"

#include <gtest/gtest.h>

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
    // Found by fuzzing: JUCE's parser and searches read past the end of these.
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
        auto const text = juce::String::fromUTF8 (row.text);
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
                           Case { "<A>text<B><C/></B></A>", true },    // what crashed JUCE's single-line writer
                           Case { "<A><B>deep<C/></B></A>", true },
                           Case { "<A><B/>text</A>", true } })
    {
        auto const xml = velmo::XmlText::parse (c.text);
        ASSERT_NE (xml, nullptr) << c.text;
        EXPECT_EQ (velmo::XmlText::hasMixedContent (*xml), c.mixed) << c.text;
    }
}
