#pragma once

#include "editor/Axis.h"
#include "editor/CurveEditor.h"
#include "editor/EqualizerCurveEditor.h"
#include "editor/LogarithmicValueMapping.h"
#include "editor/ProcessorHeaderComponent.h"
#include "editor/ProcessorParameterSlider.h"
#include "editor/Range.h"
#include "engine/NerovaProcessor.h"
#include "look/IconButton.h"
#include "look/ProcessorUI.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The product's editor: the header bar, four knobs and a slider bound to the engine's levels,
    reverb time and smoothing, the toggles for emphasis, dry, reverb and difference monitoring,
    the "A" button of the automatic reverb-time estimate, the three early-reflection buttons and
    the spectrum display: an equaliser curve editor between a level axis (left), an emphasis gain
    axis (right) and a frequency axis (bottom).

    The display has two views, chosen by "ER mode". In the spectrum view a 40 ms timer draws the
    engine's input, output and estimated-reverberation spectra on the level axis's range; the four
    emphasis bands (when "Enable emphasis filter" is on) and the early-reflection filter's
    response with its gain, low-cut and high-cut handles (when the curve is shown) are edited in
    place. While the early reflections are learned ("ER mode" "Estimate") the display becomes the
    learning view: the envelope of the learned impulse response in dB over time.

    Controls follow the processor through ProcessorUI: every parameter, settings or format change
    arrives on the message thread and refreshes all controls without writing anything back. The
    "A" button mirrors "Estimate reverb time" like every other control, so presets, undo and
    automation switch it too.

    Threading: message thread only. The engine's display data (spectra, learned curve, impulse
    response estimate) is read only through its accessors, which copy under the engine's display
    lock; the editor holds no engine lock while it computes or paints.
*/
class NerovaUI : public velmo::audio::ProcessorUI,
                 public juce::Timer,
                 public CurveEditor::Listener,
                 public EqualizerCurveEditor::Listener,
                 public ProcessorHeaderComponent::Listener,
                 public juce::Slider::Listener,
                 public juce::Button::Listener
{
public:
    /** Handle ids of the early-reflection filter controls in the curve editor. */
    enum HandleIds
    {
        erGainHandleId = 0x3000,    /**< "ER filter gain", at the right edge */
        erLowCutHandleId = 0x3001,  /**< "ER low cut frequency", at the top */
        erHighCutHandleId = 0x3002  /**< "ER high cut frequency", at the top */
    };

    /** Curve ids the editor writes into the curve editor. */
    enum CurveIds
    {
        inputCurveId = 0,           /**< the input spectrum */
        outputCurveId = 1,          /**< the output spectrum */
        reverbCurveId = 2,          /**< the estimated reverberation, or the learning envelope */
        erCurveId = 3               /**< the early-reflection filter's response */
    };

    /** Builds the editor for a processor that outlives it, 716 x 448 pixels, and starts the
        display timer. Message thread.
    */
    explicit NerovaUI (velmo::audio::NerovaProcessor* processor);

    /** Stops the timer, leaves the header's listeners and deletes the children. */
    ~NerovaUI() override;

    /** The product processor's editor factory: a new editor for the processor, owned by the caller. */
    static velmo::audio::ProcessorUI* create (velmo::audio::NerovaProcessor& processor);

    /** Installs create as the product processor's editor factory. Call at load time. */
    static void installAsEditorFactory() noexcept;

    //==============================================================================================
    /** Refreshes every control from the processor without writing back: the sliders, toggles and
        the "A" button, the early-reflection buttons (enabled only when a curve is learned), the
        frequency range, the axes and the curve editor.
    */
    void updateParameterControls() override;

    /** Sets up the axes and the curve editor's grid for the view of the current "ER mode". */
    void updateAxisSettings();

    /** Rebuilds the early-reflection handles and response and the emphasis bands from the
        parameters, then repaints the curve editor.
    */
    void updateCurveEditor();

    //==============================================================================================
    /** @internal */
    void paint (juce::Graphics& g) override;
    /** @internal */
    void resized() override;
    /** @internal Renews the display every 40 ms, and the reverb-time knob while the estimate runs. */
    void timerCallback() override;
    /** @internal The product adds no menu commands. */
    void menuCommand (int commandId) override;
    /** @internal Nothing: each slider stores its undo snapshot at the first change of a drag. */
    void sliderDragStarted (juce::Slider* slider) override;
    /** @internal */
    void handlePositionChanged (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    /** @internal */
    void handleDragStarted (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    /** @internal */
    void handleDragEnded (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    /** @internal */
    void bandGestureChange (bool starting, EqualizerCurveEditor* editor, int band) override;
    /** @internal */
    void bandDefinitionChanged (EqualizerCurveEditor* editor, int band,
                                EqualizerCurveEditor::BandDefinition& definition) override;
    /** @internal */
    void resetBand (EqualizerCurveEditor* editor, int band) override;
    /** @internal The sliders write their parameters themselves. */
    void sliderValueChanged (juce::Slider* slider) override;
    /** @internal */
    void buttonClicked (juce::Button* button) override;

    //==============================================================================================
    /** Slope in dB/oct. of the two peak bands of the emphasis equaliser. */
    float peakSlope = 12.0f;

    /** The displayed frequency range: 20 Hz to half the sample rate. */
    velmo::types::Range<float> frequencyRange { 20.0f, 24000.0f };

    /** The level axis of the spectrum view, in dB; the spectra are drawn on the same range. */
    velmo::types::Range<float> levelRange { -80.0f, 0.0f };

    /** The span in dB of the learning view's envelope (its axis shows -span to 0 dB). */
    float envelopeRange = 48.0f;

    /** Gain range of the emphasis bands and of the early-reflection gain handle ("Low shelf gain"). */
    float gainMin = -8.0f;
    float gainMax = 8.0f;

    // The children, in stacking order. Public so that hosts' tests and tools can reach them.
    std::unique_ptr<juce::GroupComponent> outputReverbGroup;
    std::unique_ptr<juce::GroupComponent> sourceReverbGroup;
    std::unique_ptr<ProcessorParameterSlider> outputDryLevel;
    std::unique_ptr<juce::Label> outputDryLevelLabel;
    std::unique_ptr<Axis> spectrumAxis;
    std::unique_ptr<Axis> horizontalAxis;
    std::unique_ptr<ProcessorParameterSlider> reverbTime;
    std::unique_ptr<juce::Label> reverbTimeLabel;
    std::unique_ptr<EqualizerCurveEditor> spectrumCurveEditor;
    std::unique_ptr<Axis> emphasisAxis;
    std::unique_ptr<juce::ToggleButton> enableEmphasis;
    std::unique_ptr<ProcessorParameterSlider> inputReverbLevel;
    std::unique_ptr<juce::Label> reverbLevelLabel;
    std::unique_ptr<ProcessorParameterSlider> outputReverbLevel;
    std::unique_ptr<juce::Label> outputReverbLevelLabel;
    std::unique_ptr<ProcessorParameterSlider> smoothing;
    std::unique_ptr<juce::Label> smoothingLabel;
    std::unique_ptr<juce::ToggleButton> enableDry;
    std::unique_ptr<juce::ToggleButton> enableReverb;
    std::unique_ptr<juce::ToggleButton> residualMode;
    std::unique_ptr<juce::Label> inputLegendLabel;
    std::unique_ptr<juce::Label> outputLegendLabel;
    std::unique_ptr<juce::Label> reverbLegendLabel;
    std::unique_ptr<juce::TextButton> estimateButton;
    std::unique_ptr<IconButton> learnButton;
    std::unique_ptr<IconButton> erEnableButton;
    std::unique_ptr<ProcessorHeaderComponent> header;
    std::unique_ptr<juce::Label> erLabel;
    std::unique_ptr<IconButton> erCurveButton;

private:
    int getErMode();
    void storeUndoState();
    void copyLearningGrid();
    void showLearningEnvelope();
    void updateLegend();

    velmo::audio::NerovaProcessor* nerova;
    bool constructed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NerovaUI)
};
