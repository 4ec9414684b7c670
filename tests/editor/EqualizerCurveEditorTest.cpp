/*
 * Tests the equaliser curve editor through its public and inspected members: band definitions go
 * in through setBand, and the checks read back handles, curves, grid lines, cursor text and the
 * messages a recording listener collects. Mouse, wheel and modifier events are sent straight to
 * the editor's handlers in the order a user produces them (press, drag, release), since several
 * checks depend on a drag having started first. Expected curve values are computed separately,
 * from the Butterworth evaluators or a plain band-pass formula, and compared column by column. The
 * fixture lays the editor out at 600 by 200 pixels over 20 Hz to 20 kHz. A last group paints a
 * full layout with axes, writes it as PNG files and checks single pixels in it.
 */
#include "editor/Axis.h"
#include "editor/EqualizerCurveEditor.h"
#include "editor/LogarithmicValueMapping.h"
#include "framework/spectral/Butterworth.h"
#include "look/DarkTheme.h"
#include "support/HeadlessGui.h"

#include <cmath>
#include <string>
#include <vector>

using velmo::test::makeMouseEvent;
using Band = EqualizerCurveEditor::BandDefinition;

namespace
{
    // Left-button modifier that presses combine with ctrl or shift through withFlags, so one event
    // carries both a button and a modifier key.
    juce::ModifierKeys const leftButton (juce::ModifierKeys::leftButtonModifier);

    // Listener that records each callback as a short text entry in arrival order and keeps every
    // proposed definition. It can also alter what it receives, so tests can check both the
    // messages and how the editor reacts to a listener's change.
    struct Recorder : EqualizerCurveEditor::Listener
    {
        // The definition arrives by non-const reference. The slope clamping test shows that
        // whatever the listener leaves in it is what the editor stores and places the handle from.
        void bandDefinitionChanged (EqualizerCurveEditor*, int band, Band& definition) override
        {
            log.push_back ("definition " + std::to_string (band));
            proposals.push_back (definition);

            // With clampSlope set, a proposed slope above 48 is cut to 48. This includes the
            // infinite slope a handle dragged onto the band's frequency produces. The copy in
            // proposals is taken before the cut.
            if (clampSlope && definition.slope > 48.0f)
                definition.slope = 48.0f;
        }
        void resetBand (EqualizerCurveEditor*, int band) override { log.push_back ("reset " + std::to_string (band)); }
        void activeBandChanged (EqualizerCurveEditor*, int band) override { log.push_back ("active " + std::to_string (band)); }
        // The request is kept as (frequency, gain) in x and y, so the double-click test can
        // compare it with the editor's own conversion of the clicked point.
        void newBandRequest (EqualizerCurveEditor*, float frequency, float gain) override
        {
            log.push_back ("new");
            requested = { frequency, gain };
        }
        void bandModeChanged (EqualizerCurveEditor* editor, bool solo, bool bypass) override
        {
            // The entry reads "mode", then "solo" or "-", then "bypass" or "-": "mode solo -" is
            // solo without bypass.
            log.push_back (std::string ("mode ") + (solo ? "solo" : "-") + (bypass ? " bypass" : " -"));

            // With applyModes set, the request is written back into the active band through
            // setBand. This is what lets the ctrl-press test see solo or bypass turn on at the
            // press and off at the release; without it the band never changes.
            if (applyModes)
            {
                auto band = editor->bands[editor->activeBand];
                band.solo = solo;
                band.bypassed = bypass;
                editor->setBand (editor->activeBand, band);
            }
        }
        // Gesture brackets are logged as "open n" and "close n", so tests can count that each
        // opened band is closed exactly once.
        void bandGestureChange (bool starting, EqualizerCurveEditor*, int band) override
        {
            log.push_back ((starting ? "open " : "close ") + std::to_string (band));
        }

        // Every callback in arrival order; take() empties it together with proposals.
        std::vector<std::string> log;
        std::vector<Band> proposals;
        juce::Point<float> requested;
        bool clampSlope = false;
        bool applyModes = false;
    };

    // Builds a band of the given type and shape; every other field keeps the Band default. The
    // orange colour is what the handle colour checks expect.
    Band makeBand (int type, float frequency, float gain = 0.0f, float bandwidth = 1.0f, float slope = 12.0f)
    {
        Band band;
        band.type = type;
        band.frequency = frequency;
        band.gain = gain;
        band.bandwidth = bandwidth;
        band.slope = slope;
        band.colour = juce::Colours::orange;
        return band;
    }

    class EqualizerCurveEditorTest : public velmo::test::GuiTest
    {
    protected:
        // Each test starts from this editor with the recorder attached. The frequency mapping is x
        // = log10(f / 20) / 3, so 1000 Hz sits at log10(50) / 3 ≈ 0.5663.
        void SetUp() override
        {
            GuiTest::SetUp();
            editor.setSize (600, 200);   // handle offset 9 / 600 = 0.015
            editor.setFrequencyRange ({ 20.0f, 20000.0f });
            editor.addListener (&recorder);
        }

        // Detaches the recorder. Members are destroyed in reverse order, so the recorder goes
        // before the editor.
        void TearDown() override { editor.removeListener (&recorder); }

        // Converts a handle's normalised position to editor pixels, so mouse events can land
        // exactly on it.
        juce::Point<float> pixelOf (int id) const
        {
            auto const& handle = editor.handles[id];
            return { editor.toPixelX (handle.x), editor.toPixelY (handle.y) };
        }

        // Returns the log gathered so far and clears both the log and the proposals, so each later
        // check sees only the messages of the steps after this call.
        std::vector<std::string> take()
        {
            auto result = recorder.log;
            recorder.log.clear();
            recorder.proposals.clear();
            return result;
        }

        EqualizerCurveEditor editor;
        Recorder recorder;
    };

    using Log = std::vector<std::string>;
}

TEST_F (EqualizerCurveEditorTest, PeakHandlesStandAtTheirFrequencies)
{
    EXPECT_NEAR (editor.handleOffset, 0.015f, 1.0e-7f);
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f, 3.0f));

    // A 1 octave, 12 dB/oct peak at 1000 Hz. Bandwidth handles sit half the bandwidth either side,
    // at 707.1 and 1414.2 Hz, moved outward by the offset: log10(1414.2 / 20) / 3 = 0.6165, plus
    // 0.015 gives 0.6315. Slope handles sit at 1414.2 × (12 / slope + 1) = 2828.4 Hz and its
    // mirror 353.6 Hz: 0.7168 + 0.015 = 0.7318 and 0.4158 - 0.015 = 0.4008.
    struct Case { int id; float x; int shape; int rotation; };
    for (auto const& c : { Case { 0, 0.5663f, 1, 0 },
                           Case { EqualizerCurveEditor::lowerBandwidthHandleId, 0.5012f, 3, 1 },
                           Case { EqualizerCurveEditor::upperBandwidthHandleId, 0.6315f, 3, 3 },
                           Case { EqualizerCurveEditor::lowerSlopeHandleId, 0.4008f, 3, 1 },
                           Case { EqualizerCurveEditor::upperSlopeHandleId, 0.7318f, 3, 3 } })
    {
        ASSERT_TRUE (editor.handles.contains (c.id)) << c.id;
        auto const& handle = editor.handles[c.id];
        EXPECT_NEAR (handle.x, c.x, 1.0e-4f) << c.id;
        // Every handle of the band stands at the band's gain height: yg(3) = (3 + 10) / 20 = 0.65
        // on the editor's ±10 dB scale.
        EXPECT_NEAR (handle.y, editor.yg (3.0f), 1.0e-6f) << c.id;
        EXPECT_EQ (handle.shape, c.shape) << c.id;
        EXPECT_EQ (handle.rotation, c.rotation) << c.id;
        EXPECT_EQ (handle.size, 12.0f) << c.id;
        EXPECT_EQ (handle.colour, juce::Colours::orange) << c.id;
    }

    EXPECT_TRUE (editor.handles[0].selectable);
    // A peak band gets no range handle here.
    EXPECT_FALSE (editor.handles.contains (EqualizerCurveEditor::rangeHandleId));
}

TEST_F (EqualizerCurveEditorTest, ShelfCutAndOffBandsGetTheirHandles)
{
    // A low shelf keeps only its upper slope handle. 1000 × (12 / 12 + 1) = 2000 Hz gives
    // log10(100) / 3 = 0.6667, plus 0.015 = 0.6817. The lower slope handle and both bandwidth
    // handles are absent.
    editor.setBand (0, makeBand (EqualizerCurveEditor::lowShelf, 1000.0f, -4.0f));
    EXPECT_NEAR (editor.handles[EqualizerCurveEditor::upperSlopeHandleId].x, 0.6817f, 1.0e-4f);
    EXPECT_FALSE (editor.handles.contains (EqualizerCurveEditor::lowerSlopeHandleId));
    EXPECT_FALSE (editor.handles.contains (EqualizerCurveEditor::lowerBandwidthHandleId));

    // A cut band's handle stands at the top, y = 1, with only a vertical guide. Channel mode 2
    // labels it "S", and bypass shows it in half-transparent white instead of the band colour.
    auto cut = makeBand (EqualizerCurveEditor::highPass, 100.0f);
    cut.channelMode = 2;
    cut.bypassed = true;
    editor.setBand (1, cut);
    auto const& cutHandle = editor.handles[1];
    EXPECT_EQ (cutHandle.shape, 3);
    EXPECT_EQ (cutHandle.size, 24.0f);
    EXPECT_EQ (cutHandle.y, 1.0f);
    EXPECT_EQ (cutHandle.guides, (int) CurveEditor::verticalGuide);
    EXPECT_EQ (cutHandle.label, "S");
    EXPECT_EQ (cutHandle.colour, juce::Colours::white.withAlpha ((juce::uint8) 0x80));

    // Changing cutHandlesAtTop takes effect only when updateHandles runs. The handle then drops to
    // the 0 dB height of 0.5 at the ordinary 12 pixel size.
    editor.cutHandlesAtTop = false;
    editor.updateHandles();
    EXPECT_EQ (editor.handles[1].shape, 2);
    EXPECT_EQ (editor.handles[1].size, 12.0f);
    EXPECT_EQ (editor.handles[1].y, 0.5f);

    // An off band gets no handle at all.
    editor.setBand (2, makeBand (EqualizerCurveEditor::off, 500.0f));
    EXPECT_FALSE (editor.handles.contains (2));

    // Owner handles above 0x2ffe stay; stale ids of the editor's own range go.
    editor.handles.getReference (0x3000).size = 5.0f;
    editor.handles.getReference (0x1234).size = 5.0f;
    editor.updateHandles();
    EXPECT_TRUE (editor.handles.contains (0x3000));
    EXPECT_FALSE (editor.handles.contains (0x1234));

    // The range handle of an active shelf, above the gain for a boost.
    editor.rangeHandleEnabled = true;
    // A +4 dB shelf with range 2 puts the range handle at yg(4 + 2) = 0.8 plus four handle
    // offsets, 0.86. rangeHandleEnabled is set before setBand, which builds the handles.
    auto boost = makeBand (EqualizerCurveEditor::lowShelf, 1000.0f, 4.0f);
    boost.range = 2.0f;
    editor.setBand (0, boost);
    auto const& range = editor.handles[EqualizerCurveEditor::rangeHandleId];
    EXPECT_EQ (range.shape, 4);
    EXPECT_EQ (range.rotation, 2);
    EXPECT_NEAR (range.y, editor.yg (6.0f) + 4.0f * 0.015f, 1.0e-6f);
}

TEST_F (EqualizerCurveEditorTest, DraggingEditHandlesProposesBandwidthAndSlope)
{
    // handlePositionChanged is called directly with a moved copy of a handle. The editor turns the
    // new x back into a band value, proposes it to listeners and stores what they leave.
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    take();

    auto handle = editor.handles[EqualizerCurveEditor::upperBandwidthHandleId];
    // At 2000 Hz the upper bandwidth handle is one octave above the centre, which is half of a 2
    // octave bandwidth, so the proposal is 2.
    handle.x = editor.xf (2000.0f) + editor.handleOffset;
    editor.handlePositionChanged (EqualizerCurveEditor::upperBandwidthHandleId, handle);
    ASSERT_FALSE (recorder.proposals.empty());
    EXPECT_NEAR (recorder.proposals.front().bandwidth, 2.0f, 1.0e-4f);
    EXPECT_NEAR (editor.bands[0].bandwidth, 2.0f, 1.0e-4f);
    EXPECT_EQ (editor.cursorText, "");   // no handle focused by a press

    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    take();
    handle = editor.handles[EqualizerCurveEditor::upperSlopeHandleId];
    // The slope handle at 4000 Hz inverts the placement 1414.2 × (12 / slope + 1): 12 / (4000 /
    // 1414.2 - 1) = 12 / 1.8284 ≈ 6.56 dB/oct.
    handle.x = editor.xf (4000.0f) + editor.handleOffset;
    editor.handlePositionChanged (EqualizerCurveEditor::upperSlopeHandleId, handle);
    ASSERT_FALSE (recorder.proposals.empty());
    EXPECT_NEAR (recorder.proposals.front().slope, 12.0f / (4000.0f / 1414.2136f - 1.0f), 1.0e-3f);
    EXPECT_NEAR (recorder.proposals.front().slope, 6.56f, 0.01f);

    // The handle shows the stored band: at the band's own frequency the slope is infinite, and a
    // listener that clamps it puts the handle back where the clamped slope places it.
    recorder.clampSlope = true;
    // At 1414.2 Hz the divisor 1414.2 / 1414.2 - 1 is zero, so the proposed slope is infinite
    // before the recorder clamps it.
    handle.x = editor.xf (1000.0f * std::sqrt (2.0f)) + editor.handleOffset;
    editor.handlePositionChanged (EqualizerCurveEditor::upperSlopeHandleId, handle);
    EXPECT_TRUE (std::isinf (recorder.proposals.back().slope) || recorder.proposals.back().slope == 48.0f);
    EXPECT_EQ (editor.bands[0].slope, 48.0f);
    // handle is passed by reference and rewritten from the stored, clamped band: 1414.2 × (12 / 48
    // + 1) = 1767.8 Hz.
    EXPECT_NEAR (handle.x, editor.xf (1000.0f * std::sqrt (2.0f) * (12.0f / 48.0f + 1.0f)) + editor.handleOffset, 1.0e-5f);
}

TEST_F (EqualizerCurveEditorTest, DraggingABandHandleMovesFrequencyAndGain)
{
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    editor.setBand (1, makeBand (EqualizerCurveEditor::highPass, 100.0f));
    take();

    // A press on the peak handle, a small move that starts the drag, then a move that carries it
    // to 2000 Hz at +5 dB.
    auto const start = pixelOf (0);
    auto const press = makeMouseEvent (editor, start);
    editor.mouseDown (press);
    editor.mouseDrag (press.withNewPosition (start + juce::Point<float> (10.0f, 0.0f)));
    juce::Point<float> const target (editor.toPixelX (editor.xf (2000.0f)), editor.toPixelY (editor.yg (5.0f)));
    editor.mouseDrag (press.withNewPosition (target));
    editor.mouseUp (makeMouseEvent (editor, target, {}));

    // The handle follows the stored frequency with no offset, as a main band handle has none.
    EXPECT_NEAR (editor.bands[0].frequency, 2000.0f, 2000.0f * 0.002f);
    EXPECT_NEAR (editor.bands[0].gain, 5.0f, 0.02f);
    EXPECT_NEAR (editor.handles[0].x, editor.xf (editor.bands[0].frequency), 1.0e-6f);
    // Only the start and the end of the text are checked, since the frequency lands within 0.2% of
    // 2000 Hz rather than exactly on it.
    EXPECT_TRUE (editor.cursorText.startsWith ("20"));
    EXPECT_TRUE (editor.cursorText.endsWith (" dB"));

    // A cut band keeps 0 dB whatever the height.
    auto const cutStart = pixelOf (1);
    auto const cutPress = makeMouseEvent (editor, cutStart);
    editor.mouseDown (cutPress);
    // The press alone makes the cut band active.
    EXPECT_EQ (editor.activeBand, 1);
    // Moves of 10 and 80 pixels downward leave the gain at 0 dB and the handle at the top. The 30
    // pixel move to the right raises the frequency.
    editor.mouseDrag (cutPress.withNewPosition (cutStart + juce::Point<float> (0.0f, 10.0f)));
    editor.mouseDrag (cutPress.withNewPosition (cutStart + juce::Point<float> (30.0f, 80.0f)));
    editor.mouseUp (makeMouseEvent (editor, cutStart, {}));
    EXPECT_EQ (editor.bands[1].gain, 0.0f);
    EXPECT_EQ (editor.handles[1].y, 1.0f);
    EXPECT_GT (editor.bands[1].frequency, 100.0f);
}

TEST_F (EqualizerCurveEditorTest, FrequencyInfoNamesTheNote)
{
    // Each frequency is named by its nearest note, with A4 = 440 Hz; 1000 Hz is nearest B5 at
    // 987.8 Hz. 25 Hz gets only the number, while 27.5 Hz is named A0.
    struct Case { float frequency; char const* text; };
    for (auto const& c : { Case { 440.0f, "440.0 Hz (A4)" }, Case { 261.63f, "261.6 Hz (C4)" },
                           Case { 25.0f, "25.0 Hz" }, Case { 27.5f, "27.5 Hz (A0)" },
                           Case { 466.16f, "466.2 Hz (Bb4)" }, Case { 1000.0f, "1000.0 Hz (B5)" } })
        EXPECT_EQ (editor.getFrequencyInfo (c.frequency), c.text) << c.frequency;

    juce::String text;
    // getCursorInfoFromPoint takes a normalised point; y = 0.75 reads as 0.75 × 20 - 10 = 5 dB.
    editor.getCursorInfoFromPoint ({ editor.xf (440.0f), 0.75f }, text);
    EXPECT_EQ (text, "440.0 Hz (A4), 5.0 dB");
}

TEST_F (EqualizerCurveEditorTest, CursorTextFollowsThePressedHandle)
{
    // Set before the shelf is added, so setBand builds the shelf's range handle.
    editor.rangeHandleEnabled = true;
    auto shelf = makeBand (EqualizerCurveEditor::lowShelf, 300.0f, 2.0f);
    shelf.range = 1.5f;
    editor.setBand (1, shelf);
    // Band 0 is given bandwidth 1.25 and slope 18, values whose texts the cases read back.
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f, -2.5f, 1.25f, 18.0f));

    struct Case { int band; int handle; char const* text; };
    for (auto const& c : { Case { 0, 0, "1000.0 Hz (B5), -2.5 dB" },
                           Case { 0, EqualizerCurveEditor::upperBandwidthHandleId, "1.25 oct." },
                           Case { 0, EqualizerCurveEditor::lowerSlopeHandleId, "18.0 dB / oct." },
                           Case { 1, 1, "300.0 Hz (D4), 2.0 dB" },
                           Case { 1, EqualizerCurveEditor::rangeHandleId, "1.5 dB" } })
    {
        // Each band's handles are read only after that band is made active by a press and release
        // on its main handle.
        if (editor.activeBand != c.band)
        {
            auto const band = pixelOf (c.band);
            editor.mouseDown (makeMouseEvent (editor, band));
            editor.mouseUp (makeMouseEvent (editor, band, {}));
        }

        ASSERT_TRUE (editor.handles.contains (c.handle)) << c.handle;
        auto const at = pixelOf (c.handle);
        editor.mouseDown (makeMouseEvent (editor, at));
        // The press alone focuses the handle and sets its cursor text. A main handle shows
        // frequency and gain, a bandwidth handle octaves, a slope handle dB per octave and the
        // range handle dB.
        EXPECT_EQ (editor.getFocusedHandle(), c.handle);
        EXPECT_EQ (editor.cursorText, c.text) << c.handle;
        editor.mouseUp (makeMouseEvent (editor, at, {}));
    }

    // A cut band's text shows the frequency only, with no gain.
    auto cut = makeBand (EqualizerCurveEditor::highPass, 80.0f);
    editor.setBand (2, cut);
    auto const at = pixelOf (2);
    editor.mouseDown (makeMouseEvent (editor, at));
    EXPECT_EQ (editor.cursorText, "80.0 Hz (D#2)");   // nearer D#2 (77.8 Hz) than E2 (82.4 Hz)
    editor.mouseUp (makeMouseEvent (editor, at, {}));
}

TEST_F (EqualizerCurveEditorTest, ModifierChangesDuringADragAskForSoloOrBypass)
{
    // The press alone does not start a drag, so a modifier change at this point asks nothing.
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    auto const at = pixelOf (0);
    auto const press = makeMouseEvent (editor, at);
    editor.mouseDown (press);
    take();
    editor.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (take().empty());   // not dragging yet: nothing asked

    // A 10 pixel move puts the editor into the dragging state. From then on ctrl asks for solo and
    // shift for bypass.
    editor.mouseDrag (press.withNewPosition (at + juce::Point<float> (10.0f, 0.0f)));
    ASSERT_EQ (editor.getMouseState(), (int) CurveEditor::dragging);
    take();

    editor.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    editor.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    // Ctrl and shift together add no entry to the expected log.
    editor.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (take(), (Log { "mode solo -", "mode - bypass" }));   // the band itself never changed
    editor.mouseUp (makeMouseEvent (editor, at, {}));
}

TEST_F (EqualizerCurveEditorTest, SetBandAnnouncesChangesAndTheFirstActiveBand)
{
    // An off band is announced but not made active.
    editor.setBand (3, makeBand (EqualizerCurveEditor::off, 500.0f));
    EXPECT_EQ (take(), (Log { "definition 3" }));
    EXPECT_EQ (editor.activeBand, -1);   // an off band does not become active

    // The first non-off band becomes active, and this is announced after its definition.
    editor.setBand (2, makeBand (EqualizerCurveEditor::peak, 500.0f));
    EXPECT_EQ (take(), (Log { "definition 2", "active 2" }));
    EXPECT_EQ (editor.activeBand, 2);

    // An equal definition sends nothing. A default Band at an unused index is neither sent nor
    // stored.
    editor.setBand (2, makeBand (EqualizerCurveEditor::peak, 500.0f));
    editor.setBand (7, Band());   // new and equal to the default
    EXPECT_TRUE (take().empty());
    EXPECT_FALSE (editor.bands.contains (7));

    // A later band does not take over the active one.
    editor.setBand (1, makeBand (EqualizerCurveEditor::peak, 800.0f));
    EXPECT_EQ (take(), (Log { "definition 1" }));
    EXPECT_EQ (editor.activeBand, 2);
}

TEST_F (EqualizerCurveEditorTest, WheelEditsTheActiveBandInsideAGestureBracket)
{
    // Each case is one wheel step with deltaY 1 on a band at 1000 Hz, 1 octave, 0 dB, 12 dB/oct.
    // Without a modifier a peak widens by half an octave, shift raises the gain by 1 dB and ctrl
    // adds 6 dB/oct of slope. A shelf steepens without a modifier, unless its slope handles are
    // hidden, in which case nothing changes.
    struct Case { int type; int modifiers; bool hidden; float bandwidth; float gain; float slope; };
    for (auto const& c : { Case { EqualizerCurveEditor::peak, 0, false, 1.5f, 0.0f, 12.0f },
                           Case { EqualizerCurveEditor::peak, juce::ModifierKeys::shiftModifier, false, 1.0f, 1.0f, 12.0f },
                           Case { EqualizerCurveEditor::peak, juce::ModifierKeys::ctrlModifier, false, 1.0f, 0.0f, 18.0f },
                           Case { EqualizerCurveEditor::lowShelf, 0, false, 1.0f, 0.0f, 18.0f },
                           Case { EqualizerCurveEditor::lowShelf, 0, true, 1.0f, 0.0f, 12.0f } })
    {
        // Bands and the active band are reset by hand, so setBand makes band 0 active afresh in
        // each case.
        editor.bands.clear();
        editor.activeBand = -1;
        auto band = makeBand (c.type, 1000.0f);
        band.slopeHandlesHidden = c.hidden;
        editor.setBand (0, band);
        take();

        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 1.0f;
        // The event lands at (10, 10), far from the band's handle near x = 340. The wheel edits
        // the active band wherever the pointer is.
        editor.mouseWheelMove (makeMouseEvent (editor, { 10.0f, 10.0f }, juce::ModifierKeys (c.modifiers)), wheel);

        auto const changed = c.bandwidth != 1.0f || c.gain != 0.0f || c.slope != 12.0f;
        auto const log = take();
        Log expected { "open 0", "definition 0", "close 0" };
        if (changed)
            expected.push_back ("definition 0");   // setBand reports the stored change
        EXPECT_EQ (log, expected) << c.type << " " << c.modifiers;
        EXPECT_FLOAT_EQ (editor.bands[0].bandwidth, c.bandwidth);
        EXPECT_FLOAT_EQ (editor.bands[0].gain, c.gain);
        EXPECT_FLOAT_EQ (editor.bands[0].slope, c.slope);
    }

    // With no active band and a zero wheel delta, nothing is sent.
    editor.activeBand = -1;
    editor.mouseWheelMove (makeMouseEvent (editor, { 10.0f, 10.0f }), juce::MouseWheelDetails {});
    EXPECT_TRUE (take().empty());
}

TEST_F (EqualizerCurveEditorTest, CtrlPressAsksForSoloUntilTheRelease)
{
    // The recorder writes each requested solo or bypass into the band, so the state can be read
    // from bands.
    recorder.applyModes = true;
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    take();

    auto const at = pixelOf (0);
    editor.mouseDown (makeMouseEvent (editor, at, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
    EXPECT_TRUE (editor.bands[0].solo);
    editor.mouseUp (makeMouseEvent (editor, at, {}));
    EXPECT_FALSE (editor.bands[0].solo);

    auto log = take();
    // Keeps only entries that start with "mode": solo asked at the press, both off at the release.
    log.erase (std::remove_if (log.begin(), log.end(), [] (auto const& e) { return e.rfind ("mode", 0) != 0; }), log.end());
    EXPECT_EQ (log, (Log { "mode solo -", "mode - -" }));

    // Shift asks for bypass; a right click for solo.
    editor.mouseDown (makeMouseEvent (editor, at, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    EXPECT_TRUE (editor.bands[0].bypassed);
    editor.mouseUp (makeMouseEvent (editor, at, {}));
    EXPECT_FALSE (editor.bands[0].bypassed);
    editor.mouseDown (makeMouseEvent (editor, at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (editor.bands[0].solo);
    editor.mouseUp (makeMouseEvent (editor, at, {}));
    EXPECT_FALSE (editor.bands[0].solo);
}

TEST_F (EqualizerCurveEditorTest, SumCurvesFollowTheChannelModes)
{
    // Band 0 is in mode 3 and band 1 in mode 4. By the channel-mode table both touch the side sum,
    // yet no side sum is drawn until a band in mode 2 is added.
    auto left = makeBand (EqualizerCurveEditor::peak, 300.0f, 6.0f);
    left.channelMode = 3;
    auto right = makeBand (EqualizerCurveEditor::peak, 3000.0f, -6.0f);
    right.channelMode = 4;
    editor.setBand (0, left);
    editor.setBand (1, right);

    auto const has = [this] (int source) { return editor.hasCurve (EqualizerCurveEditor::sumCurveIdBase + source); };
    EXPECT_TRUE (has (EqualizerCurveEditor::leftSource));
    EXPECT_TRUE (has (EqualizerCurveEditor::rightSource));
    EXPECT_FALSE (has (EqualizerCurveEditor::sideSource));
    EXPECT_TRUE (has (EqualizerCurveEditor::midSource));
    EXPECT_TRUE (editor.hasCurve (EqualizerCurveEditor::activeBandCurveId));

    auto side = makeBand (EqualizerCurveEditor::lowShelf, 200.0f, 3.0f);
    side.channelMode = 2;
    editor.setBand (2, side);
    EXPECT_TRUE (has (EqualizerCurveEditor::sideSource));

    // Soloing any band removes all four sum curves, while the active band curve stays.
    auto solo = editor.bands[1];
    solo.solo = true;
    editor.setBand (1, solo);
    for (int source = 0; source < 4; ++source)
        EXPECT_FALSE (has (source)) << source;

    Curve active;
    ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::activeBandCurveId, active));
    EXPECT_EQ (active.fillBase, 0.5f);   // band 0 is the active one and not solo
}

TEST_F (EqualizerCurveEditorTest, SumCurvesMatchAPlainSumOfTheBandResponses)
{
    // 300 pixels give 300 columns, at x = j / 300 and 20 × 10^(3j / 300) Hz, the same frequencies
    // as the reference vector below.
    editor.setSize (300, 200);
    auto low = makeBand (EqualizerCurveEditor::lowShelf, 150.0f, 4.0f);
    auto mid = makeBand (EqualizerCurveEditor::peak, 1000.0f, -5.0f, 1.5f);
    mid.channelMode = 1;
    // 24 dB/oct becomes order 4 for the evaluator (slope / 6). The shelf and the peak keep the
    // default 12 dB/oct, order 2.
    auto high = makeBand (EqualizerCurveEditor::highPass, 60.0f, 0.0f, 1.0f, 24.0f);
    high.channelMode = 3;
    // The bypassed band adds to no sum and has no reference curve.
    auto bypassed = makeBand (EqualizerCurveEditor::peak, 5000.0f, 9.0f);
    bypassed.bypassed = true;
    editor.setBand (0, low);
    editor.setBand (1, mid);
    editor.setBand (2, high);
    editor.setBand (3, bypassed);

    // The reference: every column frequency, the responses from the filter curves directly.
    std::vector<float> frequencies;
    for (int i = 0; i < 300; ++i)
        frequencies.push_back (20.0f * std::pow (10.0f, (float) i / 300.0f * 3.0f));

    using velmo::audio::Butterworth;
    auto const lowShelf = Butterworth::evaluateLowShelfFilter (frequencies, 4.0f, 150.0f, 2.0f, 0.0f);
    auto const peak = Butterworth::evaluatePeakFilter (frequencies, -5.0f, 1000.0f, 1.5f, 2.0f);
    auto const highPass = Butterworth::evaluateHighPassFilter (frequencies, 60.0f, 4.0f, 0.0f);

    // No band is in side mode: the side sum is not drawn.
    EXPECT_FALSE (editor.hasCurve (EqualizerCurveEditor::sumCurveIdBase + EqualizerCurveEditor::sideSource));

    for (int source : { 0, 1, 3 })
    {
        Curve curve;
        ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::sumCurveIdBase + source, curve)) << source;
        ASSERT_EQ (curve.points.size(), 300);

        // Every seventh column is compared.
        for (int j = 0; j < 300; j += 7)
        {
            auto const shelf = lowShelf.getReadPointer (0)[j];
            auto const bell = peak.getReadPointer (0)[j];
            auto const cut = highPass.getReadPointer (0)[j];
            // In table order: the shelf (all channels), the peak (mid), the cut (left); a half
            // weight adds (r - 1) / 2 to the running sum, a full one multiplies it.
            float expected = shelf;

            switch (source)
            {
                case 0: expected = (expected + (bell - 1.0f) * 0.5f) * cut; break;   // left
                case 1: expected = expected + (bell - 1.0f) * 0.5f; break;            // right
                case 2: expected = expected + (cut - 1.0f) * 0.5f; break;             // side
                default: expected = expected * bell + (cut - 1.0f) * 0.5f; break;     // mid
            }

            // The sum is turned into dB, then mapped onto the editor's ±10 dB scale as (dB + 10) /
            // 20.
            auto const level = 20.0f * std::log10 (expected);
            EXPECT_NEAR (curve.points[j].y, (level + 10.0f) / 20.0f, 1.0e-4f) << source << " " << j;
            EXPECT_FLOAT_EQ (curve.points[j].x, (float) j / 300.0f);
        }
    }
}

TEST_F (EqualizerCurveEditorTest, SumColumnsWithoutALevelAreLeftOut)
{
    // A notch centred exactly on a column takes the sum there to 0.
    editor.setBand (0, makeBand (EqualizerCurveEditor::notch, editor.fx (300.0f / 600.0f)));
    Curve mid;
    ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::sumCurveIdBase + EqualizerCurveEditor::midSource, mid));
    EXPECT_EQ (mid.points.size(), 599);

    // Three left-channel notches weigh half into the mid sum and take it below 0 there.
    editor.bands.clear();
    // Mode 3 weighs each notch half into the mid sum. At the centre this gives 1 + 3 × (0 - 1) ×
    // 0.5 = -0.5, a sum that has no level in dB.
    for (int band = 0; band < 3; ++band)
    {
        auto notch = makeBand (EqualizerCurveEditor::notch, editor.fx (300.0f / 600.0f));
        notch.channelMode = 3;
        editor.setBand (band, notch);
    }

    ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::sumCurveIdBase + EqualizerCurveEditor::midSource, mid));
    EXPECT_LT (mid.points.size(), 599);

    // Whatever is left out, no remaining point may carry an infinite or NaN level.
    for (auto const& point : mid.points)
        EXPECT_TRUE (std::isfinite (point.y));
}

TEST_F (EqualizerCurveEditorTest, BandGesturesCloseTheBandTheyOpened)
{
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    editor.setBand (1, makeBand (EqualizerCurveEditor::peak, 3000.0f));
    take();

    // An owner that opens the gesture on a handle press and closes it on the release.
    struct Owner : CurveEditor::Listener
    {
        // Opens the gesture for whichever band the press has just made active.
        void handleDragStarted (CurveEditor*, int, CurveEditor::Handle&) override { editor->beginBandGesture (editor->activeBand); }
        void handleDragEnded (CurveEditor*, int, CurveEditor::Handle&) override { editor->endBandGesture(); }
        EqualizerCurveEditor* editor = nullptr;
    } owner;
    owner.editor = &editor;
    editor.addListener (static_cast<CurveEditor::Listener*> (&owner));

    // Automation switches the bands off in the middle of a drag: the opened band is closed.
    auto const at = pixelOf (1);
    editor.mouseDown (makeMouseEvent (editor, at));
    // Starting the drag opened band 1's gesture.
    EXPECT_EQ (editor.getGestureBand(), 1);
    // Bands and the active band are cleared mid-drag. The release must still close band 1, exactly
    // once, and leave no open gesture band.
    editor.activeBand = -1;
    editor.bands.clear();
    editor.mouseUp (makeMouseEvent (editor, at, {}));
    auto log = take();
    EXPECT_EQ (std::count (log.begin(), log.end(), "open 1"), 1);
    EXPECT_EQ (std::count (log.begin(), log.end(), "close 1"), 1);
    EXPECT_EQ (editor.getGestureBand(), -1);

    // A double-click reset inside a drag: the drag's gesture ends before the reset, and the
    // release closes nothing more.
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    take();
    auto const band = pixelOf (0);
    editor.mouseDown (makeMouseEvent (editor, band, leftButton, 1));
    editor.mouseUp (makeMouseEvent (editor, band, {}, 1));
    editor.mouseDown (makeMouseEvent (editor, band, leftButton, 2));
    editor.mouseDoubleClick (makeMouseEvent (editor, band, leftButton, 2));
    editor.mouseUp (makeMouseEvent (editor, band, {}, 2));

    log = take();
    // Definition and active messages are filtered out, leaving only the gesture and reset entries
    // to compare.
    log.erase (std::remove_if (log.begin(), log.end(), [] (auto const& e) { return e.rfind ("definition", 0) == 0 || e.rfind ("active", 0) == 0; }),
               log.end());
    EXPECT_EQ (log, (Log { "open 0", "close 0", "open 0", "close 0", "reset 0" }));

    // A further endBandGesture with nothing open sends nothing.
    editor.endBandGesture();
    EXPECT_TRUE (take().empty());

    // A wheel turn while the band's drag gesture is open falls inside it.
    editor.mouseDown (makeMouseEvent (editor, band));
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    editor.mouseWheelMove (makeMouseEvent (editor, band), wheel);
    editor.mouseUp (makeMouseEvent (editor, band, {}));
    log = take();
    EXPECT_EQ (std::count (log.begin(), log.end(), "open 0"), 1);
    EXPECT_EQ (std::count (log.begin(), log.end(), "close 0"), 1);
    EXPECT_EQ (log.back(), "close 0");
    editor.removeListener (static_cast<CurveEditor::Listener*> (&owner));
}

TEST_F (EqualizerCurveEditorTest, DoubleClicksAskForResetOrANewBand)
{
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    take();
    // (50, 150) is on the background, about 36 Hz and below the 0 dB line, away from the band at
    // 1000 Hz.
    editor.mouseDown (makeMouseEvent (editor, { 50.0f, 150.0f }));
    editor.mouseDoubleClick (makeMouseEvent (editor, { 50.0f, 150.0f }, leftButton, 2));

    EXPECT_EQ (take().back(), "new");
    // The request carries the clicked point converted to frequency and gain.
    auto const point = editor.toNormalised ({ 50.0f, 150.0f });
    EXPECT_NEAR (recorder.requested.x, editor.fx (point.x), 1.0e-3f);
    EXPECT_NEAR (recorder.requested.y, editor.gy (point.y), 1.0e-5f);
    EXPECT_EQ (editor.activeBand, 0);   // a press on the background keeps the active band
}

TEST_F (EqualizerCurveEditorTest, KeyboardStripSnapsTheActiveBandToANote)
{
    editor.noteStrip = true;
    editor.setBand (0, makeBand (EqualizerCurveEditor::peak, 1000.0f));
    take();

    // x = 600 × log10(23) / 3 ≈ 272.4 pixels. The nearest note to 460 Hz is Bb4 at 466.16 Hz,
    // which is what the press proposes. y = 190 lies in the strip at the bottom of the 200 pixel
    // editor.
    auto const x = 600.0f * std::log10 (460.0f / 20.0f) / 3.0f;   // 460 Hz over the width, no margins
    editor.mouseDown (makeMouseEvent (editor, { x, 190.0f }));

    ASSERT_EQ (recorder.proposals.size(), 1u);
    EXPECT_NEAR (recorder.proposals[0].frequency, 466.16f, 0.01f);
    EXPECT_EQ (editor.bands[0].frequency, 1000.0f);   // proposed, not stored
    // A press in the strip starts no handle drag, so the mouse state stays idle.
    EXPECT_EQ (editor.getMouseState(), (int) CurveEditor::idle);

    // Without an active band a press in the strip does nothing.
    editor.activeBand = -1;
    take();
    editor.mouseDown (makeMouseEvent (editor, { x, 190.0f }));
    EXPECT_TRUE (take().empty());
}

TEST_F (EqualizerCurveEditorTest, GridAndAxisMarkers)
{
    Axis gain, magnitude;
    gain.setSize (40, 400);        // spacing 24 / 400: every marker fits
    magnitude.setSize (40, 400);
    editor.gainAxis = &gain;
    editor.magnitudeAxis = &magnitude;
    editor.updateGrid();

    std::vector<juce::String> labels;
    for (auto const& marker : gain.getMarkers())
        labels.push_back (marker.label);
    // The gain markers span the editor's ±10 dB. The magnitude axis runs from -90 to 0 dB in 15 dB
    // steps.
    EXPECT_EQ (labels, (std::vector<juce::String> { "-10", "-8", "-7", "-5", "-3", "-2", "0", "2", "3", "5", "7", "8", "10" }));

    labels.clear();
    for (auto const& marker : magnitude.getMarkers())
        labels.push_back (marker.label);
    EXPECT_EQ (labels, (std::vector<juce::String> { "-90", "-75", "-60", "-45", "-30", "-15", "0" }));

    // Decade lines from 20 Hz (20 ... 90, 100 ... 900, 1000 ... 9000, 10000) below 20 kHz.
    ASSERT_EQ (editor.xGrid.size(), 8u + 9u + 9u + 1u);
    EXPECT_NEAR (editor.xGrid.front(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (editor.xGrid.back(), editor.xf (10000.0f), 1.0e-6f);

    // With the automatic grid off, gridStep divides the height: 0.125 gives the seven lines
    // strictly between 0 and 1, and there are no vertical lines.
    editor.automaticGrid = false;
    editor.gridStep = 0.125f;
    editor.updateGrid();
    EXPECT_TRUE (editor.xGrid.empty());
    EXPECT_EQ (editor.yGrid, (std::vector<float> { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f }));

    // A step of 1 leaves no interior line, and zero or negative steps give none.
    for (float step : { 1.0f, 0.0f, -0.5f })
    {
        editor.gridStep = step;
        editor.updateGrid();
        EXPECT_TRUE (editor.yGrid.empty()) << step;
    }
    // The axes are locals, so the editor's pointers to them are cleared before they go out of
    // scope.
    editor.gainAxis = editor.magnitudeAxis = nullptr;
}

TEST_F (EqualizerCurveEditorTest, ShadingAboveHalfTheSampleRate)
{
    // At 32 kHz, half the rate (16 kHz) lies inside the 20 Hz to 20 kHz range, so a four-point
    // curve starting at xf(16000) is added. At 48 kHz, 24 kHz lies past the right edge and the
    // curve is gone. setFrequencyRange runs after each rate change so the curve is rebuilt.
    editor.sampleRate = 32000.0;
    editor.setFrequencyRange ({ 20.0f, 20000.0f });
    Curve shading;
    ASSERT_TRUE (editor.getCurve (0xfff0, shading));
    ASSERT_EQ (shading.points.size(), 4);
    EXPECT_NEAR (shading.points[1].x, editor.xf (16000.0f), 1.0e-6f);
    EXPECT_EQ (shading.fillColour, juce::Colours::red.withAlpha ((juce::uint8) 0x33));

    editor.sampleRate = 48000.0;
    editor.setFrequencyRange ({ 20.0f, 20000.0f });
    EXPECT_FALSE (editor.hasCurve (0xfff0));
}

TEST_F (EqualizerCurveEditorTest, MagnitudeSpectrumKeepsThePeakOfTheBinsPerColumn)
{
    // 1025 bins over 0 to 24 kHz, drawn in 300 columns over 10 Hz to 10 kHz, three decades.
    constexpr int bins = 1025;
    constexpr double rate = 48000.0;
    editor.setSize (300, 200);
    editor.setFrequencyRange ({ 10.0f, 10000.0f });

    // Two channels with a varying level; the mean is what counts.
    velmo::audio::Signal32 spectrum (2, bins);
    // The fixed seed gives the same levels every run. The 0.001 keeps every value above zero, so
    // log10 stays finite.
    juce::Random random (17);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < bins; ++b)
            spectrum.getWritePointer (c)[b] = 0.001f + random.nextFloat();

    editor.setMagnitudesCurve (0, spectrum, { -60.0f, 0.0f }, rate, juce::Colours::yellow, juce::Colours::transparentBlack, 0.0f);
    Curve curve;
    ASSERT_TRUE (editor.getCurve (0, curve));

    // The plain reduction, column by column.
    auto const mean = [&] (int b) { return (spectrum.getReadPointer (0)[b] + spectrum.getReadPointer (1)[b]) / 2.0f; };
    // Bin of frequency f is f × 1025 / 24001.
    auto const scale = bins / (0.5 * rate + 1.0);
    // Ratio between neighbouring columns: three decades over 300 columns.
    auto const q = std::pow (1000.0f, 1.0f / 300.0f);
    std::vector<juce::Point<float>> expected;
    // running is the first bin not yet taken by a column. It starts at the bin of the left edge,
    // 10 Hz, clamped into the spectrum.
    int running = std::min (bins - 1, std::max (0, juce::roundToInt (10.0 * scale)));

    for (int i = 0; i < 300; ++i)
    {
        auto const f = 10.0f * std::pow (q, (float) i);
        auto const bin = std::max (0, juce::roundToInt (f * scale));
        float v = 0.0f;

        // Column 0 takes the single bin at the left edge. A later column whose bin equals running
        // adds no point. Otherwise the column takes the peak of the bins from running up to, but
        // not including, its own bin, and the next column starts there.
        if (i == 0)
            v = mean (running);
        else if (bin == running)
            continue;
        else
        {
            // The loop runs only while the column's bin lies inside the spectrum. A column past
            // the last bin keeps v = 0, which is minus infinity in dB.
            for (int b = running; b < bin && bin < bins; ++b)
                v = std::max (v, mean (b));
            running = bin;
        }

        // x spans three decades; y uses the -60 to 0 dB range as (dB + 60) / 60.
        expected.push_back ({ std::log10 (f / 10.0f) / 3.0f, (20.0f * std::log10 (v) + 60.0f) / 60.0f });
    }

    ASSERT_EQ ((size_t) curve.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (curve.points[(int) i].x, expected[i].x, 1.0e-5f) << i;
        EXPECT_NEAR (curve.points[(int) i].y, expected[i].y, 1.0e-5f) << i;
    }

    // 1000 Hz falls on bin roundToInt (1000 × 1025 / 24001) = 43: the column at 1000 Hz
    // (column 200 of 300 over three decades from 10 Hz) covers bins 42 to 42 only.
    EXPECT_EQ (juce::roundToInt (1000.0 * scale), 43);
    auto const column = std::find_if (expected.begin(), expected.end(), [] (auto const& p) { return std::abs (p.x - 2.0f / 3.0f) < 1.0e-4f; });
    ASSERT_NE (column, expected.end());
    EXPECT_NEAR (column->y, (20.0f * std::log10 (mean (42)) + 60.0f) / 60.0f, 1.0e-5f);

    // An empty signal removes the curve.
    editor.setMagnitudesCurve (0, velmo::audio::Signal32(), { -60.0f, 0.0f }, rate, juce::Colours::yellow, juce::Colours::transparentBlack, 0.0f);
    EXPECT_FALSE (editor.hasCurve (0));
}

TEST_F (EqualizerCurveEditorTest, ColumnsBeyondTheLastBinLieAtTheBottom)
{
    // 64 bins at a 1000 Hz rate reach only 500 Hz, far below the editor's 20 kHz edge. The last
    // columns therefore find no bins and get level 0, minus infinity in dB.
    velmo::audio::Signal32 spectrum (1, 64, 0.5f);
    editor.setMagnitudesCurve (1, spectrum, { -60.0f, 0.0f }, 1000.0, juce::Colours::yellow, juce::Colours::transparentBlack, 0.0f);
    Curve curve;
    ASSERT_TRUE (editor.getCurve (1, curve));
    ASSERT_FALSE (curve.points.isEmpty());
    EXPECT_TRUE (std::isinf (curve.points.getLast().y));   // drawn at the clamp
    EXPECT_LT (curve.points.getLast().y, 0.0f);
}

namespace
{
    /** The equaliser editor with its two axes laid out so that the axes' ticks meet the grid:
        an axis maps its range onto its length less two margins of 17 pixels, the editor onto its
        size less one pixel, so each axis is 33 pixels longer and starts 16 pixels earlier. */
    struct EqualizerPicture : juce::Component
    {
        // The gain axis sits left of the editor and the frequency axis below it, each offset as
        // the comment above derives. The frequency axis gets the same logarithmic 20 Hz to 20 kHz
        // range as the editor.
        EqualizerPicture()
        {
            addAndMakeVisible (editor);
            addAndMakeVisible (gainAxis);
            addAndMakeVisible (frequencyAxis);
            setSize (700, 340);
            editor.setBounds (editorLeft, editorTop, 600, 260);
            gainAxis.setBounds (0, editorTop - 16, editorLeft, 260 + 33);
            gainAxis.setTitle ("Gain (dB)");
            frequencyAxis.setPosition (Axis::bottom);
            frequencyAxis.setValueMapping (std::make_shared<velmo::LogarithmicValueMapping>());
            frequencyAxis.setBounds (editorLeft - 16, editorTop + 260, 600 + 33, 50);
            frequencyAxis.setRange (20.0, 20000.0);
            frequencyAxis.setTitle ("Frequency (Hz)");
            // Only the gain axis is wired to the editor, which fills its markers. The frequency
            // axis gets its range directly.
            editor.gainAxis = &gainAxis;
            editor.setFrequencyRange ({ 20.0f, 20000.0f });
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c20)); }

        static constexpr int editorLeft = 50;
        static constexpr int editorTop = 20;
        EqualizerCurveEditor editor;
        Axis gainAxis;
        Axis frequencyAxis;
    };

    // Two channels of a falling spectrum. Bin b is at b × rate / 2 / (bins - 1) Hz, from 0 to half
    // the rate. Its level is 0.2 / sqrt(1 + f / 150), scaled by a random factor from 0.5 up to
    // 1.5. The fixed seed keeps the picture the same every run.
    velmo::audio::Signal32 makeSpectrum (int bins, double rate)
    {
        velmo::audio::Signal32 spectrum (2, bins);
        juce::Random random (3);

        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < bins; ++b)
            {
                auto const f = (float) (b * rate / 2.0 / (bins - 1));
                spectrum.getWritePointer (c)[b] = 0.2f / std::sqrt (1.0f + f / 150.0f) * (0.5f + random.nextFloat());
            }

        return spectrum;
    }
}

TEST_F (EqualizerCurveEditorTest, PictureOfFourBandsWithSpectrumAndKeyboard)
{
    // The theme is the default look and feel for this test's scope, so painted colours come from
    // it.
    DarkTheme theme;
    velmo::test::ScopedDefaultLookAndFeel look (theme);
    EqualizerPicture picture;
    auto& eq = picture.editor;
    eq.noteStrip = true;

    struct Setting { int type; float frequency; float gain; float bandwidth; int mode; juce::uint32 colour; };
    // Four bands. The 700 Hz peak is in channel mode 1 and the rest in mode 0, so the channel sums
    // differ in the picture.
    Setting const settings[] {
        { EqualizerCurveEditor::lowShelf, 120.0f, 4.0f, 1.0f, 0, 0xffe0a030 },
        { EqualizerCurveEditor::peak, 700.0f, -5.0f, 1.5f, 1, 0xff40c0e0 },
        { EqualizerCurveEditor::peak, 3000.0f, 3.0f, 1.0f, 0, 0xff80e040 },
        { EqualizerCurveEditor::highShelf, 9000.0f, -3.0f, 1.0f, 0, 0xffe05090 },
    };

    for (int band = 0; band < 4; ++band)
    {
        auto definition = makeBand (settings[band].type, settings[band].frequency, settings[band].gain, settings[band].bandwidth);
        definition.channelMode = settings[band].mode;
        definition.colour = juce::Colour (settings[band].colour);
        eq.setBand (band, definition);
    }

    // Make the peak at 700 Hz active, as a press on its handle does.
    auto const peakAt = juce::Point<float> (eq.toPixelX (eq.handles[1].x), eq.toPixelY (eq.handles[1].y));
    eq.mouseDown (makeMouseEvent (eq, peakAt));
    eq.mouseUp (makeMouseEvent (eq, peakAt, {}));
    ASSERT_EQ (eq.activeBand, 1);

    // 2049 bins at 48 kHz, drawn on a -90 to 0 dB scale.
    eq.setMagnitudesCurve (0, makeSpectrum (2049, 48000.0), { -90.0f, 0.0f }, 48000.0,
                           juce::Colours::lightblue.withAlpha (0.8f), juce::Colours::lightblue.withAlpha (0.15f), 0.0f);

    auto const image = velmo::test::paintComponent (picture);
    velmo::test::writePng (image, "equalizer-editor");
    // Also writes a fourfold zoom of the region around the keyboard strip: 250 by 60 pixels scaled
    // to 1000 by 240.
    velmo::test::writePng (image.getClippedImage ({ 250, 240, 250, 60 }).rescaled (1000, 240, juce::Graphics::lowResamplingQuality),
                           "equalizer-editor-keyboard-zoomed");

    auto const origin = juce::Point<float> ((float) EqualizerPicture::editorLeft, (float) EqualizerPicture::editorTop);

    // Every band handle is drawn at its place in its colour.
    for (int band = 0; band < 4; ++band)
    {
        auto const& handle = eq.handles[band];
        // Samples four pixels above the handle's centre, shifted by the editor's place in the
        // picture, and allows a colour distance of 40.
        auto const at = origin + juce::Point<float> (eq.toPixelX (handle.x), eq.toPixelY (handle.y) - 4.0f);
        EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, at.x, at.y), juce::Colour (settings[band].colour), 40)) << band;
    }

    // The active band's curve runs through its handle.
    Curve active;
    ASSERT_TRUE (eq.getCurve (EqualizerCurveEditor::activeBandCurveId, active));
    // Column of the handle in the 600 pixel editor; the active band curve has one point per
    // column.
    auto const column = juce::roundToInt (eq.handles[1].x * 600.0f);
    EXPECT_NEAR (active.points[column].y, eq.handles[1].y, 0.01f);

    // The gain axis' ticks stand on the grid lines.
    for (auto const& marker : picture.gainAxis.getMarkers())
    {
        // Row of each gain marker in picture pixels. A 4 by 3 box just left of the editor must
        // hold a lit tick there.
        auto const row = juce::roundToInt (EqualizerPicture::editorTop + eq.toPixelY (marker.position));
        auto const lit = [] (juce::Colour c) { return c.getBrightness() > 0.25f; };
        EXPECT_GT (velmo::test::countPixels (image, { EqualizerPicture::editorLeft - 5, row - 1, 4, 3 }, lit), 0) << marker.label;
    }

    // The keyboard strip: white keys, black keys and the dot of the active band on its note (F5).
    auto const stripTop = EqualizerPicture::editorTop + 260 - 23;
    // More than half of the strip's lower 8 rows across 596 columns must be near white. Its upper
    // rows must hold over 100 near-black pixels.
    auto const whitePixels = velmo::test::countPixels (image, { EqualizerPicture::editorLeft + 2, stripTop + 12, 596, 8 },
                                                       [] (juce::Colour c) { return c.getBrightness() > 0.95f; });
    auto const blackPixels = velmo::test::countPixels (image, { EqualizerPicture::editorLeft + 2, stripTop + 1, 596, 9 },
                                                       [] (juce::Colour c) { return c.getBrightness() < 0.03f; });
    EXPECT_GT (whitePixels, 596 * 8 / 2);
    EXPECT_GT (blackPixels, 100);
    EXPECT_EQ (eq.getFrequencyInfo (700.0f), "700.0 Hz (F5)");
    // A 16 by 22 box around F5 (698.46 Hz) must hold a few saturated pixels of band 1's hue.
    auto const dot = velmo::test::countPixels (image, { EqualizerPicture::editorLeft + (int) eq.toPixelX (eq.xf (698.46f)) - 8, stripTop, 16, 22 },
                                               [] (juce::Colour c) { return std::abs (c.getHue() - juce::Colour (0xff40c0e0).getHue()) < 0.03f
                                                                                && c.getSaturation() > 0.5f; });
    EXPECT_GT (dot, 3);
}

namespace
{
    /** The band-pass magnitude written out plainly, in double. */
    double referenceBandPass (double f, double centre, double bandwidth, double slope)
    {
        // Q comes from the bandwidth in octaves: for 1 octave, sqrt(2) / (2 - 1) = 1.414. x is the
        // normalised distance from the centre and is zero at f = centre, so the magnitude there is
        // 1. slope / 6 sets the power: x² at 12 dB/oct, x³ at 18.
        auto const q = std::sqrt (std::pow (2.0, bandwidth)) / (std::pow (2.0, bandwidth) - 1.0);
        auto const x = q * std::abs (centre * centre - f * f) / (f * centre);
        return 1.0 / std::sqrt (1.0 + std::pow (x, slope / 6.0));
    }

    /** The response of a band of any type at one frequency, from the filter curves. */
    double referenceResponse (Band const& band, float f)
    {
        using velmo::audio::Butterworth;
        std::vector<float> const at { f };
        // Filter order from the slope: 18 dB/oct is order 3.
        auto const order = band.slope / 6.0f;
        // The evaluators take a vector of frequencies; only the first sample of channel 0 is read.
        auto const value = [] (velmo::audio::Signal32 const& s) { return (double) s.getReadPointer (0)[0]; };
        auto const lowPass = value (Butterworth::evaluateLowPassFilter (at, band.frequency, order, band.range));
        auto const highPass = value (Butterworth::evaluateHighPassFilter (at, band.frequency, order, band.range));
        auto const bandPass = referenceBandPass (f, band.frequency, band.bandwidth, band.slope);

        // Each case number is a band type. With solo set, types 0, 1 and 2 become a low-pass, the
        // band-pass and a high-pass, and types 3, 4 and 6 swap to their complementary response.
        // Type 5 is the band-pass either way. Type 7 multiplies a low shelf of +gain by a high
        // shelf of -gain with range 0. Any other number is flat.
        switch (band.type)
        {
            case 0: return band.solo ? lowPass : value (Butterworth::evaluateLowShelfFilter (at, band.gain, band.frequency, order, band.range));
            case 1: return band.solo ? bandPass : value (Butterworth::evaluatePeakFilter (at, band.gain, band.frequency, band.bandwidth, order));
            case 2: return band.solo ? highPass : value (Butterworth::evaluateHighShelfFilter (at, band.gain, band.frequency, order, band.range));
            case 3: return band.solo ? lowPass : highPass;
            case 4: return band.solo ? bandPass : 1.0 - bandPass;
            case 5: return bandPass;
            case 6: return band.solo ? highPass : lowPass;
            case 7: return value (Butterworth::evaluateLowShelfFilter (at, band.gain, band.frequency, order, 0.0f))
                         * value (Butterworth::evaluateHighShelfFilter (at, -band.gain, band.frequency, order, 0.0f));
            default: return 1.0;
        }
    }
}

TEST_F (EqualizerCurveEditorTest, ActiveBandCurveIsTheBandsResponseForEveryTypeAndSolo)
{
    editor.setSize (200, 200);

    // Every type number from 0 to 9, each with and without solo, is compared against
    // referenceResponse over all 200 columns.
    for (int type = 0; type <= 9; ++type)
        for (bool solo : { false, true })
        {
            editor.bands.clear();
            editor.activeBand = -1;
            auto band = makeBand (type, 900.0f, 4.0f, 1.5f, 18.0f);
            band.range = 1.0f;
            band.solo = solo;
            editor.setBand (0, band);
            editor.activeBand = 0;   // an off band is not made active by setBand
            // Curves are rebuilt after activeBand is set by hand, since setBand built them before.
            editor.updateCurves();

            Curve curve;
            ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::activeBandCurveId, curve)) << type;
            // A solo curve is filled from 0, a normal one from the 0 dB line at 0.5.
            EXPECT_EQ (curve.fillBase, solo ? 0.0f : 0.5f);
            EXPECT_EQ (curve.thickness, 0.5f);

            int compared = 0;
            for (auto const& point : curve.points)
            {
                auto const f = editor.fx (point.x);
                auto const expected = 20.0 * std::log10 (referenceResponse (band, f));

                if (! std::isfinite (expected) || expected < -60.0)
                    continue;   // deep in a stop band single precision has no say

                EXPECT_NEAR (editor.gy (point.y), expected, 0.01) << "type " << type << " solo " << solo << " at " << f;
                ++compared;
            }

            // At least 100 of the 200 columns must lie above -60 dB, so a curve cannot pass by
            // sinking everywhere and being skipped.
            EXPECT_GT (compared, 100) << type;
        }
}

TEST_F (EqualizerCurveEditorTest, EverySumFollowsTheChannelModeTable)
{
    // 120 columns. Band i uses channel mode i, so each row of the table is used once.
    editor.setSize (120, 200);
    Band const definitions[] {
        makeBand (EqualizerCurveEditor::lowShelf, 100.0f, 5.0f),
        makeBand (EqualizerCurveEditor::peak, 600.0f, -6.0f, 2.0f),
        makeBand (EqualizerCurveEditor::peak, 2000.0f, 4.0f),
        makeBand (EqualizerCurveEditor::highShelf, 5000.0f, -4.0f),
        makeBand (EqualizerCurveEditor::notch, 9000.0f, 0.0f, 0.5f),
    };
    // Mode i is row i of the table. Within a row, the character at index source applies to that
    // sum: left, right, side, mid, in the order the plain-sum test uses.
    int const modes[] { 0, 1, 2, 3, 4 };

    for (int band = 0; band < 5; ++band)
    {
        auto definition = definitions[band];
        definition.channelMode = modes[band];
        editor.setBand (band, definition);
    }

    // The channel-mode table: 'x' multiplies, 'h' adds half the change, '-' leaves the sum alone.
    char const* const table[5] { "xxxx", "hh-x", "hhx-", "x-hh", "-xhh" };

    for (int source = 0; source < 4; ++source)
    {
        Curve curve;
        ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::sumCurveIdBase + source, curve)) << source;
        ASSERT_EQ (curve.points.size(), 120);

        for (int j = 0; j < 120; ++j)
        {
            auto const f = editor.fx ((float) j / 120.0f);
            // The sum starts at 1 (0 dB) and takes the bands in index order. The order matters,
            // because a half weight adds a fixed amount that a later multiplication scales.
            double sum = 1.0;

            for (int band = 0; band < 5; ++band)
            {
                auto const r = referenceResponse (definitions[band], f);

                switch (table[modes[band]][source])
                {
                    case 'x': sum *= r; break;
                    case 'h': sum += (r - 1.0) * 0.5; break;
                    default: break;
                }
            }

            // Compared in dB within 0.01.
            EXPECT_NEAR (editor.gy (curve.points[j].y), 20.0 * std::log10 (sum), 0.01) << source << " " << j;
        }
    }

    // Bypassing every band leaves the flat 0 dB line.
    for (int band = 0; band < 5; ++band)
    {
        // Bypassing each band through setBand rebuilds the sums. With every band bypassed, mid is
        // 1 everywhere, y = 0.5.
        auto definition = editor.bands[band];
        definition.bypassed = true;
        editor.setBand (band, definition);
    }

    Curve mid;
    ASSERT_TRUE (editor.getCurve (EqualizerCurveEditor::sumCurveIdBase + EqualizerCurveEditor::midSource, mid));
    for (auto const& point : mid.points)
        EXPECT_FLOAT_EQ (point.y, 0.5f);
}
