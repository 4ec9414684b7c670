#include "framework/model/EditingCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace properties = velmo::editing::properties;

namespace
{
// Sets or unsets environment variables for one test and puts them back afterwards.
class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv (it->first.c_str());
        }
    }

    void set (std::string const& name, std::optional<std::string> const& value)
    {
        auto const* old = std::getenv (name.c_str());
        saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);

        if (value)
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

class CacheFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("velmo-home");
        ASSERT_TRUE (home.createDirectory());
    }

    void TearDown() override { home.deleteRecursively(); }

    std::string homePath() const { return home.getFullPathName().toStdString(); }

    juce::File home;
    ScopedEnvironment environment;
};
} // namespace

TEST_F (CacheFolder, IsCreatedUnderHomeWithItsParent)
{
    environment.set ("XDG_CACHE_HOME", std::nullopt);
    environment.set ("HOME", homePath());

    velmo::PropertyContainer container;
    properties::setUpCacheFolder (container);

    auto const expected = homePath() + "/.cache/Velmo/";
    EXPECT_EQ (container.getProperty (properties::cacheFolderPropertyId).get<std::string>(), expected);

    struct stat info {};
    ASSERT_EQ (stat (expected.c_str(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0755u);
}

TEST_F (CacheFolder, FollowsAnAbsoluteXdgCacheHome)
{
    auto const xdg = homePath() + "/xdg-cache/";
    environment.set ("XDG_CACHE_HOME", xdg);
    environment.set ("HOME", "/nonexistent-home");

    EXPECT_EQ (properties::findCacheFolder(), homePath() + "/xdg-cache/Velmo/");

    environment.set ("XDG_CACHE_HOME", "relative/cache");   // not absolute: ignored
    EXPECT_EQ (properties::findCacheFolder(), "/nonexistent-home/.cache/Velmo/");
}

TEST_F (CacheFolder, UnsetOrEmptyHomeDoesNotStopTheSetUp)
{
    environment.set ("XDG_CACHE_HOME", std::nullopt);

    // Without HOME the folder is made in the home the user database names, the real user's: what
    // the set-up makes there is removed again, so the test leaves that home as it found it.
    auto const* user = getpwuid (getuid());
    std::string const databaseHome = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
    std::vector<std::string> madeHere;
    struct stat info {};
    if (! databaseHome.empty())
        for (auto const& folder : { databaseHome + "/.cache", databaseHome + "/.cache/Velmo" })
            if (stat (folder.c_str(), &info) != 0)
                madeHere.push_back (folder);

    for (auto const& value : { std::optional<std::string> (""), std::optional<std::string>() })
    {
        environment.set ("HOME", value);
        velmo::PropertyContainer container;
        EXPECT_NO_THROW (properties::setUpCacheFolder (container));

        // The user database gives the folder when it can; either way property 0 is a text.
        auto const path = container.getProperty (properties::cacheFolderPropertyId).get<std::string>();
        EXPECT_TRUE (path.empty() || path.size() > std::string ("/.cache/Velmo/").size());
    }

    for (auto it = madeHere.rbegin(); it != madeHere.rend(); ++it)
        rmdir (it->c_str());   // only while empty
}

TEST (GlobalProperties, CacheFolderIsSetWhenLoaded)
{
    auto const& global = properties::_gPropertiesContainer;
    ASSERT_TRUE (global.hasProperty (properties::cacheFolderPropertyId));

    auto const path = global.getProperty (properties::cacheFolderPropertyId).get<std::string>();
    EXPECT_TRUE (path.empty() || juce::String (path).endsWith ("/Velmo/")) << path;
}
