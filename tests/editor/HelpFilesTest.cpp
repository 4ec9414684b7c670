/*
 * Checks the help lookup from the outside: which folder and page a product name and language code
 * lead to, which names and files are refused, and that the page in the source tree agrees with the
 * editor. Each lookup test builds its own tree of help folders under a temporary base through
 * HelpTree, calls HelpFiles, and compares the result as a path relative to that base, so the
 * temporary location never appears in the expected strings. The last tests read the real page and
 * match its anchors and its bold control names against the texts a fed NerovaUI shows, its menus
 * and the parameter names.
 */
#include "editor/FedProcessor.h"
#include "editor/HelpFiles.h"
#include "editor/NerovaUI.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <unistd.h>

using velmo::HelpFiles;

namespace
{
    /** An installed help tree under a temporary base folder, removed after the test. */
    class HelpTree
    {
    public:
        // outside is a second folder apart from base, the target for symlinks that must lead out
        // of the help root.
        juce::File base = velmo::test::uniqueTempFolder ("help-files");
        juce::File outside = velmo::test::uniqueTempFolder ("help-outside");

        // Both folders exist before any test writes into them, so write() and the symlink targets
        // have a place to go.
        HelpTree()
        {
            base.createDirectory();
            outside.createDirectory();
        }

        // Both folders go with the tree, which is why the index test makes one HelpTree per case:
        // each case starts from an empty base.
        ~HelpTree()
        {
            base.deleteRecursively();
            outside.deleteRecursively();
        }

        // The system-wide layout: folder ("Nerova 2", "en") is base/Velmo/Nerova 2/Help/en.
        juce::File folder (juce::String const& product, juce::String const& code) const
        {
            return base.getChildFile ("Velmo").getChildFile (product).getChildFile ("Help").getChildFile (code);
        }

        /** Help looked up system-wide only, as when the bundle ships no page. */
        velmo::InstallLocations systemWide() const { return { {}, base }; }

        /** A page shipped in a bundle's resource folder under the base folder. */
        juce::File ship (juce::String const& bundle, juce::String const& code) const
        {
            // The bundle layout has no Velmo or product folder: ship ("Nerova2.lv2", "en") gives
            // base/Nerova2.lv2/Help/en/nerova2.html, the name getPageName gives for "Nerova 2".
            return write (base.getChildFile (bundle).getChildFile ("Help").getChildFile (code).getChildFile ("nerova2.html"));
        }

        // Missing parent folders are made first; the content is only a stub, since the tests vary
        // the file's kind, permissions and place, not its text.
        juce::File write (juce::File const& file) const
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<html/>");
            return file;
        }

        /** A folder with an index and, when wanted, the product page. */
        juce::File install (juce::String const& product, juce::String const& code, bool withPage = true) const
        {
            // The index is written in every case because the index lookup needs folders without a
            // page; with withPage false an empty File comes back.
            write (folder (product, code).getChildFile ("index.html"));
            return withPage ? write (folder (product, code).getChildFile ("nerova2.html")) : juce::File();
        }
    };

    // An empty File becomes "(none)", anything else a path from base, e.g. base/Velmo/Nerova
    // 2/Help/en/index.html gives Velmo/Nerova 2/Help/en/index.html.
    juce::String relativeTo (juce::File const& base, juce::File const& file)
    {
        return file == juce::File() ? juce::String ("(none)") : file.getRelativePathFrom (base);
    }
}

TEST (HelpFiles, BundleHelpFilesUseOnlySafeNames)
{
    juce::File const base ("/opt");

    struct Case { char const* name; char const* code; char const* expected; };
    // A colon becomes a space ("Nerova:2" finds the "Nerova 2" folder); path separators, "..",
    // empty or blank names and codes, and shell syntax all give an empty path.
    Case const cases[] = {
        { "Nerova 2", "en", "/opt/Velmo/Nerova 2/Help/en/index.html" },
        { "Nerova:2", "zh-hant", "/opt/Velmo/Nerova 2/Help/zh-hant/index.html" },
        { "Quillon", "jp", "/opt/Velmo/Quillon/Help/jp/index.html" },
        { "../../etc", "en", "" },
        { "Nerova/2", "en", "" },
        { "Nerova 2", "../en", "" },
        { "..", "en", "" },
        { "", "en", "" },
        { " ", "en", "" },
        { "Nerova 2", "", "" },
        { "Ner\xc3\xb6va", "en", "" },
        { "$(touch x)", "en", "" },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " / " + c.code);
        // A refused name yields an empty File, whose full path name is empty, so it matches the
        // expected "".
        EXPECT_EQ (juce::String (c.expected),
                   HelpFiles::getBundleHelpFile (base, juce::String::fromUTF8 (c.name), c.code).getFullPathName());
    }

    // Spaces drop out and letters are lowercased, and "Nerova: 2" reaches the same page; a name
    // holding a path or only blanks and a colon gives an empty page name.
    EXPECT_EQ (juce::String ("nerova2.html"), HelpFiles::getPageName ("Nerova 2"));
    EXPECT_EQ (juce::String ("nerova2.html"), HelpFiles::getPageName ("Nerova: 2"));
    EXPECT_EQ (juce::String(), HelpFiles::getPageName ("../x"));
    EXPECT_EQ (juce::String(), HelpFiles::getPageName (" : "));
}

TEST (HelpFiles, IndexIsLookedUpUnderProcessorThenProductThenFamily)
{
    struct Case
    {
        juce::StringArray installed;   // product folders holding an "en" index
        char const* processorName;
        char const* productName;
        char const* expected;
    };

    // Tried in order: processor name, then product name, then the Quillon folder; an unsafe
    // processor name or an empty product name is skipped, and the last step is returned even when
    // nothing is installed.
    Case const cases[] = {
        { { "Nerova 2", "Nerova", "Quillon" }, "Nerova 2", "Nerova", "Velmo/Nerova 2/Help/en/index.html" },
        { { "Nerova", "Quillon" }, "Nerova 2", "Nerova", "Velmo/Nerova/Help/en/index.html" },
        { { "Quillon" }, "Nerova 2", "Nerova", "Velmo/Quillon/Help/en/index.html" },
        { {}, "Nerova 2", "Nerova", "Velmo/Quillon/Help/en/index.html" },   // given whether it exists or not
        { { "Nerova" }, "../Nerova", "Nerova", "Velmo/Nerova/Help/en/index.html" },
        { { "Nerova 2" }, "Nerova 2", "", "Velmo/Nerova 2/Help/en/index.html" },
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.installed.joinIntoString (", "));
        HelpTree tree;

        // Only the index matters here, as getHelpFile returns the index and not the product page.
        for (auto const& product : c.installed)
            tree.install (product, "en", false);

        EXPECT_EQ (juce::String (c.expected),
                   relativeTo (tree.base, HelpFiles::getHelpFile (tree.base, c.processorName, c.productName, "en")));
    }
}

TEST (HelpFiles, OnlyExistingNonExecutableHtmlPagesUnderTheRootAreOpenedWithEnglishAsFallback)
{
    HelpTree tree;
    tree.install ("Nerova 2", "en");
    tree.install ("Nerova 2", "de");
    tree.install ("Nerova 2", "fr", false);                               // index without the product page

    // The es page exists but carries the execute bit.
    tree.install ("Nerova 2", "es").setExecutePermission (true);          // a page that may be executed

    auto const elsewhere = tree.write (tree.outside.getChildFile ("nerova2.html"));
    tree.install ("Nerova 2", "it", false);
    // ::symlink returns 0 on success; the it page is a link resolving to the file under outside,
    // beyond the help root.
    ASSERT_EQ (0, ::symlink (elsewhere.getFullPathName().toRawUTF8(),
                             tree.folder ("Nerova 2", "it").getChildFile ("nerova2.html").getFullPathName().toRawUTF8()));

    tree.install ("Nerova 2", "zh-hans", false);
    tree.folder ("Nerova 2", "zh-hans").getChildFile ("nerova2.html").createDirectory();   // a folder, not a file

    auto const inside = tree.folder ("Nerova 2", "en").getChildFile ("nerova2.html");
    tree.install ("Nerova 2", "zh-hant", false);
    ASSERT_EQ (0, ::symlink (inside.getFullPathName().toRawUTF8(),                      // a link that stays inside
                             tree.folder ("Nerova 2", "zh-hant").getChildFile ("nerova2.html").getFullPathName().toRawUTF8()));

    struct Case { char const* code; char const* expected; };
    Case const cases[] = {
        { "en", "Velmo/Nerova 2/Help/en/nerova2.html" },
        { "de", "Velmo/Nerova 2/Help/de/nerova2.html" },
        { "jp", "Velmo/Nerova 2/Help/en/nerova2.html" },        // no Japanese help: English
        { "fr", "Velmo/Nerova 2/Help/en/nerova2.html" },        // no French page: English
        { "es", "Velmo/Nerova 2/Help/en/nerova2.html" },        // executable: never opened
        { "it", "Velmo/Nerova 2/Help/en/nerova2.html" },        // leads out of the help root
        { "zh-hans", "Velmo/Nerova 2/Help/en/nerova2.html" },   // not a file
        { "zh-hant", "Velmo/Nerova 2/Help/zh-hant/nerova2.html" },
    };

    // Every refused page, and every code with no folder, falls back to the English page.
    for (auto const& c : cases)
        EXPECT_EQ (juce::String (c.expected), relativeTo (tree.base, HelpFiles::findHelpPage (tree.systemWide(), "Nerova 2", "Nerova 2", c.code)))
            << c.code;

    // Without an English page there is nothing to open.
    inside.deleteFile();
    EXPECT_EQ (juce::String ("(none)"), relativeTo (tree.base, HelpFiles::findHelpPage (tree.systemWide(), "Nerova 2", "Nerova 2", "jp")));
    // The fallback is reached only when the asked language fails: de still finds its own page with
    // English gone.
    EXPECT_EQ (juce::String ("Velmo/Nerova 2/Help/de/nerova2.html"),
               relativeTo (tree.base, HelpFiles::findHelpPage (tree.systemWide(), "Nerova 2", "Nerova 2", "de")));
}

TEST (HelpFiles, NothingIsFoundWhenNoHelpIsInstalledOrTheNameIsUnsafe)
{
    HelpTree tree;
    // An empty tree gives an empty File, not a guessed path.
    EXPECT_EQ (juce::File(), HelpFiles::findHelpPage (tree.systemWide(), "Nerova 2", "Nerova 2", "en"));

    tree.install ("Nerova 2", "en");
    // The page exists, but a processor name with separators and ".." is refused before any folder
    // is looked at.
    EXPECT_EQ (juce::File(), HelpFiles::findHelpPage (tree.systemWide(), "Nerova/../2", "Nerova 2", "en"));

    auto const page = tree.folder ("Nerova 2", "en").getChildFile ("nerova2.html");
    // The same page with a .htm extension is refused, and the real page is refused when checked
    // against a root it does not lie under.
    EXPECT_FALSE (HelpFiles::isOpenableHelpPage (HelpFiles::getHelpRoot (tree.base), page.withFileExtension ("htm")));
    EXPECT_TRUE (HelpFiles::isOpenableHelpPage (HelpFiles::getHelpRoot (tree.base), page));
    EXPECT_FALSE (HelpFiles::isOpenableHelpPage (tree.outside, page));
}

TEST (HelpFiles, ThePageShippedInTheBundleComesBeforeTheSystemWideOne)
{
    HelpTree tree;
    auto const bundle = tree.base.getChildFile ("Nerova2.lv2");
    auto const linkTarget = tree.base.getChildFile ("lib/Nerova2.lv2");
    // The bundle folders are tried in the order given, the second standing for where the bundle's
    // link leads, and base is the system-wide location.
    velmo::InstallLocations const locations { { bundle, linkTarget }, tree.base };

    // Shipped only: found without any index.
    tree.ship ("Nerova2.lv2", "en");
    // Found from the bundle alone, with no system-wide index at all.
    EXPECT_EQ (juce::String ("Nerova2.lv2/Help/en/nerova2.html"),
               relativeTo (tree.base, HelpFiles::findHelpPage (locations, "Nerova 2", "Nerova 2", "en")));

    // A system-wide page in the user's language beats the shipped English one; English still
    // comes from the bundle first.
    tree.install ("Nerova 2", "en");
    tree.install ("Nerova 2", "de");

    struct Case { char const* code; char const* expected; };
    Case const cases[] = {
        { "en", "Nerova2.lv2/Help/en/nerova2.html" },
        { "de", "Velmo/Nerova 2/Help/de/nerova2.html" },
        { "jp", "Nerova2.lv2/Help/en/nerova2.html" },
        { "../en", "Nerova2.lv2/Help/en/nerova2.html" },   // an unsafe code is never a folder
    };

    // An unsafe code such as "../en" is treated like an unknown language and ends at the bundle's
    // English page.
    for (auto const& c : cases)
        EXPECT_EQ (juce::String (c.expected), relativeTo (tree.base, HelpFiles::findHelpPage (locations, "Nerova 2", "Nerova 2", c.code)))
            << c.code;

    // A shipped German page wins over the system-wide one.
    tree.ship ("Nerova2.lv2", "de");
    EXPECT_EQ (juce::String ("Nerova2.lv2/Help/de/nerova2.html"),
               relativeTo (tree.base, HelpFiles::findHelpPage (locations, "Nerova 2", "Nerova 2", "de")));

    // A shipped page that may be executed, or that leads out of its bundle, is never opened: the
    // next bundle along the links, then the system-wide page.
    auto const english = bundle.getChildFile ("Help/en/nerova2.html");
    // With the shipped English page executable and no page yet in lib/Nerova2.lv2, the system-wide
    // English page is next.
    english.setExecutePermission (true);
    EXPECT_EQ (juce::String ("Velmo/Nerova 2/Help/en/nerova2.html"),
               relativeTo (tree.base, HelpFiles::findHelpPage (locations, "Nerova 2", "Nerova 2", "en")));

    // Once the second bundle ships a page, it comes before the system-wide one.
    tree.ship ("lib/Nerova2.lv2", "en");
    EXPECT_EQ (juce::String ("lib/Nerova2.lv2/Help/en/nerova2.html"),
               relativeTo (tree.base, HelpFiles::findHelpPage (locations, "Nerova 2", "Nerova 2", "en")));

    english.deleteFile();
    auto const elsewhere = tree.write (tree.outside.getChildFile ("nerova2.html"));
    // The first bundle's page is now a link out of the bundle, so it is refused and
    // lib/Nerova2.lv2 still wins.
    ASSERT_EQ (0, ::symlink (elsewhere.getFullPathName().toRawUTF8(), english.getFullPathName().toRawUTF8()));
    EXPECT_EQ (juce::String ("lib/Nerova2.lv2/Help/en/nerova2.html"),
               relativeTo (tree.base, HelpFiles::findHelpPage (locations, "Nerova 2", "Nerova 2", "en")));
}

TEST (HelpFiles, TheShippedPageIsTheOneTheLookupAsksFor)
{
    // The build copies resources/help into each bundle as "Help".
    auto const shipped = juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/help/en").getChildFile (HelpFiles::getPageName ("Nerova 2"));
    // getPageName ("Nerova 2") must name a file in resources/help/en, so renaming either side
    // fails here.
    ASSERT_TRUE (shipped.existsAsFile()) << shipped.getFullPathName();

    auto const text = shipped.loadFileAsString();
    EXPECT_TRUE (text.contains ("<html lang=\"en\">"));

    // Every section the page promises in its contents exists.
    for (auto const* anchor : { "start", "display", "source", "output", "emphasis", "er", "header", "preferences" })
    {
        // Both the contents link and its target id must be present for each anchor.
        EXPECT_TRUE (text.contains (juce::String ("href=\"#") + anchor + "\"")) << anchor;
        EXPECT_TRUE (text.contains (juce::String ("id=\"") + anchor + "\"")) << anchor;
    }
}

namespace
{
    /** A text with every run of white space (line breaks included) as one blank. */
    std::string singleSpaced (juce::String const& text)
    {
        // Blanks, tabs and line breaks all split, with no quote characters; empty tokens from
        // adjacent separators are dropped, so "Output\n  gain" becomes "Output gain".
        auto words = juce::StringArray::fromTokens (text, " \t\r\n", {});
        words.removeEmptyStrings();
        return words.joinIntoString (" ").toStdString();
    }

    /** The texts a component and its children show: labels, button texts, group titles and tooltips. */
    void collectShownTexts (juce::Component& component, std::set<std::string>& texts)
    {
        // Empty texts are skipped, so an unlabelled component adds nothing.
        auto const add = [&texts] (juce::String const& text) { if (text.isNotEmpty()) texts.insert (singleSpaced (text)); };

        if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (&component))
            add (tooltipClient->getTooltip());

        // The else-if chain takes at most one of label, button or group text per component,
        // besides its tooltip.
        if (auto* label = dynamic_cast<juce::Label*> (&component))
            add (label->getText());
        else if (auto* button = dynamic_cast<juce::Button*> (&component))
            add (button->getButtonText());
        else if (auto* group = dynamic_cast<juce::GroupComponent*> (&component))
            add (group->getText());

        // Recursing over all children collects every text in the editor's tree.
        for (auto* child : component.getChildren())
            collectShownTexts (*child, texts);
    }

    void collectMenuTexts (juce::PopupMenu const& menu, std::set<std::string>& texts)
    {
        // The true argument makes the iterator walk submenus as well.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (! it.getItem().isSeparator && it.getItem().text.isNotEmpty())
                texts.insert (singleSpaced (it.getItem().text));
    }
}

TEST (HelpFiles, EveryControlThePageNamesIsATextTheEditorShowsOrAParameterName)
{
    velmo::test::initialiseGui();
    velmo::test::FedProcessor fed;
    NerovaUI ui (fed.get());

    std::set<std::string> known;
    collectShownTexts (ui, known);

    {
        // The recording services capture the main menu instead of showing it, and one click must
        // give exactly one menu; the block ends the replacement before the preset menu is read.
        velmo::test::RecordingDesktopServices desktop;
        velmo::DesktopServices::ScopedReplacement use (desktop);
        ui.header->buttonClicked (ui.header->menuButton.get());
        ASSERT_EQ (1u, desktop.menus.size());
        collectMenuTexts (desktop.menus[0].menu, known);
    }

    // The preset menu is built explicitly so its items are there to collect.
    ui.updatePresetMenu();
    collectMenuTexts (ui.presetMenu, known);

    // Parameter names count as known even where no label shows them.
    for (int i = 0; i < fed->getNumOfParameters(); ++i)
        known.insert (fed->getParameterDescription (i).name);

    auto const page = juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/help/en/nerova2.html").loadFileAsString().toStdString();

    // Every bold text of the page names a control, marked as such.
    std::string const controlStart = "<b class=\"control\">";
    // boldCount counts every bold element, names only those marked as controls; the two must end
    // equal.
    size_t boldCount = 0;
    std::vector<std::string> names;
    for (auto at = page.find ("<b"); at != std::string::npos; at = page.find ("<b", at + 2))
    {
        // At the end of the page '\0' stands in for the next character, so a trailing "<b" is not
        // counted.
        auto const next = at + 2 < page.size() ? page[at + 2] : '\0';
        if (next != ' ' && next != '>')
            continue;   // another tag (<body>, <br>)

        ++boldCount;
        auto const end = page.find ("</b>", at);
        // A name is taken only when the bold opens with exactly the control class and no tag comes
        // before </b>: <b class="control">Gain</b> gives Gain, while <b>Gain</b> is counted but
        // gives no name.
        if (page.compare (at, controlStart.size(), controlStart) == 0 && end != std::string::npos
            && page.find ('<', at + controlStart.size()) == end)
            names.push_back (page.substr (at + controlStart.size(), end - at - controlStart.size()));
    }
    // Equal counts mean every bold text is a plain control name.
    EXPECT_EQ (boldCount, names.size()) << "a bold text without class=\"control\"";
    EXPECT_GT (names.size(), 0u);

    for (auto const& text : names)
    {
        // Single spacing lets a name wrapped across lines in the page match the editor's text.
        auto const name = singleSpaced (juce::String (text));
        EXPECT_EQ (1u, known.count (name)) << "the page names \"" << name << "\", which the editor does not show";
    }
}
