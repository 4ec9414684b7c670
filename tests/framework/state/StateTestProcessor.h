/*
 * Provides the processors and recorders that the state tests share. The two recorders append each
 * callback they receive to a vector for later comparison. StateTestProcessor joins a
 * BaseAudioProcessor, BaseCustomData and a ProcessorSettingsManager that is handed the processor
 * itself. Its custom data is the blocks vector, which the get and set element overrides turn into
 * ProcessorDataElements and back. fingerprint() reduces the values and blocks to one string for
 * equality checks.
 */
#pragma once

// A small processor for the state, snapshot and preset tests: float parameters with different
// decimals, a switch, a choice, an empty slot, custom data, and the settings manager.

#include "framework/model/BaseAudioProcessor.h"
#include "framework/state/BaseCustomData.h"
#include "framework/model/BoolProcessorParameter.h"
#include "framework/state/ProcessorSettingsManager.h"
#include "framework/model/TypedProcessorParameter.h"

#include <cstring>
#include <string>
#include <vector>

namespace velmo::test
{

/** Records what a processor tells its listeners. */
struct ProcessorEvents : public velmo::audio::BaseAudioProcessor::Listener
{
    void parameterChanged (int index, float value, void*) override { log.push_back ("change " + std::to_string (index)); }
    void parameterStartGesture (int index) override { log.push_back ("start " + std::to_string (index)); }
    void parameterEndGesture (int index) override { log.push_back ("end " + std::to_string (index)); }
    void settingsChanged() override { log.push_back ("settings"); }

    // Counts entries that begin with prefix, since rfind starting at position 0 only matches
    // there. For example, count ("change") counts "change 0" and "change 5" but no start or end
    // entries.
    int count (std::string const& prefix) const
    {
        int n = 0;
        for (auto const& entry : log)
            n += entry.rfind (prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> log;
};

/** Records the preset names a manager announces. */
struct NameEvents : public velmo::ProcessorSettingsManager::Listener
{
    void presetNameChanged (juce::String const& name) override { names.push_back (name); }
    std::vector<juce::String> names;
};

/** A processor without custom data: three parameters. */
class PlainProcessor : public velmo::audio::BaseAudioProcessor
{
public:
    PlainProcessor()
    {
        time.initialize ("Time", "s", 0.0f, 10.0f, 1.0f, 1);
        level.initialize ("Level", "dB", -60.0f, 0.0f, -6.0f, 2);
        enabled.initialize ("Enabled", "", false);
        addParameter (0, time);
        addParameter (1, level);
        addParameter (2, enabled);
    }

    velmo::audio::TypedProcessorParameter<float> time, level;
    velmo::audio::BoolProcessorParameter enabled;
};

/** A processor with custom data and the settings manager; slot 4 is empty. */
class StateTestProcessor : public velmo::audio::BaseAudioProcessor,
                           public velmo::audio::BaseCustomData,
                           public velmo::ProcessorSettingsManager
{
public:
    // Builds a fixed identifier field by field, the same on every call, so every instance reports
    // the same one through getUniqueIdentifier.
    static velmo::UUID typeId()
    {
        velmo::UUID id;
        id.data1 = 0x0a1b2c3d;
        id.data2 = 0x00e5;
        id.data3 = 0x0f06;
        std::uint8_t const tail[8] = { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x07 };
        std::memcpy (id.data4, tail, 8);
        return id;
    }

    // The manager is handed this processor before the parameters are added in the body. Index 4
    // gets no parameter; it is the empty slot that the state fixtures write with a zero value.
    StateTestProcessor()
        : velmo::ProcessorSettingsManager (this)
    {
        time.initialize ("Reverb time", "s", 0.1f, 10.0f, 1.0f, 1);
        level.initialize ("Level", "dB", -60.0f, 0.0f, -6.0f, 2);
        enabled.initialize ("Enabled", "", false);
        mode.initialize ("Mode", "", { "Off", "Learn", "On" }, 0);
        // minValue and maxValue span the three choices, from 0 to 2.
        mode.minValue = 0;
        mode.maxValue = 2;
        mix.initialize ("Mix", "%", 0.0f, 100.0f, 50.0f, 0);
        addParameter (0, time);
        addParameter (1, level);
        addParameter (2, enabled);
        addParameter (3, mode);
        addParameter (5, mix);
    }

    ~StateTestProcessor() override = default;

    // Both bases take listeners; the overloads differ by listener type.
    using velmo::audio::BaseAudioProcessor::addListener;
    using velmo::audio::BaseAudioProcessor::removeListener;
    using velmo::ProcessorSettingsManager::addListener;
    using velmo::ProcessorSettingsManager::removeListener;

    std::string getName() override { return "State Test"; }
    velmo::UUID getUniqueIdentifier() override { return typeId(); }

    // With no blocks it returns false and adds nothing. Otherwise each block becomes an element
    // named by its first string, whose data is the bytes of the second string.
    bool getCustomDataElements (std::vector<velmo::audio::ProcessorDataElement>& elements) override
    {
        if (blocks.empty())
            return false;

        for (auto const& block : blocks)
            elements.emplace_back (block.first, block.second.data(), (int) block.second.size());

        return true;
    }

    bool setCustomDataElements (std::vector<velmo::audio::ProcessorDataElement> const& elements) override
    {
        // The call is counted before anything else, so a test can show that a refused state never
        // reached it. The old blocks are replaced, not merged.
        ++numOfCustomDataCalls;
        blocks.clear();

        for (auto const& element : elements)
        {
            // Each element's data is copied whole, by its length, and memcpy is skipped when the
            // data is empty.
            std::string bytes ((size_t) element.data->getLength(), '\0');
            if (! bytes.empty())
                std::memcpy (bytes.data(), element.data->getData(), bytes.size());
            blocks.emplace_back (element.name, bytes);
        }

        return true;
    }

    /** Every parameter value, bit for bit, with the custom data: what a test compares. */
    std::string fingerprint()
    {
        // Each value is written as its raw 32-bit pattern, so two fingerprints are equal only when
        // every bit of every value matches, with no rounding. For example, 1.0f appears as
        // 1065353216. The blocks follow in order as "|name:data".
        std::string text;

        for (int i = 0; i < getNumOfParameters(); ++i)
        {
            auto const v = getParameterValue (i);
            std::uint32_t bits = 0;
            std::memcpy (&bits, &v, 4);
            text += std::to_string (bits) + ",";
        }

        for (auto const& block : blocks)
            text += "|" + block.first + ":" + block.second;

        return text;
    }

    velmo::audio::TypedProcessorParameter<float> time, level, mix;
    velmo::audio::BoolProcessorParameter enabled;
    velmo::audio::TypedProcessorParameter<int> mode;

    std::vector<std::pair<std::string, std::string>> blocks;
    // Incremented by each setCustomDataElements call and never reset.
    int numOfCustomDataCalls = 0;
};

} // namespace velmo::test
