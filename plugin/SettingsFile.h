#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <list>
#include <memory>
#include <string>
#include <tuple>

namespace velmo
{
class PropertyContainer;

/** The per-user settings file shared by every instance of the product.

    It is a JUCE properties file in XML, Velmo/<settings name>.prop in the user's configuration
    folder ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config), holding the user-interface language ("UI-Language") and, as XML
    elements, the persistent properties of the editor ("<name>-Settings", element "UI-SETTINGS")
    and of the processor ("<name>-Processor-Settings", element "PROCESSOR-SETTINGS"). JUCE saves
    it 3 seconds after a change and again when it is destroyed with unsaved changes.

    Threading: message thread only (construction and destruction of the plug-in and its editor);
    JUCE's save timer runs there too.
*/
class SettingsFile
{
public:
    /** (property id, element name) pairs of the properties an owner keeps in the file. */
    using PropertyList = std::list<std::tuple<int, std::string>>;

    /** The options the file is opened with; the application name is the settings name. */
    static juce::PropertiesFile::Options getOptions (juce::String const& settingsName);

    /** Where the file lies: the user's application data folder, "Velmo", settings name + ".prop". */
    static juce::File getFile (juce::String const& settingsName);

    /** Opens (or starts) the file of a settings name. A missing or unreadable file gives empty
        settings.
    */
    static std::unique_ptr<juce::PropertiesFile> open (juce::String const& settingsName);

    /** Opens (or starts) a JUCE properties file in XML at file with the given options, as open()
        does: a file JUCE could not read safely (it would hang, overflow the stack, read other
        files or crash) or that is not a regular file (a FIFO would block the opening for ever) is
        kept beside as "<name>.unreadable" ("<name>.unreadable-2", "-3" … when that exists, so
        none is replaced) and the settings start empty, and a value that JUCE could not parse
        safely is dropped. A valid file whose document element's start tag runs on past the 8 KB
        in which JUCE looks for it is read here and rewritten in JUCE's own format, values kept.
        Used for the Standalone program's own settings file too.
    */
    static std::unique_ptr<juce::PropertiesFile> open (juce::File file, juce::PropertiesFile::Options const& options);

    /** The key of an owner's element: the processor name with every blank as "-", then the suffix
        ("-Settings" or "-Processor-Settings").
    */
    static juce::String getKey (juce::String const& processorName, juce::String const& suffix);

    /** Builds an element named elementName with one child per listed property that the owner
        holds (tag: the name, attribute "val": the value's text form), in list order, and stores it
        under key.
    */
    static void store (juce::PropertySet& settings, PropertyContainer const& owner, PropertyList const& list,
                       juce::String const& elementName, juce::String const& key);

    /** Applies the element stored under key to the owner: each child whose tag is a listed name
        (exactly; for a name listed twice the later id counts) and whose id the owner holds has its
        "val" text parsed into the owner's value (keeping its type), after which the owner and its
        listeners are told. A child that cannot be parsed is skipped; the others still apply.
        A missing key or a value that is not XML changes nothing.
    */
    static void restore (juce::PropertySet const& settings, PropertyContainer& owner, PropertyList const& list,
                         juce::String const& key);
};

} // namespace velmo
