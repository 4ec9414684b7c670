#pragma once

#include "framework/model/BaseAudioProcessor.h"
#include "framework/model/UILanguage.h"
#include "framework/signal/SignalQueue.h"
#include "framework/signal/Signals.h"
#include "plugin/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmo
{
namespace files
{
class InputStream;
}

class ProcessorSettingsManager;

/** The juce::AudioProcessor that hosts talk to, around one processor of the processor model.

    It owns none of the signal processing. It translates between the host's view (buses and
    layouts, latency, audio blocks, bypass, parameters, programs, the state chunk) and the
    processor: the parameters become velmo::ParameterWrapper objects, the processor's output is
    delayed by exactly its reported latency, and the state chunk wraps the processor's state
    stream between a header (maker and plug-in codes, version) and the current preset name.

    Threading:
    - Construction, destruction, state, programs and layouts run on the host's thread for them,
      as a rule the message thread.
    - processBlock and processBlockBypassed run on the audio thread (when the host renders
      offline, isNonRealtime(), each block first waits for the processor's updates: see
      BaseAudioProcessor::waitForUpdates); prepareToPlay on the thread
      that prepares the plug-in. The output queue, the delay and the reported latency belong to
      these two. A host's reset (from any thread) only raises a flag: the audio thread resets the
      processor and restarts the output delay at the start of its next block.
    - The time of the last state restore is atomic, since program changes may come from another
      host thread.
*/
class ProcessorWrapper : public juce::AudioProcessor,
                         public velmo::audio::BaseAudioProcessor::Listener,
                         public juce::VSTCallbackHandler
{
public:
    /** The maker's four-character code, "VLMO", first character in the most significant byte. */
    static constexpr std::uint32_t manufacturerCode = 0x564c4d4f;
    /** The tag before the preset name in the current chunk layout. */
    static constexpr std::uint64_t currentSettingsTag = 0x8704af4a0943473fULL;
    /** The tag before a NUL-terminated Latin-1 preset name in an older chunk layout. */
    static constexpr std::uint64_t legacySettingsTag = 0x8704af4a0943473eULL;
    /** Program changes this soon after a state restore are ignored (hosts send them while
        restoring a session, and they would overwrite the restored settings).
    */
    static constexpr std::uint32_t programChangeBlockMs = 200;

    /** The rate whose latency is reported from construction until the host prepares the
        plug-in.
    */
    static constexpr double defaultSampleRate = 48000.0;

    /** The description of the default buses that the constructor takes (JUCE keeps its own
        name for it protected).
    */
    using BusesProperties = juce::AudioProcessor::BusesProperties;

    /** Builds the wrapper: takes a share of the shared look, opens the settings file, sets up the
        language and translations, and creates one parameter wrapper per processor parameter.
        @param processor    the processor to wrap
        @param productName  the product's name ("Nerova 2"): the settings name and property 6
        @param pluginName   the name hosts show after the maker's
        @param pluginCode   the plug-in's four-character code, first character most significant
        @param versionText  "major.minor.patch"
        @param maxChannels  the most channels a side of a layout may have
        @param buses        the default buses
    */
    ProcessorWrapper (std::shared_ptr<velmo::audio::BaseAudioProcessor> processor,
                      juce::String const& productName,
                      juce::String const& pluginName,
                      std::uint32_t pluginCode,
                      juce::String const& versionText,
                      int maxChannels,
                      juce::AudioProcessor::BusesProperties const& buses);

    /** Stores the processor's persistent properties, leaves the shared look and the processor's
        listeners. The language is not stored here: only a choice made in Preferences is.
    */
    ~ProcessorWrapper() override;

    //==============================================================================================
    /** The plug-in name without the maker's. */
    virtual juce::String getShortName() const;

    /** Reads the state chunk's body, from behind its 12-byte header: the processor state and the
        preset name. Returns false when the body was refused; nothing is applied then.
    */
    virtual bool parseSettings (std::shared_ptr<velmo::files::InputStream> stream, unsigned int version);

    /** The wrapped processor. */
    std::shared_ptr<velmo::audio::BaseAudioProcessor> const& getProcessor() const noexcept { return processor; }

    /** The per-user settings file. */
    SettingsProperties& getSettingsFile() noexcept { return *propertiesFile; }

    /** The name the settings file and the translation files are made from ("Nerova2"). */
    juce::String const& getSettingsName() const noexcept { return settingsName; }

    //==============================================================================================
    /** The settings name of a product: its name without blanks and ":", with the major version
        appended first when the name does not end in a letter or a digit.
    */
    static juce::String makeSettingsName (juce::String const& productName, int majorVersion);

    /** (major << 16) + (minor << 8) + patch of "major.minor.patch"; missing parts count 0. */
    static std::uint32_t packVersion (juce::String const& versionText);

    /** The processor format of a JUCE channel set: one speaker per channel by its type, with the
        descriptions of the default arrangement for the channel count.
    */
    static velmo::audio::AudioFormat getFormatFromChannelSet (juce::AudioChannelSet const& set, double sampleRate);

    /** The translation file of a product name and a language code. */
    static juce::File getLocalizationFile (juce::String const& name, juce::String const& code);

    //==============================================================================================
    /** @internal */
    juce::String const getName() const override;
    /** @internal */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    /** @internal */
    void releaseResources() override;
    /** @internal */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** @internal */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    /** @internal */
    double getTailLengthSeconds() const override;
    /** @internal */
    bool acceptsMidi() const override;
    /** @internal */
    bool producesMidi() const override;
    /** @internal */
    void reset() override;
    /** @internal */
    juce::AudioProcessorEditor* createEditor() override;
    /** @internal */
    bool hasEditor() const override;
    /** @internal */
    int getNumPrograms() override;
    /** @internal */
    int getCurrentProgram() override;
    /** @internal */
    void setCurrentProgram (int index) override;
    /** @internal */
    juce::String const getProgramName (int index) override;
    /** @internal */
    void changeProgramName (int index, juce::String const& newName) override;
    /** @internal */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Writes the state chunk that hosts keep with their projects (getStateInformation writes the
        same). Its bytes, all integers little-endian:

        | offset  | size | content                                                             |
        |---------|------|---------------------------------------------------------------------|
        | 0       | 4    | uint32 maker code manufacturerCode ("VLMO": bytes "OMLV")           |
        | 4       | 4    | uint32 plug-in code ("NRVA": bytes "AVRN")                          |
        | 8       | 4    | uint32 version (major << 16) + (minor << 8) + patch, 0x00020100     |
        | 12      | n    | the processor state stream (below)                                  |
        | 12 + n  | 8    | uint64 currentSettingsTag                                           |
        | 20 + n  | 4    | int32 L, the byte length of the current preset name                 |
        | 24 + n  | L    | the preset name in UTF-8, no terminator                             |

        The processor state stream (velmo::audio::ProcessorState reads and writes it):
        - int32 N, then N pairs of int32 parameter index and float32 value (27 for the product);
        - for a processor that keeps custom data (the product does): uint64 customDataMarker
          0x96a005eb045dd0af, int32 block count M, and M blocks of int32 name length, the name,
          int32 data length and the data. The product writes at most one block,
          "EarlyReflectionMagnitudes", and only in ER mode "Enabled": int32 channel count C,
          int32 values per channel V, then C × V float32 values, channel by channel, then (when C
          and V are not 0) the float32 sample rate the values were learned at (a block without it,
          from before the rate was kept, is read too).

        Older layouts that the reader still accepts, behind the same 12-byte header:
        - version 0x00020002 or below: int32 L and the UTF-8 name first, then the state stream
          (NerovaWrapper::parseSettings);
        - after the state stream, uint64 legacySettingsTag and the name in Latin-1 up to a NUL
          byte or the end of the data;
        - the state stream alone, with no name.

        JUCE's VST3 client appends its own data behind the chunk and takes it off again before
        the chunk comes back, so the reader sees only these bytes.
    */
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    /** @internal */
    void setStateInformation (void const* data, int sizeInBytes) override;
    /** @internal */
    void setCurrentProgramStateInformation (void const* data, int sizeInBytes) override;
    /** @internal */
    void updateTrackProperties (TrackProperties const& properties) override;
    /** @internal */
    bool isBusesLayoutSupported (BusesLayout const& layout) const override;

    /** @internal */
    juce::pointer_sized_int handleVstManufacturerSpecific (juce::int32 index, juce::pointer_sized_int value,
                                                           void* ptr, float opt) override;
    /** @internal */
    juce::pointer_sized_int handleVstPluginCanDo (juce::int32 index, juce::pointer_sized_int value,
                                                  void* ptr, float opt) override;

protected:
    /** The host program's file; the layout rules and the editor adapt to a few hosts. */
    virtual juce::File getHostApplicationFile() const;

    /** JUCE's millisecond counter; the program-change window is measured with it. */
    virtual std::uint32_t getMillisecondCounter() const;

    /** A preset name stored in a chunk: false when its bytes are not valid UTF-8. */
    static bool readUtf8Name (std::string const& bytes, juce::String& name);

    /** Applies a preset name read from a chunk to the settings manager and tells its listeners. */
    void applyPresetName (juce::String const& name);

    /** Checks that the processor state at the stream's position is complete and readable and
        that the processor could use every custom-data block it knows, without applying any of
        it; on success the stream stands behind it, otherwise it is back where it was.
    */
    bool checkProcessorState (velmo::files::InputStream& stream) const;

    /** The processor's settings and preset manager, or null when it has none. */
    velmo::ProcessorSettingsManager* getSettingsManager() const;

private:
    juce::String getProcessorSettingsKey() const;

    /** Puts a UI language into the settings as "UI-Language" (saved with them). */
    void storeLanguage (velmo::editing::UILanguage language);
    std::vector<float> getHostParameterValues() const;
    void announceChangedValues (std::vector<float> const& before);

    /** Tells the host every parameter's value, outside any gesture, on the caller's thread. */
    void announceAllValues();

    /** True for an LV2 host. It keeps its own copy of every value and learns a value only from
        a change notification (it may ask for all of them, but JUCE's LV2 client does not answer):
        it is told every value when the instance starts and after every restore. Other hosts read
        the values themselves, and a VST3 host would take a notification outside a restore for the
        user's automation.
    */
    bool hostLearnsValuesOnlyFromNotifications() const;
    void reportDefaultLatency();
    void initializeLocalization();
    void internalProcess (juce::AudioBuffer<float>& buffer, bool bypassed);
    void processAndQueue (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool bypassed);
    void restartOutputDelay();
    void primeOutputQueue();
    void queueResult (velmo::audio::Signal32 const& result);
    void writeOutput (juce::AudioBuffer<float>& buffer, velmo::audio::Signal32 const& block, int start, int numSamples);
    void reserveAudioBuffers (int numInputChannels);
    void keepLv2BufferAtItsFullLength (juce::AudioBuffer<float>& buffer) noexcept;

    std::unique_ptr<SettingsProperties> propertiesFile;
    juce::String pluginName;
    std::uint32_t pluginCode = 0;
    juce::String productName;
    int majorVersion = 0;
    juce::String versionText;
    juce::String settingsName;
    int maxChannels = 0;
    std::atomic<std::uint32_t> lastStateLoadTime { 0 };
    int fifoDelay = 0;
    int reportedLatency = 0;
    int largestBlock = 4096;   // blocks are handed to the processor in pieces of at most this many samples
    int lv2BufferLength = 0;   // JUCE's LV2 buffer's samples per channel: the prepared length or a longer block's
    bool outputNeedsRestart = false;
    std::atomic<bool> outputRestartRequested { false };   // set by reset() on the host's thread
    std::shared_ptr<velmo::audio::BaseAudioProcessor> processor;
    velmo::audio::SignalQueue<velmo::audio::Signal32> outputFifo;
    velmo::audio::Signal32 inputSignal;
    velmo::audio::Signal32 outputBlock;

    /** Tells the host every parameter's value on the message thread after a program change. */
    struct ProgramChangeAnnouncer : juce::AsyncUpdater
    {
        explicit ProgramChangeAnnouncer (ProcessorWrapper& w) : wrapper (w) {}
        void handleAsyncUpdate() override;
        ProcessorWrapper& wrapper;
    };
    ProgramChangeAnnouncer programChangeAnnouncer { *this };

    /** This instance's reference on the shared look: taken before the constructor's body runs,
        given back first when the wrapper goes (also when the constructor throws).
    */
    struct ThemeReference
    {
        ThemeReference();
        ~ThemeReference();
    };
    ThemeReference themeReference;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorWrapper)
};

} // namespace velmo
