#include "FuzzSupport.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace velmo::fuzz
{
namespace
{
juce::File home;

void removeHome()
{
    if (home != juce::File())
        home.deleteRecursively();
}
} // namespace

void writeSeed (juce::File const& folder, juce::String const& name, void const* data, size_t size)
{
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (data, size))
        fail ("cannot write a seed file");
}

void writeSeed (juce::File const& folder, juce::String const& name, juce::MemoryBlock const& data)
{
    writeSeed (folder, name, data.getData(), data.getSize());
}

juce::File getHome()
{
    return home;
}

juce::File getFreshScratchFolder()
{
    auto const folder = home.getChildFile ("scratch");
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

void fail (char const* what)
{
    std::fprintf (stderr, "Fuzz check failed: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

} // namespace velmo::fuzz

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    using namespace velmo::fuzz;
    // In memory where the system offers it: the settings file is written, synced and renamed
    // for every input, which on a disk costs more than everything else the input does.
    // Named after the process: fuzzers run at the same time (other builds, libFuzzer's -jobs)
    // would otherwise pick the same free name, and the first to finish would remove the others'
    // settings files under them. A /dev/shm that cannot be written (mounted read-only, as in some
    // containers, although its permissions allow writing) leaves the temporary folder.
    auto const makeHomeIn = [] (juce::File const& base)
    {
        home = base.getNonexistentChildFile ("velmo-fuzz-home-" + juce::String ((int) ::getpid()), {}, false);
        return base.isDirectory() && home.createDirectory().wasOk() && home.isDirectory();
    };
    if (! makeHomeIn (juce::File ("/dev/shm")) && ! makeHomeIn (juce::File::getSpecialLocation (juce::File::tempDirectory)))
        fail ("cannot make the temporary home folder");
    std::atexit (removeHome);
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);

    // Lives for the whole run (the wrappers take the shared look, which needs JUCE's GUI set up)
    // and is never destroyed: JUCE's own statics may be gone by the time static destructors run.
    [[maybe_unused]] static auto* const juce = new juce::ScopedJuceInitialiser_GUI();

    if (auto const* seeds = std::getenv ("VELMO_FUZZ_SEEDS"))
    {
        writeSeeds (juce::File (juce::String::fromUTF8 (seeds)));
        std::exit (0);
    }
    return 0;
}
