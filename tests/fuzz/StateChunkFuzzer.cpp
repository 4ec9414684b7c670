// Fuzzes the host state chunk through the wrapper's setStateInformation. A chunk that is refused
// must leave the whole chunk the wrapper writes unchanged; an accepted one must leave every
// parameter finite and in range, play finite audio, and write a chunk that another instance
// restores to the same chunk. Both instances live for the whole run and are put back into their
// starting state before every input.

#include "FuzzWrapper.h"

namespace
{
void append32 (juce::MemoryOutputStream& out, std::uint32_t v)
{
    out.writeInt ((int) v);
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    auto processor = makeProcessor();
    auto wrapper = makeWrapper (processor);
    writeSeed (folder, "defaults.chunk", chunkOf (*wrapper));

    processor->setParameterValue (audio::Dereverberation::reverbTimeIndex, 1.7f, nullptr, false);
    processor->setParameterValue (audio::Dereverberation::residualModeIndex, 1.0f, nullptr, false);
    processor->setCurrentPresetName (juce::CharPointer_UTF8 ("Kirche gro\xc3\x9f"), false);
    writeSeed (folder, "named.chunk", chunkOf (*wrapper));

    processor->setFormat (makeFormat (2, 48000.0), makeFormat (2, 48000.0));
    learnSomething (*processor);
    writeSeed (folder, "learned-curve.chunk", chunkOf (*wrapper));

    // The older layouts the reader still takes: the name before the state (2.0.2 and older),
    // and a NUL-terminated name behind the older tag.
    auto const state = stateBytes (*processor);
    {
        juce::MemoryOutputStream out;
        append32 (out, ProcessorWrapper::manufacturerCode);
        append32 (out, pluginCode);
        append32 (out, 0x00020002);
        append32 (out, 4);
        out.write ("Hall", 4);
        out.write (state.getData(), state.getSize());
        writeSeed (folder, "name-first-2.0.2.chunk", out.getMemoryBlock());
    }
    {
        juce::MemoryOutputStream out;
        append32 (out, ProcessorWrapper::manufacturerCode);
        append32 (out, pluginCode);
        append32 (out, 0x00020005);
        out.write (state.getData(), state.getSize());
        out.writeInt64 ((juce::int64) ProcessorWrapper::legacySettingsTag);
        out.write ("Caf\xe9 room", 10);
        writeSeed (folder, "legacy-tag.chunk", out.getMemoryBlock());
    }
}

namespace
{
/** A product instance reused from input to input: prepared once for stereo at 48 kHz, and put
    back into that known state before every input.
*/
struct ReusedWrapper
{
    ReusedWrapper()
    {
        wrapper->prepareToPlay (48000.0, 512);
        wrapper->releaseResources();
        processor.restore();
        known = velmo::fuzz::chunkOf (*wrapper);
    }

    velmo::NerovaWrapper& restore()
    {
        processor.restore();
        VELMO_FUZZ_CHECK (velmo::fuzz::chunkOf (*wrapper) == known);
        return *wrapper;
    }

    velmo::fuzz::ReusedProcessor processor;
    std::unique_ptr<velmo::NerovaWrapper> const wrapper = velmo::fuzz::makeWrapper (processor.processor);
    juce::MemoryBlock known;
};

struct Instances
{
    ReusedWrapper reader, other;
};

Instances& instances()
{
    static auto* const created = new Instances();   // kept to the end: JUCE's statics go first
    return *created;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo;
    using namespace velmo::fuzz;

    auto& wrapper = instances().reader.restore();
    auto const& before = instances().reader.known;
    auto& processor = *instances().reader.processor.processor;

    wrapper.setStateInformation (data, (int) size);
    auto const after = chunkOf (wrapper);
    checkParameters (processor);
    checkCurve (processor);
    if (after == before)
        return 0;

    playWrapperAndCheck (wrapper);

    auto& again = instances().other.restore();
    again.setStateInformation (after.getData(), (int) after.getSize());
    VELMO_FUZZ_CHECK (chunkOf (again) == after);
    return 0;
}
