/*
 * Lets a test drive the product's wrapper the way a host does. TestWrapper overrides the hooks for
 * the host program file and the millisecond counter with public fields, so a test sets both
 * directly. makeWrapper wraps any processor with fixed names, code and version, and stereo in and
 * out unless other buses are given. playThrough cuts a signal into blocks, runs each through the
 * wrapper and writes it back at the same offset.
 */
#pragma once

// The product's wrapper with the host program and the clock under the test's control, and
// helpers that play audio through it the way a host does.

#include "TestProcessor.h"

#include "plugin/NerovaWrapper.h"

#include <memory>

class TestWrapper : public velmo::NerovaWrapper
{
public:
    using velmo::NerovaWrapper::NerovaWrapper;

    juce::File hostFile { "/usr/bin/testhost" };
    // A test moves time forward by raising this value between calls.
    std::uint32_t now = 5000000;

protected:
    juce::File getHostApplicationFile() const override { return hostFile; }
    std::uint32_t getMillisecondCounter() const override { return now; }
};

constexpr std::uint32_t nrvaCode = 0x4e525641;   // "NRVA"

inline velmo::ProcessorWrapper::BusesProperties stereoBuses()
{
    return velmo::ProcessorWrapper::BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

inline std::unique_ptr<TestWrapper> makeWrapper (std::shared_ptr<velmo::audio::BaseAudioProcessor> processor,
                                                 velmo::ProcessorWrapper::BusesProperties const& buses = stereoBuses())
{
    return std::make_unique<TestWrapper> (std::move (processor), "Nerova 2", "Nerova 2", nrvaCode, "2.1.0", 14, buses);
}

/** Plays a whole signal through the wrapper in blocks of one size, as a host does. */
inline juce::AudioBuffer<float> playThrough (juce::AudioProcessor& wrapper, juce::AudioBuffer<float> const& input,
                                             int blockSize, bool bypassed = false)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 480 give 480, 480 and 40.
        auto const n = std::min (blockSize, input.getNumSamples() - start);
        // Passing true for avoidReallocating keeps the existing memory, so a short last block
        // needs no new buffer.
        block.setSize (input.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        if (bypassed)
            wrapper.processBlockBypassed (block, midi);
        else
            wrapper.processBlock (block, midi);

        // The wrapper processes the block in place, so it now holds the output.
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

/** Independent noise on every channel. */
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, int seed = 1)
{
    // A fixed seed gives the same noise on every run. Each sample falls in [-1, 1).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}
