/*
 * Locates a product's help page on disk and decides whether it may be handed out. findPage builds
 * the page name from the processor name. Then, for the requested language code and then for
 * English, it tries each bundle resource folder's Help/<code> page before the page beside the
 * system-wide index that getHelpFile picks. Every candidate goes through isHelpPage, which checks
 * the extension, the file type, the execute bits against the wanted Permission, and that the
 * resolved path lies under the resolved root. isSafeName guards every name and code that is joined
 * into a path.
 */
#include "editor/HelpFiles.h"

#include "framework/model/ProductNames.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace velmo
{
namespace
{
    /** The path with every link and every "." or ".." resolved; empty when it does not exist. */
    juce::String getRealPath (juce::File const& file)
    {
        char resolved[PATH_MAX];

        // realpath fails for a missing file, so a vanished root or page gives an empty string,
        // which isHelpPage treats as lying outside the root.
        if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return {};

        return juce::String::fromUTF8 (resolved);
    }

    juce::File getIndexIfItExists (juce::File const& index)
    {
        return index.existsAsFile() ? index : juce::File();
    }
}

bool HelpFiles::isSafeName (juce::String const& name)
{
    bool hasLetterOrDigit = false;

    // One disallowed character rejects the whole name at once. The flag only decides names made
    // entirely of allowed characters, so " -:" is refused while "x" passes.
    for (auto c : name)
    {
        auto const letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');

        if (! letterOrDigit && c != ' ' && c != '-' && c != '_' && c != ':')
            return false;

        hasLetterOrDigit = hasLetterOrDigit || letterOrDigit;
    }

    // An empty name never sets the flag, so it is refused.
    return hasLetterOrDigit;
}

juce::File HelpFiles::getHelpRoot (juce::File const& base)
{
    return base.getChildFile (ProductNames::companyFolderName);
}

juce::File HelpFiles::getBundleHelpFile (juce::File const& base, juce::String const& name, juce::String const& code)
{
    if (! isSafeName (name) || ! isSafeName (code))
        return {};

    return getHelpRoot (base)
        .getChildFile (ProductNames::getFolderName (name))
        .getChildFile ("Help")
        .getChildFile (code)
        .getChildFile ("index.html");
}

juce::File HelpFiles::getHelpFile (juce::File const& base, juce::String const& processorName,
                                   juce::String const& productName, juce::String const& code)
{
    if (auto const f = getIndexIfItExists (getBundleHelpFile (base, processorName, code)); f != juce::File())
        return f;

    if (auto const f = getIndexIfItExists (getBundleHelpFile (base, productName, code)); f != juce::File())
        return f;

    // The family index is returned without an existence check, so findPage tests existsAsFile
    // before using it.
    return getBundleHelpFile (base, ProductNames::productFamilyName, code);
}

juce::String HelpFiles::getPageName (juce::String const& processorName)
{
    auto const stem = ProductNames::getCompactName (processorName).toLowerCase();
    return isSafeName (stem) ? stem + ".html" : juce::String();
}

bool HelpFiles::isOpenableHelpPage (juce::File const& root, juce::File const& page)
{
    return isHelpPage (root, page, Permission::notExecutable);
}

bool HelpFiles::isHelpPage (juce::File const& root, juce::File const& page, Permission permission)
{
    if (page == juce::File() || ! page.hasFileExtension ("html"))
        return false;

    struct stat info {};

    // stat follows links, so a link to a regular file passes here; the real-path test below
    // decides where that link leads.
    if (::stat (page.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    auto const executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;

    // With notExecutable only files with no execute bit pass; with executable only files with some
    // execute bit pass. For example, mode 0755 is found only by findExecutableHelpPage.
    if (executable != (permission == Permission::executable))
        return false;

    auto const realRoot = getRealPath (root);
    auto const realPage = getRealPath (page);

    // The appended "/" keeps a sibling such as /data/Help2/a.html from matching the root
    // /data/Help. A root that cannot be resolved refuses every page.
    return realRoot.isNotEmpty() && realPage.startsWith (realRoot + "/");
}

juce::File HelpFiles::getShippedHelpPage (juce::File const& resourceFolder, juce::String const& code,
                                         juce::String const& pageName)
{
    if (! isSafeName (code) || pageName.isEmpty())
        return {};

    return resourceFolder.getChildFile ("Help").getChildFile (code).getChildFile (pageName);
}

juce::File HelpFiles::findHelpPage (InstallLocations const& locations, juce::String const& processorName,
                                    juce::String const& productName, juce::String const& code)
{
    return findPage (locations, processorName, productName, code, Permission::notExecutable);
}

juce::File HelpFiles::findExecutableHelpPage (InstallLocations const& locations, juce::String const& processorName,
                                              juce::String const& productName, juce::String const& code)
{
    return findPage (locations, processorName, productName, code, Permission::executable);
}

juce::File HelpFiles::findPage (InstallLocations const& locations, juce::String const& processorName,
                                juce::String const& productName, juce::String const& code, Permission permission)
{
    auto const pageName = getPageName (processorName);

    if (pageName.isEmpty())
        return {};

    auto const root = getHelpRoot (locations.commonFolder);
    // addIfNotAlreadyThere keeps English from being tried twice when "en" is the requested code.
    juce::StringArray codes { code };
    codes.addIfNotAlreadyThere ("en");

    // The user's language anywhere before English anywhere: a translated page installed
    // system-wide is worth more than the English one shipped in the bundle.
    for (auto const& c : codes)
    {
        // Bundle pages are checked against their own resource folder as root, and system-wide
        // pages against the company folder under the common folder.
        for (auto const& folder : locations.bundleFolders)
            if (auto const page = getShippedHelpPage (folder, c, pageName); isHelpPage (folder, page, permission))
                return page;

        auto const index = getHelpFile (locations.commonFolder, processorName, productName, c);

        // The index may be empty for a refused name, or missing for the unchecked family fallback,
        // so both cases skip to the next code.
        if (index != juce::File() && index.existsAsFile())
            if (auto const page = index.getSiblingFile (pageName); isHelpPage (root, page, permission))
                return page;
    }

    return {};
}

} // namespace velmo
