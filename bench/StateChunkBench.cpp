// The time a host waits for the plug-in to restore a state chunk whose preset name, behind the
// older tag, is 1 MiB long (such a name was once built one character at a time and took minutes).
// The product's host-facing processor is made as the plug-in makes it, in a temporary home.

#include "engine/NerovaProcessor.h"
#include "framework/state/ProcessorSettingsManager.h"
#include "plugin/NerovaWrapper.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
std::unique_ptr<velmo::NerovaWrapper> makeWrapper()
{
    auto const buses = velmo::ProcessorWrapper::BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    return std::make_unique<velmo::NerovaWrapper> (std::make_shared<velmo::audio::NerovaProcessor>(), "Nerova 2", "Nerova 2",
                                                   0x4e525641, "2.1.0", 14, buses);
}

/** The wrapper's own chunk with the name part replaced by the older tag and a long Latin-1 name. */
juce::MemoryBlock chunkWithOlderName (velmo::NerovaWrapper& wrapper, size_t nameLength)
{
    juce::MemoryBlock chunk;
    wrapper.getStateInformation (chunk);
    auto* manager = dynamic_cast<velmo::ProcessorSettingsManager*> (wrapper.getProcessor().get());
    auto const nameBytes = manager != nullptr ? manager->getCurrentPresetName().getNumBytesAsUTF8() : 0;
    chunk.setSize (chunk.getSize() - 8 - 4 - nameBytes);   // the current tag, the length and the name

    juce::MemoryOutputStream out (chunk, true);
    out.writeInt64 ((juce::int64) velmo::ProcessorWrapper::legacySettingsTag);
    for (size_t i = 0; i < nameLength; ++i)
        out.writeByte ((char) (0x41 + i % 0x3f));   // letters, and Latin-1 characters above 0x7f
    out.writeByte (0);
    out.flush();
    return chunk;
}

void restoreChunkWithHugeOlderName (benchmark::State& state)
{
    auto wrapper = makeWrapper();
    auto const chunk = chunkWithOlderName (*wrapper, (size_t) state.range (0));

    for (auto _ : state)
        wrapper->setStateInformation (chunk.getData(), (int) chunk.getSize());

    auto* manager = dynamic_cast<velmo::ProcessorSettingsManager*> (wrapper->getProcessor().get());
    if (manager == nullptr || manager->getCurrentPresetName().length() != (int) state.range (0))
        state.SkipWithError ("the chunk was not restored with its name");

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) chunk.getSize());
}
} // namespace

BENCHMARK (restoreChunkWithHugeOlderName)->Arg (256 << 10)->Arg (1 << 20)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    auto const home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmo-bench-home", {}, false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juceSetUp;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    home.deleteRecursively();
    return 0;
}
