// The render tool's paths: bytes for the system, text for messages.

#include "RenderPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace velmo::render
{
namespace
{
/** The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when none starts
    there: Unicode's table of well-formed sequences, whose ranges for the second byte rule out
    overlong forms, surrogates and values beyond U+10FFFF.
*/
size_t wellFormedSequenceAt (std::string_view bytes)
{
    auto const byte = [&] (size_t i) { return (unsigned char) bytes[i]; };
    auto const lead = byte (0);
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;   // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
    else
        return 0;

    if (bytes.size() < length || byte (1) < low || byte (1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte (i) & 0xc0) != 0x80)
            return 0;
    return length;
}

/** The path in full for a message: after the working folder when it is relative (as given when
    the working folder cannot be told), without "." steps and empty ones.
*/
std::string fullPathOf (std::string const& bytes)
{
    std::string full = bytes;
    if (bytes.empty() || bytes.front() != '/')
    {
        // glibc tells a working folder of any length here, also one longer than PATH_MAX.
        if (auto* const workingFolder = ::getcwd (nullptr, 0))
        {
            full = std::string (workingFolder) + "/" + bytes;
            std::free (workingFolder);
        }
    }

    if (full.empty())
        return ".";
    std::string tidy = full.front() == '/' ? "/" : "";
    for (size_t start = 0; start <= full.size();)
    {
        auto end = full.find ('/', start);
        if (end == std::string::npos)
            end = full.size();
        auto const step = std::string_view (full).substr (start, end - start);
        if (! step.empty() && step != ".")
            tidy.append (tidy.empty() || tidy.back() == '/' ? "" : "/").append (step);
        start = end + 1;
    }
    return tidy.empty() ? std::string (".") : tidy;
}
} // namespace

std::string toShownText (std::string_view bytes)
{
    std::string text;
    text.reserve (bytes.size());
    while (! bytes.empty())
    {
        auto const length = wellFormedSequenceAt (bytes);
        if (length > 0)
            text.append (bytes.substr (0, length));
        else
            text.append ("\xef\xbf\xbd");   // U+FFFD REPLACEMENT CHARACTER
        bytes.remove_prefix (std::max<size_t> (length, 1));
    }
    return text;
}

juce::String toJuceString (std::string_view bytes)
{
    auto const text = toShownText (bytes);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

GivenPath::GivenPath (std::string pathBytes)
    : bytes (std::move (pathBytes)), shown (toJuceString (fullPathOf (bytes)))
{
}

GivenPath::GivenPath (juce::File const& file)
    : GivenPath (file.getFullPathName().toStdString())
{
}

std::string GivenPath::getLastName() const
{
    return bytes.substr (bytes.find_last_of ('/') + 1);   // the whole path when it has no "/"
}

juce::String GivenPath::getFileExtension() const
{
    // Taken from the bytes: a walk over a name's characters could step past its dot.
    auto const name = getLastName();
    auto const dot = name.find_last_of ('.');
    return dot == std::string::npos ? juce::String() : toJuceString (std::string_view (name).substr (dot));
}

bool GivenPath::exists() const
{
    struct stat info {};
    return ::stat (bytes.c_str(), &info) == 0;
}

bool GivenPath::isDirectory() const
{
    struct stat info {};
    return ::stat (bytes.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool GivenPath::existsAsFile() const
{
    return exists() && ! isDirectory();
}

bool GivenPath::hasReadAccess() const
{
    return ::access (bytes.c_str(), R_OK) == 0;
}

PathInputStream::PathInputStream (GivenPath const& path)
    : descriptor (::open (path.getBytes(), O_RDONLY | O_CLOEXEC))
{
}

PathInputStream::~PathInputStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 PathInputStream::getTotalLength()
{
    struct stat info {};
    return descriptor >= 0 && ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
}

bool PathInputStream::isExhausted()
{
    return position >= getTotalLength();
}

int PathInputStream::read (void* destination, int size)
{
    if (descriptor < 0 || size <= 0)
        return 0;
    ssize_t got = -1;
    do
        got = ::read (descriptor, destination, (size_t) size);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    position += got;
    return (int) got;
}

bool PathInputStream::setPosition (juce::int64 newPosition)
{
    // As JUCE's file stream: a seek that fails leaves the position unknown (-1), and the next
    // read reads from wherever the descriptor stands.
    if (newPosition != position)
        position = descriptor >= 0 && newPosition <= std::numeric_limits<off_t>::max()
                           && ::lseek (descriptor, (off_t) newPosition, SEEK_SET) == (off_t) newPosition
                       ? newPosition
                       : -1;
    return position == newPosition;
}
} // namespace velmo::render
