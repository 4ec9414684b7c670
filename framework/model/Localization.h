#pragma once

#include <functional>
#include <string>

namespace velmo::localization
{

/** The process-wide translator hook.

    Empty from load time until the host bridge installs a function around JUCE's translation.
    Every label that the processor model and the Preferences page translate goes through
    translate() below, so a label made before the hook is set stays untranslated.

    Threading: installed on the message thread when the first plug-in instance is created, before
    any processor is prepared; read on any thread afterwards.
*/
extern std::function<std::string (std::string const&)> g_translator;

/** The hook's result for text when the hook is set, otherwise text unchanged. */
std::string translate (std::string const& text);

} // namespace velmo::localization
