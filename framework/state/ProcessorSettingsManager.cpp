#include "framework/state/ProcessorSettingsManager.h"

#include "framework/model/BaseAudioProcessor.h"
#include "framework/state/BaseCustomData.h"
#include "framework/state/FileReplacement.h"
#include "framework/state/FolderEntries.h"
#include "framework/state/ProcessorState.h"
#include "framework/state/XmlText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <optional>

namespace velmo
{

namespace
{
    juce::Identifier const presetFolderType ("PresetFolder");
    juce::Identifier const presetType ("Preset");
    juce::Identifier const nameProperty ("Name");
    juce::Identifier const indexProperty ("Index");

    char const* const parameterSettingsTag = "ParameterSettings";
    char const* const customDataTag = "CustomData";

    /** A file's name without its extension (a name that starts with its only dot keeps it). A
        name on disk that is not UTF-8 already shows U+FFFD for each stray byte in its File.
    */
    juce::String nameWithoutExtension (juce::File const& file)
    {
        auto const name = file.getFileName();
        auto const dot = name.lastIndexOfChar ('.');
        return dot > 0 ? name.substring (0, dot) : name;
    }

    // The entries of one folder are listed in the order of their names as shown, ignoring case;
    // the case-sensitive order, then the names' bytes, break ties so that the list is the same on
    // every run.
    void sortByName (std::vector<FolderEntry>& entries)
    {
        std::sort (entries.begin(), entries.end(), [] (FolderEntry const& a, FolderEntry const& b)
        {
            auto order = a.shownName.compareIgnoreCase (b.shownName);
            if (order == 0)
                order = a.shownName.compare (b.shownName);
            return order != 0 ? order < 0 : a.name < b.name;
        });
    }

    /** The entries of the folder whose path's bytes are folderPath that are folders (wantFolders)
        or are not, sorted by name. The walk keeps each name's bytes: a name that is not UTF-8 is
        listed with U+FFFD for its stray bytes and its file is still reached by its own bytes.
    */
    std::vector<FolderEntry> listSorted (std::string const& folderPath, bool wantFolders)
    {
        auto entries = listFolder (folderPath);
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [wantFolders] (FolderEntry const& entry) { return entry.isFolder != wantFolders; }),
                       entries.end());
        sortByName (entries);
        return entries;
    }

    /** Adds one "Preset" per "*.xml" file directly in the folder whose path's bytes are
        folderPath to node, and to presets from nextIndex on.
    */
    void addPresetFiles (std::string const& folderPath, juce::ValueTree& node, int& nextIndex, bool isFactory,
                         juce::Array<ProcessorSettingsManager::PresetData>& presets)
    {
        int i = 0;
        for (auto const& file : listSorted (folderPath, false))
        {
            // Preset folders come from systems whose file names ignore case: "A.XML" is a preset too.
            if (! file.shownName.endsWithIgnoreCase (".xml"))
                continue;

            auto const pathBytes = file.pathIn (folderPath);
            auto const shown = shownPath (pathBytes);
            auto const fileName = nameWithoutExtension (juce::File (shown));
            auto const name = isFactory ? juce::translate (fileName, fileName) : fileName;

            juce::ValueTree presetNode (presetType);
            presetNode.setProperty (nameProperty, name, nullptr);
            presetNode.setProperty (indexProperty, nextIndex, nullptr);
            node.addChild (presetNode, i++, nullptr);

            ProcessorSettingsManager::PresetData entry { name, shown, pathBytes };

            if (nextIndex == presets.size())
                presets.add (entry);
            else if (juce::isPositiveAndBelow (nextIndex, presets.size()))
                presets.set (nextIndex, entry);

            ++nextIndex;
        }
    }

    // A decimal integer with an optional sign and surrounding blanks, within the int range.
    std::optional<int> parseDecimalInt (juce::String const& text)
    {
        auto const trimmed = text.trim();
        auto p = trimmed.getCharPointer();
        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        if (p.isEmpty())
            return std::nullopt;

        long long value = 0;

        for (; ! p.isEmpty(); ++p)
        {
            auto const c = *p;

            if (c < '0' || c > '9')
                return std::nullopt;

            value = value * 10 + (c - '0');

            if (value > (long long) std::numeric_limits<int>::max() + 1)
                return std::nullopt;
        }

        value = negative ? -value : value;

        if (value > std::numeric_limits<int>::max())
            return std::nullopt;

        return (int) value;
    }

    // A finite number in the form JUCE writes and reads, with nothing but blanks around it.
    std::optional<double> parseNumber (juce::String const& text)
    {
        auto const trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        auto p = trimmed.getCharPointer();
        auto const first = *p;

        if (! ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')
            || ! trimmed.containsAnyOf ("0123456789"))
            return std::nullopt;

        auto const value = juce::CharacterFunctions::readDoubleValue (p);

        if (! p.isEmpty() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // The text of a binary block as MemoryBlock::toBase64Encoding writes it: the byte count, a
    // ".", and exactly as many characters of JUCE's alphabet as the count needs. Checked in
    // full before anything is allocated, since the count comes from the file.
    bool decodeBlock (juce::String const& text, juce::MemoryBlock& result)
    {
        auto const dot = text.indexOfChar ('.');

        if (dot <= 0)
            return false;

        auto const countText = text.substring (0, dot);

        if (! countText.containsOnly ("0123456789") || countText.length() > 10)
            return false;

        auto const count = countText.getLargeIntValue();

        if (count > std::numeric_limits<int>::max())
            return false;

        auto const encoded = text.substring (dot + 1);
        auto const charsNeeded = (count * 8 + 5) / 6;

        if (encoded.length() != charsNeeded
            || ! encoded.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+."))
            return false;

        juce::MemoryBlock decoded;

        if (! decoded.fromBase64Encoding (text) || (long long) decoded.getSize() != count)
            return false;

        result = std::move (decoded);
        return true;
    }

    float toFloatInRange (double value)
    {
        auto const limit = (double) std::numeric_limits<float>::max();
        return (float) std::clamp (value, -limit, limit);
    }
}

//==============================================================================
/** A settings state read in full: the processor state, the repeated blocks and the name. */
struct ProcessorSettingsManager::SettingsState
{
    velmo::audio::ProcessorState processorState;
    bool hasBlocks = false;
    std::vector<velmo::audio::ProcessorDataElement> blocks;
    bool hasName = false;
    juce::String name;
};

ProcessorSettingsManager::ProcessorSettingsManager (velmo::audio::BaseAudioProcessor* processorToUse)
    : processor (processorToUse)
{
    jassert (processor != nullptr);
}

ProcessorSettingsManager::~ProcessorSettingsManager() = default;

void ProcessorSettingsManager::getPreferencesProperties (std::list<std::shared_ptr<velmo::BasePropertyRepresentation>>&)
{
}

void ProcessorSettingsManager::getPersistentProperties (std::list<std::tuple<int, std::string>>&)
{
}

bool ProcessorSettingsManager::checkForLegacyPreset (juce::XmlElement const*)
{
    return false;
}

velmo::audio::BaseCustomData* ProcessorSettingsManager::getCustomData() const
{
    return dynamic_cast<velmo::audio::BaseCustomData*> (processor);
}

void ProcessorSettingsManager::initialiseSettings (juce::File const& factoryFolder, juce::File const& userFolder)
{
    acceptedProcessorIds.clear();
    acceptedProcessorIds.push_back (processor->getUniqueIdentifier());

    setPresetFolders (factoryFolder, userFolder);
    presetTree = juce::ValueTree ("Root");
    updatePresetTree();

    currentPresetIndex = resetPresetIndex;

    if (juce::isPositiveAndBelow (resetPresetIndex, presets.size()))
        setCurrentPresetName (presets.getReference (resetPresetIndex).name, false);

    // Taken last, so that B carries the name of the defaults it holds ("Reset").
    alternateSettings = std::make_shared<velmo::files::MemoryStream> (1024);
    getState (alternateSettings);
    activeSlot = Slot::a;
}

//==============================================================================
void ProcessorSettingsManager::getState (std::shared_ptr<velmo::files::MemoryStream> stream)
{
    if (stream == nullptr)
        return;

    stream->setPosition (0);
    processor->saveState (stream);

    if (auto* customData = getCustomData())
    {
        std::vector<velmo::audio::ProcessorDataElement> blocks;
        customData->getCustomDataElements (blocks);
        velmo::audio::ProcessorState::writeBlocks (*stream, blocks);
    }

    stream->writeUInt64 (stateTrailerTag);
    stream->writeString (getCurrentPresetName().toStdString());
}

bool ProcessorSettingsManager::setState (std::shared_ptr<velmo::files::MemoryStream> stream)
{
    if (stream == nullptr || stream->getLength() < 16)
        return false;

    // Read everything first: a state that is not whole changes nothing.
    SettingsState state;
    auto* customData = getCustomData();
    stream->setPosition (0);

    if (! state.processorState.read (*stream, customData != nullptr))
        return false;

    if (customData != nullptr)
    {
        if (! velmo::audio::ProcessorState::readBlocks (*stream, state.blocks))
            return false;

        state.hasBlocks = true;
    }

    if (stream->getPosition() + 8 <= stream->getLength())
    {
        auto const beforeTag = stream->getPosition();
        std::uint64_t tag = 0;
        stream->readUInt64 (tag);

        if (tag == stateTrailerTag)
        {
            std::string name;

            if (! stream->readStringExactly (name))
                return false;

            state.hasName = true;
            state.name = juce::String::fromUTF8 (name.data(), (int) name.size());
        }
        else
        {
            stream->setPosition (beforeTag);
        }
    }

    // Apply: the processor reads its part again and sets every value exactly.
    stream->setPosition (0);

    if (! processor->loadState (stream))
        return false;

    if (state.hasBlocks)
        customData->setCustomDataElements (state.blocks);

    if (state.hasName)
        setCurrentPresetName (getNameInCurrentLanguage (state.name), true);

    return true;
}

std::shared_ptr<velmo::files::MemoryStream> ProcessorSettingsManager::takeSnapshot()
{
    auto snapshot = std::make_shared<velmo::files::MemoryStream> (1024);
    getState (snapshot);
    return snapshot;
}

void ProcessorSettingsManager::commitUndoSnapshot (std::shared_ptr<velmo::files::MemoryStream> snapshot)
{
    undoStates.push_back (std::move (snapshot));
    redoStates.clear();
}

void ProcessorSettingsManager::storeUndoState()
{
    commitUndoSnapshot (takeSnapshot());
}

bool ProcessorSettingsManager::restoreSnapshot (std::list<std::shared_ptr<velmo::files::MemoryStream>>& from,
                                                std::list<std::shared_ptr<velmo::files::MemoryStream>>& to)
{
    if (from.empty())
        return false;

    auto current = takeSnapshot();
    auto target = from.back();
    from.pop_back();

    // A snapshot that cannot be restored is dropped; the current settings stay as they were.
    if (! setState (target))
        return false;

    to.push_back (std::move (current));
    return true;
}

bool ProcessorSettingsManager::undo()
{
    return restoreSnapshot (undoStates, redoStates);
}

bool ProcessorSettingsManager::redo()
{
    return restoreSnapshot (redoStates, undoStates);
}

bool ProcessorSettingsManager::switchToAlternateSettings()
{
    auto current = takeSnapshot();

    if (alternateSettings != nullptr && ! setState (alternateSettings))
        return false;

    alternateSettings = std::move (current);
    activeSlot = activeSlot == Slot::a ? Slot::b : Slot::a;
    return true;
}

void ProcessorSettingsManager::copyToAlternateSettings()
{
    if (alternateSettings == nullptr)
        alternateSettings = std::make_shared<velmo::files::MemoryStream> (1024);

    getState (alternateSettings);
}

void ProcessorSettingsManager::setAlternateSettings (std::shared_ptr<velmo::files::MemoryStream> state)
{
    alternateSettings = std::move (state);
}

//==============================================================================
void ProcessorSettingsManager::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    std::lock_guard<std::recursive_mutex> lock (listenerMutex);
    listeners.push_back (listener);
}

void ProcessorSettingsManager::removeListener (Listener* listener)
{
    std::lock_guard<std::recursive_mutex> lock (listenerMutex);
    listeners.remove (listener);
}

void ProcessorSettingsManager::notifyPresetNameChanged()
{
    // The lock is held during the calls, so that a listener leaving on another thread (an editor
    // closing while a host restores its state) is never called after it has left.
    std::lock_guard<std::recursive_mutex> lock (listenerMutex);

    // A copy, so that a listener may leave the list while it is being told.
    auto const toNotify = listeners;

    for (auto* listener : toNotify)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->presetNameChanged (getCurrentPresetName());
}

juce::String ProcessorSettingsManager::getCurrentPresetName() const
{
    // A copy of the characters, not a share of the text: a reader on another thread then never
    // holds what the next rename releases.
    std::lock_guard<std::mutex> lock (presetNameMutex);
    return juce::String (currentPresetName.getCharPointer());
}

void ProcessorSettingsManager::setCurrentPresetName (juce::String const& name, bool notify)
{
    {
        std::lock_guard<std::mutex> lock (presetNameMutex);
        currentPresetName = name;
    }

    if (notify)
        notifyPresetNameChanged();
}

juce::String ProcessorSettingsManager::getNameInCurrentLanguage (juce::String const& storedName) const
{
    for (int i = 0; i < presets.size(); ++i)
    {
        auto const& entry = presets.getReference (i);
        auto const isReset = i == resetPresetIndex && entry.path == resetPresetPath;
        auto const sourceName = isReset ? juce::String ("Reset")
                                        : (juce::File (entry.path).isAChildOf (factoryPresetFolder)
                                               ? nameWithoutExtension (juce::File (entry.path))
                                               : juce::String());

        if (sourceName.isNotEmpty() && storedName == sourceName)
            return entry.name;
    }

    return storedName;
}

bool ProcessorSettingsManager::renamePreset (int index, juce::String const& newName)
{
    if (! juce::isPositiveAndBelow (index, presets.size()))
        return false;

    presets.getReference (index).name = newName;

    if (index == currentPresetIndex)
        setCurrentPresetName (newName, false);

    return true;
}

void ProcessorSettingsManager::setPresetTree (juce::ValueTree const& root)
{
    presetTree = root;
}

void ProcessorSettingsManager::setPresetFolders (juce::File const& factoryFolder, juce::File const& userFolder)
{
    factoryPresetFolder = factoryFolder;
    userPresetFolder = userFolder;
}

std::list<velmo::UUID> const& ProcessorSettingsManager::getAcceptedProcessorIds() const noexcept
{
    return acceptedProcessorIds;
}

void ProcessorSettingsManager::setAcceptedProcessorIds (std::list<velmo::UUID> const& ids)
{
    acceptedProcessorIds = ids;
}

//==============================================================================
void ProcessorSettingsManager::updatePresetTree()
{
    if (! presetTree.isValid())
        presetTree = juce::ValueTree ("Root");

    presetTree.removeAllChildren (nullptr);
    presets.clear();

    juce::ValueTree factoryNode (presetFolderType);
    factoryNode.setProperty (nameProperty, juce::translate ("Factory presets"), nullptr);
    presetTree.addChild (factoryNode, 0, nullptr);

    juce::ValueTree userNode (presetFolderType);
    userNode.setProperty (nameProperty, juce::translate ("User presets"), nullptr);
    presetTree.addChild (userNode, 1, nullptr);

    auto const resetName = juce::translate ("Reset");
    juce::ValueTree resetNode (presetType);
    resetNode.setProperty (nameProperty, resetName, nullptr);
    resetNode.setProperty (indexProperty, 0, nullptr);
    factoryNode.addChild (resetNode, 0, nullptr);
    presets.add ({ resetName, resetPresetPath, {} });
    resetPresetIndex = 0;

    int nextIndex = 1;
    loadPresetDirectory (factoryNode, factoryPresetFolder, nextIndex, true);
    loadPresetDirectory (userNode, userPresetFolder, nextIndex, false);
}

void ProcessorSettingsManager::loadPresetDirectory (juce::ValueTree& node, juce::File const& folder, int& nextIndex, bool isFactory)
{
    if (! folder.isDirectory())
        return;

    auto const folderPath = folder.getFullPathName().toStdString();
    auto const subFolders = listSorted (folderPath, true);

    addPresetFiles (folderPath, node, nextIndex, isFactory, presets);

    for (size_t i = 0; i < subFolders.size(); ++i)
    {
        juce::ValueTree subNode (presetFolderType);
        addPresetFiles (subFolders[i].pathIn (folderPath), subNode, nextIndex, isFactory, presets);

        auto const name = nameWithoutExtension (juce::File (shownPath (subFolders[i].pathIn (folderPath))));
        subNode.setProperty (nameProperty, isFactory ? juce::translate (name, name) : name, nullptr);
        node.addChild (subNode, (int) i, nullptr);
    }
}

void ProcessorSettingsManager::addPresetFilesToFolderNode (juce::File const& folder, juce::ValueTree& node, int& nextIndex, bool isFactory)
{
    if (folder.isDirectory())
        addPresetFiles (folder.getFullPathName().toStdString(), node, nextIndex, isFactory, presets);
}

bool ProcessorSettingsManager::setCurrentPresetIndex (int index, juce::String* failure)
{
    if (! juce::isPositiveAndBelow (index, presets.size()))
        return false;

    auto const entry = presets.getReference (index);
    auto before = takeSnapshot();

    if (index == resetPresetIndex)
    {
        resetToDefaultSettings();
        setCurrentPresetName (entry.name, true);
        processor->notifySettingsChanged();
    }
    else if (! importFromPresetPath (entry.fileBytes.empty() ? entry.path.toStdString() : entry.fileBytes, entry.name, failure))
    {
        return false;
    }

    currentPresetIndex = index;
    commitUndoSnapshot (std::move (before));
    return true;
}

void ProcessorSettingsManager::setExactlyAsGesture (int index, std::optional<float> value)
{
    // The gesture tells the host and the editor; the change threshold may drop a small step
    // there, so the exact value is stored afterwards. The caller ends with settingsChanged,
    // which makes every listener read the values again.
    auto* parameter = processor->getParameter (index);

    if (parameter == nullptr)
        return;

    auto const target = value.has_value() ? *value : parameter->getDefaultValueAsFloat();

    if (value.has_value())
        processor->setParameterValueAndNotifyAsGesture (index, target);
    else
        processor->resetParameterValue (index);

    // Only a value that actually differs raises the changed flag, so setting a parameter to the
    // value it has changes nothing that runs.
    parameter->restoreFromFloatValue (target);
}

void ProcessorSettingsManager::resetToDefaultSettings()
{
    resetParametersExcept ({});

    if (auto* customData = getCustomData())
        customData->setCustomDataElements ({});
}

void ProcessorSettingsManager::resetParametersExcept (std::set<int> const& kept)
{
    for (int i = 0; i < processor->getNumOfParameters(); ++i)
        if (processor->hasParameter (i) && excludedParameters.count (i) == 0 && kept.count (i) == 0)
            setExactlyAsGesture (i, std::nullopt);
}

bool ProcessorSettingsManager::importFromPresetFile (juce::File const& file, juce::String const& name, juce::String* failure)
{
    return importFromPresetPath (file.getFullPathName().toStdString(), name.isNotEmpty() ? name : nameWithoutExtension (file), failure);
}

bool ProcessorSettingsManager::importFromPresetPath (std::string const& pathBytes, juce::String const& name, juce::String* failure)
{
    juce::String reason;
    auto const refused = [&]
    {
        if (failure != nullptr)
            *failure = reason.isNotEmpty() ? reason : juce::translate ("it is not a preset of this plug-in, or it is damaged");
        return false;
    };

    try
    {
        // Paths are resolved by the caller; the working directory of the host is never changed.
        // Only a regular file is read: a FIFO would keep the host waiting for a writer.
        auto const bytes = velmo::XmlText::readRegularFile (pathBytes, reason);
        if (! bytes.has_value())
            return refused();

        // Parsed from its text alone: a document read from a file would load any other file
        // that its document type declaration names into the preset.
        auto const element = velmo::XmlText::parse (juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()));

        if (element == nullptr || ! loadPresetXml (element.get()))
            return refused();

        setCurrentPresetName (name, true);
        return true;
    }
    catch (std::exception const&)
    {
        return refused();
    }
}

bool ProcessorSettingsManager::importFromPresetFileWithUndo (juce::File const& file, juce::String* failure)
{
    auto before = takeSnapshot();

    if (! importFromPresetFile (file, {}, failure))
        return false;

    commitUndoSnapshot (std::move (before));
    return true;
}

bool ProcessorSettingsManager::exportToPresetFile (juce::File const& file, juce::String* failure)
{
    auto const xml = createPresetXml ({});
    if (xml == nullptr)
    {
        if (failure != nullptr)
            *failure = juce::translate ("the settings could not be put into a preset");
        return false;
    }

    // The text JUCE's own file writer makes of the element, written so that a failure has a reason.
    auto const text = xml->toString();
    auto const written = velmo::FileReplacement::write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (written.failed())
    {
        if (failure != nullptr)
            *failure = written.getErrorMessage();
        return false;
    }

    setCurrentPresetName (nameWithoutExtension (file), true);
    return true;
}

std::optional<double> ProcessorSettingsManager::parameterValueFromString (juce::String const& text)
{
    return parseNumber (text);
}

bool ProcessorSettingsManager::loadPresetXml (juce::XmlElement const* preset)
{
    try
    {
        if (preset == nullptr)
            return false;

        juce::XmlElement const* settings = nullptr;

        for (auto* child : preset->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase (parameterSettingsTag))
            {
                settings = child;
                break;
            }
        }

        if (settings == nullptr)
            return false;

        if (checkForLegacyPreset (preset))
        {
            processor->notifySettingsChanged();
            return true;
        }

        // Check and read everything before anything changes.
        auto const idText = settings->getStringAttribute ("processor-id");

        if (idText.isNotEmpty())
        {
            velmo::UUID id;

            if (! processorIdFromString (idText, id)
                || std::find (acceptedProcessorIds.begin(), acceptedProcessorIds.end(), id) == acceptedProcessorIds.end())
                return false;
        }

        std::vector<velmo::audio::ProcessorState::Value> values;

        for (auto* child : settings->getChildIterator())
        {
            if (! child->hasAttribute ("id"))
                continue;

            auto const id = parseDecimalInt (child->getStringAttribute ("id"));

            if (! id.has_value())
                return false;

            double value = 0.0;

            if (child->hasAttribute ("value"))
            {
                auto const parsed = parameterValueFromString (child->getStringAttribute ("value"));

                if (! parsed.has_value())
                    return false;

                value = *parsed;
            }

            if (*id >= 0 && processor->hasParameter (*id) && excludedParameters.count (*id) == 0)
                values.push_back ({ *id, toFloatInRange (value) });
        }

        auto* customData = getCustomData();
        bool hasBlocks = false;
        std::vector<velmo::audio::ProcessorDataElement> blocks;

        if (customData != nullptr)
        {
            for (auto* child : preset->getChildIterator())
            {
                if (! child->getTagName().equalsIgnoreCase (customDataTag))
                    continue;

                hasBlocks = true;

                for (auto* blockElement : child->getChildIterator())
                {
                    if (blockElement->isTextElement())
                        continue;

                    juce::MemoryBlock bytes;

                    if (blockElement->hasAttribute ("binaryData")
                        && ! decodeBlock (blockElement->getStringAttribute ("binaryData"), bytes))
                        return false;

                    blocks.emplace_back (blockElement->getTagName().toStdString(), bytes.getData(), (int) bytes.getSize());
                }

                break;
            }
        }

        // Apply. The parameters that the preset sets go straight to their value: passing through
        // their default on the way would raise their changed flags, and the engine would start its
        // early-reflection learning and its reverb-time estimate afresh although the preset holds
        // the same mode. Every other parameter is reset to its default, and custom data cleared.
        std::set<int> presetIndexes;
        for (auto const& v : values)
            presetIndexes.insert (v.index);

        resetParametersExcept (presetIndexes);

        if (customData != nullptr)
            customData->setCustomDataElements ({});

        auto const presetName = settings->getStringAttribute ("preset-name");

        if (presetName.isNotEmpty())
            setCurrentPresetName (presetName, true);

        for (auto const& v : values)
            setExactlyAsGesture (v.index, v.value);

        processor->notifySettingsChanged();

        if (hasBlocks)
            customData->setCustomDataElements (blocks);

        return true;
    }
    catch (std::exception const&)
    {
        return false;
    }
}

std::unique_ptr<juce::XmlElement> ProcessorSettingsManager::createPresetXml (juce::String const& name)
{
    auto preset = std::make_unique<juce::XmlElement> ("Preset");
    auto* settings = preset->createNewChildElement (parameterSettingsTag);

    for (int i = 0; i < processor->getNumOfParameters(); ++i)
    {
        if (! processor->hasParameter (i))
            continue;

        auto const description = processor->getParameterDescription (i);
        auto* parameter = settings->createNewChildElement ("Parameter");
        parameter->setAttribute ("id", i);
        parameter->setAttribute ("unit", juce::String::fromUTF8 (description.unit.c_str()));
        parameter->setAttribute ("value", (double) processor->getParameterValue (i));
        parameter->setAttribute ("name", juce::String::fromUTF8 (description.name.c_str()));
    }

    settings->setAttribute ("processor-id", processorIdToString (processor->getUniqueIdentifier()));

    if (name.isNotEmpty())
        settings->setAttribute ("preset-name", name);

    auto* customDataElement = preset->createNewChildElement (customDataTag);

    if (auto* customData = getCustomData())
    {
        std::vector<velmo::audio::ProcessorDataElement> blocks;

        if (customData->getCustomDataElements (blocks))
        {
            for (auto const& block : blocks)
            {
                auto const tag = juce::String::fromUTF8 (block.name.c_str());

                // A block whose name cannot be an XML tag could never be read back.
                if (! juce::XmlElement::isValidXmlName (tag))
                    continue;

                juce::MemoryBlock bytes;

                if (block.data != nullptr && block.data->getLength() > 0)
                    bytes.append (block.data->getData(), (size_t) block.data->getLength());

                customDataElement->createNewChildElement (tag)->setAttribute ("binaryData", bytes.toBase64Encoding());
            }
        }
    }

    return preset;
}

juce::String ProcessorSettingsManager::createPresetXmlText (juce::String const& name)
{
    return createPresetXml (name)->toString();
}

bool ProcessorSettingsManager::loadPresetXmlText (juce::String const& text)
{
    if (text.isEmpty())
        return false;

    auto const element = velmo::XmlText::parse (text);
    return element != nullptr && loadPresetXml (element.get());
}

bool ProcessorSettingsManager::loadPresetXmlTextWithUndo (juce::String const& text)
{
    auto before = takeSnapshot();

    if (! loadPresetXmlText (text))
        return false;

    commitUndoSnapshot (std::move (before));
    return true;
}

void ProcessorSettingsManager::searchForPresets (juce::String const& text, std::vector<std::tuple<juce::String, juce::String>>& results) const
{
    results.clear();

    for (auto const& entry : presets)
        if (entry.name.containsIgnoreCase (text))
            results.emplace_back (entry.name, entry.path);
}

//==============================================================================
juce::String ProcessorSettingsManager::processorIdToString (velmo::UUID const& id)
{
    auto text = juce::String::toHexString ((juce::int64) id.data1).paddedLeft ('0', 8)
                + "-" + juce::String::toHexString ((int) id.data2).paddedLeft ('0', 4)
                + "-" + juce::String::toHexString ((int) id.data3).paddedLeft ('0', 4)
                + "-";

    for (auto byte : id.data4)
        text << juce::String::toHexString ((int) byte).paddedLeft ('0', 2);

    return text;
}

bool ProcessorSettingsManager::processorIdFromString (juce::String const& text, velmo::UUID& id)
{
    // Exactly the written form: 8-4-4-16 lower-case hexadecimal digits, 35 characters with
    // dashes at 8, 13 and 18.
    if (text.length() != 35)
        return false;

    std::uint8_t digits[32] = {};
    int count = 0;

    for (int i = 0; i < 35; ++i)
    {
        auto const c = text[i];

        if (i == 8 || i == 13 || i == 18)
        {
            if (c != '-')
                return false;

            continue;
        }

        if (c >= '0' && c <= '9')
            digits[count++] = (std::uint8_t) (c - '0');
        else if (c >= 'a' && c <= 'f')
            digits[count++] = (std::uint8_t) (c - 'a' + 10);
        else
            return false;
    }

    auto field = [&digits] (int first, int numDigits)
    {
        std::uint32_t value = 0;

        for (int i = 0; i < numDigits; ++i)
            value = (value << 4) | digits[first + i];

        return value;
    };

    velmo::UUID result;
    result.data1 = field (0, 8);
    result.data2 = (std::uint16_t) field (8, 4);
    result.data3 = (std::uint16_t) field (12, 4);

    for (int k = 0; k < 8; ++k)
        result.data4[k] = (std::uint8_t) field (16 + 2 * k, 2);

    id = result;
    return true;
}

} // namespace velmo
