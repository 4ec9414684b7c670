#include "framework/model/Localization.h"

namespace velmo::localization
{

std::function<std::string (std::string const&)> g_translator;

std::string translate (std::string const& text)
{
    return g_translator ? g_translator (text) : text;
}

} // namespace velmo::localization
