#pragma once

#include "framework/model/InstallLocations.h"

#include <juce_core/juce_core.h>

namespace velmo
{
/** Finds the installed help pages of a product.

    The product's page is named after the processor: its name in lower case without blanks and
    ":", followed by ".html". It is looked for in one folder per language code, "Help/<code>":
    first in the resource folders of the bundle the plug-in was loaded from (where the build
    puts the page shipped with it), then in the system-wide help: a product folder under the
    company's folder "Velmo" in the common application data folder (the folder the translation
    files use as well), where a product's help is found by its "index.html" and the page opened
    is the product's page next to it.

    Only pages that pass every check are handed out: names made of letters, digits, blanks, "-",
    "_" and ":" (so no name can climb out of the help folders), and a page that is an existing
    regular ".html" file, that nobody may execute, and that lies, with every link resolved, under the
    help root (the bundle's resource folder, or the company's folder). The UI language is tried
    first, in the bundle and then system-wide; when neither has a page that passes, English is
    tried the same way; when that fails too, there is nothing to open.

    Threading: any thread; reads the file system.
*/
class HelpFiles
{
public:
    /** True for a non-empty name of letters, digits, blanks, "-", "_" and ":" holding at least one
        letter or digit.
    */
    static bool isSafeName (juce::String const& name);

    /** The help root under a base folder: base/"Velmo". */
    static juce::File getHelpRoot (juce::File const& base);

    /** base/"Velmo"/name (every ":" as a blank)/"Help"/code/"index.html"; an empty File when the
        name or the code is not a safe name.
    */
    static juce::File getBundleHelpFile (juce::File const& base, juce::String const& name, juce::String const& code);

    /** The help index for a language code: under the processor's name when it exists as a file, else
        under the product name text when that exists, else the product family's (whether it exists or
        not; an empty File when even that name is refused).
    */
    static juce::File getHelpFile (juce::File const& base, juce::String const& processorName,
                                   juce::String const& productName, juce::String const& code);

    /** The product page's file name: the processor name in lower case with blanks and ":" removed,
        followed by ".html"; empty when what is left is not a safe name.
    */
    static juce::String getPageName (juce::String const& processorName);

    /** True for a file that may be opened as a help page under the root: an existing regular file
        with the extension ".html", no execute permission, and a real path (links resolved) inside
        the root's real path.
    */
    static bool isOpenableHelpPage (juce::File const& root, juce::File const& page);

    /** The page shipped in a bundle's resource folder for a language code:
        resourceFolder/"Help"/code/pageName; an empty File when the code is not a safe name.
    */
    static juce::File getShippedHelpPage (juce::File const& resourceFolder, juce::String const& code,
                                          juce::String const& pageName);

    /** The help page to open for a language code. For the code, then for English: the page in
        each of the bundle's resource folders, then the page next to the code's system-wide index
        under the common folder. An empty File when no page may be opened.
    */
    static juce::File findHelpPage (InstallLocations const& locations, juce::String const& processorName,
                                    juce::String const& productName, juce::String const& code);

    /** The page findHelpPage would open but for its execute permission (as after copying from a FAT
        stick): the first page in the same order that passes every check except that one. An empty
        File when there is none. It is never opened; it is named to the user, who can open it by hand.
    */
    static juce::File findExecutableHelpPage (InstallLocations const& locations, juce::String const& processorName,
                                              juce::String const& productName, juce::String const& code);

private:
    /** Which pages a look-up accepts: the openable ones, or the ones refused only for being executable. */
    enum class Permission { notExecutable, executable };

    static bool isHelpPage (juce::File const& root, juce::File const& page, Permission permission);
    static juce::File findPage (InstallLocations const& locations, juce::String const& processorName,
                                juce::String const& productName, juce::String const& code, Permission permission);
};

} // namespace velmo
