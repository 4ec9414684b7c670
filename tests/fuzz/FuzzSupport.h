#pragma once

// Shared set-up of the fuzzers: JUCE's message system, a temporary home folder so that nothing
// touches the real user's settings or presets, and the writing of seed inputs.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace velmo::fuzz
{

/** Each fuzzer defines it: writes the valid inputs its run starts from into folder. */
void writeSeeds (juce::File const& folder);

/** Writes one seed file. */
void writeSeed (juce::File const& folder, juce::String const& name, void const* data, size_t size);

/** Writes one seed file from a memory block. */
void writeSeed (juce::File const& folder, juce::String const& name, juce::MemoryBlock const& data);

/** The temporary home folder of this run (HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME lie in it). */
juce::File getHome();

/** A scratch folder inside the temporary home, emptied on every call. */
juce::File getFreshScratchFolder();

/** Stops the run with a message when a check fails; libFuzzer then keeps the input. */
[[noreturn]] void fail (char const* what);

} // namespace velmo::fuzz

/** Checks a property that must hold for every input. */
#define VELMO_FUZZ_CHECK(condition) \
    do { if (! (condition)) ::velmo::fuzz::fail (#condition); } while (false)
