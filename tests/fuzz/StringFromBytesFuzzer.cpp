// Fuzzes JUCE's strings made from bytes that come from outside (names on disk, arguments, file
// contents): random bytes go through every way of making a string from UTF-8. Nothing may trip a
// sanitizer; the result is always valid UTF-8; it equals a plain reference conversion (each byte
// outside a well-formed character becomes U+FFFD), so valid input is kept byte for byte; and
// making a string of the result again changes nothing. JUCE's core is compiled into this fuzzer
// with the sanitizers and the coverage (see CMakeLists.txt), so they see inside it.

#include "FuzzSupport.h"

#include <cstdint>
#include <string>

namespace
{
/** The code point of the well-formed character of exactly `length` bytes at p, or -1: decoded
    bit by bit, then held against the range that length may encode.
*/
long decodeExactly (std::uint8_t const* p, size_t available, size_t length)
{
    if (length > available)
        return -1;
    static constexpr std::uint8_t leadMarks[] = { 0x00, 0x00, 0xc0, 0xe0, 0xf0 };
    static constexpr std::uint8_t leadMasks[] = { 0x00, 0x80, 0xe0, 0xf0, 0xf8 };
    static constexpr long lowest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if ((p[0] & leadMasks[length]) != leadMarks[length])
        return -1;
    long codePoint = p[0] & (0x7f >> (length == 1 ? 0 : length));
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return -1;
        codePoint = (codePoint << 6) | (p[i] & 0x3f);
    }
    if (codePoint < lowest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return -1;
    return codePoint;
}

/** The reference: bytes up to size (or up to the first zero byte when stopAtZero), with U+FFFD for
    each byte that starts no well-formed character.
*/
std::string reference (std::uint8_t const* p, size_t size, bool stopAtZero)
{
    std::string result;
    for (size_t i = 0; i < size && ! (stopAtZero && p[i] == 0);)
    {
        size_t length = 1;
        while (length <= 4 && decodeExactly (p + i, size - i, length) < 0)
            ++length;
        if (length > 4)
        {
            result += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        result.append (reinterpret_cast<char const*> (p + i), length);
        i += length;
    }
    return result;
}

bool isValidUtf8 (std::string const& text)
{
    auto const* p = reinterpret_cast<std::uint8_t const*> (text.data());
    return reference (p, text.size(), false) == text;
}

/** The string's bytes up to its terminating zero. */
std::string bytesOf (juce::String const& text)
{
    return text.toRawUTF8();
}

/** The result up to its first zero byte, as every reader of a juce::String sees it. */
std::string upToZero (std::string const& text)
{
    return text.substr (0, text.find ('\0'));
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    char const* const seeds[] = { "Voix \xe0 la radio", "\xc0 garder", "Gar\xf0ur", "x\x80y", "a\xc0\x80z", "\xc0\xae\xc0\xae/keep",
                                  "r\xc3\xa9glages \xe2\x82\xac \xf0\x9d\x84\x9e", "\xed\xa0\x80\xf4\x90\x80\x80\xef\xbf\xbd", "#\xc3\xe5\x80#" };
    int index = 0;
    for (auto const* seed : seeds)
        writeSeed (folder, "name-" + juce::String (index++), seed, std::char_traits<char>::length (seed));
}

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    std::string const bytes (reinterpret_cast<char const*> (data), size);   // with a terminating zero
    auto const* text = bytes.c_str();
    auto const toZero = reference (data, size, true);

    auto const check = [] (juce::String const& made, std::string const& expected)
    {
        auto const got = bytesOf (made);
        VELMO_FUZZ_CHECK (isValidUtf8 (got));
        VELMO_FUZZ_CHECK (got == expected);
        VELMO_FUZZ_CHECK (bytesOf (juce::String (juce::CharPointer_UTF8 (got.c_str()))) == got);
    };

    check (juce::String (juce::CharPointer_UTF8 (text)), toZero);
    check (juce::String::fromUTF8 (text), toZero);
    check (juce::String (bytes), toZero);
    check (juce::String (juce::StringRef (text)), toZero);
    check (juce::String ("#").replace ("#", juce::StringRef (text)), toZero);
    check (juce::String::repeatedString (juce::StringRef (text), 2), toZero + toZero);
    juce::String appended ("<");
    appended += text;
    check (appended, "<" + toZero);

    // With a number of bytes, zeros are copied like any byte; what a reader sees ends at the first.
    if (size > 0 && data[0] != 0)
    {
        check (juce::String::fromUTF8 (text, (int) size), upToZero (reference (data, size, false)));
        check (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size)),
               upToZero (reference (data, size, false)));
    }

    // A limit on characters: each stray byte is one character, as it shows as one.
    auto const limit = size > 0 ? (size_t) data[0] % 16 : 0;
    auto const limited = juce::String (juce::CharPointer_UTF8 (text), limit);
    VELMO_FUZZ_CHECK (isValidUtf8 (bytesOf (limited)));
    VELMO_FUZZ_CHECK ((size_t) limited.length() == std::min (limit, (size_t) juce::String (juce::CharPointer_UTF8 (text)).length()));
    VELMO_FUZZ_CHECK (toZero.compare (0, bytesOf (limited).size(), bytesOf (limited)) == 0);
    return 0;
}
