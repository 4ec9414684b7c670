/*
 * Tests the headless harness itself: children of a HeadlessWindow show and can take focus,
 * simulated mouse moves set and clear hover, a click works on a component with no window, and
 * pumping runs queued calls and timers.
 */
#include "support/HeadlessGui.h"
#include "support/HeadlessWindow.h"

// The harness itself: the states that the drawing tests rely on must really be reachable headless.

class HeadlessWindowTest : public velmo::test::GuiTest {};

TEST_F (HeadlessWindowTest, ChildrenShowTakeFocusAndSeeTheMouse)
{
    velmo::test::HeadlessWindow window (200, 100);
    juce::TextButton button ("button");
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    window.addChild (button, { 10, 10, 50, 20 });
    window.addChild (slider, { 100, 10, 80, 80 });

    EXPECT_TRUE (button.isShowing());
    EXPECT_TRUE (velmo::test::HeadlessWindow::focus (button));
    EXPECT_TRUE (velmo::test::HeadlessWindow::focus (slider));
    // Focus moved to the slider; the false argument checks the button alone, not its children.
    EXPECT_FALSE (button.hasKeyboardFocus (false));

    window.moveMouseTo ({ 20.0f, 20.0f });
    EXPECT_TRUE (button.isOver());
    EXPECT_FALSE (slider.isMouseOverOrDragging());

    window.moveMouseTo ({ 140.0f, 50.0f });
    EXPECT_FALSE (button.isOver());
    EXPECT_TRUE (slider.isMouseOverOrDragging());

    // Moving the mouse away clears hover on every child.
    window.moveMouseAway();
    EXPECT_FALSE (slider.isMouseOverOrDragging());
}

TEST_F (HeadlessWindowTest, ClickWithoutAWindowFiresTheButton)
{
    juce::TextButton button ("button");
    button.setSize (40, 20);
    button.setVisible (true);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    velmo::test::click (button, { 5.0f, 5.0f });
    EXPECT_EQ (1, clicks);
}

TEST_F (HeadlessWindowTest, PumpingRunsDeferredWorkAndTimers)
{
    int calls = 0;
    juce::MessageManager::callAsync ([&calls] { ++calls; });
    EXPECT_EQ (0, calls);
    velmo::test::pumpMessages (5);
    EXPECT_EQ (1, calls);

    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } ticker;
    ticker.startTimer (10);
    velmo::test::pumpMessages (120);
    ticker.stopTimer();
    // Only a lower bound, so late timer ticks do not make the test fail.
    EXPECT_GE (ticker.ticks, 2);
}
