// Fuzzes the custom data "EarlyReflectionMagnitudes". The first byte picks the format the block
// arrives in (so curves of other bin and channel counts get adapted); the rest is the block. The
// curve that results must be finite, the filter built from it must give finite output, and what
// the processor writes back must read again. The processors of each format live for the whole
// run and are put back into their starting state before every input.

#include "FuzzProduct.h"

namespace
{
struct Setup
{
    int numChannels;
    double sampleRate;
};

constexpr Setup setups[] = { { 2, 48000.0 }, { 1, 44100.0 }, { 2, 96000.0 }, { 14, 48000.0 },
                             { 1, 8000.0 }, { 2, 192000.0 }, { 3, 22050.0 }, { 2, 44100.0 } };

velmo::audio::ProcessorDataElement element (void const* data, size_t size)
{
    return { velmo::audio::NerovaProcessor::earlyReflectionMagnitudesName, data, (int) size };
}

float flat (int, int) { return 1.0f; }
float steep (int c, int i) { return 1.0e-3f + (float) (i % 97) * (float) (c + 1); }
} // namespace

void velmo::fuzz::writeSeeds (juce::File const& folder)
{
    for (std::uint8_t s = 0; s < 8; ++s)
    {
        auto processor = makeProcessor();
        auto const setup = setups[s];
        processor->setFormat (makeFormat (setup.numChannels, setup.sampleRate), makeFormat (setup.numChannels, setup.sampleRate));
        auto const numValues = processor->getLongFrameSize() / 2 + 1;
        auto const name = juce::String (setup.numChannels) + "ch-" + juce::String ((int) setup.sampleRate);

        for (auto const& [label, block] : { std::pair { "ripple", curveBlock (setup.numChannels, numValues, rippleCurve) },
                                            std::pair { "flat-mono", curveBlock (1, numValues, flat) },
                                            std::pair { "steep-other-bins", curveBlock (2, numValues / 2 + 1, steep) },
                                            std::pair { "empty", curveBlock (0, 0, flat) } })
        {
            std::vector<char> seed (1, (char) s);
            seed.insert (seed.end(), block.begin(), block.end());
            writeSeed (folder, name + "-" + label + ".bin", seed.data(), seed.size());
        }
    }
}

namespace
{
/** A processor that takes the block and one that reads back what it wrote, for one format; both
    are made on first use and put back into their starting state (the format set, the filter
    on, no curve) before every input.
*/
struct PerFormat
{
    explicit PerFormat (Setup setup) : reader (make (setup)), other (make (setup)) {}

    static velmo::fuzz::ReusedProcessor make (Setup setup)
    {
        return velmo::fuzz::ReusedProcessor ([setup] (velmo::audio::NerovaProcessor& p)
        {
            using velmo::audio::Dereverberation;
            p.setFormat (velmo::fuzz::makeFormat (setup.numChannels, setup.sampleRate),
                         velmo::fuzz::makeFormat (setup.numChannels, setup.sampleRate));
            p.setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
        });
    }

    velmo::fuzz::ReusedProcessor reader, other;
};

PerFormat& processorsFor (int setupIndex)
{
    static PerFormat* created[8] = {};   // kept to the end: JUCE's statics go first
    if (created[setupIndex] == nullptr)
        created[setupIndex] = new PerFormat (setups[setupIndex]);
    return *created[setupIndex];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, size_t size)
{
    using namespace velmo;
    using namespace velmo::fuzz;

    if (size < 1)
        return 0;

    auto const setupIndex = data[0] % 8;
    auto const setup = setups[setupIndex];
    auto& processors = processorsFor (setupIndex);
    auto& processor = processors.reader.restore();

    VELMO_FUZZ_CHECK (processor.setCustomDataElements ({ element (data + 1, size - 1) }));
    checkCurve (processor);
    playAndCheck (processor, setup.numChannels, 1024, 2);

    // The block the processor writes is whole and reads again to the same curve.
    std::vector<audio::ProcessorDataElement> written;
    VELMO_FUZZ_CHECK (processor.getCustomDataElements (written));
    VELMO_FUZZ_CHECK (written.size() == 1);
    auto const curve = processor.getEarlyReflectionMagnitudes();

    auto& other = processors.other.restore();
    VELMO_FUZZ_CHECK (other.setCustomDataElements (written));
    auto const again = other.getEarlyReflectionMagnitudes();
    VELMO_FUZZ_CHECK (again.getNumOfChannels() == curve.getNumOfChannels());
    VELMO_FUZZ_CHECK (again.getNumOfSamples() == curve.getNumOfSamples());
    for (int c = 0; c < curve.getNumOfChannels(); ++c)
        VELMO_FUZZ_CHECK (std::memcmp (again.getReadPointer (c), curve.getReadPointer (c), sizeof (float) * (size_t) curve.getNumOfSamples()) == 0);

    return 0;
}
