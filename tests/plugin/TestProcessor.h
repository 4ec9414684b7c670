#pragma once

// A small processor for the host-bridge tests: a few parameters of each kind (with an empty slot
// at index 4), a latency, and output handed back a hop at a time like a spectral processor. Its
// output stream is its input stream (times 0.5 unless bypassed), so a wrapper that delays it by
// the latency must give exactly the input, delayed.

#include "framework/model/BaseAudioProcessor.h"
#include "framework/model/BoolProcessorParameter.h"
#include "framework/signal/SignalQueue.h"
#include "framework/model/TypedProcessorParameter.h"

#include <stdexcept>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

class TestProcessor : public velmo::audio::BaseAudioProcessor
{
public:
    TestProcessor()
    {
        reverbTime.initialize ("Reverb time", "s", 0.1f, 12.0f, 1.0f, 2);
        lowShelfFrequency.initialize ("Low shelf frequency", "Hz", 20.0f, 20000.0f, 100.0f, 1);
        lowShelfFrequency.scale = velmo::audio::ProcessorParameter::logarithmicScale;
        erMode.initialize ("ER mode", "", { "Disabled", "Estimate", "Enabled" }, 0);
        erMode.minValue = 0;
        erMode.maxValue = 2;
        dry.initialize ("Enable dry signal", "", true);

        addParameter (0, reverbTime);
        addParameter (1, lowShelfFrequency);
        addParameter (2, erMode);
        addParameter (3, dry);
        addParameter (5, smoothing);   // slot 4 stays empty
        smoothing.initialize ("Spectral smoothing", "%", 0.0f, 100.0f, 0.0f, 0);
    }

    std::string getName() override { return name; }

    velmo::audio::ProcessingInfo getProcessingInfo() override { return { latency, additionalLatency }; }

    void reset() override
    {
        ++numResets;
        queue.clear();
    }

    velmo::audio::Signal32 process (velmo::audio::Signal32 const& input, bool bypassed) override
    {
        ++numBlocks;
        longestBlock = std::max (longestBlock, input.getNumOfSamples());
        lastBypassed = bypassed;
       #if defined (__SSE__)
        floatingPointModeInBlock = _mm_getcsr();
       #endif
        if (throwOnBlock == numBlocks)
            throw std::runtime_error ("test failure");

        // Copy, so the caller may reuse its buffer; then queue and hand back whole hops.
        velmo::audio::Signal32 copy (input.getNumOfChannels(), input.getNumOfSamples());
        for (int ch = 0; ch < input.getNumOfChannels(); ++ch)
            for (int i = 0; i < input.getNumOfSamples(); ++i)
                copy.getWritePointer (ch)[i] = input.getReadPointer (ch)[i] * (bypassed ? 1.0f : 0.5f);
        queue.add (copy);

        auto const available = (int) queue.getNumOfSamples();
        auto const deliver = hop > 0 ? available / hop * hop : available;
        auto result = queue.get (deliver);

        if (outputChannels >= 0 && outputChannels != result.getNumOfChannels())
        {
            velmo::audio::Signal32 reshaped (outputChannels, deliver, 0.0f);
            for (int ch = 0; ch < std::min (outputChannels, result.getNumOfChannels()); ++ch)
                for (int i = 0; i < deliver; ++i)
                    reshaped.getWritePointer (ch)[i] = result.getReadPointer (ch)[i];
            return reshaped;
        }

        return result;
    }

    std::string name = "Test Processor";
    int latency = 0;
    int additionalLatency = 0;
    int hop = 0;
    int longestBlock = 0;   ///< the most samples one call of process has had
    int outputChannels = -1;   // -1: as many as the input
    int throwOnBlock = -1;
    int numBlocks = 0;
    int numResets = 0;
    bool lastBypassed = false;
    unsigned int floatingPointModeInBlock = 0;   // the thread's MXCSR while the last block ran

    velmo::audio::TypedProcessorParameter<float> reverbTime;
    velmo::audio::TypedProcessorParameter<float> lowShelfFrequency;
    velmo::audio::TypedProcessorParameter<int> erMode;
    velmo::audio::BoolProcessorParameter dry;
    velmo::audio::TypedProcessorParameter<float> smoothing;

private:
    velmo::audio::SignalQueue<velmo::audio::Signal32> queue;
};

#include "framework/state/ProcessorSettingsManager.h"

/** The test processor with a settings and preset manager, like the product's processor. */
class ManagedTestProcessor : public TestProcessor,
                             public velmo::ProcessorSettingsManager
{
public:
    ManagedTestProcessor() : velmo::ProcessorSettingsManager (this) {}

    void getPersistentProperties (std::list<std::tuple<int, std::string>>& properties) override
    {
        properties.insert (properties.end(), persistentProperties.begin(), persistentProperties.end());
    }

    std::list<std::tuple<int, std::string>> persistentProperties;
};
