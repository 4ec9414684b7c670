#pragma once

// The product's host-facing processor, built the way the plug-in builds it.

#include "FuzzProduct.h"

#include "plugin/NerovaWrapper.h"

namespace velmo::fuzz
{

/** "NRVA", first character in the most significant byte. */
constexpr std::uint32_t pluginCode = 0x4e525641;

/** A stereo NerovaWrapper around a fresh product processor. */
inline std::unique_ptr<NerovaWrapper> makeWrapper (std::shared_ptr<audio::NerovaProcessor> processor = makeProcessor())
{
    auto const buses = ProcessorWrapper::BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    return std::make_unique<NerovaWrapper> (std::move (processor), "Nerova 2", "Nerova 2", pluginCode, "2.1.0", 14, buses);
}

/** The wrapper's state chunk. */
inline juce::MemoryBlock chunkOf (juce::AudioProcessor& wrapper)
{
    juce::MemoryBlock block;
    wrapper.getStateInformation (block);
    return block;
}

/** Plays blocks of noise through the wrapper as a host does and checks the output is finite. */
inline void playWrapperAndCheck (juce::AudioProcessor& wrapper, int blockSize = 512, int numBlocks = 3)
{
    wrapper.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        wrapper.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                VELMO_FUZZ_CHECK (std::isfinite (buffer.getSample (c, i)));
    }
    wrapper.releaseResources();
}

} // namespace velmo::fuzz
