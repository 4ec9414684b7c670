#include "framework/model/Localization.h"

#include <mutex>

namespace velmo::localization
{

std::function<std::string (std::string const&)> g_translator;

namespace
{
    std::mutex& translatorMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
}

bool installTranslatorIfUnset (std::function<std::string (std::string const&)> translator)
{
    std::lock_guard<std::mutex> lock (translatorMutex());

    if (g_translator)
        return false;

    g_translator = std::move (translator);
    return true;
}

std::string translate (std::string const& text)
{
    // The hook is copied under the lock and called outside it, so a slow translation never holds
    // up an instance that is installing the hook on another thread.
    std::function<std::string (std::string const&)> hook;
    {
        std::lock_guard<std::mutex> lock (translatorMutex());
        hook = g_translator;
    }

    return hook ? hook (text) : text;
}

} // namespace velmo::localization
