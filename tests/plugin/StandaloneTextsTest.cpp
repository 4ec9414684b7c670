// The texts of JUCE's Standalone window and audio settings: the German file has an entry for every
// text that JUCE passes through the translation there, and StandaloneTexts translates the ones
// that JUCE writes fixed, in a component tree shaped like JUCE's.

#include "TestWrapper.h"

#include "plugin/StandaloneTexts.h"
#include "TranslatedTexts.h"
#include "support/HeadlessGui.h"

#include <gtest/gtest.h>

namespace
{
using velmo::test::germanFile;
using velmo::test::ScopedMappings;
using velmo::test::translatedLiterals;

juce::File juceSource (char const* path)
{
    return juce::File (VELMO_JUCE_MODULES_DIR).getChildFile (path);
}

char const* const standaloneWindowSource = "juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h";
char const* const deviceSelectorSource = "juce_audio_utils/gui/juce_AudioDeviceSelectorComponent.cpp";

/** Counts change messages of a combo box. */
struct ChangeCounter : juce::ComboBox::Listener
{
    void comboBoxChanged (juce::ComboBox*) override   { ++changes; }
    int changes = 0;
};

/** The parts of JUCE's Standalone window, its muted-input notice and its audio settings that show
    fixed texts, with JUCE's texts and sizes.
*/
struct StandaloneLikeWindow
{
    StandaloneLikeWindow()
    {
        root.setSize (716, 130);
        for (auto* c : std::initializer_list<juce::Component*> { &options, &notice, &settings, &feedback, &mute, &bufferSize })
            root.addAndMakeVisible (c);

        options.setBounds (8, 6, 60, 20);
        notice.setBounds (5, 31, 636, 20);
        notice.setColour (juce::Label::textColourId, juce::Colours::white);
        settings.setBounds (641, 31, 70, 20);
        feedback.setBounds (8, 64, 240, 24);
        feedback.setColour (juce::Label::textColourId, juce::Colours::white);
        mute.setBounds (250, 64, 430, 24);
        bufferSize.setBounds (250, 98, 300, 24);

        bufferSize.addItem ("256 samples (5.3 ms)", 256);
        bufferSize.addItem ("1024 samples (21.3 ms)", 1024);
        bufferSize.setSelectedId (1024, juce::dontSendNotification);
        bufferSize.addListener (&counter);
    }

    juce::Component root;
    juce::TextButton options { "Options" };
    juce::Label notice { "notification", "Audio input is muted to avoid feedback loop" };
    juce::TextButton settings { "Settings..." };
    juce::Label feedback { "Feedback Loop:", "Feedback Loop:" };
    juce::ToggleButton mute { "Mute audio input" };
    juce::ComboBox bufferSize;
    ChangeCounter counter;
};
} // namespace

TEST (StandaloneTexts, EveryTextJucesWindowTranslatesHasAGermanEntry)
{
    juce::LocalisedStrings const german (germanFile(), false);
    auto const& keys = german.getMappings();

    for (auto const* path : { standaloneWindowSource, deviceSelectorSource })
    {
        auto const source = juceSource (path);
        ASSERT_TRUE (source.existsAsFile()) << source.getFullPathName();
        auto const literals = translatedLiterals (source.loadFileAsString());
        EXPECT_GE (literals.size(), 5) << path;

        for (auto const& text : literals)
            EXPECT_TRUE (keys.containsKey (text)) << path << ": \"" << text << "\" has no German entry";
    }
}

TEST (StandaloneTexts, EveryFixedTextIsJucesAndHasAGermanEntry)
{
    juce::LocalisedStrings const german (germanFile(), false);
    auto const window = juceSource (standaloneWindowSource).loadFileAsString();
    auto const selector = juceSource (deviceSelectorSource).loadFileAsString();

    for (auto const& text : velmo::StandaloneTexts::getFixedTexts())
    {
        EXPECT_TRUE (window.contains ("\"" + text + "\"")) << "JUCE's window does not write \"" << text << "\"";
        EXPECT_TRUE (german.getMappings().containsKey (text)) << text;
    }

    // The buffer size items as JUCE writes them.
    EXPECT_TRUE (selector.contains ("String (bs) + \" samples (\" + String (bs * 1000.0 / currentRate, 1) + \" ms)\""));
    EXPECT_TRUE (german.getMappings().containsKey (velmo::StandaloneTexts::bufferSizeKey));
}

TEST (StandaloneTexts, BufferSizeItemsAreTranslatedOnlyWhenTheyAreOnes)
{
    ScopedMappings use (new juce::LocalisedStrings ("\"#SAMPLES# samples (#MS# ms)\" = \"#SAMPLES# Proben (#MS# ms)\"", false));

    struct Case { char const* text; char const* expected; };
    for (auto const& c : { Case { "512 samples (10.7 ms)", "512 Proben (10.7 ms)" },
                           Case { "64 samples (1.3 ms)", "64 Proben (1.3 ms)" },
                           Case { "512 samples", "512 samples" },
                           Case { "many samples (10.7 ms)", "many samples (10.7 ms)" },
                           Case { "512 samples (10.7 ms) more", "512 samples (10.7 ms) more" },
                           Case { "", "" } })
        EXPECT_EQ (velmo::StandaloneTexts::translateBufferSizeItem (c.text), juce::String (c.expected)) << c.text;
}

TEST (StandaloneTexts, AWindowShapedLikeJucesShowsTheGermanTexts)
{
    velmo::test::initialiseGui();
    StandaloneLikeWindow window;

    // With no translation loaded nothing changes.
    velmo::StandaloneTexts::translate (window.root);
    EXPECT_EQ (window.options.getButtonText(), "Options");
    EXPECT_EQ (window.bufferSize.getText(), "1024 samples (21.3 ms)");

    ScopedMappings use (new juce::LocalisedStrings (germanFile(), false));
    for (int pass = 0; pass < 2; ++pass)   // a second look changes nothing more
    {
        velmo::StandaloneTexts::translate (window.root);
        EXPECT_EQ (window.options.getButtonText(), "Optionen");
        EXPECT_EQ (window.notice.getText(), juce::String::fromUTF8 ("Der Audioeingang ist stumm, um Rückkopplung zu vermeiden"));
        EXPECT_EQ (window.settings.getButtonText(), "Einstellen...");
        EXPECT_EQ (window.feedback.getText(), juce::String::fromUTF8 ("Rückkopplung:"));
        EXPECT_EQ (window.mute.getButtonText(), "Audioeingang stummschalten");
        EXPECT_EQ (window.bufferSize.getItemText (0), "256 Samples (5.3 ms)");
        EXPECT_EQ (window.bufferSize.getSelectedId(), 1024);
        EXPECT_EQ (window.bufferSize.getText(), "1024 Samples (21.3 ms)");
    }

    // The device settings are not touched: the box sent no change.
    velmo::test::pumpMessages (10);
    EXPECT_EQ (window.counter.changes, 0);

    // The texts fit their places as JUCE lays them out.
    juce::Font const buttonFont (juce::jmin (15.0f, 20.0f * 0.6f));
    EXPECT_LE (buttonFont.getStringWidthFloat (window.options.getButtonText()), 60.0f - 8.0f);
    EXPECT_LE (buttonFont.getStringWidthFloat (window.settings.getButtonText()), 70.0f - 8.0f);

    velmo::test::writePng (velmo::test::paintComponent (window.root, juce::Colours::darkgrey), "standalone_texts_german");
}

// The plug-in's editor sits inside JUCE's window, and its own texts are the user's: a user preset
// named "Options" or "Settings..." keeps its name on the header's preset button, and so does any
// other text of the editor that happens to be one of JUCE's.
TEST (StandaloneTexts, TheEditorInsideTheWindowKeepsItsOwnTexts)
{
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor)
        {
            for (auto* c : std::initializer_list<juce::Component*> { &preset, &other, &label })
                header.addAndMakeVisible (c);
            addAndMakeVisible (header);
        }

        juce::Component header;
        juce::TextButton preset { "Options" };
        juce::TextButton other { "Settings..." };
        juce::Label label { "Feedback Loop:", "Feedback Loop:" };
    };

    velmo::test::initialiseGui();
    StandaloneLikeWindow window;
    auto const wrapper = makeWrapper (std::make_shared<TestProcessor>());
    Editor editor (*wrapper);
    window.root.addAndMakeVisible (editor);

    ScopedMappings use (new juce::LocalisedStrings (germanFile(), false));
    velmo::StandaloneTexts::translate (window.root);

    EXPECT_EQ (window.options.getButtonText(), "Optionen");   // JUCE's own button
    EXPECT_EQ (window.settings.getButtonText(), "Einstellen...");
    EXPECT_EQ (editor.preset.getButtonText(), "Options");
    EXPECT_EQ (editor.other.getButtonText(), "Settings...");
    EXPECT_EQ (editor.label.getText(), "Feedback Loop:");
}
