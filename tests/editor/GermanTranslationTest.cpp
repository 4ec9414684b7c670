// The German translation shipped with the plug-in (resources/localization/Nerova2_de.loc) on the
// product editor: every text that the editor, the header bar, its menus and the Preferences page
// show passes through the translation and has a German entry, and the German editor, header and
// Preferences page are painted (under the build folder's gallery, looked at) with no text wider
// than its place.

#include "editor/FedProcessor.h"
#include "editor/NerovaUI.h"
#include "framework/model/EditingCore.h"
#include "framework/model/Localization.h"
#include "look/DarkTheme.h"
#include "look/IconButton.h"
#include "support/HeadlessGui.h"
#include "support/RecordingDesktopServices.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
juce::File germanFile()
{
    return juce::File (VELMO_SOURCE_DIR).getChildFile ("resources/localization/Nerova2_de.loc");
}

/** The German file with every translation replaced by its English text in marks: a text shown
    with the marks passed through the translation and found an entry.
*/
juce::String markedTranslation()
{
    juce::LocalisedStrings const german (germanFile(), false);
    auto const escape = [] (juce::String const& text) { return text.replace ("\"", "\\\"").replace ("\n", "\\n"); };

    juce::String text ("language: Marked\n");
    auto const& mappings = german.getMappings();

    for (auto const& key : mappings.getAllKeys())
        text << "\"" << escape (key) << "\" = \"" << escape ("[[" + key + "]]") << "\"\n";

    return text;
}

/** JUCE's translations and the translator hook for the scope, as the plug-in sets them up when it is
    loaded with a translation; the global UI language too. Everything is put back afterwards.
*/
class ScopedTranslation
{
public:
    ScopedTranslation (juce::LocalisedStrings* mappings, velmo::editing::UILanguage language)
        : savedTranslator (velmo::localization::g_translator),
          savedLanguage (global().getProperty (velmo::editing::properties::uiLanguagePropertyId))
    {
        juce::LocalisedStrings::setCurrentMappings (mappings);
        velmo::localization::g_translator = [] (std::string const& text)
        {
            auto const source = juce::String::fromUTF8 (text.c_str());
            return juce::translate (source, source).toStdString();
        };
        global().setProperty (velmo::editing::properties::uiLanguagePropertyId, Variant (language), false);
    }

    ~ScopedTranslation()
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        velmo::localization::g_translator = savedTranslator;
        global().setProperty (velmo::editing::properties::uiLanguagePropertyId,
                              savedLanguage.isEmpty() ? Variant (velmo::editing::UILanguage::english) : savedLanguage, false);
    }

private:
    static velmo::PropertyContainer& global() { return velmo::editing::properties::_gPropertiesContainer; }

    std::function<std::string (std::string const&)> savedTranslator;
    Variant savedLanguage;
};

/** A text on screen and where it is. */
struct ShownText
{
    juce::String where;
    juce::String text;
};

/** Every text a visible component shows: labels, button texts, group titles, axis titles, combo box
    items and tooltips. The number boxes of sliders show values, not texts, and the search field
    shows what the user types: both are left out.
*/
void collectTexts (juce::Component& component, std::vector<ShownText>& texts)
{
    if (! component.isVisible())
        return;

    auto const where = component.getName().isNotEmpty() ? component.getName() : juce::String (typeid (component).name());
    auto const add = [&] (juce::String const& text, char const* what)
    {
        if (text.isNotEmpty())
            texts.push_back ({ where + " (" + what + ")", text });
    };

    if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (&component))
        add (tooltipClient->getTooltip(), "tooltip");

    if (dynamic_cast<juce::Slider*> (&component) != nullptr || dynamic_cast<juce::TextEditor*> (&component) != nullptr)
        return;

    if (auto* label = dynamic_cast<juce::Label*> (&component))
        add (label->getText(), "label");
    else if (auto* iconButton = dynamic_cast<IconButton*> (&component))
    {
        // An icon button draws its text only when asked to; otherwise the text is its name.
        if ((iconButton->flags & IconButton::ShowText) != 0)
            add (iconButton->getButtonText(), "text");
    }
    else if (auto* button = dynamic_cast<juce::Button*> (&component))
        add (button->getButtonText(), "text");
    else if (auto* group = dynamic_cast<juce::GroupComponent*> (&component))
        add (group->getText(), "title");
    else if (auto* axis = dynamic_cast<Axis*> (&component))
        add (axis->getTitle(), "title");

    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        for (int i = 0; i < box->getNumItems(); ++i)
            add (box->getItemText (i), "item");
        return;
    }

    for (auto* child : component.getChildren())
        collectTexts (*child, texts);
}

/** The texts of a menu's items and section headers, sub-menus included. */
void collectMenuTexts (juce::PopupMenu const& menu, juce::String const& where, std::vector<ShownText>& texts)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto const& item = it.getItem();
        if (! item.isSeparator && item.text.isNotEmpty())
            texts.push_back ({ where, item.text });
    }
}

/** The product editor on the real engine, built after the translation is in place, as the plug-in
    builds it: processor first (its preset names and value labels are translated while it is made),
    then the editor.
*/
class TranslatedEditor : public velmo::test::GuiTest
{
protected:
    void build (juce::LocalisedStrings* mappings)
    {
        translation = std::make_unique<ScopedTranslation> (mappings, velmo::editing::UILanguage::german);
        look = std::make_unique<velmo::test::ScopedDefaultLookAndFeel> (theme);
        fed = std::make_unique<velmo::test::FedProcessor>();
        ui = std::make_unique<NerovaUI> (fed->get());
        ui->setVisible (true);   // as the host shows it: only what is visible is collected
    }

    void TearDown() override
    {
        ui.reset();
        fed.reset();
        look.reset();
        translation.reset();
    }

    /** Everything the editor shows with the Preferences page open, and the items of the main menu
        and the preset menu.
    */
    std::vector<ShownText> everyShownText()
    {
        std::vector<ShownText> texts;
        collectTexts (*ui, texts);

        ui->header->showPreferences();
        collectTexts (*ui->preferencesPage, texts);

        velmo::test::RecordingDesktopServices desktop;
        velmo::DesktopServices::ScopedReplacement replacement (desktop);
        ui->header->buttonClicked (ui->header->menuButton.get());
        if (! desktop.menus.empty())
            collectMenuTexts (desktop.menus[0].menu, "main menu", texts);

        ui->updatePresetMenu();
        collectMenuTexts (ui->presetMenu, "preset menu", texts);

        // The learning view has texts of its own.
        ui->preferencesPage->setVisible (false);
        fed->get()->setParameterValue (velmo::audio::Dereverberation::erModeIndex,
                                       (float) velmo::audio::Dereverberation::erEstimate, nullptr, true);
        ui->deliverPendingChanges();
        velmo::test::pumpMessages (10);
        ui->timerCallback();
        collectTexts (*ui, texts);
        return texts;
    }

    DarkTheme theme;
    std::unique_ptr<ScopedTranslation> translation;
    std::unique_ptr<velmo::test::ScopedDefaultLookAndFeel> look;
    std::unique_ptr<velmo::test::FedProcessor> fed;
    std::unique_ptr<NerovaUI> ui;
};

/** No text is wider than the place its component gives it. */
void expectNothingClipped (juce::Component& component)
{
    if (! component.isVisible())
        return;

    auto const name = component.getName();

    if (auto* label = dynamic_cast<juce::Label*> (&component); label != nullptr && dynamic_cast<juce::Slider*> (label->getParentComponent()) == nullptr)
    {
        auto const font = label->getFont();
        auto const room = (float) label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
        auto const lines = juce::StringArray::fromLines (label->getText());

        for (auto const& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), room + 0.5f) << name << ": " << line;

        EXPECT_LE (font.getHeight() * (float) lines.size(), (float) label->getHeight() + 0.5f) << name;
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component); toggle != nullptr && toggle->getButtonText().isNotEmpty())
    {
        // The dark theme draws the tick box at the left, the text right of it.
        auto const fontSize = juce::jmin (0.75f * (float) toggle->getHeight(), 15.0f);
        auto const textLeft = 4.0f + 1.2f * fontSize + 6.0f;
        EXPECT_LE (juce::Font (fontSize).getStringWidthFloat (toggle->getButtonText()), (float) toggle->getWidth() - textLeft)
            << name;
    }
    else if (auto* group = dynamic_cast<juce::GroupComponent*> (&component))
    {
        // The title sits in a tab 24 pixels wider than the text.
        EXPECT_LE (juce::Font (15.0f, juce::Font::bold).getStringWidthFloat (group->getText()) + 24.0f, (float) group->getWidth())
            << name;
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        auto* look = &box->getLookAndFeel();
        for (int i = 0; i < box->getNumItems(); ++i)
            EXPECT_LE (look->getComboBoxFont (*box).getStringWidthFloat (box->getItemText (i)), (float) box->getWidth() - (float) box->getHeight())
                << name << ": " << box->getItemText (i);
        return;
    }

    for (auto* child : component.getChildren())
        expectNothingClipped (*child);
}
} // namespace

//==================================================================================================
TEST (GermanTranslation, TheFileReadsAsWritten)
{
    ASSERT_TRUE (germanFile().existsAsFile());
    juce::LocalisedStrings const german (germanFile(), false);
    EXPECT_EQ (german.getLanguageName(), "German");

    // Every line that starts with a quote is an entry: a broken quote would swallow or lose one.
    int entryLines = 0;
    for (auto const& line : juce::StringArray::fromLines (germanFile().loadFileAsString()))
        if (line.trimStart().startsWithChar ('"'))
            ++entryLines;

    EXPECT_EQ (german.getMappings().size(), entryLines);
    EXPECT_EQ (german.translate ("Reverb\ntime (sec)"), juce::String::fromUTF8 ("Nachhall-\nzeit (s)"));
    EXPECT_EQ (german.translate ("Reverberation"), "Nachhall");
}

TEST_F (TranslatedEditor, EveryShownTextPassesThroughTheTranslationAndHasAGermanEntry)
{
    build (new juce::LocalisedStrings (markedTranslation(), false));

    auto const texts = everyShownText();
    ASSERT_GT (texts.size(), 60u);

    for (auto const& shown : texts)
        EXPECT_TRUE (shown.text.contains ("[[")) << shown.where << ": \"" << shown.text << "\"";

    EXPECT_EQ (ui->spectrumAxis->getTitle(), "[[Amplitude (dB)]]");   // the learning view is shown

    // The A/B buttons and the estimate button included.
    EXPECT_EQ (ui->header->aSettingsButton->getButtonText(), "[[A]]");
    EXPECT_EQ (ui->header->bSettingsButton->getButtonText(), "[[B]]");
    EXPECT_EQ (ui->estimateButton->getButtonText(), "[[A]]");
}

TEST_F (TranslatedEditor, GermanEditorHeaderAndPreferencesFitAndArePainted)
{
    build (new juce::LocalisedStrings (germanFile(), false));

    fed->feed (2.05);   // into a burst
    ui->timerCallback();

    EXPECT_EQ (ui->reverbTimeLabel->getText(), juce::String::fromUTF8 ("Nachhall-\nzeit (s)"));
    EXPECT_EQ (ui->header->currentPresetButton->getButtonText(), "Grundeinstellung");
    expectNothingClipped (*ui);

    auto const editor = velmo::test::paintComponent (*ui, juce::Colours::black);
    velmo::test::writePng (editor, "nerova_ui_german");
    velmo::test::writePng (editor.getClippedImage ({ 0, 0, ui->getWidth(), 48 }), "header_german");

    ui->header->showPreferences();
    ASSERT_NE (ui->preferencesPage, nullptr);
    EXPECT_TRUE (ui->preferencesPage->isVisible());
    expectNothingClipped (*ui->preferencesPage);
    EXPECT_EQ (ui->preferencesPage->okButton->getButtonText(), "OK");
    EXPECT_EQ (ui->preferencesPage->cancelButton->getButtonText(), "Abbrechen");

    auto const preferences = velmo::test::paintComponent (*ui, juce::Colours::black);
    velmo::test::writePng (preferences, "nerova_ui_german_preferences");

    // Text is drawn: the page's light text shows on its dark background.
    EXPECT_GT (velmo::test::countPixels (preferences, ui->preferencesPage->getBounds().withHeight (120),
                                         [] (juce::Colour c) { return c.getBrightness() > 0.7f; }),
               200);
}

TEST_F (TranslatedEditor, AStateSavedInEnglishShowsTheGermanPresetName)
{
    // States saved while the texts were English: the built-in reset entry, a factory preset and a
    // preset of the user's own naming.
    std::vector<std::pair<std::shared_ptr<velmo::files::MemoryStream>, juce::String>> saved;
    {
        velmo::test::FedProcessor english;
        auto save = [&] (juce::String const& expectedShown)
        {
            auto state = std::make_shared<velmo::files::MemoryStream> (1024);
            english->getState (state);
            saved.emplace_back (state, expectedShown);
        };

        ASSERT_EQ (english->getCurrentPresetName(), "Reset");
        save (juce::String::fromUTF8 ("Grundeinstellung"));

        auto const& presets = english->getPresets();
        auto const church = std::find_if (presets.begin(), presets.end(), [] (auto const& p) { return p.name == "Large church"; });
        ASSERT_NE (church, presets.end());
        ASSERT_TRUE (english->setCurrentPresetIndex ((int) std::distance (presets.begin(), church)));
        ASSERT_EQ (english->getCurrentPresetName(), "Large church");
        save (juce::String::fromUTF8 ("Große Kirche"));

        english->setCurrentPresetName ("Kitchen take", false);
        save ("Kitchen take");
    }

    build (new juce::LocalisedStrings (germanFile(), false));
    auto& header = *ui->header;

    for (auto const& [state, expectedShown] : saved)
    {
        SCOPED_TRACE (expectedShown.toStdString());
        ASSERT_TRUE (fed->get()->setState (state));
        velmo::test::pumpMessages (10);
        EXPECT_EQ (fed->get()->getCurrentPresetName(), expectedShown);
        EXPECT_EQ (header.currentPresetButton->getButtonText(), expectedShown);
    }

    velmo::test::writePng (velmo::test::paintComponent (header, juce::Colours::black), "german_header_after_restore");
}

// The boxes that say that a preset or the settings could not be saved or read pass through the
// translation too, titles, messages and the reasons the plug-in words itself.
TEST_F (TranslatedEditor, TheBoxesAboutFilesThatCannotBeSavedOrReadHaveGermanEntries)
{
    using velmo::audio::ProcessorUI;
    build (new juce::LocalisedStrings (markedTranslation(), false));
    velmo::test::RecordingDesktopServices desktop;
    velmo::DesktopServices::ScopedReplacement replacement (desktop);
    auto const notAFolder = velmo::test::uniqueTempFolder ("german-boxes");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file, not a folder and not a preset"));

    for (auto const command : { (int) ProcessorUI::exportPresetMenuId, (int) ProcessorUI::importPresetMenuId })
    {
        auto& presetButton = *ui->header->currentPresetButton;
        velmo::test::click (presetButton, presetButton.getLocalBounds().getCentre().toFloat());
        ASSERT_FALSE (desktop.menus.empty());
        desktop.menus.back().choose (command);
        ASSERT_FALSE (desktop.fileRequests.empty());
        desktop.fileRequests.back().callback (command == ProcessorUI::exportPresetMenuId ? notAFolder.getChildFile ("Hall.xml")
                                                                                        : notAFolder);
    }

    // The settings folder cannot be written: choosing English in the German editor says so.
    ui->saveUILanguage = [] (velmo::editing::UILanguage) { return juce::Result::fail ("Permission denied"); };
    ui->setProperty (ProcessorUI::uiLanguagePropertyId, Variant (velmo::editing::UILanguage::english), true);

    ASSERT_EQ (desktop.messages.size(), 3u);
    for (auto const& message : desktop.messages)
    {
        EXPECT_TRUE (message.title.startsWith ("[[")) << message.title;
        EXPECT_TRUE (message.message.startsWith ("[[")) << message.message;
    }
    EXPECT_TRUE (desktop.messages[1].message.contains ("([[it is not a preset of this plug-in, or it is damaged]])"))
        << desktop.messages[1].message;
    notAFolder.deleteFile();
}
