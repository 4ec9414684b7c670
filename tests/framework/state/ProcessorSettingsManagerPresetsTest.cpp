/*
 * Tests the preset side of ProcessorSettingsManager through StateTestProcessor: scanning a factory
 * and a user folder into a flat list and a tree; choosing, loading, importing, exporting and
 * pasting presets; and refusing bad input with no change. The PresetManager fixture makes both
 * folders inside a temporary folder. Each test writes its files first and then calls initialise(),
 * because the scan happens when settings are initialised and later files show up only after
 * updatePresetTree. Listeners are attached after that scan, so events and names record only what
 * the test itself causes. Preset text comes from a second processor through presetWithTime or
 * presetNestedTo.
 */
#include "support/FifoDeadline.h"
#include "support/NonUtf8Names.h"
#include "support/UniqueTempFolder.h"
#include "framework/state/StateTestProcessor.h"
#include "framework/state/XmlText.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using velmo::ProcessorSettingsManager;
using velmo::test::NameEvents;
using velmo::test::ProcessorEvents;
using velmo::test::StateTestProcessor;

namespace
{
    /** A temporary folder, deleted with everything in it when the test ends. */
    struct TempFolder
    {
        TempFolder()
            : folder (velmo::test::uniqueTempFolder ("velmo-presets"))
        {
            folder.createDirectory();
        }

        ~TempFolder() { folder.deleteRecursively(); }

        // Writes text to a path below the folder and makes any missing parent folders first, so a
        // path such as factory/Live/Deep/d.xml needs no separate step.
        juce::File file (juce::String const& relativePath, juce::String const& text) const
        {
            auto f = folder.getChildFile (relativePath);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            return f;
        }

        juce::File folder;
    };

    /** The preset text of a processor whose time parameter is set to the given value. */
    juce::String presetWithTime (float time, juce::String const& name = {})
    {
        // Every other parameter keeps its default, so the text differs from a fresh processor's
        // only in the time value.
        StateTestProcessor source;
        source.time.setFromFloatValue (time);
        return source.createPresetXmlText (name);
    }

    /** A good preset whose elements nest `depth` levels: an element inside its custom data, nested
        down to the last level (the preset, its custom data and the block are the first three).
    */
    juce::String presetNestedTo (int depth, float time = 3.0f)
    {
        // Adds depth - 2 nested Padding elements inside CustomData, which together with Preset and
        // CustomData makes depth levels; depth 5 gives three Padding elements. The replace relies
        // on the preset text holding an empty element written as <CustomData/>.
        juce::MemoryOutputStream padding;
        for (int i = 2; i < depth; ++i)
            padding << "<Padding>";
        for (int i = 2; i < depth; ++i)
            padding << "</Padding>";
        return presetWithTime (time).replace ("<CustomData/>", "<CustomData>" + padding.toString() + "</CustomData>");
    }

    /** The child names of a tree node, folders marked with a slash, with the index of presets. */
    std::vector<std::string> describe (juce::ValueTree const& node)
    {
        // Walks depth first. A folder becomes its name, a slash and its children in brackets, each
        // child followed by a space; a preset becomes its name, '#' and its Index, as in
        // "Live/[c#5 e#6 ]".
        std::vector<std::string> result;

        for (auto const& child : node)
        {
            auto text = child.getProperty ("Name").toString().toStdString();

            if (child.hasType ("PresetFolder"))
            {
                text += "/[";
                for (auto const& entry : describe (child))
                    text += entry + " ";
                text += "]";
            }
            else
            {
                text += "#" + child.getProperty ("Index").toString().toStdString();
            }

            result.push_back (text);
        }

        return result;
    }

    struct PresetManager : public ::testing::Test
    {
        PresetManager()
        {
            factory = temp.folder.getChildFile ("factory");
            user = temp.folder.getChildFile ("user");
            factory.createDirectory();
            user.createDirectory();
        }

        // Must run after a test writes its files, since initialiseSettings scans both folders. The
        // listeners are added afterwards, so the scan's own events are not logged.
        void initialise()
        {
            p.initialiseSettings (factory, user);
            p.addListener (&events);
            p.addListener (&names);
        }

        ~PresetManager() override
        {
            // p is declared before events and names, so it is destroyed after them; removing the
            // listeners here keeps p from holding pointers to destroyed members.
            p.removeListener (&events);
            p.removeListener (&names);
        }

        TempFolder temp;
        juce::File factory, user;
        StateTestProcessor p;
        ProcessorEvents events;
        NameEvents names;
    };
}

TEST_F (PresetManager, ListAndTreeFollowTheFolders)
{
    // Only .xml files in any letter case are listed, and x.txt and readme are skipped.
    // Live/Deep/d.xml sits two folders down and is not listed.
    for (auto path : { "factory/b.xml", "factory/A.xml", "factory/C.XML", "factory/x.txt", "factory/Live/c.xml",
                       "factory/Live/e.Xml", "factory/Live/Deep/d.xml", "factory/alpha/z.xml", "factory/alpha/readme",
                       "user/u.xml", "user/Mine/m.xml" })
        temp.file (path, presetWithTime (2.0f));

    // An empty folder still appears in the tree but adds no entry.
    factory.getChildFile ("Empty").createDirectory();
    initialise();

    std::vector<std::string> listed;
    for (auto const& entry : p.getPresets())
        listed.push_back (entry.name.toStdString());

    // The list holds Reset, then the factory folder's own files sorted ignoring case, then each
    // subfolder's files in folder order (alpha before Live), then the user folder in the same way.
    // The tree's Index values are these positions: z is 4, c and e are 5 and 6, u is 7.
    EXPECT_EQ (listed, (std::vector<std::string> { "Reset", "A", "b", "C", "z", "c", "e", "u", "m" }));
    EXPECT_EQ (p.getPresets()[0].path, "#RESET#");
    EXPECT_EQ (p.getPresets()[1].path, factory.getChildFile ("A.xml").getFullPathName());

    auto const tree = p.getPresetTree();
    EXPECT_TRUE (tree.hasType ("Root"));
    // Inside a folder the tree puts subfolders first and then presets sorted by name, so Reset#0
    // sorts after C#3.
    EXPECT_EQ (describe (tree),
               (std::vector<std::string> {
                   "Factory presets/[alpha/[z#4 ] Empty/[] Live/[c#5 e#6 ] A#1 b#2 C#3 Reset#0 ]",
                   "User presets/[Mine/[m#8 ] u#7 ]" }));

    // Right after the scan the Reset entry is the current preset.
    EXPECT_EQ (p.getCurrentPresetIndex(), 0);
    EXPECT_EQ (p.getCurrentPresetName(), "Reset");
}

// A file name is bytes: one that is not UTF-8 (made on another system, say) is listed with every
// letter it has, each stray byte shown as U+FFFD; it loads by its own bytes as any other, its
// entry names the very file (deleting by it removes that file and no other), and a folder of such
// a name is named the same way.
TEST_F (PresetManager, ANameThatIsNotUtf8IsListedWhole)
{
    // U+FFFD in UTF-8. Each case pairs a raw file name with the name the list should show, with
    // one replacement character per stray byte.
    auto const replacement = std::string ("\xef\xbf\xbd");
    struct Case { std::string what, file, listed; };
    std::vector<Case> cases {
        { "a Latin-1 byte", "07-\xe9-nonutf8.xml", "07-" + replacement + "-nonutf8" },
        { "a byte that starts no character", "08-\xff-x.xml", "08-" + replacement + "-x" },
        { "a character cut short at the end", "09-end\xe2\x82.xml", "09-end" + replacement + replacement },
        { "valid UTF-8", "10-\xe2\x82\xac.xml", "10-\xe2\x82\xac" },
    };
    for (auto const& name : velmo::test::nonUtf8Names())
        cases.push_back ({ name.what, name.bytes + ".xml", name.shown });

    auto const userPath = user.getFullPathName().toStdString();
    // Each file gets its own time, 0.5 + 0.5 * i (0.5, 1.0, 1.5, ...), so the value after loading
    // shows which file was read.
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE (velmo::test::writeFileNamedByBytes (userPath + "/" + cases[i].file, presetWithTime (0.5f + 0.5f * (float) i).toStdString()))
            << cases[i].what;
    // A folder whose own name is not UTF-8 holds one preset with time 9, to check that folders are
    // shown and followed the same way.
    ASSERT_EQ (::mkdir ((userPath + "/Mine-\xe9").c_str(), 0755), 0);
    ASSERT_TRUE (velmo::test::writeFileNamedByBytes (userPath + "/Mine-\xe9/in\xe0.xml", presetWithTime (9.0f).toStdString()));
    initialise();

    // Finds a list entry by its shown name, or -1 when none matches.
    auto const indexOf = [this] (std::string const& listed)
    {
        for (int i = 0; i < p.getPresets().size(); ++i)
            if (p.getPresets()[i].name.toStdString() == listed)
                return i;
        return -1;
    };

    auto const tree = describe (p.getPresetTree());
    // tree[1] describes the user folder, where the odd folder must appear with its replacement
    // character and a slash.
    EXPECT_TRUE (juce::String (tree[1]).contains (juce::String::fromUTF8 (("Mine-" + replacement + "/").c_str()))) << tree[1];
    auto const inFolder = indexOf ("in" + replacement);
    ASSERT_GE (inFolder, 0);
    ASSERT_TRUE (p.setCurrentPresetIndex (inFolder));
    EXPECT_EQ (p.time.getValue(), 9.0f);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto const& c = cases[i];
        SCOPED_TRACE (c.what);
        // Looked up by name on every pass, because each earlier removal and rescan shifts the
        // indices.
        auto const index = indexOf (c.listed);
        ASSERT_GE (index, 0);

        // Loaded by its own bytes, and named as listed.
        ASSERT_TRUE (p.setCurrentPresetIndex (index));
        EXPECT_EQ (p.time.getValue(), 0.5f + 0.5f * (float) i);
        EXPECT_EQ (p.getCurrentPresetName().toStdString(), c.listed);

        // The entry names the file itself: removed through it, the file is gone, and a new scan
        // no longer lists it.
        auto const& entry = p.getPresets()[index];
        // fileBytes holds the file's raw name, while path is built from the shown name.
        EXPECT_EQ (entry.fileBytes, userPath + "/" + c.file);
        EXPECT_EQ (entry.path.toStdString(), userPath + "/" + c.listed + ".xml");
        // Deleting through fileBytes must succeed, which proves it names the file on disk; after
        // the rescan the shown name is gone.
        ASSERT_EQ (::unlink (entry.fileBytes.c_str()), 0);
        p.updatePresetTree();
        EXPECT_EQ (indexOf (c.listed), -1);
    }
    EXPECT_GE (indexOf ("in" + replacement), 0);   // nothing else was removed
    // Removes the user folder through its raw bytes before the fixture's own cleanup runs.
    velmo::test::removeFolderByBytes (userPath);
}

TEST_F (PresetManager, MissingAndEmptyFoldersContributeNothing)
{
    // The factory path is redirected to a folder that does not exist before the scan; Reset is
    // still listed and still sits under the factory node.
    factory = temp.folder.getChildFile ("does-not-exist");
    initialise();
    ASSERT_EQ (p.getPresets().size(), 1);
    EXPECT_EQ (describe (p.getPresetTree()), (std::vector<std::string> { "Factory presets/[Reset#0 ]", "User presets/[]" }));
}

TEST_F (PresetManager, RescanSeesNewFiles)
{
    initialise();
    // Written after initialise, so the file is listed only once updatePresetTree rescans; it takes
    // index 1 after Reset.
    temp.file ("user/new.xml", presetWithTime (3.0f));
    p.updatePresetTree();
    ASSERT_EQ (p.getPresets().size(), 2);
    EXPECT_EQ (p.getPresets()[1].name, "new");
}

TEST_F (PresetManager, SelectingAPresetLoadsItAsAnUndoableStep)
{
    temp.file ("factory/Hall.xml", presetWithTime (4.2f));
    initialise();

    // Index 1 is Hall, the only file. Choosing it loads 4.2, reports the name once, sends one
    // settings event and stores one undo state; undo returns time to its default 1.0.
    ASSERT_TRUE (p.setCurrentPresetIndex (1));
    EXPECT_EQ (p.time.getValue(), 4.2f);
    EXPECT_EQ (p.getCurrentPresetIndex(), 1);
    EXPECT_EQ (p.getCurrentPresetName(), "Hall");
    EXPECT_EQ (names.names, std::vector<juce::String> { "Hall" });
    EXPECT_EQ (events.count ("settings"), 1);
    EXPECT_EQ (p.getNumOfUndoStates(), 1);

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.time.getValue(), 1.0f);
}

TEST_F (PresetManager, PresetValuesAreSetAsGesturesAndExactly)
{
    initialise();
    StateTestProcessor source;
    source.time.setFromFloatValue (1.04f);       // within the change threshold of the default
    source.level.setFromFloatValue (-12.5f);
    auto const xml = source.createPresetXml ({});

    ASSERT_TRUE (p.loadPresetXml (xml.get()));
    EXPECT_EQ (p.time.getValue(), 1.04f);

    // The preset sets every parameter, so none is reset first: one gesture per preset parameter,
    // then one settingsChanged; only level actually moved.
    std::vector<std::string> expected;
    // Ids 0, 1, 2, 3 and 5 are the preset's parameters (there is no 4). Each gets a start and end
    // gesture, and only id 1, level, logs a change; time lands exactly on 1.04 with no change
    // logged for it.
    for (auto i : { 0, 1, 2, 3, 5 })
    {
        expected.push_back ("start " + std::to_string (i));
        if (i == 1)
            expected.push_back ("change 1");
        expected.push_back ("end " + std::to_string (i));
    }
    expected.push_back ("settings");
    EXPECT_EQ (events.log, expected);
}

TEST_F (PresetManager, ParametersThePresetLeavesOutAreResetFirst)
{
    initialise();
    p.level.setFromFloatValue (-30.0f);
    p.mode.setFromFloatValue (2.0f);

    // A preset that names the time parameter only.
    auto const xml = velmo::XmlText::parse (
        "<Preset><ParameterSettings><Parameter id=\"0\" value=\"2.5\"/></ParameterSettings></Preset>");
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (p.loadPresetXml (xml.get()));

    // Only id 0 is named, so level goes from -30 back to -6 and mode from 2 back to 0 before time
    // is set.
    EXPECT_EQ (p.time.getValue(), 2.5f);
    EXPECT_EQ (p.level.getValue(), -6.0f);
    EXPECT_EQ (p.mode.getValue(), 0);

    // Resets of the others first (with their changes), then the preset's value, then settings.
    std::vector<std::string> const expected {
        "start 1", "change 1", "end 1", "start 2", "end 2", "start 3", "change 3", "end 3",
        "start 5", "end 5", "start 0", "change 0", "end 0", "settings"
    };
    EXPECT_EQ (events.log, expected);
}

TEST_F (PresetManager, LoadingThePresetOfTheCurrentValuesRaisesNoChangedFlag)
{
    // The engine starts its learning and its estimate afresh when the mode's flag is raised, so
    // a preset that holds the current values must leave every flag down, also for a value that
    // is not the default and one that is within the change threshold of it.
    initialise();
    p.time.setFromFloatValue (1.04f);
    p.level.setFromFloatValue (-12.5f);
    p.mode.setFromFloatValue (1.0f);
    p.enabled.setFromFloatValue (1.0f);
    auto const xml = p.createPresetXml ({});

    // Clears every changed flag after the preset is made, so any flag raised below comes from the
    // load alone.
    for (int i = 0; i < p.getNumOfParameters(); ++i)
        if (auto* parameter = p.getParameter (i))
            parameter->changed = false;

    ASSERT_TRUE (p.loadPresetXml (xml.get()));

    for (int i = 0; i < p.getNumOfParameters(); ++i)
        if (auto* parameter = p.getParameter (i))
        {
            EXPECT_FALSE (parameter->changed.load()) << i;
        }

    EXPECT_EQ (p.time.getValue(), 1.04f);
    EXPECT_EQ (p.mode.getValue(), 1);
}

TEST_F (PresetManager, ResetEntryRestoresTheExactDefaults)
{
    initialise();
    p.time.setFromFloatValue (1.04f);
    p.level.setFromFloatValue (-30.0f);
    // Custom data is set too, so the comparison with a fresh processor checks that Reset clears it
    // along with the parameters.
    p.blocks = { { "Curve", "x" } };
    p.setCurrentPresetName ("Something", false);

    ASSERT_TRUE (p.setCurrentPresetIndex (0));
    StateTestProcessor defaults;
    EXPECT_EQ (p.fingerprint(), defaults.fingerprint());
    EXPECT_EQ (p.getCurrentPresetName(), "Reset");
    EXPECT_EQ (names.names, std::vector<juce::String> { "Reset" });
    EXPECT_EQ (events.count ("settings"), 1);
    EXPECT_EQ (p.getNumOfUndoStates(), 1);
}

TEST_F (PresetManager, RefusedSelectionsChangeNothing)
{
    temp.file ("factory/Broken.xml", "<Preset><ParameterSettings processor-id=\"nonsense\"/></Preset>");
    temp.file ("factory/Gone.xml", presetWithTime (5.0f));
    temp.file ("user/Deep.xml", presetNestedTo (40000, 5.0f));   // overflowed the stack when chosen
    initialise();
    factory.getChildFile ("Gone.xml").deleteFile();
    p.level.setFromFloatValue (-30.0f);
    auto const before = p.fingerprint();

    // The list is Reset#0, Broken#1, Gone#2 (deleted after the scan) and Deep#3 from the user
    // folder; -1, 4 and 99 fall outside those four. Every choice must fail and leave Reset
    // current.
    for (auto index : { -1, 4, 99, 1, 2, 3 })
    {
        EXPECT_FALSE (p.setCurrentPresetIndex (index)) << index;
        EXPECT_EQ (p.fingerprint(), before) << index;
        EXPECT_EQ (p.getCurrentPresetIndex(), 0) << index;
        EXPECT_EQ (p.getCurrentPresetName(), "Reset") << index;
    }

    // No refusal stored an undo state or told any listener.
    EXPECT_EQ (p.getNumOfUndoStates(), 0);
    EXPECT_TRUE (events.log.empty());
    EXPECT_TRUE (names.names.empty());
}

TEST_F (PresetManager, APresetThatIsAFifoIsNeverOpened)
{
    // Listed by name like any other file, but choosing it, as the header, the menu or a host's
    // program change does, or importing it, refuses it without waiting for a writer.
    temp.file ("user/Good.xml", presetWithTime (3.0f));
    auto const fifo = user.getChildFile ("Blocking.xml");
    ASSERT_TRUE (velmo::test::makeFifo (fifo));

    // The scan itself runs under the same no-waiting check as the choices below.
    EXPECT_TRUE (velmo::test::finishesWithoutWaitingOnFifo ([this] { initialise(); }, { fifo }));
    int fifoIndex = -1;
    for (int i = 0; i < p.getPresets().size(); ++i)
        if (p.getPresets()[i].name == "Blocking")
            fifoIndex = i;
    // Greater than 0 because index 0 is Reset.
    ASSERT_GT (fifoIndex, 0);

    p.level.setFromFloatValue (-30.0f);
    auto const before = p.fingerprint();
    // Starts true, so only a call that really returns false can pass as a refusal.
    bool chosen = true, imported = true, importedWithUndo = true;
    EXPECT_TRUE (velmo::test::finishesWithoutWaitingOnFifo ([&]
    {
        chosen = p.setCurrentPresetIndex (fifoIndex);
        imported = p.importFromPresetFile (fifo, {});
        importedWithUndo = p.importFromPresetFileWithUndo (fifo);
    }, { fifo }));

    EXPECT_FALSE (chosen);
    EXPECT_FALSE (imported);
    EXPECT_FALSE (importedWithUndo);
    EXPECT_EQ (p.fingerprint(), before);
    EXPECT_EQ (p.getNumOfUndoStates(), 0);

    // A normal file still imports, which shows the refusals came from the FIFO alone.
    EXPECT_TRUE (p.importFromPresetFileWithUndo (user.getChildFile ("Good.xml")));
    EXPECT_EQ (p.time.getValue(), 3.0f);
}

TEST_F (PresetManager, ExportThenImportRestoresEveryParameterAndTheCustomData)
{
    initialise();
    p.time.setFromFloatValue (7.123456f);
    p.level.setFromFloatValue (-0.0001234f);
    p.enabled.setFromFloatValue (1.0f);
    p.mode.setFromFloatValue (2.0f);
    p.mix.setFromFloatValue (33.3333f);
    // Custom data with a NUL, high bytes and an empty block, so the text form must carry raw bytes
    // exactly.
    p.blocks = { { "Curve", std::string ("\x00\x01\xfe\xff\x80 bytes", 10) }, { "Empty", "" } };
    auto const exported = p.fingerprint();

    auto const file = user.getChildFile ("My Room.xml");
    ASSERT_TRUE (p.exportToPresetFile (file));
    // Exporting names the current preset after the file, without its extension.
    EXPECT_EQ (p.getCurrentPresetName(), "My Room");

    StateTestProcessor other;
    // A separate processor with the same folders shows that the file alone carries the state; the
    // import counts as one undo step.
    other.initialiseSettings (factory, user);
    ASSERT_TRUE (other.importFromPresetFileWithUndo (file));
    EXPECT_EQ (other.fingerprint(), exported);
    EXPECT_EQ (other.getCurrentPresetName(), "My Room");
    EXPECT_EQ (other.getNumOfUndoStates(), 1);
}

TEST_F (PresetManager, FloatValuesSurviveTheTextForm)
{
    initialise();
    // A fixed seed gives the same 2000 values on every run, and each must come back bit for bit
    // through the text form.
    juce::Random random (1234);

    for (int i = 0; i < 2000; ++i)
    {
        auto const value = -60.0f * random.nextFloat();
        StateTestProcessor source;
        source.level.setFromFloatValue (value);
        auto const text = source.createPresetXmlText ({});
        ASSERT_TRUE (p.loadPresetXmlText (text));
        ASSERT_EQ (p.level.getValue(), source.level.getValue()) << text;
    }
}

TEST_F (PresetManager, ImportNamesTheResult)
{
    initialise();
    auto const file = temp.file ("user/Plate.xml", presetWithTime (2.0f, "Inside"));

    ASSERT_TRUE (p.importFromPresetFile (file, "Given"));
    // The name stored in the file is applied first and then replaced by the given name; with no
    // given name, the file name without .xml is used.
    EXPECT_EQ (names.names, (std::vector<juce::String> { "Inside", "Given" }));
    EXPECT_EQ (p.getCurrentPresetName(), "Given");

    names.names.clear();
    ASSERT_TRUE (p.importFromPresetFile (file, {}));
    EXPECT_EQ (names.names, (std::vector<juce::String> { "Inside", "Plate" }));
}

TEST_F (PresetManager, ImportLeavesTheWorkingDirectoryAlone)
{
    initialise();
    auto const cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (p.importFromPresetFile (temp.file ("user/Sub/Far.xml", presetWithTime (2.0f)), {}));
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), cwd);
}

TEST_F (PresetManager, ImportReadsNoOtherFileThanThePreset)
{
    initialise();
    // A document type declaration that names another file would pull that file's text into the
    // preset (here into its name, which the header shows and the host session keeps).
    temp.file ("user/private.dtd", "<!ENTITY leak \"PRIVATE-TEXT\">");
    // Making preset text escapes the ampersand, so it is turned back into an entity reference,
    // which the DOCTYPE points at the dtd in the same folder.
    auto const text = presetWithTime (2.0f, "&leak;").replace ("&amp;leak;", "&leak;");
    ASSERT_TRUE (text.contains ("preset-name=\"&leak;\""));
    auto const file = temp.file ("user/Trap.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Preset SYSTEM \"private.dtd\">\n" + text);

    // Whether the import succeeds is not checked; the name just must never hold the other file's
    // text.
    p.importFromPresetFile (file, {});
    EXPECT_FALSE (p.getCurrentPresetName().contains ("PRIVATE-TEXT"));

    for (auto const& name : names.names)
        EXPECT_FALSE (name.contains ("PRIVATE-TEXT"));
}

TEST_F (PresetManager, RefusedPresetsChangeNothing)
{
    initialise();
    p.level.setFromFloatValue (-30.0f);
    p.blocks = { { "Curve", "keep" } };
    p.setCurrentPresetName ("Mine", false);
    auto const before = p.fingerprint();

    auto const good = presetWithTime (3.0f);
    // The processor id as written into good, so withId swaps in another id with one replace.
    auto const id = ProcessorSettingsManager::processorIdToString (StateTestProcessor::typeId());
    auto const withId = [&] (juce::String const& text) { return good.replace (id, text); };

    std::vector<std::pair<char const*, juce::String>> const cases {
        { "foreign processor", withId ("0a1b2c3d-00e5-0f06-0011223344556608") },
        { "id too short", withId ("0a1b2c3d-00e5-0f06-00112233445566") },
        { "id without dashes", withId ("0a1b2c3d00e50f060011223344556607") },
        { "id with a trailing character", withId ("0a1b2c3d-00e5-0f06-0011223344556607x") },
        { "id with a non-hex digit", withId ("0a1b2c3d-00e5-0f06-00112233445566g7") },
        { "id in upper case", withId ("0A1B2C3D-00E5-0F06-0011223344556607") },
        { "id with misplaced dashes", withId ("0a1b2c3-d00e5-0f06-0011223344556607") },
        { "no ParameterSettings", "<Preset><CustomData/></Preset>" },
        { "an id that is not a number", good.replace ("id=\"1\"", "id=\"one\"") },
        { "an id beyond int", good.replace ("id=\"1\"", "id=\"99999999999\"") },
        { "a value that is not a number", good.replace ("value=\"3.0\"", "value=\"3.0dB\"") },
        { "a NaN value", good.replace ("value=\"3.0\"", "value=\"nan\"") },
        { "an infinite value", good.replace ("value=\"3.0\"", "value=\"1e999\"") },
        { "a block with a huge count", good.replace ("<CustomData/>", "<CustomData><Curve binaryData=\"2000000000.AB\"/></CustomData>") },
        { "a block cut short", good.replace ("<CustomData/>", "<CustomData><Curve binaryData=\"9.ABC\"/></CustomData>") },
        { "a block without its count", good.replace ("<CustomData/>", "<CustomData><Curve binaryData=\"ABCD\"/></CustomData>") },
        { "a block with a negative count", good.replace ("<CustomData/>", "<CustomData><Curve binaryData=\"-4.ABCDEF\"/></CustomData>") },
        { "a block with foreign characters", good.replace ("<CustomData/>", "<CustomData><Curve binaryData=\"3.AB=D\"/></CustomData>") },
        { "not XML", "this is not a preset" },
        { "empty text", "" },
        // JUCE's parser never returned from these (a processing instruction before text inside an element).
        { "a processing instruction before text", "<Preset><?x?>a</Preset>" },
        { "a processing instruction inside a good preset", good.replace ("<CustomData/>", "<CustomData/><?x?>\ntext") },
        // JUCE's parser overflowed the stack on these.
        { "a preset nested 50,000 levels deep", presetNestedTo (50000) },
        { "nesting one level beyond the limit", presetNestedTo (velmo::XmlText::maximumDepth + 1) },
        { "an entity that names itself", good.replace ("<Preset>", "<!DOCTYPE Preset [<!ENTITY e \"x&e;\">]>\n<Preset>")
                                             .replace ("unit=\"", "unit=\"&e;") },
    };

    for (auto const& [what, text] : cases)
    {
        // Guards against a replace that matched nothing and would leave the good preset under
        // test.
        ASSERT_NE (text, good) << what;
        // Each bad text is tried by three paths: text, text with undo, and file import with undo.
        EXPECT_FALSE (p.loadPresetXmlText (text)) << what;
        EXPECT_FALSE (p.loadPresetXmlTextWithUndo (text)) << what;

        // The same file name is overwritten on every pass.
        auto const file = temp.file ("bad.xml", text);
        EXPECT_FALSE (p.importFromPresetFileWithUndo (file)) << what;

        EXPECT_EQ (p.fingerprint(), before) << what;
        EXPECT_EQ (p.getCurrentPresetName(), "Mine") << what;
    }

    // A missing file and a null document are refused too. Across all cases no undo state, event or
    // name was produced.
    EXPECT_FALSE (p.importFromPresetFile (temp.folder.getChildFile ("missing.xml"), {}));
    EXPECT_FALSE (p.loadPresetXml (nullptr));
    EXPECT_EQ (p.getNumOfUndoStates(), 0);
    EXPECT_TRUE (events.log.empty());
    EXPECT_TRUE (names.names.empty());
}

// JUCE's parser reads past the end of pasted text that ends in a broken UTF-8 sequence. (A file is read as Latin-1 when it is not UTF-8, so only pasted text can hold one.)
TEST_F (PresetManager, APresetNestedToTheLimitLoadsByEveryPath)
{
    initialise();
    // Exactly at maximumDepth, one level short of the refused case above, isSafeToParse accepts
    // the text, and both the text path and the file path load it.
    auto const text = presetNestedTo (velmo::XmlText::maximumDepth, 4.0f);
    ASSERT_TRUE (velmo::XmlText::isSafeToParse (text));

    EXPECT_TRUE (p.loadPresetXmlTextWithUndo (text));
    EXPECT_EQ (p.time.getValue(), 4.0f);

    // Time goes back to 1.0, so the file import has to set 4.0 by itself.
    p.time.setFromFloatValue (1.0f);
    EXPECT_TRUE (p.importFromPresetFileWithUndo (temp.file ("user/AtTheLimit.xml", text)));
    EXPECT_EQ (p.time.getValue(), 4.0f);
}

// Pasted bytes with a broken UTF-8 sequence reach the plug-in as JUCE makes text of them, with
// U+FFFD in place of each stray byte: the text is taken exactly as the same text with U+FFFD typed
// in, and nothing reads past its end.
TEST_F (PresetManager, PastedTextWithABrokenUtf8SequenceIsReadAsTextWithReplacements)
{
    initialise();
    auto const replacement = juce::String::fromUTF8 ("\xef\xbf\xbd");
    struct Case { char const* tail; juce::String typed; };
    for (auto const& c : { Case { "\xf0\n", replacement + "\n" }, Case { "<!-- \xe2\x82", "<!-- " + replacement + replacement },
                           Case { "\xff\xff", replacement + replacement } })
    {
        // Each load starts from defaults, so the two fingerprints are taken from the same starting
        // state.
        p.resetToDefaultSettings();
        // The tail goes through JUCE's UTF-8 conversion as pasted bytes would; the result and the
        // state are kept for comparison.
        auto const pasted = p.loadPresetXmlText (presetWithTime (2.0f) + juce::String (juce::CharPointer_UTF8 (c.tail)));
        auto const afterPaste = p.fingerprint();

        p.resetToDefaultSettings();
        // The same preset with the replacement characters typed in must give the same result and
        // the same state.
        EXPECT_EQ (p.loadPresetXmlText (presetWithTime (2.0f) + c.typed), pasted) << c.tail;
        EXPECT_EQ (p.fingerprint(), afterPaste) << c.tail;
    }
}

TEST_F (PresetManager, PresetWithoutProcessorIdIsAccepted)
{
    initialise();
    auto const id = ProcessorSettingsManager::processorIdToString (StateTestProcessor::typeId());
    // With the processor-id attribute removed the preset loads, while a present but different or
    // malformed id is refused above.
    ASSERT_TRUE (p.loadPresetXmlText (presetWithTime (6.0f).replace ("processor-id=\"" + id + "\"", "")));
    EXPECT_EQ (p.time.getValue(), 6.0f);
}

TEST_F (PresetManager, UnknownIdsAreSkippedAndAMissingValueIsZero)
{
    initialise();
    p.level.setFromFloatValue (-30.0f);
    // Ids 99 and -3 name no parameter and 4 is unused, so they are skipped. The Other tag still
    // sets id 5, id 0 with no value takes 0, and the entry with no id is skipped.
    ASSERT_TRUE (p.loadPresetXmlText ("<Preset><ParameterSettings>"
                                      "<Parameter id=\"99\" value=\"1.0\"/>"
                                      "<Parameter id=\"-3\" value=\"1.0\"/>"
                                      "<Parameter id=\"4\" value=\"1.0\"/>"
                                      "<Other id=\"5\" value=\"12\"/>"
                                      "<Parameter id=\"0\"/>"
                                      "<Parameter value=\"7\"/>"
                                      "</ParameterSettings></Preset>"));
    EXPECT_EQ (p.time.getValue(), 0.1f);  // 0 clamped to the range
    EXPECT_EQ (p.level.getValue(), -6.0f); // reset to its default
    EXPECT_EQ (p.mix.getValue(), 12.0f);   // any tag with an id counts
}

TEST_F (PresetManager, PresetXmlHasItsForm)
{
    initialise();
    auto const xml = p.createPresetXml ("Named");
    ASSERT_TRUE (xml->hasTagName ("Preset"));
    auto const* settings = xml->getChildByName ("ParameterSettings");
    ASSERT_NE (settings, nullptr);
    // processor-id is the first attribute of ParameterSettings, and each parameter's attributes
    // come in the order id, unit, value, name.
    EXPECT_EQ (settings->getAttributeName (0), "processor-id");
    EXPECT_EQ (settings->getAttributeValue (0), "0a1b2c3d-00e5-0f06-0011223344556607");
    EXPECT_EQ (settings->getStringAttribute ("preset-name"), "Named");
    ASSERT_EQ (settings->getNumChildElements(), 5);

    auto const* first = settings->getChildElement (0);
    EXPECT_EQ (first->getAttributeName (0), "id");
    EXPECT_EQ (first->getAttributeName (1), "unit");
    EXPECT_EQ (first->getAttributeName (2), "value");
    EXPECT_EQ (first->getAttributeName (3), "name");
    EXPECT_EQ (first->getStringAttribute ("name"), "Reverb time");
    // Five parameters with ids 0 to 3 and 5, so the last child holds id 5.
    EXPECT_EQ (settings->getChildElement (4)->getStringAttribute ("id"), "5");

    auto const* customData = xml->getChildElement (1);
    ASSERT_NE (customData, nullptr);
    EXPECT_TRUE (customData->hasTagName ("CustomData"));
    // With no blocks set, CustomData is written empty.
    EXPECT_EQ (customData->getNumChildElements(), 0);

    // An empty name leaves out the preset-name attribute altogether.
    EXPECT_FALSE (p.createPresetXml ({})->getChildByName ("ParameterSettings")->hasAttribute ("preset-name"));
}

TEST_F (PresetManager, ProcessorIdTextRoundTrips)
{
    velmo::UUID id;
    id.data1 = 0x1;
    id.data2 = 0xabc;
    id.data3 = 0x0ff;
    id.data4[7] = 0x9;
    auto const text = ProcessorSettingsManager::processorIdToString (id);
    // Fields print as lower-case hex padded to 8, 4 and 4 digits, then the eight data4 bytes as 16
    // digits with no dash; data4[7] = 9 becomes the final 09.
    EXPECT_EQ (text, "00000001-0abc-00ff-0000000000000009");

    velmo::UUID back;
    ASSERT_TRUE (ProcessorSettingsManager::processorIdFromString (text, back));
    EXPECT_TRUE (back == id);
    // Reading accepts only the lower-case form it writes.
    EXPECT_FALSE (ProcessorSettingsManager::processorIdFromString (text.toUpperCase(), back));
}

TEST_F (PresetManager, ParameterValueTextIsReadAsTheLoaderReadsIt)
{
    // Each text as a value: what the reader gives (nothing for a refusal), and a preset holding
    // it is loaded exactly when the reader gives a number, with that number.
    initialise();
    struct Case { char const* text; std::optional<double> value; };
    Case const cases[] = {
        { "3", 3.0 },
        { " 7.5 ", 7.5 },
        { "+1", 1.0 },
        { ".5", 0.5 },
        { "2e0", 2.0 },
        { "1e-400", 0.0 },            // below the smallest double: zero
        { "1-2", std::nullopt },
        { "1.2.3", std::nullopt },
        { "1e", std::nullopt },
        { "3.0dB", std::nullopt },
        { "0x10", std::nullopt },
        { "1 2", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "-inf", std::nullopt },
        { "1e309", std::nullopt },    // beyond the largest double
        { "-1e309", std::nullopt },
        { "", std::nullopt },
        { " ", std::nullopt },
        { "abc", std::nullopt },
        { ".", std::nullopt },
        { "-", std::nullopt },
    };

    auto const good = presetWithTime (3.0f);
    for (auto const& c : cases)
    {
        // The loader uses this same reader, so each case checks both the reader and the load.
        auto const read = ProcessorSettingsManager::parameterValueFromString (c.text);
        EXPECT_EQ (read, c.value) << "\"" << c.text << "\"";

        p.time.setFromFloatValue (9.0f);
        auto const text = good.replace ("value=\"3.0\"", "value=\"" + juce::String (c.text) + "\"");
        ASSERT_NE (text, good);
        EXPECT_EQ (p.loadPresetXmlText (text), c.value.has_value()) << "\"" << c.text << "\"";
        // Time is clamped to 0.1 to 10, so "1e-400", read as 0, lands on 0.1; a refused text
        // leaves the 9.0 set just before.
        auto const expected = c.value.has_value() ? juce::jlimit (0.1f, 10.0f, (float) *c.value) : 9.0f;   // the time's range
        EXPECT_FLOAT_EQ (p.time.getValue(), expected) << "\"" << c.text << "\"";
    }
}

TEST_F (PresetManager, SearchMatchesNamesIgnoringCase)
{
    for (auto path : { "factory/Big Reverb.xml", "factory/Dry.xml", "user/presence.xml" })
        temp.file (path, presetWithTime (2.0f));

    initialise();
    // Starts with a stale entry to show that the search replaces the vector's contents rather than
    // appending.
    std::vector<std::tuple<juce::String, juce::String>> results { { "stale", "" } };
    // "RES" matches Reset and presence ignoring case, but not Big Reverb or Dry; Reset comes first
    // with its #RESET# path.
    p.searchForPresets ("RES", results);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0], std::make_tuple (juce::String ("Reset"), juce::String ("#RESET#")));
    EXPECT_EQ (std::get<0> (results[1]), "presence");

    // An empty search matches all four entries.
    p.searchForPresets ("", results);
    EXPECT_EQ (results.size(), 4u);
}

TEST_F (PresetManager, RenamingAnEntryRenamesTheCurrentPreset)
{
    temp.file ("factory/One.xml", presetWithTime (2.0f));
    initialise();
    ASSERT_TRUE (p.setCurrentPresetIndex (1));
    names.names.clear();

    // Renaming the current entry also renames the current preset. Renaming Reset, which is not
    // current, leaves the name alone, and index 2 is past the two entries and fails. None of this
    // notifies the name listeners.
    EXPECT_TRUE (p.renamePreset (1, "Renamed"));
    EXPECT_EQ (p.getPresets()[1].name, "Renamed");
    EXPECT_EQ (p.getCurrentPresetName(), "Renamed");
    EXPECT_TRUE (p.renamePreset (0, "Start"));
    EXPECT_EQ (p.getCurrentPresetName(), "Renamed");
    EXPECT_FALSE (p.renamePreset (2, "Nothing"));
    EXPECT_TRUE (names.names.empty());
}

TEST_F (PresetManager, ClipboardTextRoundTrips)
{
    initialise();
    p.mix.setFromFloatValue (12.0f);
    p.blocks = { { "Curve", "abc" } };
    auto const text = p.createPresetXmlText ("Clip");
    auto const copied = p.fingerprint();

    StateTestProcessor other;
    // Empty folders, because loading pasted text needs no preset files.
    other.initialiseSettings ({}, {});
    ASSERT_TRUE (other.loadPresetXmlText (text));
    EXPECT_EQ (other.fingerprint(), copied);
    EXPECT_EQ (other.getCurrentPresetName(), "Clip");
}

TEST_F (PresetManager, PastedTextIsAnUndoableStep)
{
    initialise();
    p.mix.setFromFloatValue (12.0f);
    auto const before = p.fingerprint();
    // storeUndoState followed by undo leaves one redo state, which the paste below must discard.
    p.storeUndoState();
    ASSERT_TRUE (p.undo());
    ASSERT_EQ (p.getNumOfRedoStates(), 1);

    ASSERT_TRUE (p.loadPresetXmlTextWithUndo (presetWithTime (3.0f, "Pasted")));
    EXPECT_NE (p.fingerprint(), before);
    // The paste adds one undo state and clears redo, and undoing it restores the earlier state.
    EXPECT_EQ (p.getNumOfUndoStates(), 1);
    EXPECT_EQ (p.getNumOfRedoStates(), 0);

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.fingerprint(), before);
}

TEST_F (PresetManager, ExcludedParametersAreLeftAloneByResetAndPresets)
{
    initialise();
    // Parameter id 1, level, is excluded.
    p.setExcludedParameters ({ 1 });
    p.level.setFromFloatValue (-40.0f);
    p.time.setFromFloatValue (5.0f);

    StateTestProcessor source;
    source.level.setFromFloatValue (-3.0f);
    source.mix.setFromFloatValue (10.0f);
    ASSERT_TRUE (p.loadPresetXml (source.createPresetXml ({}).get()));
    // Level keeps -40 although the preset holds -3; time returns to the preset's default 1.0, and
    // mix takes 10.
    EXPECT_EQ (p.level.getValue(), -40.0f);
    EXPECT_EQ (p.time.getValue(), 1.0f);
    EXPECT_EQ (p.mix.getValue(), 10.0f);

    // The Reset entry also skips level while returning mix to its default 50.
    ASSERT_TRUE (p.setCurrentPresetIndex (0));
    EXPECT_EQ (p.level.getValue(), -40.0f);
    EXPECT_EQ (p.mix.getValue(), 50.0f);
}
