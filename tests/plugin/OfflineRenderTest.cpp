// A host's offline render (an export) through the plug-in: every change of the early-reflection
// stage is heard from the block the automation puts it in, so the same session renders the same
// samples every time, however fast the engine's worker makes the new filter.

#include "TestWrapper.h"
#include "support/FirstDifference.h"

#include "engine/NerovaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
using velmo::audio::Dereverberation;
using velmo::audio::NerovaProcessor;
using velmo::audio::Signal32;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int modeBlock = 40;    // "ER mode" goes to "Enabled" before this block
constexpr int gainBlock = 100;   // "ER filter gain" goes to -8 dB before this block
constexpr int numBlocks = 160;

juce::AudioProcessorParameter& findParameter (juce::AudioProcessor& wrapper, juce::String const& name)
{
    for (auto* parameter : wrapper.getParameters())
        if (parameter->getName (100) == name)
            return *parameter;
    throw std::runtime_error ("no parameter " + name.toStdString());
}

/** Noise bursts on two channels. */
juce::AudioBuffer<float> makeInput()
{
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    juce::AudioBuffer<float> input (2, numBlocks * blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, (i / 9600) % 3 != 2 ? noise (random) : 0.0f);
    return input;
}

enum class Filter { madeAtTheSwitch, madeBeforehand, neverSwitchedOn };

/** One render: a plug-in prepared with a learned curve in "ER mode" "Disabled", switched to
    "Enabled" before modeBlock and its gain moved before gainBlock by the host's automation. The
    filter of the curve is made by the engine's worker when the mode is switched, or (for
    comparison) was made beforehand, so that the switch needs nothing from the worker. */
juce::AudioBuffer<float> render (Filter filter, bool offline)
{
    auto processor = std::make_shared<NerovaProcessor>();
    processor->initialiseSettings ({}, {});
    auto wrapper = makeWrapper (processor);
    wrapper->setNonRealtime (offline);
    wrapper->prepareToPlay (sampleRate, blockSize);

    Signal32 curve (2, processor->getLongFrameSize() / 2 + 1);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < curve.getNumOfSamples(); ++k)
            curve.getWritePointer (c)[k] = 1.0f + 0.5f * std::sin (0.01f * (float) k + (float) c);
    processor->loadEarlyReflectionMagnitudes (curve);

    if (filter == Filter::madeBeforehand)
    {
        processor->setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
        processor->updateErFilter();
        processor->setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erDisabled, nullptr, false);
    }

    auto& mode = findParameter (*wrapper, "ER mode");
    auto& gain = findParameter (*wrapper, "ER filter gain");
    auto const input = makeInput();
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == modeBlock && filter != Filter::neverSwitchedOn)
            mode.setValue (1.0f);   // "Enabled"
        if (b == gainBlock)
            gain.setValue (0.0f);   // -8 dB

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
        wrapper->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    return output;
}

} // namespace

TEST (OfflineRender, EarlyReflectionChangesLandInTheirBlockAndRepeatedRendersAreIdentical)
{
    auto const expected = render (Filter::madeBeforehand, true);

    // The switch is heard from its block on: the first output it can change comes a frame (1024
    // samples) after the block's start.
    auto const never = render (Filter::neverSwitchedOn, true);
    ASSERT_EQ (velmo::test::firstDifference (expected, never), modeBlock * blockSize + 1024);

    for (int run = 0; run < 4; ++run)
    {
        SCOPED_TRACE (run);
        auto const rendered = render (Filter::madeAtTheSwitch, true);
        EXPECT_EQ (velmo::test::firstDifference (rendered, expected), -1) << "a render that waited for nothing would differ from the switch's block on (sample "
                                                             << modeBlock * blockSize << ")";
    }
}
