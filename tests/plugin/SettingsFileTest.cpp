#include "TestWrapper.h"

#include "framework/model/EditingCore.h"
#include "framework/state/XmlText.h"
#include "plugin/SettingsFile.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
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
    // Found by fuzzing: JUCE's parser looped for ever on this file (an XML declaration inside an
    // element, followed by text), so the plug-in hung while it was being loaded.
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
    // Found by fuzzing: JUCE's parser read past the end of the file's text on these bytes (an XML
    // declaration and a root element sprinkled with 0xff).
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
    // Found by fuzzing: JUCE's properties file crashed (a null line ending written as text) when a
    // stored element held text followed by an element with children.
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
    // A DTD that is a FIFO: reading it waited for a writer for ever while the plug-in was being
    // created. Should the reading block, the test opens the FIFO for writing after a while, which
    // lets the reader go, and the test fails instead of hanging.
    auto const fifo = settingsFile().getSiblingFile ("blocking.dtd");
    settingsFile().getParentDirectory().createDirectory();
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    char const text[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE PROPERTIES SYSTEM \"blocking.dtd\">\n"
        "<PROPERTIES><VALUE name=\"UI-Language\" val=\"&lang;\"/></PROPERTIES>\n";
    settingsFile().deleteFile();
    ASSERT_TRUE (settingsFile().replaceWithData (text, sizeof (text) - 1));

    std::atomic<bool> done { false };
    std::thread creation ([&done]
    {
        auto wrapper = makeWrapper (std::make_shared<ManagedTestProcessor>());
        done = true;
    });

    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    auto const hung = ! done.load();
    if (hung)
        if (auto const writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
            ::close (writer);

    creation.join();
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
    // 50,000 levels (1.2 MB): loading or only scanning the plug-in overflowed the stack, and since
    // the file stayed where it was, every later load crashed again.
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

    // The next load reads the file the first instance wrote and sets nothing more aside.
    {
        auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
        EXPECT_EQ (wrapper->getSettingsFile().getValue ("UI-Language"), "en");
    }
    juce::MemoryBlock stillKept;
    ASSERT_TRUE (aside.loadFileAsData (stillKept));
    EXPECT_EQ (stillKept, kept);
    EXPECT_TRUE (settingsFile().existsAsFile());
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

TEST (SettingsFile, LanguageIsWrittenAtTheEndAndReadByTheNextInstance)
{
    settingsFile().deleteFile();

    {
        auto wrapper = makeWrapper (std::make_shared<ManagedTestProcessor>());
        velmo::editing::properties::_gPropertiesContainer.setProperty (velmo::editing::properties::uiLanguagePropertyId,
                                                                       velmo::editing::UILanguage::french, true);
    }

    juce::PropertiesFile file (settingsFile(), SettingsFile::getOptions ("Nerova2"));
    EXPECT_EQ (file.getValue ("UI-Language"), "fr");
    EXPECT_FALSE (file.containsKey ("Test-Processor-Processor-Settings"));   // no persistent properties declared

    {
        auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
        EXPECT_EQ (language(), 2);
    }

    // An unlisted stored code means English, and English is what is stored afterwards.
    {
        juce::PropertiesFile edit (settingsFile(), SettingsFile::getOptions ("Nerova2"));
        edit.setValue ("UI-Language", "FR");
    }
    {
        auto wrapper = makeWrapper (std::make_shared<TestProcessor>());
        EXPECT_EQ (language(), 0);
    }
    juce::PropertiesFile after (settingsFile(), SettingsFile::getOptions ("Nerova2"));
    EXPECT_EQ (after.getValue ("UI-Language"), "en");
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
    // opened at every start before any window: a deep file there crashed it at every start.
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
