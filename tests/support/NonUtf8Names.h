#pragma once

// File names that are not UTF-8, as they come from old archives, USB sticks and other systems,
// with the text they show as: U+FFFD in place of each byte that is no part of a UTF-8 character.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

namespace velmo::test
{
struct NonUtf8Name
{
    std::string what;    ///< what the row is
    std::string bytes;   ///< the name's bytes
    std::string shown;   ///< the same name shown, as UTF-8
};

/** Latin-1 "à", "À" and "ð", a lone continuation byte, an overlong zero and an overlong "..",
    each in a short name and again followed by 200 more bytes.
*/
inline std::vector<NonUtf8Name> nonUtf8Names()
{
    std::string const replacement ("\xef\xbf\xbd");
    auto const replaced = [&replacement] (int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += replacement;
        return text;
    };
    std::vector<NonUtf8Name> const shortNames {
        { "Latin-1 a grave", "Voix \xe0 la radio", "Voix " + replacement + " la radio" },
        { "Latin-1 A grave", "\xc0 garder", replacement + " garder" },
        { "Latin-1 eth", "Gar\xf0ur", "Gar" + replacement + "ur" },
        { "a lone 80 byte", "x\x80y", "x" + replacement + "y" },
        { "an overlong zero (C0 80)", "a\xc0\x80z", "a" + replaced (2) + "z" },
        { "an overlong .. (C0 AE C0 AE)", "\xc0\xae\xc0\xae", replaced (4) },
    };
    std::string const tail (200, 'm');
    auto names = shortNames;
    for (auto const& name : shortNames)
        names.push_back ({ name.what + " + 200 bytes", name.bytes + tail, name.shown + tail });
    return names;
}

/** Writes text into a file named by the bytes of path (which JUCE's File cannot name). */
inline bool writeFileNamedByBytes (std::string const& path, std::string const& text)
{
    auto const handle = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return false;
    auto const written = ::write (handle, text.data(), text.size());
    return ::close (handle) == 0 && written == (ssize_t) text.size();
}
/** Removes a folder and everything in it by the names' bytes (JUCE's own removal names each file by
    its text, which misses a name that is not UTF-8).
*/
inline void removeFolderByBytes (std::string const& path)
{
    ::nftw (path.c_str(), [] (char const* entry, struct stat const*, int, struct FTW*) { return std::remove (entry); },
            16, FTW_DEPTH | FTW_PHYS);
}
} // namespace velmo::test
