#pragma once

// The plug-in makes its settings and preset folders in the user's home when an instance is
// created: tests give it a home of their own, so the real user's files are never touched.

#include "support/UniqueTempFolder.h"

#include <cstdlib>

namespace velmo::test
{
/** Makes a fresh temporary folder named after `prefix` and points HOME at it, XDG_CONFIG_HOME and
    XDG_CACHE_HOME at its ".config" and ".cache". Returns the folder; the caller removes it.
*/
inline juce::File usePrivateHome (juce::String const& prefix)
{
    auto const home = uniqueTempFolder (prefix);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
    return home;
}
} // namespace velmo::test
