// Loads the built VST3 and LV2 bundles through JUCE's own hosting classes and checks what a host
// sees: identity, parameters, latency, programs, audio, bypass and state.

#include "support/PrivateHome.h"
#include "support/FirstDifference.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int expectedLatency = 1536;   // frame size 1024 plus hop 512 at 48 kHz

juce::StringArray expectedParameterNames()
{
    return { "Reverb time", "Input reverb level", "Output dry level", "Output reverb level",
             "Enable emphasis filter", "Low shelf frequency", "Low shelf gain", "Low shelf slope",
             "Low mid frequency", "Low mid gain", "Low mid bandwidth", "High mid frequency",
             "High mid gain", "High mid bandwidth", "High shelf frequency", "High shelf gain",
             "High shelf slope", "Spectral smoothing", "Enable dry signal", "Enable reverb signal",
             "Residual mode", "ER mode", "Enable ER curve", "ER filter gain", "ER low cut frequency",
             "ER high cut frequency", "Estimate reverb time" };
}

/** A dry signal of short noise bursts, and the same signal convolved with a decaying noise tail
    of a known reverberation time, on two channels.
*/
struct TestSignals
{
    static constexpr int numSamples = 5 * 48000;
    static constexpr int burstLength = 2400;      // 50 ms
    static constexpr int burstSpacing = 48000;    // one burst a second
    static constexpr double reverbTime = 1.0;     // RT60 of the tail in seconds

    juce::AudioBuffer<float> dry { 2, numSamples };
    juce::AudioBuffer<float> reverberant { 2, numSamples };

    TestSignals()
    {
        std::mt19937 random (1234);
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        dry.clear();
        reverberant.clear();

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int start = 0; start + burstSpacing <= numSamples; start += burstSpacing)
                for (int i = 0; i < burstLength; ++i)
                    dry.setSample (ch, start + i, 0.25f * gauss (random)
                                                      * (float) std::sin (juce::MathConstants<double>::pi * i / burstLength));

            // A sparse tail (a tap every 8 samples) keeps the convolution fast; its level puts
            // about as much energy in the reverberation as in the direct sound.
            constexpr int tapSpacing = 8;
            auto const tailLength = (int) (1.2 * sampleRate);
            std::vector<std::pair<int, float>> taps { { 0, 1.0f } };
            for (int n = 240; n < tailLength; n += tapSpacing)
            {
                auto const decay = std::exp (-6.9077553 * n / (reverbTime * sampleRate));   // -60 dB at RT60
                taps.emplace_back (n, 0.12f * (float) decay * gauss (random));
            }

            auto const* in = dry.getReadPointer (ch);
            auto* out = reverberant.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (in[i] != 0.0f)
                    for (auto const& [offset, gain] : taps)
                        if (i + offset < numSamples)
                            out[i + offset] += in[i] * gain;
        }
    }

    /** Energy after the bursts (the reverberation) relative to the energy during them, in dB, of
        a signal whose sample n lines up with sample n of the dry signal.
    */
    static double tailToBurstDb (juce::AudioBuffer<float> const& signal, int offset)
    {
        double tail = 0.0, burst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int start = 0; start + burstSpacing <= numSamples; start += burstSpacing)
            {
                for (int i = 0; i < burstSpacing; ++i)
                {
                    auto const n = start + i + offset;
                    if (n >= signal.getNumSamples())
                        break;
                    auto const s = (double) signal.getSample (ch, n);
                    if (i < burstLength)
                        burst += s * s;
                    else if (i >= burstLength + 2400)   // 50 ms after the burst's end
                        tail += s * s;
                }
            }
        }
        return 10.0 * std::log10 ((tail + 1e-20) / (burst + 1e-20));
    }
};

TestSignals const& signals()
{
    static TestSignals const instance;
    return instance;
}

/** The host side: one format manager and the plug-in's description in each format. */
class Host
{
public:
    Host()
    {
        formats.addDefaultFormats();

        // JUCE's LV2 host reads only the standard folders at first; the built bundle's folder is
        // added the way a host adds a folder the user asks it to scan.
        for (auto* format : formats.getFormats())
            if (format->getName() == "LV2")
                format->searchPathsForPlugins (juce::FileSearchPath (juce::File (VELMO_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                               true, false);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::String const& formatName, juce::PluginDescription* descriptionOut = nullptr)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        for (auto* format : formats.getFormats())
            if (format->getName() == formatName)
                format->findAllTypesForFile (found, formatName == "VST3" ? juce::String (VELMO_VST3_BUNDLE)
                                                                           : juce::String (VELMO_LV2_URI));

        if (found.isEmpty())
            return nullptr;

        if (descriptionOut != nullptr)
            *descriptionOut = *found[0];

        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

private:
    juce::AudioPluginFormatManager formats;
};

Host* currentHost = nullptr;   // lives inside main's JUCE scope

Host& host()
{
    return *currentHost;
}

/** Lets the message thread deliver what plug-in and host post to each other (a VST3 plug-in
    reports a new latency to its host that way).
*/
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

void prepare (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    pumpMessages();
}

enum class Mode { process, bypass };

/** Runs a whole signal through the plug-in in host-sized blocks. */
juce::AudioBuffer<float> run (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float> const& input, Mode mode = Mode::process)
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        auto const n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        if (mode == Mode::bypass)
            plugin.processBlockBypassed (block, midi);
        else
            plugin.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

void runSilence (juce::AudioPluginInstance& plugin, int numBlocks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        block.clear();
        plugin.processBlock (block, midi);
    }
}

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

/** Sets a few parameters away from their defaults, as a user would, and lets them reach the
    plug-in (VST3 delivers parameter changes with the next block).
*/
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, juce::String const& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

void changeSomeParameters (juce::AudioPluginInstance& plugin)
{
    for (auto const& [name, value] : { std::pair<char const*, float> { "Reverb time", 0.3f },
                                       { "Input reverb level", 0.8f }, { "Spectral smoothing", 0.4f } })
    {
        auto* parameter = findParameter (plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
    runSilence (plugin, 2);
    pumpMessages();
}

class PluginHost : public ::testing::TestWithParam<juce::String>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (juce::PluginDescription* description = nullptr)
    {
        auto plugin = host().load (GetParam(), description);
        EXPECT_NE (plugin, nullptr) << "could not load the " << GetParam() << " plug-in";
        return plugin;
    }
};

TEST_P (PluginHost, IdentityAndParameters)
{
    juce::PluginDescription description;
    auto plugin = load (&description);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "Velmo Nerova 2");
    EXPECT_EQ (description.manufacturerName, "Velmo");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (plugin->getName(), "Velmo Nerova 2");

    // The plug-in's 27 parameters come first, in order. A host may add parameters of its own
    // after them (JUCE's VST3 adds the bypass and, with programs, a program selector).
    auto const names = expectedParameterNames();
    juce::StringArray seen;
    for (auto* parameter : plugin->getParameters())
        if (parameter != plugin->getBypassParameter())
            seen.add (parameter->getName (100));

    ASSERT_GE (seen.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (seen[i], names[i]) << "parameter " << i;
    for (int i = names.size(); i < seen.size(); ++i)
        std::cout << "host-added parameter: " << seen[i] << std::endl;
    EXPECT_LE (seen.size(), names.size() + 1);
}

TEST_P (PluginHost, ReportsLatencyAt48k)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);
    runSilence (*plugin, 1);   // an LV2 host learns the latency from the first block
    pumpMessages();
    EXPECT_EQ (plugin->getLatencySamples(), expectedLatency);
}

TEST_P (PluginHost, ProgramsAreResetAndTheFactoryPresets)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::StringArray programs;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add (plugin->getProgramName (i));

    ASSERT_EQ (programs.size(), 7) << programs.joinIntoString (", ");
    for (auto const* name : { "Reset", "Small room", "Medium hall", "Large church", "Speech in a reverberant room",
                              "Estimate the reverb time", "Removed reverberation only" })
        EXPECT_TRUE (programs.contains (name)) << name;

    // The plug-in lists "Reset" first; JUCE's LV2 host orders the presets its own way.
    if (GetParam() == "VST3")
        EXPECT_EQ (programs[0], "Reset");

    prepare (*plugin);
    auto const defaults = parameterValues (*plugin);
    auto* reverbTime = findParameter (*plugin, "Reverb time");
    ASSERT_NE (reverbTime, nullptr);

    // Hosts restore a state while creating an instance, and program changes right after a
    // restore are ignored on purpose: these come later.
    juce::Thread::sleep (250);

    auto const select = [&plugin] (int index)
    {
        // Audio keeps running while the host and the plug-in tell each other about the change.
        plugin->setCurrentProgram (index);
        for (int i = 0; i < 2; ++i)
        {
            runSilence (*plugin, 2);
            pumpMessages();
        }
    };

    select (programs.indexOf ("Medium hall"));
    EXPECT_NEAR (reverbTime->getValue(), (1.5f - 0.1f) / 11.9f, 1e-5f);

    select (programs.indexOf ("Reset"));

    auto const values = parameterValues (*plugin);
    ASSERT_EQ (values.size(), defaults.size());
    for (size_t i = 0; i < values.size(); ++i)
        if (plugin->getParameters()[(int) i]->getName (100) != "Program")
            EXPECT_NEAR (values[i], defaults[i], 1e-6f) << "parameter " << i;
}

TEST_P (PluginHost, RemovesReverberation)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);
    runSilence (*plugin, 1);
    pumpMessages();
    plugin->reset();

    auto const output = run (*plugin, signals().reverberant);
    auto const latency = plugin->getLatencySamples();
    EXPECT_EQ (latency, expectedLatency);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i)));

    auto const before = TestSignals::tailToBurstDb (signals().reverberant, 0);
    auto const after = TestSignals::tailToBurstDb (output, latency);
    std::cout << "tail to burst energy: input " << before << " dB, output " << after << " dB" << std::endl;
    EXPECT_LT (after, before - 2.0);
}

/** An export as a host renders it offline: the plug-in learns the room in "ER mode" "Estimate"
    over the reverberant signal, goes on over it again in "Disabled", and the automation switches it to "Enabled" before block switchBlock
    (unless switchOn is false); the filter of the learned curve is made by the plug-in's worker at
    the switch. */
constexpr int switchBlock = 120;

juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& plugin, bool switchOn)
{
    plugin.setNonRealtime (true);
    prepare (plugin);
    auto* mode = findParameter (plugin, "ER mode");
    EXPECT_NE (mode, nullptr);
    if (mode == nullptr)
        return {};

    // Whole blocks throughout, so that the spectral frames keep the blocks' alignment.
    auto const& input = signals().reverberant;
    auto const numBlocks = input.getNumSamples() / blockSize;
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = -numBlocks; b < numBlocks; ++b)
    {
        if (b == -numBlocks)
            mode->setValueNotifyingHost (0.5f);   // "Estimate"
        if (b == 0)
            mode->setValueNotifyingHost (0.0f);   // "Disabled"
        if (b == switchBlock && switchOn)
            mode->setValueNotifyingHost (1.0f);   // "Enabled"

        auto const at = (b + numBlocks) % numBlocks * blockSize;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, at, blockSize);
        plugin.processBlock (block, midi);
        if (b < 0)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    return output;
}


TEST_P (PluginHost, OfflineExportHearsTheEarlyReflectionSwitchFromItsBlockEveryTime)
{
    // The host's offline mode reaches the plug-in (VST3's process mode, LV2's freeWheeling port):
    // the filter the worker makes at the switch is waited for, so the switch is heard from its own
    // block, the first output it can change being a frame (1024 samples) later, and every export
    // of the session is the same. A block that took the filter late would be heard a block later.
    auto never = load();
    ASSERT_NE (never, nullptr);
    auto const unswitched = renderOffline (*never, false);

    auto first = load();
    ASSERT_NE (first, nullptr);
    auto const exported = renderOffline (*first, true);
    EXPECT_EQ (velmo::test::firstDifference (exported, unswitched), switchBlock * blockSize + 1024);

    auto second = load();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (velmo::test::firstDifference (renderOffline (*second, true), exported), -1);
}

TEST_P (PluginHost, BypassIsTheDelayedInput)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    if (GetParam() == "LV2" && plugin->getBypassParameter() == nullptr)
        GTEST_SKIP() << "this LV2 host path offers no bypass of the plug-in's own";

    // A host that has a bypass parameter of the plug-in's switches it, then calls the bypassed
    // process.
    prepare (*plugin);
    if (auto* bypass = plugin->getBypassParameter())
        bypass->setValueNotifyingHost (1.0f);
    auto const& input = signals().reverberant;
    auto const output = run (*plugin, input, Mode::bypass);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < expectedLatency; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.0f) << "sample " << i;
        for (int i = expectedLatency; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i - expectedLatency), 1e-6f) << "sample " << i;
    }
}

/** The plug-in's own chunk inside a VST3 host state, and a way to put another one in its place. */
struct Vst3State
{
    static juce::MemoryBlock getChunk (juce::MemoryBlock const& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock component;
        if (xml != nullptr)
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        // JUCE's plug-in side appends its own data, its size and a marker text behind the chunk.
        static constexpr char marker[] = "JUCEPrivateData";
        auto const markerLength = sizeof (marker) - 1;
        auto const size = component.getSize();
        if (size > markerLength + 8
            && std::memcmp (static_cast<char const*> (component.getData()) + size - markerLength, marker, markerLength) == 0)
        {
            juce::uint64 privateSize = 0;
            std::memcpy (&privateSize, static_cast<char const*> (component.getData()) + size - markerLength - 8, 8);
            component.setSize (size - markerLength - 8 - (size_t) privateSize);
        }
        return component;
    }

    static juce::MemoryBlock withChunk (juce::MemoryBlock const& hostState, juce::MemoryBlock const& chunk)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock result;
        if (xml == nullptr)
            return result;
        if (auto* element = xml->getChildByName ("IComponent"))
        {
            element->deleteAllTextElements();
            element->addTextElement (chunk.toBase64Encoding());
        }
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
};

/** The plug-in's own chunk inside an LV2 host state (a base-64 text literal in the saved state). */
struct Lv2State
{
    static juce::Range<int> findLiteral (juce::String const& text)
    {
        auto const key = text.indexOf (":StateString>");
        if (key < 0)
            return {};
        auto const open = text.indexOfChar (key, '"');
        auto const close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
        return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
    }

    static juce::MemoryBlock getChunk (juce::MemoryBlock const& hostState)
    {
        auto const text = hostState.toString();
        juce::MemoryBlock chunk;
        auto const literal = findLiteral (text);
        if (! literal.isEmpty())
            chunk.fromBase64Encoding (text.substring (literal.getStart(), literal.getEnd()));
        return chunk;
    }

    static juce::MemoryBlock withChunk (juce::MemoryBlock const& hostState, juce::MemoryBlock const& chunk)
    {
        auto text = hostState.toString();
        auto const literal = findLiteral (text);
        if (! literal.isEmpty())
            text = text.replaceSection (literal.getStart(), literal.getLength(), chunk.toBase64Encoding());
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
};

/** The plug-in's own chunk inside the host state of either format. */
juce::MemoryBlock getChunk (juce::String const& format, juce::MemoryBlock const& hostState)
{
    return format == "VST3" ? Vst3State::getChunk (hostState) : Lv2State::getChunk (hostState);
}

TEST_P (PluginHost, RestoredStateGivesTheSameOutput)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    prepare (*first);
    changeSomeParameters (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = load();
    ASSERT_NE (second, nullptr);
    prepare (*second);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runSilence (*second, 1);
    pumpMessages();

    // The plug-in's own state arrived whole.
    juce::MemoryBlock restored;
    second->getStateInformation (restored);
    EXPECT_EQ (getChunk (GetParam(), restored), getChunk (GetParam(), state));

    // A VST3 host reads the restored values back; an LV2 host keeps its own copies, which the
    // plug-in updates after a restore.
    auto const restoredValues = parameterValues (*second);
    auto const firstValues = parameterValues (*first);
    ASSERT_EQ (restoredValues.size(), firstValues.size());
    for (size_t i = 0; i < restoredValues.size(); ++i)
        EXPECT_NEAR (restoredValues[i], firstValues[i], 1e-6f) << "parameter " << i;

    auto reference = load();   // at the defaults
    ASSERT_NE (reference, nullptr);

    // All start again from a reset: the restored instance must agree with the first sample for
    // sample, and both must differ from an instance at the defaults.
    for (auto* plugin : { first.get(), second.get(), reference.get() })
    {
        plugin->releaseResources();
        prepare (*plugin);
    }
    auto const a = run (*first, signals().reverberant);
    auto const b = run (*second, signals().reverberant);
    auto const c = run (*reference, signals().reverberant);

    double difference = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f) << "channel " << ch << " sample " << i;
            difference = std::max (difference, (double) std::abs (a.getSample (ch, i) - c.getSample (ch, i)));
        }
    EXPECT_GT (difference, 1e-3) << "the changed settings should change the output";
}

TEST_P (PluginHost, CorruptStateChangesNothing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);
    changeSomeParameters (*plugin);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto const isVst3 = GetParam() == "VST3";
    auto const chunk = getChunk (GetParam(), hostState);
    ASSERT_GT (chunk.getSize(), 12u) << "the plug-in's chunk was not found in the host state";
    EXPECT_EQ (std::memcmp (chunk.getData(), "OMLV", 4), 0) << "the chunk starts with the maker's code";

    auto const values = parameterValues (*plugin);

    std::vector<juce::MemoryBlock> corrupt;
    for (auto const length : { size_t { 0 }, size_t { 3 }, size_t { 11 }, size_t { 12 }, size_t { 13 }, size_t { 20 },
                               chunk.getSize() / 2, chunk.getSize() - 30, chunk.getSize() - 1 })
        corrupt.emplace_back (chunk.getData(), juce::jmin (length, chunk.getSize()));

    juce::MemoryBlock otherMaker (chunk);
    static_cast<char*> (otherMaker.getData())[0] ^= 0x55;
    corrupt.push_back (otherMaker);

    juce::MemoryBlock hugeCount (chunk);
    juce::int32 const count = 0x7fffffff;
    std::memcpy (static_cast<char*> (hugeCount.getData()) + 12, &count, 4);
    corrupt.push_back (hugeCount);

    std::mt19937 random (99);
    juce::MemoryBlock noise (chunk.getSize());
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random();
    corrupt.push_back (noise);

    for (size_t i = 0; i < corrupt.size(); ++i)
    {
        auto const state = isVst3 ? Vst3State::withChunk (hostState, corrupt[i]) : Lv2State::withChunk (hostState, corrupt[i]);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        runSilence (*plugin, 1);
        pumpMessages();
        EXPECT_EQ (parameterValues (*plugin), values) << "corruption " << i;
    }

    // Garbage that is not even a host state.
    plugin->setStateInformation (noise.getData(), (int) noise.getSize());
    runSilence (*plugin, 1);
    pumpMessages();
    EXPECT_EQ (parameterValues (*plugin), values);
}

/** The plug-in's own value of a processor parameter, read from its chunk: 12 header bytes, the
    count of values, then (index, value) pairs.
*/
float chunkParameterValue (juce::MemoryBlock const& chunk, int index)
{
    auto const* bytes = static_cast<char const*> (chunk.getData());
    juce::int32 count = 0;
    if (chunk.getSize() < 16)
        return std::numeric_limits<float>::quiet_NaN();
    std::memcpy (&count, bytes + 12, 4);
    for (juce::int32 i = 0; i < count && 16 + 8 * (size_t) (i + 1) <= chunk.getSize(); ++i)
    {
        juce::int32 stored = 0;
        float value = 0.0f;
        std::memcpy (&stored, bytes + 16 + 8 * i, 4);
        std::memcpy (&value, bytes + 20 + 8 * i, 4);
        if (stored == index)
            return value;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

/** The plug-in's parameters as the host lists them (without what the host adds). */
juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    auto const names = expectedParameterNames();
    for (auto const& name : names)
        result.add (findParameter (plugin, name));
    return result;
}

TEST_P (PluginHost, ValuesEnteredAsRealValuesReadBackTheSameText)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);

    // What a user types into the host's field for a parameter, and what the plug-in then shows.
    struct Row { char const* name; int index; char const* typed; int decimals; char const* unit; char const* text; };
    Row const rows[] = {
        { "Reverb time", 0, "2.5", 2, "s", "2.50 s" },
        { "Input reverb level", 1, "-24", 1, "dB", "-24.0 dB" },
        { "Low shelf frequency", 5, "1000", 1, "Hz", "1000.0 Hz" },
        { "Low mid bandwidth", 10, "0.5", 2, "Oct.", "0.50 Oct." },
        { "Spectral smoothing", 17, "40", 0, "%", "40 %" },
    };

    for (auto const& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto* parameter = findParameter (*plugin, row.name);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->getValueForText (row.typed));
        runSilence (*plugin, 2);   // values reach the plug-in with the next block
        pumpMessages();

        // The value the plug-in holds, in its own text form.
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        auto const stored = chunkParameterValue (getChunk (GetParam(), state), row.index);
        EXPECT_EQ (juce::String (stored, row.decimals) + " " + row.unit, row.text) << "stored " << stored;

        // A VST3 host asks the plug-in for the text; JUCE's LV2 host writes the real value itself.
        if (GetParam() == "VST3")
            EXPECT_EQ (parameter->getText (parameter->getValue(), 100), row.text);
        else
            EXPECT_NEAR (parameter->getText (parameter->getValue(), 100).getFloatValue(), juce::String (row.typed).getFloatValue(),
                         1e-3f * std::max (1.0f, std::abs (juce::String (row.typed).getFloatValue())));
    }
}

namespace
{
/** What a host hears from every parameter of an instance. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::AudioPluginInstance& p) : plugin (p)
    {
        for (auto* parameter : plugin.getParameters())
            parameter->addListener (this);
    }

    ~HostView() override
    {
        for (auto* parameter : plugin.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        gestures.add (plugin.getParameters()[index]->getName (100) + (starting ? " begins" : " ends"));
    }

    juce::AudioPluginInstance& plugin;
    juce::StringArray gestures;
};
} // namespace

TEST_P (PluginHost, AfterARestoreTheHostSeesTheRestoredValuesWithoutAGesture)
{
    // One instance with every parameter away from its default, and one at the defaults.
    auto changed = load();
    auto defaults = load();
    ASSERT_NE (changed, nullptr);
    ASSERT_NE (defaults, nullptr);
    prepare (*changed);
    prepare (*defaults);

    // "Estimate reverb time" stays off: while it is on, the plug-in writes "Reverb time" itself.
    auto const estimate = expectedParameterNames().indexOf ("Estimate reverb time");
    auto const parameters = pluginParameters (*changed);
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        ASSERT_NE (parameter, nullptr) << i;
        if (i == estimate)
            continue;
        // The switches and "ER mode" get a whole step (a host need not know they are stepped).
        auto const stepped = juce::StringArray { "Enable emphasis filter", "Enable dry signal", "Enable reverb signal",
                                                 "Residual mode", "ER mode", "Enable ER curve" }
                                 .contains (parameter->getName (100));
        auto const target = stepped ? (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f)
                                                    : std::fmod (parameter->getDefaultValue() + 0.29f + 0.011f * (float) i, 1.0f);
        parameter->setValueNotifyingHost (target);
    }
    runSilence (*changed, 2);
    pumpMessages();

    juce::MemoryBlock changedState, defaultState;
    changed->getStateInformation (changedState);
    defaults->getStateInformation (defaultState);

    auto const hostValues = [] (juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;
        for (auto* parameter : pluginParameters (plugin))
            values.push_back (parameter->getValue());
        return values;
    };
    auto const changedValues = hostValues (*changed);
    auto const defaultValues = hostValues (*defaults);
    for (size_t i = 0; i < changedValues.size(); ++i)
        if ((int) i != estimate)
            ASSERT_GT (std::abs (changedValues[i] - defaultValues[i]), 1e-3f) << "parameter " << i << " did not change";

    // A third instance restores one state and then the other, as when projects are loaded.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    prepare (*restored);
    HostView view (*restored);

    for (auto const* state : { &changedState, &defaultState, &changedState })
    {
        restored->setStateInformation (state->getData(), (int) state->getSize());
        runSilence (*restored, 2);   // an LV2 plug-in tells its host from its next block
        pumpMessages();

        auto const& expected = state == &changedState ? changedValues : defaultValues;
        auto const seen = hostValues (*restored);
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR (seen[i], expected[i], 1e-4f) << expectedParameterNames()[(int) i];
    }

    EXPECT_TRUE (view.gestures.isEmpty()) << view.gestures.joinIntoString (", ");
}

TEST (LinkedInstall, FactoryPresetsOfABundleWhoseLibraryIsALink)
{
    // A packaged install: the bundle in the plug-in folder holds the resources, and its library
    // is a link to a file kept elsewhere (relative, two levels), without presets beside it.
    auto const root = velmo::test::uniqueTempFolder ("velmo-linked-install");
    auto const built = juce::File (VELMO_VST3_BUNDLE);
    auto const bundle = root.getChildFile ("vst3/Nerova2.vst3");
    auto const store = root.getChildFile ("lib/velmo");
    ASSERT_TRUE (store.createDirectory().wasOk());
    ASSERT_TRUE (built.getChildFile ("Contents/x86_64-linux/Nerova2.so").copyFileTo (store.getChildFile ("Nerova2-2.1.0.so")));
    ASSERT_EQ (::symlink ("Nerova2-2.1.0.so", store.getChildFile ("Nerova2.so").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (built.getChildFile ("Contents/Resources").copyDirectoryTo (bundle.getChildFile ("Contents/Resources")));
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").createDirectory().wasOk());
    ASSERT_EQ (::symlink ("../../../../lib/velmo/Nerova2.so",
                          bundle.getChildFile ("Contents/x86_64-linux/Nerova2.so").getFullPathName().toRawUTF8()), 0);

    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_FALSE (found.isEmpty()) << "the linked bundle did not load";

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::StringArray programs;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            programs.add (plugin->getProgramName (i));
        EXPECT_EQ (programs.size(), 7) << programs.joinIntoString (", ");
        EXPECT_TRUE (programs.contains ("Medium hall")) << programs.joinIntoString (", ");
    }

    root.deleteRecursively();
}

TEST (ShippedFiles, EachBundleCarriesTheHelpPageAndTheGermanTranslation)
{
    // Where the plug-in looks first: the bundle's resource folder (beside the Standalone program).
    auto const vst3 = juce::File (VELMO_VST3_BUNDLE).getChildFile ("Contents/Resources");
    auto const lv2 = juce::File (VELMO_LV2_BUNDLE);
    auto const standalone = juce::File (VELMO_VST3_BUNDLE).getParentDirectory().getSiblingFile ("Standalone");

    for (auto const& folder : { vst3, lv2, standalone })
    {
        EXPECT_TRUE (folder.getChildFile ("Help/en/nerova2.html").existsAsFile()) << folder.getFullPathName();
        EXPECT_TRUE (folder.getChildFile ("Localization/Nerova2_de.loc").existsAsFile()) << folder.getFullPathName();
    }
}

/** Stores a UI language in the plug-in's settings file, as the plug-in itself keeps it. */
void storeUiLanguage (juce::String const& code)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    auto const configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    juce::PropertiesFile settings (juce::File (configHome).getChildFile ("Velmo/Nerova2.prop"), options);
    settings.setValue ("UI-Language", code);
    ASSERT_TRUE (settings.save());
}

TEST (ShippedFiles, AGermanUserGetsTheGermanTextsFromTheVst3Bundle)
{
    storeUiLanguage ("de");
    {
        // The first instance reads the translation and names its presets with it (the Standalone
        // never has a second one); the labels a processor makes while it is built come out in
        // German from the next instance on.
        auto first = host().load ("VST3");
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getProgramName (0), "Grundeinstellung");

        auto second = host().load ("VST3");
        ASSERT_NE (second, nullptr);

        auto* mode = findParameter (*second, "ER mode");
        ASSERT_NE (mode, nullptr);
        EXPECT_EQ (mode->getText (0.0f, 100), "Aus");
        EXPECT_EQ (mode->getText (1.0f, 100), "Ein");

        juce::StringArray programs;
        for (int i = 0; i < second->getNumPrograms(); ++i)
            programs.add (second->getProgramName (i));
        EXPECT_TRUE (programs.contains ("Grundeinstellung")) << programs.joinIntoString (", ");
        EXPECT_TRUE (programs.contains (juce::String::fromUTF8 ("Gro\xc3\x9f" "e Kirche"))) << programs.joinIntoString (", ");
    }

    // Back to English for whatever runs after this in the same process: the last instance made
    // decides the texts.
    storeUiLanguage ("en");
    auto english = host().load ("VST3");
    ASSERT_NE (english, nullptr);
    EXPECT_EQ (english->getProgramName (0), "Reset");
}

TEST (ShippedFiles, TheHostsBypassReadsBackTheTextItShowsInEveryLanguage)
{
    // The language changes between instances in one host process (a choice made in Preferences
    // reaches the next instance); the bypass the VST3 wrapper adds must read what it shows after
    // each change, while the plug-in's own switches show the loaded language.
    struct Row { char const* language; char const* on; };
    for (auto const& row : { Row { "de", "Ein" }, Row { "en", "On" }, Row { "de", "Ein" } })
    {
        SCOPED_TRACE (row.language);
        storeUiLanguage (row.language);
        auto first = host().load ("VST3");   // loads the translation; the next one is built in it
        auto plugin = host().load ("VST3");
        ASSERT_NE (plugin, nullptr);

        auto* own = findParameter (*plugin, "Enable dry signal");
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (own->getText (1.0f, 100), row.on);

        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        for (auto const value : { 0.0f, 1.0f })
        {
            auto const text = bypass->getText (value, 100);
            EXPECT_EQ (bypass->getValueForText (text), value) << "\"" << text << "\"";
        }
    }

    // Back to English for whatever runs after this in the same process.
    storeUiLanguage ("en");
    EXPECT_NE (host().load ("VST3"), nullptr);
}

/** A program on the search path, or a file that does not exist. */
juce::File findProgram (juce::String const& name)
{
    auto const* path = std::getenv ("PATH");
    for (auto const& folder : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", {}))
    {
        auto const candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (name) : juce::File();
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

TEST (Lv2Description, ValidatesWithoutErrors)
{
    // Debian's validator (lv2-dev) runs sord_validate (sordi) over the LV2 vocabularies it ships.
    auto const validator = findProgram ("lv2_validate");
    if (! validator.existsAsFile() || ! findProgram ("sord_validate").existsAsFile())
        GTEST_SKIP() << "lv2_validate or sord_validate is not installed (packages lv2-dev and sordi; "
                        "tools/install-dependencies.sh --test-tools installs them)";

    // Every description the bundle ships, the editor's (ui.ttl) too, validated together as a host
    // reads them.
    auto const bundle = juce::File (VELMO_LV2_BUNDLE);
    juce::StringArray command { validator.getFullPathName() };
    juce::StringArray names;
    for (auto const& file : bundle.findChildFiles (juce::File::findFiles, true, "*.ttl"))
    {
        command.add (file.getFullPathName());
        names.add (file.getRelativePathFrom (bundle));
    }
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (" "), "dsp.ttl manifest.ttl ui.ttl");

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    auto const output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
    EXPECT_FALSE (output.contains ("error:")) << output;
}

TEST (Lv2Description, ParametersCarryTheirUnits)
{
    auto const description = juce::File (VELMO_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString();

    struct Row { char const* id; char const* unit; };
    Row const rows[] = { { "p00", "units:unit units:s ;" }, { "p01", "units:unit units:db ;" }, { "p05", "units:unit units:hz ;" },
                         { "p07", "units:symbol \"dB/oct.\"" }, { "p10", "units:unit units:oct ;" },
                         { "p17", "units:unit units:pc ;" }, { "p25", "units:unit units:hz ;" } };
    for (auto const& row : rows)
    {
        auto const start = description.indexOf ("\nplug:" + juce::String (row.id) + "\n");
        ASSERT_GE (start, 0) << row.id;
        auto const paragraph = description.substring (start, description.indexOf (start + 1, "\n\n"));
        EXPECT_TRUE (paragraph.contains (row.unit)) << paragraph;
    }

    // The switches have none, and the maintainer has an address.
    auto const start = description.indexOf ("\nplug:p04\n");
    EXPECT_FALSE (description.substring (start, description.indexOf (start + 1, "\n\n")).contains ("units:unit"));

    // Hosts show a switch as a toggle and "ER mode" in whole steps.
    for (auto const& [id, range] : { std::pair { "p04", "atom:Bool" }, { "p18", "atom:Bool" }, { "p26", "atom:Bool" },
                                     { "p21", "atom:Int" }, { "p00", "atom:Float" } })
    {
        auto const at = description.indexOf ("\nplug:" + juce::String (id) + "\n");
        EXPECT_TRUE (description.substring (at, description.indexOf (at + 1, "\n\n")).contains ("\trdfs:range " + juce::String (range) + " ;"))
            << id;
    }
    EXPECT_TRUE (description.contains ("foaf:mbox <mailto:"));
}

TEST_P (PluginHost, EditorWindowOpensAtItsSizeAndCloses)
{
    // Without DISPLAY JUCE would try :0.0, which is not the test's own display; a DISPLAY that
    // cannot be connected (ctest gives the tests one) leaves JUCE without a primary display.
    auto* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0 || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "opening the editor's window needs a display";

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)   // a second editor after the first one closed
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("Nerova 2 editor", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);

        // The window is mapped and painted while audio keeps running.
        for (int i = 0; i < 10; ++i)
        {
            runSilence (*plugin, 4);
            pumpMessages();
        }

        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (editor->getWidth(), 716);
        EXPECT_EQ (editor->getHeight(), 448);
        EXPECT_NE (window.getPeer(), nullptr);

        window.clearContentComponent();
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::Values (juce::String ("VST3"), juce::String ("LV2")),
                          [] (auto const& info) { return info.param.toStdString(); });

} // namespace

int main (int argc, char** argv)
{
    // The plug-in writes its settings and preset folders into the user's home: use a temporary one.
    auto const home = velmo::test::usePrivateHome ("velmo-host-home");
    ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Host scopedHost;
        currentHost = &scopedHost;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        currentHost = nullptr;
    }
    home.deleteRecursively();
    return result;
}
