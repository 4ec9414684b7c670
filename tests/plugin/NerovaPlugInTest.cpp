#include "TestWrapper.h"

#include "engine/NerovaProcessor.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
std::unique_ptr<velmo::NerovaWrapper> createPlugin()
{
    auto* created = createPluginFilter();
    auto* wrapper = dynamic_cast<velmo::NerovaWrapper*> (created);
    EXPECT_NE (wrapper, nullptr);
    return std::unique_ptr<velmo::NerovaWrapper> (wrapper);
}
} // namespace

TEST (NerovaPlugIn, CreatesTheProductWithItsIdentity)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Velmo Nerova 2");
    EXPECT_EQ (plugin->getShortName(), "Nerova 2");
    EXPECT_EQ (plugin->getParameters().size(), 27);
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");

    auto* processor = dynamic_cast<velmo::audio::NerovaProcessor*> (plugin->getProcessor().get());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getCurrentPresetIndex(), 0);
    EXPECT_EQ (processor->getCurrentPresetName(), "Reset");
    EXPECT_EQ (plugin->getProgramName (0), "Reset");

    // The user preset folder exists after the first instance, even when empty.
    EXPECT_TRUE (processor->getUserPresetFolder().isDirectory());
}

TEST (NerovaPlugIn, LatencyAndBypassAt48k)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 1536);

    auto const input = makeNoise (2, 48000);
    auto const output = playThrough (*plugin, input, 512, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 1536; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.0f) << i;
        for (int i = 1536; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i - 1536), 1e-5f) << "channel " << ch << " sample " << i;
    }
}
