#pragma once

#include "framework/state/MemoryStream.h"
#include "framework/state/ProcessorDataElement.h"
#include "framework/model/UUID.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace velmo
{

namespace audio
{
    class BaseAudioProcessor;
    class BaseCustomData;
}

class BasePropertyRepresentation;

/** The settings and preset manager of a processor.

    A processor that derives from this class (besides velmo::audio::BaseAudioProcessor) gets:
    - whole-state snapshots in memory (the settings state) for undo, redo and A/B comparison;
    - the current preset index and name;
    - the preset list and tree, scanned from a factory and a user preset folder;
    - XML preset files: writing, reading, import, export, and the same text for the clipboard;
    - a search of the preset names.

    Nothing here ever applies part of a state or a preset: every input is read and checked in
    full first, and a refused input changes no setting, no custom data and neither the current
    preset index nor its name. Restored values are set exactly, bypassing the change threshold
    that filters small edits.

    Settings state layout (little-endian, written from position 0 of a MemoryStream): the
    processor state stream; for custom-data processors an int32 block count and the blocks again
    (name and data, each an int32 byte count and the bytes); the uint64 stateTrailerTag; the
    current preset name as int32 byte count and UTF-8 bytes.

    Threading: the editor's commands run on the message thread; program changes and state
    restores run on the host thread that calls them. Listeners are called on the thread that
    made the change, under the listener lock: an editor may join or leave (on the message
    thread) while a host thread tells the listeners, and leaving waits until a call into the
    leaving listener has returned. A listener must therefore not wait for another thread that
    adds or removes listeners.
*/
class ProcessorSettingsManager
{
public:
    /** Told about changes of the current preset name. */
    class Listener
    {
    public:
        /** Destroys the listener; it must have left the manager's list before. */
        virtual ~Listener() = default;

        /** The current preset name was set from a state, a preset or a reset.
            Threading: called on the thread that made the change.
        */
        virtual void presetNameChanged (juce::String const& name) = 0;
    };

    /** One entry of the flat preset list: the name shown and the full path of its file
        (the built-in reset entry has the path "#RESET#"). A file's name need not be UTF-8: path
        then shows U+FFFD for each stray byte, and fileBytes holds the path as the file system
        does, by which the file is read. fileBytes is empty for the reset entry.
    */
    struct PresetData
    {
        juce::String name;
        juce::String path;
        std::string fileBytes;
    };

    /** The two A/B comparison slots. */
    enum class Slot
    {
        a,
        b
    };

    /** The path that marks the built-in reset entry. */
    static constexpr char const* resetPresetPath = "#RESET#";

    /** The tag written before the preset name in the settings state. */
    static constexpr std::uint64_t defaultStateTrailerTag = 0x8704af4a0943473eull;

    /** Makes a manager for the processor (not owned; a processor passes itself). Lists and
        snapshots start empty; call initialiseSettings once the processor is fully built.
    */
    explicit ProcessorSettingsManager (velmo::audio::BaseAudioProcessor* processor);

    /** Frees everything and tells no listener. */
    virtual ~ProcessorSettingsManager();

    ProcessorSettingsManager (ProcessorSettingsManager const&) = delete;
    ProcessorSettingsManager& operator= (ProcessorSettingsManager const&) = delete;

    //==============================================================================
    /** Rows that the processor adds to the Preferences page; adds none. */
    virtual void getPreferencesProperties (std::list<std::shared_ptr<velmo::BasePropertyRepresentation>>& rows);

    /** (id, name) pairs of processor properties kept in the settings file; adds none. */
    virtual void getPersistentProperties (std::list<std::tuple<int, std::string>>& properties);

    /** Lets a processor take over a preset of an older format; returns false here.

        It is asked before anything has changed, once the preset has a "ParameterSettings"
        element. A processor that takes the preset over resets and applies the settings itself
        (resetToDefaultSettings is there for it) and returns true; the manager then sends
        settingsChanged. Returning false leaves the preset to the manager's own reading.
    */
    virtual bool checkForLegacyPreset (juce::XmlElement const* preset);

    //==============================================================================
    /** Sets up what the plug-in needs after the processor is built: the processor's own type id
        is the one accepted id, the two preset folders are stored (not created), the preset tree
        is built, the reset entry becomes the current preset (without loading it and without
        telling anyone), and the B slot receives the current (default) settings with A active.
    */
    void initialiseSettings (juce::File const& factoryFolder, juce::File const& userFolder);

    //==============================================================================
    /** Writes the settings state from position 0 of the stream. Bytes that an earlier, longer
        state left beyond the new end stay, and are never read.
    */
    void getState (std::shared_ptr<velmo::files::MemoryStream> stream);

    /** Reads a settings state from position 0 and applies it: values exactly and without
        notification, custom data, then settingsChanged to the processor's listeners, then the
        preset name (presetNameChanged) when the state carries one. A state that cannot be read
        in full (shorter than 16 bytes, cut short, corrupt) is refused: false, nothing changes.
    */
    bool setState (std::shared_ptr<velmo::files::MemoryStream> stream);

    /** Takes a snapshot of the current settings for undo and empties the redo list. */
    void storeUndoState();

    /** Restores the newest undo snapshot, keeping the current settings for redo. False when
        there is nothing to undo (or the snapshot could not be restored; it is then dropped).
    */
    bool undo();

    /** Restores the newest redo snapshot, keeping the current settings for undo. False when
        there is nothing to redo (or the snapshot could not be restored; it is then dropped).
    */
    bool redo();

    /** The number of undo snapshots. */
    int getNumOfUndoStates() const noexcept { return (int) undoStates.size(); }

    /** The number of redo snapshots. */
    int getNumOfRedoStates() const noexcept { return (int) redoStates.size(); }

    /** Swaps the current settings with those of the inactive A/B slot and records which slot is
        active. False (and nothing changed) when the inactive slot cannot be restored.
    */
    bool switchToAlternateSettings();

    /** Copies the current settings into the inactive A/B slot. */
    void copyToAlternateSettings();

    /** The active A/B slot: A after construction, changed by every successful switch. */
    Slot getActiveSlot() const noexcept { return activeSlot; }

    /** The settings state of the inactive slot. */
    std::shared_ptr<velmo::files::MemoryStream> getAlternateSettings() const { return alternateSettings; }

    /** Replaces the settings state of the inactive slot. */
    void setAlternateSettings (std::shared_ptr<velmo::files::MemoryStream> state);

    //==============================================================================
    /** Appends a listener (not owned). Threading: any thread. */
    void addListener (Listener* listener);

    /** Removes every occurrence of the listener; once it returns, the listener is not called any
        more, also not by another thread. Threading: any thread.
    */
    void removeListener (Listener* listener);

    /** The current preset name. Threading: any thread (a host may save its state on its own
        thread while the editor loads a preset).
    */
    juce::String getCurrentPresetName() const;

    /** Sets the current preset name and, when notify is true, sends presetNameChanged. */
    void setCurrentPresetName (juce::String const& name, bool notify);

    /** The name under which a preset name read from a stored state is shown: a stored state keeps
        the name in the language it was saved in, so the built-in reset entry's English name
        ("Reset") and a factory preset's file name become that entry's name in the current
        language; any other name is returned as it is.
    */
    juce::String getNameInCurrentLanguage (juce::String const& storedName) const;

    /** The index in the preset list of the last preset selected. Threading: any thread. */
    int getCurrentPresetIndex() const noexcept { return currentPresetIndex.load(); }

    /** The flat preset list; entry 0 is the built-in reset entry. */
    juce::Array<PresetData> const& getPresets() const noexcept { return presets; }

    /** Renames entry index of the preset list (its file keeps its name); when it is the current
        preset, the current name follows, without notification. False for an index outside the list.
    */
    bool renamePreset (int index, juce::String const& newName);

    /** The preset tree: a "Root" node with the factory and the user "PresetFolder". */
    juce::ValueTree getPresetTree() const { return presetTree; }

    /** Replaces the preset tree's root node (its children are rebuilt by updatePresetTree). */
    void setPresetTree (juce::ValueTree const& root);

    /** The folder of factory presets. */
    juce::File getFactoryPresetFolder() const { return factoryPresetFolder; }

    /** The folder of user presets; export and import start there. */
    juce::File getUserPresetFolder() const { return userPresetFolder; }

    /** Sets both preset folders; the list changes with the next updatePresetTree. */
    void setPresetFolders (juce::File const& factoryFolder, juce::File const& userFolder);

    /** Processor type ids that preset files may name. */
    std::list<velmo::UUID> const& getAcceptedProcessorIds() const noexcept;

    /** Replaces the processor type ids that preset files may name. */
    void setAcceptedProcessorIds (std::list<velmo::UUID> const& ids);

    /** Parameter indexes left alone by reset and preset loading. */
    void setExcludedParameters (std::set<int> const& indexes) { excludedParameters = indexes; }

    /** The company name that is part of the user preset folder's path. */
    juce::String getCompanyName() const { return companyName; }

    /** The tag before the preset name in the settings state. */
    std::uint64_t getStateTrailerTag() const noexcept { return stateTrailerTag; }

    /** The index of the built-in reset entry. */
    int getResetPresetIndex() const noexcept { return resetPresetIndex; }

    //==============================================================================
    /** Rebuilds the preset list and tree from both folders. */
    void updatePresetTree();

    /** Adds the files of folder, then one "PresetFolder" per sub-folder (one level deep), to node. */
    void loadPresetDirectory (juce::ValueTree& node, juce::File const& folder, int& nextIndex, bool isFactory);

    /** Adds one "Preset" per "*.xml" file directly in folder to node, and to the preset list. */
    void addPresetFilesToFolderNode (juce::File const& folder, juce::ValueTree& node, int& nextIndex, bool isFactory);

    /** Selects entry index of the preset list: the reset entry resets to the defaults, any other
        imports its file. On success an undo snapshot of the settings before is stored and the
        index becomes current. An index outside the list, or a preset that cannot be loaded, is
        refused: false, and nothing changes (no undo snapshot either). For a preset file that
        cannot be loaded, failure (when given) tells why, as for importFromPresetFile; it is left
        as it is for an index outside the list.
    */
    bool setCurrentPresetIndex (int index, juce::String* failure = nullptr);

    /** Every parameter (but the excluded ones) to its default as a change gesture; custom data
        cleared. Values are set exactly.
    */
    void resetToDefaultSettings();

    /** Loads a preset file and names the result name (the file's name without extension when
        name is empty). The working directory of the process is not touched. False when the file
        cannot be read or is refused; nothing has changed then, and failure (when given) tells
        why: the system's reason, or that the file is not a regular file or not a preset of this
        processor (translated).
    */
    bool importFromPresetFile (juce::File const& file, juce::String const& name, juce::String* failure = nullptr);

    /** Imports a preset file as an undoable step: the undo snapshot is stored only when the
        import succeeds. failure as for importFromPresetFile.
    */
    bool importFromPresetFileWithUndo (juce::File const& file, juce::String* failure = nullptr);

    /** Writes the current settings as a preset file (named with an empty preset name), replacing
        the file in one step (see FileReplacement: nothing is left behind when it fails, and a file
        replaced keeps its permission bits); on success the current preset name becomes the file's
        name without extension (presetNameChanged). On failure, failure (when given) holds the
        system's reason ("Permission denied", "No space left on device" …).
    */
    bool exportToPresetFile (juce::File const& file, juce::String* failure = nullptr);

    /** Applies a "Preset" element. The element is read and checked in full first: no
        "ParameterSettings", a "processor-id" that is not exactly the id form or is not accepted,
        an "id" or "value" that is not a number, or custom data that does not decode are refused
        (false, nothing changed). Otherwise the settings are reset to the defaults and each
        parameter is set exactly as a change gesture, then settingsChanged, then the custom data.
        Never throws.
    */
    bool loadPresetXml (juce::XmlElement const* preset);

    /** A new "Preset" element of the current settings, named name when it is not empty. */
    std::unique_ptr<juce::XmlElement> createPresetXml (juce::String const& name);

    /** The preset of the current settings as XML text, for the clipboard. */
    juce::String createPresetXmlText (juce::String const& name);

    /** Parses text as a preset and applies it (loadPresetXml); false for text that is not a
        preset or is refused.
    */
    bool loadPresetXmlText (juce::String const& text);

    /** Applies preset text as an undoable step (the clipboard's paste): the undo snapshot is
        stored only when the text is a preset that is applied.
    */
    bool loadPresetXmlTextWithUndo (juce::String const& text);

    /** Fills results with (name, path) of every preset-list entry whose name contains text,
        ignoring case; an empty text matches every entry.
    */
    void searchForPresets (juce::String const& text, std::vector<std::tuple<juce::String, juce::String>>& results) const;

    //==============================================================================
    /** The processor id in its preset-file form: 8-4-4-16 lower-case hexadecimal digits. */
    static juce::String processorIdToString (velmo::UUID const& id);

    /** Reads text of exactly the form that processorIdToString writes; false for anything else
        (other lengths, dashes elsewhere, upper-case or other characters).
    */
    static bool processorIdFromString (juce::String const& text, velmo::UUID& id);

    /** Reads a parameter's "value" as loadPresetXml does: a finite number in the form JUCE
        writes and reads, with nothing but blanks around it. Nothing for any other text (no
        number, text after the number, "nan", "inf", or a number beyond the range of a double);
        loadPresetXml refuses a preset that holds such a value.
    */
    static std::optional<double> parameterValueFromString (juce::String const& text);

protected:
    /** The processor this manager belongs to. */
    velmo::audio::BaseAudioProcessor* getProcessor() const noexcept { return processor; }

private:
    struct SettingsState;

    // importFromPresetFile for a path given as its bytes, which need not be UTF-8; name is the
    // preset's name.
    bool importFromPresetPath (std::string const& pathBytes, juce::String const& name, juce::String* failure);

    velmo::audio::BaseCustomData* getCustomData() const;
    std::shared_ptr<velmo::files::MemoryStream> takeSnapshot();
    void commitUndoSnapshot (std::shared_ptr<velmo::files::MemoryStream> snapshot);
    bool restoreSnapshot (std::list<std::shared_ptr<velmo::files::MemoryStream>>& from,
                          std::list<std::shared_ptr<velmo::files::MemoryStream>>& to);
    void notifyPresetNameChanged();
    void setExactlyAsGesture (int index, std::optional<float> value);
    void resetParametersExcept (std::set<int> const& kept);

    velmo::audio::BaseAudioProcessor* processor;
    std::list<Listener*> listeners;       // changed and read under listenerMutex
    std::recursive_mutex listenerMutex;   // recursive: a listener may leave while it is told
    std::shared_ptr<velmo::files::MemoryStream> alternateSettings;
    std::list<std::shared_ptr<velmo::files::MemoryStream>> undoStates;
    std::list<std::shared_ptr<velmo::files::MemoryStream>> redoStates;
    std::list<velmo::UUID> acceptedProcessorIds;
    juce::String companyName { "Velmo" };
    std::uint64_t stateTrailerTag = defaultStateTrailerTag;
    std::atomic<int> currentPresetIndex { 0 };
    juce::String currentPresetName;       // written and read under presetNameMutex
    mutable std::mutex presetNameMutex;
    std::set<int> excludedParameters;
    juce::Array<PresetData> presets;
    juce::File factoryPresetFolder;
    juce::File userPresetFolder;
    juce::ValueTree presetTree { "Root" };
    int resetPresetIndex = 0;
    Slot activeSlot = Slot::a;
};

} // namespace velmo
