#pragma once

// The product's processor as the plug-in builds it, and the checks every fuzzer makes on it.

#include "FuzzSupport.h"
#include "tests/engine/EngineTestHelpers.h"

#include "engine/NerovaProcessor.h"
#include "framework/state/MemoryStream.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace velmo::fuzz
{

/** A product processor with its settings manager set up on empty preset folders. */
inline std::shared_ptr<audio::NerovaProcessor> makeProcessor()
{
    auto processor = std::make_shared<audio::NerovaProcessor>();
    auto const presets = getHome().getChildFile ("presets");
    processor->initialiseSettings (presets.getChildFile ("factory"), presets.getChildFile ("user"));
    return processor;
}

using test::makeFormat;

/** The processor's state stream, as bytes. */
inline juce::MemoryBlock stateBytes (audio::BaseAudioProcessor& processor)
{
    auto stream = std::make_shared<files::MemoryStream> (1024);
    VELMO_FUZZ_CHECK (processor.saveState (stream));
    return { stream->getData(), (size_t) stream->getLength() };
}

/** A product processor reused from input to input, as fresh instances cost more than the reading
    that is fuzzed: before each input it is put back into the state it had when it was set up
    (the same settings, preset name and index, no learned curve, processing state cleared), and
    the fuzzer stops should that ever fail.
*/
class ReusedProcessor
{
public:
    /** Creates the processor and lets setUp give it its format and settings, which become the
        known state.
    */
    template <typename SetUp>
    explicit ReusedProcessor (SetUp&& setUp)
    {
        setUp (*processor);
        known = stateBytes (*processor);
        knownName = processor->getCurrentPresetName();
        knownIndex = processor->getCurrentPresetIndex();
    }

    ReusedProcessor() : ReusedProcessor ([] (audio::NerovaProcessor&) {}) {}

    /** Puts the processor back into its known state and returns it. */
    audio::NerovaProcessor& restore()
    {
        processor->clearEarlyReflectionMagnitudes();
        auto stream = std::make_shared<files::MemoryStream> (1024);
        stream->write (known.getData(), (int) known.getSize());
        stream->setPosition (0);
        VELMO_FUZZ_CHECK (processor->loadState (stream));
        processor->reset();
        processor->setCurrentPresetName (knownName, false);

        VELMO_FUZZ_CHECK (stateBytes (*processor) == known);
        VELMO_FUZZ_CHECK (processor->getCurrentPresetIndex() == knownIndex);
        VELMO_FUZZ_CHECK (processor->getEarlyReflectionMagnitudes().isEmpty());
        return *processor;
    }

    /** The state bytes of the known state. */
    juce::MemoryBlock const& getKnownState() const noexcept { return known; }

    std::shared_ptr<audio::NerovaProcessor> const processor = makeProcessor();

private:
    juce::MemoryBlock known;
    juce::String knownName;
    int knownIndex = 0;
};

/** Every parameter holds a finite value inside its range. */
inline void checkParameters (audio::BaseAudioProcessor& processor)
{
    for (int i = 0; i < processor.getNumOfParameters(); ++i)
    {
        if (! processor.hasParameter (i))
            continue;
        float min = 0.0f, max = 0.0f;
        processor.getParameterRange (i, min, max);
        auto const value = processor.getParameterValue (i);
        VELMO_FUZZ_CHECK (std::isfinite (value));
        VELMO_FUZZ_CHECK (value >= std::min (min, max) && value <= std::max (min, max));
    }
}

/** The learned curve holds only finite values, in whole channels. */
inline void checkCurve (audio::NerovaProcessor& processor)
{
    auto const curve = processor.getEarlyReflectionMagnitudes();
    for (int c = 0; c < curve.getNumOfChannels(); ++c)
        for (int i = 0; i < curve.getNumOfSamples(); ++i)
            VELMO_FUZZ_CHECK (std::isfinite (curve.getReadPointer (c)[i]));
}

/** Plays a few blocks of noise with the early-reflection filter on and checks the output. */
inline void playAndCheck (audio::NerovaProcessor& processor, int numChannels, int blockSize = 512, int numBlocks = 3)
{
    juce::Random random (7);
    for (int b = 0; b < numBlocks; ++b)
    {
        audio::Signal32 block (numChannels, blockSize, 0.0f);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getWritePointer (c)[i] = random.nextFloat() - 0.5f;
        auto const out = processor.process (block, false);
        for (int c = 0; c < out.getNumOfChannels(); ++c)
            for (int i = 0; i < out.getNumOfSamples(); ++i)
                VELMO_FUZZ_CHECK (std::isfinite (out.getReadPointer (c)[i]));
    }
}

/** An "EarlyReflectionMagnitudes" block: channel count, values per channel, the values. */
inline std::vector<char> curveBlock (std::int32_t numChannels, std::int32_t numValues, float (*valueAt) (int, int))
{
    std::vector<char> bytes (8 + (size_t) std::max (0, numChannels) * (size_t) std::max (0, numValues) * 4);
    std::memcpy (bytes.data(), &numChannels, 4);
    std::memcpy (bytes.data() + 4, &numValues, 4);
    size_t at = 8;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numValues; ++i, at += 4)
        {
            auto const v = valueAt (c, i);
            std::memcpy (bytes.data() + at, &v, 4);
        }
    return bytes;
}

/** A plausible learned curve: a gentle ripple around 1. */
inline float rippleCurve (int channel, int index)
{
    return 1.0f + 0.3f * std::sin (0.05f * (float) index + (float) channel);
}

/** Gives the processor a learned curve for its current format and turns the filter on. */
inline void learnSomething (audio::NerovaProcessor& processor)
{
    auto const numValues = processor.getLongFrameSize() / 2 + 1;
    auto const numChannels = std::max (1, processor.getInputFormat().getNumOfChannels());
    auto const block = curveBlock (numChannels, numValues, rippleCurve);
    processor.setCustomDataElements ({ audio::ProcessorDataElement (audio::NerovaProcessor::earlyReflectionMagnitudesName,
                                                                    block.data(), (int) block.size()) });
    processor.setParameterValue (audio::Dereverberation::erModeIndex, (float) audio::Dereverberation::erEnabled, nullptr, false);
}

} // namespace velmo::fuzz
