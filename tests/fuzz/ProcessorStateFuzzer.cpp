// Fuzzes the processor state stream: the framework's reader on its own, then the product
// processor's loadState. A refused stream must change nothing; an accepted one must leave every
// parameter finite and in range, and write back a stream that reads the same. The processors
// live for the whole run and are put back into their starting state before every input.

#include "FuzzProduct.h"

#include "framework/state/ProcessorState.h"

namespace
{
std::shared_ptr<velmo::files::MemoryStream> streamOf (std::uint8_t const* data, size_t size)
{
    auto stream = std::make_shared<velmo::files::MemoryStream> (1024);
    if (size > 0)
        stream->write (data, (int) size);
    stream->setPosition (0);
    return stream;
}

void readerRoundTrip (std::uint8_t const* data, size_t size, bool withCustomData)
{
    auto stream = streamOf (data, size);
    velmo::audio::ProcessorState state;
    if (! state.read (*stream, withCustomData))
    {
        VELMO_FUZZ_CHECK (stream->getPosition() == 0);
        return;
    }

    velmo::files::MemoryStream written (1024);
    VELMO_FUZZ_CHECK (state.write (written));
    written.setPosition (0);
    velmo::audio::ProcessorState again;
    VELMO_FUZZ_CHECK (again.read (written, withCustomData));
    VELMO_FUZZ_CHECK (again.values.size() == state.values.size());
    VELMO_FUZZ_CHECK (again.customData.size() == state.customData.size());
    VELMO_FUZZ_CHECK (written.getPosition() == written.getLength());
}
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    auto processor = makeProcessor();
    writeSeed (folder, "defaults.state", stateBytes (*processor));

    processor->setParameterValue (audio::Dereverberation::reverbTimeIndex, 2.5f, nullptr, false);
    processor->setParameterValue (audio::Dereverberation::enableEmphasisIndex, 1.0f, nullptr, false);
    processor->setParameterValue (audio::Dereverberation::spectralSmoothingIndex, 0.5f, nullptr, false);
    writeSeed (folder, "edited.state", stateBytes (*processor));

    processor->setFormat (makeFormat (2, 48000.0), makeFormat (2, 48000.0));
    learnSomething (*processor);
    writeSeed (folder, "learned-curve.state", stateBytes (*processor));

    auto const small = curveBlock (1, 5, rippleCurve);
    processor->setCustomDataElements ({ audio::ProcessorDataElement (audio::NerovaProcessor::earlyReflectionMagnitudesName,
                                                                     small.data(), (int) small.size()) });
    writeSeed (folder, "short-curve.state", stateBytes (*processor));
}

namespace
{
/** The processor that reads the input and the one that reads back what it wrote, both set up for
    stereo at 48 kHz once and put back into that state before every input.
*/
struct Processors
{
    static velmo::fuzz::ReusedProcessor make()
    {
        return velmo::fuzz::ReusedProcessor ([] (velmo::audio::NerovaProcessor& p)
        {
            p.setFormat (velmo::fuzz::makeFormat (2, 48000.0), velmo::fuzz::makeFormat (2, 48000.0));
        });
    }

    velmo::fuzz::ReusedProcessor reader = make();
    velmo::fuzz::ReusedProcessor other = make();
};

Processors& processors()
{
    static auto* const instance = new Processors();   // kept to the end: JUCE's statics go first
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo;
    using namespace velmo::fuzz;

    readerRoundTrip (data, size, true);
    readerRoundTrip (data, size, false);

    auto& processor = processors().reader.restore();
    auto const& before = processors().reader.getKnownState();

    if (! processor.loadState (streamOf (data, size)))
    {
        VELMO_FUZZ_CHECK (stateBytes (processor) == before);
        return 0;
    }

    checkParameters (processor);
    checkCurve (processor);

    // What was taken is written back and reads the same.
    auto const saved = stateBytes (processor);
    auto& other = processors().other.restore();
    VELMO_FUZZ_CHECK (other.loadState (streamOf (static_cast<std::uint8_t const*> (saved.getData()), saved.getSize())));
    VELMO_FUZZ_CHECK (stateBytes (other) == saved);

    playAndCheck (processor, 2);
    return 0;
}
