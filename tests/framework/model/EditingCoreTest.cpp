#include "framework/model/EditingCore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace properties = velmo::editing::properties;

namespace
{
// While set, the user database names this folder as the running user's home (an empty text: it has
// no entry for the user); otherwise the real database answers.
std::optional<std::string> databaseHomeForTest;

class ScopedDatabaseHome
{
public:
    explicit ScopedDatabaseHome (std::string const& home) { databaseHomeForTest = home; }
    ~ScopedDatabaseHome() { databaseHomeForTest.reset(); }
};
} // namespace

// The set-up asks the user database through getpwuid_r when HOME gives no home. This definition in
// the test program is found before the C library's, so the tests give the user a home of their own
// and never touch the real one.
extern "C" int getpwuid_r (uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    if (databaseHomeForTest && uid == getuid())
    {
        *result = nullptr;
        if (databaseHomeForTest->empty())
            return 0;
        if (size < databaseHomeForTest->size() + 1)
            return ERANGE;

        std::memcpy (buffer, databaseHomeForTest->c_str(), databaseHomeForTest->size() + 1);
        *entry = passwd {};
        entry->pw_uid = uid;
        entry->pw_dir = buffer;
        *result = entry;
        return 0;
    }

    using Lookup = int (*) (uid_t, passwd*, char*, size_t, passwd**);
    static auto const next = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getpwuid_r"));
    return next != nullptr ? next (uid, entry, buffer, size, result) : ENOSYS;
}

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

    // Without HOME the user database gives the home (here the test's own); without an entry there
    // either, there is no cache folder and property 0 is an empty text.
    for (auto const& value : { std::optional<std::string> (""), std::optional<std::string>() })
    {
        for (auto const databaseHasEntry : { true, false })
        {
            SCOPED_TRACE (std::string (value ? "HOME empty" : "HOME unset") + (databaseHasEntry ? ", home in the user database" : ", no entry"));
            ASSERT_TRUE (home.deleteRecursively() && home.createDirectory());
            ScopedDatabaseHome const database (databaseHasEntry ? homePath() : std::string());
            environment.set ("HOME", value);

            velmo::PropertyContainer container;
            EXPECT_NO_THROW (properties::setUpCacheFolder (container));

            auto const path = container.getProperty (properties::cacheFolderPropertyId).get<std::string>();
            EXPECT_EQ (path, databaseHasEntry ? homePath() + "/.cache/Velmo/" : std::string());
            EXPECT_EQ (home.getChildFile (".cache/Velmo").isDirectory(), databaseHasEntry);
        }
    }
}

TEST (GlobalProperties, CacheFolderIsSetWhenLoaded)
{
    auto const& global = properties::_gPropertiesContainer;
    ASSERT_TRUE (global.hasProperty (properties::cacheFolderPropertyId));

    auto const path = global.getProperty (properties::cacheFolderPropertyId).get<std::string>();
    EXPECT_TRUE (path.empty() || juce::String (path).endsWith ("/Velmo/")) << path;
}
