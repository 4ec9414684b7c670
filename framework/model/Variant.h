#pragma once

#include "framework/model/UILanguage.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/** The value of a property: one value of one of eight types, with a text form and a byte form.

    The types are int, unsigned int, float, double, bool, std::string, juce::String and
    velmo::editing::UILanguage.

    A Variant holds a shared pointer to its value holder, so copies share one value: fromString
    and fromBinary change it for every copy. That is how a stored property is updated in place
    (the settings file parses into the value the container already holds). A Variant built
    without a value is empty.

    Text forms use the standard library's std::to_string (floats and doubles in fixed notation
    with six decimals, bools as "1" and "0", languages as their number) and are read with
    std::stoi or std::stod (leading blanks skipped, trailing characters ignored). Byte forms are
    the value's raw little-endian bytes; a std::string gives its bytes without a terminator and a
    juce::String gives no text and no bytes at all.

    Threading: no locks. Values are read and changed on the message thread; the holder's
    reference count is atomic, so copies may be released on any thread.
*/
class Variant
{
public:
    /** The abstract value holder. The base forms are an empty text and an empty byte vector,
        and reading either back does nothing.
    */
    class BaseVariantImpl
    {
    public:
        virtual ~BaseVariantImpl() = default;

        /** The value's text form. */
        virtual std::string toString() const { return {}; }

        /** Reads the value from text; throws std::invalid_argument or std::out_of_range and
            leaves the value as it was when the text holds no usable number.
        */
        virtual void fromString (std::string const&) {}

        /** The value's byte form. */
        virtual std::vector<unsigned char> toBinary() const { return {}; }

        /** Reads the value from its byte form; bytes of another length than the value's leave
            it unchanged.
        */
        virtual void fromBinary (std::vector<unsigned char> const&) {}
    };

    /** The holder of one value of type T; exists only for the eight types listed above. */
    template <typename T>
    class VariantImpl;

    /** An empty Variant: no holder, no type. */
    Variant() = default;

    Variant (int value);
    Variant (unsigned int value);
    Variant (float value);
    Variant (double value);
    Variant (bool value);
    Variant (std::string const& value);
    Variant (juce::String const& value);
    Variant (velmo::editing::UILanguage value);

    /** A std::string value. Without it a string literal would turn into a bool. */
    Variant (char const* value);

    /** The held value when it is of exactly type T.

        @throws std::runtime_error "Variant::get: Invalid type exception." when the Variant is
                empty or holds another type; there is no conversion between types.
    */
    template <typename T>
    T get() const;

    /** True when the Variant holds a value of exactly type T. */
    template <typename T>
    bool holds() const noexcept;

    /** True when the Variant has no holder. */
    bool isEmpty() const noexcept { return impl == nullptr; }

    /** The text form; "" for an empty Variant. */
    std::string toString() const;

    /** Reads the value from text, in the holder shared by every copy; does nothing when empty.
        @throws std::invalid_argument when the text holds no number (the value is unchanged)
        @throws std::out_of_range when the number does not fit the type (the value is unchanged)
    */
    void fromString (std::string const& text);

    /** The byte form; empty for an empty Variant. */
    std::vector<unsigned char> toBinary() const;

    /** Reads the value from its byte form, in the shared holder; a vector of the wrong length
        for a fixed-width type leaves the value unchanged.
    */
    void fromBinary (std::vector<unsigned char> const& bytes);

    /** Two values are equal when their byte forms are equal; the types take no part, and all
        juce::String values are equal to one another (their byte forms are empty).
    */
    bool operator== (Variant const& other) const;
    bool operator!= (Variant const& other) const { return ! operator== (other); }

private:
    std::shared_ptr<BaseVariantImpl> impl;
};

namespace velmo::detail
{
// The conversions behind Variant::VariantImpl, one overload per value type.
std::string variantToString (int);
std::string variantToString (unsigned int);
std::string variantToString (float);
std::string variantToString (double);
std::string variantToString (bool);
std::string variantToString (std::string const&);
std::string variantToString (juce::String const&);
std::string variantToString (velmo::editing::UILanguage);

void variantFromString (std::string const&, int&);
void variantFromString (std::string const&, unsigned int&);
void variantFromString (std::string const&, float&);
void variantFromString (std::string const&, double&);
void variantFromString (std::string const&, bool&);
void variantFromString (std::string const&, std::string&);
void variantFromString (std::string const&, juce::String&);
void variantFromString (std::string const&, velmo::editing::UILanguage&);

std::vector<unsigned char> variantToBinary (int);
std::vector<unsigned char> variantToBinary (unsigned int);
std::vector<unsigned char> variantToBinary (float);
std::vector<unsigned char> variantToBinary (double);
std::vector<unsigned char> variantToBinary (bool);
std::vector<unsigned char> variantToBinary (std::string const&);
std::vector<unsigned char> variantToBinary (juce::String const&);
std::vector<unsigned char> variantToBinary (velmo::editing::UILanguage);

void variantFromBinary (std::vector<unsigned char> const&, int&);
void variantFromBinary (std::vector<unsigned char> const&, unsigned int&);
void variantFromBinary (std::vector<unsigned char> const&, float&);
void variantFromBinary (std::vector<unsigned char> const&, double&);
void variantFromBinary (std::vector<unsigned char> const&, bool&);
void variantFromBinary (std::vector<unsigned char> const&, std::string&);
void variantFromBinary (std::vector<unsigned char> const&, juce::String&);
void variantFromBinary (std::vector<unsigned char> const&, velmo::editing::UILanguage&);
} // namespace velmo::detail

template <typename T>
class Variant::VariantImpl : public Variant::BaseVariantImpl
{
public:
    explicit VariantImpl (T const& initialValue) : value (initialValue) {}

    std::string toString() const override { return velmo::detail::variantToString (value); }
    void fromString (std::string const& text) override { velmo::detail::variantFromString (text, value); }
    std::vector<unsigned char> toBinary() const override { return velmo::detail::variantToBinary (value); }
    void fromBinary (std::vector<unsigned char> const& bytes) override { velmo::detail::variantFromBinary (bytes, value); }

    /** The held value. */
    T value;
};

template <typename T>
T Variant::get() const
{
    if (auto const* typed = dynamic_cast<VariantImpl<T> const*> (impl.get()))
        return typed->value;

    throw std::runtime_error ("Variant::get: Invalid type exception.");
}

template <typename T>
bool Variant::holds() const noexcept
{
    return dynamic_cast<VariantImpl<T> const*> (impl.get()) != nullptr;
}
