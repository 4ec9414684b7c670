#pragma once

#include "framework/model/SpeakerDescription.h"
#include "framework/model/SpeakerId.h"

#include <memory>
#include <vector>

namespace velmo::audio
{

/** The shape of a processor's input or output: a sample rate and one speaker per channel.

    speakerDescriptions is a cache, filled by updateSpeakerDescriptions(); it may be shorter or
    stale otherwise. Copies share the description objects. Two formats are equal when their
    sample rates compare equal as doubles (a NaN rate is never equal) and their speaker lists are
    the same ids in the same order; the descriptions take no part.

    Threading: a value; built and compared on the thread that prepares the processor.
*/
class AudioFormat
{
public:
    /** No speakers, no descriptions, sample rate 0. */
    AudioFormat() = default;

    /** A format with the given rate and speakers (no descriptions yet). */
    AudioFormat (double sampleRateToUse, std::vector<SpeakerId> speakersToUse);

    AudioFormat (AudioFormat const&) = default;
    AudioFormat& operator= (AudioFormat const&) = default;

    /** The number of speakers. */
    int getNumOfChannels() const noexcept { return static_cast<int> (speakers.size()); }

    /** Sets the speaker of one channel; the descriptions are not touched. An index outside the
        channels changes nothing.
    */
    void setSpeakerId (int index, SpeakerId id);

    /** Resizes speakerDescriptions to the channel count and replaces every entry by a new
        description of its speaker, in speaker order.
    */
    void updateSpeakerDescriptions() const;

    bool operator== (AudioFormat const& other) const;
    bool operator!= (AudioFormat const& other) const { return ! operator== (other); }

    /** One id per channel. */
    std::vector<SpeakerId> speakers;

    /** Cached descriptions, one per speaker after updateSpeakerDescriptions(). */
    mutable std::vector<std::shared_ptr<SpeakerDescription>> speakerDescriptions;

    /** Samples per second. */
    double sampleRate = 0.0;
};

} // namespace velmo::audio
