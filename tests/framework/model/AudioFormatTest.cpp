/*
 * Tests AudioFormat as a value made of a sample rate, a speaker list and cached speaker
 * descriptions. The tests expect these rules: equality compares the rate and the speakers in order
 * but not the descriptions, and a NaN rate never compares equal. Descriptions refresh only on
 * updateSpeakerDescriptions and are resized to the speaker count. Copies share the same
 * description objects.
 */
#include "framework/model/AudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>

using velmo::audio::AudioFormat;
using velmo::audio::SpeakerId;

TEST (AudioFormat, DefaultIsEmpty)
{
    AudioFormat const format;
    // A default format has no channels, no descriptions and a zero rate.
    EXPECT_EQ (format.getNumOfChannels(), 0);
    EXPECT_TRUE (format.speakerDescriptions.empty());
    EXPECT_EQ (format.sampleRate, 0.0);
}

TEST (AudioFormat, EqualityIgnoresDescriptions)
{
    AudioFormat const lr (48000.0, { SpeakerId::left, SpeakerId::right });
    AudioFormat const rl (48000.0, { SpeakerId::right, SpeakerId::left });
    AudioFormat described = lr;
    described.updateSpeakerDescriptions();

    // Speaker order counts, so left then right differs from right then left.
    EXPECT_NE (lr, rl);
    EXPECT_EQ (lr, described);
    EXPECT_NE (lr, AudioFormat (44100.0, { SpeakerId::left, SpeakerId::right }));
    EXPECT_NE (lr, AudioFormat (48000.0, { SpeakerId::left }));

    AudioFormat const notANumber (std::nan (""), { SpeakerId::mono });
    // A NaN rate makes a format unequal even to itself, as NaN comparison does.
    EXPECT_NE (notANumber, notANumber);
}

TEST (AudioFormat, SetSpeakerIdLeavesDescriptionsUntilUpdated)
{
    AudioFormat format (48000.0, { SpeakerId::left, SpeakerId::left });
    format.updateSpeakerDescriptions();
    auto const oldDescription = format.speakerDescriptions[1];

    format.setSpeakerId (1, SpeakerId::right);
    EXPECT_EQ (format.speakers[1], SpeakerId::right);
    // setSpeakerId changes only the speaker and keeps the old description pointer until the next
    // update.
    EXPECT_EQ (format.speakerDescriptions[1], oldDescription);
    EXPECT_EQ (format.speakerDescriptions[1]->shortName, "L");

    format.updateSpeakerDescriptions();
    EXPECT_EQ (format.speakerDescriptions[1]->shortName, "R");

    format.setSpeakerId (2, SpeakerId::centre);   // outside the channels: nothing
    format.setSpeakerId (-1, SpeakerId::centre);
    // Out-of-range indices, negative ones included, neither throw nor grow the list.
    EXPECT_EQ (format.getNumOfChannels(), 2);
}

TEST (AudioFormat, UpdateResizesToTheChannelCount)
{
    AudioFormat format (44100.0, { SpeakerId::left, SpeakerId::right, SpeakerId::centre });
    format.updateSpeakerDescriptions();
    ASSERT_EQ (format.speakerDescriptions.size(), 3u);

    // Popping a speaker directly and then updating drops the extra description and keeps the
    // others in order.
    format.speakers.pop_back();
    format.updateSpeakerDescriptions();
    ASSERT_EQ (format.speakerDescriptions.size(), 2u);
    EXPECT_EQ (format.speakerDescriptions[0]->id, SpeakerId::left);
    EXPECT_EQ (format.speakerDescriptions[1]->id, SpeakerId::right);
}

TEST (AudioFormat, CopiesShareDescriptions)
{
    AudioFormat format (48000.0, { SpeakerId::mono });
    format.updateSpeakerDescriptions();

    AudioFormat copy (format);
    // The comparison is by pointer identity, so copy construction and assignment must share the
    // description objects rather than rebuild them.
    EXPECT_EQ (copy.speakerDescriptions[0].get(), format.speakerDescriptions[0].get());

    AudioFormat assigned;
    assigned = format;
    EXPECT_EQ (assigned.speakerDescriptions[0].get(), format.speakerDescriptions[0].get());
    EXPECT_EQ (assigned.sampleRate, 48000.0);
}
