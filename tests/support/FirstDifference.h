#pragma once

// Where two renders of the same length part: for tests that compare outputs sample for sample.

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmo::test
{
/** The first sample at which two buffers of the same shape differ in any channel, or -1. */
inline int firstDifference (juce::AudioBuffer<float> const& a, juce::AudioBuffer<float> const& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    return -1;
}
} // namespace velmo::test
