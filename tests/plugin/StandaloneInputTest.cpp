// When the Standalone starts with its audio input open: only on JACK, and only while the user has
// stored no "Mute audio input" choice. A sound card's microphone and loudspeakers (ALSA) keep JUCE's
// muted start. (tests/standalone/first-start-input.sh runs the real program on JACK.)

#include "plugin/StandaloneInput.h"

#include <gtest/gtest.h>

namespace
{
/** An audio device that only has a type name. */
class NamedDevice : public juce::AudioIODevice
{
public:
    explicit NamedDevice (juce::String const& type) : juce::AudioIODevice ("device", type) {}

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {}; }
    juce::Array<int> getAvailableBufferSizes() override { return {}; }
    int getDefaultBufferSize() override { return 0; }
    juce::String open (juce::BigInteger const&, juce::BigInteger const&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 0; }
    double getCurrentSampleRate() override { return 0.0; }
    int getCurrentBitDepth() override { return 0; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};
}

TEST (StandaloneInput, OpensOnlyOnJackWithoutAStoredChoice)
{
    struct Case
    {
        char const* deviceType;   // null: no device could be opened
        bool choiceStored;
        bool opened;
    };

    for (auto const& c : { Case { "JACK", false, true },
                           Case { "JACK", true, false },
                           Case { "ALSA", false, false },
                           Case { "ALSA", true, false },
                           Case { nullptr, false, false } })
    {
        std::unique_ptr<NamedDevice> device;
        if (c.deviceType != nullptr)
            device = std::make_unique<NamedDevice> (c.deviceType);

        EXPECT_EQ (c.opened, velmo::StandaloneInput::shouldOpenInputAtStart (c.choiceStored, device.get()))
            << (c.deviceType != nullptr ? c.deviceType : "no device") << (c.choiceStored ? ", choice stored" : "");
    }
}

TEST (StandaloneInput, AStoredChoiceIsOneEitherWay)
{
    juce::PropertySet settings;
    EXPECT_FALSE (velmo::StandaloneInput::hasStoredChoice (settings));

    settings.setValue ("shouldMuteInput", false);   // the key JUCE's Standalone writes when it quits
    EXPECT_TRUE (velmo::StandaloneInput::hasStoredChoice (settings));

    settings.setValue ("shouldMuteInput", true);
    EXPECT_TRUE (velmo::StandaloneInput::hasStoredChoice (settings));
}
