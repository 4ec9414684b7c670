#include "plugin/SettingsFile.h"

#include "framework/model/PropertyContainer.h"
#include "framework/state/FileReplacement.h"
#include "framework/state/XmlText.h"
#include "framework/model/ProductNames.h"
#include "plugin/PluginFolders.h"

#include <map>
#include <optional>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmo
{
namespace
{
/** How JUCE's properties file would fare with a file. */
enum class Reading
{
    safe,               ///< JUCE reads it as it is
    startTagPastCheck,  ///< JUCE's first look at the document element would stop at a cut: read here
    unreadable          ///< set aside
};

/** A file's text as JUCE's parser takes it: the bytes after a UTF-8 byte-order mark. */
std::pair<char const*, size_t> withoutByteOrderMark (juce::MemoryBlock const& bytes)
{
    auto const* data = static_cast<char const*> (bytes.getData());
    auto const size = bytes.getSize();
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        return { data + 3, size - 3 };
    return { data, size };
}

/** Checks a file on the bytes as JUCE reads them (a UTF-8 byte-order mark skipped): JUCE's
    properties file must not hang, read past its end, overflow the stack, read other files or crash
    on it, and must read the values the file holds.
*/
Reading checkForJuce (juce::MemoryBlock const& bytes)
{
    // A file of no bytes at all holds no settings: nothing is lost when it is written anew.
    if (bytes.getSize() == 0)
        return Reading::safe;

    auto const [data, size] = withoutByteOrderMark (bytes);

    // This also refuses a document type, which JUCE, parsing the file through a file source,
    // would follow to another file (or to a FIFO that never ends).
    if (! XmlText::isSafeToParse (data, size))
        return Reading::unreadable;

    // Text that is not a properties document (a file cut in the middle, another program's text)
    // would be read as no settings at all and then overwritten with defaults: it is kept.
    auto const xml = XmlText::parse (juce::String::fromUTF8 (data, (int) size));
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES") || XmlText::hasMixedContent (*xml))
        return Reading::unreadable;

    return XmlText::isStartTagWithinTagCheck (bytes.getData(), bytes.getSize()) ? Reading::safe
                                                                                : Reading::startTagPastCheck;
}

/** The values of a JUCE properties file in XML, read from its whole text as JUCE's properties
    file reads them (a value held as an element comes back as that element's one-line text);
    nothing when the text is not one. A value that could hang the parser is left out (see open).
*/
std::optional<juce::StringPairArray> readValues (juce::MemoryBlock const& bytes, bool ignoreCaseOfKeys)
{
    auto const [data, size] = withoutByteOrderMark (bytes);
    auto const xml = XmlText::parse (juce::String::fromUTF8 (data, (int) size));
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return std::nullopt;

    juce::StringPairArray values (ignoreCaseOfKeys);
    for (auto* element : xml->getChildWithTagNameIterator ("VALUE"))
    {
        auto const name = element->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        auto const* child = element->getFirstChildElement();
        auto const value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : element->getStringAttribute ("val");
        if (XmlText::isSafeToParse (value))
            values.set (name, value);
    }
    return values;
}

/** The file's text as JUCE's properties file writes it in XML: a value that holds XML is stored
    as that element, any other as the attribute "val".
*/
juce::MemoryBlock makeText (juce::StringPairArray const& values)
{
    juce::XmlElement document ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", values.getAllKeys()[i]);

        if (auto child = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", values.getAllValues()[i]);
    }

    juce::MemoryOutputStream text;
    document.writeTo (text, {});
    return text.getMemoryBlock();
}

/** The properties of an element such as "UI-SETTINGS" (no attributes of its own, one child per
    property, each with nothing but its "val" attribute), by name; nothing for any other value.
*/
std::optional<std::map<juce::String, juce::String>> readProperties (juce::XmlElement const& element)
{
    if (element.getNumAttributes() != 0 || element.getFirstChildElement() == nullptr)
        return std::nullopt;

    std::map<juce::String, juce::String> properties;
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement() || child->getFirstChildElement() != nullptr || child->getNumAttributes() != 1
            || ! child->hasAttribute ("val") || ! properties.emplace (child->getTagName(), child->getStringAttribute ("val")).second)
            return std::nullopt;
    }
    return properties;
}

/** An element of properties as the file should hold it after a save: the file's element (onDisk)
    with the properties that this instance changed (from before to now) applied. Nothing when the
    three are not elements of properties of one name: the whole value is this instance's then.
*/
std::optional<juce::String> mergeProperties (juce::String const& before, juce::String const& now, juce::String const& onDisk)
{
    auto const beforeXml = XmlText::parse (before);
    auto const nowXml = XmlText::parse (now);
    auto diskXml = XmlText::parse (onDisk);
    if (beforeXml == nullptr || nowXml == nullptr || diskXml == nullptr || ! nowXml->hasTagName (beforeXml->getTagName())
        || ! diskXml->hasTagName (nowXml->getTagName()))
        return std::nullopt;

    auto const beforeProperties = readProperties (*beforeXml);
    auto const nowProperties = readProperties (*nowXml);
    if (! beforeProperties.has_value() || ! nowProperties.has_value() || ! readProperties (*diskXml).has_value())
        return std::nullopt;

    for (auto const& [name, value] : *nowProperties)
    {
        auto const old = beforeProperties->find (name);
        if (old != beforeProperties->end() && old->second == value)
            continue;

        if (auto* child = diskXml->getChildByName (name))
            child->setAttribute ("val", value);
        else
            diskXml->createNewChildElement (name)->setAttribute ("val", value);
    }
    for (auto const& [name, value] : *beforeProperties)
        if (nowProperties->count (name) == 0)
            if (auto* child = diskXml->getChildByName (name))
                diskXml->removeChildElement (child, true);

    return diskXml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** Holds an advisory lock on a folder (flock on the folder itself, so no file is made for it)
    while the settings in it are read, merged and replaced: another save, in this process or in
    another, waits. Where the file system has no such locks, or a holder does not let go within
    ten seconds (a stopped process), the save goes on without it rather than hang the caller.
*/
class FolderLock
{
public:
    explicit FolderLock (juce::File const& folder)
        : handle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (handle < 0)
            return;

        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            juce::Thread::sleep (10);
        }
    }

    ~FolderLock()
    {
        if (handle >= 0)
            ::close (handle);   // lets go of the lock
    }

private:
    int handle;

    JUCE_DECLARE_NON_COPYABLE (FolderLock)
};

/** Moves a file that is not read out of the way, to the first free name of "<name>.unreadable",
    "<name>.unreadable-2", "<name>.unreadable-3" … beside it, so that a file set aside before is
    never replaced. Renamed in place (a FIFO or a symbolic link is moved as it is, never read).
    The move is said in one line on standard error (JUCE's log), naming the file kept. A failure
    gives the system's reason.
*/
juce::Result setAside (juce::File const& file, juce::File& kept)
{
    for (int number = 1; number <= 1000; ++number)
    {
        auto const aside = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                + (number > 1 ? "-" + juce::String (number) : juce::String()));
        if (aside.exists() || aside.isSymbolicLink())
            continue;

        if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            return juce::Result::fail (std::strerror (errno));

        kept = aside;
        juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " could not be read: it is kept as "
                                  + aside.getFullPathName() + ".");
        return juce::Result::ok();
    }
    return juce::Result::fail (std::strerror (EEXIST));
}

/** What a settings file holds now, for a save to write its changes onto: no values when it is
    missing or empty. A file that is not a settings file (damaged, not a regular file) is set aside
    first, as at the start; when it cannot be, the save fails with that reason and the file stays.
*/
juce::Result readCurrentValues (juce::File const& file, bool ignoreCaseOfKeys, juce::StringPairArray& values, juce::File& kept)
{
    values = juce::StringPairArray (ignoreCaseOfKeys);
    if (! file.existsAsFile())
        return juce::Result::ok();

    auto const bytes = XmlText::readRegularFile (file);
    auto const reading = bytes.has_value() ? checkForJuce (*bytes) : Reading::unreadable;
    if (reading != Reading::unreadable)
    {
        if (bytes->getSize() == 0)
            return juce::Result::ok();
        if (auto read = readValues (*bytes, ignoreCaseOfKeys))
        {
            values = *read;
            return juce::Result::ok();
        }
    }
    return setAside (file, kept);
}
} // namespace

//==================================================================================================
SettingsProperties::SettingsProperties (juce::File targetToUse, juce::File const& readFrom,
                                        juce::PropertiesFile::Options const& options, juce::Result unsavableReason)
    : juce::PropertiesFile (readFrom, [options]
                            {
                                // JUCE neither saves by itself nor when destroyed: saving is done here.
                                auto own = options;
                                own.doNotSave = true;
                                own.millisecondsBeforeSaving = -1;
                                return own;
                            }()),
      target (std::move (targetToUse)),
      saveOptions (options),
      unsavable (std::move (unsavableReason)),
      saved (getAllProperties())
{
}

SettingsProperties::~SettingsProperties()
{
    saveTimer.stopTimer();
    reportFailure (writeIfNeeded());
}

juce::Result SettingsProperties::write()
{
    saveTimer.stopTimer();

    if (unsavable.failed())
        return unsavable;

    juce::StringPairArray values;
    {
        juce::ScopedLock const lock (getLock());
        values = getAllProperties();
    }

    // Other instances, in this process or in others, save the same file: only what this one
    // changed is written, onto what the file holds now, and no other save runs in between.
    auto const folder = target.getParentDirectory();
    if (auto const made = FileReplacement::makeFolder (folder); made.failed())
        return made;

    FolderLock const lock (folder);

    juce::StringPairArray merged;
    if (auto const read = readCurrentValues (target, saveOptions.ignoreCaseOfKeyNames, merged, setAsideFile); read.failed())
        return read;

    auto const& keys = values.getAllKeys();
    for (int i = 0; i < keys.size(); ++i)
    {
        auto const& value = values.getAllValues()[i];
        auto const wasSaved = saved.containsKey (keys[i]);
        if (wasSaved && saved[keys[i]] == value)
            continue;

        // An element of properties (the editor's size and tooltips): only the properties this
        // instance changed, so that one instance's size and another's tooltips both stay.
        auto const mergedElement = wasSaved && merged.containsKey (keys[i])
                                       ? mergeProperties (saved[keys[i]], value, merged[keys[i]])
                                       : std::optional<juce::String>();
        merged.set (keys[i], mergedElement.value_or (value));
    }

    for (auto const& key : saved.getAllKeys())
        if (! values.containsKey (key))
            merged.remove (juce::StringRef (key));

    auto const result = SettingsFile::writeValues (target, saveOptions, merged);
    if (result.wasOk())
    {
        saved = values;
        setNeedsToBeSaved (false);
    }
    return result;
}

juce::Result SettingsProperties::writeIfNeeded()
{
    if (! needsToBeSaved())
        return juce::Result::ok();

    // Changed and changed back: nothing of this instance's to write.
    if (! hasChanges())
    {
        setNeedsToBeSaved (false);
        return juce::Result::ok();
    }
    return write();
}

bool SettingsProperties::hasChanges()
{
    juce::ScopedLock const lock (getLock());
    auto const& values = getAllProperties();
    if (values.size() != saved.size())
        return true;

    for (int i = 0; i < values.size(); ++i)
    {
        auto const& key = values.getAllKeys()[i];
        if (! saved.containsKey (key) || saved[key] != values.getAllValues()[i])
            return true;
    }
    return false;
}

juce::File SettingsProperties::getFolderToName() const
{
    // The save makes the missing folders: the first one that exists is the one that refused.
    auto folder = target.getParentDirectory();
    while (! folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

void SettingsProperties::propertyChanged()
{
    juce::PropertiesFile::propertyChanged();   // tells the change listeners and marks the change

    if (saveOptions.millisecondsBeforeSaving > 0)
        saveTimer.startTimer (saveOptions.millisecondsBeforeSaving);
    else if (saveOptions.millisecondsBeforeSaving == 0)
        reportFailure (writeIfNeeded());
}

void SettingsProperties::reportFailure (juce::Result const& result)
{
    if (result.wasOk())
        return;

    if (onSaveFailed)
        onSaveFailed (result);
    else
        juce::Logger::writeToLog ("The settings could not be saved in " + getFolderToName().getFullPathName()
                                  + ": " + result.getErrorMessage());
}

void SettingsProperties::SaveTimer::timerCallback()
{
    stopTimer();
    owner.reportFailure (owner.writeIfNeeded());
}

//==================================================================================================
juce::Result SettingsFile::writeValues (juce::File const& file, juce::PropertiesFile::Options const&,
                                        juce::StringPairArray const& values)
{
    // Written straight into the one temporary file that is renamed over the file, so that a save
    // killed half-way leaves only that (removed at a later start), and a failure has its reason.
    auto const text = makeText (values);
    return FileReplacement::write (file, text.getData(), text.getSize());
}

juce::PropertiesFile::Options SettingsFile::getOptions (juce::String const& settingsName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = settingsName;
    options.filenameSuffix = "prop";
    options.folderName = ProductNames::companyFolderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;   // JUCE's own save delay after the last change
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File SettingsFile::getFile (juce::String const& settingsName)
{
    // JUCE would put a per-user file straight into the home folder on Linux, and its own
    // configuration folder ignores XDG_CONFIG_HOME: settings belong under the user's
    // configuration folder.
    return PluginFolders::getUserConfigurationFolder()
        .getChildFile (ProductNames::companyFolderName)
        .getChildFile (settingsName + ".prop");
}

std::unique_ptr<SettingsProperties> SettingsFile::open (juce::String const& settingsName)
{
    return open (getFile (settingsName), getOptions (settingsName));
}

std::unique_ptr<SettingsProperties> SettingsFile::open (juce::File file, juce::PropertiesFile::Options const& options)
{
    // JUCE's XML parser can loop for ever, read past the end or overflow the stack on a file that
    // is not ours, JUCE's properties file crashes on mixed content (see XmlText), a document type
    // would make JUCE read other files, and opening a FIFO waits for a writer for ever: such a
    // file is kept beside as "<name>.unreadable" (numbered when that exists) and the settings
    // start empty, so the next load starts clean. The file's own bytes are checked; JUCE then
    // reads the same file.

    // What saves killed half-way left beside the file (a save running now is not touched).
    FileReplacement::removeLeftTemporaries (file);

    std::optional<juce::StringPairArray> valuesReadHere;
    auto readFrom = file;
    auto unsavable = juce::Result::ok();
    juce::File kept;

    if (file.existsAsFile())
    {
        auto const bytes = XmlText::readRegularFile (file);
        auto reading = bytes.has_value() ? checkForJuce (*bytes) : Reading::unreadable;

        // JUCE looks at the document element's start tag in the file's first 8 KB alone: a valid
        // file whose start tag runs on past that is read here instead, and rewritten in JUCE's own
        // format (as JUCE's next save would write it) so that JUCE then reads the same values.
        if (reading == Reading::startTagPastCheck)
        {
            valuesReadHere = readValues (*bytes, options.ignoreCaseOfKeyNames);
            if (! valuesReadHere.has_value())
            {
                reading = Reading::unreadable;   // not a properties file: JUCE would load nothing
            }
            else if (auto const rewritten = writeValues (file, options, *valuesReadHere); rewritten.wasOk())
            {
                valuesReadHere.reset();
            }
            else
            {
                readFrom = juce::File();   // read here; these settings cannot be kept
                unsavable = rewritten;
            }
        }

        if (reading == Reading::unreadable)
        {
            // Never parsed; when it cannot be moved aside, it is not replaced either.
            auto const setAsideResult = setAside (file, kept);
            readFrom = juce::File();
            if (setAsideResult.failed())
                unsavable = setAsideResult;
        }
    }

    auto settings = std::make_unique<SettingsProperties> (file, readFrom, options, unsavable);
    settings->setAsideFile = kept;
    if (valuesReadHere.has_value())
        settings->getAllProperties().addArray (*valuesReadHere);

    // Values are parsed as XML again when read as XML and whenever the file is saved; a value
    // that could hang the parser cannot be one this system wrote, so it is dropped.
    auto const keys = settings->getAllProperties().getAllKeys();
    for (auto const& key : keys)
        if (! XmlText::isSafeToParse (settings->getValue (key)))
            settings->removeValue (key);

    return settings;
}

juce::String SettingsFile::getKey (juce::String const& processorName, juce::String const& suffix)
{
    return processorName.replaceCharacter (' ', '-') + suffix;
}

void SettingsFile::store (juce::PropertySet& settings, PropertyContainer const& owner, PropertyList const& list,
                          juce::String const& elementName, juce::String const& key)
{
    juce::XmlElement element (elementName);

    for (auto const& [id, name] : list)
    {
        if (! owner.hasProperty (id) || ! juce::XmlElement::isValidXmlName (juce::String::fromUTF8 (name.c_str())))
            continue;

        auto* child = element.createNewChildElement (juce::String::fromUTF8 (name.c_str()));
        child->setAttribute ("val", juce::String::fromUTF8 (owner.getProperty (id).toString().c_str()));
    }

    settings.setValue (key, &element);
}

void SettingsFile::restore (juce::PropertySet const& settings, PropertyContainer& owner, PropertyList const& list,
                            juce::String const& key)
{
    auto const xml = XmlText::parse (settings.getValue (key));
    if (xml == nullptr)
        return;

    std::map<std::string, int> ids;
    for (auto const& [id, name] : list)
        ids[name] = id;   // a name listed twice: the later id counts

    for (auto* child : xml->getChildIterator())
    {
        auto const found = ids.find (child->getTagName().toStdString());
        if (found == ids.end() || ! owner.hasProperty (found->second))
            continue;

        try
        {
            // Parsing into the stored value keeps its type; a text that is not a value of that
            // type throws and leaves it unchanged.
            owner.getProperty (found->second).fromString (child->getStringAttribute ("val").toStdString());
            owner.notifyPropertyChange (found->second);
        }
        catch (std::exception const&)
        {
        }
    }
}

} // namespace velmo
