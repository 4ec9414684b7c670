// The plug-in's audio callback, as a host calls it, must not allocate once it runs: the product's
// processor behind the host bridge, block after block, with the allocations of each block counted.

#include "realtime/AllocationCounter.h"
#include "support/PrivateHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct CallbackCase
{
    std::string name;
    double sampleRate;
    int blockSize;
    bool bypassed;
};

void PrintTo (CallbackCase const& c, std::ostream* os)
{
    *os << c.name;
}

class HostBridgeAllocation : public testing::TestWithParam<CallbackCase>
{
public:
    // The plug-in makes its settings and preset folders when created: in a home of the test's own.
    static void SetUpTestSuite()
    {
        home = std::make_unique<juce::File> (velmo::test::usePrivateHome ("velmo-realtime-tests"));
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        juceInitialiser.reset();
        home->deleteRecursively();
        home.reset();
    }

    static std::unique_ptr<juce::File> home;
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

std::unique_ptr<juce::File> HostBridgeAllocation::home;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> HostBridgeAllocation::juceInitialiser;

TEST_P (HostBridgeAllocation, RunningCallbackMakesNoAllocationPerBlock)
{
    auto const& param = GetParam();
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (param.sampleRate, param.blockSize);

    juce::AudioBuffer<float> block (2, param.blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);

    // Two seconds to settle, then two seconds in which no block may allocate.
    auto const settleBlocks = (int) (2.0 * param.sampleRate) / param.blockSize;
    auto const countedBlocks = settleBlocks;
    long long allocations = 0;
    int allocatingBlocks = 0;
    float outputPeak = 0.0f;

    for (int b = 0; b < settleBlocks + countedBlocks; ++b)
    {
        // Noise that stops every half second, so the engine sees sound and decay.
        auto const level = (b * param.blockSize / (int) (param.sampleRate / 2)) % 2 == 0 ? 0.1f : 0.0f;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < param.blockSize; ++i)
                block.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

        velmo::test::AllocationCounter counter;
        if (param.bypassed)
            plugin->processBlockBypassed (block, midi);
        else
            plugin->processBlock (block, midi);
        auto const count = counter.stop();

        if (b >= settleBlocks)
        {
            allocations += count;
            allocatingBlocks += count > 0 ? 1 : 0;
            outputPeak = std::max (outputPeak, block.getMagnitude (0, param.blockSize));
        }
    }

    plugin->releaseResources();
    EXPECT_GT (outputPeak, 0.0f) << "the callback gave silence, so nothing was processed";
    EXPECT_EQ (allocations, 0) << allocatingBlocks << " of " << countedBlocks << " blocks allocated";
}

INSTANTIATE_TEST_SUITE_P (
    Plugin, HostBridgeAllocation,
    testing::Values (CallbackCase { "Blocks512At48k", 48000.0, 512, false },
                     CallbackCase { "Blocks480At48k", 48000.0, 480, false },
                     CallbackCase { "Blocks64At44k", 44100.0, 64, false },
                     CallbackCase { "Blocks2048At96k", 96000.0, 2048, false },
                     CallbackCase { "BypassedBlocks512At48k", 48000.0, 512, true }),
    [] (testing::TestParamInfo<CallbackCase> const& info) { return info.param.name; });
} // namespace
