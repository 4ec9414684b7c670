#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace velmo
{
/** Whether the Standalone program's audio input starts muted.

    JUCE's Standalone mutes the input until the user unticks "Mute audio input" under its settings,
    so that a microphone and loudspeakers of one sound card do not howl. For this effect, which only
    processes its input, that start is silent and looks broken. Under JACK the program's inputs and
    outputs are ports of their own, wired to other programs or to the sound card by the user, so
    there the input starts open (JUCE still connects them to JACK's "system" ports at the start; the
    README says so). A choice the user once made always holds; JUCE stores the state of "Mute audio
    input" whenever it stores the audio set-up, so the program keeps it only where the user set it
    (forgetUnchosen), and a start without a device does not decide the next start on JACK.

    Threading: message thread.
*/
class StandaloneInput
{
public:
    /** The key under which JUCE's Standalone stores the "Mute audio input" choice in its settings. */
    static constexpr char const* muteInputKey = "shouldMuteInput";

    /** The type name of JUCE's JACK devices. */
    static constexpr char const* jackTypeName = "JACK";

    /** True when the settings hold a choice of the user's (stored only once the user set it). */
    static bool hasStoredChoice (juce::PropertySet const& settings);

    /** Takes the state of "Mute audio input" that JUCE stored with the audio set-up out of the
        settings again, unless the user chose it (chosen: a choice was stored when the program
        started, or the user has ticked or unticked it since).
    */
    static void forgetUnchosen (juce::PropertySet& settings, bool chosen);

    /** True when the input should be opened at the start: no choice was stored before the program
        started, and the device it opened is a JACK device. False with no device.
    */
    static bool shouldOpenInputAtStart (bool choiceStored, juce::AudioIODevice const* device);
};
}
