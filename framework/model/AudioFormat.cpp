/*
 * Implements the format value: construction from a rate and speaker list, a bounds-checked speaker
 * setter, rebuilding of the description cache, and equality that ignores that cache.
 */
#include "framework/model/AudioFormat.h"

namespace velmo::audio
{

AudioFormat::AudioFormat (double sampleRateToUse, std::vector<SpeakerId> speakersToUse)
    : speakers (std::move (speakersToUse)), sampleRate (sampleRateToUse)
{
}

void AudioFormat::setSpeakerId (int index, SpeakerId id)
{
    if (index >= 0 && index < getNumOfChannels())
        speakers[static_cast<size_t> (index)] = id;
}

void AudioFormat::updateSpeakerDescriptions() const
{
    speakerDescriptions.resize (speakers.size());

    // New objects replace the entries, so copies made earlier keep their old shared descriptions.
    for (size_t i = 0; i < speakers.size(); ++i)
        speakerDescriptions[i] = std::make_shared<SpeakerDescription> (speakers[i]);
}

bool AudioFormat::operator== (AudioFormat const& other) const
{
    return sampleRate == other.sampleRate && speakers == other.speakers;
}

} // namespace velmo::audio
