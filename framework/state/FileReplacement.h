#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace velmo
{
/** Writes a file anew in one step: the new bytes go into a temporary sibling (a hidden
    "<name>_temp…" file in the same folder), which is then renamed over the file, so that readers
    see the old file or the new one, never a part.

    The replacement keeps the permission bits of the file it replaces (a file of mode 600 stays
    600) and its group, where the user may give a file that group (a file shared with the group
    "studio" stays so); a new file gets the usual mode and group of new files. Whatever fails, nothing is left behind: the
    temporary sibling is removed, also when the replacement is dropped before commit(). Every
    failure comes back as a juce::Result whose message is the system's reason ("Permission
    denied", "No space left on device", "Not a directory" …).

    Threading: one thread at a time per object; the file system is the only thing shared.
*/
class FileReplacement
{
public:
    /** A replacement for target; nothing is created yet. */
    explicit FileReplacement (juce::File target);

    /** Removes the temporary sibling unless it was committed. */
    ~FileReplacement();

    /** Makes the target's folder (and those above it) when missing and creates the empty
        temporary sibling. Fails with the system's reason when the folder cannot be made or
        nothing can be written into it.
    */
    juce::Result prepare();

    /** The temporary sibling to be written (after prepare()). */
    juce::File const& getTemporaryFile() const noexcept { return temporary; }

    /** Gives the temporary sibling the target's group (when the system allows it) and permission
        bits (when the target exists) and renames it over the target.
    */
    juce::Result commit();

    /** A name beside target for a temporary file that stands in for it until it is renamed over
        it: prefix, the target's name, "_temp", eight random hexadecimal digits and the extension.
        Where that is longer than the folder takes, the target's name is cut at the end of a
        character until it fits, so that every target whose own name fits has one.
    */
    static juce::File temporarySiblingName (juce::File const& target, juce::String const& prefix);

    /** The same name for a target's name given as the bytes the file system holds, which need not
        be UTF-8 (a name written in Latin-1): cut at the end of a character where the bytes form
        one, else by a byte. longestName is the folder's longest name in bytes.
    */
    static std::string temporarySiblingName (std::string const& targetName, size_t longestName, std::string const& prefix);

    /** Makes a folder and the missing folders above it; fails with the system's reason for the
        folder itself ("Not a directory" where a regular file stands in its place).
    */
    static juce::Result makeFolder (juce::File const& folder);

    /** Removes what saves of target that were killed left beside it: temporary siblings named as
        temporarySiblingName names them with the prefix ".", and the temporaries JUCE's own writer
        made beside those ("." + such a name + "_temp" + hexadecimal digits). Only regular files
        owned by this user and not changed for a minute are removed (a save running in another
        instance is never touched). Answers how many were removed.
    */
    static int removeLeftTemporaries (juce::File const& target);

    /** The file that a write through path should replace: path itself, or, where path is a
        symbolic link (a dotfile manager keeps files so), the file the link leads to, through
        every link on the way (it need not exist yet). Fails with the system's reason where the
        links go round in a loop or cannot be read, and where a link's text is not UTF-8.
    */
    static juce::Result followLinks (juce::File const& path, juce::File& target);

    /** Writes bytes as the whole new content of target: prepare(), write, commit(). */
    static juce::Result write (juce::File const& target, void const* data, size_t size);

private:
    juce::File target, temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (FileReplacement)
};

} // namespace velmo
