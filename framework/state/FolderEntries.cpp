#include "framework/state/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace velmo
{

std::string FolderEntry::pathIn (std::string const& folderPath) const
{
    if (! folderPath.empty() && folderPath.back() == '/')
        return folderPath + name;
    return folderPath + "/" + name;
}

std::vector<FolderEntry> listFolder (std::string const& folderPath)
{
    std::vector<FolderEntry> entries;
    std::unique_ptr<DIR, int (*) (DIR*)> const folder (::opendir (folderPath.c_str()), &::closedir);
    if (folder == nullptr)
        return entries;

    // Each entry is looked at relative to the folder opened, so a folder renamed meanwhile still
    // answers for its own entries. Links are followed, as JUCE's walk follows them.
    auto const handle = ::dirfd (folder.get());
    while (auto const* const entry = ::readdir (folder.get()))
    {
        std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;

        struct stat info {};
        auto const isFolder = ::fstatat (handle, name.c_str(), &info, 0) == 0 && S_ISDIR (info.st_mode);
        auto shown = shownPath (name);
        entries.push_back ({ std::move (name), std::move (shown), isFolder });
    }
    return entries;
}

juce::String shownPath (std::string const& pathBytes)
{
    // JUCE's conversion from a given number of bytes shows each byte outside a UTF-8 character as
    // U+FFFD (its string creation is patched for that, see cmake/PatchedJuceCore.cmake).
    return juce::String::fromUTF8 (pathBytes.data(), (int) pathBytes.size());
}

} // namespace velmo
