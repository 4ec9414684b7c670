#include "plugin/SettingsFile.h"

#include "framework/model/PropertyContainer.h"
#include "framework/state/FileReplacement.h"
#include "framework/state/XmlText.h"
#include "framework/model/ProductNames.h"
#include "plugin/PluginFolders.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo
{
namespace
{
/** Settings values in the order a file holds them, found by key without walking them all (a
    file may hold very many keys: looking each one up in a juce::StringPairArray made reading
    such a file take time that grew with the square of its size). A key set again keeps its
    place and takes the new value, as in a juce::StringPairArray.
*/
class OrderedValues
{
public:
    explicit OrderedValues (bool ignoreCaseOfKeysToUse) : ignoreCaseOfKeys (ignoreCaseOfKeysToUse) {}

    OrderedValues (juce::StringPairArray const& values)
        : ignoreCaseOfKeys (values.getIgnoresCase())
    {
        for (int i = 0; i < values.size(); ++i)
            set (values.getAllKeys()[i], values.getAllValues()[i]);
    }

    void set (juce::String const& key, juce::String const& value)
    {
        auto const [found, isNew] = index.emplace (normalise (key), entries.size());
        if (isNew)
            entries.emplace_back (std::pair { key, value });
        else
            entries[found->second] = std::pair { key, value };
    }

    void remove (juce::String const& key)
    {
        if (auto const found = index.find (normalise (key)); found != index.end())
        {
            entries[found->second].reset();
            index.erase (found);
        }
    }

    /** The value of key, or null. */
    juce::String const* find (juce::String const& key) const
    {
        auto const found = index.find (normalise (key));
        return found != index.end() ? &entries[found->second]->second : nullptr;
    }

    size_t size() const noexcept { return index.size(); }

    /** Calls function (key, value) for each value, in order. */
    template <typename Function>
    void forEach (Function&& function) const
    {
        for (auto const& entry : entries)
            if (entry.has_value())
                function (entry->first, entry->second);
    }

    /** The values for a juce::PropertySet, added in one pass. */
    std::map<juce::String, juce::String> toMap() const
    {
        std::map<juce::String, juce::String> map;
        forEach ([&map] (auto const& key, auto const& value) { map.insert_or_assign (key, value); });
        return map;
    }

private:
    juce::String normalise (juce::String const& key) const { return ignoreCaseOfKeys ? key.toLowerCase() : key; }

    bool ignoreCaseOfKeys;
    std::vector<std::optional<std::pair<juce::String, juce::String>>> entries;
    std::unordered_map<juce::String, size_t> index;
};

/** The values of a JUCE properties file in XML, read from its whole text as JUCE's properties
    file reads them (a value held as an element comes back as that element's one-line text); a
    value that could hang the parser is left out (see open).
*/
OrderedValues readValues (juce::XmlElement const& document, bool ignoreCaseOfKeys)
{
    OrderedValues values (ignoreCaseOfKeys);
    for (auto* element : document.getChildWithTagNameIterator ("VALUE"))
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

/** What a settings file holds, as far as it can be read safely. */
struct Reading
{
    enum class Kind
    {
        missing,            ///< no file (or a file of 0 bytes, which holds no settings)
        values,             ///< a properties document JUCE reads as it is
        startTagPastCheck,  ///< a properties document whose start tag JUCE's first look would cut
        unreadable,         ///< text that does not parse as one, or not a regular file: set aside
        failed              ///< reading failed (no free descriptor, an I/O error): left alone
    };

    Kind kind = Kind::missing;
    std::optional<OrderedValues> values;   ///< for values and startTagPastCheck
    juce::String failure;                  ///< for failed: the system's reason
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

/** Reads a settings file and checks its bytes as JUCE reads them (a UTF-8 byte-order mark
    skipped): JUCE's properties file must not hang, read past its end, overflow the stack, read
    other files or crash on it, and must read the values the file holds. Only text that was read
    and does not parse is called unreadable; a failure to read it is no sign of damage.
*/
Reading readSettings (juce::File const& file, bool ignoreCaseOfKeys)
{
    Reading reading;
    if (! file.existsAsFile())
        return reading;

    // Not a regular file (a FIFO, a socket): never opened, set aside.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
    {
        reading.kind = Reading::Kind::unreadable;
        return reading;
    }

    // A file that cannot be read now (no free descriptor, an I/O error, or one that became a
    // FIFO since it was looked at) is left alone.
    juce::String failure;
    auto const bytes = XmlText::readRegularFile (file, failure);
    if (! bytes.has_value())
    {
        reading.kind = Reading::Kind::failed;
        reading.failure = failure;
        return reading;
    }
    if (bytes->getSize() == 0)
        return reading;

    auto const [data, size] = withoutByteOrderMark (*bytes);

    // This also refuses a document type, which JUCE, parsing the file through a file source,
    // would follow to another file (or to a FIFO that never ends). Text that is not a properties
    // document (a file cut in the middle, another program's text) would be read as no settings
    // at all and then overwritten with defaults: it is kept.
    auto const xml = XmlText::isSafeToParse (data, size) ? XmlText::parse (juce::String::fromUTF8 (data, (int) size)) : nullptr;
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES") || XmlText::hasMixedContent (*xml))
    {
        reading.kind = Reading::Kind::unreadable;
        return reading;
    }

    reading.kind = XmlText::isStartTagWithinTagCheck (bytes->getData(), bytes->getSize()) ? Reading::Kind::values
                                                                                           : Reading::Kind::startTagPastCheck;
    reading.values = readValues (*xml, ignoreCaseOfKeys);
    return reading;
}

/** The file's text as JUCE's properties file writes it in XML: a value that holds XML is stored
    as that element, any other as the attribute "val".
*/
juce::MemoryBlock makeText (OrderedValues const& values)
{
    std::vector<std::unique_ptr<juce::XmlElement>> elements;
    elements.reserve (values.size());
    values.forEach ([&elements] (juce::String const& key, juce::String const& value)
    {
        auto element = std::make_unique<juce::XmlElement> ("VALUE");
        element->setAttribute ("name", key);

        if (auto child = juce::parseXML (value))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", value);
        elements.push_back (std::move (element));
    });

    // Put in at the front, last first: JUCE appends a child by walking to the last one.
    juce::XmlElement document ("PROPERTIES");
    for (auto element = elements.rbegin(); element != elements.rend(); ++element)
        document.prependChildElement (element->release());

    juce::MemoryOutputStream text;
    document.writeTo (text, {});
    return text.getMemoryBlock();
}

/** Replaces a settings file with text in one step. A settings file that is a symbolic link
    stays one: the file it leads to is replaced.
*/
juce::Result writeText (juce::File const& file, juce::MemoryBlock const& text)
{
    juce::File target;
    if (auto const followed = FileReplacement::followLinks (file, target); followed.failed())
        return followed;
    return FileReplacement::write (target, text.getData(), text.getSize());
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

/** How long a save on the message thread waits for another save to let go of the settings' folder
    before it fails: a normal save holds it for a few milliseconds, and a window must not freeze.
*/
constexpr int lockWaitMilliseconds = 1000;

/** Holds an advisory lock on a folder (flock on the folder itself, so no file is made for it)
    while the settings in it are read, merged and replaced: another save, in this process or in
    another, waits.

    The wait is a blocking flock, which the kernel serves to the waiters as the lock comes free
    (one polled with LOCK_NB can lose every round under contention). It runs in a thread of its
    own, so that the caller waits no longer than its deadline; a wait that is not served by then
    is cancelled, and the save fails rather than write without the lock. Where the folder cannot
    be locked at all (a file system without such locks, a folder that cannot be opened for
    reading), the save goes on without it, as it always could there.
*/
class FolderLock
{
public:
    enum class State
    {
        held,       ///< the lock is this object's
        timedOut,   ///< another holder did not let go in time
        unlockable  ///< the folder cannot be locked: why() tells
    };

    FolderLock (juce::File const& folder, int timeoutMilliseconds)
        : handle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (handle < 0)
        {
            fail (errno);
            return;
        }

        if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            fail (errno);
            return;
        }
        waitInThread (timeoutMilliseconds);
    }

    ~FolderLock()
    {
        if (handle >= 0)
            ::close (handle);   // lets go of the lock
    }

    State getState() const noexcept          { return state; }
    juce::String const& why() const noexcept { return reason; }

private:
    /** The wait, shared by the waiting thread and the caller. */
    struct Wait
    {
        explicit Wait (int handleToLock) : handle (handleToLock) {}

        int handle;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int error = 0;   ///< 0 when the lock was granted
    };

    /** The waiting thread. Cancelled by the caller at its deadline: only while blocked in flock,
        which holds no resource of the thread's, so the cancellation may take it there at once.
        Its frame holds nothing in memory (no address is taken), and it is left out of the
        address sanitizer's checks, which would otherwise find the marks of a frame that a
        cancellation unwound still on the thread's stack as it ends.
    */
    __attribute__ ((no_sanitize ("address"))) static void* waitForLock (void* context)
    {
        auto& wait = *static_cast<Wait*> (context);

        ::pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        int result = 0;
        do
            result = ::flock (wait.handle, LOCK_EX);
        while (result != 0 && errno == EINTR);
        auto const error = result == 0 ? 0 : errno;
        ::pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, nullptr);

        {
            std::lock_guard<std::mutex> const lock (wait.mutex);
            wait.finished = true;
            wait.error = error;
        }
        wait.done.notify_one();
        return nullptr;
    }

    void waitInThread (int timeoutMilliseconds)
    {
        Wait wait (handle);
        pthread_t thread {};
        if (auto const error = ::pthread_create (&thread, nullptr, waitForLock, &wait); error != 0)
        {
            giveUp (error);
            return;
        }

        bool finished = false;
        {
            std::unique_lock<std::mutex> lock (wait.mutex);
            finished = wait.done.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds), [&wait] { return wait.finished; });
        }
        if (! finished)
            ::pthread_cancel (thread);
        ::pthread_join (thread, nullptr);

        // The thread has ended: what it left is read without a race. A lock granted just as the
        // wait was cancelled, unrecorded, goes with the descriptor.
        if (! wait.finished)
            giveUp (EWOULDBLOCK);
        else if (wait.error != 0)
            fail (wait.error);
    }

    /** The folder cannot be locked: the save goes on without it. */
    void fail (int error)
    {
        state = State::unlockable;
        reason = std::strerror (error);
    }

    /** No lock in time: the save fails. */
    void giveUp (int error)
    {
        ::close (handle);
        handle = -1;
        state = State::timedOut;
        reason = error == EWOULDBLOCK ? juce::translate ("another program kept the settings folder locked") : juce::String (std::strerror (error));
    }

    int handle;
    State state = State::held;
    juce::String reason;

    JUCE_DECLARE_NON_COPYABLE (FolderLock)
};

/** Moves a file that is not read out of the way, to the first free name of "<name>.unreadable",
    "<name>.unreadable-2", "<name>.unreadable-3" … beside it, so that a file set aside before is
    never replaced. Renamed in place (a FIFO or a symbolic link is moved as it is, never read).
    The move is said in one line on standard error (JUCE's log), naming the file kept. When it
    cannot be moved, the line says that it could not be read, and the result gives that and the
    system's reason.
*/
juce::Result setAside (juce::File const& file, juce::File& kept)
{
    auto error = EEXIST;
    for (int number = 1; number <= 1000; ++number)
    {
        auto const aside = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                + (number > 1 ? "-" + juce::String (number) : juce::String()));
        if (aside.exists() || aside.isSymbolicLink())
            continue;

        if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        {
            kept = aside;
            juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " could not be read: it is kept as "
                                      + aside.getFullPathName() + ".");
            return juce::Result::ok();
        }
        error = errno;
        break;
    }

    auto const reason = juce::String (std::strerror (error));
    juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " could not be read, nor moved aside: " + reason + ".");
    return juce::Result::fail (juce::translate ("its settings file could not be read, nor moved aside") + ": " + reason);
}

/** What a settings file holds now, for a save to write its changes onto: no values when it is
    missing or empty. A file that is not a settings file (damaged, not a regular file) is set aside
    first, as at the start; when it cannot be, the save fails with that reason and the file stays.
    A file that cannot be read (no free descriptor, an I/O error) fails the save and stays as it is.
*/
juce::Result readCurrentValues (juce::File const& file, bool ignoreCaseOfKeys, OrderedValues& values, juce::File& kept)
{
    auto reading = readSettings (file, ignoreCaseOfKeys);
    switch (reading.kind)
    {
        case Reading::Kind::missing:
            return juce::Result::ok();
        case Reading::Kind::values:
        case Reading::Kind::startTagPastCheck:
            values = std::move (*reading.values);
            return juce::Result::ok();
        case Reading::Kind::failed:
            return juce::Result::fail (reading.failure);
        case Reading::Kind::unreadable:
            break;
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

    FolderLock const lock (folder, lockWaitMilliseconds);
    if (lock.getState() == FolderLock::State::timedOut)
        return juce::Result::fail (lock.why());   // the changes stay for the next save
    if (lock.getState() == FolderLock::State::unlockable)
    {
        static std::once_flag said;
        std::call_once (said, [&]
        {
            juce::Logger::writeToLog ("The settings folder " + folder.getFullPathName() + " cannot be locked (" + lock.why()
                                      + "): settings are saved there without the lock.");
        });
    }

    OrderedValues merged (saveOptions.ignoreCaseOfKeyNames);
    juce::File kept;
    if (auto const read = readCurrentValues (target, saveOptions.ignoreCaseOfKeyNames, merged, kept); read.failed())
        return read;

    // A file found damaged no longer holds what this instance read from it: all it holds is
    // written, not only its own changes.
    auto const damaged = kept != juce::File();
    if (damaged)
        setAsideFile = kept;

    OrderedValues const before (saved);
    OrderedValues const now (values);
    now.forEach ([&] (juce::String const& key, juce::String const& value)
    {
        auto const* const wasSaved = before.find (key);
        if (! damaged && wasSaved != nullptr && *wasSaved == value)
            return;

        // An element of properties (the editor's size and tooltips): only the properties this
        // instance changed, so that one instance's size and another's tooltips both stay.
        auto const* const onDisk = merged.find (key);
        auto const mergedElement = wasSaved != nullptr && onDisk != nullptr ? mergeProperties (*wasSaved, value, *onDisk)
                                                                            : std::optional<juce::String>();
        merged.set (key, mergedElement.value_or (value));
    });

    before.forEach ([&] (juce::String const& key, juce::String const&)
    {
        if (now.find (key) == nullptr)
            merged.remove (key);
    });

    auto const result = writeText (target, makeText (merged));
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

    OrderedValues const before (saved);
    for (int i = 0; i < values.size(); ++i)
    {
        auto const* const wasSaved = before.find (values.getAllKeys()[i]);
        if (wasSaved == nullptr || *wasSaved != values.getAllValues()[i])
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
    return writeText (file, makeText (OrderedValues (values)));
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
    // start empty, so the next load starts clean. The values are read here, in one pass; JUCE's
    // own reading looks every key up among those before it, which takes time that grows with the
    // square of the file's size.

    // What saves killed half-way left beside the file (a save running now is not touched).
    FileReplacement::removeLeftTemporaries (file);

    auto reading = readSettings (file, options.ignoreCaseOfKeyNames);
    auto unsavable = juce::Result::ok();
    juce::File kept;

    switch (reading.kind)
    {
        case Reading::Kind::missing:
        case Reading::Kind::values:
            break;

        case Reading::Kind::startTagPastCheck:
        {
            // JUCE looks at the document element's start tag in the file's first 8 KB alone: a
            // valid file whose start tag runs on past that is rewritten in JUCE's own format (as
            // JUCE's next save would write it), so that any reader of JUCE's reads the same values.
            if (auto const rewritten = writeText (file, makeText (*reading.values)); rewritten.failed())
                unsavable = rewritten;   // read here; these settings cannot be kept
            break;
        }

        case Reading::Kind::unreadable:
            // Never parsed; when it cannot be moved aside, it is not replaced either.
            unsavable = setAside (file, kept);
            break;

        case Reading::Kind::failed:
            // No sign of damage: the file stays as it is, and a save writes this instance's
            // changes onto it once it can be read.
            juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " could not be read (" + reading.failure
                                      + "): it is left as it is, and the settings start with their defaults.");
            break;
    }

    auto settings = std::make_unique<SettingsProperties> (file, juce::File(), options, unsavable);
    settings->setAsideFile = kept;
    if (reading.values.has_value())
    {
        settings->getAllProperties().addMap (reading.values->toMap());
        settings->saved = settings->getAllProperties();
    }
    return settings;
}

juce::String SettingsFile::getSetAsideMessage (juce::String const& programName, int numFiles)
{
    auto const message = numFiles == 1 ? TRANS ("#PLUGINNAME# could not read its settings file, so it starts with default settings. "
                                                "The file is kept as it was, here:")
                                       : TRANS ("#PLUGINNAME# could not read its settings files, so it starts with default settings. "
                                                "The files are kept as they were, here:");
    return message.replace ("#PLUGINNAME#", programName);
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
