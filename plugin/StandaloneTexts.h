#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace velmo
{
/** Translates the texts of JUCE's Standalone window and audio settings dialog that JUCE writes
    without passing them through the translation: the "Options" button, the muted-input notice
    and its "Settings..." button, "Feedback Loop:" and "Mute audio input", and the items of the
    buffer size box ("512 samples (10.7 ms)"). JUCE's other texts there (its menu items, dialog
    titles and device settings) go through JUCE's translation themselves. The plug-in's editor,
    which JUCE's window holds, is left alone: its texts are the plug-in's and the user's.

    JUCE builds these components anew (the window's content after a reset to the default state,
    the dialog each time it is opened, the buffer size items with every device change), so the
    program's windows are looked over at a short interval while the watcher lives. A text that is
    not the English original is left as it is, and with no translation loaded nothing changes.

    Threading: message thread.
*/
class StandaloneTexts : private juce::Timer
{
public:
    /** Looks over the program's windows now and then every interval until destroyed. */
    explicit StandaloneTexts (int intervalMs = 200);
    ~StandaloneTexts() override;

    /** The fixed English texts of JUCE's Standalone components that are translated here. */
    static juce::StringArray const& getFixedTexts();

    /** The translation key of the buffer size items, with #SAMPLES# and #MS# standing for the
        numbers.
    */
    static constexpr char const* bufferSizeKey = "#SAMPLES# samples (#MS# ms)";

    /** Translates every known text in the component and all components inside it, except in a
        plug-in editor (juce::AudioProcessorEditor) and all components inside that.
    */
    static void translate (juce::Component& root);

    /** The translation of a buffer size item ("512 samples (10.7 ms)"), or the text unchanged when
        it is not one.
    */
    static juce::String translateBufferSizeItem (juce::String const& text);

private:
    void timerCallback() override;
};
}
