#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small harness shared by the GUI tests: JUCE's GUI started without a display, components painted
    into images, pixels read at computed coordinates, PNGs written under the build folder, and mouse
    events made from JUCE's main mouse source so that components can be clicked without a window.
*/
namespace velmo::test
{
    /** Starts JUCE's GUI subsystem once for the process; needs no display. */
    void initialiseGui();

    /** True when DISPLAY names an X display that JUCE connects to (tests that need a real window
        run only then); false when DISPLAY is unset, since JUCE would then try :0.0, which is not
        the test's own display. Starts the GUI when DISPLAY is set.
    */
    bool hasDisplay();

    /** Dispatches the messages waiting on this (the message) thread for about the given time: posted
        messages, MessageManager::callAsync calls, async updates and timer callbacks. Tests run no
        message loop of their own, so anything JUCE defers happens only here.
    */
    void pumpMessages (int milliseconds);

    /** A fixture that starts the GUI before each test. */
    class GuiTest : public ::testing::Test
    {
    protected:
        void SetUp() override { initialiseGui(); }
    };

    /** Installs a look-and-feel as JUCE's default for the scope and restores the previous one after.
        The typeface cache is cleared both ways, so default fonts follow the installed look.
    */
    class ScopedDefaultLookAndFeel
    {
    public:
        explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel);
        ~ScopedDefaultLookAndFeel();

    private:
        juce::LookAndFeel* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
    };

    /** Paints a component and its children into a new ARGB image of the component's size, over a
        background colour (transparent by default).
    */
    juce::Image paintComponent (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack);

    /** Paints with a function into a new ARGB image of the given size, over a background colour. */
    juce::Image paintImage (int width, int height, std::function<void (juce::Graphics&)> const& painter,
                            juce::Colour background = juce::Colours::transparentBlack);

    /** The folder under the build tree where tests put their PNGs (created on demand). */
    juce::File getOutputFolder();

    /** Writes an image as "<name>.png" into the output folder and returns the file. */
    juce::File writePng (juce::Image const& image, juce::String const& name);

    /** The pixel at rounded coordinates, transparent black outside the image. */
    juce::Colour pixelAt (juce::Image const& image, float x, float y);

    /** True when every channel (alpha included) differs by at most the tolerance. */
    bool coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2);

    /** A gtest assertion comparing two colours channel by channel, printing both as 0xAARRGGBB. */
    ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2);

    /** The number of pixels in an area for which the predicate holds. */
    int countPixels (juce::Image const& image, juce::Rectangle<int> area,
                     std::function<bool (juce::Colour)> const& predicate);

    /** A mouse event for a component at a local position, from JUCE's main mouse source. */
    juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                     int numberOfClicks = 1);

    /** Sends mouseDown then mouseUp to a component at a local position (no window needed; a button must
        be visible to go down). */
    void click (juce::Component& component, juce::Point<float> position);
}
