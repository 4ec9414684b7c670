#pragma once

#include "framework/model/AudioFormat.h"
#include "framework/model/ConcurrentListenerList.h"
#include "framework/model/ParameterDescription.h"
#include "framework/model/ProcessingInfo.h"
#include "framework/model/ProcessorParameter.h"
#include "framework/model/PropertyContainer.h"
#include "framework/signal/Signals.h"
#include "framework/model/UUID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo::files
{
class InputStream;
class OutputStream;
} // namespace velmo::files

namespace velmo::audio
{

class ProcessorUI;

/** The base of every processor.

    It holds the parameters in a table addressed by index, tells its listeners about parameter
    changes, change gestures, whole-settings changes and format changes, keeps the current input
    and output formats, and declares what the host bridge drives: formats, processing, state,
    name, identity and the editor factory. Every operation has a default, so a subclass
    overrides only what it needs. It is also a property container (processor properties 6, 8
    and 9 are set by the host bridge).

    Parameter changes: setParameterValue ignores a change of at most half a unit of the
    parameter's last shown decimal (and a NaN); otherwise it stores the value, clamped or rounded
    by the parameter's type, and tells the listeners the value that was stored.

    Threading:
    - setParameterValue and the gesture operations run on any thread (host threads, the message
      thread); the values and changed flags are atomics, so the audio thread reads them without a
      lock. Two writers racing on one parameter leave one of the two values.
    - Listeners are called on the thread of the change. The listener list may be changed on the
      message thread while other threads notify; removeListener returns only when no other
      thread can still be calling the listener. Notifying takes no lock and never waits, so a
      host's automation, which notifies on the audio thread, never waits for a thread that
      changes the list.
    - The parameter table changes only during construction.
    - setFormat, reset and the state operations run on the thread that prepares or restores the
      processor, never during process.
*/
class BaseAudioProcessor : public velmo::PropertyContainer
{
public:
    /** Told about the processor's changes, on the thread that makes them. All empty by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A parameter took a new value (the value stored, after clamping or rounding). sender is
            what the caller of setParameterValue passed, so a caller can recognise its own changes.
        */
        virtual void parameterChanged (int index, float value, void* sender) {}

        /** A change gesture (a drag, a preset load, ...) began for a parameter. */
        virtual void parameterStartGesture (int index) {}

        /** The change gesture of a parameter ended. */
        virtual void parameterEndGesture (int index) {}

        /** The settings changed as a whole (a state restore); no per-parameter calls were made. */
        virtual void settingsChanged() {}

        /** setFormat accepted new formats. */
        virtual void formatChanged (AudioFormat const& input, AudioFormat const& output) {}
    };

    /** The tag before the custom-data section of the processor state. */
    static constexpr std::uint64_t customDataMarker = 0x96a005eb045dd0afULL;

    BaseAudioProcessor() = default;

    /** Frees the table (not the parameters, which the subclass owns), the formats and the
        properties; tells no listener.
    */
    ~BaseAudioProcessor() override = default;

    //==============================================================================================
    /** Stores both formats and tells the listeners, unless both equal the stored ones (same rate,
        same speakers), in which case nothing happens. Returns true.
    */
    virtual bool setFormat (AudioFormat const& input, AudioFormat const& output);

    /** Stores the host's block size. */
    virtual void setEstimatedBlockSize (int numSamples);

    /** Latency of the output behind the input: 0 and 0 here. */
    virtual ProcessingInfo getProcessingInfo();

    /** The latency the processor would have after setFormat with these formats, without setting
        them (hosts ask for the latency before they prepare a plug-in). Here: getProcessingInfo().
    */
    virtual ProcessingInfo getProcessingInfoFor (AudioFormat const& input, AudioFormat const& output);

    /** Number of input buses: 1. */
    virtual int getNumOfInputs();

    /** Number of output buses: 1. */
    virtual int getNumOfOutputs();

    /** Whether input and output may have different channel counts: false. */
    virtual bool allowChannelCountChange();

    //==============================================================================================
    /** The range of a parameter; min and max stay as they were for an empty slot.
        @throws std::out_of_range "Parameter index" for an index outside the table
    */
    virtual void getParameterRange (int index, float& min, float& max);

    /** True when index lies inside the table and its slot holds a parameter. */
    virtual bool hasParameter (int index);

    /** The value of a parameter; 0 for an empty slot.
        @throws std::out_of_range "Parameter index" for an index outside the table
    */
    virtual float getParameterValue (int index);

    /** Sets a parameter. A change not larger than half a unit of its last decimal, a NaN and an
        empty slot change nothing. Otherwise the value is stored (clamped or rounded by the
        parameter's type, changed flag set) and, when notify is true, every listener gets
        parameterChanged with the stored value and sender.
        @throws std::out_of_range "Parameter index" for an index outside the table
    */
    virtual void setParameterValue (int index, float value, void* sender, bool notify);

    /** Sets a parameter as one change gesture: parameterStartGesture to every listener, the value
        with notification (no sender), parameterEndGesture to every listener. The index is checked
        first, so a bad index opens no gesture; the gesture is closed even when setting throws.
        @throws std::out_of_range "Parameter index" for an index outside the table
    */
    virtual void setParameterValueAndNotifyAsGesture (int index, float value);

    /** Returns a parameter to its default as one change gesture; nothing for an empty slot.
        @throws std::out_of_range "Parameter index" for an index outside the table
    */
    virtual void resetParameterValue (int index);

    /** The parameter's description, or the empty one (valid false) for an index it lacks. */
    virtual ParameterDescription getParameterDescription (int index);

    /** The parameter's text for a value, or "" for an index it lacks. */
    virtual std::string formatParameterValue (int index, float value);

    /** The size of the table, empty slots included. */
    virtual int getNumOfParameters();

    //==============================================================================================
    /** Clears what the processor has learned from the signal so far. Nothing here. */
    virtual void reset();

    /** Drops the audio the processor holds back. Nothing here. */
    virtual void flush();

    /** The host's position in samples. Ignored here. */
    virtual void setProcessingPosition (long long samplePosition);

    /** Processes one block: calls the list form with a one-element list and returns its first
        output (an empty signal when it gives none).
    */
    virtual Signal32 process (Signal32 const& input, bool bypassed);

    /** Processes one block per bus. Here the outputs are the inputs (sharing their buffers). */
    virtual void process (std::vector<Signal32> const& inputs, std::vector<Signal32>& outputs, bool bypassed);

    /** Looks at a block without processing it. Nothing here. */
    virtual void analyze (Signal32 const& input, bool bypassed);

    /** Waits until what the processor makes away from the audio thread for the changes so far
        (filters, curves) is ready for the next block to take, so that an offline render puts every
        change in the block it was made for, the same on every run. Blocks: never from a real-time
        audio thread. Nothing here.
    */
    virtual void waitForUpdates();

    //==============================================================================================
    /** Writes every parameter value (and, for custom-data processors, their data blocks) at the
        stream's position. Returns true when written.
    */
    virtual bool saveState (std::shared_ptr<velmo::files::OutputStream> stream);

    /** Reads what saveState wrote, applies it without notifying per parameter, then sends
        settingsChanged() once. Returns false when a parameter could not be applied.
    */
    virtual bool loadState (std::shared_ptr<velmo::files::InputStream> stream);

    //==============================================================================================
    /** The processor's name: "" here. */
    virtual std::string getName();

    /** The processor type's identifier: all zero here. */
    virtual velmo::UUID getUniqueIdentifier();

    /** Whether createUserInterface makes an editor: false here. */
    virtual bool hasUserInterface();

    /** A new editor for this processor, owned by the caller; null here. Message thread. */
    virtual ProcessorUI* createUserInterface();

    //==============================================================================================
    /** Appends a listener; one added twice is called twice. Not owned. */
    void addListener (Listener* listener);

    /** Removes every occurrence of a listener and returns when no other thread can still be
        calling it, so a listener may remove itself in its destructor.
    */
    void removeListener (Listener* listener);

    /** Property listeners are added and removed with the container's operations of the same names. */
    using velmo::PropertyContainer::addListener;
    using velmo::PropertyContainer::removeListener;

    /** Opens a parameter's change gesture from an editor control: when the processor has the
        parameter and its gesture mark is clear, sets the mark and sends parameterStartGesture to
        every listener. Returns true when it opened the gesture. Message thread.
    */
    bool openParameterGesture (int index);

    /** Closes a gesture that openParameterGesture opened: when the parameter's mark is set, clears
        it and sends parameterEndGesture to every listener. Message thread.
    */
    void closeParameterGesture (int index);

    /** Sends settingsChanged() to every listener (after a whole-state change). */
    void notifySettingsChanged();

    /** The input format last accepted by setFormat (empty until then). */
    AudioFormat const& getInputFormat() const noexcept { return inputFormat; }

    /** The output format last accepted by setFormat (empty until then). */
    AudioFormat const& getOutputFormat() const noexcept { return outputFormat; }

    /** The host's block size, -1 until setEstimatedBlockSize is called. */
    int getEstimatedBlockSize() const noexcept { return estimatedBlockSize; }

    /** The parameter in a slot, or null for an empty slot or an index outside the table. */
    ProcessorParameter* getParameter (int index) const noexcept;

protected:
    /** Places a parameter (owned by the subclass) at an index of the table, growing the table
        with empty slots as needed. Construction only.
        @throws std::out_of_range "Parameter index" for a negative index
    */
    void addParameter (int index, ProcessorParameter& parameter);

    /** Sends parameterChanged to every listener. */
    void sendParameterChanged (int index, float value, void* sender);

    /** Sends parameterStartGesture to every listener. */
    void sendStartGesture (int index);

    /** Sends parameterEndGesture to every listener. */
    void sendEndGesture (int index);

    /** Sends formatChanged with the stored formats to every listener. */
    void sendFormatChanged();

    /** Throws std::out_of_range "Parameter index" unless index lies inside the table. */
    void checkParameterIndex (int index) const;

    AudioFormat inputFormat;
    AudioFormat outputFormat;
    int estimatedBlockSize = -1;

    /** Slot i holds parameter i or null; not owned. */
    std::vector<ProcessorParameter*> parameters;

private:
    velmo::ConcurrentListenerList<Listener> listeners;
};

} // namespace velmo::audio
