/*
 * Checks Variant, which holds one value of int, unsigned, float, double, bool, std::string,
 * juce::String or UILanguage and converts it to and from text and bytes. Copies share one holder,
 * so fromString or fromBinary on a copy changes the original. Reading text follows the standard
 * library's parsing and throws on bad or out-of-range input, leaving the value unchanged. A byte
 * form of the wrong length is ignored. Equality compares byte forms rather than types, and a
 * juce::String has neither a text nor a byte form.
 */
#include "framework/model/Variant.h"

#include <gtest/gtest.h>

#include <limits>

using velmo::editing::UILanguage;

namespace
{
// Builds a byte vector from int literals, so that tests can write bytes in hex without casts.
std::vector<unsigned char> bytes (std::initializer_list<int> values)
{
    std::vector<unsigned char> result;

    for (auto v : values)
        result.push_back (static_cast<unsigned char> (v));

    return result;
}
} // namespace

TEST (Variant, TextFormsOfEachType)
{
    struct Case
    {
        Variant value;
        std::string text;
    };

    // Floating values print with six decimals, so 0.0000001f shows as "0.000000". Bools print as 1
    // or 0, a UILanguage as its number, and a juce::String as empty text.
    Case const cases[] = {
        { Variant (-42), "-42" },
        { Variant (4294967295u), "4294967295" },
        { Variant (0.25f), "0.250000" },
        { Variant (0.0000001f), "0.000000" },
        { Variant (-1.5), "-1.500000" },
        { Variant (true), "1" },
        { Variant (false), "0" },
        { Variant (std::string ("ab c")), "ab c" },
        { Variant (juce::String ("anything")), "" },
        { Variant (UILanguage::japanese), "7" },
    };

    for (auto const& c : cases)
        EXPECT_EQ (c.value.toString(), c.text);
}

TEST (Variant, ByteFormsOfEachType)
{
    EXPECT_EQ (Variant (1).toBinary(), bytes ({ 1, 0, 0, 0 }));
    EXPECT_EQ (Variant (-2).toBinary(), bytes ({ 0xfe, 0xff, 0xff, 0xff }));
    // Fixed-width numbers are written little-endian: 0x01020304 comes out as 4, 3, 2, 1, and -2 as
    // its two's complement fe ff ff ff.
    EXPECT_EQ (Variant (0x01020304u).toBinary(), bytes ({ 4, 3, 2, 1 }));
    EXPECT_EQ (Variant (1.0f).toBinary(), bytes ({ 0, 0, 0x80, 0x3f }));
    EXPECT_EQ (Variant (1.0).toBinary(), bytes ({ 0, 0, 0, 0, 0, 0, 0xf0, 0x3f }));
    // A bool takes one byte. A std::string takes only its characters, with no length or
    // terminator.
    EXPECT_EQ (Variant (true).toBinary(), bytes ({ 1 }));
    EXPECT_EQ (Variant (false).toBinary(), bytes ({ 0 }));
    EXPECT_EQ (Variant (std::string ("ab")).toBinary(), bytes ({ 0x61, 0x62 }));
    EXPECT_TRUE (Variant (std::string()).toBinary().empty());
    EXPECT_TRUE (Variant (juce::String ("x")).toBinary().empty());
    EXPECT_EQ (Variant (UILanguage::french).toBinary(), bytes ({ 2, 0, 0, 0 }));
}

TEST (Variant, ByteFormsReadBack)
{
    Variant i (0), u (0u), f (0.0f), d (0.0), b (false), s (std::string ("old")), l (UILanguage::english);

    i.fromBinary (Variant (-123456).toBinary());
    u.fromBinary (Variant (4000000000u).toBinary());
    f.fromBinary (Variant (3.5f).toBinary());
    d.fromBinary (Variant (-2.25).toBinary());
    b.fromBinary (bytes ({ 1 }));
    // String bytes are taken whole, including the embedded zero, which gives a three-character
    // string.
    s.fromBinary (bytes ({ 0x78, 0x00, 0x79 }));
    l.fromBinary (bytes ({ 6, 0, 0, 0 }));

    EXPECT_EQ (i.get<int>(), -123456);
    EXPECT_EQ (u.get<unsigned int>(), 4000000000u);
    EXPECT_EQ (f.get<float>(), 3.5f);
    EXPECT_EQ (d.get<double>(), -2.25);
    EXPECT_TRUE (b.get<bool>());
    EXPECT_EQ (s.get<std::string>(), std::string ("x\0y", 3));
    EXPECT_EQ (l.get<UILanguage>(), UILanguage::traditionalChinese);
}

TEST (Variant, ByteFormOfWrongLengthLeavesFixedWidthValuesAlone)
{
    Variant i (7), d (1.0), b (true), l (UILanguage::german);

    // Lengths 0, 3 and 9 match none of the 1, 4 or 8 byte widths, so each of these reads is
    // ignored.
    for (auto const& wrong : { bytes ({}), bytes ({ 1, 2, 3 }), bytes ({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }) })
    {
        i.fromBinary (wrong);
        d.fromBinary (wrong);
        b.fromBinary (wrong);
        l.fromBinary (wrong);
    }

    // This form has the right length but names no language, so the value stays german.
    l.fromBinary (bytes ({ 99, 0, 0, 0 }));   // not a language

    EXPECT_EQ (i.get<int>(), 7);
    EXPECT_EQ (d.get<double>(), 1.0);
    EXPECT_TRUE (b.get<bool>());
    EXPECT_EQ (l.get<UILanguage>(), UILanguage::german);
}

TEST (Variant, TextReadsBackLikeTheStandardLibrary)
{
    Variant i (0);
    // Leading spaces are skipped and parsing stops at the first non-digit, as with std::stoi,
    // which gives -17.
    i.fromString ("  -17xyz");
    EXPECT_EQ (i.get<int>(), -17);

    Variant f (1.0f);
    // The six-decimal text of 0.0000001f reads back as 0, so a round trip through text can lose
    // small floats.
    f.fromString (Variant (0.0000001f).toString());
    EXPECT_EQ (f.get<float>(), 0.0f);

    Variant d (0.0);
    d.fromString ("2.5e3");
    EXPECT_EQ (d.get<double>(), 2500.0);

    Variant s (std::string ("a"));
    // String text is kept exactly as given, spaces included.
    s.fromString (" spaced ");
    EXPECT_EQ (s.get<std::string>(), " spaced ");

    // A juce::String ignores text input and keeps its value.
    Variant j (juce::String ("kept"));
    j.fromString ("ignored");
    EXPECT_EQ (j.get<juce::String>(), "kept");

    Variant l (UILanguage::english);
    l.fromString ("5");
    EXPECT_EQ (l.get<UILanguage>(), UILanguage::simplifiedChinese);
}

TEST (Variant, BoolTextIsANumber)
{
    struct Case
    {
        char const* text;
        bool expected;
    };

    // Bool text is read as an integer, and any non-zero number is true, so "-3" gives true. Words
    // throw and leave the value unchanged.
    for (auto const& c : { Case { "2", true }, Case { " 1", true }, Case { "0", false }, Case { "-3", true } })
    {
        Variant b (! c.expected);
        b.fromString (c.text);
        EXPECT_EQ (b.get<bool>(), c.expected) << c.text;
    }

    Variant b (true);
    EXPECT_THROW (b.fromString ("true"), std::invalid_argument);
    EXPECT_THROW (b.fromString ("false"), std::invalid_argument);
    EXPECT_TRUE (b.get<bool>());
}

TEST (Variant, UnsignedCoversExactlyThe32BitRange)
{
    auto const largest = std::numeric_limits<unsigned int>::max();
    Variant u (0u);
    // The largest unsigned value survives a round trip through its text.
    u.fromString (Variant (largest).toString());
    EXPECT_EQ (u.get<unsigned int>(), largest);

    // 64-bit readers would take these; a 32-bit value must refuse them and stay unchanged.
    for (auto const* text : { "4294967296", "18446744073709551615", "-1" })
    {
        // Each text outside 0 to 4294967295 throws std::out_of_range and leaves 5u. This includes
        // "-1", which is refused rather than wrapped.
        Variant v (5u);
        EXPECT_THROW (v.fromString (text), std::out_of_range) << text;
        EXPECT_EQ (v.get<unsigned int>(), 5u);
    }
}

TEST (Variant, BadTextLeavesTheValueUnchanged)
{
    Variant i (3);
    EXPECT_THROW (i.fromString ("abc"), std::invalid_argument);
    EXPECT_THROW (i.fromString (""), std::invalid_argument);
    // 99999999999 exceeds a 32-bit int and throws out_of_range, while empty text throws
    // invalid_argument.
    EXPECT_THROW (i.fromString ("99999999999"), std::out_of_range);
    EXPECT_EQ (i.get<int>(), 3);

    Variant f (2.0f);
    EXPECT_THROW (f.fromString ("x1"), std::invalid_argument);
    // 1e300 lies beyond the float range.
    EXPECT_THROW (f.fromString ("1e300"), std::out_of_range);
    EXPECT_EQ (f.get<float>(), 2.0f);

    Variant l (UILanguage::italian);
    // 8 and -1 lie outside the language numbers 0 to 7.
    EXPECT_THROW (l.fromString ("8"), std::out_of_range);
    EXPECT_THROW (l.fromString ("-1"), std::out_of_range);
    EXPECT_EQ (l.get<UILanguage>(), UILanguage::italian);
}

TEST (Variant, GetOfAnotherTypeThrows)
{
    Variant const five (5);
    EXPECT_EQ (five.get<int>(), 5);

    // Runs read and expects a std::runtime_error carrying the exact message that get gives for a
    // type mismatch.
    auto expectTypeError = [] (auto read)
    {
        try
        {
            read();
            ADD_FAILURE() << "no exception";
        }
        catch (std::runtime_error const& error)
        {
            EXPECT_STREQ (error.what(), "Variant::get: Invalid type exception.");
        }
    };

    expectTypeError ([&] { five.get<float>(); });
    expectTypeError ([&] { five.get<unsigned int>(); });
    expectTypeError ([&] { five.get<UILanguage>(); });
    expectTypeError ([&] { five.get<bool>(); });
    // An empty Variant holds no type, so any get throws the same error.
    expectTypeError ([] { Variant().get<int>(); });
}

TEST (Variant, CopiesShareOneValue)
{
    Variant original (1);
    Variant copy = original;
    copy.fromString ("7");
    EXPECT_EQ (original.get<int>(), 7);

    copy.fromBinary (Variant (9).toBinary());
    EXPECT_EQ (original.get<int>(), 9);
}

TEST (Variant, EqualityComparesByteForms)
{
    EXPECT_EQ (Variant (1), Variant (1));
    EXPECT_NE (Variant (1), Variant (2));
    // Byte forms can match across types: int 1 and unsigned 1 have the same four bytes.
    EXPECT_EQ (Variant (1), Variant (1u));                       // same bytes, other type
    // Both juce::Strings have empty byte forms, so they compare equal. The same holds for an empty
    // Variant and an empty std::string.
    EXPECT_EQ (Variant (juce::String ("a")), Variant (juce::String ("b")));
    EXPECT_NE (Variant (std::string ("ab")), Variant (std::string ("abc")));
    EXPECT_EQ (Variant(), Variant (std::string()));
}

TEST (Variant, StringLiteralIsAString)
{
    // A string literal is held as a std::string.
    Variant const text ("hello");
    EXPECT_TRUE (text.holds<std::string>());
    EXPECT_EQ (text.get<std::string>(), "hello");
}

TEST (Variant, EmptyVariantHasNoForms)
{
    Variant empty;
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_EQ (empty.toString(), "");
    EXPECT_TRUE (empty.toBinary().empty());
    // An empty Variant has no type to parse into, so fromString leaves it empty.
    empty.fromString ("1");
    EXPECT_TRUE (empty.isEmpty());
}
