/*
 * Runs JUCE's GUI without a window for tests: a gtest environment owns the GUI initialiser from
 * the first initialiseGui call until the test run ends, and pumpMessages drives JUCE's Linux queue
 * by hand, since no message loop runs. Painting helpers draw into ARGB images that pixelAt,
 * coloursMatch and countPixels inspect, and writePng saves them under the build's output folder.
 * Mouse helpers build events from the main mouse source and call a component's handlers directly.
 */
#include "support/HeadlessGui.h"

#include <cstdlib>

namespace juce
{
    // JUCE's Linux message loop step (its header does not declare it): dispatches one batch of
    // pending events, or returns false at once when there are none.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace velmo::test
{
    namespace
    {
        /** Keeps JUCE's GUI up from the first GUI test to the end of the test run. It is shut down as a
            test environment, inside the test run: shutting it down from a static destructor would run
            after JUCE's own statics are gone. */
        class GuiEnvironment : public ::testing::Environment
        {
        public:
            // Resetting here destroys the initialiser while the test run is still going, before
            // any static destruction.
            void TearDown() override { gui.reset(); }

            // Made together with the environment, so the GUI starts at the first initialiseGui
            // call.
            std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        };
    }

    void initialiseGui()
    {
        // The function-local static registers the environment only once; gtest owns it from here
        // and calls TearDown at the end of the run.
        static auto* environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
        juce::ignoreUnused (environment);
    }

    bool hasDisplay()
    {
        // Without DISPLAY, JUCE would connect to :0.0, a display that is not the test's own.
        auto* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            return false;

        // The variable may name a display that cannot be connected (ctest gives the tests one).
        initialiseGui();
        // A display that cannot be connected yields no primary display, so the answer is false
        // instead of a failure later.
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    void pumpMessages (int milliseconds)
    {
        // The do-while gives at least one full dispatch round even when milliseconds is 0.
        auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        do
        {
            // With true, each call returns false as soon as the queue is empty, so this drains
            // every pending batch without blocking.
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }

            // The short sleep lets timers come due and other threads post messages before the next
            // round.
            juce::Thread::sleep (1);
        }
        while (juce::Time::getMillisecondCounterHiRes() < end);
    }

    ScopedDefaultLookAndFeel::ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel)
        : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // Clearing the cache drops typefaces resolved through the previous look-and-feel, so fonts
        // follow the new one.
        juce::Typeface::clearTypefaceCache();
    }

    ScopedDefaultLookAndFeel::~ScopedDefaultLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (previous);
        juce::Typeface::clearTypefaceCache();
    }

    juce::Image paintComponent (juce::Component& component, juce::Colour background)
    {
        return paintImage (component.getWidth(), component.getHeight(),
                           [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); },
                           background);
    }

    juce::Image paintImage (int width, int height, std::function<void (juce::Graphics&)> const& painter,
                            juce::Colour background)
    {
        // jmax keeps an empty component drawable: a 0×30 component gives a 1×30 image. The final
        // true clears the pixels before the background fill.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics g (image);
        g.fillAll (background);
        painter (g);
        return image;
    }

    juce::File getOutputFolder()
    {
        juce::File folder (VELMO_TEST_OUTPUT_DIR);
        folder.createDirectory();
        return folder;
    }

    juce::File writePng (juce::Image const& image, juce::String const& name)
    {
        auto file = getOutputFolder().getChildFile (name + ".png");
        // FileOutputStream writes after any existing content, so the old PNG is removed first; if
        // opening fails the path is still returned without a file.
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (stream.openedOk())
        {
            juce::PNGImageFormat png;
            png.writeImageToStream (image, stream);
        }

        return file;
    }

    juce::Colour pixelAt (juce::Image const& image, float x, float y)
    {
        // Coordinates round to the nearest pixel: (3.6, 2.4) reads pixel (4, 2).
        auto px = juce::roundToInt (x);
        auto py = juce::roundToInt (y);

        if (! image.getBounds().contains (px, py))
            return juce::Colours::transparentBlack;

        return image.getPixelAt (px, py);
    }

    bool coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        // Channels are cast to int before subtracting so the difference is signed: alpha 255
        // against 252 with tolerance 2 fails.
        return std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()) <= tolerance
            && std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
            && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
            && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
    }

    ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        if (coloursMatch (actual, expected, tolerance))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "colour 0x" << actual.toDisplayString (true)
                                             << " differs from 0x" << expected.toDisplayString (true)
                                             << " by more than " << tolerance;
    }

    int countPixels (juce::Image const& image, juce::Rectangle<int> area,
                     std::function<bool (juce::Colour)> const& predicate)
    {
        // Clipping first keeps reads inside the image; an area wholly outside counts 0.
        auto clipped = area.getIntersection (image.getBounds());
        int count = 0;

        for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
            for (int x = clipped.getX(); x < clipped.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys modifiers, int numberOfClicks)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto now = juce::Time::getCurrentTime();

        // The down position and time equal the event's own, so the event looks like a fresh press
        // with no drag; the component is both event and originating component.
        return juce::MouseEvent (source, position, modifiers,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now,
                                 position, now, numberOfClicks, false);
    }

    void click (juce::Component& component, juce::Point<float> position)
    {
        component.mouseDown (makeMouseEvent (component, position));
        // The up event carries no modifiers, as a real release does, while the down keeps the
        // left-button default.
        component.mouseUp (makeMouseEvent (component, position, juce::ModifierKeys(), 1));
    }
}
