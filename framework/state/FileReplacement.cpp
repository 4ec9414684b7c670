#include "framework/state/FileReplacement.h"
#include "framework/state/FolderEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

namespace velmo
{
namespace
{
juce::Result failureFromErrno (int error)
{
    return juce::Result::fail (juce::String (std::strerror (error)));
}

/** Makes a folder and the missing folders above it. JUCE's own way reports the step that failed
    last ("File exists" for a folder under a regular file); this gives the reason of the folder
    itself ("Not a directory", also where a regular file stands in the folder's place).
*/
juce::Result makeFolderAndParents (juce::File const& folder)
{
    // Something other than a folder in the folder's place: the reason is that it is none.
    auto const made = [&folder]
    {
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || (errno == EEXIST && folder.isDirectory()))
            return true;
        if (errno == EEXIST)
            errno = ENOTDIR;
        return false;
    };

    if (folder.isDirectory() || made())
        return juce::Result::ok();

    auto const error = errno;
    auto const parent = folder.getParentDirectory();
    if (error != ENOENT || parent == folder)
        return failureFromErrno (error);

    if (auto const parentMade = makeFolderAndParents (parent); parentMade.failed())
        return parentMade;

    return made() ? juce::Result::ok() : failureFromErrno (errno);
}

/** Writes all bytes to an open file, then flushes them to the disk. 0 or the errno of the failure. */
int writeAll (int handle, char const* data, size_t size)
{
    while (size > 0)
    {
        auto const written = ::write (handle, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= (size_t) written;
    }
    return ::fsync (handle) == 0 ? 0 : errno;
}
} // namespace

FileReplacement::FileReplacement (juce::File targetToReplace)
    : target (std::move (targetToReplace))
{
}

FileReplacement::~FileReplacement()
{
    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

juce::Result FileReplacement::makeFolder (juce::File const& folder)
{
    return makeFolderAndParents (folder);
}

juce::Result FileReplacement::prepare()
{
    auto const folder = target.getParentDirectory();
    if (auto const made = makeFolder (folder); made.failed())
        return made;

    // A new name in the target's folder, created here and now (O_EXCL): never another's file.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto const candidate = temporarySiblingName (target, ".");
        auto const handle = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle < 0)
        {
            if (errno == EEXIST)
                continue;
            return failureFromErrno (errno);
        }
        ::close (handle);
        temporary = candidate;
        return juce::Result::ok();
    }
    return failureFromErrno (EEXIST);
}

juce::Result FileReplacement::commit()
{
    struct stat info {};
    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
    {
        auto const handle = ::open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0)
            return failureFromErrno (errno);

        // The group first: changing it may clear the set-group-ID bit, which the mode then puts
        // back. A group the user is not in is refused by the system, and the new file keeps the
        // user's own group then, as any file the user makes there would.
        [[maybe_unused]] auto const regrouped = ::fchown (handle, (uid_t) -1, info.st_gid);
        auto const error = ::fchmod (handle, info.st_mode & 07777) == 0 ? 0 : errno;
        ::close (handle);
        if (error != 0)
            return failureFromErrno (error);
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failureFromErrno (errno);

    committed = true;
    return juce::Result::ok();
}

int FileReplacement::removeLeftTemporaries (juce::File const& target)
{
    auto const folder = target.getParentDirectory();
    auto const stem = target.getFileNameWithoutExtension();
    auto const extension = target.getFileExtension();
    auto const now = std::time (nullptr);

    // "_temp" and eight hexadecimal digits, as temporarySiblingName makes them; JUCE's own
    // temporary names carry one to eight digits.
    auto const isTempTail = [] (juce::String const& text, int numDigitsAtLeast)
    {
        return text.startsWith ("_temp") && text.length() >= 5 + numDigitsAtLeast && text.length() <= 13
               && text.substring (5).containsOnly ("0123456789abcdef");
    };

    auto const isOurs = [&] (juce::String const& name)
    {
        if (! name.endsWith (extension))
            return false;
        auto const middle = name.dropLastCharacters (extension.length());

        // This program's own: "." + name + "_temp" + 8 digits; and JUCE's temporary beside one
        // of those, when JUCE's writer wrote it: that name + "_temp" + digits.
        auto const own = "." + stem;
        if (! middle.startsWith (own) || ! isTempTail (middle.substring (own.length(), own.length() + 13), 8))
            return false;
        auto const rest = middle.substring (own.length() + 13);
        return rest.isEmpty() || isTempTail (rest, 1);
    };

    // The folder is walked by the names' bytes: a name that is not UTF-8 shows U+FFFD, which no
    // temporary of ours holds, and every call into the system names the file by its own bytes.
    auto const folderPath = folder.getFullPathName().toStdString();
    int removed = 0;
    for (auto const& entry : listFolder (folderPath))
    {
        if (entry.isFolder || ! isOurs (entry.shownName))
            continue;

        // Only a regular file of this user that no save can still be writing.
        auto const path = entry.pathIn (folderPath);
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()
            || now - info.st_mtime < 60)
            continue;

        if (::unlink (path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

juce::File FileReplacement::temporarySiblingName (juce::File const& target, juce::String const& prefix)
{
    auto const folder = target.getParentDirectory();
    auto const longestName = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    auto const longest = longestName > 0 ? (size_t) longestName : (size_t) NAME_MAX;
    return folder.getChildFile (juce::String::fromUTF8 (
        temporarySiblingName (target.getFileName().toStdString(), longest, prefix.toStdString()).c_str()));
}

std::string FileReplacement::temporarySiblingName (std::string const& targetName, size_t longestName, std::string const& prefix)
{
    // The extension is what follows the last dot, as a file's extension is found everywhere else
    // (a name that starts with its only dot is all extension, and keeps it in its own part too).
    auto const dot = targetName.find_last_of ('.');
    auto const extension = dot == std::string::npos ? std::string() : targetName.substr (dot);
    auto name = dot == std::string::npos || dot == 0 ? targetName : targetName.substr (0, dot);
    auto const tail = "_temp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8).toStdString()
                      + extension;

    // The last character's bytes: a lead byte and as many continuation bytes as it announces, or
    // else the last byte alone.
    auto const dropLastCharacter = [&name]
    {
        auto const size = name.size();
        auto start = size - 1;
        while (start > 0 && size - start < 4 && ((unsigned char) name[start] & 0xc0) == 0x80)
            --start;
        auto const lead = (unsigned char) name[start];
        auto const length = lead < 0x80 ? 1u : (lead & 0xe0) == 0xc0 ? 2u : (lead & 0xf0) == 0xe0 ? 3u : (lead & 0xf8) == 0xf0 ? 4u : 0u;
        name.resize (length == size - start ? start : size - 1);
    };
    while (! name.empty() && prefix.size() + name.size() + tail.size() > longestName)
        dropLastCharacter();
    return prefix + name + tail;
}

juce::Result FileReplacement::followLinks (juce::File const& path, juce::File& target)
{
    // As many links as the system itself follows in one path before it gives up with ELOOP.
    constexpr int mostLinks = 40;

    auto file = path;
    for (int followed = 0; followed <= mostLinks; ++followed)
    {
        struct stat info {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
        {
            target = file;   // no link (or nothing yet): the file itself
            return juce::Result::ok();
        }

        char text[PATH_MAX];
        auto const length = ::readlink (file.getFullPathName().toRawUTF8(), text, sizeof (text));
        if (length < 0)
            return failureFromErrno (errno);
        if ((size_t) length >= sizeof (text))
            return failureFromErrno (ENAMETOOLONG);
        if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
            return failureFromErrno (EILSEQ);

        // A relative link leads on from the folder that holds it.
        file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (text, (int) length));
    }
    return failureFromErrno (ELOOP);
}

juce::Result FileReplacement::write (juce::File const& target, void const* data, size_t size)
{
    FileReplacement replacement (target);
    if (auto const prepared = replacement.prepare(); prepared.failed())
        return prepared;

    auto const handle = ::open (replacement.getTemporaryFile().getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (handle < 0)
        return failureFromErrno (errno);

    auto const error = writeAll (handle, static_cast<char const*> (data), size);
    if (::close (handle) != 0 && error == 0)
        return failureFromErrno (errno);
    if (error != 0)
        return failureFromErrno (error);

    return replacement.commit();
}

} // namespace velmo
