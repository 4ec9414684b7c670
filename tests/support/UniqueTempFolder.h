#pragma once

// A temporary folder name that no other test process can pick at the same time: CTest runs test
// cases in parallel processes, and juce::File::getNonexistentChildFile alone only looks at what
// exists at that moment.

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace velmo::test
{
/** A fresh, not yet created folder in the system's temporary folder, named after `prefix`. */
inline juce::File uniqueTempFolder (juce::String const& prefix)
{
    auto const name = prefix + "-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64());
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {}, false);
}
} // namespace velmo::test
