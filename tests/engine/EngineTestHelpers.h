#pragma once

// Helpers for driving the engine in tests: formats, running a mono or multichannel
// stream through it in blocks, and aligning the output by the latency.

#include "engine/Dereverberation.h"

#include <algorithm>
#include <random>
#include <vector>

namespace velmo::test
{

/** Gaussian white noise with a fixed seed. */
inline std::vector<float> noise (size_t length, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> gaussian (0.0f, amplitude);
    std::vector<float> s (length);
    for (auto& v : s)
        v = gaussian (random);
    return s;
}

inline audio::AudioFormat makeFormat (int numChannels, double sampleRate)
{
    audio::AudioFormat format;
    for (int c = 0; c < numChannels; ++c)
        format.speakers.push_back (numChannels == 1 ? audio::SpeakerId (1) : audio::SpeakerId (2 + c % 2));
    format.sampleRate = sampleRate;
    return format;
}

/** An engine set up for the given channel count and rate. */
inline void prepare (audio::Dereverberation& engine, int numChannels = 1, double sampleRate = 48000.0)
{
    auto const format = makeFormat (numChannels, sampleRate);
    engine.setFormat (format, format);
    engine.reset();
}

/** Sets a parameter as an offline caller does: the filters and curves it needs are made before the
    next block, which takes them. */
inline void setParameter (audio::Dereverberation& engine, int index, float value)
{
    engine.setParameterValue (index, value, nullptr, false);
    engine.waitForUpdates();
}

/**
    Runs channels (all of one length) through the engine in blocks of blockSize, followed by
    enough silence to flush the latency, and returns the output aligned to the input (as a
    host sees it once it has removed the reported latency), each channel as long as the input.
*/
inline std::vector<std::vector<float>> runAligned (audio::Dereverberation& engine,
                                                   std::vector<std::vector<float>> const& channels,
                                                   int blockSize = 512, bool bypassed = false)
{
    auto const numChannels = (int) channels.size();
    auto const length = channels.front().size();
    auto const latency = (size_t) engine.getProcessingInfo().latencySamples;
    auto const total = length + latency + (size_t) blockSize;

    std::vector<std::vector<float>> output ((size_t) numChannels);

    for (size_t start = 0; start < total; start += (size_t) blockSize)
    {
        audio::Signal32 block (numChannels, blockSize, 0.0f);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* dst = block.getWritePointer (c);
            for (int i = 0; i < blockSize; ++i)
                dst[i] = start + (size_t) i < length ? channels[(size_t) c][start + (size_t) i] : 0.0f;
        }

        auto const out = engine.process (block, bypassed);
        for (int c = 0; c < numChannels && c < out.getNumOfChannels(); ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), out.getReadPointer (c),
                                       out.getReadPointer (c) + out.getNumOfSamples());
    }

    // The engine's output stream starts with the first input sample and runs behind the
    // input by the latency; a host prepends that many samples of silence.
    for (auto& channel : output)
        channel.resize (length, 0.0f);

    return output;
}

inline std::vector<float> runAlignedMono (audio::Dereverberation& engine, std::vector<float> const& input,
                                          int blockSize = 512, bool bypassed = false)
{
    return runAligned (engine, { input }, blockSize, bypassed).front();
}

} // namespace velmo::test
