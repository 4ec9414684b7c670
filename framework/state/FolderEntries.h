#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace velmo
{

/** The entries of a folder as the file system names them.

    A name on disk is a string of bytes that need not be UTF-8 (a name written in Latin-1, from an
    old archive or another system). A juce::File holds its path as text, in which such a byte can
    only be shown as U+FFFD, and that text no longer names the file. Each entry therefore keeps its
    name's bytes for every call into the system (open, stat, unlink) and its text for what is shown.

    Threading: stateless; any thread.
*/
struct FolderEntry
{
    std::string name;          ///< the name's bytes, as the folder holds them
    juce::String shownName;    ///< the name as shown: U+FFFD in place of each byte that is not UTF-8
    bool isFolder = false;     ///< a folder, or a symbolic link to one

    /** The bytes of this entry's path inside the folder whose path's bytes are folderPath. */
    std::string pathIn (std::string const& folderPath) const;
};

/** Every entry of the folder whose path's bytes are folderPath, but "." and "..", in the order the
    system gives them; none when the folder cannot be read.
*/
std::vector<FolderEntry> listFolder (std::string const& folderPath);

/** A path's bytes as shown: U+FFFD in place of each byte that is not part of a UTF-8 character. */
juce::String shownPath (std::string const& pathBytes);

} // namespace velmo
