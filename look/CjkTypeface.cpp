/*
 * Finds, ranks and loads a CJK-capable system font for Chinese and Japanese interfaces.
 * findCjkFontFiles scans the given folders for font files whose names contain a known family
 * fragment, then orders them by preference rank, weight match and path. getCjkTypeface walks that
 * order, loading each file into memory until one gives a typeface that draws the probe ideograph,
 * and caches the result per language and weight. The cache is one function-local static shared by
 * every caller. setCjkFontFolders replaces its folders and empties its typefaces, so it must come
 * before the lookups it is meant to affect.
 */
#include "look/CjkTypeface.h"

#include <map>
#include <utility>
#include <vector>

namespace velmo::look
{
namespace
{
    using velmo::editing::UILanguage;

    /** Parts of font file names (lower case), best first for each language. The pan-CJK
        families come first everywhere; the fallbacks last.
    */
    std::vector<char const*> const& getFileNamePreferences (UILanguage language)
    {
        // A fragment's index in its list is its rank, so earlier entries win. The Japanese list
        // ends with the Chinese families as last resorts.
        static std::vector<char const*> const chinese { "notosanscjk", "sourcehansans", "notosanssc", "notosanstc",
                                                        "wqy-microhei", "wqy-zenhei", "uming", "ukai",
                                                        "droidsansfallback" };
        static std::vector<char const*> const japanese { "notosanscjk", "sourcehansans", "notosansjp", "ipaexg", "ipag",
                                                         "vl-gothic", "takao", "droidsansfallback", "wqy-microhei",
                                                         "wqy-zenhei" };
        // Returned for every other language; getRank then matches nothing and findCjkFontFiles
        // returns an empty list.
        static std::vector<char const*> const none;

        switch (language)
        {
            case UILanguage::simplifiedChinese:
            case UILanguage::traditionalChinese: return chinese;
            case UILanguage::japanese:           return japanese;
            default:                             return none;
        }
    }

    /** The preference rank of a file name, or -1 when it is not a CJK font file. */
    int getRank (juce::String const& fileName, std::vector<char const*> const& preferences)
    {
        // Matching is a lower-case substring test, so the fragments must stay lower case. For
        // example, "NotoSansCJK-Bold.ttc" lowers to notosanscjk-bold.ttc and ranks 0.
        auto const lower = fileName.toLowerCase();

        for (size_t i = 0; i < preferences.size(); ++i)
            if (lower.contains (preferences[i]))
                return (int) i;

        return -1;
    }

    struct Cache
    {
        juce::StringArray folders;   // empty: the default folders
        // Keyed by the language as an int plus the bold flag. A null value records a search that
        // found nothing.
        std::map<std::pair<int, bool>, juce::Typeface::Ptr> typefaces;
    };

    Cache& getCache()
    {
        // Constructed on first use and shared by every call, with no locking; this relies on the
        // message-thread-only rule.
        static Cache cache;
        return cache;
    }

    /** A CJK ideograph, to check that a loaded typeface draws something. */
    constexpr juce::juce_wchar probeCharacter = 0x4e2d;
}

bool needsCjkTypeface (UILanguage language) noexcept
{
    return language == UILanguage::simplifiedChinese || language == UILanguage::traditionalChinese
        || language == UILanguage::japanese;
}

juce::Array<juce::File> findCjkFontFiles (UILanguage language, bool bold, juce::StringArray const& folders)
{
    auto const& preferences = getFileNamePreferences (language);

    struct Candidate
    {
        juce::File file;
        int rank;
        bool weightMatches;
    };

    std::vector<Candidate> candidates;

    for (auto const& folder : folders)
    {
        juce::File const root (folder);
        // Empty, relative or missing folders are skipped silently, so a bad entry in the list
        // never stops the search.
        if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder) || ! root.isDirectory())
            continue;

        // Searches recursively and lists files only. Files whose names contain no known fragment
        // get rank -1 and are dropped below.
        for (auto const& entry : juce::RangedDirectoryIterator (root, true, "*.ttc;*.ttf;*.otf", juce::File::findFiles))
        {
            auto const file = entry.getFile();
            auto const rank = getRank (file.getFileName(), preferences);

            if (rank >= 0)
                candidates.push_back ({ file, rank, file.getFileName().containsIgnoreCase ("bold") == bold });
        }
    }

    // Sorts by rank first, then by weight match, then by full path, so the order does not depend
    // on the directory iterator. For example, with bold asked for, two rank-1 files come out bold
    // first, regular second.
    std::stable_sort (candidates.begin(), candidates.end(), [] (Candidate const& a, Candidate const& b)
    {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.weightMatches != b.weightMatches)
            return a.weightMatches;
        return a.file.getFullPathName() < b.file.getFullPathName();
    });

    juce::Array<juce::File> files;
    for (auto const& candidate : candidates)
        files.add (candidate.file);
    return files;
}

juce::StringArray getDefaultFontFolders()
{
    auto const home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    auto const dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // XDG_DATA_HOME is used only when it holds an absolute path; an empty or relative value falls
    // back to ~/.local/share.
    auto const userData = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome) : home.getChildFile (".local/share");

    // These folders need not exist, because findCjkFontFiles skips the missing ones.
    return { "/usr/share/fonts", "/usr/local/share/fonts", userData.getChildFile ("fonts").getFullPathName(),
             home.getChildFile (".fonts").getFullPathName() };
}

juce::Typeface::Ptr getCjkTypeface (UILanguage language, bool bold)
{
    // Languages that need no CJK typeface return null without touching the cache.
    if (! needsCjkTypeface (language))
        return nullptr;

    auto& cache = getCache();
    auto const key = std::make_pair ((int) language, bold);

    // A cached null is returned as well, so a failed search is not repeated until
    // setCjkFontFolders clears the cache.
    if (auto found = cache.typefaces.find (key); found != cache.typefaces.end())
        return found->second;

    juce::Typeface::Ptr typeface;
    // An empty folder list in the cache stands for the default folders, which are read again on
    // each lookup that misses the cache.
    auto const folders = cache.folders.isEmpty() ? getDefaultFontFolders() : cache.folders;

    for (auto const& file : findCjkFontFiles (language, bold, folders))
    {
        juce::MemoryBlock data;
        // A file that cannot be read, or reads as empty, is skipped and the next-ranked file is
        // tried.
        if (! file.loadFileAsData (data) || data.isEmpty())
            continue;

        // Loaded from memory: JUCE's list of system fonts skips font collections.
        auto candidate = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        // A typeface that loads but has no glyph for the probe measures zero width, so it is
        // rejected and the search goes on.
        if (candidate != nullptr && candidate->getStringWidth (juce::String::charToString (probeCharacter)) > 0.0f)
        {
            typeface = candidate;
            break;
        }
    }

    // Remembered also when nothing was found, so the folders are searched once.
    cache.typefaces[key] = typeface;
    return typeface;
}

void setCjkFontFolders (juce::StringArray const& folders)
{
    auto& cache = getCache();
    cache.folders = folders;
    // Clearing also drops the remembered failures, so the next lookups search the new folders.
    cache.typefaces.clear();
}
} // namespace velmo::look
