/*
 * Tests how the Axis component picks round marker steps and labels for linear, logarithmic,
 * decibel and custom scales, and where those markers fall in normalised position. It also tests
 * how dragging and panning change the range within its limits, and where ticks, labels and the
 * title are painted. Most tests size an Axis, then set a mapping, marker type or range, and read
 * the result through getMarkers, getCurrentMarkerPositions or a painted image. The fixture's
 * Recorder collects what the listener interface reports.
 */
#include "editor/Axis.h"
#include "editor/IdentityValueMapping.h"
#include "editor/LogarithmicValueMapping.h"
#include "look/DarkTheme.h"
#include "support/HeadlessGui.h"

#include <cmath>

namespace
{
    class AxisTest : public velmo::test::GuiTest
    {
    protected:
        // Collects marker labels in the order getMarkers returns them, so a whole set can be
        // compared against one expected vector.
        static std::vector<juce::String> labels (Axis const& axis)
        {
            std::vector<juce::String> result;

            for (auto const& marker : axis.getMarkers())
                result.push_back (marker.label);

            return result;
        }

        // Keeps every range the axis reports, in order, and counts double clicks, so a test can
        // check how many notifications one gesture caused.
        struct Recorder : Axis::Listener
        {
            void axisRangeChanged (velmo::types::Range<double> const& range) override { ranges.push_back (range); }
            void axisDoubleClicked() override { ++doubleClicks; }
            std::vector<velmo::types::Range<double>> ranges;
            int doubleClicks = 0;
        };
    };

    using Labels = std::vector<juce::String>;
}

TEST_F (AxisTest, LinearVerticalAxisGetsStepTenFromMinusEightyToZero)
{
    Axis axis;
    axis.setSize (40, 208);   // spacing 24 / 208
    axis.setRange (-80.0, 0.0);

    // The least gap of 24 / 208 ≈ 0.115 rules out a step of 5, which over a range of 80 gives only
    // 0.0625; a step of 10 gives 0.125, so nine markers sit exactly 0.125 apart.
    EXPECT_EQ (labels (axis), (Labels { "-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10", "0" }));
    auto const positions = axis.getCurrentMarkerPositions();
    ASSERT_EQ (positions.size(), 9u);

    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_NEAR (positions[i], 0.125 * (double) i, 1.0e-6) << i;
}

TEST_F (AxisTest, LogarithmicFrequencyAxisGetsOneTwoFourSteps)
{
    Axis axis;
    axis.setPosition (Axis::bottom);
    axis.setValueMapping (std::make_shared<velmo::LogarithmicValueMapping>());
    axis.setSize (600, 30);
    axis.setRange (20.0, 22050.0);

    // Choose the width at which the minimum spacing works out to 0.08.
    auto const spacingAt600 = axis.getMinimumSpacing();
    // Assumes the minimum spacing shrinks in proportion as the width grows; the assertion that
    // follows confirms the result lands near 0.08.
    axis.setSize (juce::roundToInt (600.0 * spacingAt600 / 0.08), 30);
    ASSERT_NEAR (axis.getMinimumSpacing(), 0.08, 0.001);

    EXPECT_EQ (labels (axis), (Labels { "20", "40", "100", "200", "400", "1000", "2000", "4000", "10000", "20000" }));

    // The range spans log10 (22050 / 20) ≈ 3.04 decades, so 40 lands at 0.301 / 3.04 ≈ 0.099 and
    // 1000 at log10 (50) / 3.04 ≈ 0.559.
    auto const span = std::log10 (22050.0 / 20.0);
    auto const positions = axis.getCurrentMarkerPositions();
    std::vector<double> const values { 20, 40, 100, 200, 400, 1000, 2000, 4000, 10000, 20000 };
    ASSERT_EQ (positions.size(), values.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (positions[i], std::log10 (values[i] / 20.0) / span, 1.0e-5) << values[i];
}

TEST_F (AxisTest, RoundStepsRunOneTwoFive)
{
    Axis axis;
    axis.setSize (100, 100);
    axis.setRange (0.0, 100.0);

    // With the identity over 0 to 100 a normalised size t needs a step of at least 100 t; the search
    // starts at the hundredth of the range's unit scale (here 1) and only grows.
    struct Case { double spacing; double step; };
    // Each spacing times 100 is rounded up into the 1, 2, 5 series: 0.009 needs 0.9 and stays at
    // 1, 0.011 needs 1.1 and takes 2, 0.03 needs 3 and takes 5, and 0.45 needs 45 and takes 50.
    for (auto const& c : { Case { 0.001, 1.0 }, Case { 0.009, 1.0 }, Case { 0.011, 2.0 }, Case { 0.03, 5.0 },
                           Case { 0.07, 10.0 }, Case { 0.15, 20.0 }, Case { 0.45, 50.0 }, Case { 0.9, 100.0 } })
        EXPECT_NEAR (axis.getRoundStep (10.0, c.spacing), c.step, c.step * 1.0e-9) << c.spacing;
}

TEST_F (AxisTest, FractionalStepsAreLabelledWithTheirDecimals)
{
    Axis axis;
    axis.setSize (40, 200);   // spacing 0.12: a step of 0.2 over a range of 1
    axis.setRange (0.0, 1.0);

    // A gap of 0.12 rules out a step of 0.1, so the step is 0.2. The labels keep one decimal even
    // for 0 and 1.
    EXPECT_EQ (labels (axis), (Labels { "0.0", "0.2", "0.4", "0.6", "0.8", "1.0" }));
}

TEST_F (AxisTest, DecibelMarkersAcrossZero)
{
    Axis axis;
    axis.markerType = Axis::decibel;
    axis.setSize (40, 200);   // spacing 0.12
    axis.setRange (-1.0, 1.0);

    // Over -1 to 1 the zero amplitude sits mid-axis and takes the minus-infinity label. Each side
    // then gets -12, -6 and -2 dB, and the negative side is labelled by the magnitude of its
    // values.
    EXPECT_EQ (labels (axis), (Labels { juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")),
                                        "-12", "-6", "-2", "-12", "-6", "-2" }));
    auto const positions = axis.getCurrentMarkerPositions();
    // -12 dB is an amplitude of 0.251, so its negative mirror -0.251 maps to (1 - 0.251) / 2 ≈
    // 0.374 and the positive value to (1 + 0.251) / 2 ≈ 0.626. Likewise -2 dB (0.794) gives 0.103
    // and 0.897.
    std::vector<double> const expected { 0.5, 0.374, 0.249, 0.103, 0.626, 0.751, 0.897 };
    ASSERT_EQ (positions.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (positions[i], expected[i], 0.001) << i;
}

TEST_F (AxisTest, DecibelMarkersOfOneSign)
{
    Axis axis;
    axis.markerType = Axis::decibel;
    axis.setSize (40, 200);
    axis.setRange (0.001, 1.0);

    // The range start, 0.001, is exactly -60 dB, so that label sits at position 0; no 0 dB marker
    // appears at the top.
    EXPECT_EQ (labels (axis), (Labels { "-60", "-18", "-12", "-8", "-5", "-3", "-1" }));

    for (auto const& marker : axis.getMarkers())
    {
        // Turns each label back into an amplitude to check that positions are linear in amplitude,
        // not in decibels: -18 dB is 0.126, at (0.126 - 0.001) / 0.999 ≈ 0.125.
        auto const amplitude = std::pow (10.0, marker.label.getDoubleValue() / 20.0);
        EXPECT_NEAR (marker.position, (amplitude - 0.001) / 0.999, 1.0e-5) << marker.label;
    }
}

TEST_F (AxisTest, DecibelRangeEndingAtZeroHasMarkersOnOneSideOnly)
{
    Axis axis;
    axis.markerType = Axis::decibel;
    axis.setSize (40, 200);
    axis.setRange (0.0, 1.0);

    auto const positions = axis.getCurrentMarkerPositions();
    ASSERT_FALSE (positions.empty());
    EXPECT_FLOAT_EQ (positions.front(), 0.0f);   // "-∞" at the start

    // With a start of exactly zero there is no negative side, so every position stays within 0 to
    // 1.
    for (auto p : positions)
        EXPECT_TRUE (p >= 0.0f && p <= 1.0f);
}

TEST_F (AxisTest, CustomMarkersCloserThanTheSpacingAreLeftOut)
{
    Axis axis;
    axis.setSize (40, 300);   // spacing 24 / 300 = 0.08
    axis.setCustomMarkers ({ { "a", 0.0f }, { "b", 0.05f }, { "c", 0.1f }, { "d", 0.5f } });

    EXPECT_EQ (axis.markerType, (int) Axis::custom);
    // b lies 0.05 from a, under the 0.08 least gap, and is dropped. c is then measured from a, the
    // last kept marker, at 0.1, so it stays even though it is only 0.05 from b.
    EXPECT_EQ (labels (axis), (Labels { "a", "c", "d" }));
}

TEST_F (AxisTest, EmptyOrReversedRangesGetNoMarkersAndDrawNothing)
{
    // A zero-width range gives no markers for both the automatic and the decibel type.
    for (int type : { (int) Axis::automatic, (int) Axis::decibel })
    {
        Axis axis;
        axis.markerType = type;
        axis.setSize (40, 200);
        axis.setRange (5.0, 5.0);
        EXPECT_TRUE (axis.getMarkers().empty()) << type;
    }

    Axis axis;
    axis.setSize (40, 200);
    axis.setTitle ("Level");
    // The range is reversed and the axis has a title. The painted image must have no pixel with
    // any alpha, so neither ticks, labels nor the title are drawn.
    axis.setRange (10.0, 0.0);
    auto const image = velmo::test::paintComponent (axis);
    EXPECT_EQ (velmo::test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST_F (AxisTest, MappingsToInfinityOrZeroSizeGiveNoMarkers)
{
    Axis axis;
    axis.setValueMapping (std::make_shared<velmo::LogarithmicValueMapping>());
    axis.setSize (40, 200);
    axis.setRange (0.0, 100.0);   // log10 (0) is -infinity
    EXPECT_TRUE (axis.getMarkers().empty());

    Axis unsized;
    // An axis never given a size has no length to space markers over, so it gets none even for a
    // valid range.
    unsized.setRange (0.0, 100.0);
    EXPECT_TRUE (unsized.getMarkers().empty());
}

TEST_F (AxisTest, MappingsRoundTripValuesAndPositions)
{
    velmo::IdentityValueMapping identity;
    velmo::LogarithmicValueMapping logarithmic;

    for (double value : { 0.001, 1.0, 20.0, 440.0, 1000.0, 22050.0, 96000.0 })
    {
        EXPECT_DOUBLE_EQ (identity.inverse (identity.forward (value)), value);
        EXPECT_NEAR (logarithmic.inverse (logarithmic.forward (value)), value, value * 1.0e-12);
    }

    // The logarithmic mapping is base ten: forward (1000) is 3, inverse (2) is 100, and it asks
    // for no mirrored negatives.
    EXPECT_DOUBLE_EQ (logarithmic.forward (1000.0), 3.0);
    EXPECT_DOUBLE_EQ (logarithmic.inverse (2.0), 100.0);
    EXPECT_FALSE (logarithmic.needsMirroredNegatives());

    // An axis' normalised position and the value it stands for.
    Axis axis;
    axis.setValueMapping (std::make_shared<velmo::LogarithmicValueMapping>());
    axis.setRange (20.0, 20000.0);

    // The range 20 to 20000 spans three decades, so position p stands for 10^(log10 20 + 3 p). For
    // example, p = 0.5 is about 632, and normalise must give back p for it.
    for (double position : { 0.0, 0.25, 0.5, 0.9, 1.0 })
    {
        auto const value = logarithmic.inverse (logarithmic.forward (20.0) + position * 3.0);
        EXPECT_NEAR (axis.normalise (value), position, 1.0e-12);
    }
}

TEST_F (AxisTest, DraggingTheStartPastTheEndStopsOneBelowIt)
{
    Axis axis;
    axis.setPosition (Axis::bottom);
    axis.setSize (234, 30);   // 200 pixels between the margins
    axis.setRange (0.0, 100.0);
    axis.interactive = true;
    axis.limitStart = 0.0;
    axis.limitEnd = 1000.0;
    Recorder recorder;
    axis.addListener (&recorder);

    // The 34 spare pixels give a margin of 17 on each side. So x 17 is the range start, x 217 its
    // end and x 100 between them pans, while y 60 lies below the 30-pixel height and hits nothing.
    EXPECT_EQ (axis.getDragMode ({ 17, 10 }), (int) Axis::moveStart);
    EXPECT_EQ (axis.getDragMode ({ 217, 10 }), (int) Axis::moveEnd);
    EXPECT_EQ (axis.getDragMode ({ 100, 10 }), (int) Axis::pan);
    EXPECT_EQ (axis.getDragMode ({ 100, 60 }), (int) Axis::none);

    auto const press = velmo::test::makeMouseEvent (axis, { 17.0f, 10.0f });
    axis.mouseDown (press);
    // 200 pixels for 100 units make 0.5 unit per pixel, so a 400-pixel move would carry the start
    // to 200. It is held at one unit below the end, 99, and the listener hears exactly one change.
    axis.mouseDrag (press.withNewPosition (juce::Point<float> (417.0f, 10.0f)));

    EXPECT_DOUBLE_EQ (axis.getRangeStart(), 99.0);
    EXPECT_DOUBLE_EQ (axis.getRangeEnd(), 100.0);
    ASSERT_EQ (recorder.ranges.size(), 1u);
    EXPECT_DOUBLE_EQ (recorder.ranges[0].start, 99.0);
    axis.mouseUp (press);
    axis.removeListener (&recorder);
}

TEST_F (AxisTest, PanningMovesBothEndsAndStopsAtTheLimits)
{
    Axis axis;
    axis.setPosition (Axis::bottom);
    axis.setSize (234, 30);
    axis.setRange (0.0, 100.0);
    axis.interactive = true;
    axis.limitStart = -50.0;
    axis.limitEnd = 120.0;

    auto const press = velmo::test::makeMouseEvent (axis, { 100.0f, 10.0f });
    axis.mouseDown (press);
    axis.mouseDrag (press.withNewPosition (juce::Point<float> (120.0f, 10.0f)));   // 20 px = 10 units
    EXPECT_DOUBLE_EQ (axis.getRangeStart(), 10.0);
    EXPECT_DOUBLE_EQ (axis.getRangeEnd(), 110.0);

    // Offsets are taken from the press, not the last event: 100 pixels are 50 units, which would
    // end at 150. So the end is held at 120 and the start follows, keeping the width of 100.
    axis.mouseDrag (press.withNewPosition (juce::Point<float> (200.0f, 10.0f)));   // 50 units: held at 120
    EXPECT_DOUBLE_EQ (axis.getRangeStart(), 20.0);
    EXPECT_DOUBLE_EQ (axis.getRangeEnd(), 120.0);

    axis.mouseDrag (press.withNewPosition (juce::Point<float> (-100.0f, 10.0f)));  // -100 units: held at -50
    // The start stops at limitStart and the end keeps the 100-unit width.
    EXPECT_DOUBLE_EQ (axis.getRangeStart(), -50.0);
    EXPECT_DOUBLE_EQ (axis.getRangeEnd(), 50.0);
}

TEST_F (AxisTest, AnInteractiveAxisWithoutLimitsCollapsesToZero)
{
    Axis axis;
    axis.setPosition (Axis::bottom);
    axis.setSize (234, 30);
    axis.setRange (0.0, 100.0);
    axis.interactive = true;

    auto const press = velmo::test::makeMouseEvent (axis, { 100.0f, 10.0f });
    axis.mouseDown (press);
    // Neither limit is assigned here, and a 10-pixel pan leaves both ends at 0.
    axis.mouseDrag (press.withNewPosition (juce::Point<float> (110.0f, 10.0f)));
    EXPECT_DOUBLE_EQ (axis.getRangeStart(), 0.0);
    EXPECT_DOUBLE_EQ (axis.getRangeEnd(), 0.0);
}

TEST_F (AxisTest, OnlyAnInteractiveAxisTakesTheMouse)
{
    Axis axis;
    axis.setSize (40, 200);
    // hitTest refuses the mouse until interactive is set, so clicks on a plain axis are not taken
    // by it.
    EXPECT_FALSE (axis.hitTest (10, 10));
    axis.interactive = true;
    EXPECT_TRUE (axis.hitTest (10, 10));

    Recorder recorder;
    axis.addListener (&recorder);
    // The event carries a click count of 2, and the listener is told exactly once.
    axis.mouseDoubleClick (velmo::test::makeMouseEvent (axis, { 10.0f, 10.0f }, {}, 2));
    EXPECT_EQ (recorder.doubleClicks, 1);
    axis.removeListener (&recorder);
}

TEST_F (AxisTest, PaintsTicksAndLabelsAtTheMarkers)
{
    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    Axis axis;
    axis.setColour (Axis::markerColourId, juce::Colours::red);
    axis.setColour (Axis::textColourId, juce::Colours::white);
    axis.setSize (60, 208);
    axis.setRange (-80.0, 0.0);
    axis.setTitle ("Level (dB)");

    auto const image = velmo::test::paintComponent (axis, juce::Colours::black);
    velmo::test::writePng (image, "axis-left");

    // Tick of the -40 marker: at position 0.5, p = 208 - 0.5 × (208 - 34) - 17 = 104, from x 60 back to 54.
    auto const isRed = [] (juce::Colour c) { return c.getRed() > 40 && c.getGreen() < 20; };
    EXPECT_GT (velmo::test::countPixels (image, { 54, 103, 6, 2 }, isRed), 0);
    // Rows 110 to 113 fall between the -40 tick at 104 and the -50 tick at about 126, so no red
    // may be found there.
    EXPECT_EQ (velmo::test::countPixels (image, { 54, 110, 6, 4 }, isRed), 0);

    // Labels: white text left of the ticks; the title along the left edge.
    auto const isLight = [] (juce::Colour c) { return c.getBrightness() > 0.5f; };
    // The -40 label is light text left of its tick around row 104; the title fills part of the
    // leftmost 13 columns.
    EXPECT_GT (velmo::test::countPixels (image, { 20, 98, 32, 12 }, isLight), 5);
    EXPECT_GT (velmo::test::countPixels (image, { 0, 60, 13, 90 }, isLight), 5);
}

TEST_F (AxisTest, BottomAxisPaintsLabelsBelowItsTicks)
{
    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    Axis axis;
    axis.setPosition (Axis::bottom);
    axis.setValueMapping (std::make_shared<velmo::LogarithmicValueMapping>());
    axis.setSize (600, 40);
    axis.setRange (20.0, 20000.0);
    axis.setTitle ("Frequency (Hz)");
    axis.setColour (Axis::markerColourId, juce::Colours::red);

    auto const image = velmo::test::paintComponent (axis, juce::Colours::black);
    velmo::test::writePng (image, "axis-bottom-log");

    // The first step (50) exceeds the start, so the walk begins at 0, where the logarithm has its
    // pole, and climbs on into the range.
    EXPECT_EQ (labels (axis), (Labels { "20", "50", "100", "200", "500", "1000", "2000", "5000", "10000", "20000" }));
    auto const isRed = [] (juce::Colour c) { return c.getRed() > 30 && c.getGreen() < 20; };

    for (auto const& marker : axis.getMarkers())
    {
        // The same 17-pixel margins apply as on the vertical axis, so a marker at 0.5 would sit at
        // x 0.5 × 566 + 17 = 300.
        auto const x = (int) (marker.position * (600 - 34) + 17);
        EXPECT_GT (velmo::test::countPixels (image, { x - 1, 0, 3, 6 }, isRed), 0) << marker.label;
        // Ticks run down from the top edge over rows 0 to 5 and stop before row 7, leaving the
        // space below for the labels.
        EXPECT_EQ (velmo::test::countPixels (image, { x - 1, 7, 3, 4 }, isRed), 0) << marker.label;
    }
}

TEST_F (AxisTest, TheTitleKeepsClearOfTheSpanItsOwnerNames)
{
    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    Axis axis;
    axis.setPosition (Axis::bottom);
    axis.setSize (600, 42);
    axis.setRange (0.0, 100.0);
    axis.setTitle ("Frequency (Hz)");
    axis.setColour (Axis::textColourId, juce::Colours::white);

    auto const centred = axis.getTitleBounds();
    ASSERT_FALSE (centred.isEmpty());
    // Without a keep-out span the title is centred on the 600-pixel width, within a pixel of x
    // 300.
    EXPECT_LE (std::abs (centred.getCentreX() - 300), 1);
    auto const width = centred.getWidth();

    struct Case
    {
        juce::Range<int> keepOut;
        int expectedLeft;   // -1: centred as without one
        char const* what;
    };

    // Take title width w centred on 300. Moving it to end at 290 shifts it 10 + w/2, and moving it
    // to start at 500 shifts it 200 + w/2. For 250 to 330 the shifts are 50 + w/2 before and 30 +
    // w/2 after. Each expected side is the shorter move that fits, and 20 to 590 leaves only 20
    // and 10 pixels, so the title stays centred.
    for (auto const& c : { Case { {}, -1, "none" },
                           Case { { 400, 500 }, -1, "beside the title" },
                           Case { { 290, 500 }, 290 - width, "more room before: ends where the span starts" },
                           Case { { 250, 330 }, 330, "nearer after: starts where the span ends" },
                           Case { { 20, 310 }, 310, "no room before" },
                           Case { { 20, 590 }, -1, "room on neither side" } })
    {
        axis.titleKeepOut = c.keepOut;
        auto const title = axis.getTitleBounds();
        // Only the horizontal placement may change: width and vertical position stay as in the
        // centred case.
        EXPECT_EQ (width, title.getWidth()) << c.what;
        EXPECT_EQ (centred.getY(), title.getY()) << c.what;

        if (c.expectedLeft < 0)
        {
            EXPECT_EQ (centred.getX(), title.getX()) << c.what;
        }
        else
        {
            EXPECT_NEAR (c.expectedLeft, title.getX(), 1) << c.what;
        }

        // Overlap is checked only where the title was moved, since the centred cases may overlap
        // the span.
        if (! c.keepOut.isEmpty() && c.expectedLeft >= 0)
        {
            EXPECT_FALSE (title.getHorizontalRange().intersects (c.keepOut)) << c.what;
        }
    }

    // The title is painted where the bounds say, and not in the span.
    axis.titleKeepOut = { 290, 500 };
    auto const image = velmo::test::paintComponent (axis, juce::Colours::black);
    auto const isLight = [] (juce::Colour c) { return c.getBrightness() > 0.5f; };
    auto const title = axis.getTitleBounds();
    EXPECT_GT (velmo::test::countPixels (image, title, isLight), 20);
    // The strip from x 290 to 500 at the title's height must hold no light pixel at all.
    EXPECT_EQ (0, velmo::test::countPixels (image, { 290, title.getY(), 210, title.getHeight() }, isLight));

    // A vertical axis has no use for it: its title runs along its length.
    Axis left;
    left.setSize (48, 208);
    left.setRange (-80.0, 0.0);
    left.setTitle ("Level (dB)");
    auto const upright = left.getTitleBounds();
    left.titleKeepOut = { 0, 48 };
    // A span across the whole width leaves the bounds unchanged, and the title is taller than it
    // is wide.
    EXPECT_EQ (upright, left.getTitleBounds());
    EXPECT_GT (upright.getHeight(), upright.getWidth());
}
