#pragma once

#include "framework/model/BaseAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velmo
{
/** One processor parameter as the host sees it: a JUCE parameter with values normalised to 0 … 1.

    The normalised value of a processor value v is (f(v) - f(min)) / (f(max) - f(min)), where f is
    log10 for a logarithmic parameter and the identity otherwise; neither direction clamps. It is
    a ranged JUCE parameter whose range is the processor's own (0.1 ... 12 s, 20 ... 20000 Hz)
    with this very mapping, so hosts that show real values (LV2) show the processor's values and
    units, and hosts that store normalised values (VST3) store what they always stored. The
    range's conversions clamp to the range, as JUCE's do; getValue and getText use the unclamped
    mapping. What a host hands in is clamped: setValue takes 0 ... 1 (a NaN changes nothing), and
    getValueForText reads a choice's label (as shown, or typed in English while the labels are in
    another language) or a number with or without its unit (a point or a comma as the decimal
    mark, in every locale, as getText shows a point in every locale), clamped to the range, and
    gives the current value for a text that reads as neither. Host changes are passed to the processor with this wrapper named as their source. Changes made
    inside the plug-in reach the host only while a change gesture for the parameter is open, and
    never when they came from this wrapper (the host's own change) or from the processor itself.

    Each wrapper carries the stable identifier "p" followed by its processor index in two digits
    ("p00" ... "p26"). Hosts key
    automation and LV2 port names on it; without one, JUCE would name the LV2 parameters by their
    bare indexes, which its URI cleaning collapses into duplicates.

    Threading: the getters and setValue run on whichever host thread calls them; setValue, which
    hosts call on the audio thread for automation, takes no lock and allocates nothing. The
    description and the normalisation range are held in one immutable record that update()
    replaces as a whole by an atomic pointer, so a host reading the name or unit on its own thread
    never sees a half-written text, and no reader takes a lock. Every record and every JUCE range
    handed out by getNormalisableRange() is kept until the wrapper goes (an update that gives a
    record equal to one kept reuses it), so a reader still holding one, or a host holding a
    range, stays valid after update(). The gesture flag is atomic. The listener calls run on the
    thread that changed the processor.
*/
class ParameterWrapper : public juce::RangedAudioParameter,
                         public velmo::audio::BaseAudioProcessor::Listener
{
public:
    /** Wraps the processor's parameter at index and reads its description. The caller adds the
        wrapper to the processor's listeners.
    */
    ParameterWrapper (std::shared_ptr<velmo::audio::BaseAudioProcessor> processor, int index);

    /** Leaves the processor's listener list, then releases its share of the processor. */
    ~ParameterWrapper() override;

    /** Reads the description and the range again (at creation and on every format change). */
    void update();

    /** The stable identifier hosts see for a processor parameter index. */
    static juce::String makeIdentifier (int index);

    /** The processor's parameter index. */
    int getParameterIndex() const noexcept { return parameterIndex; }

    /** Tells the host the parameter's current value, outside any gesture: after a program
        change, whose values a host may not have been told while it was selecting the program,
        and after a state restore, which sets the values without telling anyone. Runs on the
        caller's thread.
    */
    void announceValueToHost();

    /** The normalised value of a processor value. */
    float toNormalised (float processorValue) const;

    /** The processor value of a normalised value. */
    float fromNormalised (float normalisedValue) const;

    /** @internal */
    float getValue() const override;
    /** @internal */
    void setValue (float newValue) override;
    /** @internal */
    float getDefaultValue() const override;
    /** @internal */
    juce::String getName (int maximumStringLength) const override;
    /** @internal */
    juce::String getLabel() const override;
    /** @internal */
    int getNumSteps() const override;
    /** @internal */
    bool isDiscrete() const override;
    /** @internal */
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    /** @internal */
    float getValueForText (juce::String const& text) const override;
    /** @internal */
    bool isAutomatable() const override;
    /** @internal */
    bool isMetaParameter() const override;
    /** The processor's range with the wrapper's own mapping (logarithmic where the parameter is);
        a discrete parameter snaps to whole processor values.
    */
    juce::NormalisableRange<float> const& getNormalisableRange() const override;

    /** @internal */
    void parameterChanged (int index, float value, void* sender) override;
    /** @internal */
    void parameterStartGesture (int index) override;
    /** @internal */
    void parameterEndGesture (int index) override;
    /** @internal */
    void formatChanged (velmo::audio::AudioFormat const& input, velmo::audio::AudioFormat const& output) override;

private:
    /** What update() reads, replaced as a whole. */
    struct Snapshot
    {
        velmo::audio::ParameterDescription description;
        float normalisedMinimum = 0.0f;
        float normalisedMaximum = 1.0f;
        bool logarithmic = false;
        juce::NormalisableRange<float> const* range = nullptr;   // one of ranges, never null once built
    };

    juce::NormalisableRange<float> const* keepRange (Snapshot const& snapshot, float minimum, float maximum);

    /** The record in use; valid until the wrapper goes. Never waits. */
    Snapshot const& getSnapshot() const noexcept;
    static float toNormalised (Snapshot const& snapshot, float processorValue);
    static float fromNormalised (Snapshot const& snapshot, float normalisedValue);

    std::shared_ptr<velmo::audio::BaseAudioProcessor> processor;
    int const parameterIndex;
    std::atomic<Snapshot const*> snapshot { nullptr };   // one of snapshots; set by the constructor
    std::atomic<bool> gestureOpen { false };
    std::mutex updateLock;   // taken by update() alone
    std::vector<std::unique_ptr<Snapshot const>> snapshots;   // every record published (updateLock)
    std::vector<std::unique_ptr<juce::NormalisableRange<float> const>> ranges;   // (updateLock)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterWrapper)
};

} // namespace velmo
