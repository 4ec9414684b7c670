#include "framework/model/EditingCore.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace velmo::editing::properties
{

velmo::PropertyContainer _gPropertiesContainer;

namespace
{
std::string environmentValue (char const* name)
{
    auto const* value = std::getenv (name);
    return value != nullptr ? std::string (value) : std::string();
}

std::string homeFolderFromUserDatabase()
{
    auto bufferSize = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer (static_cast<size_t> (bufferSize > 0 ? bufferSize : 16384));
    passwd entry {};
    passwd* result = nullptr;

    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr
        || result->pw_dir == nullptr)
        return {};

    return result->pw_dir;
}

std::string withoutTrailingSlashes (std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    return path;
}

bool isFolder (std::string const& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}
} // namespace

std::string findCacheFolder()
{
    // XDG base directories must be absolute; a relative value is to be ignored.
    auto const xdgCache = environmentValue ("XDG_CACHE_HOME");

    if (! xdgCache.empty() && xdgCache.front() == '/')
        return withoutTrailingSlashes (xdgCache) + "/Velmo/";

    auto home = environmentValue ("HOME");

    if (home.empty())
        home = homeFolderFromUserDatabase();

    if (home.empty())
        return {};

    return withoutTrailingSlashes (home) + "/.cache/Velmo/";
}

void setUpCacheFolder (velmo::PropertyContainer& container)
{
    auto const path = findCacheFolder();

    if (! path.empty() && ! isFolder (path))
    {
        auto const folder = withoutTrailingSlashes (path);
        auto const base = folder.substr (0, folder.find_last_of ('/'));

        // ~/.cache may not exist yet in a fresh home; it is private to the user.
        if (! base.empty() && ! isFolder (base))
            mkdir (base.c_str(), 0700);

        mkdir (folder.c_str(), 0755);
    }

    container.setProperty (cacheFolderPropertyId, Variant (path), true);
}

namespace
{
// Load-time set-up: the container above is constructed first (same unit, earlier definition).
struct LoadTimeSetUp
{
    LoadTimeSetUp()
    {
        try
        {
            setUpCacheFolder (_gPropertiesContainer);
        }
        catch (...)
        {
            // Nothing may stop the plug-in from loading; the folder is never read.
        }
    }
};

LoadTimeSetUp const loadTimeSetUp;
} // namespace

} // namespace velmo::editing::properties
