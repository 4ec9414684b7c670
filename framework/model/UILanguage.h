#pragma once

#include <cstdint>

namespace velmo::editing
{

/** The language of the user interface, stored as a 32-bit integer.

    The numbers are what the settings file and property 4 of the global container keep, so they
    never change; the language codes that name them in files belong to the settings file and the
    translation files.
*/
enum class UILanguage : std::int32_t
{
    english            = 0,
    german             = 1,
    french             = 2,
    spanish            = 3,
    italian            = 4,
    simplifiedChinese  = 5,
    traditionalChinese = 6,
    japanese           = 7
};

/** The number of languages; every valid UILanguage lies in 0 … numUILanguages - 1. */
constexpr int numUILanguages = 8;

/** True when value names one of the languages above. */
constexpr bool isValidUILanguage (int value) noexcept
{
    return value >= 0 && value < numUILanguages;
}

} // namespace velmo::editing
