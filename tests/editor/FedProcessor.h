#pragma once

// The real product processor for the editor tests: 48 kHz stereo, fed decaying noise bursts in
// host-sized blocks, so the display spectra, the estimated reverb time and the learned
// early-reflection curve the editor shows come from the engine itself.

#include "engine/NerovaProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace velmo::test
{

/** A product processor set up for 48 kHz stereo and a way to play a room-like signal into it. */
class FedProcessor
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int numChannels = 2;
    static constexpr int blockSize = 512;

    FedProcessor()
        : processor (std::make_shared<audio::NerovaProcessor>())
    {
        audio::AudioFormat const format (sampleRate, { audio::SpeakerId::left, audio::SpeakerId::right });
        processor->setFormat (format, format);
        processor->reset();

        // The factory presets of the source tree and a user folder that does not exist: the
        // preset list and the search see the shipped presets, and "Reset" is the current one.
        processor->initialiseSettings (juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/presets"),
                                       juce::File::getSpecialLocation (juce::File::tempDirectory)
                                           .getChildFile ("nerova-editor-tests-no-user-presets"));
    }

    /** Plays the given time of noise bursts into the processor: 80 ms of noise, then a tail
        decaying by 60 dB in 0.6 s until the next burst 400 ms after the first. The two channels
        get different noise, so the stereo means are not trivially equal.
    */
    void feed (double seconds)
    {
        auto const numBlocks = (int) std::ceil (seconds * sampleRate / blockSize);
        audio::Signal32 block (numChannels, blockSize);
        std::normal_distribution<float> gaussian (0.0f, 0.1f);

        auto const burst = (long) (0.08 * sampleRate);
        auto const period = (long) (0.4 * sampleRate);
        auto const decayPerSample = (float) (-6.91 / (0.6 * sampleRate));

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto* samples = block.getWritePointer (c);
                for (int i = 0; i < blockSize; ++i)
                {
                    auto const t = (position + i) % period;
                    auto const envelope = t < burst ? 1.0f : std::exp (decayPerSample * (float) (t - burst));
                    samples[i] = gaussian (random) * envelope;
                }
            }

            // What the update worker makes is taken at the next block once it is ready: waiting
            // for it makes that the very next block, so the engine's state, and every picture of
            // it, is the same on every run.
            processor->waitForUpdates();
            processor->process (block, false);
            position += blockSize;
        }
    }

    /** Learns the early reflections: "ER mode" to "Estimate" (told to the listeners, as a host's
        change is) and enough signal for several learning steps (the first after one long frame).
    */
    void learn (double seconds = 1.5)
    {
        processor->setParameterValue (audio::Dereverberation::erModeIndex, (float) audio::Dereverberation::erEstimate,
                                      nullptr, true);
        feed (seconds);
    }

    audio::NerovaProcessor& operator*() const noexcept  { return *processor; }
    audio::NerovaProcessor* operator->() const noexcept { return processor.get(); }
    audio::NerovaProcessor* get() const noexcept        { return processor.get(); }

    std::shared_ptr<audio::NerovaProcessor> processor;

private:
    std::mt19937 random { 20 };
    long position = 0;
};

} // namespace velmo::test
