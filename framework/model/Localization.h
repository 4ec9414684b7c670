#pragma once

#include <functional>
#include <string>

namespace velmo::localization
{

/** The process-wide translator hook.

    Empty from load time until the host bridge installs a function around JUCE's translation.
    Every label that the processor model and the Preferences page translate goes through
    translate() below, so a label made before the hook is set stays untranslated.

    Threading: hosts create plug-in instances on several threads at once, and each may install
    the hook while another translates; installTranslatorIfUnset() and translate() take one lock
    for that. Assigning g_translator directly is for single-threaded set-up (tests) only.
*/
extern std::function<std::string (std::string const&)> g_translator;

/** Sets the hook to translator when it is empty, under the lock translate() reads it with.
    Returns true when this call set it.
*/
bool installTranslatorIfUnset (std::function<std::string (std::string const&)> translator);

/** The hook's result for text when the hook is set, otherwise text unchanged. Not for the audio
    thread: it takes a lock and may allocate.
*/
std::string translate (std::string const& text);

} // namespace velmo::localization
