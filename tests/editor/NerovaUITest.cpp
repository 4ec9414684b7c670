// The product editor on the real engine: a NerovaProcessor at 48 kHz stereo fed decaying noise
// bursts. Controls and parameters, button effects and undo snapshots, handle drags, the spectrum
// and learning views, the layout at two sizes, and pictures of every view (written under the build
// folder's gallery and looked at).

#include "editor/FedProcessor.h"
#include "editor/NerovaUI.h"
#include "look/DarkTheme.h"
#include "look/FontAwesome.h"
#include "support/HeadlessGui.h"
#include "support/HeadlessWindow.h"
#include "support/RecordingDesktopServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using velmo::audio::Dereverberation;
using velmo::audio::Signal32;

namespace
{
/** What the processor told its listeners, in order: 'v' value (with sender), 's' gesture start,
    'e' gesture end. */
struct Event
{
    char kind;
    int index;
    float value;
    void* sender;
};

class Recorder : public velmo::audio::BaseAudioProcessor::Listener
{
public:
    explicit Recorder (velmo::audio::BaseAudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~Recorder() override { processor.removeListener (this); }

    void parameterChanged (int index, float value, void* sender) override { events.push_back ({ 'v', index, value, sender }); }
    void parameterStartGesture (int index) override { events.push_back ({ 's', index, 0.0f, nullptr }); }
    void parameterEndGesture (int index) override { events.push_back ({ 'e', index, 0.0f, nullptr }); }

    /** The events as text, e.g. "s23 v23 e23", for readable comparisons. */
    std::string describe (bool withValues = false) const
    {
        std::string text;
        for (auto const& event : events)
        {
            if (! text.empty())
                text += ' ';
            text += event.kind + std::to_string (event.index);
            if (withValues && event.kind == 'v')
                text += "=" + juce::String (event.value, 2).toStdString();
        }
        return text;
    }

    std::vector<Event> events;

private:
    velmo::audio::BaseAudioProcessor& processor;
};

/** A mouse event whose press happened at another point, as JUCE makes them during a drag. */
juce::MouseEvent dragEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> pressPosition,
                            juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto const now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position, modifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component,
                             &component, now, pressPosition, now, 1, false);
}

/** The pixel position of a normalised point of a curve editor. */
juce::Point<float> pixelOf (CurveEditor const& editor, float x, float y)
{
    return { editor.toPixelX (x), editor.toPixelY (y) };
}

/** Drags a curve editor's handle from its centre to a pixel point through JUCE's mouse entry points. */
void dragHandle (CurveEditor& editor, int id, juce::Point<float> to)
{
    auto const handle = editor.handles[id];
    auto const from = pixelOf (editor, handle.x, handle.y);
    editor.mouseDown (dragEvent (editor, from, from));
    editor.mouseDrag (dragEvent (editor, from + juce::Point<float> (6.0f, 6.0f), from));   // past the 3-pixel threshold
    editor.mouseDrag (dragEvent (editor, to, from));
    editor.mouseUp (dragEvent (editor, to, from, juce::ModifierKeys()));
}

bool hasCurve (CurveEditor& editor, int id)
{
    return editor.hasCurve (id);
}

juce::Array<juce::Point<float>> curvePoints (CurveEditor& editor, int id)
{
    Curve curve;
    return editor.getCurve (id, curve) ? curve.points : juce::Array<juce::Point<float>>();
}

class NerovaUITest : public velmo::test::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        look = std::make_unique<velmo::test::ScopedDefaultLookAndFeel> (theme);
        ui = std::make_unique<NerovaUI> (fed.get());
    }

    void TearDown() override
    {
        ui.reset();
        look.reset();
    }

    /** Lets the editor pick up the processor's changes now (its own timer would hand them over
        within 20 ms), then runs what that posted. */
    void deliver()
    {
        ui->deliverPendingChanges();
        velmo::test::pumpMessages (10);
    }

    float value (int index) { return fed->getParameterValue (index); }
    void setFromHost (int index, float newValue) { fed->setParameterValue (index, newValue, &hostTag, true); }
    int undoCount() { return fed->getNumOfUndoStates(); }

    juce::Image paintEditor()
    {
        return velmo::test::paintComponent (*ui, juce::Colours::black);
    }

    DarkTheme theme;
    std::unique_ptr<velmo::test::ScopedDefaultLookAndFeel> look;
    velmo::test::FedProcessor fed;
    std::unique_ptr<NerovaUI> ui;
    int hostTag = 0;
};
} // namespace

//==================================================================================================
TEST_F (NerovaUITest, TheProcessorMakesThisEditorOnceTheFactoryIsInstalled)
{
    NerovaUI::installAsEditorFactory();
    ASSERT_TRUE (fed->hasUserInterface());

    std::unique_ptr<velmo::audio::ProcessorUI> editor (fed->createUserInterface());
    ASSERT_NE (nullptr, dynamic_cast<NerovaUI*> (editor.get()));
    EXPECT_EQ (716, editor->getWidth());
    EXPECT_EQ (448, editor->getHeight());
    EXPECT_EQ (juce::String ("Nerova 2"), editor->getName());
}

TEST_F (NerovaUITest, LayoutFollowsTheWindowSize)
{
    // Everything below the display keeps its x and size and moves with the bottom edge; the
    // display and the frequency axis grow with the window, the emphasis axis follows the right edge.
    struct Row
    {
        juce::Component* child;
        std::function<juce::Rectangle<int> (int, int)> bounds;
    };

    std::vector<Row> const rows {
        { ui->outputReverbGroup.get(), [] (int, int h) { return juce::Rectangle<int> (240, h - 168, 208, 160); } },
        { ui->sourceReverbGroup.get(), [] (int, int h) { return juce::Rectangle<int> (12, h - 168, 216, 160); } },
        { ui->outputDryLevel.get(), [] (int, int h) { return juce::Rectangle<int> (258, h - 104, 88, 80); } },
        { ui->outputDryLevelLabel.get(), [] (int, int h) { return juce::Rectangle<int> (258, h - 136, 88, 32); } },
        { ui->spectrumAxis.get(), [] (int, int h) { return juce::Rectangle<int> (8, 48, 48, h - 240); } },
        { ui->horizontalAxis.get(), [] (int w, int h) { return juce::Rectangle<int> (40, h - 208, w - 80, 42); } },
        { ui->reverbTime.get(), [] (int, int h) { return juce::Rectangle<int> (36, h - 104, 88, 80); } },
        { ui->reverbTimeLabel.get(), [] (int, int h) { return juce::Rectangle<int> (36, h - 136, 88, 32); } },
        { ui->spectrumCurveEditor.get(), [] (int w, int h) { return juce::Rectangle<int> (56, 64, w - 112, h - 272); } },
        { ui->emphasisAxis.get(), [] (int w, int h) { return juce::Rectangle<int> (w - 56, 48, 48, h - 240); } },
        { ui->enableEmphasis.get(), [] (int, int h) { return juce::Rectangle<int> (456, h - 34, 240, 24); } },
        { ui->inputReverbLevel.get(), [] (int, int h) { return juce::Rectangle<int> (124, h - 104, 88, 80); } },
        { ui->reverbLevelLabel.get(), [] (int, int h) { return juce::Rectangle<int> (124, h - 136, 88, 32); } },
        { ui->outputReverbLevel.get(), [] (int, int h) { return juce::Rectangle<int> (350, h - 104, 88, 80); } },
        { ui->outputReverbLevelLabel.get(), [] (int, int h) { return juce::Rectangle<int> (350, h - 136, 88, 32); } },
        { ui->smoothing.get(), [] (int, int h) { return juce::Rectangle<int> (464, h - 96, 236, 40); } },
        { ui->smoothingLabel.get(), [] (int, int h) { return juce::Rectangle<int> (456, h - 112, 176, 32); } },
        { ui->enableDry.get(), [] (int, int h) { return juce::Rectangle<int> (251, h - 46, 23, 24); } },
        { ui->enableReverb.get(), [] (int, int h) { return juce::Rectangle<int> (343, h - 46, 23, 24); } },
        { ui->residualMode.get(), [] (int, int h) { return juce::Rectangle<int> (456, h - 54, 240, 24); } },
        { ui->inputLegendLabel.get(), [] (int, int h) { return juce::Rectangle<int> (468, h - 174, 56, 16); } },
        { ui->outputLegendLabel.get(), [] (int, int h) { return juce::Rectangle<int> (536, h - 174, 56, 16); } },
        { ui->reverbLegendLabel.get(), [] (int, int h) { return juce::Rectangle<int> (616, h - 174, 96, 16); } },
        { ui->estimateButton.get(), [] (int, int h) { return juce::Rectangle<int> (24, h - 46, 24, 24); } },
        { ui->learnButton.get(), [] (int, int h) { return juce::Rectangle<int> (564, h - 144, 72, 28); } },
        { ui->erEnableButton.get(), [] (int, int h) { return juce::Rectangle<int> (668, h - 144, 32, 28); } },
        { ui->header.get(), [] (int w, int) { return juce::Rectangle<int> (0, 0, w, 48); } },
        { ui->erLabel.get(), [] (int, int h) { return juce::Rectangle<int> (456, h - 144, 104, 24); } },
        { ui->erCurveButton.get(), [] (int, int h) { return juce::Rectangle<int> (636, h - 144, 32, 28); } },
    };

    // Stacking order is the table's order, above the base's resize corner.
    ASSERT_EQ (30, ui->getNumChildComponents());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i].child, ui->getChildComponent ((int) i + 1)) << i;

    for (auto const size : { juce::Point<int> (716, 448), juce::Point<int> (1000, 600) })
    {
        ui->setSize (size.x, size.y);
        for (auto const& row : rows)
        {
            EXPECT_EQ (row.bounds (size.x, size.y), row.child->getBounds()) << row.child->getName() << " at " << size.x;
            EXPECT_TRUE (row.child->isVisible()) << row.child->getName();
        }
        EXPECT_EQ (juce::Rectangle<int> (size.x - 16, size.y - 16, 16, 16), ui->resizeCorner->getBounds());
    }

    // The first size is the smallest the grip allows.
    ui->setSize (500, 300);
    EXPECT_EQ (716, ui->constrainer.getMinimumWidth());
    EXPECT_EQ (448, ui->constrainer.getMinimumHeight());
}

TEST_F (NerovaUITest, ChildrenCarryTheirParametersNamesAndTexts)
{
    struct Row
    {
        juce::Component* child;
        int parameter;
    };
    for (auto const& row : { Row { ui->reverbTime.get(), 0 }, Row { ui->inputReverbLevel.get(), 1 },
                             Row { ui->outputDryLevel.get(), 2 }, Row { ui->outputReverbLevel.get(), 3 },
                             Row { ui->enableEmphasis.get(), 4 }, Row { ui->smoothing.get(), 17 },
                             Row { ui->enableDry.get(), 18 }, Row { ui->enableReverb.get(), 19 },
                             Row { ui->residualMode.get(), 20 }, Row { ui->learnButton.get(), 21 },
                             Row { ui->erEnableButton.get(), 21 }, Row { ui->erCurveButton.get(), 22 },
                             Row { ui->estimateButton.get(), 26 }, Row { ui->spectrumCurveEditor.get(), -1 },
                             Row { ui->header.get(), -1 } })
        EXPECT_EQ (row.parameter, ui->getControlParameterIndex (row.child)) << row.child->getName();

    EXPECT_EQ (juce::String ("A"), ui->estimateButton->getButtonText());
    EXPECT_EQ (juce::String ("Learn"), ui->learnButton->getButtonText());
    EXPECT_EQ (juce::String ("Use emphasis filter"), ui->enableEmphasis->getButtonText());
    EXPECT_EQ (juce::String ("Difference monitoring"), ui->residualMode->getButtonText());
    EXPECT_TRUE (ui->enableDry->getButtonText().isEmpty());
    EXPECT_EQ (juce::String ("Reverb\ntime (sec)"), ui->reverbTimeLabel->getText());
    EXPECT_EQ (3, ui->learnButton->flags);
    EXPECT_NE (nullptr, ui->learnButton->drawable);
    EXPECT_EQ (FontAwesomeIcons::iconText (FontAwesomeIcons::EYE), ui->erCurveButton->icon);
    EXPECT_EQ (FontAwesomeIcons::iconText (FontAwesomeIcons::POWER_OFF), ui->erEnableButton->icon);
    EXPECT_EQ (juce::Slider::RotaryVerticalDrag, ui->reverbTime->getSliderStyle());
    EXPECT_EQ (juce::Slider::LinearHorizontal, ui->smoothing->getSliderStyle());
    EXPECT_EQ (juce::Slider::TextBoxRight, ui->smoothing->getTextBoxPosition());
    EXPECT_TRUE (ui->smoothing->isTextBoxEditable());
    EXPECT_NEAR (0.7, ui->reverbTime->getSkewFactor(), 1e-9);   // kept through attach's range changes
}

//==================================================================================================
TEST_F (NerovaUITest, ControlsFollowTheParametersWithoutEcho)
{
    struct Row
    {
        int index;
        float value;
        std::function<double()> shown;
    };

    auto const toggle = [] (juce::Button* button) { return [button] { return button->getToggleState() ? 1.0 : 0.0; }; };
    auto const slider = [] (juce::Slider* s) { return [s] { return s->getValue(); }; };

    std::vector<Row> const rows {
        { Dereverberation::reverbTimeIndex, 2.5f, slider (ui->reverbTime.get()) },
        { Dereverberation::inputReverbLevelIndex, -18.0f, slider (ui->inputReverbLevel.get()) },
        { Dereverberation::outputDryLevelIndex, -3.5f, slider (ui->outputDryLevel.get()) },
        { Dereverberation::outputReverbLevelIndex, -20.0f, slider (ui->outputReverbLevel.get()) },
        { Dereverberation::spectralSmoothingIndex, 40.0f, slider (ui->smoothing.get()) },
        { Dereverberation::enableEmphasisIndex, 1.0f, toggle (ui->enableEmphasis.get()) },
        { Dereverberation::enableDryIndex, 0.0f, toggle (ui->enableDry.get()) },
        { Dereverberation::enableReverbIndex, 1.0f, toggle (ui->enableReverb.get()) },
        { Dereverberation::residualModeIndex, 1.0f, toggle (ui->residualMode.get()) },
        { Dereverberation::estimateReverbTimeIndex, 1.0f, toggle (ui->estimateButton.get()) },
    };

    Recorder recorder (*fed);
    auto const undoBefore = undoCount();

    for (auto const& row : rows)
    {
        setFromHost (row.index, row.value);
        deliver();
        EXPECT_NEAR (fed->getParameterValue (row.index), row.shown(), 1e-4) << "parameter " << row.index;
    }

    // The processor heard only the host's own writes: the refreshed controls wrote nothing back,
    // opened no gesture and stored no undo snapshot.
    ASSERT_EQ (rows.size(), recorder.events.size()) << recorder.describe (true);
    for (auto const& event : recorder.events)
    {
        EXPECT_EQ ('v', event.kind);
        EXPECT_EQ (&hostTag, event.sender);
    }
    EXPECT_EQ (undoBefore, undoCount());
}

TEST_F (NerovaUITest, TheEstimateButtonFollowsTheParameterThroughAutomationPresetsAndUndo)
{
    ASSERT_FALSE (ui->estimateButton->getToggleState());
    EXPECT_TRUE (ui->reverbTime->isEnabled());

    // Automation.
    setFromHost (Dereverberation::estimateReverbTimeIndex, 1.0f);
    deliver();
    EXPECT_TRUE (ui->estimateButton->getToggleState());
    EXPECT_FALSE (ui->reverbTime->isEnabled());

    setFromHost (Dereverberation::estimateReverbTimeIndex, 0.0f);
    deliver();
    EXPECT_FALSE (ui->estimateButton->getToggleState());
    EXPECT_TRUE (ui->reverbTime->isEnabled());

    // A click, then undo brings the estimate and the button back off; redo on again.
    velmo::test::click (*ui->estimateButton, { 12.0f, 12.0f });
    ASSERT_TRUE (ui->estimateButton->getToggleState());
    ASSERT_EQ (1.0f, value (Dereverberation::estimateReverbTimeIndex));
    ASSERT_TRUE (fed->undo());
    deliver();
    EXPECT_EQ (0.0f, value (Dereverberation::estimateReverbTimeIndex));
    EXPECT_FALSE (ui->estimateButton->getToggleState());
    EXPECT_TRUE (ui->reverbTime->isEnabled());
    ASSERT_TRUE (fed->redo());
    deliver();
    EXPECT_TRUE (ui->estimateButton->getToggleState());

    // A preset (a whole-state restore) that switches the estimate off.
    velmo::test::FedProcessor other;
    auto state = std::make_shared<velmo::files::MemoryStream>();
    other->getState (state);
    ASSERT_TRUE (fed->setState (state));
    deliver();
    EXPECT_FALSE (ui->estimateButton->getToggleState());
    EXPECT_TRUE (ui->reverbTime->isEnabled());

    // A new editor on a processor that estimates starts with the button on.
    setFromHost (Dereverberation::estimateReverbTimeIndex, 1.0f);
    NerovaUI second (fed.get());
    EXPECT_TRUE (second.estimateButton->getToggleState());
    EXPECT_FALSE (second.reverbTime->isEnabled());
}

TEST_F (NerovaUITest, TheReverbTimeKnobFollowsTheEstimateWhileItRuns)
{
    velmo::test::click (*ui->estimateButton, { 12.0f, 12.0f });
    ASSERT_EQ (1.0f, value (Dereverberation::estimateReverbTimeIndex));

    // The estimator writes "Reverb time" without telling anyone; the timer picks it up.
    fed.feed (6.0);
    auto const estimated = value (Dereverberation::reverbTimeIndex);
    ui->timerCallback();
    EXPECT_NEAR (estimated, ui->reverbTime->getValue(), 0.01);
}

//==================================================================================================
TEST_F (NerovaUITest, EveryButtonClickStoresOneUndoSnapshotAndSetsItsParameters)
{
    // A learned curve, so that the early-reflection buttons are enabled.
    fed.learn();
    fed->setParameterValue (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled, nullptr, false);
    ui->updateParameterControls();
    ASSERT_FALSE (fed->getEarlyReflectionMagnitudes().isEmpty());

    struct Row
    {
        std::string name;
        std::function<juce::Button*()> button;
        std::vector<std::pair<int, float>> before;
        std::vector<std::pair<int, float>> after;
        bool curveKept;
    };

    auto const on = 1.0f;
    auto const off = 0.0f;
    std::vector<Row> const rows {
        { "emphasis on", [this] { return ui->enableEmphasis.get(); }, { { 4, off } }, { { 4, on } }, true },
        { "emphasis off", [this] { return ui->enableEmphasis.get(); }, { { 4, on } }, { { 4, off } }, true },
        { "dry off", [this] { return ui->enableDry.get(); }, { { 18, on } }, { { 18, off } }, true },
        { "reverb on", [this] { return ui->enableReverb.get(); }, { { 19, off } }, { { 19, on } }, true },
        { "residual on", [this] { return ui->residualMode.get(); }, { { 20, off } }, { { 20, on } }, true },
        { "estimate on", [this] { return ui->estimateButton.get(); }, { { 26, off } }, { { 26, on } }, true },
        { "estimate off", [this] { return ui->estimateButton.get(); }, { { 26, on } }, { { 26, off } }, true },
        { "learn while learning keeps the curve", [this] { return ui->learnButton.get(); }, { { 21, 1 } }, { { 21, 2 } }, true },
        { "learn otherwise starts afresh", [this] { return ui->learnButton.get(); }, { { 21, 2 } }, { { 21, 1 } }, false },
        { "power off", [this] { return ui->erEnableButton.get(); }, { { 21, 2 }, { 22, on } }, { { 21, 0 }, { 22, off } }, true },
        { "power on", [this] { return ui->erEnableButton.get(); }, { { 21, 0 } }, { { 21, 2 } }, true },
        { "curve shown", [this] { return ui->erCurveButton.get(); }, { { 21, 2 }, { 22, off } }, { { 22, on } }, true },
        { "curve hidden", [this] { return ui->erCurveButton.get(); }, { { 21, 2 }, { 22, on } }, { { 22, off } }, true },
    };

    auto const learned = fed->getEarlyReflectionMagnitudes();

    for (auto const& row : rows)
    {
        fed->loadEarlyReflectionMagnitudes (learned);
        for (auto const& [index, v] : row.before)
            fed->setParameterValue (index, v, nullptr, true);
        deliver();
        ui->updateParameterControls();   // the reloaded curve enables the early-reflection buttons

        auto const undoBefore = undoCount();
        auto* button = row.button();
        ASSERT_TRUE (button->isEnabled()) << row.name;
        velmo::test::click (*button, button->getLocalBounds().getCentre().toFloat());

        EXPECT_EQ (undoBefore + 1, undoCount()) << row.name;
        for (auto const& [index, v] : row.after)
            EXPECT_EQ (v, value (index)) << row.name << ", parameter " << index;
        EXPECT_EQ (row.curveKept, ! fed->getEarlyReflectionMagnitudes().isEmpty()) << row.name;
    }
}

TEST_F (NerovaUITest, EarlyReflectionButtonsAreDisabledUntilSomethingIsLearned)
{
    for (auto const mode : { 0.0f, 1.0f, 2.0f })
    {
        setFromHost (Dereverberation::erModeIndex, mode);
        setFromHost (Dereverberation::enableErCurveIndex, 1.0f);
        deliver();
        EXPECT_FALSE (ui->erEnableButton->isEnabled()) << mode;
        EXPECT_FALSE (ui->erEnableButton->getToggleState()) << mode;
        EXPECT_FALSE (ui->erCurveButton->isEnabled()) << mode;
        EXPECT_FALSE (ui->erCurveButton->getToggleState()) << mode;
        EXPECT_EQ (mode == 1.0f, ui->learnButton->getToggleState()) << mode;
    }

    fed.learn();
    setFromHost (Dereverberation::erModeIndex, 2.0f);
    deliver();
    EXPECT_TRUE (ui->erEnableButton->isEnabled());
    EXPECT_TRUE (ui->erEnableButton->getToggleState());
    EXPECT_TRUE (ui->erCurveButton->isEnabled());
    EXPECT_TRUE (ui->erCurveButton->getToggleState());
}

//==================================================================================================
TEST_F (NerovaUITest, EarlyReflectionHandleDragsSetTheirParametersWithClampingAndCursorText)
{
    fed.learn();
    setFromHost (Dereverberation::erModeIndex, 2.0f);
    setFromHost (Dereverberation::enableErCurveIndex, 1.0f);
    deliver();

    auto& editor = *ui->spectrumCurveEditor;
    ASSERT_TRUE (editor.handles.contains (NerovaUI::erGainHandleId));
    ASSERT_TRUE (hasCurve (editor, NerovaUI::erCurveId));

    auto const w = (float) editor.getWidth();
    auto const h = (float) editor.getHeight();
    auto const yOf = [&] (float normalised) { return pixelOf (editor, 0.0f, normalised).y; };
    auto const xOf = [&] (float normalised) { return pixelOf (editor, normalised, 0.0f).x; };
    auto const frequencyAt = [&] (float x) { return 20.0f * std::pow (10.0f, std::log10 (24000.0f / 20.0f) * x); };

    struct Row
    {
        std::string name;
        int handle;
        juce::Point<float> to;
        int parameter;
        float expected;
        juce::String text;
    };

    std::vector<Row> const rows {
        // Gain: y 0.25 of -8 ... 8 dB is -4 dB; dragged sideways it stays on the right edge.
        { "gain", NerovaUI::erGainHandleId, { w * 0.3f, yOf (0.25f) }, 23, -4.0f, "-4.0 dB" },
        // Just below 0 dB (-0.02 dB) the text has no minus sign.
        { "gain just below 0 dB", NerovaUI::erGainHandleId, { w * 0.5f, yOf (0.49875f) }, 23, -0.02f, "0.0 dB" },
        // Above 0 dB the parameter clamps, and the text shows the clamped value.
        { "gain clamped", NerovaUI::erGainHandleId, { w * 0.5f, yOf (0.9f) }, 23, 0.0f, "0.0 dB" },
        { "low cut", NerovaUI::erLowCutHandleId, { xOf (0.3f), h * 0.5f }, 24, frequencyAt (0.3f), {} },
        { "low cut clamped", NerovaUI::erLowCutHandleId, { xOf (0.8f), h * 0.5f }, 24, 1600.0f, "1600.0 Hz" },
        { "high cut", NerovaUI::erHighCutHandleId, { xOf (0.9f), h * 0.5f }, 25, frequencyAt (0.9f), {} },
        { "high cut clamped", NerovaUI::erHighCutHandleId, { xOf (0.2f), h * 0.2f }, 25, 2000.0f, "2000.0 Hz" },
    };

    for (auto const& row : rows)
    {
        Recorder recorder (*fed);
        auto const undoBefore = undoCount();
        dragHandle (editor, row.handle, row.to);

        EXPECT_NEAR (row.expected, value (row.parameter), std::abs (row.expected) * 0.01f + 0.06f) << row.name;
        auto const text = row.text.isNotEmpty() ? row.text
                                                : juce::String (value (row.parameter), 1) + (row.parameter == 23 ? " dB" : " Hz");
        EXPECT_EQ (text, editor.cursorText) << row.name;
        EXPECT_EQ (undoBefore + 1, undoCount()) << row.name;

        // One gesture around the writes.
        ASSERT_GE (recorder.events.size(), 3u) << row.name;
        EXPECT_EQ ('s', recorder.events.front().kind);
        EXPECT_EQ (row.parameter, recorder.events.front().index);
        EXPECT_EQ ('e', recorder.events.back().kind);
        EXPECT_EQ (row.parameter, recorder.events.back().index);

        // The handle keeps to its edge, and the refresh puts it on the clamped value.
        deliver();
        auto const handle = editor.handles[row.handle];
        if (row.handle == NerovaUI::erGainHandleId)
        {
            EXPECT_EQ (1.0f, handle.x) << row.name;
            EXPECT_NEAR ((value (23) + 8.0f) / 16.0f, handle.y, 1e-4f) << row.name;
        }
        else
        {
            EXPECT_EQ (1.0f, handle.y) << row.name;
            EXPECT_NEAR (std::log10 (value (row.parameter) / 20.0f) / std::log10 (1200.0f), handle.x, 1e-4f) << row.name;
        }
    }
}

TEST_F (NerovaUITest, AHandleDragWithAnActiveBandAlsoBracketsThatBandsGestures)
{
    fed.learn();
    setFromHost (Dereverberation::erModeIndex, 2.0f);
    setFromHost (Dereverberation::enableErCurveIndex, 1.0f);
    setFromHost (Dereverberation::enableEmphasisIndex, 1.0f);
    deliver();

    auto& editor = *ui->spectrumCurveEditor;
    ASSERT_EQ (0, editor.activeBand);   // the first band set becomes the active one

    Recorder recorder (*fed);
    dragHandle (editor, NerovaUI::erGainHandleId, pixelOf (editor, 1.0f, 0.3f));

    auto const text = recorder.describe();
    EXPECT_EQ (0u, text.find ("s5 s6 s7 s23 v23")) << text;
    EXPECT_NE (std::string::npos, text.find ("e23 e5 e6 e7")) << text;
}

TEST_F (NerovaUITest, DraggingABandHandleSetsItsParametersInsideOneGesture)
{
    setFromHost (Dereverberation::enableEmphasisIndex, 1.0f);
    deliver();
    auto& editor = *ui->spectrumCurveEditor;
    ASSERT_TRUE (editor.handles.contains (1));

    // The low mid band to 1 kHz and +4 dB: x and y of the equaliser's own mapping.
    auto const x = std::log10 (1000.0f / 20.0f) / std::log10 (24000.0f / 20.0f);
    auto const y = (4.0f + 8.0f) / 16.0f;
    Recorder recorder (*fed);
    auto const undoBefore = undoCount();
    dragHandle (editor, 1, pixelOf (editor, x, y));

    EXPECT_NEAR (1000.0f, value (Dereverberation::lowMidFrequencyIndex), 15.0f);
    EXPECT_NEAR (4.0f, value (Dereverberation::lowMidGainIndex), 0.1f);
    EXPECT_EQ (1, editor.activeBand);
    EXPECT_EQ (undoBefore + 1, undoCount());

    auto const text = recorder.describe();
    EXPECT_EQ (0u, text.find ("s8 s9 s10 ")) << text;
    EXPECT_EQ (text.size() - std::string (" e8 e9 e10").size(), text.rfind (" e8 e9 e10")) << text;
    for (auto const& event : recorder.events)
        EXPECT_TRUE (event.index >= 8 && event.index <= 10) << text;
}

TEST_F (NerovaUITest, TheHighCutHandleStaysReachableAboveTheDisplaysTop)
{
    // At 32 kHz the display ends at 16 kHz, far below a high cut of 24 kHz: drawn at its
    // frequency the handle would lie beyond the right edge, out of the mouse's reach.
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    velmo::audio::AudioFormat const format (32000.0, { velmo::audio::SpeakerId::left, velmo::audio::SpeakerId::right });
    processor->setFormat (format, format);
    processor->loadEarlyReflectionMagnitudes (Signal32 (2, processor->getLongFrameSize() / 2 + 1, 1.2f));
    processor->setParameterValue (Dereverberation::erModeIndex, 2.0f, nullptr, false);
    processor->setParameterValue (Dereverberation::enableErCurveIndex, 1.0f, nullptr, false);
    processor->setParameterValue (Dereverberation::erHighCutIndex, 24000.0f, nullptr, false);

    NerovaUI editor (processor.get());
    auto& curves = *editor.spectrumCurveEditor;
    ASSERT_TRUE (curves.handles.contains (NerovaUI::erHighCutHandleId));
    auto const handle = curves.handles[NerovaUI::erHighCutHandleId];
    EXPECT_EQ (1.0f, handle.x);

    // A press just inside the right edge finds it; pressing and releasing it leaves the frequency
    // alone (the handle stands for more than the display shows), a drag from there lowers it.
    juce::Point<int> const point (curves.getWidth() - 4, (int) pixelOf (curves, 1.0f, 1.0f).y + 4);
    EXPECT_EQ (NerovaUI::erHighCutHandleId, curves.getHandleFromPoint (point));

    auto const press = point.toFloat();
    curves.mouseDown (dragEvent (curves, press, press));
    curves.mouseUp (dragEvent (curves, press, press, juce::ModifierKeys()));
    EXPECT_EQ (24000.0f, processor->getParameterValue (Dereverberation::erHighCutIndex));
    EXPECT_EQ (juce::String ("24000.0 Hz"), curves.cursorText);

    dragHandle (curves, NerovaUI::erHighCutHandleId, pixelOf (curves, 0.9f, 0.5f));
    auto const expected = 20.0f * std::pow (10.0f, std::log10 (16000.0f / 20.0f) * 0.9f);
    EXPECT_NEAR (expected, processor->getParameterValue (Dereverberation::erHighCutIndex), expected * 0.01f);
}

//==================================================================================================
TEST_F (NerovaUITest, BandEditsAreClampedToTheirParametersAndResetsFollowTheBand)
{
    setFromHost (Dereverberation::enableEmphasisIndex, 1.0f);
    deliver();
    auto& editor = *ui->spectrumCurveEditor;

    float minimum = 0, maximum = 0;

    // A proposal beyond every range is clamped, and the peak bands keep their slope.
    EqualizerCurveEditor::BandDefinition wild;
    wild.type = 1;
    wild.frequency = 1.0e6f;
    wild.gain = -100.0f;
    wild.bandwidth = 50.0f;
    wild.slope = 1000.0f;
    ui->bandDefinitionChanged (&editor, 1, wild);

    fed->getParameterRange (Dereverberation::lowShelfFrequencyIndex, minimum, maximum);
    EXPECT_EQ (maximum, wild.frequency);
    EXPECT_EQ (-8.0f, wild.gain);
    fed->getParameterRange (Dereverberation::lowMidBandwidthIndex, minimum, maximum);
    EXPECT_EQ (maximum, wild.bandwidth);
    EXPECT_EQ (12.0f, wild.slope);
    EXPECT_EQ (-8.0f, value (Dereverberation::lowMidGainIndex));
    EXPECT_EQ (wild.bandwidth, value (Dereverberation::lowMidBandwidthIndex));

    // Band 3 writes frequency, gain and slope; its slope is clamped to the slope range.
    EqualizerCurveEditor::BandDefinition shelf;
    shelf.type = 2;
    shelf.frequency = 5000.0f;
    shelf.gain = 3.0f;
    shelf.slope = 1.0e9f;
    ui->bandDefinitionChanged (&editor, 3, shelf);
    fed->getParameterRange (Dereverberation::lowShelfSlopeIndex, minimum, maximum);
    EXPECT_EQ (maximum, value (Dereverberation::highShelfSlopeIndex));
    EXPECT_EQ (3.0f, value (Dereverberation::highShelfGainIndex));

    // An unknown band writes nothing.
    Recorder recorder (*fed);
    ui->bandDefinitionChanged (&editor, 7, shelf);
    ui->bandGestureChange (true, &editor, 7);
    EXPECT_TRUE (recorder.events.empty());

    // resetBand(5) resets nothing; resetBand(-1) all twelve, each as a gesture of its own.
    ui->resetBand (&editor, 5);
    EXPECT_TRUE (recorder.events.empty());
    ui->resetBand (&editor, -1);
    for (int index = 5; index <= 16; ++index)
        EXPECT_EQ (fed->getParameterDescription (index).defaultValue, value (index)) << index;
}

TEST_F (NerovaUITest, EmphasisBandsShowOnlyWhileTheEqualiserIsOnOutsideLearning)
{
    auto& editor = *ui->spectrumCurveEditor;
    EXPECT_EQ (0, editor.bands.size());
    EXPECT_EQ (-1, editor.activeBand);

    setFromHost (Dereverberation::enableEmphasisIndex, 1.0f);
    deliver();
    ASSERT_EQ (4, editor.bands.size());

    struct Row
    {
        int band;
        int type;
        juce::Colour colour;
        int frequencyIndex;
    };
    for (auto const& row : { Row { 0, 0, juce::Colours::red, 5 }, Row { 1, 1, juce::Colours::green, 8 },
                             Row { 2, 1, juce::Colours::blue, 11 }, Row { 3, 2, juce::Colours::violet, 14 } })
    {
        auto const band = editor.bands[row.band];
        EXPECT_EQ (row.type, band.type) << row.band;
        EXPECT_EQ (row.colour, band.colour) << row.band;
        EXPECT_EQ (value (row.frequencyIndex), band.frequency) << row.band;
        EXPECT_EQ (value (row.frequencyIndex + 1), band.gain) << row.band;
        EXPECT_EQ (row.type == 1, band.slopeHandlesHidden) << row.band;
        ASSERT_TRUE (editor.handles.contains (row.band)) << row.band;
    }
    EXPECT_TRUE (hasCurve (editor, 4100));

    // Learning hides them, as does switching the equaliser off.
    for (auto const& change : { std::pair<int, float> (Dereverberation::erModeIndex, 1.0f),
                                std::pair<int, float> (Dereverberation::enableEmphasisIndex, 0.0f) })
    {
        setFromHost (Dereverberation::enableEmphasisIndex, 1.0f);
        setFromHost (Dereverberation::erModeIndex, 0.0f);
        deliver();
        ASSERT_EQ (4, editor.bands.size());

        setFromHost (change.first, change.second);
        deliver();
        EXPECT_EQ (0, editor.bands.size());
        EXPECT_EQ (-1, editor.activeBand);
        for (int id = 0; id < 4; ++id)
            EXPECT_FALSE (editor.handles.contains (id));
        for (int id = 4096; id <= 4100; ++id)
            EXPECT_FALSE (hasCurve (editor, id)) << id;
    }
}

//==================================================================================================
TEST_F (NerovaUITest, TheSpectraAreDrawnOnTheLevelAxissRange)
{
    fed.feed (1.0);
    ui->timerCallback();

    auto& editor = *ui->spectrumCurveEditor;
    EXPECT_EQ (juce::String ("Spectral level (dB)"), ui->spectrumAxis->getTitle());
    EXPECT_EQ (-80.0, ui->spectrumAxis->getRangeStart());
    EXPECT_EQ (0.0, ui->spectrumAxis->getRangeEnd());

    // The same magnitudes drawn by a plain equaliser editor of the same size on -80 ... 0 dB give
    // the editor's curves point for point; on the editor's own -90 ... 0 dB they would not.
    struct Row
    {
        int id;
        Signal32 magnitudes;
    };
    for (auto const& row : { Row { NerovaUI::inputCurveId, fed->getInputMagnitudes() },
                             Row { NerovaUI::outputCurveId, fed->getOutputMagnitudes() },
                             Row { NerovaUI::reverbCurveId, fed->getReverbMagnitudes() } })
    {
        ASSERT_FALSE (row.magnitudes.isEmpty());
        EqualizerCurveEditor reference;
        reference.setSize (editor.getWidth(), editor.getHeight());
        reference.setFrequencyRange (editor.frequencyRange);
        reference.setMagnitudesCurve (9, row.magnitudes, { -80.0f, 0.0f }, 48000.0, juce::Colours::black, juce::Colours::black, 0.0f);

        auto const expected = curvePoints (reference, 9);
        auto const actual = curvePoints (editor, row.id);
        ASSERT_EQ (expected.size(), actual.size()) << row.id;
        ASSERT_GT (actual.size(), 100);
        for (int i = 0; i < actual.size(); ++i)
        {
            ASSERT_EQ (expected[i].x, actual[i].x) << row.id << ", point " << i;
            ASSERT_EQ (expected[i].y, actual[i].y) << row.id << ", point " << i;
        }
    }
}

TEST_F (NerovaUITest, BeforeTheFirstFrameThereAreNoSpectra)
{
    velmo::test::FedProcessor fresh;
    NerovaUI editor (fresh.get());
    editor.timerCallback();
    for (auto const id : { 0, 1, 2 })
        EXPECT_FALSE (hasCurve (*editor.spectrumCurveEditor, id)) << id;
}

TEST_F (NerovaUITest, TheLearningViewShowsNoStaleReverberationCurve)
{
    fed.feed (1.0);
    ui->timerCallback();
    auto& editor = *ui->spectrumCurveEditor;
    ASSERT_TRUE (hasCurve (editor, NerovaUI::reverbCurveId));

    // Learning starts with nothing learned: the spectra go, the reverberation curve too.
    velmo::test::click (*ui->learnButton, { 10.0f, 10.0f });
    ASSERT_EQ (1.0f, value (Dereverberation::erModeIndex));
    ASSERT_TRUE (fed->getEarlyReflectionMagnitudes().isEmpty());
    ui->timerCallback();

    for (auto const id : { 0, 1, 2 })
        EXPECT_FALSE (hasCurve (editor, id)) << id;
    EXPECT_EQ (juce::String ("Amplitude (dB)"), ui->spectrumAxis->getTitle());
}

TEST_F (NerovaUITest, TheLearningViewsAxesSpanTheEnvelopeAndTheEstimate)
{
    setFromHost (Dereverberation::erModeIndex, 1.0f);
    deliver();

    EXPECT_EQ (-48.0, ui->spectrumAxis->getRangeStart());
    EXPECT_EQ (0.0, ui->spectrumAxis->getRangeEnd());
    EXPECT_EQ (juce::String ("Amplitude (dB)"), ui->spectrumAxis->getTitle());
    EXPECT_FALSE (ui->emphasisAxis->isVisible());
    EXPECT_EQ (0.0, ui->horizontalAxis->getRangeStart());
    EXPECT_NEAR (85.33, ui->horizontalAxis->getRangeEnd(), 0.01);   // 4096 samples at 48 kHz
    EXPECT_EQ (juce::String ("Time (ms)"), ui->horizontalAxis->getTitle());

    // The grid is the axes' markers.
    auto& editor = *ui->spectrumCurveEditor;
    EXPECT_FALSE (editor.automaticGrid);
    EXPECT_EQ (ui->spectrumAxis->getCurrentMarkerPositions(), editor.yGrid);
    EXPECT_EQ (ui->horizontalAxis->getCurrentMarkerPositions(), editor.xGrid);

    // Back to the spectrum view: level and frequency axes, the equaliser's grid at once.
    setFromHost (Dereverberation::erModeIndex, 0.0f);
    deliver();
    EXPECT_EQ (-80.0, ui->spectrumAxis->getRangeStart());
    EXPECT_TRUE (ui->emphasisAxis->isVisible());
    EXPECT_EQ (20.0, ui->horizontalAxis->getRangeStart());
    EXPECT_EQ (24000.0, ui->horizontalAxis->getRangeEnd());
    EXPECT_EQ (juce::String ("Frequency (Hz)"), ui->horizontalAxis->getTitle());
    EXPECT_TRUE (editor.automaticGrid);
    EXPECT_FALSE (editor.xGrid.empty());
}

TEST_F (NerovaUITest, TheLearningEnvelopeHasOneColumnPerPixel)
{
    fed.learn();
    ASSERT_FALSE (fed->getEarlyReflectionMagnitudes().isEmpty());

    // Column i is the peak of samples i n / W to i n / W + L - 1 (cut at n), L = n / W + 1,
    // over both channels, in dB on the 48 dB span. At the editor's width (604 columns) L = 7; at
    // 1000 pixels (888 columns) L = 5.
    for (auto const width : { 716, 1000 })
    {
        ui->setSize (width, 448);
        ui->timerCallback();

        auto const response = fed->getImpulseResponseEstimate (false);
        auto const n = response.getNumOfSamples();
        ASSERT_EQ (4096, n);
        auto const columns = ui->spectrumCurveEditor->getWidth();
        ASSERT_EQ (width - 112, columns);

        auto const points = curvePoints (*ui->spectrumCurveEditor, NerovaUI::reverbCurveId);
        ASSERT_EQ (columns, points.size());

        auto const length = n / columns + 1;
        EXPECT_EQ (width == 716 ? 7 : 5, length);

        for (int i = 0; i < columns; ++i)
        {
            auto const start = (int) ((long long) i * n / columns);
            double peak = 0.0;
            for (int c = 0; c < response.getNumOfChannels(); ++c)
                for (int k = start; k < std::min (start + length, n); ++k)
                    peak = std::max (peak, (double) std::abs (response.getReadPointer (c)[k]));

            auto const expected = (20.0 * std::log10 (peak) + 48.0) / 48.0;
            ASSERT_NEAR (expected, points[i].y, 1e-4) << "column " << i << " of " << columns;
            ASSERT_NEAR ((float) i / (float) (columns - 1), points[i].x, 1e-6f);
        }
    }

    // The spectra are gone while learning.
    EXPECT_FALSE (hasCurve (*ui->spectrumCurveEditor, NerovaUI::inputCurveId));
    EXPECT_FALSE (hasCurve (*ui->spectrumCurveEditor, NerovaUI::outputCurveId));
}

//==================================================================================================
TEST_F (NerovaUITest, FrequencyRangeFollowsTheSampleRate)
{
    EXPECT_EQ (24000.0f, ui->frequencyRange.end);
    EXPECT_EQ (24000.0f, ui->spectrumCurveEditor->frequencyRange.end);

    velmo::audio::AudioFormat const format (44100.0, { velmo::audio::SpeakerId::left, velmo::audio::SpeakerId::right });
    fed->setFormat (format, format);
    deliver();
    EXPECT_EQ (20.0f, ui->frequencyRange.start);
    EXPECT_EQ (22050.0f, ui->frequencyRange.end);
    EXPECT_EQ (22050.0f, ui->spectrumCurveEditor->frequencyRange.end);
    EXPECT_EQ (22050.0, ui->horizontalAxis->getRangeEnd());

    // With no format yet the rate counts as 48 kHz.
    auto processor = std::make_shared<velmo::audio::NerovaProcessor>();
    NerovaUI editor (processor.get());
    EXPECT_EQ (24000.0f, editor.frequencyRange.end);
}

TEST_F (NerovaUITest, EditorClosesWhileChangesArePendingAndAudioRuns)
{
    std::atomic<bool> running { true };
    std::thread audio ([this, &running]
    {
        velmo::test::FedProcessor* feeder = &fed;
        while (running.load())
            feeder->feed (0.05);
    });

    for (int round = 0; round < 5; ++round)
    {
        auto editor = std::make_unique<NerovaUI> (fed.get());
        setFromHost (Dereverberation::erModeIndex, (float) (round % 3));
        setFromHost (Dereverberation::enableEmphasisIndex, (float) (round % 2));
        velmo::test::pumpMessages (50);
        editor->timerCallback();
        setFromHost (Dereverberation::reverbTimeIndex, 1.0f + (float) round);
        editor.reset();
    }
    velmo::test::pumpMessages (50);

    running = false;
    audio.join();
}

//==================================================================================================
// Pictures: each view painted from the real engine and written as a PNG, with the checks that can
// be made on the image; the pictures themselves are looked at.

namespace
{
/** The y pixel of an axis marker (left or right axis), in the axis' coordinates. */
float tickY (Axis const& axis, float position)
{
    auto const h = (float) axis.getHeight();
    auto const m = (float) axis.margin;
    return h - position * (h - 2.0f * m) - m;
}

/** The x pixel of a bottom axis' marker, in the axis' coordinates. */
float tickX (Axis const& axis, float position)
{
    auto const w = (float) axis.getWidth();
    auto const m = (float) axis.margin;
    return position * (w - 2.0f * m) + m;
}

/** Every marker of the axes has a grid line of the curve editor within a pixel. */
void expectGridOnTicks (NerovaUI& ui)
{
    auto& editor = *ui.spectrumCurveEditor;
    for (auto const position : ui.spectrumAxis->getCurrentMarkerPositions())
    {
        auto const tick = tickY (*ui.spectrumAxis, position) + (float) ui.spectrumAxis->getY();
        bool found = false;
        for (auto const line : editor.yGrid)
            found = found || std::abs (pixelOf (editor, 0.0f, line).y + (float) editor.getY() - tick) <= 1.0f;
        if (position > 0.001f && position < 0.999f)   // the ends meet the outline, not a grid line
        {
            EXPECT_TRUE (found) << "level tick at " << position;
        }
    }

    auto const horizontal = ui.horizontalAxis->getCurrentMarkerPositions();
    ASSERT_FALSE (horizontal.empty());
    for (auto const position : horizontal)
    {
        auto const tick = tickX (*ui.horizontalAxis, position) + (float) ui.horizontalAxis->getX();
        bool found = false;
        for (auto const line : editor.xGrid)
            found = found || std::abs (pixelOf (editor, line, 0.0f).x + (float) editor.getX() - tick) <= 1.0f;
        if (position > 0.001f && position < 0.999f)
        {
            EXPECT_TRUE (found) << "frequency or time tick at " << position;
        }
    }
}

/** No label or button text is wider or taller than its component. */
void expectNoClippedText (NerovaUI& ui)
{
    for (auto* child : ui.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            auto const font = label->getFont();
            auto lines = juce::StringArray::fromLines (label->getText());
            for (auto const& line : lines)
                EXPECT_LE (font.getStringWidthFloat (line), (float) label->getWidth() - 2.0f * label->getBorderSize().getLeft() + 0.5f)
                    << label->getName() << ": " << line;
            EXPECT_LE (font.getHeight() * (float) lines.size(), (float) label->getHeight() + 0.5f) << label->getName();
        }
    }

    // Axis titles fit along their axes (axes write in a 12-pixel plain font).
    juce::Font const axisFont (12.0f, juce::Font::plain);
    for (auto* axis : { ui.spectrumAxis.get(), ui.emphasisAxis.get() })
        EXPECT_LE (axisFont.getStringWidthFloat (axis->getTitle()), (float) axis->getHeight()) << axis->getName();
    EXPECT_LE (axisFont.getStringWidthFloat (ui.horizontalAxis->getTitle()), (float) ui.horizontalAxis->getWidth());
}

/** The legend swatches sit right before their labels, centred on the labels' text line. */
void expectLegendAligned (NerovaUI& ui, juce::Image const& image)
{
    auto const h = ui.getHeight();
    struct Row
    {
        juce::Rectangle<int> swatch;
        juce::Label* label;
        juce::Colour colour;
    };
    for (auto const& row : { Row { { 456, h - 172, 12, 12 }, ui.inputLegendLabel.get(), juce::Colour (0xffbbac60) },
                             Row { { 524, h - 172, 12, 12 }, ui.outputLegendLabel.get(), juce::Colour (0x80a0a0a0) },
                             Row { { 604, h - 168, 12, 2 }, ui.reverbLegendLabel.get(), juce::Colour (0xffeeac18) } })
    {
        EXPECT_EQ (row.label->getX(), row.swatch.getRight()) << row.label->getName();
        EXPECT_LE (std::abs (row.label->getBounds().toFloat().getCentreY() - row.swatch.toFloat().getCentreY()), 1.0f)
            << row.label->getName();

        // The swatch is painted: opaque ones exactly, the half-transparent one over the background.
        auto const pixel = image.getPixelAt (row.swatch.getCentreX(), row.swatch.getY());
        if (row.colour.isOpaque())
            EXPECT_TRUE (velmo::test::colourNear (pixel, row.colour, 3)) << row.label->getName();
        else
            EXPECT_GT (pixel.getBrightness(), 0.3f) << row.label->getName();
    }
}
} // namespace

TEST_F (NerovaUITest, PictureDefaultView)
{
    fed.feed (2.05);   // into a burst
    ui->timerCallback();
    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_default");

    expectGridOnTicks (*ui);
    expectNoClippedText (*ui);
    expectLegendAligned (*ui, image);

    // The spectra are drawn: the input fill's colour appears inside the display.
    auto const display = ui->spectrumCurveEditor->getBounds();
    EXPECT_GT (velmo::test::countPixels (image, display, [] (juce::Colour c)
                                         { return c.getRed() > c.getBlue() + 20 && c.getGreen() > c.getBlue() + 10; }),
               1000);
}

TEST_F (NerovaUITest, PictureEmphasisBands)
{
    fed.feed (2.05);   // into a burst
    velmo::test::click (*ui->enableEmphasis, { 10.0f, 12.0f });
    ASSERT_EQ (1.0f, value (Dereverberation::enableEmphasisIndex));
    fed->setParameterValueAndNotifyAsGesture (Dereverberation::lowShelfGainIndex, 4.0f);
    fed->setParameterValueAndNotifyAsGesture (Dereverberation::highMidGainIndex, -5.0f);
    deliver();
    ui->timerCallback();

    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_emphasis");

    // Four band handles, each painted in its colour at its place.
    auto& editor = *ui->spectrumCurveEditor;
    for (auto const& [band, colour] : { std::pair<int, juce::Colour> (0, juce::Colours::red), { 1, juce::Colours::green },
                                        { 2, juce::Colours::blue }, { 3, juce::Colours::violet } })
    {
        ASSERT_TRUE (editor.handles.contains (band));
        auto const handle = editor.handles[band];
        auto const centre = pixelOf (editor, handle.x, handle.y) + editor.getPosition().toFloat();
        EXPECT_TRUE (velmo::test::colourNear (velmo::test::pixelAt (image, centre.x, centre.y), colour, 8)) << "band " << band;
    }
    expectGridOnTicks (*ui);
}

TEST_F (NerovaUITest, PictureEarlyReflectionCurveAfterLearning)
{
    fed.learn (2.0);
    deliver();
    velmo::test::click (*ui->learnButton, { 10.0f, 10.0f });   // learning -> enabled, curve kept
    ASSERT_EQ (2.0f, value (Dereverberation::erModeIndex));
    deliver();
    ASSERT_TRUE (ui->erCurveButton->isEnabled());
    velmo::test::click (*ui->erCurveButton, { 10.0f, 10.0f });
    ASSERT_EQ (1.0f, value (Dereverberation::enableErCurveIndex));
    fed->setParameterValueAndNotifyAsGesture (Dereverberation::erFilterGainIndex, -4.0f);
    fed.feed (1.0);
    deliver();
    ui->timerCallback();

    auto& editor = *ui->spectrumCurveEditor;
    ASSERT_TRUE (hasCurve (editor, NerovaUI::erCurveId));
    for (auto const id : { NerovaUI::erGainHandleId, NerovaUI::erLowCutHandleId, NerovaUI::erHighCutHandleId })
        EXPECT_TRUE (editor.handles.contains (id)) << id;

    // The response between the cuts sits at the filter gain: -4 dB on -8 ... 8 is 0.25.
    auto const points = curvePoints (editor, NerovaUI::erCurveId);
    ASSERT_EQ (editor.getWidth(), points.size());
    EXPECT_NEAR (0.25f, points[points.size() / 2].y, 0.02f);

    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_early_reflections");
    expectGridOnTicks (*ui);
}

TEST_F (NerovaUITest, PictureLearningView)
{
    fed.learn (2.0);
    deliver();
    ui->timerCallback();
    ASSERT_TRUE (hasCurve (*ui->spectrumCurveEditor, NerovaUI::reverbCurveId));

    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_learning");
    expectGridOnTicks (*ui);
    expectNoClippedText (*ui);
    EXPECT_TRUE (ui->learnButton->getToggleState());
}

TEST_F (NerovaUITest, PictureSearchOpen)
{
    fed.feed (1.0);
    ui->timerCallback();
    velmo::test::click (*ui->header->searchPresetButton, { 12.0f, 12.0f });
    ASSERT_NE (nullptr, ui->header->presetSearchResults);
    ui->header->presetSearchField->setText ("o", true);
    velmo::test::pumpMessages (20);   // the text editor tells its listeners asynchronously

    // "Small room", "Removed reverberation only", "Speech in a reverberant room" of the factory presets.
    EXPECT_EQ (3, ui->header->getNumRows());

    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_search");

    // The list lies over the display, below the header.
    EXPECT_EQ (32, ui->header->presetSearchResults->getY());
    EXPECT_TRUE (ui->header->presetSearchResults->isVisible());
}

TEST_F (NerovaUITest, PictureResizedTo1000By600)
{
    fed.feed (2.05);   // into a burst
    setFromHost (Dereverberation::enableEmphasisIndex, 1.0f);
    deliver();
    ui->setSize (1000, 600);
    ui->timerCallback();

    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_1000x600");
    ASSERT_EQ (1000, image.getWidth());
    ASSERT_EQ (600, image.getHeight());

    expectGridOnTicks (*ui);
    expectNoClippedText (*ui);
    expectLegendAligned (*ui, image);
    EXPECT_EQ (888, ui->spectrumCurveEditor->getWidth());
    EXPECT_EQ (328, ui->spectrumCurveEditor->getHeight());
}

//==================================================================================================
// Seen on screen: the frequency axis' title and the legend, the learning view's legend, level
// labels and Learn tooltip, the focus ring after clicks, and the main menu at the right edge.

namespace
{
/** The legend's block in editor pixels: the first swatch to the end of the last label. */
juce::Rectangle<int> legendBlock (NerovaUI& ui)
{
    auto const h = ui.getHeight();
    return juce::Rectangle<int> (456, h - 172, 12, 12).getUnion (ui.reverbLegendLabel->getBounds())
                                                      .getUnion (ui.inputLegendLabel->getBounds());
}

/** The frequency axis' title in editor pixels. */
juce::Rectangle<int> frequencyTitle (NerovaUI& ui)
{
    return ui.horizontalAxis->getTitleBounds() + ui.horizontalAxis->getPosition();
}
} // namespace

TEST_F (NerovaUITest, TheFrequencyTitleNeverHeadsTheLegend)
{
    // The title's line ends a few pixels above the legend's, so a title whose columns reach into
    // the legend's reads as its heading: from about 830 pixels up to about 1500 the centred title
    // would. Each width also keeps the whole title on its axis.
    for (auto const width : { 716, 800, 832, 900, 1016, 1100, 1160, 1180, 1300, 1500, 1600, 2000 })
    {
        ui->setSize (width, 448);
        auto const title = frequencyTitle (*ui);
        auto const legend = legendBlock (*ui);
        auto const axis = ui->horizontalAxis->getBounds();

        ASSERT_FALSE (title.isEmpty()) << width;
        EXPECT_LE (legend.getY() - title.getBottom(), 6) << "the title shares the legend's neighbourhood at " << width;
        EXPECT_FALSE (title.getHorizontalRange().intersects (legend.getHorizontalRange().expanded (4)))
            << "at " << width << " the title spans " << title.getX() << " to " << title.getRight();
        EXPECT_TRUE (axis.contains (title)) << width;

        // Where the legend is not in the way the title stays centred on its axis.
        if (width == 716 || width >= 1600)
        {
            EXPECT_LE (std::abs (title.getCentreX() - axis.getCentreX()), 1) << width;
        }
    }

    // A picture at 1016 pixels, a width at which the title's text must still be painted inside its box.
    fed.feed (2.05);
    ui->setSize (1016, 448);
    ui->timerCallback();
    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_1016x448");
    auto const textColour = ui->horizontalAxis->findColour (Axis::textColourId);
    EXPECT_GT (velmo::test::countPixels (image, frequencyTitle (*ui),
                                         [&] (juce::Colour c) { return velmo::test::coloursMatch (c, textColour, 40); }),
               20);
    expectLegendAligned (*ui, image);
    expectNoClippedText (*ui);
}

TEST_F (NerovaUITest, TheLearningViewShowsOnlyWhatItDraws)
{
    auto const stopText = juce::String ("Click to stop the early reflections estimation and use the learned filter");
    auto const startText = juce::String ("Click to start the early reflections estimation");
    EXPECT_EQ (startText, ui->learnButton->getTooltip());

    fed.learn (2.0);
    deliver();
    ui->timerCallback();
    ASSERT_TRUE (ui->learnButton->getToggleState());

    // No spectrum is drawn, so no legend names one: labels and swatches are gone.
    for (auto* label : { ui->inputLegendLabel.get(), ui->outputLegendLabel.get(), ui->reverbLegendLabel.get() })
        EXPECT_FALSE (label->isVisible()) << label->getName();
    auto const image = paintEditor();
    velmo::test::writePng (image, "nerova_ui_learning_legend");
    auto const h = ui->getHeight();
    EXPECT_FALSE (velmo::test::coloursMatch (image.getPixelAt (462, h - 166), juce::Colour (0xffbbac60), 20));
    EXPECT_FALSE (velmo::test::coloursMatch (image.getPixelAt (610, h - 167), juce::Colour (0xffeeac18), 20));

    // The level axis labels its whole span, the -48 dB bottom included, and the grid follows it.
    juce::StringArray labels;
    std::vector<float> positions;
    for (auto const& marker : ui->spectrumAxis->getMarkers())
    {
        labels.add (marker.label);
        positions.push_back (marker.position);
    }
    EXPECT_EQ (juce::StringArray ({ "-48", "-42", "-36", "-30", "-24", "-18", "-12", "-6", "0" }), labels);
    ASSERT_FALSE (positions.empty());
    EXPECT_FLOAT_EQ (0.0f, positions.front());
    EXPECT_FLOAT_EQ (1.0f, positions.back());
    EXPECT_EQ (positions, ui->spectrumCurveEditor->yGrid);

    // Learn says what a click does now: it stops the learning.
    EXPECT_EQ (stopText, ui->learnButton->getTooltip());

    // A click stops it: the spectrum view's legend, level labels and tooltip are back.
    velmo::test::click (*ui->learnButton, { 10.0f, 10.0f });
    ASSERT_EQ (2.0f, value (Dereverberation::erModeIndex));
    for (auto* label : { ui->inputLegendLabel.get(), ui->outputLegendLabel.get(), ui->reverbLegendLabel.get() })
        EXPECT_TRUE (label->isVisible()) << label->getName();
    EXPECT_EQ (juce::String ("-80"), ui->spectrumAxis->getMarkers().front().label);
    EXPECT_EQ (startText, ui->learnButton->getTooltip());
    expectLegendAligned (*ui, paintEditor());
}

namespace
{
/** The editor in a window of its own, clicked and typed at through the window's peer, as a user
    would: JUCE then hands the keyboard focus around as it does on screen. */
class NerovaUIWindowTest : public NerovaUITest
{
protected:
    void SetUp() override
    {
        NerovaUITest::SetUp();
        window = std::make_unique<velmo::test::HeadlessWindow> (ui->getWidth(), ui->getHeight());
        window->addChild (*ui, ui->getBounds().withZeroOrigin());
    }

    void TearDown() override
    {
        if (ui != nullptr && window != nullptr)
            window->removeChildComponent (ui.get());
        window.reset();
        NerovaUITest::TearDown();
    }

    void clickOn (juce::Component& component)
    {
        auto const position = window->getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
        auto* peer = window->getPeer();
        auto const now = juce::Time::currentTimeMillis() + 1000 * ++clicks;   // never a double-click
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 50);
        window->moveMouseAway();   // no hover shading in the pictures compared below
        velmo::test::pumpMessages (10);
    }

    void press (juce::KeyPress const& key)
    {
        window->getPeer()->handleKeyPress (key);
        velmo::test::pumpMessages (10);
    }

    /** Checks that the focused component shows no focus ring until a key is pressed, and then
        shows one along its edges; writes both pictures when given a name. */
    void expectRingOnlyAfterAKey (juce::Component& focused, juce::String const& pictureName = {});

    std::unique_ptr<velmo::test::HeadlessWindow> window;
    int clicks = 0;
};

/** Pixels in which two pictures of one size differ. */
int differingPixels (juce::Image const& a, juce::Image const& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! velmo::test::coloursMatch (a.getPixelAt (x, y), b.getPixelAt (x, y), 4))
                ++count;
    return count;
}
} // namespace

void NerovaUIWindowTest::expectRingOnlyAfterAKey (juce::Component& focused, juce::String const& pictureName)
{
    auto const before = velmo::test::paintComponent (focused, juce::Colours::black);

    // A key press shows that the keyboard is in use: the focus, unchanged, then shows its ring.
    // The two pictures differ only by the ring, so the first one had none.
    press (juce::KeyPress (juce::KeyPress::upKey));
    ASSERT_EQ (&focused, juce::Component::getCurrentlyFocusedComponent()) << focused.getName();
    auto const afterKey = velmo::test::paintComponent (focused, juce::Colours::black);
    EXPECT_GT (differingPixels (before, afterKey), 2 * (focused.getWidth() + focused.getHeight()))
        << focused.getName() << ": no ring after the key, or one already before it";

    if (pictureName.isNotEmpty())
    {
        velmo::test::writePng (before, pictureName + "_before_key");
        velmo::test::writePng (afterKey, pictureName + "_after_key");
    }

    // The ring lies along the edges, inside the bounds.
    auto const inner = focused.getLocalBounds().reduced (4);
    int innerDifferences = 0;
    for (int y = inner.getY(); y < inner.getBottom(); ++y)
        for (int x = inner.getX(); x < inner.getRight(); ++x)
            if (! velmo::test::coloursMatch (before.getPixelAt (x, y), afterKey.getPixelAt (x, y), 4))
                ++innerDifferences;
    EXPECT_EQ (0, innerDifferences) << focused.getName();
}

TEST_F (NerovaUIWindowTest, AClickLeavesNoFocusRingAndTheKeyboardShowsIt)
{
    velmo::test::RecordingDesktopServices desktop;   // the menu button's menu is only recorded
    velmo::DesktopServices::ScopedReplacement use (desktop);

    // Buttons that keep the focus after a click, and a knob, which takes no focus itself: a
    // click on it hands the focus to the editor's first button.
    int checked = 0;
    for (auto* target : std::initializer_list<juce::Component*> { ui->learnButton.get(), ui->header->menuButton.get(),
                                                                  ui->header->previousPresetButton.get(),
                                                                  ui->estimateButton.get(), ui->reverbTime.get() })
    {
        clickOn (*target);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            continue;   // nothing holds the focus, so nothing can show a ring

        ASSERT_TRUE (ui->isParentOf (focused)) << target->getName();
        ++checked;
        SCOPED_TRACE (target->getName().toStdString());
        expectRingOnlyAfterAKey (*focused);
    }
    EXPECT_EQ (5, checked) << "every click left some button focused";

    // Tab moves the focus on, and the next button it reaches shows its ring at once; the same
    // button focused by a click shows none.
    clickOn (*ui->header->undoButton);
    ASSERT_EQ (ui->header->undoButton.get(), juce::Component::getCurrentlyFocusedComponent());
    juce::Button* next = nullptr;
    for (int i = 0; i < 10 && next == nullptr; ++i)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey));
        next = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
    }
    ASSERT_NE (nullptr, next);
    ASSERT_NE (ui->header->undoButton.get(), next);
    auto const byKeyboard = velmo::test::paintComponent (*next, juce::Colours::black);
    clickOn (*next);
    ASSERT_EQ (next, juce::Component::getCurrentlyFocusedComponent());
    EXPECT_GT (differingPixels (byKeyboard, velmo::test::paintComponent (*next, juce::Colours::black)),
               2 * (next->getWidth() + next->getHeight()))
        << next->getName();
}

TEST_F (NerovaUIWindowTest, OkOnPreferencesLeavesNoFocusRingWhereTheFocusGoes)
{
    velmo::test::RecordingDesktopServices desktop;   // the main menu is answered here
    velmo::DesktopServices::ScopedReplacement use (desktop);

    clickOn (*ui->header->menuButton);
    ASSERT_FALSE (desktop.menus.empty());
    desktop.menus.back().choose (ProcessorHeaderComponent::preferencesMenuId);
    ASSERT_NE (nullptr, ui->preferencesPage);
    ASSERT_TRUE (ui->preferencesPage->isVisible());

    // The page hides itself with the focused OK button in it: JUCE hands the focus to the editor,
    // which passes it to its first button.
    clickOn (*ui->preferencesPage->okButton);
    ASSERT_FALSE (ui->preferencesPage->isVisible());
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (nullptr, focused);
    ASSERT_TRUE (ui->isParentOf (focused));
    velmo::test::writePng (paintEditor(), "nerova_ui_after_preferences_ok");
    expectRingOnlyAfterAKey (*focused, "focus_after_preferences_ok");
}

TEST_F (NerovaUIWindowTest, FocusThatTheProgramMovesAfterAClickShowsNoRing)
{
    velmo::test::RecordingDesktopServices desktop;
    velmo::DesktopServices::ScopedReplacement use (desktop);

    // After a preset is chosen from the menu, the focus is handed around by the program as a
    // closing menu window does: the preset name gets it back without a click on it.
    clickOn (*ui->header->currentPresetButton);
    ASSERT_FALSE (desktop.menus.empty());
    desktop.menus.back().choose (velmo::audio::ProcessorUI::firstPresetMenuId + 1);
    clickOn (*ui->header->menuButton);
    desktop.menus.back().choose (0);

    for (auto* target : std::initializer_list<juce::Component*> { ui->header->currentPresetButton.get(),
                                                                  ui->header->previousPresetButton.get(),
                                                                  ui->learnButton.get() })
    {
        SCOPED_TRACE (target->getName().toStdString());
        target->grabKeyboardFocus();
        ASSERT_TRUE (target->hasKeyboardFocus (false));
        expectRingOnlyAfterAKey (*target, target == ui->header->currentPresetButton.get() ? "focus_preset_name" : "");
        clickOn (*ui->estimateButton);   // the mouse again, for the next one
    }
}

TEST_F (NerovaUIWindowTest, ClosingThePresetSearchLeavesNoButtonFocused)
{
    clickOn (*ui->header->searchPresetButton);
    ASSERT_TRUE (ui->header->isSearchOpen());
    ASSERT_EQ (ui->header->presetSearchField.get(), juce::Component::getCurrentlyFocusedComponent());

    press (juce::KeyPress (juce::KeyPress::escapeKey));
    velmo::test::pumpMessages (20);
    ASSERT_FALSE (ui->header->isSearchOpen());

    // The hidden field does not pass its focus on to the bar's first button ("<").
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_EQ (nullptr, dynamic_cast<juce::Button*> (focused)) << (focused != nullptr ? focused->getName() : juce::String());
}
