/*
 * Tests that ProcessorParameterSlider, attached to one parameter of a test processor, turns each
 * kind of edit (drag, click, double-click, alt-click, typed text, plain and fine wheel, fine drag)
 * into start, change and end gestures and undo snapshots. The fixture listens to the processor's
 * events and gives the slider a clock that reads `now`, so tests step past the fine-edit interval
 * by hand. gestureLog cuts each logged event to its first word so that tests compare only the
 * order of gestures. snapshots counts undo states, which tells apart edits that store one from
 * fine steps that store none.
 */
#include "editor/ProcessorParameterSlider.h"
#include "framework/state/StateTestProcessor.h"
#include "support/HeadlessGui.h"

#include <string>
#include <vector>

using velmo::test::makeMouseEvent;

namespace
{
    constexpr int timeIndex = 0;     // 0.1 to 10 s, one decimal, default 1
    constexpr int mixIndex = 5;      // 0 to 100 %, no decimals, default 50
    // An index with no parameter behind it, used with an out-of-range index to check that
    // attaching to nothing opens no gesture.
    constexpr int emptySlot = 4;

    // Presses carry leftButton, with any modifier added through withFlags; releases pass only the
    // modifier, or none, because no button is held by then.
    juce::ModifierKeys const leftButton (juce::ModifierKeys::leftButtonModifier);
    juce::ModifierKeys const ctrl (juce::ModifierKeys::ctrlModifier);
    juce::ModifierKeys const alt (juce::ModifierKeys::altModifier);
    juce::ModifierKeys const command (juce::ModifierKeys::commandModifier);

    class ProcessorParameterSliderTest : public velmo::test::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();
            // The listener is added before attach and the log is cleared after it, so each test
            // sees only the events its own edits cause.
            processor.addListener (&events);
            slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 54, 20);
            slider.setSize (60, 80);
            // The slider reads this clock, in milliseconds, for its fine-edit interval, so moving
            // `now` forward by 51 makes the next fine step due and moving it by 50 does not.
            slider.setClock ([this] { return now; });
            slider.attach (&processor, timeIndex);
            events.log.clear();
        }

        void TearDown() override
        {
            // events is declared after processor and so is destroyed before it; removing the
            // listener here keeps the processor from holding a pointer to a dead listener.
            processor.removeListener (&events);
        }

        /** Only the gesture entries of the log, with the changes as "change". */
        std::vector<std::string> gestureLog() const
        {
            std::vector<std::string> result;

            // An entry with no space is kept whole, because find then returns npos and substr
            // takes the entire string.
            for (auto const& entry : events.log)
                result.push_back (entry.substr (0, entry.find (' ')));

            return result;
        }

        // Counts the processor's undo states; in these tests a fine wheel step adds none, while
        // every other edit adds one.
        int snapshots() { return processor.getNumOfUndoStates(); }

        juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1)
        {
            return makeMouseEvent (slider, position, mods, clicks);
        }

        /** A wheel event at its own time (JUCE drops a wheel event with the time of the one before). */
        juce::MouseEvent wheelEvent (juce::ModifierKeys mods)
        {
            // This timestamp only keeps JUCE from dropping the event; the slider's own fine-step
            // interval reads `now`, not this time.
            wheelTime += 100;
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            juce::Time const time (wheelTime);
            return juce::MouseEvent (source, { 30.0f, 30.0f }, mods, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &slider, &slider, time, { 30.0f, 30.0f }, time, 0, false);
        }

        static juce::MouseWheelDetails wheel (float deltaY, bool reversed = false, bool inertial = false)
        {
            // deltaX stays 0, so a call with deltaY 0 is the purely horizontal event from the fine
            // wheel test.
            juce::MouseWheelDetails details {};
            details.deltaX = 0.0f;
            details.deltaY = deltaY;
            details.isReversed = reversed;
            details.isSmooth = false;
            details.isInertial = inertial;
            return details;
        }

        // Reads the value from the processor rather than from the slider, so tests check what was
        // actually written.
        float value (int index = timeIndex) { return processor.getParameterValue (index); }

        velmo::test::StateTestProcessor processor;
        velmo::test::ProcessorEvents events;
        ProcessorParameterSlider slider { "reverbTime" };
        double now = 1000.0;
        juce::int64 wheelTime = 1000000;
    };

    using Log = std::vector<std::string>;
}

// attach copies the parameter's range, its 0.1 step and its default of 1 (used as the double-click
// value), and the fine step equals the step.
TEST_F (ProcessorParameterSliderTest, AttachTakesRangeStepAndValueWithoutWritingBack)
{
    EXPECT_EQ (slider.getName(), "reverbTime");
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.1f);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 10.0);
    EXPECT_NEAR (slider.getInterval(), 0.1, 1.0e-7);
    EXPECT_FLOAT_EQ (slider.getFineStep(), 0.1f);
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 1.0);
    EXPECT_EQ (slider.getTextFromValue (2.5), "2.5");   // one decimal, no unit

    // A change made elsewhere comes in with the next refresh, without echo or gesture.
    processor.setParameterValue (timeIndex, 4.2f, nullptr, false);
    // Attaching again picks up a value set elsewhere (4.2) without writing anything back, logging
    // an event or storing a snapshot.
    slider.attach (&processor, timeIndex);
    EXPECT_NEAR (slider.getValue(), 4.2, 1.0e-6);
    EXPECT_TRUE (events.log.empty());
    EXPECT_EQ (snapshots(), 0);

    // A skew factor set before stays through the range change.
    slider.setSkewFactor (0.7);
    // A second attach resets the range but must keep the skew factor set before it.
    slider.attach (&processor, timeIndex);
    EXPECT_DOUBLE_EQ (slider.getSkewFactor(), 0.7);

    // The mix parameter has no decimals, so its fine step is a whole 1 and its text has no decimal
    // point.
    ProcessorParameterSlider whole ("mix");
    whole.attach (&processor, mixIndex);
    EXPECT_FLOAT_EQ (whole.getFineStep(), 1.0f);
    EXPECT_EQ (whole.getTextFromValue (42.0), "42");
}

TEST_F (ProcessorParameterSliderTest, DragIsOneGestureWithOneSnapshot)
{
    slider.mouseDown (event ({ 30, 30 }, leftButton));
    for (float y : { 25.0f, 20.0f, 10.0f })
        slider.mouseDrag (event ({ 30, 30 }, leftButton).withNewPosition (juce::Point<float> (30.0f, y)));
    // The release closes the drag's bracket: one start, any number of changes, one end, and a
    // single snapshot for the whole drag.
    slider.mouseUp (event ({ 30, 10 }, {}));

    auto const log = gestureLog();
    ASSERT_GE (log.size(), 3u);
    EXPECT_EQ (log.front(), "start");
    EXPECT_EQ (log.back(), "end");
    EXPECT_EQ (events.count ("start"), 1);
    EXPECT_EQ (events.count ("end"), 1);
    EXPECT_GT (value(), 1.0f);
    EXPECT_EQ (snapshots(), 1);
    EXPECT_FALSE (slider.isGestureOpen());
}

TEST_F (ProcessorParameterSliderTest, ClickWithoutMovementChangesNothing)
{
    slider.mouseDown (event ({ 30, 30 }, leftButton));
    // A press and release at the same point opens no gesture, so no empty start/end pair reaches
    // the log or the undo history.
    slider.mouseUp (event ({ 30, 30 }, {}));

    EXPECT_TRUE (events.log.empty());
    EXPECT_EQ (snapshots(), 0);
}

TEST_F (ProcessorParameterSliderTest, DoubleClickResetsAsOneGestureWithOneSnapshot)
{
    processor.setParameterValue (timeIndex, 5.0f, nullptr, false);
    slider.attach (&processor, timeIndex);
    events.log.clear();

    // What JUCE sends for a double-click: two presses, the second followed by the double-click.
    slider.mouseDown (event ({ 30, 30 }, leftButton, 1));
    slider.mouseUp (event ({ 30, 30 }, {}, 1));
    slider.mouseDown (event ({ 30, 30 }, leftButton, 2));
    // The reset happens in mouseDoubleClick; the second press and the release around it must not
    // open a bracket of their own.
    slider.mouseDoubleClick (event ({ 30, 30 }, leftButton, 2));
    slider.mouseUp (event ({ 30, 30 }, {}, 2));

    EXPECT_FLOAT_EQ (value(), 1.0f);
    EXPECT_EQ (gestureLog(), (Log { "start", "change", "end" }));
    EXPECT_EQ (snapshots(), 1);

    // The snapshot holds the state before the reset.
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (value(), 5.0f);
}

TEST_F (ProcessorParameterSliderTest, AltClickResetsLikeADoubleClick)
{
    processor.setParameterValue (timeIndex, 5.0f, nullptr, false);
    slider.attach (&processor, timeIndex);
    events.log.clear();

    // Alt on the press resets straight to the default of 1, with the same one-gesture,
    // one-snapshot bracket as a double-click.
    slider.mouseDown (event ({ 30, 30 }, leftButton.withFlags (juce::ModifierKeys::altModifier)));
    slider.mouseUp (event ({ 30, 30 }, alt));

    EXPECT_FLOAT_EQ (value(), 1.0f);
    EXPECT_EQ (gestureLog(), (Log { "start", "change", "end" }));
    EXPECT_EQ (snapshots(), 1);
}

TEST_F (ProcessorParameterSliderTest, TypedValueIsOneGestureWithOneSnapshot)
{
    juce::Label* box = nullptr;

    // Finds the text box by scanning the slider's children; if there are several labels, the last
    // one found is used.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;

    ASSERT_NE (box, nullptr);
    // The synchronous notification commits the typed text before the assertions that follow.
    box->setText ("3.3", juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (value(), 3.3f);
    EXPECT_EQ (gestureLog(), (Log { "start", "change", "end" }));
    EXPECT_EQ (snapshots(), 1);
}

TEST_F (ProcessorParameterSliderTest, PlainWheelStepIsOneGestureWithOneSnapshot)
{
    // A single plain wheel event is a complete bracket with a snapshot, unlike the fine wheel
    // steps below.
    slider.mouseWheelMove (wheelEvent ({}), wheel (0.5f));

    EXPECT_GT (value(), 1.0f);
    EXPECT_EQ (gestureLog(), (Log { "start", "change", "end" }));
    EXPECT_EQ (snapshots(), 1);
}

TEST_F (ProcessorParameterSliderTest, FineWheelStepsOneStepPerEventAtMostEveryFiftyMilliseconds)
{
    // Trace from now = 1000: 1060 steps up to 1.1; 1090 is only 30 ms later and is ignored; 1111
    // steps down to 1.0; reversed turns +1 into a step down to 0.9; deltaY 0 steps up to 1.0; the
    // inertial event at 1213 makes no step but restarts the interval, so 1243 is ignored and 1264
    // steps up to 1.1.
    struct Case { double advance; float deltaY; bool reversed; bool inertial; float expected; };
    Case const cases[] {
        { 60.0, 1.0f, false, false, 1.1f },     // up
        { 30.0, 1.0f, false, false, 1.1f },     // within 50 ms of the last step: ignored
        { 21.0, -1.0f, false, false, 1.0f },    // 51 ms after the step: down
        { 51.0, 1.0f, true, false, 0.9f },      // natural scrolling flips the direction
        { 51.0, 0.0f, false, false, 1.0f },     // a horizontal event steps up
        { 51.0, 1.0f, false, true, 1.0f },      // a momentum event makes no step ...
        { 30.0, 1.0f, false, false, 1.0f },     // ... but restarts the interval
        { 21.0, 1.0f, false, false, 1.1f },
    };

    for (auto const& c : cases)
    {
        now += c.advance;
        // The command modifier (ctrl in the next test) selects the fine wheel, which moves by
        // exactly one fine step per accepted event, whatever the delta.
        slider.mouseWheelMove (wheelEvent (command), wheel (c.deltaY, c.reversed, c.inertial));
        EXPECT_NEAR (value(), c.expected, 1.0e-5) << "after " << now;
    }

    // Every step is a whole gesture, and the fine wheel stores no snapshot.
    Log expected;
    // Five cases step (up, down, reversed, horizontal, last), and each step is its own start,
    // change, end bracket.
    for (int i = 0; i < 5; ++i)
        expected.insert (expected.end(), { "start", "change", "end" });

    EXPECT_EQ (gestureLog(), expected);
    EXPECT_EQ (snapshots(), 0);
}

TEST_F (ProcessorParameterSliderTest, MomentumAfterAFineWheelIsDroppedUntilAPlainEvent)
{
    now += 60.0;
    slider.mouseWheelMove (wheelEvent (ctrl), wheel (1.0f));
    ASSERT_NEAR (value(), 1.1f, 1.0e-5);

    // Momentum events that follow a fine wheel step are dropped, even though they carry no
    // modifier.
    slider.mouseWheelMove (wheelEvent ({}), wheel (1.0f, false, true));
    slider.mouseWheelMove (wheelEvent ({}), wheel (1.0f, false, true));
    EXPECT_NEAR (value(), 1.1f, 1.0e-5);

    // A plain, non-inertial event ends the dropping, so later momentum events move the slider
    // again.
    slider.mouseWheelMove (wheelEvent ({}), wheel (1.0f));
    auto const afterPlain = value();
    EXPECT_GT (afterPlain, 1.1f);

    slider.mouseWheelMove (wheelEvent ({}), wheel (1.0f, false, true));
    EXPECT_GT (value(), afterPlain);
}

TEST_F (ProcessorParameterSliderTest, FineDragMovesAQuarterStepPerPixel)
{
    // 40 pixels upwards in one interval: 40 × 0.25 × 0.1 = 1.0.
    slider.mouseDown (event ({ 30, 50 }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
    // More than 50 ms have passed since the press, so this drag counts all 40 pixels: 1.0 + 40 ×
    // 0.25 × 0.1 = 2.0.
    now += 51.0;
    slider.mouseDrag (event ({ 30, 50 }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier))
                          .withNewPosition (juce::Point<float> (30.0f, 10.0f)));
    EXPECT_NEAR (value(), 2.0f, 1.0e-5);

    // 3 pixels make one step.
    now += 51.0;
    slider.mouseDrag (event ({ 30, 50 }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier))
                          .withNewPosition (juce::Point<float> (30.0f, 7.0f)));
    // 3 pixels give 3 × 0.25 × 0.1 = 0.075, which lands on the next 0.1 step, 2.1; the release
    // then closes the single bracket, which holds one snapshot.
    EXPECT_NEAR (value(), 2.1f, 1.0e-5);
    slider.mouseUp (event ({ 30, 7 }, ctrl));

    EXPECT_EQ (events.count ("start"), 1);
    EXPECT_EQ (events.count ("end"), 1);
    EXPECT_EQ (snapshots(), 1);
}

TEST_F (ProcessorParameterSliderTest, SlowFineDragKeepsItsRemainderAndStillMoves)
{
    auto const mods = leftButton.withFlags (juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier);
    slider.mouseDown (event ({ 30, 50 }, mods));

    std::vector<float> values;
    for (int pixel = 1; pixel <= 8; ++pixel)
    {
        now += 51.0;
        // One pixel every 51 ms: each move alone is 0.025, below a step, but the remainder carries
        // over, so 8 × 0.025 = 0.2 reaches 1.2.
        slider.mouseDrag (event ({ 30, 50 }, mods).withNewPosition (juce::Point<float> (30.0f, 50.0f - (float) pixel)));
        values.push_back (value());
    }
    slider.mouseUp (event ({ 30, 42 }, mods));

    // One pixel alone is a quarter step and snaps back; eight pixels, one per interval, make two steps.
    EXPECT_NEAR (values[0], 1.0f, 1.0e-5);
    EXPECT_NEAR (values.back(), 1.2f, 1.0e-5);
    EXPECT_EQ (events.count ("start"), 1);
    EXPECT_EQ (events.count ("end"), 1);
}

TEST_F (ProcessorParameterSliderTest, FineDragWaitsForTheIntervalAndCountsTheMovementLater)
{
    auto const mods = leftButton.withFlags (juce::ModifierKeys::ctrlModifier);
    slider.mouseDown (event ({ 30, 50 }, mods));

    now += 50.0;   // not strictly more than 50 ms: nothing
    // The drag comes exactly 50 ms after the press, which is too soon, so it moves nothing; its 20
    // pixels are not lost but counted by the next drag.
    slider.mouseDrag (event ({ 30, 50 }, mods).withNewPosition (juce::Point<float> (30.0f, 30.0f)));
    EXPECT_FLOAT_EQ (value(), 1.0f);

    now += 1.0;
    slider.mouseDrag (event ({ 30, 50 }, mods).withNewPosition (juce::Point<float> (30.0f, 30.0f)));
    EXPECT_NEAR (value(), 1.5f, 1.0e-5);   // the 20 pixels of both events
    slider.mouseUp (event ({ 30, 30 }, mods));
}

TEST_F (ProcessorParameterSliderTest, HorizontalFineDragUsesTheXMovement)
{
    ProcessorParameterSlider smoothing ("smoothing");
    smoothing.setSliderStyle (juce::Slider::LinearHorizontal);
    smoothing.setSize (200, 20);
    smoothing.setClock ([this] { return now; });
    // The mix parameter's step is 1, so one fine pixel is worth 0.25.
    smoothing.attach (&processor, mixIndex);
    events.log.clear();

    auto const mods = leftButton.withFlags (juce::ModifierKeys::commandModifier);
    auto const press = makeMouseEvent (smoothing, { 100.0f, 10.0f }, mods);
    smoothing.mouseDown (press);
    ASSERT_FLOAT_EQ (value (mixIndex), 50.0f);

    now += 51.0;
    // Moving 8 pixels right (and 8 up) gives 8 × 0.25 × 1 = 2, so 50 becomes 52.
    smoothing.mouseDrag (press.withNewPosition (juce::Point<float> (108.0f, 2.0f)));
    EXPECT_FLOAT_EQ (value (mixIndex), 52.0f);
    smoothing.mouseUp (makeMouseEvent (smoothing, { 108.0f, 2.0f }, command));
}

TEST_F (ProcessorParameterSliderTest, FineDragAfterAnAltResetIsAGesturePerStep)
{
    processor.setParameterValue (timeIndex, 5.0f, nullptr, false);
    slider.attach (&processor, timeIndex);
    events.log.clear();

    auto const mods = leftButton.withFlags (juce::ModifierKeys::altModifier);
    // The alt press resets to 1 as a complete bracket and leaves no drag bracket open, so each
    // later fine step brackets itself.
    slider.mouseDown (event ({ 30, 50 }, mods));   // the reset; no drag bracket stays open
    ASSERT_FLOAT_EQ (value(), 1.0f);

    for (float y : { 46.0f, 42.0f })
    {
        now += 51.0;
        // Each move is 4 pixels made after a full interval, worth 4 × 0.25 × 0.1 = 0.1, so two
        // moves take 1.0 to 1.2.
        slider.mouseDrag (event ({ 30, 50 }, mods).withNewPosition (juce::Point<float> (30.0f, y)));
    }
    slider.mouseUp (event ({ 30, 42 }, alt));

    EXPECT_NEAR (value(), 1.2f, 1.0e-5);
    // The reset's bracket comes first, then one bracket for each of the two fine steps.
    EXPECT_EQ (gestureLog(), (Log { "start", "change", "end", "start", "change", "end", "start", "change", "end" }));
    EXPECT_EQ (snapshots(), 1);   // the reset's
    EXPECT_FALSE (slider.isGestureOpen());
}

TEST_F (ProcessorParameterSliderTest, UnboundSliderWritesNothing)
{
    ProcessorParameterSlider unbound ("free");
    unbound.setRange (0.0, 10.0, 0.1);
    // With no processor attached, a value change sent synchronously neither logs an event nor
    // opens a gesture.
    unbound.setValue (3.0, juce::sendNotificationSync);

    EXPECT_TRUE (events.log.empty());
    EXPECT_FALSE (unbound.isGestureOpen());
}

TEST_F (ProcessorParameterSliderTest, MissingParametersOpenNoGesture)
{
    for (int index : { emptySlot, 99 })
    {
        ProcessorParameterSlider missing ("missing");
        // An empty slot and an index past the end behave alike: setting a value afterwards sends
        // neither a start nor a change.
        missing.attach (&processor, index);
        missing.setRange (0.0, 10.0, 1.0);
        missing.setValue (3.0, juce::sendNotificationSync);

        EXPECT_EQ (events.count ("start"), 0) << index;
        EXPECT_EQ (events.count ("change"), 0) << index;
    }
}

TEST_F (ProcessorParameterSliderTest, ASliderDestroyedDuringADragClosesItsGesture)
{
    // Held in a unique_ptr so the slider can be destroyed in the middle of a drag.
    auto knob = std::make_unique<ProcessorParameterSlider> ("knob");
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setSize (60, 80);
    knob->attach (&processor, timeIndex);
    events.log.clear();

    auto const press = makeMouseEvent (*knob, { 30.0f, 30.0f }, leftButton);
    knob->mouseDown (press);
    knob->mouseDrag (press.withNewPosition (juce::Point<float> (30.0f, 10.0f)));
    ASSERT_TRUE (knob->isGestureOpen());
    // Destroying the slider with its gesture still open must send the matching end, leaving
    // exactly one start and one end.
    knob.reset();

    EXPECT_EQ (events.count ("start"), 1);
    EXPECT_EQ (events.count ("end"), 1);
}
