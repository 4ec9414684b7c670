// Sweeps the product through the host bridge over every parameter at its minimum, default and
// maximum, sample rates from 8 kHz to 192 kHz, block sizes of 1, 17, 512 and 4096 samples and
// changing ones, and mono, stereo and 14-channel layouts. Whatever the case, the output must stay
// finite and the latency the host is told must be the delay it gets.

#include "TestWrapper.h"

#include "engine/NerovaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::NerovaProcessor;

constexpr int changingBlocks = 0;   // stands for the cycle below
constexpr int blockCycle[] = { 1, 17, 512, 4096, 3, 1000, 64, 4095 };

juce::AudioChannelSet layoutFor (int numChannels)
{
    switch (numChannels)
    {
        case 1: return juce::AudioChannelSet::mono();
        case 2: return juce::AudioChannelSet::stereo();
        default: return juce::AudioChannelSet::create7point1point6();
    }
}

/** Noise bursts with silent gaps (full scale now and then), the kind of signal that reaches both
    the suppression and the estimators' quiet paths.
*/
juce::AudioBuffer<float> burstSignal (int numChannels, int numSamples, double sampleRate)
{
    juce::Random random (numChannels * 7919 + numSamples);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    auto const burst = std::max (1, (int) (0.03 * sampleRate));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            auto const on = (i / burst) % 2 == 0;
            auto const loud = (i / burst) % 5 == 2;
            buffer.setSample (c, i, on ? (loud ? 1.0f : 0.3f) * (2.0f * random.nextFloat() - 1.0f) : 0.0f);
        }
    return buffer;
}

struct Outcome
{
    int reportedLatency = -1;
    int processorLatency = -2;
    bool latencyStayed = true;
    int nonFinite = 0;
    juce::AudioBuffer<float> output;
};

/** Plays input through a fresh instance set up for the case, in blocks of blockSize (or the
    changing cycle), after applying settings to the processor.
*/
template <typename Settings>
Outcome play (juce::AudioBuffer<float> const& input, double sampleRate, int blockSize, Settings&& settings)
{
    auto processor = std::make_shared<NerovaProcessor>();
    auto const layout = layoutFor (input.getNumChannels());
    auto wrapper = makeWrapper (processor, velmo::ProcessorWrapper::BusesProperties()
                                               .withInput ("Input", layout, true)
                                               .withOutput ("Output", layout, true));
    settings (*processor);
    wrapper->prepareToPlay (sampleRate, blockSize == changingBlocks ? 4096 : blockSize);

    Outcome outcome;
    auto const info = processor->getProcessingInfo();
    outcome.processorLatency = info.latencySamples + info.additionalLatency;
    outcome.reportedLatency = wrapper->getLatencySamples();
    outcome.output.setSize (input.getNumChannels(), input.getNumSamples());

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int cycle = 0;
    for (int start = 0; start < input.getNumSamples();)
    {
        auto const wanted = blockSize == changingBlocks ? blockCycle[cycle++ % std::size (blockCycle)] : blockSize;
        auto const n = std::min (wanted, input.getNumSamples() - start);
        block.setSize (input.getNumChannels(), n, false, false, true);
        for (int c = 0; c < input.getNumChannels(); ++c)
            block.copyFrom (c, 0, input, c, start, n);

        wrapper->processBlock (block, midi);

        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            for (int i = 0; i < n; ++i)
                outcome.nonFinite += std::isfinite (block.getSample (c, i)) ? 0 : 1;
            outcome.output.copyFrom (c, start, block, c, 0, n);
        }
        outcome.latencyStayed = outcome.latencyStayed && wrapper->getLatencySamples() == outcome.reportedLatency;
        start += n;
    }
    return outcome;
}

/** The largest difference between output and input delayed by delay samples. */
float delayError (juce::AudioBuffer<float> const& output, juce::AudioBuffer<float> const& input, int delay)
{
    float worst = 0.0f;
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            auto const expected = i >= delay ? input.getSample (c, i - delay) : 0.0f;
            worst = std::max (worst, std::abs (output.getSample (c, i) - expected));
        }
    return worst;
}

std::string describe (double rate, int numChannels, int blockSize)
{
    return std::to_string ((int) rate) + " Hz, " + std::to_string (numChannels) + " channels, blocks of "
           + (blockSize == changingBlocks ? std::string ("changing sizes") : std::to_string (blockSize));
}

void setAll (NerovaProcessor& p, bool toMaximum)
{
    for (int i = 0; i < p.getNumOfParameters(); ++i)
    {
        float min = 0.0f, max = 0.0f;
        p.getParameterRange (i, min, max);
        p.setParameterValue (i, toMaximum ? max : min, nullptr, false);
    }
}
} // namespace

TEST (ParameterSweep, EveryFormatAndBlockSizeIsFiniteWithTheReportedLatency)
{
    int casesRun = 0;
    for (auto const rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (auto const numChannels : { 1, 2, 14 })
            for (auto const blockSize : { 1, 17, 512, 4096, changingBlocks })
            {
                // Long enough for the latency and several frames beyond it, at every rate.
                auto const input = burstSignal (numChannels, (int) (0.12 * rate) + 4096, rate);
                SCOPED_TRACE (describe (rate, numChannels, blockSize));

                // Dry and removed reverberation both at 0 dB give back the input: the delay is
                // then measurable, and must be exactly what the host was told.
                auto const identity = play (input, rate, blockSize, [] (NerovaProcessor& p)
                                            { p.setParameterValue (Dereverberation::enableReverbIndex, 1.0f, nullptr, false); });
                EXPECT_EQ (identity.reportedLatency, identity.processorLatency);
                EXPECT_GT (identity.reportedLatency, 0);
                EXPECT_TRUE (identity.latencyStayed);
                EXPECT_EQ (identity.nonFinite, 0);
                EXPECT_LT (delayError (identity.output, input, identity.reportedLatency), 1.0e-4f);

                auto const defaults = play (input, rate, blockSize, [] (NerovaProcessor&) {});
                EXPECT_EQ (defaults.reportedLatency, identity.reportedLatency);
                EXPECT_TRUE (defaults.latencyStayed);
                EXPECT_EQ (defaults.nonFinite, 0);
                casesRun += 2;
            }
    std::cout << "format sweep: " << casesRun << " cases\n";
}

TEST (ParameterSweep, EveryParameterAtItsMinimumDefaultAndMaximumIsFinite)
{
    struct Format { double rate; int numChannels; int blockSize; };
    Format const formats[] = { { 8000.0, 1, changingBlocks }, { 44100.0, 2, 17 }, { 192000.0, 14, 4096 } };
    int casesRun = 0;

    for (auto const& format : formats)
    {
        // Noise bursts with a stretch of NaN and infinities from a faulty host in the middle.
        auto input = burstSignal (format.numChannels, (int) (0.15 * format.rate) + 4096, format.rate);
        for (int c = 0; c < format.numChannels; ++c)
            for (int i = input.getNumSamples() / 2; i < input.getNumSamples() / 2 + 64; ++i)
                input.setSample (c, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                  : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                                : -std::numeric_limits<float>::infinity()));

        NerovaProcessor reference;
        for (int index = -2; index < reference.getNumOfParameters(); ++index)
        {
            // -2 and -1 stand for every parameter at its minimum, and at its maximum, at once.
            std::vector<std::pair<std::string, float>> values;
            if (index < 0)
                values.push_back ({ index == -2 ? "all at minimum" : "all at maximum", 0.0f });
            else
            {
                float min = 0.0f, max = 0.0f;
                reference.getParameterRange (index, min, max);
                values = { { "minimum", min }, { "default", reference.getParameterValue (index) }, { "maximum", max } };
            }

            for (auto const& [label, value] : values)
            {
                SCOPED_TRACE (describe (format.rate, format.numChannels, format.blockSize) + ", parameter "
                              + std::to_string (index) + " at its " + label);
                auto const outcome = play (input, format.rate, format.blockSize, [index = index, value = value] (NerovaProcessor& p)
                {
                    if (index < 0)
                        setAll (p, index == -1);
                    else
                        p.setParameterValue (index, value, nullptr, false);
                });
                EXPECT_EQ (outcome.reportedLatency, outcome.processorLatency);
                EXPECT_TRUE (outcome.latencyStayed);
                EXPECT_EQ (outcome.nonFinite, 0);
                ++casesRun;
            }
        }
    }
    std::cout << "parameter sweep: " << casesRun << " cases\n";
}
