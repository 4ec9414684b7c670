/*
 * Tests the plug-in as a host sees it. Every test builds fresh instances through
 * createPluginFilter, prepares them and plays audio through them, then checks the plug-in's
 * identity, latency, bypass delay, output finiteness and the A/B switch. State chunks are read
 * with getStateInformation and fed back, whole or cut to any length, through setStateInformation.
 * The checks rely on a fixed byte layout: 232 bytes of header and parameters, a custom-data
 * marker, the data blocks, then a tagged preset name.
 */
#include "TestWrapper.h"

#include "engine/NerovaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Returns null and records a non-fatal failure when the factory's object is not a NerovaWrapper,
// so callers ASSERT on the result before using it.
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

    // The engine is reached through the wrapper's processor. Its preset index and name, and the
    // host-side getProgramName, must all agree on "Reset".
    auto* processor = dynamic_cast<velmo::audio::NerovaProcessor*> (plugin->getProcessor().get());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getCurrentPresetIndex(), 0);
    EXPECT_EQ (processor->getCurrentPresetName(), "Reset");
    EXPECT_EQ (plugin->getProgramName (0), "Reset");

    // The user preset folder exists after the first instance, even when empty.
    EXPECT_TRUE (processor->getUserPresetFolder().isDirectory());
}

TEST (NerovaPlugIn, ReportsTheDefaultFormatsLatencyBeforeItIsPrepared)
{
    // Hosts may ask before they prepare; stereo at the default rate is one frame and one hop.
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    // The reported value follows the prepared rate: 48 kHz gives 1536, and 96000 gives 3072, twice
    // as much.
    EXPECT_EQ (plugin->getLatencySamples(), 1536);
    EXPECT_TRUE (plugin->getProcessor()->getInputFormat().speakers.empty()) << "nothing is set up before the host asks";

    plugin->prepareToPlay (96000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 3072);
}

TEST (NerovaPlugIn, LatencyAndBypassAt48k)
{
    auto plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 1536);

    auto const input = makeNoise (2, 48000);
    // In this bypassed run the output is silent for 1536 samples. After that it is the input
    // shifted by exactly the latency, so output sample 1536 equals input sample 0 within 1e-5.
    auto const output = playThrough (*plugin, input, 512, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 1536; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.0f) << i;
        for (int i = 1536; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i - 1536), 1e-5f) << "channel " << ch << " sample " << i;
    }
}

namespace
{
// Copies the whole state into a byte vector, so two chunks compare with ==, lengths included.
std::vector<char> chunkOf (juce::AudioProcessor& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    auto const* data = static_cast<char const*> (block.getData());
    return { data, data + block.getSize() };
}

// Hands over only the first length bytes, so a test can apply any prefix of a valid state.
void setChunk (juce::AudioProcessor& plugin, std::vector<char> const& chunk, size_t length)
{
    plugin.setStateInformation (chunk.data(), (int) length);
}

/** Gives the product a learned early-reflection curve of the current format and the ER filter on. */
void learnSomething (velmo::audio::NerovaProcessor& processor, int valuesPerChannel)
{
    // The block is raw native-endian bytes: an int32 channel count of 2, an int32 count of values
    // per channel, then each channel's floats in turn. For example, 300 values make 8 + 2·300·4 =
    // 2408 bytes.
    std::vector<char> bytes;
    auto const put = [&bytes] (auto value)
    {
        auto const* p = reinterpret_cast<char const*> (&value);
        bytes.insert (bytes.end(), p, p + sizeof (value));
    };
    put (std::int32_t { 2 });
    put (std::int32_t { valuesPerChannel });
    for (int i = 0; i < 2 * valuesPerChannel; ++i)
        put (0.5f + 0.25f * std::sin (0.01f * (float) i));

    processor.setCustomDataElements ({ velmo::audio::ProcessorDataElement ("EarlyReflectionMagnitudes", bytes.data(), (int) bytes.size()) });
    processor.setParameterValue (21, 2.0f, nullptr, false);
}

// Values are kept in index order, so two processors compare element by element.
std::vector<float> parameterValues (velmo::audio::NerovaProcessor& processor)
{
    std::vector<float> values;
    for (int i = 0; i < processor.getNumOfParameters(); ++i)
        values.push_back (processor.getParameterValue (i));
    return values;
}

std::vector<float> curveOf (velmo::audio::NerovaProcessor& processor)
{
    // Channels are laid end to end, so a comparison covers both the values and each channel's
    // length.
    auto const curve = processor.getEarlyReflectionMagnitudes();
    std::vector<float> values;
    for (int ch = 0; ch < curve.getNumOfChannels(); ++ch)
        values.insert (values.end(), curve.getReadPointer (ch), curve.getReadPointer (ch) + curve.getNumOfSamples());
    return values;
}

/** Every cut of a product chunk leaves the target as it was, or restores what the layout makes
    whole at that length: the parameters alone (a cut inside the custom-data marker, which reads
    as a state without custom data), the state without the name (a cut inside the tag), or
    everything (the whole chunk). Nothing is ever applied in part.
*/
void checkTruncations (int curveValues, size_t stride)
{
    auto source = createPlugin();
    auto target = createPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    source->prepareToPlay (48000.0, 512);
    target->prepareToPlay (48000.0, 512);

    auto& sourceProcessor = dynamic_cast<velmo::audio::NerovaProcessor&> (*source->getProcessor());
    auto& targetProcessor = dynamic_cast<velmo::audio::NerovaProcessor&> (*target->getProcessor());
    if (curveValues > 0)
        learnSomething (sourceProcessor, curveValues);
    else
        sourceProcessor.setParameterValue (21, 2.0f, nullptr, false);   // the ER block, empty
    sourceProcessor.setParameterValue (0, 3.5f, nullptr, false);
    sourceProcessor.setParameterValue (17, 40.0f, nullptr, false);
    sourceProcessor.setCurrentPresetName ("Source", false);
    targetProcessor.setParameterValue (1, -30.0f, nullptr, false);
    targetProcessor.setCurrentPresetName ("Target", false);

    auto const full = chunkOf (*source);
    auto const before = chunkOf (*target);
    auto const curveBefore = curveOf (targetProcessor);
    // Each curve value adds 4 bytes on each of 2 channels beyond the 232 bytes of header and
    // parameters. With 4097 values, the chunk must exceed 32776 + 232 = 33008 bytes.
    ASSERT_GT (full.size(), (size_t) (2 * curveValues * 4 + 232)) << "the chunk should carry the curve";
    // This is 12 bytes, a 4-byte field and 8 bytes for each of the 27 parameters, so the
    // parameters end 232 bytes in.
    auto const parametersEnd = size_t { 12 + 4 + 8 * 27 };
    // The name's trailer is an 8-byte tag, a 4-byte length and the characters, which comes to 18
    // bytes for "Source".
    auto const nameBytes = 8 + 4 + std::string ("Source").size();
    auto const stateEnd = full.size() - nameBytes;

    // The source's state under the target's name: what a cut inside the tag restores.
    auto stateOnly = std::vector<char> (full.begin(), full.begin() + (long) stateEnd);
    // "Target" also has six characters, so the target's last 18 bytes are exactly its name
    // trailer.
    auto const targetName = std::vector<char> (before.end() - (long) (8 + 4 + 6), before.end());
    stateOnly.insert (stateOnly.end(), targetName.begin(), targetName.end());

    for (size_t length = 0; length <= full.size(); ++length)
    {
        // Every length below 400 bytes or within 100 bytes of the end is tried. Elsewhere only
        // multiples of stride are tried, which keeps a 33 kB curve affordable while still cutting
        // inside it.
        auto const nearAnEdge = length < 400 || length + 100 > full.size();
        if (! nearAnEdge && length % stride != 0)
            continue;

        // Restoring the target's own chunk first judges each length from the same starting state,
        // not from whatever an earlier cut left.
        setChunk (*target, before, before.size());
        setChunk (*target, full, length);
        auto const after = chunkOf (*target);

        if (length == full.size())
        {
            ASSERT_EQ (after, full);
        }
        else if (length >= stateEnd && length < stateEnd + 8)
        {
            ASSERT_EQ (after, stateOnly) << length;
        }
        else if (length >= parametersEnd && length < parametersEnd + 8)
        {
            ASSERT_EQ (parameterValues (targetProcessor), parameterValues (sourceProcessor)) << length;
            ASSERT_EQ (curveOf (targetProcessor), curveBefore) << length;
            ASSERT_EQ (targetProcessor.getCurrentPresetName(), "Target") << length;
        }
        else
        {
            // Any other cut, length 0 included, must leave every byte of the target's state as it
            // was.
            ASSERT_EQ (after, before) << length;
        }
    }
}
} // namespace

TEST (NerovaPlugIn, EveryCutOfAChunkWithCustomData)
{
    // With no learned curve and a stride of 1, every length from 0 to the full size is tried.
    checkTruncations (0, 1);
}

TEST (NerovaPlugIn, CutsOfAChunkWithALearnedCurve)
{
    // 4097 values per channel make 32776 bytes of curve, so cuts at multiples of 61 fall all
    // through the block.
    checkTruncations (4097, 61);   // every length near the ends, every 61st inside the curve
}

TEST (NerovaPlugIn, OddRatesAndBlockSizesNeverCrash)
{
    // The rates include 0 and 384000, and the blocks run from 1 to 8192 samples. Each input is
    // three blocks plus 5 samples, e.g. 26 samples for blocks of 7.
    for (auto const rate : { 0.0, 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (auto const blockSize : { 1, 7, 1000, 8192 })
        {
            auto plugin = createPlugin();
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, blockSize);

            auto input = makeNoise (2, blockSize * 3 + 5);
            // One NaN on channel 0 and one infinity on channel 1 come early. Every output sample,
            // not only those after the latency, must stay finite.
            input.setSample (0, 2, std::numeric_limits<float>::quiet_NaN());
            input.setSample (1, 3, std::numeric_limits<float>::infinity());
            auto const output = playThrough (*plugin, input, blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << rate << " " << blockSize << " " << i;
        }
    }
}

TEST (NerovaPlugIn, BypassIsTheDelayedInputInEveryAcceptedLayout)
{
    for (auto const& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(),
                             juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create7point1point6() })
    {
        auto plugin = createPlugin();
        ASSERT_NE (plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // Each of these layouts must be accepted. The latency stays 1536 at 48 kHz whatever the
        // channel count.
        ASSERT_TRUE (plugin->setBusesLayout (layout)) << set.getDescription();
        plugin->prepareToPlay (48000.0, 256);
        EXPECT_EQ (plugin->getLatencySamples(), 1536);

        auto const input = makeNoise (set.size(), 6000, 3);
        auto const output = playThrough (*plugin, input, 256, true);
        for (int ch = 0; ch < set.size(); ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (ch, i), i < 1536 ? 0.0f : input.getSample (ch, i - 1536), 1e-5f)
                    << set.getDescription() << " channel " << ch << " sample " << i;
    }
}

TEST (NerovaPlugIn, FirstABSwitchLoadsTheDefaultsEvenAfterARestore)
{
    auto source = createPlugin();
    auto& sourceProcessor = dynamic_cast<velmo::audio::NerovaProcessor&> (*source->getProcessor());
    sourceProcessor.setParameterValue (0, 6.0f, nullptr, false);
    auto const chunk = chunkOf (*source);

    auto plugin = createPlugin();
    auto& processor = dynamic_cast<velmo::audio::NerovaProcessor&> (*plugin->getProcessor());
    setChunk (*plugin, chunk, chunk.size());
    // The restored chunk carries parameter 0 at 6.0.
    EXPECT_EQ (processor.getParameterValue (0), 6.0f);

    // The first switch gives parameter 0 the value 1.0, not the restored 6.0, so a restore does
    // not fill the alternate settings.
    processor.switchToAlternateSettings();
    EXPECT_EQ (processor.getParameterValue (0), 1.0f);
}

TEST (NerovaPlugIn, AStateWithAnUnusableEarlyReflectionBlockIsRefusedWhole)
{
    auto source = createPlugin();
    auto target = createPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    source->prepareToPlay (48000.0, 512);
    target->prepareToPlay (48000.0, 512);

    auto& sourceProcessor = dynamic_cast<velmo::audio::NerovaProcessor&> (*source->getProcessor());
    auto& targetProcessor = dynamic_cast<velmo::audio::NerovaProcessor&> (*target->getProcessor());
    constexpr int curveValues = 300;
    learnSomething (sourceProcessor, curveValues);
    // The target holds a different curve of 200 values, so any part of the source chunk that was
    // applied would show in its bytes.
    learnSomething (targetProcessor, 200);
    sourceProcessor.setParameterValue (0, 3.5f, nullptr, false);
    sourceProcessor.setCurrentPresetName ("Source", false);
    targetProcessor.setCurrentPresetName ("Target", false);

    auto const good = chunkOf (*source);
    auto const before = chunkOf (*target);

    // The block's own counts follow its name: header, parameters, marker, block count, name
    // length, "EarlyReflectionMagnitudes" and the block's byte count.
    auto const counts = size_t { 12 + 4 + 8 * 27 + 8 + 4 + 4 + 25 + 4 };
    std::int32_t stored[2] = {};
    std::memcpy (stored, good.data() + counts, 8);
    ASSERT_EQ (stored[0], 2);
    // The stored count can differ from the 300 values given, because the block holds the curve
    // fitted to the prepared format. The rows are therefore built around held.
    auto const held = stored[1];   // the curve as fitted to the format
    ASSERT_GT (held, 0);

    struct Row { char const* what; std::int32_t channels; std::int32_t values; };
    Row const rows[] = {
        { "one value more per channel than the block holds", 2, held + 1 },
        { "a channel more than the block holds", 3, held },
        { "a negative channel count", -1, held },
        { "a negative value count", 2, -5 },
        { "more channels than a curve may have", 65, 1 },
        { "a value count near the int32 limit", 2, 0x7fffffff },
    };

    for (auto const& row : rows)
    {
        // Each row starts from an intact copy of good, so only its two counts differ from a chunk
        // that loads.
        auto chunk = good;
        std::int32_t const fields[2] = { row.channels, row.values };
        std::memcpy (chunk.data() + counts, fields, 8);

        setChunk (*target, chunk, chunk.size());
        // The target must keep all of its own state, including parameter 0, its curve and the name
        // "Target", not merely refuse the block.
        EXPECT_EQ (chunkOf (*target), before) << row.what;
    }

    // The same chunk with its block intact is taken whole.
    setChunk (*target, good, good.size());
    // This shows the rows above fail because of their counts, not because every chunk is refused.
    EXPECT_EQ (chunkOf (*target), good);
}
