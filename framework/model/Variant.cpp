/*
 * Implements Variant's eight constructors and its text and byte conversions. Each constructor
 * allocates a new typed holder. The Variant methods forward to that holder and do nothing, or give
 * empty results, when there is none. The holder's virtual methods call the velmo::detail overloads
 * chosen by its value type, which carry the parsing rules, range checks and byte layouts.
 */
#include "framework/model/Variant.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Copies sizeof (T) bytes of the value in the machine's own byte order; fromRawBytes accepts
// exactly that count back.
template <typename T>
std::vector<unsigned char> rawBytes (T value)
{
    std::vector<unsigned char> bytes (sizeof (T));
    std::memcpy (bytes.data(), &value, sizeof (T));
    return bytes;
}

// Reads back a byte form of exactly the value's width; any other length leaves the value alone.
template <typename T>
void fromRawBytes (std::vector<unsigned char> const& bytes, T& value)
{
    if (bytes.size() == sizeof (T))
        std::memcpy (&value, bytes.data(), sizeof (T));
}
} // namespace

namespace velmo::detail
{
std::string variantToString (int value) { return std::to_string (value); }
std::string variantToString (unsigned int value) { return std::to_string (value); }
// std::to_string prints six fixed decimals: 0.5f becomes "0.500000" and 2.25 becomes "2.250000".
std::string variantToString (float value) { return std::to_string (value); }
std::string variantToString (double value) { return std::to_string (value); }
std::string variantToString (bool value) { return std::to_string (value ? 1 : 0); }
std::string variantToString (std::string const& value) { return value; }
// A juce::String has no text form here, and its reader below ignores text, so text never changes
// such a value.
std::string variantToString (juce::String const&) { return {}; }
std::string variantToString (velmo::editing::UILanguage value) { return std::to_string (static_cast<int> (value)); }

void variantFromString (std::string const& text, int& value)
{
    // stoi skips leading blanks and stops at the first non-digit: " 42x" gives 42, while "x42"
    // throws std::invalid_argument and a number beyond int throws std::out_of_range, both leaving
    // value unchanged.
    value = std::stoi (text, nullptr, 10);
}

void variantFromString (std::string const& text, unsigned int& value)
{
    // std::stoul reads 64 bits here and wraps a leading minus sign, so the 32-bit range is checked
    // on the result: "-1" becomes a huge number and is refused like any other overflow.
    auto const parsed = std::stoul (text, nullptr, 10);

    if (parsed > std::numeric_limits<unsigned int>::max())
        throw std::out_of_range ("Variant::fromString: value out of range");

    value = static_cast<unsigned int> (parsed);
}

void variantFromString (std::string const& text, float& value)
{
    // stod also accepts "inf" and "nan"; those are not finite, so they pass the check below and
    // are stored as they are.
    auto const parsed = std::stod (text);

    // A finite number too large for a float would silently become infinity.
    if (std::isfinite (parsed) && std::abs (parsed) > static_cast<double> (FLT_MAX))
        throw std::out_of_range ("Variant::fromString: value out of range");

    value = static_cast<float> (parsed);
}

void variantFromString (std::string const& text, double& value)
{
    // A number beyond the range of double makes stod throw std::out_of_range.
    value = std::stod (text);
}

void variantFromString (std::string const& text, bool& value)
{
    // Any nonzero number is true, so "2" gives true; words such as "true" throw
    // std::invalid_argument.
    value = std::stoi (text, nullptr, 10) != 0;
}

void variantFromString (std::string const& text, std::string& value)
{
    value = text;
}

void variantFromString (std::string const&, juce::String&)
{
}

void variantFromString (std::string const& text, velmo::editing::UILanguage& value)
{
    auto const parsed = std::stoi (text, nullptr, 10);

    // Only the languages that exist: a stored number outside them would otherwise index past the
    // tables of every reader of the language.
    if (! velmo::editing::isValidUILanguage (parsed))
        throw std::out_of_range ("Variant::fromString: not a user-interface language");

    value = static_cast<velmo::editing::UILanguage> (parsed);
}

std::vector<unsigned char> variantToBinary (int value) { return rawBytes (value); }
std::vector<unsigned char> variantToBinary (unsigned int value) { return rawBytes (value); }
std::vector<unsigned char> variantToBinary (float value) { return rawBytes (value); }
std::vector<unsigned char> variantToBinary (double value) { return rawBytes (value); }
// A bool is always one byte, 1 or 0, whatever sizeof (bool) is.
std::vector<unsigned char> variantToBinary (bool value) { return { static_cast<unsigned char> (value ? 1 : 0) }; }
std::vector<unsigned char> variantToBinary (std::string const& value) { return { value.begin(), value.end() }; }
std::vector<unsigned char> variantToBinary (juce::String const&) { return {}; }
// The language goes through std::int32_t, so its byte form has exactly the four bytes its reader
// below checks for.
std::vector<unsigned char> variantToBinary (velmo::editing::UILanguage value) { return rawBytes (static_cast<std::int32_t> (value)); }

void variantFromBinary (std::vector<unsigned char> const& bytes, int& value) { fromRawBytes (bytes, value); }
void variantFromBinary (std::vector<unsigned char> const& bytes, unsigned int& value) { fromRawBytes (bytes, value); }
void variantFromBinary (std::vector<unsigned char> const& bytes, float& value) { fromRawBytes (bytes, value); }
void variantFromBinary (std::vector<unsigned char> const& bytes, double& value) { fromRawBytes (bytes, value); }

void variantFromBinary (std::vector<unsigned char> const& bytes, bool& value)
{
    // Any nonzero byte reads as true; an empty or longer vector leaves the value alone.
    if (bytes.size() == 1)
        value = bytes[0] != 0;
}

void variantFromBinary (std::vector<unsigned char> const& bytes, std::string& value)
{
    // Strings take bytes of any length, so this reader never refuses input.
    value.assign (bytes.begin(), bytes.end());
}

void variantFromBinary (std::vector<unsigned char> const&, juce::String&)
{
}

void variantFromBinary (std::vector<unsigned char> const& bytes, velmo::editing::UILanguage& value)
{
    std::int32_t number = 0;

    if (bytes.size() != sizeof (number))
        return;

    std::memcpy (&number, bytes.data(), sizeof (number));

    // A number outside the languages is dropped silently here, whereas the text reader throws for
    // the same number.
    if (velmo::editing::isValidUILanguage (number))
        value = static_cast<velmo::editing::UILanguage> (number);
}
} // namespace velmo::detail

Variant::Variant (int value) : impl (std::make_shared<VariantImpl<int>> (value)) {}
Variant::Variant (unsigned int value) : impl (std::make_shared<VariantImpl<unsigned int>> (value)) {}
Variant::Variant (float value) : impl (std::make_shared<VariantImpl<float>> (value)) {}
Variant::Variant (double value) : impl (std::make_shared<VariantImpl<double>> (value)) {}
Variant::Variant (bool value) : impl (std::make_shared<VariantImpl<bool>> (value)) {}
Variant::Variant (std::string const& value) : impl (std::make_shared<VariantImpl<std::string>> (value)) {}
Variant::Variant (juce::String const& value) : impl (std::make_shared<VariantImpl<juce::String>> (value)) {}
Variant::Variant (velmo::editing::UILanguage value) : impl (std::make_shared<VariantImpl<velmo::editing::UILanguage>> (value)) {}
// A null pointer becomes a string holder with no characters, not an empty Variant.
Variant::Variant (char const* value) : Variant (std::string (value != nullptr ? value : "")) {}

std::string Variant::toString() const
{
    return impl != nullptr ? impl->toString() : std::string();
}

void Variant::fromString (std::string const& text)
{
    // The new value lands in the holder every copy shares; exceptions from the parsers pass
    // through to the caller.
    if (impl != nullptr)
        impl->fromString (text);
}

std::vector<unsigned char> Variant::toBinary() const
{
    return impl != nullptr ? impl->toBinary() : std::vector<unsigned char>();
}

void Variant::fromBinary (std::vector<unsigned char> const& bytes)
{
    if (impl != nullptr)
        impl->fromBinary (bytes);
}

bool Variant::operator== (Variant const& other) const
{
    // Types take no part: Variant (1) equals Variant (1u) because both give the same bytes, but
    // differs from Variant (1.0f), whose bytes differ; two empty Variants are equal.
    return toBinary() == other.toBinary();
}
