// Fuzzes the render tool's paths (tools/RenderPath.h): the input's bytes are a name as a user may
// give it, UTF-8 or not. The text shown for any bytes must be valid UTF-8, equal to a reference
// decoder's reading with U+FFFD for each byte outside a well-formed sequence, and unchanged for
// valid text; JUCE must take it without a sanitizer report. A file named by the bytes must be made,
// found and read under exactly those bytes, never under another name.

#include "FuzzSupport.h"

#include "tools/RenderPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/** The reference: each code point decoded from its bits and kept only when it is encoded in the
    fewest bytes, is no surrogate and is at most U+10FFFF; any other byte stands alone as U+FFFD.
*/
std::string referenceShownText (std::string const& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size();)
    {
        auto const lead = (unsigned char) bytes[i];
        auto const length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        std::uint32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1fu) : length == 3 ? (lead & 0x0fu) : (lead & 0x07u);
        auto valid = length > 0 && i + (size_t) length <= bytes.size();
        for (int k = 1; valid && k < length; ++k)
        {
            auto const next = (unsigned char) bytes[i + (size_t) k];
            valid = (next & 0xc0) == 0x80;
            value = (value << 6) | (next & 0x3fu);
        }
        std::uint32_t const fewest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        valid = valid && value >= fewest[length] && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
        if (valid)
            text.append (bytes, i, (size_t) length);
        else
            text.append ("\xef\xbf\xbd");
        i += valid ? (size_t) length : 1;
    }
    return text;
}

/** The folder the names are made in, made once: JUCE's emptying of a scratch folder walks it, and
    must not meet these names. Each input's file is removed by its bytes.
*/
std::string const& nameFolder()
{
    static std::string const folder = []
    {
        auto const made = velmo::fuzz::getHome().getChildFile ("names");
        made.createDirectory();
        return made.getFullPathName().toStdString();
    }();
    return folder;
}

std::vector<std::string> namesIn (std::string const& folder)
{
    std::vector<std::string> names;
    if (auto* const listing = ::opendir (folder.c_str()))
    {
        while (auto const* entry = ::readdir (listing))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                names.emplace_back (entry->d_name);
        ::closedir (listing);
    }
    return names;
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    char const* const names[] = { "caf\xe9.wav", "\xc0", "\xf0", "\x80", "\xc0\x80", "\xc0\xae\xc0\xae/keep.wav",
                                  "r\xc3\xa9glages \xe2\x82\xac.wav", "\xf4\x90\x80\x80", "\xed\xa0\x80", "\xe0\x80\xaf" };
    int index = 0;
    for (auto const* name : names)
        writeSeed (folder, "name-" + juce::String (index++), name, std::strlen (name));
}

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo::render;
    std::string const bytes (reinterpret_cast<char const*> (data), size);

    // Shown text: the reference's, valid, and what JUCE holds of it.
    auto const shown = toShownText (bytes);
    VELMO_FUZZ_CHECK (shown == referenceShownText (bytes));
    VELMO_FUZZ_CHECK (referenceShownText (shown) == shown);
    auto const text = toJuceString (bytes);
    if (shown.find ('\0') == std::string::npos)
        VELMO_FUZZ_CHECK (text.toStdString() == shown);

    // A file named by the bytes (a name holds no "/" and no NUL, and at most NAME_MAX bytes).
    std::string name;
    for (auto const byte : bytes)
        if (byte != '/' && byte != '\0' && name.size() < NAME_MAX)
            name += byte;
    if (name.empty() || name == "." || name == "..")
        return 0;

    GivenPath const path (nameFolder() + "/" + name);
    VELMO_FUZZ_CHECK (path.getByteString() == nameFolder() + "/" + name);
    VELMO_FUZZ_CHECK (path.getLastName() == name);
    VELMO_FUZZ_CHECK (path.getFullPathName().toStdString() == nameFolder() + "/" + toShownText (name));
    auto const dot = name.find_last_of ('.');
    VELMO_FUZZ_CHECK (path.getFileExtension().toStdString() == (dot == std::string::npos ? std::string() : referenceShownText (name.substr (dot))));
    VELMO_FUZZ_CHECK (! path.exists());

    auto const descriptor = ::open (path.getBytes(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    VELMO_FUZZ_CHECK (descriptor >= 0);
    VELMO_FUZZ_CHECK (::write (descriptor, bytes.data(), bytes.size()) == (ssize_t) bytes.size());
    ::close (descriptor);

    VELMO_FUZZ_CHECK (namesIn (nameFolder()) == std::vector<std::string> { name });
    VELMO_FUZZ_CHECK (path.existsAsFile() && ! path.isDirectory() && path.hasReadAccess());
    {
        PathInputStream in (path);
        VELMO_FUZZ_CHECK (in.openedOk());
        VELMO_FUZZ_CHECK (in.getTotalLength() == (juce::int64) bytes.size());
        std::string read (bytes.size(), '\0');
        VELMO_FUZZ_CHECK (in.read (read.data(), (int) read.size()) == (int) bytes.size() && read == bytes);
        VELMO_FUZZ_CHECK (in.isExhausted());
    }

    VELMO_FUZZ_CHECK (::unlink (path.getBytes()) == 0);
    VELMO_FUZZ_CHECK (namesIn (nameFolder()).empty());
    return 0;
}
