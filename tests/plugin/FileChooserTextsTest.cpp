// JUCE's own file chooser, which the preset export and import and the Standalone's saved states
// open: every text JUCE passes through the translation there has a German entry, and a German
// chooser shows them in German.

#include "TranslatedTexts.h"
#include "support/HeadlessGui.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using velmo::test::germanFile;
using velmo::test::ScopedMappings;
using velmo::test::translatedLiterals;

// The two JUCE sources whose translated literals must all have German entries; the paths are
// relative to VELMO_JUCE_MODULES_DIR.
char const* const chooserSources[] = { "juce_gui_basics/filebrowser/juce_FileBrowserComponent.cpp",
                                       "juce_gui_basics/filebrowser/juce_FileChooserDialogBox.cpp" };

/** The texts of the buttons and labels inside a component. */
juce::StringArray shownTexts (juce::Component& root)
{
    juce::StringArray texts;
    // Recurses into every child, so the texts of nested components such as the browser inside the
    // dialog box are collected too, each parent's texts before its descendants'.
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
        texts.addArray (shownTexts (*child));
    }
    return texts;
}
} // namespace

TEST (FileChooserTexts, EveryTextJucesChooserTranslatesHasAGermanEntry)
{
    // The false turns off case-insensitive keys, so an entry only counts if it matches JUCE's
    // literal exactly.
    juce::LocalisedStrings const german (germanFile(), false);
    auto const& keys = german.getMappings();

    for (auto const* path : chooserSources)
    {
        auto const source = juce::File (VELMO_JUCE_MODULES_DIR).getChildFile (path);
        ASSERT_TRUE (source.existsAsFile()) << source.getFullPathName();
        // The texts are taken from the current JUCE source, so a text added there fails this test
        // until the German file gets an entry.
        auto const literals = translatedLiterals (source.loadFileAsString());
        // A lower bound on the count keeps the check from passing when no literals are found,
        // because the loop below would then check nothing.
        EXPECT_GE (literals.size(), 5) << path;

        for (auto const& text : literals)
            EXPECT_TRUE (keys.containsKey (text)) << path << ": \"" << text << "\" has no German entry";
    }
}

TEST (FileChooserTexts, AGermanSaveChooserShowsGermanTexts)
{
    velmo::test::initialiseGui();
    // The components are built after this line, so their buttons and labels are created while the
    // German mappings are in place.
    ScopedMappings use (new juce::LocalisedStrings (germanFile(), false));

    struct Case { int mode; char const* action; };
    for (auto const& c : { Case { juce::FileBrowserComponent::saveMode, "Speichern" },
                           Case { juce::FileBrowserComponent::openMode, "\xc3\x96" "ffnen" } })
    {
        juce::FileBrowserComponent browser (c.mode | juce::FileBrowserComponent::canSelectFiles, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                            nullptr, nullptr);
        // shownTexts walks the dialog box, so it covers the box's own buttons and the browser's
        // labels together.
        juce::FileChooserDialogBox box ("Preset", {}, browser, true, juce::Colours::darkgrey);
        auto const texts = shownTexts (box);

        for (auto const* expected : { "Datei:", "Neuer Ordner", "Abbrechen" })
            EXPECT_TRUE (texts.contains (expected)) << expected << " in " << texts.joinIntoString (" | ");
        EXPECT_TRUE (texts.contains (juce::String::fromUTF8 (c.action))) << c.action << " in " << texts.joinIntoString (" | ");

        // The check that no English text is left catches texts that were shown without going
        // through translation.
        for (auto const* english : { "file:", "New Folder", "Cancel", "Save", "Open" })
            EXPECT_FALSE (texts.contains (english)) << english;
    }

    // The list of places names the home folder and the desktop in German.
    juce::StringArray rootNames, rootPaths;
    // Runs while the German mappings are still installed, so the root names come back translated.
    juce::FileBrowserComponent::getDefaultRoots (rootNames, rootPaths);
    EXPECT_TRUE (rootNames.contains (juce::String::fromUTF8 ("Pers\xc3\xb6nlicher Ordner"))) << rootNames.joinIntoString (" | ");
    EXPECT_TRUE (rootNames.contains ("Schreibtisch")) << rootNames.joinIntoString (" | ");
}
