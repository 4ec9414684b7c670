#include "TestWrapper.h"

#include "framework/model/EditingCore.h"
#include "framework/state/XmlText.h"
#include "plugin/SettingsFile.h"
#include "support/FifoDeadline.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using velmo::SettingsFile;

namespace
{
/** The editor's persistent properties, as an editor declares them. */
SettingsFile::PropertyList editorList()
{
    return { { 0x1000, "Width" }, { 0x1001, "Height" }, { 0x1002, "EnableTooltips" } };
}

struct Owner : velmo::PropertyContainer
{
    Owner()
    {
        setProperty (0x1000, Variant (716), false);
        setProperty (0x1001, Variant (448), false);
        setProperty (0x1002, Variant (true), false);
        announced.clear();
    }

    void onPropertyChanged (int id, Variant const&) override { announced.push_back (id); }
    std::vector<int> announced;
};

juce::File settingsFile()
{
    return SettingsFile::getFile ("Nerova2");
}

int language()
{
    return (int) velmo::editing::properties::_gPropertiesContainer.getProperty<velmo::editing::UILanguage> (
        velmo::editing::properties::uiLanguagePropertyId, velmo::editing::UILanguage::english);
}
/** Writes `bytes` as the settings file, opens it and checks that the settings start empty and the
    user's file is kept beside it, unchanged. */
void expectSetAsideAndStartEmpty (char const* bytes, size_t size)
{
    for (auto const& aside : settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Nerova2.prop.unreadable*"))
        aside.deleteFile();
    settingsFile().deleteFile();
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (bytes, size));

    {
        auto const settings = SettingsFile::open ("Nerova2");
        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
    }
    juce::MemoryBlock kept;
    ASSERT_TRUE (settingsFile().getSiblingFile ("Nerova2.prop.unreadable").loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (bytes, size));   // the user's file is not lost
}
} // namespace

TEST (SettingsFile, LocationAndOptions)
{
    auto const configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    EXPECT_EQ (settingsFile(), juce::File (configHome).getChildFile ("Velmo/Nerova2.prop"));

    auto const options = SettingsFile::getOptions ("Nerova2");
    EXPECT_EQ (options.filenameSuffix, "prop");
    EXPECT_EQ (options.folderName, "Velmo");
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_EQ (SettingsFile::getKey ("Nerova 2", "-Settings"), "Nerova-2-Settings");
}

TEST (SettingsFile, LiesUnderXdgConfigHome)
{
    // A configuration folder other than ~/.config: the settings go there, and a created
    // instance writes its language there.
    auto const saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    auto const elsewhere = velmo::test::uniqueTempFolder ("velmo-config-elsewhere");
    ::setenv ("XDG_CONFIG_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (SettingsFile::getFile ("Nerova2"), elsewhere.getChildFile ("Velmo/Nerova2.prop"));
    {
        auto settings = SettingsFile::open ("Nerova2");
        settings->setValue ("UI-Language", "de");
    }
    EXPECT_TRUE (elsewhere.getChildFile ("Velmo/Nerova2.prop").loadFileAsString().contains ("UI-Language"));

    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    elsewhere.deleteRecursively();
}

TEST (SettingsFile, StoreAndRestoreRoundTrip)
{
    juce::PropertySet settings;
    Owner stored;
    stored.setProperty (0x1000, Variant (900), false);
    stored.setProperty (0x1002, Variant (false), false);
    stored.announced.clear();
    SettingsFile::store (settings, stored, editorList(), "UI-SETTINGS", "Nerova-2-Settings");

    auto const xml = settings.getXmlValue ("Nerova-2-Settings");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UI-SETTINGS");
    EXPECT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Width");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("val"), "900");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("val"), "0");

    Owner restored;
    SettingsFile::restore (settings, restored, editorList(), "Nerova-2-Settings");
    EXPECT_EQ (restored.getProperty<int> (0x1000, 0), 900);
    EXPECT_EQ (restored.getProperty<int> (0x1001, 0), 448);
    EXPECT_FALSE (restored.getProperty<bool> (0x1002, true));
    EXPECT_EQ (restored.announced, (std::vector<int> { 0x1000, 0x1001, 0x1002 }));
}

TEST (SettingsFile, BadEntriesAreSkippedAndTheRestApplies)
{
    juce::PropertySet settings;
    settings.setValue ("Nerova-2-Settings", "<UI-SETTINGS><Width val=\"wide\"/><height val=\"10\"/><Height val=\"500\"/>"
                                            "<EnableTooltips/><Unknown val=\"1\"/></UI-SETTINGS>");

    Owner owner;
    SettingsFile::restore (settings, owner, editorList(), "Nerova-2-Settings");
    EXPECT_EQ (owner.getProperty<int> (0x1000, 0), 716);      // not a number: skipped
    EXPECT_EQ (owner.getProperty<int> (0x1001, 0), 500);      // "height" in other case ignored
    EXPECT_TRUE (owner.getProperty<bool> (0x1002, false));    // no "val": skipped
    EXPECT_EQ (owner.announced, std::vector<int> { 0x1001 });

    // A missing key or a value that is not XML changes nothing.
    settings.setValue ("Other", "not xml");
    SettingsFile::restore (settings, owner, editorList(), "Other");
    SettingsFile::restore (settings, owner, editorList(), "Missing");
    EXPECT_EQ (owner.announced.size(), 1u);
}

TEST (SettingsFile, AFileThatWouldHangTheXmlParserIsSetAsideAndTheSettingsStartEmpty)
{
    // JUCE's parser loops for ever on this file (an XML declaration inside an element, followed by
    // text), which would hang the plug-in while it is being loaded.
    char const found[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE nam.0\" encodin"
        "g=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\re=\"UI-Langu<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
        "\nage\" val=\"en\"/[\r\n<>\r\n</PR";
    expectSetAsideAndStartEmpty (found, sizeof (found) - 1);

    // The same markup escaped inside a value is dropped when the file opens, and is never parsed
    // by a restore; the other values stay.
    // (Written by hand: JUCE itself would hang saving such a value.)
    ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                 "  <VALUE name=\"UI-Language\" val=\"de\"/>\n"
                                                 "  <VALUE name=\"Nerova-2-Settings\" val=\"&lt;UI-SETTINGS&gt;&lt;?x?&gt;a&lt;/UI-SETTINGS&gt;\"/>\n"
                                                 "</PROPERTIES>\n"));
    auto const settings = SettingsFile::open ("Nerova2");
    EXPECT_EQ (settings->getValue ("UI-Language"), "de");
    EXPECT_FALSE (settings->containsKey ("Nerova-2-Settings"));

    juce::PropertySet direct;
    direct.setValue ("Nerova-2-Settings", "<UI-SETTINGS><Width val=\"900\"/><?x?>a</UI-SETTINGS>");
    Owner owner;
    SettingsFile::restore (direct, owner, editorList(), "Nerova-2-Settings");
    EXPECT_EQ (owner.getProperty<int> (0x1000, 0), 716);
    EXPECT_TRUE (owner.announced.empty());
}

TEST (SettingsFile, AFileThatIsNotUtf8IsSetAsideWithoutBeingParsed)
{
    // JUCE's parser reads past the end of the file's text on these bytes (an XML declaration and a
    // root element sprinkled with 0xff).
    char const found[] =
        "\x3c\x3f\x78\x6d\x6c\x20\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\x76\x65\x72\x73\x69\x6f\x6e\x3d\x22\x31\x2e\x30\x22\x20\x25\x6e\x63\x6f\x64\x69\x6e"
        "\x67\x3d\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x22"
        "\x55\x54\x46\x2d\x38\x22\x3f\x3e\x0d\x0a\x0d\x0a\x3c\x50\x52\x4f\x50\x45\x52\x54\x49\x45\x53\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x76\x65\x72\x73\x69\x6f\x3e\x0d\x0a\x3c\x2f\x50\x52\x4f\x50"
        "\x45\x52\x54\x2c\x49\x45\x53\x3e\x0d\x0a";
    expectSetAsideAndStartEmpty (found, sizeof (found) - 1);
}

TEST (SettingsFile, AFileWithMixedContentIsSetAsideBeforeJuceLoadsIt)
{
    // JUCE's properties file crashes (a null line ending written as text) when a stored element
    // holds text followed by an element with children.
    char const found[] =
        "<?xml versioversion=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PROPERTIES>\n"
        "  <VALUE name=\"UI-Language\" val=\"fr\"/>\n"
        "  <VALUE name=\"Nerova-2-Settings\">\n"
        "    <UI-SETTINGS>\n"
        "      Fn=\"1.0\" e=\"UTF-8\"?>\r\n"
        "\r\n"
        "<PROPERTIES>\r\n"
        "  <VALUE name=\"UI-Language\" val=\"en\"/>\r\n"
        "</P\r\n";
    expectSetAsideAndStartEmpty (found, sizeof (found) - 1);
}

TEST (SettingsFile, AFileWithADocumentTypeIsSetAsideAndNoOtherFileIsRead)
{
    // An entity from an external DTD beside the settings file set the language.
    auto const dtd = settingsFile().getSiblingFile ("language.dtd");
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (dtd.replaceWithText ("<!ENTITY lang \"de\">"));
    char const external[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE PROPERTIES SYSTEM \"language.dtd\">\n"
        "<PROPERTIES>\n"
        "  <VALUE name=\"UI-Language\" val=\"&lang;\"/>\n"
        "</PROPERTIES>\n";
    expectSetAsideAndStartEmpty (external, sizeof (external) - 1);

    // An internal subset is refused too: this system never writes a document type.
    char const internal[] =
        "<!DOCTYPE PROPERTIES [ <!ENTITY lang \"fr\"> ]>\n"
        "<PROPERTIES><VALUE name=\"UI-Language\" val=\"&lang;\"/></PROPERTIES>\n";
    expectSetAsideAndStartEmpty (internal, sizeof (internal) - 1);
    dtd.deleteFile();
}

TEST (SettingsFile, ADocumentTypeThatIsAFifoDoesNotHangTheCreation)
{
    // A DTD that is a FIFO is never opened while the plug-in is being created.
    auto const fifo = settingsFile().getSiblingFile ("blocking.dtd");
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (velmo::test::makeFifo (fifo));

    char const text[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE PROPERTIES SYSTEM \"blocking.dtd\">\n"
        "<PROPERTIES><VALUE name=\"UI-Language\" val=\"&lang;\"/></PROPERTIES>\n";
    settingsFile().deleteFile();
    ASSERT_TRUE (settingsFile().replaceWithData (text, sizeof (text) - 1));

    auto const hung = ! velmo::test::finishesWithoutWaitingOnFifo ([]
    {
        auto wrapper = makeWrapper (std::make_shared<ManagedTestProcessor>());
    }, { fifo });

    EXPECT_FALSE (hung) << "creating the plug-in waited on the FIFO";
    EXPECT_TRUE (settingsFile().getSiblingFile ("Nerova2.prop.unreadable").existsAsFile());
    fifo.deleteFile();
    settingsFile().getSiblingFile ("Nerova2.prop.unreadable").deleteFile();
}

namespace
{
/** A settings file whose elements nest `depth` levels: the language "fr", and a "Width" of 900
    beside an unknown element nested down to the last level inside the editor's settings.
*/
std::string settingsNestedTo (int depth)
{
    std::string padding;
    for (int i = 3; i < depth; ++i)
        padding += "<Padding>";
    for (int i = 3; i < depth; ++i)
        padding += "</Padding>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
           "  <VALUE name=\"UI-Language\" val=\"fr\"/>\n"
           "  <VALUE name=\"Nerova-2-Settings\">\n"
           "    <UI-SETTINGS><Width val=\"900\"/>" + padding + "</UI-SETTINGS>\n"
           "  </VALUE>\n</PROPERTIES>\n";
}

/** A shallow settings file whose first value is plain and whose second holds 50,000 levels of
    nesting as escaped text (the way JUCE stores an XML value). */
std::string settingsWithADeepValue (char const* plainKey, char const* plainValue, char const* deepKey)
{
    std::string escaped;
    for (int i = 0; i < 50000; ++i)
        escaped += "&lt;a&gt;";
    return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
           + "  <VALUE name=\"" + plainKey + "\" val=\"" + plainValue + "\"/>\n"
           + "  <VALUE name=\"" + deepKey + "\" val=\"" + escaped + "\"/>\n"
           + "</PROPERTIES>\n";
}
} // namespace

TEST (SettingsFile, AFileNestedDeeperThanTheLimitIsSetAside)
{
    auto const limit = velmo::XmlText::maximumDepth;
    settingsFile().getSiblingFile ("Nerova2.prop.unreadable").deleteFile();

    auto const atLimit = settingsNestedTo (limit);
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (atLimit.data(), atLimit.size()));
    {
        auto const settings = SettingsFile::open ("Nerova2");
        EXPECT_EQ (settings->getValue ("UI-Language"), "fr");
        Owner owner;
        SettingsFile::restore (*settings, owner, editorList(), "Nerova-2-Settings");
        EXPECT_EQ (owner.getProperty<int> (0x1000, 0), 900);
    }
    EXPECT_FALSE (settingsFile().getSiblingFile ("Nerova2.prop.unreadable").exists());

    auto const beyond = settingsNestedTo (limit + 1);
    expectSetAsideAndStartEmpty (beyond.data(), beyond.size());
    settingsFile().getSiblingFile ("Nerova2.prop.unreadable").deleteFile();
}

TEST (SettingsFile, AHostileDeepFileIsSetAsideOnceAndTheNextLoadStartsClean)
{
    // 50,000 levels (1.2 MB), deep enough to overflow the parser's stack: the file must be moved
    // aside, or every later load would meet it again.
    auto const hostile = settingsNestedTo (50000);
    auto const aside = settingsFile().getSiblingFile ("Nerova2.prop.unreadable");
    aside.deleteFile();
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (hostile.data(), hostile.size()));

    {
        auto wrapper = makeWrapper (std::make_shared<TestProcessor>());   // what a host's scan does
        EXPECT_EQ (language(), 0);
    }
    juce::MemoryBlock kept;
    ASSERT_TRUE (aside.loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (hostile.data(), hostile.size()));

    // The next load finds no file (the first instance changed nothing) and sets nothing more
    // aside.
    {
        auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
        EXPECT_TRUE (wrapper->getSettingsFile().getAllProperties().getAllKeys().isEmpty());
    }
    juce::MemoryBlock stillKept;
    ASSERT_TRUE (aside.loadFileAsData (stillKept));
    EXPECT_EQ (stillKept, kept);
    EXPECT_FALSE (settingsFile().getSiblingFile ("Nerova2.prop.unreadable-2").exists());
    aside.deleteFile();
}

TEST (SettingsFile, ADeepValueStoredAsTextIsDroppedAndTheRestStays)
{
    // The same nesting escaped inside a value: the file itself is shallow, but JUCE parses every
    // value when it saves the file, and a restore would parse it too.
    auto const text = settingsWithADeepValue ("UI-Language", "de", "Nerova-2-Settings");
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (text.data(), text.size()));

    {
        auto const settings = SettingsFile::open ("Nerova2");
        EXPECT_EQ (settings->getValue ("UI-Language"), "de");
        EXPECT_FALSE (settings->containsKey ("Nerova-2-Settings"));
        settings->setValue ("UI-Language", "it");
        EXPECT_TRUE (settings->save());
    }
    auto const settings = SettingsFile::open ("Nerova2");
    EXPECT_EQ (settings->getValue ("UI-Language"), "it");
}

TEST (SettingsFile, PersistentProcessorPropertiesSurviveInstances)
{
    settingsFile().deleteFile();

    {
        auto processor = std::make_shared<ManagedTestProcessor>();
        processor->persistentProperties = { { 0x2001, "Colour" } };
        processor->setProperty (0x2001, Variant (7), false);
        auto wrapper = makeWrapper (processor);
        processor->setProperty (0x2001, Variant (42), false);
    }

    auto processor = std::make_shared<ManagedTestProcessor>();
    processor->persistentProperties = { { 0x2001, "Colour" } };
    processor->setProperty (0x2001, Variant (7), false);
    auto wrapper = makeWrapper (processor);
    EXPECT_EQ (processor->getProperty<int> (0x2001, 0), 42);
}

TEST (SettingsFile, TheStandalonesOwnSettingsFileIsOpenedTheSameWay)
{
    // The Standalone program keeps its audio set-up and its state in JUCE's own settings file,
    // opened at every start before any window: a deep file there must not stop it from starting.
    auto const folder = velmo::test::uniqueTempFolder ("standalone-settings");
    ASSERT_TRUE (folder.createDirectory());
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmo Nerova 2";
    options.filenameSuffix = ".settings";
    auto const file = folder.getChildFile ("Velmo Nerova 2.settings");

    auto const hostile = settingsNestedTo (50000);
    ASSERT_TRUE (file.replaceWithData (hostile.data(), hostile.size()));
    {
        auto const settings = SettingsFile::open (file, options);
        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
        settings->setValue ("shouldMuteInput", false);
    }
    juce::MemoryBlock kept;
    ASSERT_TRUE (folder.getChildFile ("Velmo Nerova 2.settings.unreadable").loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (hostile.data(), hostile.size()));

    // A deep value (where JUCE keeps the audio device set-up as XML text) is dropped, the rest kept.
    auto const text = settingsWithADeepValue ("shouldMuteInput", "0", "audioSetup");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    {
        auto const settings = SettingsFile::open (file, options);
        EXPECT_EQ (settings->getValue ("shouldMuteInput"), "0");
        EXPECT_FALSE (settings->containsKey ("audioSetup"));
    }
    folder.deleteRecursively();
}

namespace
{
/** A valid settings file holding the language "de" and a "Width" of 900, whose document element
    carries an attribute long enough that its start tag runs on past the bytes JUCE reads to look
    at it: `lead` (a byte-order mark or nothing), then the attribute's text with `straddling`
    placed so that its byte at firstUnread is the first byte past the cut.
*/
std::string withStartTagPastTheTagCheck (std::string const& lead, std::string const& straddling, size_t firstUnread)
{
    std::string text = lead + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES a=\"";
    text.append (velmo::XmlText::tagCheckBytes - firstUnread - text.size(), 'x');
    return text + straddling
           + "\">\n  <VALUE name=\"UI-Language\" val=\"de\"/>\n  <VALUE name=\"Nerova-2-Settings\">\n"
             "    <UI-SETTINGS><Width val=\"900\"/></UI-SETTINGS>\n  </VALUE>\n</PROPERTIES>\n";
}

std::vector<juce::File> setAsideFiles()
{
    std::vector<juce::File> found;
    for (auto const& file : settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Nerova2.prop.unreadable*"))
        found.push_back (file);
    return found;
}

void removeSetAsideFiles()
{
    for (auto const& file : setAsideFiles())
        file.deleteFile();
}
} // namespace

TEST (SettingsFile, AValidFileWhoseStartTagRunsPastTheTagCheckIsReadWithItsValues)
{
    struct Case
    {
        char const* what;
        std::string lead, straddling;
        size_t firstUnread;
    };
    std::vector<Case> const cases {
        { "a character cut in two", "", "\xe2\x82\xac", 1 },
        { "a character cut in two after a byte-order mark", "\xef\xbb\xbf", "\xe2\x82\xac", 2 },
        { "a character reference cut in its digits", "", "&#x20AC;", 3 },
        { "plain text cut", "", "yy", 1 },
    };

    for (auto const& c : cases)
    {
        removeSetAsideFiles();
        auto const text = withStartTagPastTheTagCheck (c.lead, c.straddling, c.firstUnread);
        ASSERT_EQ (text.compare (velmo::XmlText::tagCheckBytes - c.firstUnread, c.straddling.size(), c.straddling), 0) << c.what;
        ASSERT_TRUE (velmo::XmlText::isSafeToParse (text.data(), text.size())) << c.what;
        EXPECT_FALSE (velmo::XmlText::isStartTagWithinTagCheck (text.data(), text.size())) << c.what;
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (text.data(), text.size())) << c.what;

        {
            auto const settings = SettingsFile::open ("Nerova2");
            EXPECT_EQ (settings->getValue ("UI-Language"), "de") << c.what;
            Owner owner;
            SettingsFile::restore (*settings, owner, editorList(), "Nerova-2-Settings");
            EXPECT_EQ (owner.getProperty<int> (0x1000, 0), 900) << c.what;
        }
        EXPECT_TRUE (setAsideFiles().empty()) << c.what;

        // The file keeps the values in a form that JUCE's own reading takes as it is.
        juce::MemoryBlock kept;
        ASSERT_TRUE (settingsFile().loadFileAsData (kept)) << c.what;
        EXPECT_TRUE (velmo::XmlText::isStartTagWithinTagCheck (kept.getData(), kept.getSize())) << c.what;
        juce::PropertiesFile plain (settingsFile(), SettingsFile::getOptions ("Nerova2"));
        EXPECT_EQ (plain.getValue ("UI-Language"), "de") << c.what;
        auto const element = plain.getXmlValue ("Nerova-2-Settings");
        EXPECT_TRUE (element != nullptr && element->getChildByName ("Width") != nullptr
                     && element->getChildByName ("Width")->getStringAttribute ("val") == "900") << c.what;
    }
    settingsFile().deleteFile();
}

TEST (SettingsFile, TheStandalonesOwnFileWithAStartTagPastTheTagCheckKeepsItsValues)
{
    auto const folder = velmo::test::uniqueTempFolder ("standalone-tag-check");
    ASSERT_TRUE (folder.createDirectory());
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmo Nerova 2";
    options.filenameSuffix = ".settings";
    auto const file = folder.getChildFile ("Velmo Nerova 2.settings");

    auto const text = withStartTagPastTheTagCheck ("", "\xe2\x82\xac", 1);
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    {
        auto const settings = SettingsFile::open (file, options);
        EXPECT_EQ (settings->getValue ("UI-Language"), "de");
        EXPECT_TRUE (settings->getXmlValue ("Nerova-2-Settings") != nullptr);
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);   // nothing set aside, nothing left over
    folder.deleteRecursively();
}

TEST (SettingsFile, ALongFileWithAShortStartTagIsLeftAsItIs)
{
    // A value longer than 8 KB with a character across byte 8,192: JUCE's look at the start tag
    // ends long before, so the file is read as it is and not written.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"Note\" val=\"";
    text.append (velmo::XmlText::tagCheckBytes - 1 - text.size(), 'x');
    text += "\xe2\x82\xac" + std::string (100, 'y') + "\"/>\n  <VALUE name=\"UI-Language\" val=\"de\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE (velmo::XmlText::isStartTagWithinTagCheck (text.data(), text.size()));

    removeSetAsideFiles();
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (text.data(), text.size()));
    {
        auto const settings = SettingsFile::open ("Nerova2");
        EXPECT_EQ (settings->getValue ("UI-Language"), "de");
        EXPECT_TRUE (settings->getValue ("Note").endsWith ("y"));
    }
    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_EQ (after, juce::MemoryBlock (text.data(), text.size()));
    EXPECT_TRUE (setAsideFiles().empty());
    settingsFile().deleteFile();
}

TEST (SettingsFile, AStartTagPastTheTagCheckThatHoldsNoSettingsIsSetAside)
{
    // The attribute never ends, or the document is not a properties file: JUCE would load
    // nothing from either, and the user's bytes are kept.
    auto unterminated = withStartTagPastTheTagCheck ("", "\xe2\x82\xac", 1);
    unterminated.resize (velmo::XmlText::tagCheckBytes + 2);   // up to the end of the character
    unterminated.append (200, 'z');
    expectSetAsideAndStartEmpty (unterminated.data(), unterminated.size());

    auto other = withStartTagPastTheTagCheck ("", "\xe2\x82\xac", 1);
    other.replace (other.find ("<PROPERTIES"), 11, "<PROPERTIEZ");
    other.replace (other.rfind ("</PROPERTIES>"), 13, "</PROPERTIEZ>");
    expectSetAsideAndStartEmpty (other.data(), other.size());
    removeSetAsideFiles();
}

TEST (SettingsFile, ASettingsFileThatIsAFifoIsSetAsideWithoutBeingOpened)
{
    // The plug-in's file, as a host creates the plug-in, and the Standalone's own file.
    auto const standaloneFolder = velmo::test::uniqueTempFolder ("standalone-fifo");
    juce::PropertiesFile::Options standaloneOptions;
    standaloneOptions.applicationName = "Velmo Nerova 2";
    standaloneOptions.filenameSuffix = ".settings";

    struct Case
    {
        char const* what;
        juce::File file;
        std::function<juce::StringArray()> openIt;
    };
    std::vector<Case> const cases {
        { "the plug-in's settings", settingsFile(), []
          {
              auto wrapper = makeWrapper (std::make_shared<ManagedTestProcessor>());
              return wrapper->getSettingsFile().getAllProperties().getAllKeys();
          } },
        { "the Standalone's settings", standaloneFolder.getChildFile ("Velmo Nerova 2.settings"), [&]
          {
              auto settings = SettingsFile::open (standaloneFolder.getChildFile ("Velmo Nerova 2.settings"), standaloneOptions);
              return settings->getAllProperties().getAllKeys();
          } },
    };

    for (auto const& c : cases)
    {
        removeSetAsideFiles();
        auto const aside = c.file.getSiblingFile (c.file.getFileName() + ".unreadable");
        aside.deleteFile();
        ASSERT_TRUE (velmo::test::makeFifo (c.file)) << c.what;

        juce::StringArray keys;
        EXPECT_TRUE (velmo::test::finishesWithoutWaitingOnFifo ([&] { keys = c.openIt(); }, { c.file, aside })) << c.what;
        EXPECT_TRUE (keys.isEmpty()) << c.what;

        struct stat info {};
        ASSERT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &info), 0) << c.what;
        EXPECT_TRUE (S_ISFIFO (info.st_mode)) << c.what;   // moved aside as it is
        if (::lstat (c.file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            EXPECT_TRUE (S_ISREG (info.st_mode)) << c.what;   // only what the program wrote itself
        }
        aside.deleteFile();
        c.file.deleteFile();
    }
    standaloneFolder.deleteRecursively();
}

TEST (SettingsFile, FilesSetAsideOneAfterTheOtherAreAllKept)
{
    removeSetAsideFiles();
    std::vector<std::string> const refused {
        "<?xml version=\"1.0\"?>\n<PROPERTIES><?x?>first</PROPERTIES>\n",
        "<!DOCTYPE PROPERTIES [ <!ENTITY second \"2\"> ]>\n<PROPERTIES/>\n",
        settingsNestedTo (velmo::XmlText::maximumDepth + 1),
    };

    for (auto const& bytes : refused)
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (bytes.data(), bytes.size()));
        auto const settings = SettingsFile::open ("Nerova2");
        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
    }

    auto const folder = settingsFile().getParentDirectory();
    for (auto const& [name, bytes] : { std::pair { "Nerova2.prop.unreadable", refused[0] },
                                       std::pair { "Nerova2.prop.unreadable-2", refused[1] },
                                       std::pair { "Nerova2.prop.unreadable-3", refused[2] } })
    {
        juce::MemoryBlock kept;
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (kept)) << name;
        EXPECT_EQ (kept, juce::MemoryBlock (bytes.data(), bytes.size())) << name;
    }
    EXPECT_EQ (setAsideFiles().size(), 3u);
    removeSetAsideFiles();
}

namespace
{
/** The permission bits of a file, -1 when it cannot be looked at. */
int permissionsOf (juce::File const& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

/** The file's inode: a file replaced by another one has a new one. */
ino_t inodeOf (juce::File const& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

/** The usual mask for the scope: new files are made with mode 644. */
struct ScopedUsualUmask
{
    ScopedUsualUmask() : previous (::umask (022)) {}
    ~ScopedUsualUmask() { ::umask (previous); }
    mode_t previous;
};

/** An environment variable set for the scope and put back afterwards. */
struct ScopedEnvironment
{
    ScopedEnvironment (char const* nameToSet, juce::String const& value)
        : ScopedEnvironment (nameToSet)
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }

    /** The variable unset for the scope. */
    explicit ScopedEnvironment (char const* nameToUnset)
        : name (nameToUnset), previous (juce::SystemStats::getEnvironmentVariable (nameToUnset, {})),
          wasSet (std::getenv (nameToUnset) != nullptr)
    {
        ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (wasSet)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    char const* name;
    juce::String previous;
    bool wasSet;
};

juce::PropertiesFile::Options standaloneOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmo Nerova 2";
    options.filenameSuffix = ".settings";
    return options;
}

/** The names in a folder, hidden ones too. */
juce::StringArray namesIn (juce::File const& folder)
{
    juce::StringArray names;
    for (auto const& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (entry.getFileName());
    names.sort (false);
    return names;
}
} // namespace

// A user who keeps the settings private (mode 600) keeps them so: the plug-in's file and the
// Standalone's, when the file is rewritten at the start and when it is saved at the end.
TEST (SettingsFile, EachSettingsFileKeepsItsPermissionBitsWhenReplaced)
{
    ScopedUsualUmask usualMask;
    auto const standaloneFolder = velmo::test::uniqueTempFolder ("standalone-modes");
    auto const standaloneFile = standaloneFolder.getChildFile ("Velmo Nerova 2.settings");

    auto const plain = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"Note\" val=\"kept\"/>\n</PROPERTIES>\n");
    auto const pastTheTagCheck = withStartTagPastTheTagCheck ("", "\xe2\x82\xac", 1);

    struct Case
    {
        char const* what;
        juce::File file;
        std::string bytes;
        std::function<void()> run;
        char const* written;   // a text the file holds afterwards
    };
    std::vector<Case> const cases {
        { "the plug-in's file rewritten at the start", settingsFile(), pastTheTagCheck,
          [] { SettingsFile::open ("Nerova2"); }, "Nerova-2-Settings" },
        { "the plug-in's file saved when an instance ends", settingsFile(), plain,
          [] { makeWrapper (std::make_shared<TestProcessor>())->getSettingsFile().setValue ("UI-Language", "de"); }, "UI-Language" },
        { "the Standalone's file rewritten at the start", standaloneFile, pastTheTagCheck,
          [&] { SettingsFile::open (standaloneFile, standaloneOptions()); }, "Nerova-2-Settings" },
        { "the Standalone's file saved when it quits", standaloneFile, plain,
          [&] { SettingsFile::open (standaloneFile, standaloneOptions())->setValue ("shouldMuteInput", false); }, "shouldMuteInput" },
    };

    for (auto const& c : cases)
    {
        for (auto const mode : { 0600, 0640 })
        {
            removeSetAsideFiles();
            c.file.getParentDirectory().createDirectory();
            ASSERT_TRUE (c.file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.what;
            ASSERT_EQ (::chmod (c.file.getFullPathName().toRawUTF8(), (mode_t) mode), 0) << c.what;
            auto const before = inodeOf (c.file);
            auto const namesBefore = namesIn (c.file.getParentDirectory());

            c.run();

            EXPECT_NE (inodeOf (c.file), before) << c.what << ": not replaced";
            EXPECT_TRUE (c.file.loadFileAsString().contains (c.written)) << c.what;
            EXPECT_TRUE (c.file.loadFileAsString().contains (c.bytes == plain ? "kept" : "900")) << c.what;
            EXPECT_EQ (permissionsOf (c.file), mode) << c.what << std::oct << ": mode " << mode;
            EXPECT_EQ (namesIn (c.file.getParentDirectory()), namesBefore) << c.what << ": something left beside the file";
        }
    }

    // A new file gets the usual mode of new files.
    settingsFile().deleteFile();
    makeWrapper (std::make_shared<TestProcessor>())->getSettingsFile().setValue ("UI-Language", "de");
    EXPECT_EQ (permissionsOf (settingsFile()), 0644);

    settingsFile().deleteFile();
    standaloneFolder.deleteRecursively();
}

// Settings that cannot be saved are saved nowhere else: no file is left in the system's temporary
// folder (JUCE made one there for a file that could be neither read nor moved aside) nor beside
// the file, and the user's unreadable file stays as it is.
TEST (SettingsFile, SettingsThatCannotBeSavedLeaveNothingBehind)
{
    auto const temporary = velmo::test::uniqueTempFolder ("settings-temporary");
    ASSERT_TRUE (temporary.createDirectory());
    ScopedEnvironment usePrivateTemporaryFolder ("TMPDIR", temporary.getFullPathName());

    // Every name a file is set aside under is taken, so this one cannot be moved out of the way.
    removeSetAsideFiles();
    settingsFile().getParentDirectory().createDirectory();
    for (int number = 1; number <= 1000; ++number)
    {
        auto const name = settingsFile().getFileName() + ".unreadable" + (number > 1 ? "-" + juce::String (number) : juce::String());
        ASSERT_TRUE (settingsFile().getSiblingFile (name).create());
    }
    auto const hostile = settingsNestedTo (50000);
    ASSERT_TRUE (settingsFile().replaceWithData (hostile.data(), hostile.size()));
    auto const namesBefore = namesIn (settingsFile().getParentDirectory());

    {
        auto wrapper = makeWrapper (std::make_shared<ManagedTestProcessor>());
        EXPECT_TRUE (wrapper->getSettingsFile().getAllProperties().getAllKeys().isEmpty());
        wrapper->getSettingsFile().setValue ("UI-Language", "de");
    }

    EXPECT_EQ (namesIn (temporary), juce::StringArray()) << "left in the temporary folder";
    EXPECT_EQ (namesIn (settingsFile().getParentDirectory()), namesBefore) << "left beside the file";
    juce::MemoryBlock kept;
    ASSERT_TRUE (settingsFile().loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (hostile.data(), hostile.size()));

    removeSetAsideFiles();
    settingsFile().deleteFile();
    temporary.deleteRecursively();
}

// The user's own case: a settings folder of mode 555 for a normal user. Running as root, the
// program could write there all the same, so the save runs in a child that has become the user
// "nobody". The reason is the system's, the file and the folder stay as they were.
TEST (SettingsFile, AFolderTheUserCannotWriteToGivesPermissionDenied)
{
    auto const* nobody = ::getpwnam ("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root to become another user";

    // A damaged file there can be neither set aside nor replaced: the reason says that it could
    // not be read, too.
    std::string const valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"UI-Language\" val=\"en\"/>\n</PROPERTIES>\n";
    struct Case { char const* what; std::string bytes; char const* reason; };
    std::vector<Case> const cases {
        { "a settings file", valid, "Permission denied" },
        { "a damaged settings file", valid.substr (0, valid.size() / 2), "its settings file could not be read, nor moved aside: Permission denied" },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto const home = velmo::test::uniqueTempFolder ("read-only-settings");
        auto const folder = home.getChildFile (".config/Velmo");
        ASSERT_TRUE (folder.createDirectory());
        auto const file = folder.getChildFile ("Nerova2.prop");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        for (auto const& path : { home, home.getChildFile (".config"), folder, file })
            ASSERT_EQ (::chown (path.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
        ASSERT_EQ (::chmod (home.getFullPathName().toRawUTF8(), 0755), 0);

        int answer[2];
        ASSERT_EQ (::pipe (answer), 0);
        auto const child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::close (answer[0]);
            juce::String reason = "could not become nobody";
            if (::setgid (nobody->pw_gid) == 0 && ::setuid (nobody->pw_uid) == 0)
            {
                auto settings = SettingsFile::open (file, SettingsFile::getOptions ("Nerova2"));
                settings->setValue ("UI-Language", "de");
                auto const result = settings->write();
                reason = result.wasOk() ? juce::String ("saved") : result.getErrorMessage();
            }
            auto const bytes = reason.toStdString();
            [[maybe_unused]] auto const written = ::write (answer[1], bytes.data(), bytes.size());
            ::_exit (0);
        }

        ::close (answer[1]);
        std::string reason;
        char buffer[256];
        for (ssize_t got; (got = ::read (answer[0], buffer, sizeof (buffer))) > 0;)
            reason.append (buffer, (size_t) got);
        ::close (answer[0]);
        int status = 0;
        ::waitpid (child, &status, 0);

        EXPECT_EQ (reason, c.reason);
        juce::MemoryBlock after;
        EXPECT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        home.deleteRecursively();
    }
}

namespace
{
/** The log (standard error, where no logger is set) while it lives. */
struct CapturedLog : juce::Logger
{
    CapturedLog()           { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (juce::String const& message) override { lines.add (message); }
    juce::StringArray lines;
};

/** A settings file as the program writes it: German, the editor's size and tooltips. */
std::string germanSettings()
{
    auto const folder = velmo::test::uniqueTempFolder ("german-settings");
    juce::StringPairArray values;
    values.set ("UI-Language", "de");
    values.set ("Nerova-2-Settings", "<UI-SETTINGS><Width val=\"900\"/><Height val=\"560\"/><EnableTooltips val=\"0\"/></UI-SETTINGS>");
    auto const file = folder.getChildFile ("Nerova2.prop");
    EXPECT_TRUE (SettingsFile::writeValues (file, SettingsFile::getOptions ("Nerova2"), values).wasOk());
    auto const text = file.loadFileAsString().toStdString();
    folder.deleteRecursively();
    return text;
}

/** The options with no save delay of their own: saves happen when asked and at the end. */
juce::PropertiesFile::Options optionsWithoutDelay()
{
    auto options = SettingsFile::getOptions ("Nerova2");
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** The tooltips switch as stored in a settings file's editor element; "" when it holds none. */
juce::String storedTooltips (juce::File const& file)
{
    juce::PropertiesFile stored (file, SettingsFile::getOptions ("Nerova2"));
    auto const xml = stored.getXmlValue ("Nerova-2-Settings");
    auto const* child = xml != nullptr ? xml->getChildByName ("EnableTooltips") : nullptr;
    return child != nullptr ? child->getStringAttribute ("val") : juce::String();
}

juce::String storedValue (juce::File const& file, juce::String const& key)
{
    juce::PropertiesFile stored (file, SettingsFile::getOptions ("Nerova2"));
    return stored.getValue (key, "<none>");
}

void writePipe (int handle)
{
    char const byte = 1;
    [[maybe_unused]] auto const written = ::write (handle, &byte, 1);
}

/** Makes a file of 0 bytes (JUCE's replaceWithData deletes the file instead). */
bool createEmpty (juce::File const& file)
{
    auto const handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return handle >= 0 && ::close (handle) == 0;
}

bool readPipe (int handle)
{
    char byte = 0;
    return ::read (handle, &byte, 1) == 1;
}
} // namespace

// An instance that ends stores no language: only a choice made in Preferences is stored (and
// saved then). The language in effect may come from LANG, or from a stored code that is not
// listed (English is shown then): neither is written back, so later starts still follow LANG and
// another instance's later choice stays.
TEST (SettingsFile, AnInstanceThatEndsStoresNoLanguage)
{
    using velmo::editing::UILanguage;
    ScopedEnvironment noLanguage ("LANGUAGE"), noAll ("LC_ALL"), noMessages ("LC_MESSAGES");
    struct Case
    {
        char const* what;
        char const* lang;
        char const* stored;   // nullptr: no stored choice
        UILanguage inEffect;
    };
    std::vector<Case> const cases {
        { "a start under a German LANG", "de_DE.UTF-8", nullptr, UILanguage::german },
        { "a host scan under LANG=C", "C", nullptr, UILanguage::english },
        { "a stored French choice", "de_DE.UTF-8", "fr", UILanguage::french },
        { "a stored code that is not listed", "C", "FR", UILanguage::english },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedEnvironment lang ("LANG", c.lang);
        settingsFile().deleteFile();
        if (c.stored != nullptr)
        {
            juce::StringPairArray values;
            values.set ("UI-Language", c.stored);
            ASSERT_TRUE (SettingsFile::writeValues (settingsFile(), SettingsFile::getOptions ("Nerova2"), values).wasOk());
        }

        {
            auto wrapper = makeWrapper (std::make_shared<ManagedTestProcessor>());
            EXPECT_EQ (language(), (int) c.inEffect);
        }

        EXPECT_EQ (storedValue (settingsFile(), "UI-Language"), c.stored != nullptr ? c.stored : "<none>");
        EXPECT_EQ (storedValue (settingsFile(), "Test-Processor-Processor-Settings"), "<none>");   // none declared
    }
    velmo::editing::properties::_gPropertiesContainer.setProperty (velmo::editing::properties::uiLanguagePropertyId,
                                                                   UILanguage::english, true);
    settingsFile().deleteFile();
}

// Text that is not a settings file (a file cut in the middle, another program's text) would be
// read as no settings at all and then overwritten with defaults: it is kept beside as
// "….unreadable", once, and said in one line on standard error that names the file kept.
TEST (SettingsFile, TextThatIsNoSettingsFileIsSetAsideAndSaidOnce)
{
    auto const german = germanSettings();
    ASSERT_GT (german.size(), 142u);
    struct Case { char const* what; std::string bytes; };
    std::vector<Case> const cases {
        { "the first 142 bytes of a German file", german.substr (0, 142) },
        { "half of it", german.substr (0, german.size() / 2) },
        { "cut inside the editor's element", german.substr (0, german.find ("EnableTooltips")) },
        { "another document", "<?xml version=\"1.0\"?>\n<SETTINGS><VALUE name=\"UI-Language\" val=\"de\"/></SETTINGS>\n" },
        { "plain text", "UI-Language=de\n" },
        { "blanks only", " \n" },
        { "a byte-order mark only", "\xef\xbb\xbf" },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        CapturedLog log;
        expectSetAsideAndStartEmpty (c.bytes.data(), c.bytes.size());
        auto const kept = settingsFile().getSiblingFile ("Nerova2.prop.unreadable");
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].contains (kept.getFullPathName()));
        EXPECT_FALSE (log.lines[0].containsAnyOf ("\r\n"));

        // The next start finds no file and starts with the defaults, quietly.
        log.lines.clear();
        EXPECT_TRUE (SettingsFile::open ("Nerova2")->getAllProperties().getAllKeys().isEmpty());
        EXPECT_TRUE (log.lines.isEmpty());
        EXPECT_EQ (setAsideFiles().size(), 1u);
    }
    removeSetAsideFiles();

    // A file of 0 bytes holds nothing to lose: it stays, and the settings start empty.
    CapturedLog log;
    ASSERT_TRUE (createEmpty (settingsFile()));
    {
        auto const settings = SettingsFile::open ("Nerova2");
        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
        EXPECT_EQ (settings->getSetAsideFile(), juce::File());
    }
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (setAsideFiles().empty());
    EXPECT_TRUE (log.lines.isEmpty());

    // The complete file is read as it is.
    ASSERT_TRUE (settingsFile().replaceWithData (german.data(), german.size()));
    EXPECT_EQ (SettingsFile::open ("Nerova2")->getValue ("UI-Language"), "de");
    EXPECT_TRUE (setAsideFiles().empty());
    settingsFile().deleteFile();
}

// The Standalone's own file cut in half keeps the audio set-up it held, beside it.
TEST (SettingsFile, TheStandalonesOwnFileCutInHalfIsSetAside)
{
    auto const folder = velmo::test::uniqueTempFolder ("standalone-cut");
    ASSERT_TRUE (folder.createDirectory());
    auto const file = folder.getChildFile ("Velmo Nerova 2.settings");
    juce::StringPairArray values;
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioDeviceRate=\"48000.0\"/>");
    values.set ("shouldMuteInput", "0");
    ASSERT_TRUE (SettingsFile::writeValues (file, standaloneOptions(), values).wasOk());
    auto const whole = file.loadFileAsString().toStdString();
    auto const half = whole.substr (0, whole.size() / 2);
    ASSERT_TRUE (file.replaceWithData (half.data(), half.size()));

    CapturedLog log;
    auto const settings = SettingsFile::open (file, standaloneOptions());
    EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
    auto const kept = folder.getChildFile ("Velmo Nerova 2.settings.unreadable");
    EXPECT_EQ (settings->getSetAsideFile(), kept);
    EXPECT_EQ (kept.loadFileAsString().toStdString(), half);
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains (kept.getFullPathName()));
    folder.deleteRecursively();
}

// Two instances of the plug-in in one host, each with its own copy of the settings: one chooses
// German (saved at once), the other switches tooltips off (stored when its editor closes, saved
// a moment later). Both choices are kept from then on, whichever instance ends last.
TEST (SettingsFile, TwoInstancesInOneProcessKeepEachOthersChoice)
{
    using velmo::editing::UILanguage;
    auto& global = velmo::editing::properties::_gPropertiesContainer;
    for (auto const germanEndsFirst : { true, false })
    {
        SCOPED_TRACE (germanEndsFirst ? "the German instance ends first" : "the tooltips instance ends first");
        settingsFile().deleteFile();
        global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english, true);

        auto tooltips = makeWrapper (std::make_shared<TestProcessor>());
        auto german = makeWrapper (std::make_shared<TestProcessor>());

        global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::german, true);
        german->getSettingsFile().setValue ("UI-Language", "de");
        ASSERT_TRUE (german->getSettingsFile().write().wasOk());

        Owner editor;
        editor.setProperty (0x1002, Variant (false), false);
        SettingsFile::store (tooltips->getSettingsFile(), editor, editorList(), "UI-SETTINGS", "Nerova-2-Settings");

        // Its delayed save, while both run: its own copy still holds the language it read.
        ASSERT_TRUE (tooltips->getSettingsFile().write().wasOk());
        EXPECT_EQ (storedValue (settingsFile(), "UI-Language"), "de");
        EXPECT_EQ (storedTooltips (settingsFile()), "0");

        if (germanEndsFirst)
            german.reset();
        tooltips.reset();
        german.reset();

        EXPECT_EQ (storedValue (settingsFile(), "UI-Language"), "de");
        EXPECT_EQ (storedTooltips (settingsFile()), "0");
    }
    global.setProperty (velmo::editing::properties::uiLanguagePropertyId, UILanguage::english, true);
    settingsFile().deleteFile();
}

// Two programs (two Standalones, or a Standalone and a host), each opened before the other saved:
// one chooses German, the other switches tooltips off; both choices are kept in either order.
TEST (SettingsFile, TwoProcessesKeepEachOthersChoice)
{
    auto const folder = velmo::test::uniqueTempFolder ("two-processes");
    auto const file = folder.getChildFile ("Nerova2.prop");
    juce::StringPairArray english;
    english.set ("UI-Language", "en");

    for (auto const childEndsFirst : { true, false })
    {
        SCOPED_TRACE (childEndsFirst ? "the child ends first" : "the parent ends first");
        ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), english).wasOk());

        int opened[2], go[2];
        ASSERT_EQ (::pipe (opened), 0);
        ASSERT_EQ (::pipe (go), 0);
        auto parent = SettingsFile::open (file, optionsWithoutDelay());

        auto const child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            auto settings = SettingsFile::open (file, optionsWithoutDelay());
            settings->setValue ("UI-Language", "de");
            writePipe (opened[1]);
            if (! childEndsFirst)
                readPipe (go[0]);
            settings.reset();   // saves
            ::_exit (0);
        }

        ASSERT_TRUE (readPipe (opened[0]));
        Owner editor;
        editor.setProperty (0x1002, Variant (false), false);
        SettingsFile::store (*parent, editor, editorList(), "UI-SETTINGS", "Nerova-2-Settings");

        int status = 0;
        if (childEndsFirst)
        {
            ASSERT_EQ (::waitpid (child, &status, 0), child);
            parent.reset();
        }
        else
        {
            parent.reset();
            writePipe (go[1]);
            ASSERT_EQ (::waitpid (child, &status, 0), child);
        }
        for (auto const handle : { opened[0], opened[1], go[0], go[1] })
            ::close (handle);

        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        EXPECT_EQ (storedValue (file, "UI-Language"), "de");
        EXPECT_EQ (storedTooltips (file), "0");
    }
    folder.deleteRecursively();
}

// Two saves at the same moment: a save that finds another one running (which holds the lock on
// the settings folder) reads the file only when that one has replaced it, so neither loses the
// other's key.
TEST (SettingsFile, ASaveWaitsForTheSaveRunningInAnotherProcess)
{
    auto const folder = velmo::test::uniqueTempFolder ("save-lock");
    auto const file = folder.getChildFile ("Nerova2.prop");
    juce::StringPairArray before;
    before.set ("Note", "kept");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), before).wasOk());

    // The running save, played here: it holds the lock while it reads, merges and replaces.
    auto const folderHandle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (folderHandle, 0);
    ASSERT_EQ (::flock (folderHandle, LOCK_EX), 0);

    int saving[2];
    ASSERT_EQ (::pipe (saving), 0);
    auto const child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::close (folderHandle);
        auto settings = SettingsFile::open (file, optionsWithoutDelay());
        settings->setValue ("Child", "1");
        writePipe (saving[1]);
        ::_exit (settings->write().wasOk() ? 0 : 1);
    }

    ASSERT_TRUE (readPipe (saving[0]));
    // Time for a save that did not wait to be over before the file changes under it; a save that
    // waits passes however long this takes.
    juce::Thread::sleep (300);
    juce::StringPairArray running = before;
    running.set ("Parent", "1");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), running).wasOk());
    ::close (folderHandle);   // the running save ends

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ::close (saving[0]);
    ::close (saving[1]);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_EQ (storedValue (file, "Note"), "kept");
    EXPECT_EQ (storedValue (file, "Parent"), "1");
    EXPECT_EQ (storedValue (file, "Child"), "1");
    folder.deleteRecursively();
}

// A save writes only what this instance changed: a key another instance saved meanwhile stays, a
// key this one removed goes, and a value this one set back to what it read is not written.
TEST (SettingsFile, ASaveWritesOnlyTheKeysThisInstanceChanged)
{
    auto const folder = velmo::test::uniqueTempFolder ("changed-keys");
    auto const file = folder.getChildFile ("Nerova2.prop");
    juce::StringPairArray first;
    first.set ("UI-Language", "en");
    first.set ("Removed", "1");
    first.set ("Restored", "a");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), first).wasOk());

    auto mine = SettingsFile::open (file, optionsWithoutDelay());
    mine->removeValue ("Removed");
    mine->setValue ("Restored", "b");
    mine->setValue ("Restored", "a");
    mine->setValue ("Mine", "1");

    // Another instance saves meanwhile.
    juce::StringPairArray other = first;
    other.set ("UI-Language", "de");
    other.set ("Restored", "c");
    other.set ("Other", "1");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), other).wasOk());

    ASSERT_TRUE (mine->write().wasOk());
    EXPECT_EQ (storedValue (file, "UI-Language"), "de");
    EXPECT_EQ (storedValue (file, "Other"), "1");
    EXPECT_EQ (storedValue (file, "Restored"), "c");
    EXPECT_EQ (storedValue (file, "Removed"), "<none>");
    EXPECT_EQ (storedValue (file, "Mine"), "1");

    // What this instance saved is its own from then on: only later changes are written again.
    other = juce::StringPairArray();
    other.set ("Mine", "2");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), other).wasOk());
    mine->setValue ("Later", "1");
    mine.reset();
    EXPECT_EQ (storedValue (file, "Mine"), "2");
    EXPECT_EQ (storedValue (file, "Later"), "1");
    folder.deleteRecursively();
}

// A file that another program damaged while the settings were open is set aside at the save, as
// at the start, and the save writes all of this instance's settings, not only its changes.
TEST (SettingsFile, AFileDamagedWhileOpenIsSetAsideWhenSaved)
{
    auto const german = germanSettings();
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (german.data(), german.size()));
    removeSetAsideFiles();

    auto settings = SettingsFile::open ("Nerova2");
    settings->setValue ("UI-Language", "fr");
    auto const cut = german.substr (0, 142);
    ASSERT_TRUE (settingsFile().replaceWithData (cut.data(), cut.size()));

    CapturedLog log;
    ASSERT_TRUE (settings->write().wasOk());
    auto const kept = settingsFile().getSiblingFile ("Nerova2.prop.unreadable");
    EXPECT_EQ (kept.loadFileAsString().toStdString(), cut);
    EXPECT_EQ (settings->getSetAsideFile(), kept);
    EXPECT_EQ (storedValue (settingsFile(), "UI-Language"), "fr");
    // What it read and did not change is written too: the file no longer holds it.
    EXPECT_EQ (storedTooltips (settingsFile()), "0");
    EXPECT_EQ (log.lines.size(), 1);
    settings.reset();
    removeSetAsideFiles();
    settingsFile().deleteFile();
}

// A save makes one temporary file, its own, written directly and renamed over the settings: a
// save killed half-way leaves that one alone (removed at a later start), not a second one that
// JUCE's file writer would make beside it.
TEST (SettingsFile, ASaveMakesOneTemporaryFileOnly)
{
    auto const folder = velmo::test::uniqueTempFolder ("one-temporary");
    ASSERT_TRUE (folder.createDirectory());
    auto const file = folder.getChildFile ("Nerova2.prop");
    auto settings = SettingsFile::open (file, optionsWithoutDelay());

    auto const watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    ASSERT_GE (::inotify_add_watch (watch, folder.getFullPathName().toRawUTF8(), IN_CREATE), 0);

    settings->setValue ("UI-Language", "de");
    ASSERT_TRUE (settings->write().wasOk());

    juce::StringArray created;
    alignas (struct inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read (watch, buffer, sizeof (buffer))) > 0;)
        for (auto* at = buffer; at < buffer + got;)
        {
            auto const* event = reinterpret_cast<struct inotify_event const*> (at);
            if (event->len > 0)
                created.add (event->name);
            at += sizeof (struct inotify_event) + event->len;
        }
    ::close (watch);

    ASSERT_EQ (created.size(), 1) << created.joinIntoString (", ");
    EXPECT_TRUE (created[0].startsWith (".Nerova2_temp"));
    EXPECT_EQ (storedValue (file, "UI-Language"), "de");
    settings.reset();
    folder.deleteRecursively();
}

// Saves killed half-way left temporary files beside the settings: the next start removes them
// (those a minute old and more), in the plug-in's folder and beside the Standalone's file.
TEST (SettingsFile, OpeningRemovesTheTemporariesOfKilledSaves)
{
    auto const standaloneFolder = velmo::test::uniqueTempFolder ("standalone-temporaries");
    ASSERT_TRUE (standaloneFolder.createDirectory());
    settingsFile().getParentDirectory().createDirectory();

    struct Case { char const* what; juce::File left, target; std::function<void()> open; };
    std::vector<Case> const cases {
        { "the plug-in's", settingsFile().getSiblingFile (".Nerova2_temp1234abcd.prop"), settingsFile(),
          [] { SettingsFile::open ("Nerova2"); } },
        { "JUCE's beside the plug-in's", settingsFile().getSiblingFile (".Nerova2_temp1234abcd_temp9e.prop"), settingsFile(),
          [] { SettingsFile::open ("Nerova2"); } },
        { "the Standalone's", standaloneFolder.getChildFile (".Velmo Nerova 2_temp00c0ffee.settings"),
          standaloneFolder.getChildFile ("Velmo Nerova 2.settings"),
          [&] { SettingsFile::open (standaloneFolder.getChildFile ("Velmo Nerova 2.settings"), standaloneOptions()); } },
    };
    for (auto const& c : cases)
    {
        ASSERT_TRUE (createEmpty (c.left)) << c.what;
        struct timeval times[2] {};
        ::gettimeofday (&times[0], nullptr);
        times[0].tv_sec -= 61;
        times[1] = times[0];
        ASSERT_EQ (::utimes (c.left.getFullPathName().toRawUTF8(), times), 0);
        c.open();
        EXPECT_FALSE (c.left.exists()) << c.what;
    }
    settingsFile().deleteFile();
    standaloneFolder.deleteRecursively();
}

// The editor's size and its tooltips switch share one element: two instances, one resized and one
// with tooltips switched off, keep both, whichever closes last; a property that one instance did
// not change is not written back from its old copy.
TEST (SettingsFile, TwoInstancesChangingDifferentEditorSettingsKeepBoth)
{
    auto const folder = velmo::test::uniqueTempFolder ("editor-settings");
    auto const file = folder.getChildFile ("Nerova2.prop");
    juce::StringPairArray first;
    first.set ("Nerova-2-Settings", "<UI-SETTINGS><Width val=\"716\"/><Height val=\"448\"/><EnableTooltips val=\"1\"/></UI-SETTINGS>");

    for (auto const resizedEndsFirst : { true, false })
    {
        SCOPED_TRACE (resizedEndsFirst ? "the resized instance ends first" : "the other ends first");
        ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), first).wasOk());
        auto resized = SettingsFile::open (file, optionsWithoutDelay());
        auto quiet = SettingsFile::open (file, optionsWithoutDelay());

        Owner resizedEditor;
        SettingsFile::restore (*resized, resizedEditor, editorList(), "Nerova-2-Settings");
        resizedEditor.setProperty (0x1000, Variant (900), false);
        SettingsFile::store (*resized, resizedEditor, editorList(), "UI-SETTINGS", "Nerova-2-Settings");

        Owner quietEditor;
        SettingsFile::restore (*quiet, quietEditor, editorList(), "Nerova-2-Settings");
        quietEditor.setProperty (0x1002, Variant (false), false);
        SettingsFile::store (*quiet, quietEditor, editorList(), "UI-SETTINGS", "Nerova-2-Settings");

        if (resizedEndsFirst)
            resized.reset();
        quiet.reset();
        resized.reset();

        auto const reopened = SettingsFile::open (file, optionsWithoutDelay());
        Owner editor;
        SettingsFile::restore (*reopened, editor, editorList(), "Nerova-2-Settings");
        EXPECT_EQ (editor.getProperty<int> (0x1000, 0), 900);
        EXPECT_EQ (editor.getProperty<int> (0x1001, 0), 448);
        EXPECT_FALSE (editor.getProperty<bool> (0x1002, true));
    }
    folder.deleteRecursively();
}

namespace
{
/** A file's bytes as a string ("<none>" when it cannot be read). */
std::string bytesOf (juce::File const& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? bytes.toString().toStdString() : std::string ("<none>");
}

/** A child process running `flock <folder> sleep 60`: another program that holds the settings
    folder's lock (a backup tool, a stopped program). The lock is held once the constructor
    returns; the destructor ends the holder.
*/
struct LockHolder
{
    explicit LockHolder (juce::File const& folder)
    {
        pid = ::fork();
        if (pid > 0)
            ::setpgid (pid, pid);
        if (pid == 0)
        {
            ::setpgid (0, 0);   // with its sleep, which holds the lock too, in a group ended at once
            ::execlp ("flock", "flock", folder.getFullPathName().toRawUTF8(), "sleep", "60", (char*) nullptr);
            ::_exit (127);
        }

        // Held once a try of our own is refused.
        auto const handle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int attempt = 0; attempt < 500 && handle >= 0; ++attempt)
        {
            if (::flock (handle, LOCK_EX | LOCK_NB) != 0)
            {
                held = true;
                break;
            }
            ::flock (handle, LOCK_UN);
            juce::Thread::sleep (10);
        }
        if (handle >= 0)
            ::close (handle);
    }

    ~LockHolder()
    {
        if (pid > 0)
        {
            ::kill (-pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    bool held = false;
};

/** Sends a result's text through a pipe (from a child process). */
void sendText (int handle, juce::String const& text)
{
    auto const bytes = text.toStdString() + "\n";
    [[maybe_unused]] auto const written = ::write (handle, bytes.data(), bytes.size());
}

/** All a pipe gives until its writers close it, as lines. */
juce::StringArray receiveLines (int handle)
{
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read (handle, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) got);
    auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size()));
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

// Another program holds the settings folder's lock and does not let go: a save waits about a
// second, fails with a reason, writes nothing and keeps its changes for the next save, which
// writes them once the lock is free. A save that fails as an instance ends goes to the log.
TEST (SettingsFile, ASaveThatCannotGetTheLockFailsInBoundedTimeAndWritesNothing)
{
    auto const folder = velmo::test::uniqueTempFolder ("held-lock");
    auto const file = folder.getChildFile ("Nerova2.prop");
    juce::StringPairArray before;
    before.set ("Note", "kept");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), before).wasOk());
    auto const bytesBefore = bytesOf (file);

    struct Case { char const* what; bool atTheEnd; };
    for (auto const& c : { Case { "a save", false }, Case { "the save as the instance ends", true } })
    {
        SCOPED_TRACE (c.what);
        auto settings = SettingsFile::open (file, optionsWithoutDelay());
        settings->setValue ("Mine", c.what);
        CapturedLog log;
        {
            LockHolder const holder (folder);
            ASSERT_TRUE (holder.held);

            auto const start = juce::Time::getMillisecondCounterHiRes();
            auto const result = c.atTheEnd ? juce::Result::ok() : settings->write();
            if (c.atTheEnd)
                settings.reset();
            auto const waited = juce::Time::getMillisecondCounterHiRes() - start;

            EXPECT_GE (waited, 500.0);
            EXPECT_LT (waited, 5000.0);
            EXPECT_EQ (bytesOf (file), bytesBefore);
            EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Nerova2.prop" }));
            if (c.atTheEnd)
            {
                ASSERT_EQ (log.lines.size(), 1);
                EXPECT_TRUE (log.lines[0].contains ("could not be saved")) << log.lines[0];
                EXPECT_TRUE (log.lines[0].contains ("locked")) << log.lines[0];
            }
            else
            {
                EXPECT_TRUE (result.failed());
                EXPECT_TRUE (result.getErrorMessage().contains ("locked")) << result.getErrorMessage();
            }
        }
        if (! c.atTheEnd)
        {
            ASSERT_TRUE (settings->writeIfNeeded().wasOk());   // still pending, and written now
            EXPECT_EQ (storedValue (file, "Mine"), c.what);
            EXPECT_EQ (storedValue (file, "Note"), "kept");
            ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), before).wasOk());
        }
    }
    folder.deleteRecursively();
}

// Several programs saving the same file again and again: every save that reports success is in
// the file, and every program's changes are written in the end (a save that had to give up keeps
// them for its next one).
TEST (SettingsFile, ProcessesSavingTogetherLoseNoKey)
{
    constexpr int numProcesses = 8, numSaves = 25;
    auto const folder = velmo::test::uniqueTempFolder ("contention");
    auto const file = folder.getChildFile ("Nerova2.prop");
    ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), {}).wasOk());

    std::vector<pid_t> children;
    for (int process = 0; process < numProcesses; ++process)
    {
        auto const child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            auto settings = SettingsFile::open (file, optionsWithoutDelay());
            for (int save = 0; save < numSaves; ++save)
            {
                settings->setValue ("P" + juce::String (process) + "-" + juce::String (save), "1");
                [[maybe_unused]] auto const saved = settings->write();
                juce::Thread::sleep (juce::Random().nextInt (5));
            }
            auto finished = settings->writeIfNeeded().wasOk();
            for (int attempt = 0; ! finished && attempt < 20; ++attempt)
                finished = settings->writeIfNeeded().wasOk();
            ::_exit (finished ? 0 : 1);
        }
        children.push_back (child);
    }

    for (auto const child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    juce::PropertiesFile stored (file, SettingsFile::getOptions ("Nerova2"));
    juce::StringArray missing;
    for (int process = 0; process < numProcesses; ++process)
        for (int save = 0; save < numSaves; ++save)
            if (! stored.containsKey ("P" + juce::String (process) + "-" + juce::String (save)))
                missing.add ("P" + juce::String (process) + "-" + juce::String (save));
    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString (" ");
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Nerova2.prop" }));
    folder.deleteRecursively();
}

namespace
{
/** The path whose openings fail, as when the process has no free descriptor; null: none. */
std::atomic<char const*> pathRefused { nullptr };

/** For its scope, every opening of file fails with EMFILE; every other opening is the system's. */
struct ScopedOpeningRefused
{
    explicit ScopedOpeningRefused (juce::File const& file) : path (file.getFullPathName().toStdString()) { pathRefused = path.c_str(); }
    ~ScopedOpeningRefused() { pathRefused = nullptr; }
    std::string path;
};
} // namespace

// The system's open, save for the path refused (see ScopedOpeningRefused): defined in the test
// program, it stands in for the C library's for all the code linked into it.
extern "C" int open (char const* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list arguments;
        va_start (arguments, flags);
        mode = (mode_t) va_arg (arguments, int);
        va_end (arguments);
    }

    if (auto const* refused = pathRefused.load(); refused != nullptr && std::strcmp (path, refused) == 0)
    {
        errno = EMFILE;
        return -1;
    }

    using Open = int (*) (char const*, int, ...);
    static auto const systemOpen = reinterpret_cast<Open> (::dlsym (RTLD_NEXT, "open"));
    return systemOpen (path, flags, mode);
}

// A read that fails for want of a free descriptor (EMFILE) is no sign of damage: the valid file
// stays in place, not set aside; a save fails with the system's reason and keeps its changes, and
// the next save writes them onto everything the file held.
TEST (SettingsFile, AFileThatCannotBeReadForWantOfADescriptorIsLeftAlone)
{
    auto const folder = velmo::test::uniqueTempFolder ("no-descriptor");
    auto const file = folder.getChildFile ("Nerova2.prop");
    juce::StringPairArray before;
    before.set ("UI-Language", "de");
    before.set ("Note", "kept");

    struct Case { char const* what; bool atTheStart; };
    for (auto const& c : { Case { "the start", true }, Case { "a save", false } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), before).wasOk());
        auto const bytesBefore = bytesOf (file);

        std::unique_ptr<velmo::SettingsProperties> settings;
        if (! c.atTheStart)
            settings = SettingsFile::open (file, optionsWithoutDelay());
        {
            ScopedOpeningRefused const noDescriptor (file);
            CapturedLog log;
            if (c.atTheStart)
            {
                settings = SettingsFile::open (file, optionsWithoutDelay());
                EXPECT_EQ (settings->getAllProperties().size(), 0);
                ASSERT_EQ (log.lines.size(), 1);
                EXPECT_TRUE (log.lines[0].contains (file.getFullPathName()) && log.lines[0].contains ("Too many open files")) << log.lines[0];
            }
            else
            {
                settings->setValue ("Mine", "1");
                auto const result = settings->write();
                EXPECT_EQ (result.getErrorMessage(), "Too many open files");
            }
        }
        EXPECT_EQ (bytesOf (file), bytesBefore);
        EXPECT_FALSE (file.getSiblingFile ("Nerova2.prop.unreadable").exists());

        settings->setValue ("Mine", "1");
        ASSERT_TRUE (settings->write().wasOk());
        EXPECT_EQ (storedValue (file, "UI-Language"), "de");
        EXPECT_EQ (storedValue (file, "Note"), "kept");
        EXPECT_EQ (storedValue (file, "Mine"), "1");
    }
    folder.deleteRecursively();
}

// A settings file with very many keys opens, and saves a change, in time that grows with its size
// alone: eight times the keys take well under the 64 times that a quadratic reading would.
TEST (SettingsFile, OpeningAndSavingTakeTimeInProportionToTheFileSize)
{
    auto const folder = velmo::test::uniqueTempFolder ("large-settings");
    auto const file = folder.getChildFile ("Nerova2.prop");

    // The fastest of three, in milliseconds.
    auto const timeOf = [] (std::function<void()> const& run)
    {
        auto fastest = 1.0e9;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            auto const start = juce::Time::getMillisecondCounterHiRes();
            run();
            fastest = std::min (fastest, juce::Time::getMillisecondCounterHiRes() - start);
        }
        return std::max (fastest, 0.1);
    };

    struct Times { double opening, saving; };
    auto const measure = [&] (int numKeys)
    {
        juce::StringPairArray values;
        std::map<juce::String, juce::String> map;
        for (int i = 0; i < numKeys; ++i)
            map.emplace ("Key-" + juce::String (i), "a value of some length, " + juce::String (i));
        values.addMap (map);
        EXPECT_TRUE (SettingsFile::writeValues (file, optionsWithoutDelay(), values).wasOk());

        Times times {};
        times.opening = timeOf ([&] { EXPECT_EQ (SettingsFile::open (file, optionsWithoutDelay())->getAllProperties().size(), numKeys); });
        auto settings = SettingsFile::open (file, optionsWithoutDelay());
        int change = 0;
        times.saving = timeOf ([&]
        {
            settings->setValue ("Key-0", ++change);
            EXPECT_TRUE (settings->write().wasOk());
        });
        return times;
    };

    auto const small = measure (6000);
    auto const large = measure (48000);
    EXPECT_LT (large.opening, 24 * small.opening) << small.opening << " ms, then " << large.opening << " ms";
    EXPECT_LT (large.saving, 24 * small.saving) << small.saving << " ms, then " << large.saving << " ms";
    folder.deleteRecursively();
}

// A settings file kept as a symbolic link (a dotfile manager's way) stays a link: a save replaces
// the file it leads to, keeping that file's mode, wherever the link leads.
TEST (SettingsFile, ASettingsFileThatIsALinkStaysOneAndItsTargetIsSaved)
{
    ScopedUsualUmask usualMask;
    auto const folder = velmo::test::uniqueTempFolder ("linked-settings");
    auto const settingsFolder = folder.getChildFile ("config/Velmo");
    auto const dotfiles = folder.getChildFile ("dotfiles");
    ASSERT_TRUE (settingsFolder.createDirectory() && dotfiles.createDirectory());
    auto const file = settingsFolder.getChildFile ("Nerova2.prop");
    auto const target = dotfiles.getChildFile ("Nerova2.prop");

    struct Case { char const* what; std::vector<std::pair<juce::File, juce::String>> links; bool targetExists; };
    std::vector<Case> const cases {
        { "an absolute link", { { file, target.getFullPathName() } }, true },
        { "a relative link", { { file, "../../dotfiles/Nerova2.prop" } }, true },
        { "a link to a link", { { file, "step" }, { settingsFolder.getChildFile ("step"), target.getFullPathName() } }, true },
        { "a link to a file not there yet", { { file, target.getFullPathName() } }, false },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.deleteFile();
        if (c.targetExists)
        {
            juce::StringPairArray before;
            before.set ("Note", "kept");
            ASSERT_TRUE (SettingsFile::writeValues (target, optionsWithoutDelay(), before).wasOk());
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
        }
        for (auto const& [link, text] : c.links)
        {
            link.deleteFile();
            ASSERT_EQ (::symlink (text.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        }

        {
            auto settings = SettingsFile::open (file, optionsWithoutDelay());
            EXPECT_EQ (settings->getValue ("Note", "<none>"), c.targetExists ? "kept" : "<none>");
            settings->setValue ("UI-Language", "de");
            ASSERT_TRUE (settings->write().wasOk());
        }

        for (auto const& [link, text] : c.links)
            EXPECT_TRUE (link.isSymbolicLink()) << link.getFileName();
        EXPECT_EQ (storedValue (target, "UI-Language"), "de");
        EXPECT_EQ (storedValue (target, "Note"), c.targetExists ? "kept" : "<none>");
        EXPECT_EQ (permissionsOf (target), c.targetExists ? 0600 : 0644);
        for (auto const& [link, text] : c.links)
            link.deleteFile();
    }
    folder.deleteRecursively();
}

// The box that tells of files set aside at a start speaks of one file, or of the files it lists.
TEST (SettingsFile, TheSetAsideBoxMatchesTheNumberOfFiles)
{
    struct Case { int numFiles; char const* message; };
    for (auto const& c : { Case { 1, "Nerova 2 could not read its settings file, so it starts with default settings. The file is kept "
                                     "as it was, here:" },
                           Case { 2, "Nerova 2 could not read its settings files, so it starts with default settings. The files are "
                                     "kept as they were, here:" } })
        EXPECT_EQ (SettingsFile::getSetAsideMessage ("Nerova 2", c.numFiles), c.message) << c.numFiles;
}

// A settings folder that cannot be locked (here one its owner may not read, so it cannot be opened
// to lock it) is saved to as before, without the lock, and that is said once, not at every save.
TEST (SettingsFile, AFolderThatCannotBeLockedIsSavedToAndSaidOnce)
{
    auto const* nobody = ::getpwnam ("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root to become another user (root may open any folder)";

    auto const home = velmo::test::uniqueTempFolder ("unlockable-settings");
    auto const folder = home.getChildFile ("Velmo");
    ASSERT_TRUE (folder.createDirectory());
    auto const file = folder.getChildFile ("Nerova2.prop");
    for (auto const& path : { home, folder })
        ASSERT_EQ (::chown (path.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ (::chmod (home.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0333), 0);

    int answer[2];
    ASSERT_EQ (::pipe (answer), 0);
    auto const child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::close (answer[0]);
        if (::setgid (nobody->pw_gid) != 0 || ::setuid (nobody->pw_uid) != 0)
            ::_exit (1);
        CapturedLog log;
        auto settings = SettingsFile::open (file, optionsWithoutDelay());
        for (auto const* language : { "de", "fr" })
        {
            settings->setValue ("UI-Language", language);
            auto const result = settings->write();
            sendText (answer[1], result.wasOk() ? juce::String ("saved") : result.getErrorMessage());
        }
        for (auto const& line : log.lines)
            sendText (answer[1], line);
        ::_exit (0);
    }

    ::close (answer[1]);
    auto const lines = receiveLines (answer[0]);
    ::close (answer[0]);
    ::waitpid (child, nullptr, 0);

    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString (" | ");
    EXPECT_EQ (lines[0], "saved");
    EXPECT_EQ (lines[1], "saved");
    EXPECT_TRUE (lines[2].contains (folder.getFullPathName()) && lines[2].contains ("Permission denied")) << lines[2];
    EXPECT_EQ (storedValue (file, "UI-Language"), "fr");

    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    home.deleteRecursively();
}
