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
    auto const [data, size] = withoutByteOrderMark (bytes);

    // This also refuses a document type, which JUCE, parsing the file through a file source,
    // would follow to another file (or to a FIFO that never ends).
    if (! XmlText::isSafeToParse (data, size))
        return Reading::unreadable;

    auto const xml = XmlText::parse (juce::String::fromUTF8 (data, (int) size));
    if (xml != nullptr && XmlText::hasMixedContent (*xml))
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

/** A size at least that of the text JUCE's writer makes of values, to find out why it failed. */
size_t estimateWrittenSize (juce::StringPairArray const& values)
{
    constexpr size_t framing = 256;          // the XML declaration and the document element
    constexpr size_t perValue = 64;          // an element's tag, name attribute and indentation
    constexpr size_t escaping = 6;           // an escaped character takes at most six bytes ("&quot;")
    size_t size = framing;
    for (int i = 0; i < values.size(); ++i)
        size += perValue + escaping * (values.getAllKeys()[i].getNumBytesAsUTF8() + values.getAllValues()[i].getNumBytesAsUTF8());
    return size;
}

/** Moves a file that is not read out of the way, to the first free name of "<name>.unreadable",
    "<name>.unreadable-2", "<name>.unreadable-3" … beside it, so that a file set aside before is
    never replaced. Renamed in place (a FIFO or a symbolic link is moved as it is, never read).
    A failure gives the system's reason.
*/
juce::Result setAside (juce::File const& file)
{
    for (int number = 1; number <= 1000; ++number)
    {
        auto const aside = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                + (number > 1 ? "-" + juce::String (number) : juce::String()));
        if (aside.exists() || aside.isSymbolicLink())
            continue;

        if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
            return juce::Result::ok();
        return juce::Result::fail (std::strerror (errno));
    }
    return juce::Result::fail (std::strerror (EEXIST));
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
      unsavable (std::move (unsavableReason))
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

    auto const result = SettingsFile::writeValues (target, saveOptions, values);
    if (result.wasOk())
        setNeedsToBeSaved (false);
    return result;
}

juce::Result SettingsProperties::writeIfNeeded()
{
    return needsToBeSaved() ? write() : juce::Result::ok();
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
        juce::Logger::writeToLog ("The settings could not be saved in " + target.getParentDirectory().getFullPathName()
                                  + ": " + result.getErrorMessage());
}

void SettingsProperties::SaveTimer::timerCallback()
{
    stopTimer();
    owner.reportFailure (owner.writeIfNeeded());
}

//==================================================================================================
juce::Result SettingsFile::writeValues (juce::File const& file, juce::PropertiesFile::Options const& options,
                                        juce::StringPairArray const& values)
{
    FileReplacement replacement (file);
    if (auto const prepared = replacement.prepare(); prepared.failed())
        return prepared;

    {
        auto writerOptions = options;
        writerOptions.doNotSave = false;
        writerOptions.millisecondsBeforeSaving = -1;
        juce::PropertiesFile writer (replacement.getTemporaryFile(), writerOptions);
        writer.getAllProperties().addArray (values);

        // JUCE's writer tells only whether it managed: the reason is found by writing as much.
        if (! writer.save())
        {
            auto const reason = replacement.findWriteFailure (estimateWrittenSize (values));
            return juce::Result::fail (reason.isNotEmpty() ? reason : juce::translate ("the file could not be written"));
        }
    }

    return replacement.commit();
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
    std::optional<juce::StringPairArray> valuesReadHere;
    auto readFrom = file;
    auto unsavable = juce::Result::ok();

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
            auto const setAsideResult = setAside (file);
            readFrom = juce::File();
            if (setAsideResult.failed())
                unsavable = setAsideResult;
        }
    }

    auto settings = std::make_unique<SettingsProperties> (file, readFrom, options, unsavable);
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
