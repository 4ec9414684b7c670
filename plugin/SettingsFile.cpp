#include "plugin/SettingsFile.h"

#include "framework/model/PropertyContainer.h"
#include "framework/state/XmlText.h"
#include "framework/model/ProductNames.h"
#include "plugin/PluginFolders.h"

#include <map>

namespace velmo
{
namespace
{
/** Whether JUCE's properties file can load the file without hanging, reading past its end,
    overflowing the stack, reading other files or crashing: checked on the bytes as JUCE reads them
    (a UTF-8 byte-order mark skipped).
*/
bool isSafeForJuce (juce::File const& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;

    auto const* data = static_cast<char const*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    // This also refuses a document type, which JUCE, parsing the file through a file source,
    // would follow to another file (or to a FIFO that never ends).
    if (! XmlText::isSafeToParse (data, size))
        return false;

    auto const xml = XmlText::parse (juce::String::fromUTF8 (data, (int) size));
    return xml == nullptr || ! XmlText::hasMixedContent (*xml);
}
} // namespace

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

std::unique_ptr<juce::PropertiesFile> SettingsFile::open (juce::String const& settingsName)
{
    return open (getFile (settingsName), getOptions (settingsName));
}

std::unique_ptr<juce::PropertiesFile> SettingsFile::open (juce::File file, juce::PropertiesFile::Options const& options)
{
    // JUCE's XML parser can loop for ever, read past the end or overflow the stack on a file that
    // is not ours, JUCE's properties file crashes on mixed content (see XmlText), and a document
    // type would make JUCE read other files: such a file is kept beside as
    // "<name>.unreadable" and the settings start empty, so the next load starts clean. The
    // file's own bytes are checked; JUCE then reads the same file.
    if (file.existsAsFile() && ! isSafeForJuce (file))
    {
        if (! file.moveFileTo (file.getSiblingFile (file.getFileName() + ".unreadable")))
            file = juce::File::createTempFile (file.getFileExtension());   // never parse it; these settings are not kept
    }

    auto settings = std::make_unique<juce::PropertiesFile> (file, options);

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
