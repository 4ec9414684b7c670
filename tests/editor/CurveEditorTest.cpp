/*
 * Tests CurveEditor through a fixture that sizes it to 600 by 200 and attaches a recording
 * listener. It covers the mapping between normalised and pixel coordinates, the mouse state
 * machine from a press through pressed and then dragging or rubberBand back to idle, and hit
 * testing between close handles. It also checks the order in which the editor calls its own
 * virtual hooks and its listeners. Other tests cover the cursor text and crosshair, curve storage
 * by id, handle outlines and painting, checked by sampling pixels of a painted image.
 */
#include "editor/Axis.h"
#include "editor/CurveEditor.h"
#include "look/DarkTheme.h"
#include "support/HeadlessGui.h"

#include <string>
#include <vector>

using velmo::test::makeMouseEvent;

namespace
{
    // Default modifiers for presses and drags; releases pass empty modifiers instead.
    juce::ModifierKeys const leftButton (juce::ModifierKeys::leftButtonModifier);

    // Logs every listener callback as text, prefixed with an optional name so several recorders
    // can be told apart. It also keeps moved handle positions and background click points for
    // closer comparison.
    struct Recorder : CurveEditor::Listener
    {
        explicit Recorder (std::string nameToUse = {}) : name (std::move (nameToUse)) {}

        void handleDragStarted (CurveEditor*, int id, CurveEditor::Handle&) override { add ("started " + std::to_string (id)); }
        void handleDragEnded (CurveEditor*, int id, CurveEditor::Handle&) override { add ("ended " + std::to_string (id)); }
        void handlePositionChanged (CurveEditor*, int id, CurveEditor::Handle& handle) override
        {
            add ("moved " + std::to_string (id));
            positions.push_back ({ handle.x, handle.y });
        }
        void handleFocusChanged (CurveEditor*, int id) override { add ("focus " + std::to_string (id)); }
        void handleDoubleClick (CurveEditor*, int id, CurveEditor::Handle&) override { add ("double " + std::to_string (id)); }
        void backGroundDoubleClick (CurveEditor*, juce::Point<float> const& p) override { add ("background double"); points.push_back (p); }
        void backGroundClick (CurveEditor*, juce::Point<float> const& p, juce::ModifierKeys const&) override { add ("background"); points.push_back (p); }
        // Answers with listenerText, which is empty until a test sets it; the crosshair test shows
        // that an empty answer leaves the editor's own hook text in place.
        void getCursorInfoFromPoint (CurveEditor*, juce::Point<float> const& p, juce::String& text) override
        {
            add ("info");
            text = listenerText;
        }

        void add (std::string const& entry) { log.push_back (name + entry); }

        std::string name;
        juce::String listenerText;
        std::vector<std::string> log;
        std::vector<juce::Point<float>> positions;
        std::vector<juce::Point<float>> points;
    };

    /** An editor whose hooks record what the editor calls on itself. */
    struct HookedEditor : CurveEditor
    {
        void handlePositionChanged (int id, Handle& handle) override { hooks.push_back ("moved " + std::to_string (id)); }
        void handleFocusChanged (int id) override { hooks.push_back ("focus " + std::to_string (id)); }
        void handleDoubleClick (int id, Handle&) override { hooks.push_back ("double " + std::to_string (id)); }
        // Writes the normalised pointer with two decimals, so pixel (300, 100) gives "0.50 0.50".
        void getCursorInfoFromPoint (juce::Point<float> const& p, juce::String& text) override
        {
            text = juce::String (p.x, 2) + " " + juce::String (p.y, 2);
        }

        std::vector<std::string> hooks;
    };

    class CurveEditorTest : public velmo::test::GuiTest
    {
    protected:
        // The size fixes the pixel mapping every test relies on: x runs from 1 to 600 and y from
        // 200 up to 1.
        void SetUp() override
        {
            GuiTest::SetUp();
            editor.setSize (600, 200);
            editor.addListener (&recorder);
        }

        // The recorder, declared after the editor, is destroyed before it, so it is removed here
        // while both still exist.
        void TearDown() override { editor.removeListener (&recorder); }

        // getReference inserts a default Handle when the id is absent. The same id therefore
        // returns the same handle, and a repeated call resets its place and size.
        CurveEditor::Handle& addHandle (int id, float x, float y, float size = 12.0f)
        {
            auto& handle = editor.handles.getReference (id);
            handle.x = x;
            handle.y = y;
            handle.size = size;
            return handle;
        }

        // Builds an event on the editor with the left button held and one click unless told
        // otherwise.
        juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = leftButton, int clicks = 1)
        {
            return makeMouseEvent (editor, p, mods, clicks);
        }

        HookedEditor editor;
        Recorder recorder;
    };

    using Log = std::vector<std::string>;
}

TEST_F (CurveEditorTest, NormalisedAndPixelCoordinatesMapBothWays)
{
    // With no margins the expected values fit x = 1 + 599 t and y = 200 - 199 t: 0.5 gives 300.5
    // and 0.25 gives 200 - 49.75 = 150.25.
    EXPECT_FLOAT_EQ (editor.toPixelX (0.5f), 300.5f);
    EXPECT_FLOAT_EQ (editor.toPixelY (0.25f), 150.25f);
    EXPECT_EQ (editor.toNormalised ({ 300.5f, 150.25f }), juce::Point<float> (0.5f, 0.25f));

    // Ends, margins and the clamps.
    EXPECT_FLOAT_EQ (editor.toPixelX (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (editor.toPixelX (1.0f), 600.0f);
    EXPECT_FLOAT_EQ (editor.toPixelY (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (editor.toPixelY (0.0f), 200.0f);
    // Normalised inputs beyond 2 or below -2 are clamped before mapping.
    EXPECT_FLOAT_EQ (editor.toPixelX (5.0f), editor.toPixelX (2.0f));
    EXPECT_FLOAT_EQ (editor.toPixelY (-7.0f), editor.toPixelY (-2.0f));
    // toNormalised clamps to the plot: x -50 lies left of it and y 900 below it, and both come
    // back as 0.
    EXPECT_EQ (editor.toNormalised ({ -50.0f, 900.0f }), juce::Point<float> (0.0f, 0.0f));

    editor.marginX = 10.0f;
    editor.marginY = 5.0f;

    for (float x : { 0.0f, 0.1f, 0.5f, 0.77f, 1.0f })
        for (float y : { 0.0f, 0.3f, 1.0f })
        {
            juce::Point<float> const pixel (editor.toPixelX (x), editor.toPixelY (y));
            auto const back = editor.toNormalised (pixel);
            EXPECT_NEAR (back.x, x, 1.0e-6f);
            EXPECT_NEAR (back.y, y, 1.0e-6f);
        }

    // With marginX 10 both ends move in by the margin: 1 + 10 = 11 and 600 - 10 = 590.
    EXPECT_FLOAT_EQ (editor.toPixelX (0.0f), 11.0f);
    EXPECT_FLOAT_EQ (editor.toPixelX (1.0f), 590.0f);
}

TEST_F (CurveEditorTest, PressAndReleaseWithoutMovementNeverMovesTheHandle)
{
    addHandle (7, 0.5f, 0.25f);

    editor.mouseDown (at ({ 300.0f, 150.0f }));
    editor.mouseUp (at ({ 300.0f, 150.0f }, {}));

    // Listeners get the full press cycle even without movement, including a moved call. The
    // editor's own position hook is not called, and the handle keeps its place.
    EXPECT_EQ (recorder.log, (Log { "focus 7", "started 7", "moved 7", "ended 7" }));
    EXPECT_EQ (editor.hooks, (Log { "focus 7" }));
    EXPECT_FLOAT_EQ (editor.handles[7].x, 0.5f);
    EXPECT_FLOAT_EQ (editor.handles[7].y, 0.25f);
    EXPECT_EQ (editor.getMouseState(), (int) CurveEditor::idle);
    EXPECT_EQ (editor.getFocusedHandle(), 7);   // kept until the next press
}

TEST_F (CurveEditorTest, DragStartsBeyondThreePixelsAndMovesFromTheNextEvent)
{
    addHandle (1, 0.5f, 0.5f);
    auto const press = at ({ 300.0f, 100.0f });
    editor.mouseDown (press);
    recorder.log.clear();

    // A move of 3 pixels stays within the threshold, so the state remains pressed.
    editor.mouseDrag (press.withNewPosition (juce::Point<float> (303.0f, 100.0f)));
    EXPECT_EQ (editor.getMouseState(), (int) CurveEditor::pressed);

    // 4 pixels crosses the threshold, but that event only changes the state: there is no listener
    // call and no movement.
    editor.mouseDrag (press.withNewPosition (juce::Point<float> (304.0f, 100.0f)));
    EXPECT_EQ (editor.getMouseState(), (int) CurveEditor::dragging);
    EXPECT_FLOAT_EQ (editor.handles[1].x, 0.5f);   // the switch does not move it
    EXPECT_TRUE (recorder.log.empty());

    // From the next event the handle takes the pointer's normalised place, and exactly one moved
    // call follows.
    editor.mouseDrag (press.withNewPosition (juce::Point<float> (360.0f, 60.0f)));
    auto const expected = editor.toNormalised ({ 360.0f, 60.0f });
    EXPECT_FLOAT_EQ (editor.handles[1].x, expected.x);
    EXPECT_FLOAT_EQ (editor.handles[1].y, expected.y);
    EXPECT_EQ (recorder.log, (Log { "moved 1" }));
    EXPECT_EQ (editor.hooks.back(), "moved 1");   // own hook first, then the listeners
}

TEST_F (CurveEditorTest, AltKeepsXAndAltShiftKeepsY)
{
    struct Case { int modifiers; bool keepsX; bool keepsY; };

    // Alt alone holds x, Alt with Shift holds y instead, and Shift alone holds nothing. The drag
    // to 310 crosses the threshold, and the one to (420, 40) moves the handle.
    for (auto const& c : { Case { 0, false, false },
                           Case { juce::ModifierKeys::altModifier, true, false },
                           Case { juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier, false, true },
                           Case { juce::ModifierKeys::shiftModifier, false, false } })
    {
        // The same id is reused, so each case starts from the handle reset to the centre.
        addHandle (1, 0.5f, 0.5f);
        auto const mods = leftButton.withFlags (c.modifiers);
        auto const press = at ({ 300.0f, 100.0f }, mods);
        editor.mouseDown (press);
        editor.mouseDrag (press.withNewPosition (juce::Point<float> (310.0f, 100.0f)));
        editor.mouseDrag (press.withNewPosition (juce::Point<float> (420.0f, 40.0f)));
        editor.mouseUp (at ({ 420.0f, 40.0f }, {}));

        auto const pointer = editor.toNormalised ({ 420.0f, 40.0f });
        EXPECT_FLOAT_EQ (editor.handles[1].x, c.keepsX ? 0.5f : pointer.x) << c.modifiers;
        EXPECT_FLOAT_EQ (editor.handles[1].y, c.keepsY ? 0.5f : pointer.y) << c.modifiers;
    }
}

TEST_F (CurveEditorTest, HitTestPicksTheNearestAndOnATieTheFirst)
{
    // Two handles of size 12 on one row whose centres lie 6 pixels apart.
    auto const y = editor.toNormalised ({ 0.0f, 100.0f }).y;
    addHandle (3, editor.toNormalised ({ 301.0f, 0.0f }).x, y);
    addHandle (4, editor.toNormalised ({ 307.0f, 0.0f }).x, y);
    // Handle 4's centre is cx3 + 6. A handle's hit box reaches size pixels left of its centre,
    // inclusive, and stops just short of size pixels right of it.
    auto const cx3 = (int) editor.toPixelX (editor.handles[3].x);
    auto const cy = (int) editor.toPixelY (y);

    EXPECT_EQ (editor.getHandleFromPoint ({ cx3 + 7, cy }), 4);    // 1 pixel from the second
    EXPECT_EQ (editor.getHandleFromPoint ({ cx3 + 3, cy }), 3);    // 3 pixels from both: the first
    EXPECT_EQ (editor.getHandleFromPoint ({ cx3 - 12, cy }), 3);   // the hit box reaches size pixels
    EXPECT_EQ (editor.getHandleFromPoint ({ cx3 - 13, cy }), -1);
    EXPECT_EQ (editor.getHandleFromPoint ({ cx3 + 6 + 12, cy }), -1);   // right edge excluded
}

TEST_F (CurveEditorTest, ListenersAreToldLastAddedFirst)
{
    // Two named recorders join the fixture's recorder, so the order test runs with several
    // listeners present.
    Recorder first ("first "), second ("second ");
    editor.addListener (&first);
    editor.addListener (&second);
    std::vector<std::string> order;

    struct Order : CurveEditor::Listener
    {
        Order (std::vector<std::string>& o, std::string n) : out (o), name (std::move (n)) {}
        // Only the focus callback is overridden; it appends this listener's name to the shared
        // vector.
        void handleFocusChanged (CurveEditor*, int) override { out.push_back (name); }
        std::vector<std::string>& out;
        std::string name;
    } a (order, "a"), b (order, "b");

    editor.addListener (&a);
    editor.addListener (&b);
    addHandle (2, 0.2f, 0.2f);
    editor.mouseDown (at ({ editor.toPixelX (0.2f), editor.toPixelY (0.2f) }));

    // One press on a handle tells b, added last, before a.
    EXPECT_EQ (order, (Log { "b", "a" }));
    editor.removeListener (&a);
    editor.removeListener (&b);
    editor.removeListener (&first);
    editor.removeListener (&second);
}

TEST_F (CurveEditorTest, BackgroundClicksAndDoubleClicks)
{
    addHandle (5, 0.9f, 0.9f);
    // A press and release on empty ground, away from handle 5, reports one background click with
    // its normalised point.
    editor.mouseDown (at ({ 100.0f, 100.0f }));
    editor.mouseUp (at ({ 100.0f, 100.0f }, {}));
    editor.mouseDoubleClick (at ({ 100.0f, 100.0f }, leftButton, 2));
    editor.mouseDoubleClick (at ({ 100.0f, 100.0f }, leftButton, 3));   // a triple click is ignored

    // Only a click count of 2 counts as a double click, so the four events give two entries and
    // two points.
    EXPECT_EQ (recorder.log, (Log { "background", "background double" }));
    ASSERT_EQ (recorder.points.size(), 2u);
    EXPECT_EQ (recorder.points[0], editor.toNormalised ({ 100.0f, 100.0f }));

    auto const x = editor.toPixelX (0.9f);
    auto const y = editor.toPixelY (0.9f);
    // On a handle, a double click goes to both the listener and the editor's own hook.
    editor.mouseDown (at ({ x, y }));
    editor.mouseDoubleClick (at ({ x, y }, leftButton, 2));
    EXPECT_EQ (recorder.log.back(), "double 5");
    EXPECT_EQ (editor.hooks.back(), "double 5");
}

TEST_F (CurveEditorTest, RubberBandHighlightsSelectableHandlesInside)
{
    // Rubber-band selection needs multiSelect; a press on empty ground then enters the rubberBand
    // state.
    editor.multiSelect = true;
    addHandle (1, 0.2f, 0.5f).selectable = true;
    addHandle (2, 0.3f, 0.5f).selectable = true;
    addHandle (3, 0.25f, 0.55f).selectable = false;
    addHandle (4, 0.8f, 0.5f).selectable = true;

    auto const press = at ({ editor.toPixelX (0.1f), editor.toPixelY (0.7f) });
    editor.mouseDown (press);
    EXPECT_EQ (editor.getMouseState(), (int) CurveEditor::rubberBand);

    // The box from (0.1, 0.7) to (0.4, 0.3) covers handles 1 and 2 at y 0.5. Handle 3 is inside
    // but not selectable, and handle 4 at x 0.8 lies outside.
    editor.mouseDrag (press.withNewPosition (juce::Point<float> (editor.toPixelX (0.4f), editor.toPixelY (0.3f))));
    EXPECT_TRUE (editor.handles[1].highlighted);
    EXPECT_TRUE (editor.handles[2].highlighted);
    EXPECT_FALSE (editor.handles[3].highlighted);
    EXPECT_FALSE (editor.handles[4].highlighted);
    EXPECT_EQ (editor.getFocusedHandle(), 1);   // the first inside, in table order

    auto const image = velmo::test::paintComponent (editor);
    auto const box = editor.getSelectionRectangle();
    // The box spans 0.3 of 599 pixels, about 180, and its left edge is painted bright.
    EXPECT_GT (box.getWidth(), 100);
    EXPECT_TRUE (velmo::test::pixelAt (image, (float) box.getX(), (float) box.getCentreY()).getBrightness() > 0.2f);

    editor.mouseUp (at ({ 0.0f, 0.0f }, {}));
    EXPECT_EQ (editor.getMouseState(), (int) CurveEditor::idle);
}

TEST_F (CurveEditorTest, CursorTextStandsBelowUpperHandlesAndAboveLowerOnes)
{
    auto& upper = addHandle (1, 0.5f, 0.75f);
    editor.cursorText = "1000.0 Hz";
    editor.mouseDown (at ({ editor.toPixelX (0.5f), editor.toPixelY (0.75f) }));
    velmo::test::paintComponent (editor);
    EXPECT_TRUE (editor.isInfoVisible());
    // A handle high in the plot gets the text below it: for size 12 that is its pixel y plus 2 ×
    // 12 + 8 = 32.
    EXPECT_FLOAT_EQ (editor.getInfoPosition().y, editor.toPixelY (0.75f) + 2.0f * upper.size + 8.0f);
    editor.mouseUp (at ({ 0.0f, 0.0f }, {}));
    // The text is hidden again once the button is released.
    EXPECT_FALSE (editor.isInfoVisible());

    addHandle (2, 0.2f, 0.25f);
    editor.mouseDown (at ({ editor.toPixelX (0.2f), editor.toPixelY (0.25f) }));
    velmo::test::paintComponent (editor);
    // A handle low in the plot gets the text 24 pixels above its centre instead.
    EXPECT_FLOAT_EQ (editor.getInfoPosition().y, editor.toPixelY (0.25f) - 24.0f);
    editor.mouseUp (at ({ 0.0f, 0.0f }, {}));
}

TEST_F (CurveEditorTest, WideCursorTextIsMovedInsideThePlot)
{
    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    addHandle (1, 0.99f, 0.25f);
    editor.cursorText = "A long cursor text near the right edge";
    editor.mouseDown (at ({ editor.toPixelX (0.99f), editor.toPixelY (0.25f) }));
    auto const image = velmo::test::paintComponent (editor);
    editor.mouseUp (at ({ 0.0f, 0.0f }, {}));
    velmo::test::writePng (image, "curve-editor-cursor-text");

    // The half-white box ends at the right edge: its last column inside, its text dark on it.
    auto const textWidth = (int) std::ceil (juce::Font (13.0f).getStringWidthFloat (editor.cursorText));
    auto const top = (int) (editor.toPixelY (0.25f) - 24.0f - 6.5f);
    auto const boxLeft = 600 - (textWidth + 2);
    auto const light = [] (juce::Colour c) { return c.getBrightness() > 0.45f; };
    auto const dark = [] (juce::Colour c) { return c.getBrightness() < 0.2f; };
    // Column 598 must be light over most of its 11 rows, the text inside the box dark, and the
    // columns just left of the box nearly free of light pixels.
    EXPECT_GT (velmo::test::countPixels (image, { 598, top + 1, 1, 11 }, light), 8);
    EXPECT_GT (velmo::test::countPixels (image, { boxLeft, top, textWidth, 13 }, dark), 20);
    EXPECT_LT (velmo::test::countPixels (image, { boxLeft - 6, top + 1, 4, 11 }, light), 3);
}

TEST_F (CurveEditorTest, AltShowsTheCrosshairWithTheListenersOrOwnText)
{
    editor.crosshairEnabled = true;
    // Moving with Alt held shows the crosshair only when crosshairEnabled is set.
    editor.mouseMove (at ({ 300.0f, 100.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_TRUE (editor.isCrosshairActive());
    // Pixel (300, 100) normalises to 299 / 599 ≈ 0.499 and 100 / 199 ≈ 0.503, and both print as
    // 0.50.
    EXPECT_EQ (editor.cursorText, "0.50 0.50");   // the listener left it empty: the own hook's text

    recorder.listenerText = "from the listener";
    editor.mouseMove (at ({ 100.0f, 100.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    // A non-empty listener text replaces the hook's text.
    EXPECT_EQ (editor.cursorText, "from the listener");

    // Releasing all modifiers hides both the crosshair and the info text.
    editor.modifierKeysChanged ({});
    EXPECT_FALSE (editor.isCrosshairActive());
    EXPECT_FALSE (editor.isInfoVisible());

    editor.crosshairEnabled = false;
    editor.mouseMove (at ({ 300.0f, 100.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_FALSE (editor.isCrosshairActive());
}

TEST_F (CurveEditorTest, CurvesAreStoredAndRemovedById)
{
    velmo::audio::Signal32 samples (1, 5);
    auto* data = samples.getWritePointer (0);
    for (int i = 0; i < 5; ++i)
        data[i] = 0.1f * (float) i;

    // Samples become points spread evenly over x from 0 to 1, with the sample as y. With five
    // samples, index 2 lands at x 0.5 and index 4 at x 1. A thickness argument of 0 gives 1.5.
    Curve const curve (samples, 0, juce::Colours::red, juce::Colours::blue, 0.0f);
    ASSERT_EQ (curve.points.size(), 5);
    EXPECT_EQ (curve.points[2], juce::Point<float> (0.5f, 0.2f));
    EXPECT_EQ (curve.points[4], juce::Point<float> (1.0f, 0.4f));
    EXPECT_FLOAT_EQ (curve.thickness, 1.5f);
    EXPECT_EQ (curve.lineColour, juce::Colours::red);

    editor.setCurve (9, curve);
    Curve copy;
    // getCurve fills the given curve and reports whether the id is stored.
    ASSERT_TRUE (editor.getCurve (9, copy));
    EXPECT_EQ (copy.points.size(), 5);
    editor.removeCurve (42);   // absent: nothing
    EXPECT_TRUE (editor.hasCurve (9));
    editor.removeCurve (9);
    EXPECT_FALSE (editor.hasCurve (9));

    // An empty signal yields a curve without points.
    Curve const empty (velmo::audio::Signal32(), 0, juce::Colours::red, juce::Colours::blue, 0.0f);
    EXPECT_TRUE (empty.points.isEmpty());
}

TEST_F (CurveEditorTest, PaintsGridCurvesHandlesAndGuides)
{
    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    editor.setColour (CurveEditor::backgroundColourId, juce::Colours::black);
    editor.setColour (CurveEditor::gridColourId, juce::Colour (0xff404040));
    // Grid positions are normalised: three vertical lines and one horizontal.
    editor.xGrid = { 0.25f, 0.5f, 0.75f };
    editor.yGrid = { 0.5f };

    Curve line;
    line.points.addArray ({ juce::Point<float> (0.0f, 0.2f), juce::Point<float> (0.5f, 0.2f), juce::Point<float> (1.0f, 0.2f) });
    line.lineColour = juce::Colours::red;
    line.fillColour = juce::Colours::blue;
    line.thickness = 3.0f;
    editor.setCurve (0, line);

    auto& handle = addHandle (1, 0.8f, 0.7f, 16.0f);
    handle.colour = juce::Colours::green;
    handle.guides = CurveEditor::verticalGuide;
    handle.label = "M";
    auto& square = addHandle (2, 0.1f, 0.85f, 12.0f);
    square.shape = 2;
    square.colour = juce::Colour (0xff3060c0);

    // A move with no buttons over the square makes it the hovered handle, which is painted
    // lighter.
    editor.mouseMove (at ({ editor.toPixelX (0.1f), editor.toPixelY (0.85f) }, {}));   // hovers the square
    ASSERT_EQ (editor.getHoveredHandle(), 2);

    auto const image = velmo::test::paintComponent (editor);
    velmo::test::writePng (image, "curve-editor");

    auto const lineY = editor.toPixelY (0.2f);
    // The curve is red along its line, blue in the filled area below it, and the black background
    // shows above it.
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, 300.0f, lineY), juce::Colours::red, 30));
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, 300.0f, lineY + 20.0f), juce::Colours::blue, 10));
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, 100.0f, lineY - 20.0f), juce::Colours::black, 40));

    // The grid at a quarter of the width, above the curve.
    auto const gridX = (int) editor.toPixelX (0.25f);
    auto const lit = [] (juce::Colour c) { return c.getBrightness() > 0.05f; };
    // A lit pixel on the quarter line, with none 4 pixels to its right, shows a thin line.
    EXPECT_GT (velmo::test::countPixels (image, { gridX - 1, 40, 3, 1 }, lit), 0);
    EXPECT_EQ (velmo::test::countPixels (image, { gridX + 4, 40, 3, 1 }, lit), 0);

    // The handle's fill and its vertical guide line.
    auto const hx = editor.toPixelX (0.8f);
    EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, hx - 5.0f, editor.toPixelY (0.7f) + 5.0f), juce::Colours::green, 10));
    // Row 15 lies above the handle, so green there can only come from its vertical guide.
    EXPECT_GT (velmo::test::pixelAt (image, hx, 5.0f + 10.0f).getGreen(), 60);

    // The hovered square is lightened: 255 - (255 - c) × 2/3.
    auto const hovered = velmo::test::pixelAt (image, editor.toPixelX (0.1f) - 3.0f, editor.toPixelY (0.85f) + 3.0f);
    // Each channel of 0x3060c0 goes 48 → 117, 96 → 149 and 192 → 213, which is 0x7595d5.
    EXPECT_TRUE (velmo::test::colourNear (hovered, juce::Colour (0xff7595d5), 3));
}

TEST_F (CurveEditorTest, TheGridFollowsTheAxesWhenSet)
{
    Axis axis;
    axis.setSize (40, 200);
    axis.setRange (-80.0, 0.0);
    // With yAxis set, horizontal grid lines follow the axis markers and the yGrid list is left
    // unused.
    editor.yAxis = &axis;
    editor.yGrid = { 0.33f };
    editor.setColour (CurveEditor::backgroundColourId, juce::Colours::black);
    editor.setColour (CurveEditor::gridColourId, juce::Colours::white);

    auto const image = velmo::test::paintComponent (editor);
    // With a least gap of 0.12 the axis steps by 10 from -80, so marker 3 is -50 at 0.375.
    auto const marker = axis.getCurrentMarkerPositions()[3];
    EXPECT_GT (velmo::test::pixelAt (image, 300.0f, editor.toPixelY (marker)).getBrightness(), 0.2f);
    EXPECT_LT (velmo::test::pixelAt (image, 300.0f, editor.toPixelY (0.33f)).getBrightness(), 0.05f);
}

TEST_F (CurveEditorTest, HandleShapesFollowTheirUnitOutlines)
{
    CurveEditor::Handle handle;
    handle.shape = 3;
    handle.rotation = 0;
    // Outlines are unit-sized around the origin: shape 3 is 1 wide and 0.5 tall.
    auto bounds = handle.getPath().getBounds();
    EXPECT_FLOAT_EQ (bounds.getWidth(), 1.0f);
    EXPECT_FLOAT_EQ (bounds.getHeight(), 0.5f);
    EXPECT_TRUE (handle.getPath().contains (0.0f, 0.2f));   // points down unrotated

    handle.rotation = 1;   // a quarter turn clockwise: points left
    bounds = handle.getPath().getBounds();
    EXPECT_NEAR (bounds.getWidth(), 0.5f, 1.0e-6f);
    EXPECT_TRUE (handle.getPath().contains (-0.2f, 0.0f));

    // An unknown shape number gives an empty path.
    handle.shape = 9;
    EXPECT_TRUE (handle.getPath().isEmpty());
}

TEST_F (CurveEditorTest, PointsAndHandlesWithoutAPlaceAreLeftOut)
{
    editor.setColour (CurveEditor::backgroundColourId, juce::Colours::black);
    auto const nan = std::numeric_limits<float>::quiet_NaN();
    Curve curve;
    curve.points.addArray ({ juce::Point<float> (0.0f, 0.5f), juce::Point<float> (0.3f, nan), juce::Point<float> (nan, 0.1f),
                             juce::Point<float> (0.6f, 0.5f), juce::Point<float> (1.0f, 0.5f) });
    curve.lineColour = juce::Colours::red;
    editor.setCurve (0, curve);
    addHandle (1, nan, 0.5f).colour = juce::Colours::green;

    auto const image = velmo::test::paintComponent (editor);
    auto const y = editor.toPixelY (0.5f);
    // Points with a NaN coordinate are skipped, and the line joins their neighbours: x 250 is
    // about 0.416, between the kept points at 0 and 0.6.
    for (float x : { 50.0f, 250.0f, 500.0f })
        EXPECT_GT (velmo::test::pixelAt (image, x, y).getRed(), 150) << x;
    // The handle with a NaN x is not painted, so no green appears, and it cannot be hit either.
    EXPECT_EQ (velmo::test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getGreen() > 100 && c.getRed() < 50; }), 0);
    EXPECT_EQ (editor.getHandleFromPoint ({ 1, 100 }), -1);
}
