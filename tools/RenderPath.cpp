// The render tool's paths: bytes for the system, text for messages.

#include "RenderPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace velmo::render
{
namespace
{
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
    // JUCE's conversion stops at a NUL, which is kept as it is between the pieces it converts.
    std::string text;
    for (;;)
    {
        auto const end = bytes.find ('\0');
        text += toJuceString (bytes.substr (0, end)).toStdString();
        if (end == std::string_view::npos)
            return text;
        text += '\0';
        bytes.remove_prefix (end + 1);
    }
}

juce::String toJuceString (std::string_view bytes)
{
    // JUCE's string creation from a given number of bytes shows each byte outside a well-formed
    // UTF-8 character as U+FFFD and keeps valid text as it is (it is patched for that, see
    // cmake/PatchedJuceCore.cmake).
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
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
