#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <tuple>

namespace velmo
{
class PropertyContainer;

/** The settings as a JUCE properties file whose saves are the product's own: the text is JUCE's
    XML properties format, and the file is replaced through FileReplacement, so that it keeps its
    permission bits (a file of mode 600 stays 600) and group, nothing is left behind when the save
    fails, and a failure comes with the system's reason. JUCE's own saves (its save timer and its
    destructor) are switched off; this class saves on the same occasions, with the delay of the
    options, when something changed and when it is destroyed.

    Several instances, in one process or in several, share the file: a save writes only the keys
    this object changed (set, changed or removed since it was read or last saved; in an element
    of properties such as "UI-SETTINGS", only the properties it changed) onto what the file holds
    at that moment, read, merged and replaced under a lock on the file's folder, so
    that no instance undoes another's choice. A save waits about a second for another holder of
    that lock to let go; when it does not, the save fails, writes nothing and keeps its changes
    for the next save. A file found damaged then is set aside as at the start, and everything this
    instance holds is written; a file that cannot be read then (no free descriptor, an I/O error)
    fails the save and stays as it is. A settings file that is a symbolic link stays one: the file
    it leads to is replaced.

    A save of its own that fails (the delayed one and the last one) is reported to onSaveFailed
    with the reason, or, when that is not set, written to JUCE's log (standard error on Linux).

    Threading: message thread only, as juce::PropertiesFile.
*/
class SettingsProperties : public juce::PropertiesFile
{
public:
    /** @param target     the file the settings are saved to
        @param readFrom   the file the settings are read from at first: the target, or an empty
                          File when they start empty
        @param options    the options; their save delay is kept here
        @param unsavable  why the settings can never be saved in this run (ok when they can)
    */
    SettingsProperties (juce::File target, juce::File const& readFrom, juce::PropertiesFile::Options const& options,
                        juce::Result unsavable);

    /** Saves what changed. */
    ~SettingsProperties() override;

    /** Saves the settings now: a failure gives the system's reason ("Permission denied" …). */
    juce::Result write();

    /** Saves the settings when something changed since the last save. */
    juce::Result writeIfNeeded();

    /** write(), as JUCE's save() answers: true when saved. Hides JUCE's own save. */
    bool save()             { return write().wasOk(); }

    /** writeIfNeeded(), as JUCE's saveIfNeeded() answers. Hides JUCE's own. */
    bool saveIfNeeded()     { return writeIfNeeded().wasOk(); }

    /** The file the settings are saved to. */
    juce::File const& getTarget() const noexcept   { return target; }

    /** The folder to name when a save fails: the settings' folder, or, when that is missing, the
        nearest folder above it that exists (the one where making it was refused).
    */
    juce::File getFolderToName() const;

    /** Where a settings file that could not be read was kept ("….unreadable"), when it was set
        aside as these settings were opened or saved; an empty File otherwise.
    */
    juce::File const& getSetAsideFile() const noexcept   { return setAsideFile; }

    /** Told of every save that fails after a change (the delayed saves and the last one), with the
        reason.
    */
    std::function<void (juce::Result const&)> onSaveFailed;

    /** Tells of a save that failed as this object's own saves are told: to onSaveFailed, or, when
        that is not set, in one line of JUCE's log. Nothing for a save that succeeded.
    */
    void reportFailure (juce::Result const& result);

protected:
    /** @internal */
    void propertyChanged() override;

private:
    struct SaveTimer : juce::Timer
    {
        explicit SaveTimer (SettingsProperties& ownerToUse) : owner (ownerToUse) {}
        void timerCallback() override;
        SettingsProperties& owner;
    };

    bool hasChanges();

    friend class SettingsFile;

    juce::File target;
    juce::PropertiesFile::Options saveOptions;
    juce::Result unsavable;
    juce::StringPairArray saved;   ///< the values as read or last saved: what differs is this instance's change
    juce::File setAsideFile;
    SaveTimer saveTimer { *this };
};

/** The per-user settings file shared by every instance of the product.

    It is a JUCE properties file in XML, Velmo/<settings name>.prop in the user's configuration
    folder ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config), holding the user-interface language ("UI-Language") and, as XML
    elements, the persistent properties of the editor ("<name>-Settings", element "UI-SETTINGS")
    and of the processor ("<name>-Processor-Settings", element "PROCESSOR-SETTINGS"). It is saved
    (SettingsProperties) 3 seconds after a change and again when it is destroyed with unsaved
    changes; a language chosen in Preferences is saved at once.

    Threading: message thread only (construction and destruction of the plug-in and its editor);
    the save timer runs there too.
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
    static std::unique_ptr<SettingsProperties> open (juce::String const& settingsName);

    /** Opens (or starts) a JUCE properties file in XML at file with the given options, as open()
        does: a file JUCE could not read safely (it would hang, overflow the stack, read other
        files or crash) or that is not a regular file (a FIFO would block the opening for ever) is
        kept beside as "<name>.unreadable" ("<name>.unreadable-2", "-3" … when that exists, so
        none is replaced) and the settings start empty, and a value that JUCE could not parse
        safely is dropped. A valid file whose document element's start tag runs on past the 8 KB
        in which JUCE looks for it is read here and rewritten in JUCE's own format, values kept.
        Used for the Standalone program's own settings file too.

        Text that is not a JUCE properties document (a file cut in the middle) is set aside the
        same way; a file of 0 bytes holds no settings and stays. A set-aside is said in one line on
        standard error (getSetAsideFile() names the file kept). Temporary files that saves killed
        half-way left beside the file are removed (FileReplacement::removeLeftTemporaries).

        When a file JUCE could not read cannot be set aside, or one read here cannot be rewritten
        (a folder that cannot be written), the settings are not saved in this run: saving them
        fails with that reason, and nothing is written anywhere else. A file that cannot be read
        at all (no free descriptor, an I/O error) is no sign of damage: it stays as it is, said in
        one line, and the settings start empty (a save writes only their changes onto it).

        The values are read here in one pass, in time that grows with the file's size alone.
    */
    static std::unique_ptr<SettingsProperties> open (juce::File file, juce::PropertiesFile::Options const& options);

    /** Writes values as the whole file, in JUCE's own XML properties format, replacing the file
        in one step (readers see the old file or the new one) and keeping its permission bits and
        group. The result holds the system's reason when it fails; nothing is left behind then.
    */
    static juce::Result writeValues (juce::File const& file, juce::PropertiesFile::Options const& options,
                                     juce::StringPairArray const& values);

    /** The text that tells the user, in a box, of settings files set aside at a start (one, or
        the Standalone's and the plug-in's both), before the list of the files kept.
    */
    static juce::String getSetAsideMessage (juce::String const& programName, int numFiles);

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
