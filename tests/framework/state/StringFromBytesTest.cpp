// JUCE's strings made from bytes that come from outside (names on disk, arguments, file contents):
// every way of making one from UTF-8 bytes keeps valid text byte for byte and shows each byte
// that is no part of a well-formed character as U+FFFD, one per byte. Run under AddressSanitizer
// too (tools/run-sanitizer-tests.sh): reading each result back finds a buffer written past its end.

#include "support/NonUtf8Names.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
std::string const fffd ("\xef\xbf\xbd");

std::string replaced (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += fffd;
    return text;
}

/** Every name of the shared table, and sequences at the edges of what UTF-8 allows. */
std::vector<velmo::test::NonUtf8Name> cases()
{
    auto rows = velmo::test::nonUtf8Names();
    std::vector<velmo::test::NonUtf8Name> const more {
        { "plain ASCII", "plain name.xml", "plain name.xml" },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", "\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e" },
        { "the last code points before the surrogates, after them and of all",
          "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf" },
        { "U+FFFD itself", "\xef\xbf\xbd", "\xef\xbf\xbd" },
        { "a surrogate", "<\xed\xa0\x80>", "<" + replaced (3) + ">" },
        { "above U+10FFFF", "<\xf4\x90\x80\x80>", "<" + replaced (4) + ">" },
        { "overlong two, three and four bytes", "\xc1\xbf\xe0\x9f\xbf\xf0\x8f\xbf\xbf", replaced (9) },
        { "bytes UTF-8 never has", "\xf5\xfe\xff", replaced (3) },
        { "a character cut short, then more", "\xe2\x82x\xf0\x9d\x84", replaced (2) + "x" + replaced (3) },
        { "a lead byte at the very end", "end\xc3", "end" + fffd },
    };
    rows.insert (rows.end(), more.begin(), more.end());
    return rows;
}

/** The number of characters in valid UTF-8. */
int countCharacters (std::string const& utf8)
{
    int count = 0;
    for (auto const byte : utf8)
        count += ((unsigned char) byte & 0xc0) != 0x80 ? 1 : 0;
    return count;
}

struct Form
{
    char const* what;
    std::function<juce::String (std::string const&)> make;
};

std::vector<Form> const forms {
    { "String (CharPointer_UTF8)", [] (std::string const& s) { return juce::String (juce::CharPointer_UTF8 (s.c_str())); } },
    { "String (CharPointer_UTF8, maxChars)", [] (std::string const& s) { return juce::String (juce::CharPointer_UTF8 (s.c_str()), 100000); } },
    { "String (start, end)", [] (std::string const& s)
      { return juce::String (juce::CharPointer_UTF8 (s.data()), juce::CharPointer_UTF8 (s.data() + s.size())); } },
    { "String::fromUTF8 (bytes)", [] (std::string const& s) { return juce::String::fromUTF8 (s.c_str()); } },
    { "String::fromUTF8 (bytes, size)", [] (std::string const& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); } },
    { "String (std::string)", [] (std::string const& s) { return juce::String (s); } },
    { "String (StringRef)", [] (std::string const& s) { return juce::String (juce::StringRef (s.c_str())); } },
    { "operator+= (char const*)", [] (std::string const& s) { juce::String text; text += s.c_str(); return text; } },
    { "replace with a StringRef", [] (std::string const& s) { return juce::String ("#").replace ("#", juce::StringRef (s.c_str())); } },
    { "repeatedString", [] (std::string const& s) { return juce::String::repeatedString (juce::StringRef (s.c_str()), 1); } },
};
} // namespace

TEST (StringFromBytes, EveryWayKeepsValidTextAndShowsEachStrayByteAsReplacement)
{
    for (auto const& row : cases())
        for (auto const& form : forms)
        {
            SCOPED_TRACE (row.what + ", " + form.what);
            auto const text = form.make (row.bytes);
            EXPECT_EQ (std::string (text.toRawUTF8()), row.shown);
            EXPECT_EQ (text.getNumBytesAsUTF8(), row.shown.size());
            EXPECT_EQ (text.length(), countCharacters (row.shown));
        }
}

// A limit on characters counts each stray byte as the one character it shows as.
TEST (StringFromBytes, ALimitOnCharactersCountsAStrayByteAsOne)
{
    struct Case { char const* bytes; size_t maxChars; std::string shown; };
    std::vector<Case> const limits {
        { "\xe0" "abc", 2, fffd + "a" },
        { "\xc0\x80\xc0\x80", 3, replaced (3) },
        { "\xc3\xa9\xe2\x82\xac", 1, "\xc3\xa9" },
        { "ab", 0, "" },
    };
    for (auto const& limit : limits)
        EXPECT_EQ (std::string (juce::String (juce::CharPointer_UTF8 (limit.bytes), limit.maxChars).toRawUTF8()), limit.shown)
            << limit.bytes;
}

// An overlong ".." is no "..": a path through a folder so named stays below its parent, whether the
// name comes from a string or from a file's contents.
TEST (StringFromBytes, AnOverlongDotDotIsNoParentFolder)
{
    auto const name = juce::String (juce::CharPointer_UTF8 ("\xc0\xae\xc0\xae"));
    auto const file = juce::File ("/tmp/velmo-out/" + name + "/keep.wav");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), juce::File ("/tmp/velmo-out"));
    EXPECT_EQ (std::string (file.getParentDirectory().getFileName().toRawUTF8()), replaced (4));

    // Text read from a file: JUCE's own check lets overlong forms through as valid.
    auto const read = juce::String::createStringFromData ("/tmp/\xc0\xae\xc0\xae/x", 11);
    EXPECT_EQ (std::string (read.toRawUTF8()), "/tmp/" + replaced (4) + "/x");
}

// Replacing with bytes that hold what is replaced ends after one pass: the search goes on after
// the inserted text, each stray byte counted as the one character it is inserted as.
TEST (StringFromBytes, ReplacingWithBytesThatHoldTheSearchedTextEnds)
{
    auto const replacedText = juce::String ("a#b#").replace ("#", juce::StringRef ("\xc3\xe5\x80#"));
    EXPECT_EQ (std::string (replacedText.toRawUTF8()), "a" + replaced (3) + "#b" + replaced (3) + "#");
}
