/*
 * Walks the component tree of every desktop window on a timer and replaces JUCE's fixed English
 * Standalone texts, and its buffer size items, with their translations. The constructor runs one
 * pass at once and then repeats it every interval; the destructor stops the timer. translate
 * recurses depth-first, skipping any plug-in editor and everything inside it, and sets a text only
 * when its translation differs from it.
 */
#include "plugin/StandaloneTexts.h"

namespace velmo
{
StandaloneTexts::StandaloneTexts (int intervalMs)
{
    // Runs a pass before the first tick, so windows already open are translated without waiting
    // one interval.
    timerCallback();
    startTimer (intervalMs);
}

StandaloneTexts::~StandaloneTexts()
{
    stopTimer();
}

juce::StringArray const& StandaloneTexts::getFixedTexts()
{
    // As JUCE 7.0.5 writes them in juce_StandaloneFilterWindow.h.
    static juce::StringArray const texts { "Options",
                                           "Feedback Loop:",
                                           "Mute audio input",
                                           "Audio input is muted to avoid feedback loop",
                                           "Settings..." };
    return texts;
}

juce::String StandaloneTexts::translateBufferSizeItem (juce::String const& text)
{
    // JUCE writes String (samples) + " samples (" + String (ms, 1) + " ms)".
    auto const samples = text.upToFirstOccurrenceOf (" samples (", false, false);
    auto const ms = text.fromFirstOccurrenceOf (" samples (", false, false).upToLastOccurrenceOf (" ms)", false, false);

    // Example: "512 samples (10.7 ms)" splits into "512" and "10.7"; a text with other characters,
    // extra words or a misplaced suffix fails the rebuild check and comes back unchanged.
    if (samples.isEmpty() || ! samples.containsOnly ("0123456789") || ms.isEmpty() || ! ms.containsOnly ("0123456789.")
        || text != samples + " samples (" + ms + " ms)")
        return text;

    auto const translated = juce::translate (bufferSizeKey, bufferSizeKey);

    // With no translation loaded, translate returns the key itself, and the item keeps JUCE's
    // text.
    if (translated == bufferSizeKey)
        return text;

    return translated.replace ("#SAMPLES#", samples).replace ("#MS#", ms);
}

void StandaloneTexts::translate (juce::Component& root)
{
    // The plug-in's editor inside JUCE's window shows the plug-in's own texts (a user preset may
    // well be named "Options"): they are never JUCE's.
    if (dynamic_cast<juce::AudioProcessorEditor*> (&root) != nullptr)
        return;

    auto const translated = [] (juce::String const& text)
    {
        // Only the listed English originals are looked up; any other text, an already translated
        // one included, passes through.
        return getFixedTexts().contains (text) ? juce::translate (text, text) : text;
    };

    if (auto* label = dynamic_cast<juce::Label*> (&root))
    {
        if (auto const text = translated (label->getText()); text != label->getText())
            label->setText (text, juce::dontSendNotification);
    }
    else if (auto* button = dynamic_cast<juce::Button*> (&root))
    {
        if (auto const text = translated (button->getButtonText()); text != button->getButtonText())
            button->setButtonText (text);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&root))
    {
        for (int i = 0; i < box->getNumItems(); ++i)
        {
            auto const itemText = box->getItemText (i);

            if (auto const text = translateBufferSizeItem (itemText); text != itemText)
            {
                // The shown text follows the item's, as the box shows the selected item's text.
                auto const id = box->getItemId (i);
                auto const selected = box->getSelectedId() == id;
                box->changeItemText (id, text);

                // Set only while the box still shows the old item text, so a text shown otherwise
                // is not overwritten.
                if (selected && box->getText() == itemText)
                    box->setText (text, juce::dontSendNotification);
            }
        }
    }

    for (auto* child : root.getChildren())
        translate (*child);
}

void StandaloneTexts::timerCallback()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            translate (*window);
}
}
