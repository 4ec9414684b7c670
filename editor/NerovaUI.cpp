/*
 * The Nerova processor's editor: it builds knobs, toggles, buttons, three axes and an equaliser
 * curve editor, ties them to the processor's parameters, and draws one of two views chosen by the
 * early-reflections mode parameter. The spectrum view has a logarithmic frequency axis, the input,
 * output and reverberation spectra, the four emphasis bands and, optionally, the early-reflections
 * filter's handles and curve. The learning view has a linear time axis and the peak envelope of
 * the impulse-response estimate. A 40 ms timer refreshes the drawn data. Clicks and handle drags
 * store an undo state, then write parameters inside open and close gesture brackets.
 */
#include "editor/NerovaUI.h"

#include "editor/Curve.h"
#include "framework/model/ProcessorParameter.h"
#include "framework/signal/VectorOperations.h"
#include "framework/state/ProcessorSettingsManager.h"
#include "look/FontAwesome.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <vector>

using velmo::audio::Dereverberation;
using velmo::audio::Signal32;

namespace
{
// The fixed layout in resized is measured against this size; controls below the display are placed
// from the bottom edge.
constexpr int editorWidth = 716;
constexpr int editorHeight = 448;
// Timer period of the display refresh: 40 ms gives 25 updates a second.
constexpr int displayPeriodMs = 40;

// Each band's three parameters are, in order, frequency, gain, and then bandwidth for a peak band
// or slope for a shelf or cut band.
constexpr int bandParameterCount = 3;
constexpr int firstBandParameter = Dereverberation::lowShelfFrequencyIndex;   // 5: band b uses 5 + 3b ... 7 + 3b
// With three parameters a band, the bands cover twelve consecutive parameters; resetBand with band
// -1 resets all twelve.
constexpr int numBands = 4;

// When the emphasis filter is off, updateCurveEditor removes all five, so no stale sum stays on
// screen.
constexpr int sumCurveIds[] = { 4097, 4098, 4099, 4100, 4096 };   // the equaliser's sums, then its active band

// Turns a natural log into decibels: ln 0.5 = -0.693, times 8.686 gives -6.02 dB.
constexpr float decibelsPerNeper = 8.68588924f;   // 20 / ln 10

// The spectrum fills are translucent (alpha 0x60) so the input and output spectra stay visible
// through each other.
const juce::Colour inputFill { 0x60bbac60 };
const juce::Colour outputFill { 0x60a0a0a0 };
const juce::Colour reverbLine { 0xffeeac18 };
// The legend swatches use the fills' colours: input at full alpha, output at alpha 0x80.
const juce::Colour inputSwatch { 0xffbbac60 };
const juce::Colour outputSwatch { 0x80a0a0a0 };

constexpr int legendLeft = 456;          // the first swatch; the legend ends with the reverberation label
constexpr int legendTitleGap = 8;        // pixels between the frequency axis' title and the legend
constexpr float envelopeStepDb = 6.0f;   // the learning view's level labels, both ends of the span included

/** A label of the editor: 13-pixel regular text, not editable. */
std::unique_ptr<juce::Label> makeLabel (juce::String const& name, juce::String const& text, juce::Justification justification)
{
    // Text goes through translate, so a loaded translation changes every label.
    auto label = std::make_unique<juce::Label> (name, juce::translate (text));
    juce::Font font (13.0f);
    font.setTypefaceStyle ("Regular");
    label->setFont (font);
    label->setJustificationType (justification);
    label->setEditable (false, false);
    // The text editor colours apply only if the label ever opens an editor, which setEditable
    // (false, false) rules out here.
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    return label;
}

// Rotary knob dragged vertically, with a 54 by 20 pixel editable value box below it.
std::unique_ptr<ProcessorParameterSlider> makeKnob (juce::String const& name, juce::String const& tooltip)
{
    auto knob = std::make_unique<ProcessorParameterSlider> (name);
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 54, 20);
    knob->setTooltip (juce::translate (tooltip));
    return knob;
}

std::unique_ptr<juce::ToggleButton> makeToggle (juce::String const& name, juce::String const& text, juce::String const& tooltip)
{
    auto toggle = std::make_unique<juce::ToggleButton> (name);
    // An empty text stays empty instead of passing through translate; the dry and reverb toggles
    // use this to show only their boxes.
    toggle->setButtonText (text.isEmpty() ? juce::String() : juce::translate (text));
    toggle->setTooltip (juce::translate (tooltip));
    return toggle;
}

// The early-reflections row joins its buttons edge to edge: learn connects on its right, the curve
// button on both sides, enable on its left, matching their x positions in resized.
std::unique_ptr<IconButton> makeErButton (juce::String const& text, juce::String const& name, juce::String const& tooltip, int edges)
{
    auto button = std::make_unique<IconButton> (name, juce::String());
    button->setButtonText (juce::translate (text));
    button->setTooltip (juce::translate (tooltip));
    button->setConnectedEdges (edges);
    return button;
}

// Switch parameters are floats: anything above 0.5 is on, so 0.5 itself counts as off.
bool isOn (float value) noexcept
{
    return value > 0.5f;
}

/** A handle's value as its cursor shows it: one decimal, "0.0" for a gain just below 0 dB. */
juce::String cursorNumber (float value)
{
    // Formats with one decimal place, as in "12.5", for the cursor text shown while an
    // early-reflections handle is dragged.
    return velmo::audio::ProcessorParameter::formatFixed ((double) value, 1);
}
} // namespace

//==================================================================================================
NerovaUI::NerovaUI (velmo::audio::NerovaProcessor* processorToEdit)
    : ProcessorUI (processorToEdit),
      nerova (processorToEdit)
{
    // The children, in stacking order; the bounds are set by resized.
    outputReverbGroup = std::make_unique<juce::GroupComponent> ("outputReverbGroup", juce::translate ("Output reverb settings"));
    sourceReverbGroup = std::make_unique<juce::GroupComponent> ("sourceReverbGroup", juce::translate ("Source reverb settings"));
    outputDryLevel = makeKnob ("Output dry level", "The level of the estimated direct signal in the output mix");
    outputDryLevelLabel = makeLabel ("outputDryLevelLabel", "Dry\nlevel (dB)", juce::Justification::centred);
    spectrumAxis = std::make_unique<Axis>();
    spectrumAxis->setName ("spectrumAxis");
    horizontalAxis = std::make_unique<Axis>();
    horizontalAxis->setName ("horizontalAxis");
    reverbTime = makeKnob ("Reverb time", "The input reverberation time in seconds");
    // A JUCE skew below 1 gives the lower reverberation times more of the knob's travel.
    reverbTime->setSkewFactor (0.7, false);
    reverbTimeLabel = makeLabel ("reverbTimeLabel", "Reverb\ntime (sec)", juce::Justification::centred);
    spectrumCurveEditor = std::make_unique<EqualizerCurveEditor>();
    spectrumCurveEditor->setName ("spectrumCurveEditor");
    emphasisAxis = std::make_unique<Axis>();
    emphasisAxis->setName ("emphasisAxis");
    enableEmphasis = makeToggle ("Enable emphasis filter", "Use emphasis filter",
                                 "Enable or disable the reverb profile emphasis curve");
    inputReverbLevel = makeKnob ("Input reverb level",
                                 "The amount of reverberation in the input signal specified in dB. Start at low level and "
                                 "increase until the reverberation is reduced without affecting the direct signal.");
    reverbLevelLabel = makeLabel ("reverbLevelLabel", "Reverb\nlevel (dB)", juce::Justification::centred);
    outputReverbLevel = makeKnob ("Output reverb level", "The level of the estimated reverb signal in the output mix");
    outputReverbLevelLabel = makeLabel ("outputReverbLevelLabel", "Reverb\nlevel (dB)", juce::Justification::centred);
    smoothing = std::make_unique<ProcessorParameterSlider> ("Spectral smoothing");
    smoothing->setSliderStyle (juce::Slider::LinearHorizontal);
    smoothing->setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
    smoothing->setTooltip (juce::translate ("Spectral smoothing for artifact reduction (in percent). Lower values "
                                            "increase the level of reverb reduction"));
    smoothingLabel = makeLabel ("smoothingLabel", "Spectral smoothing (%)", juce::Justification::centredLeft);
    enableDry = makeToggle ("Enable dry signal", {}, "Enable or disable the estimated dry signal");
    enableReverb = makeToggle ("Enable reverb signal", {}, "Enable or disable the estimated reverb signal");
    residualMode = makeToggle ("Residual mode", "Difference monitoring",
                               "Enables or disables the difference monitoring. Use this to listen to the signal being removed.");
    inputLegendLabel = makeLabel ("inputLegendLabel", "Input", juce::Justification::centredLeft);
    outputLegendLabel = makeLabel ("outputLegendLabel", "Output", juce::Justification::centredLeft);
    reverbLegendLabel = makeLabel ("reverbLegendLabel", "Reverberation", juce::Justification::centredLeft);
    estimateButton = std::make_unique<juce::TextButton> ("Estimate reverb time");
    // The button reads "A"; its toggle state is set by hand in buttonClicked and
    // updateParameterControls, not by the click itself.
    estimateButton->setButtonText (juce::translate ("A"));
    estimateButton->setTooltip (juce::translate ("Automatically estimates the source reverb settings based on the input audio signal."));
    learnButton = makeErButton ("Learn", "ER mode", "Click to start the early reflections estimation",
                                juce::Button::ConnectedOnRight);
    erEnableButton = makeErButton ("Enable", "ER mode", "Click to enable or disable the early reflections filter",
                                   juce::Button::ConnectedOnLeft);
    header = std::make_unique<ProcessorHeaderComponent>();
    header->setName ("header");
    erLabel = makeLabel ("erLabel", "Early reflections:", juce::Justification::centredLeft);
    erCurveButton = makeErButton ("Enable", "Enable ER curve", "Click to show or hide the early reflections filter controls",
                                  juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    // Added in this order, so later children paint above earlier ones: the two group frames come
    // first and lie behind the knobs drawn inside them.
    for (auto* child : std::initializer_list<juce::Component*> {
             outputReverbGroup.get(), sourceReverbGroup.get(), outputDryLevel.get(), outputDryLevelLabel.get(),
             spectrumAxis.get(), horizontalAxis.get(), reverbTime.get(), reverbTimeLabel.get(), spectrumCurveEditor.get(),
             emphasisAxis.get(), enableEmphasis.get(), inputReverbLevel.get(), reverbLevelLabel.get(),
             outputReverbLevel.get(), outputReverbLevelLabel.get(), smoothing.get(), smoothingLabel.get(), enableDry.get(),
             enableReverb.get(), residualMode.get(), inputLegendLabel.get(), outputLegendLabel.get(),
             reverbLegendLabel.get(), estimateButton.get(), learnButton.get(), erEnableButton.get(), header.get(),
             erLabel.get(), erCurveButton.get() })
        addAndMakeVisible (child);

    // The sliders tell this editor of drags and changes through sliderDragStarted and
    // sliderValueChanged.
    for (auto* slider : { reverbTime.get(), inputReverbLevel.get(), outputDryLevel.get(), outputReverbLevel.get(), smoothing.get() })
        slider->addListener (this);

    // Every button reports to buttonClicked, which tells them apart by pointer.
    for (auto* button : std::initializer_list<juce::Button*> { enableEmphasis.get(), enableDry.get(), enableReverb.get(),
                                                              residualMode.get(), estimateButton.get(), learnButton.get(),
                                                              erEnableButton.get(), erCurveButton.get() })
        button->addListener (this);

    // setSize runs resized with all children present; constructed is still false, so the curves
    // are not yet rebuilt there.
    setSize (editorWidth, editorHeight);

    // The low shelf's gain range serves as the gain range of every band and of the
    // early-reflections filter handle, which map it to handle heights 0 to 1.
    processor->getParameterRange (Dereverberation::lowShelfGainIndex, gainMin, gainMax);
    // From here on resized may copy the learning grid and rebuild curves, which need gainMin and
    // gainMax.
    constructed = true;

    updateParameterControls();
    updateCurveEditor();

    spectrumAxis->setPosition (Axis::left);
    emphasisAxis->setPosition (Axis::right);
    emphasisAxis->setRange (gainMin, gainMax);
    emphasisAxis->setTitle (juce::translate ("Emphasis filter (dB)"));
    horizontalAxis->setPosition (Axis::bottom);

    // The top of the display is the Nyquist frequency, half the current sample rate: 24000 Hz at
    // 48 kHz.
    spectrumCurveEditor->setFrequencyRange ({ frequencyRange.start, (float) getCurrentSampleRate() * 0.5f });
    spectrumCurveEditor->gainRange = { gainMin, gainMax };
    spectrumCurveEditor->updateGrid();
    spectrumCurveEditor->updateHandles();
    spectrumCurveEditor->updateCurves();
    // The grid is rebuilt once more after the step is set, so the 0.125 step is in use.
    spectrumCurveEditor->gridStep = 0.125f;
    spectrumCurveEditor->updateGrid();

    // Picks the axis setup for the current mode, after the axes have their positions.
    updateAxisSettings();

    // The equaliser tells its own listeners of band edits and its base's listeners of handle drags:
    // the editor is both.
    spectrumCurveEditor->addListener (static_cast<EqualizerCurveEditor::Listener*> (this));
    // The qualified call reaches the base class's addListener, whose name the equaliser's own
    // overload hides; the casts choose which listener interface is registered.
    spectrumCurveEditor->CurveEditor::addListener (static_cast<CurveEditor::Listener*> (this));
    // No fill under the equaliser's sum curve, so the spectra below stay visible.
    spectrumCurveEditor->setColour (EqualizerCurveEditor::sumCurveFillColourId, juce::Colours::transparentBlack);

    // The learn button's icon comes from an SVG held in the binary data.
    learnButton->setDrawable (juce::Drawable::createFromImageData (BinaryData::resource_ear_svg, BinaryData::resource_ear_svgSize));
    learnButton->flags = 1 | IconButton::ShowText;
    erCurveButton->setIcon (FontAwesomeIcons::EYE);
    erEnableButton->setIcon (FontAwesomeIcons::POWER_OFF);

    // The header shows this editor's title and preset controls; its events come back through the
    // listener interface.
    header->attach (this);
    header->addListener (this);
    header->setShowPresetControls (true);
    header->titleOffset = 0;

    // Starts the polling of spectra, the learning envelope and the estimated reverberation time.
    startTimer (displayPeriodMs);
}

NerovaUI::~NerovaUI()
{
    // Stops the timer first, so no callback runs while children are being released.
    stopTimer();
    // Removed before the header is reset below, so the header holds no listener pointer to a dying
    // editor.
    header->removeListener (this);

    // Releases the children in creation order within the body, before the base class's destructor
    // runs.
    outputReverbGroup.reset();
    sourceReverbGroup.reset();
    outputDryLevel.reset();
    outputDryLevelLabel.reset();
    spectrumAxis.reset();
    horizontalAxis.reset();
    reverbTime.reset();
    reverbTimeLabel.reset();
    spectrumCurveEditor.reset();
    emphasisAxis.reset();
    enableEmphasis.reset();
    inputReverbLevel.reset();
    reverbLevelLabel.reset();
    outputReverbLevel.reset();
    outputReverbLevelLabel.reset();
    smoothing.reset();
    smoothingLabel.reset();
    enableDry.reset();
    enableReverb.reset();
    residualMode.reset();
    inputLegendLabel.reset();
    outputLegendLabel.reset();
    reverbLegendLabel.reset();
    estimateButton.reset();
    learnButton.reset();
    erEnableButton.reset();
    header.reset();
    erLabel.reset();
    erCurveButton.reset();
}

// Returns a new editor through a raw pointer; the caller takes ownership.
velmo::audio::ProcessorUI* NerovaUI::create (velmo::audio::NerovaProcessor& processorToEdit)
{
    return new NerovaUI (&processorToEdit);
}

void NerovaUI::installAsEditorFactory() noexcept
{
    // Registers create as the processor's factory; from then on the processor side builds its
    // editor through it.
    velmo::audio::NerovaProcessor::setUserInterfaceFactory (&NerovaUI::create);
}

//==================================================================================================
void NerovaUI::resized()
{
    // The base class lays out its own part first; it also calls resized before the children exist.
    ProcessorUI::resized();

    if (erCurveButton == nullptr)   // the base's first layout runs before the children exist
        return;

    // Coordinates are fixed pixels for the 716 by 448 size: with h = 448 both groups start at y =
    // 280 and the display is 604 by 176 at (56, 64).
    auto const w = getWidth();
    auto const h = getHeight();

    outputReverbGroup->setBounds (240, h - 168, 208, 160);
    sourceReverbGroup->setBounds (12, h - 168, 216, 160);
    outputDryLevel->setBounds (258, h - 104, 88, 80);
    outputDryLevelLabel->setBounds (258, h - 136, 88, 32);
    spectrumAxis->setBounds (8, 48, 48, h - 240);
    horizontalAxis->setBounds (40, h - 208, w - 80, 42);
    reverbTime->setBounds (36, h - 104, 88, 80);
    reverbTimeLabel->setBounds (36, h - 136, 88, 32);
    spectrumCurveEditor->setBounds (56, 64, w - 112, h - 272);
    emphasisAxis->setBounds (w - 56, 48, 48, h - 240);
    enableEmphasis->setBounds (456, h - 34, 240, 24);
    inputReverbLevel->setBounds (124, h - 104, 88, 80);
    reverbLevelLabel->setBounds (124, h - 136, 88, 32);
    outputReverbLevel->setBounds (350, h - 104, 88, 80);
    outputReverbLevelLabel->setBounds (350, h - 136, 88, 32);
    smoothing->setBounds (464, h - 96, 236, 40);
    smoothingLabel->setBounds (456, h - 112, 176, 32);
    enableDry->setBounds (251, h - 46, 23, 24);
    enableReverb->setBounds (343, h - 46, 23, 24);
    residualMode->setBounds (456, h - 54, 240, 24);
    inputLegendLabel->setBounds (468, h - 174, 56, 16);
    outputLegendLabel->setBounds (536, h - 174, 56, 16);
    reverbLegendLabel->setBounds (616, h - 174, 96, 16);
    estimateButton->setBounds (24, h - 46, 24, 24);
    learnButton->setBounds (564, h - 144, 72, 28);
    erEnableButton->setBounds (668, h - 144, 32, 28);
    header->setBounds (0, 0, w, 48);
    erLabel->setBounds (456, h - 144, 104, 24);
    erCurveButton->setBounds (636, h - 144, 32, 28);
    // The legend runs after the bounds are set, because its keep-out range uses the reverberation
    // label's right edge and the axis' x.
    updateLegend();

    // The learning view's grid is the axes' markers, which the new sizes have just renewed; the
    // curves that depend on the width are computed per pixel column.
    if (constructed)
    {
        copyLearningGrid();
        updateCurveEditor();
    }
}

void NerovaUI::paint (juce::Graphics& g)
{
    auto const h = getHeight();
    // The base class paints the background; the swatches are drawn over it.
    paintBackground (g, getWidth(), h);

    // The legend labels and swatches show and hide together, so a hidden label means no swatches.
    if (! inputLegendLabel->isVisible())
        return;

    g.setColour (inputSwatch);
    g.fillRect (legendLeft, h - 172, 12, 12);
    g.setColour (outputSwatch);
    g.fillRect (524, h - 172, 12, 12);
    g.setColour (reverbLine);
    g.fillRect (604, h - 168, 12, 2);
}

void NerovaUI::updateLegend()
{
    // The legend names the three spectra; the learning view draws none of them, only the envelope.
    auto const shown = getErMode() != Dereverberation::erEstimate;

    // Visibility changes only on a switch of view, so the labels and the repaint are not touched
    // on every call.
    if (shown != inputLegendLabel->isVisible())
    {
        for (auto* label : { inputLegendLabel.get(), outputLegendLabel.get(), reverbLegendLabel.get() })
            label->setVisible (shown);

        repaint();   // the swatches
    }

    // The frequency axis' title lies on the legend's line: on a wide editor its centre comes above
    // the legend, where it would read as the legend's heading.
    horizontalAxis->titleKeepOut = shown ? (juce::Range<int> (legendLeft, reverbLegendLabel->getRight()) - horizontalAxis->getX())
                                                .expanded (legendTitleGap)
                                         : juce::Range<int>();
    horizontalAxis->repaint();
}

//==================================================================================================
int NerovaUI::getErMode()
{
    // Round to nearest, ties to even: the default floating-point rounding.
    return (int) std::nearbyint (processor->getParameterValue (Dereverberation::erModeIndex));
}

// An undo step is stored only when the processor is also a settings manager; otherwise clicks and
// drags leave no undo state.
void NerovaUI::storeUndoState()
{
    if (auto* manager = dynamic_cast<velmo::ProcessorSettingsManager*> (processor))
        manager->storeUndoState();
}

void NerovaUI::updateParameterControls()
{
    // Sliders are attached anew on each call, so they follow the processor after presets and undo
    // steps.
    reverbTime->attach (processor, Dereverberation::reverbTimeIndex);
    inputReverbLevel->attach (processor, Dereverberation::inputReverbLevelIndex);
    outputDryLevel->attach (processor, Dereverberation::outputDryLevelIndex);
    outputReverbLevel->attach (processor, Dereverberation::outputReverbLevelIndex);
    smoothing->attach (processor, Dereverberation::spectralSmoothingIndex);

    // Reads a switch parameter through the same 0.5 threshold as isOn.
    auto const parameterOn = [this] (int index) { return isOn (processor->getParameterValue (index)); };
    enableEmphasis->setToggleState (parameterOn (Dereverberation::enableEmphasisIndex), juce::dontSendNotification);
    enableDry->setToggleState (parameterOn (Dereverberation::enableDryIndex), juce::dontSendNotification);
    enableReverb->setToggleState (parameterOn (Dereverberation::enableReverbIndex), juce::dontSendNotification);
    residualMode->setToggleState (parameterOn (Dereverberation::residualModeIndex), juce::dontSendNotification);

    // "A" shows "Estimate reverb time" like any other toggle, so a preset, an undo step or the
    // host's automation that switches the estimate switches the button and the knob's lock too.
    auto const estimating = parameterOn (Dereverberation::estimateReverbTimeIndex);
    estimateButton->setToggleState (estimating, juce::dontSendNotification);
    reverbTime->setEnabled (! estimating);

    auto const mode = getErMode();
    // At least one stored early-reflection magnitude means a filter has been learned; until then
    // enable and the curve toggle show off.
    auto const learned = nerova->getEarlyReflectionMagnitudes().getNumOfSamples() >= 1;

    learnButton->setToggleState (mode == Dereverberation::erEstimate, juce::dontSendNotification);
    learnButton->setTooltip (juce::translate (mode == Dereverberation::erEstimate
                                                  ? "Click to stop the early reflections estimation and use the learned filter"
                                                  : "Click to start the early reflections estimation"));
    // Enable shows on only in the enabled mode with a learned filter; the curve button is usable
    // only in that same state.
    erEnableButton->setToggleState (mode == Dereverberation::erEnabled && learned, juce::dontSendNotification);
    erCurveButton->setToggleState (parameterOn (Dereverberation::enableErCurveIndex) && learned, juce::dontSendNotification);
    erEnableButton->setEnabled (learned);
    erCurveButton->setEnabled (mode == Dereverberation::erEnabled && learned);

    // The display spans 20 Hz to Nyquist: 20 to 22050 Hz at 44.1 kHz.
    frequencyRange = { 20.0f, 0.5f * (float) getCurrentSampleRate() };
    spectrumCurveEditor->setFrequencyRange (frequencyRange);

    updateAxisSettings();
    updateCurveEditor();
}

void NerovaUI::updateAxisSettings()
{
    auto const sampleRate = getCurrentSampleRate();

    if (getErMode() == Dereverberation::erEstimate)
    {
        // Labelled in even steps from the bottom of the span to 0 dB: round automatic steps of 10 dB
        // would leave the -48 dB bottom bare.
        std::list<Axis::Marker> levels;
        // Worked with a 48 dB span: labels -48, -42 up to 0, nine in all, at positions (level +
        // 48) / 48, so -24 dB sits at 0.5.
        for (auto level = -envelopeRange; level <= 0.0f; level += envelopeStepDb)
            levels.push_back ({ juce::String (juce::roundToInt (level)), (level + envelopeRange) / envelopeRange });

        // Fixed markers replace the automatic ones in this view; the other branch sets markerType
        // back to automatic.
        spectrumAxis->setCustomMarkers (levels);
        spectrumAxis->setRange (-envelopeRange, 0.0);
        spectrumAxis->setTitle (juce::translate ("Amplitude (dB)"));
        // The emphasis gains mean nothing over a time axis.
        emphasisAxis->setVisible (false);

        // The impulse-response estimate holds half a long frame.
        auto const halfFrame = nerova->getLongFrameSize() / 2;
        // No mapping leaves the time axis linear.
        horizontalAxis->setValueMapping (nullptr);
        // Worked example: a 4096-sample long frame at 48 kHz gives 2048 samples, so the axis ends
        // at 42.67 ms.
        horizontalAxis->setRange (0.0, (double) ((float) halfFrame * 1000.0f / (float) sampleRate));
        horizontalAxis->setTitle (juce::translate ("Time (ms)"));

        // The display then takes its grid from the axes' markers instead of computing one.
        spectrumCurveEditor->automaticGrid = false;
        copyLearningGrid();
    }
    else
    {
        spectrumAxis->markerType = Axis::automatic;
        // levelRange is also the range the spectra are drawn on in timerCallback, so this axis
        // labels them correctly.
        spectrumAxis->setRange (levelRange.start, levelRange.end);
        spectrumAxis->setTitle (juce::translate ("Spectral level (dB)"));
        emphasisAxis->setVisible (true);

        // The range first: a logarithmic mapping over the learning view's 0 ms start has no place
        // for its markers.
        horizontalAxis->setRange (20.0, 0.5 * sampleRate);
        // The range is set before the mapping, as the comment above says.
        horizontalAxis->setValueMapping (std::make_shared<velmo::LogarithmicValueMapping>());
        horizontalAxis->setTitle (juce::translate ("Frequency (Hz)"));

        // Back from the learning view the grid is the equaliser's decades and level steps again
        // at once, not only at the next change of the frequency range.
        spectrumCurveEditor->automaticGrid = true;
        spectrumCurveEditor->updateGrid();
    }

    updateLegend();
    spectrumCurveEditor->repaint();
}

void NerovaUI::copyLearningGrid()
{
    // Only the learning view copies axis markers; the spectrum view keeps the equaliser's computed
    // grid.
    if (spectrumCurveEditor->automaticGrid)
        return;

    // Marker positions from both axes become the display's horizontal and vertical grid lines.
    spectrumCurveEditor->yGrid = spectrumAxis->getCurrentMarkerPositions();
    spectrumCurveEditor->xGrid = horizontalAxis->getCurrentMarkerPositions();
}

void NerovaUI::updateCurveEditor()
{
    auto& editor = *spectrumCurveEditor;
    auto const mode = getErMode();
    auto const learning = mode == Dereverberation::erEstimate;
    // The early-reflections controls need their parameter switched on and are never shown in the
    // learning view.
    auto const erShown = isOn (processor->getParameterValue (Dereverberation::enableErCurveIndex)) && ! learning;

    if (erShown)
    {
        auto const fMin = frequencyRange.start;
        auto const fMax = frequencyRange.end;
        // Decades across the display: 20 to 24000 Hz gives log10 (1200) = 3.079.
        auto const logSpan = std::log10 (fMax / fMin);

        // A cut frequency above the display's top (a high cut of 24 kHz at 44.1 kHz, or any cut at
        // low sample rates) keeps its handle on the right edge, where it can still be grabbed.
        auto const cutPosition = [&] (int index)
        {
            // Worked: a 1 kHz cut at 20 to 24000 Hz gives log10 (50) / 3.079 = 0.552 of the width.
            auto const x = std::log10 (processor->getParameterValue (index) / fMin) / logSpan;
            return juce::jlimit (0.0f, 1.0f, x);
        };

        CurveEditor::Handle gain;
        // The gain handle stays on the right edge; its height is the gain's place in the gain
        // range, so the range's midpoint gives 0.5.
        gain.x = 1.0f;
        gain.y = (processor->getParameterValue (Dereverberation::erFilterGainIndex) - gainMin) / (gainMax - gainMin);
        gain.size = 32.0f;
        gain.shape = 3;
        gain.rotation = 1;
        gain.colour = juce::Colours::lightsteelblue;
        gain.guides = 1;
        gain.highlighted = false;
        // Not selectable, so grabbing an early-reflections handle does not select an equaliser
        // band.
        gain.selectable = false;
        editor.handles.set (erGainHandleId, gain);

        CurveEditor::Handle cut;
        // Both cut handles sit at the top edge and move only sideways.
        cut.y = 1.0f;
        cut.size = 32.0f;
        cut.shape = 3;
        cut.rotation = 0;
        cut.colour = juce::Colours::lightsteelblue;
        cut.guides = 16;
        cut.highlighted = false;
        cut.selectable = false;
        cut.x = cutPosition (Dereverberation::erLowCutIndex);
        editor.handles.set (erLowCutHandleId, cut);
        // The same handle values serve the high cut, with only x changed.
        cut.x = cutPosition (Dereverberation::erHighCutIndex);
        editor.handles.set (erHighCutHandleId, cut);

        auto const width = editor.getWidth();
        // Before the first layout the width is 0: the handles are set but no curve is built.
        if (width > 0)
        {
            std::vector<float> frequencies ((size_t) width);
            for (int i = 0; i < width; ++i)
                frequencies[(size_t) i] = fMin * std::pow (10.0f, ((float) i / (float) width) * logSpan);

            auto response = nerova->getEarlyReflectionBandLimits (frequencies);
            for (int c = 0; c < response.getNumOfChannels(); ++c)
            {
                auto* values = response.getWritePointer (c);
                auto const n = response.getNumOfSamples();
                // Each column's linear response goes to dB, then to 0 to 1 of the gain range: a
                // magnitude of 0.5 gives -6.02 dB.
                velmo::vo::ln (values, values, n);
                velmo::vo::constantMultiply (values, decibelsPerNeper, values, n);
                velmo::vo::constantSubtract (values, gainMin, values, n);
                velmo::vo::constantMultiply (values, 1.0f / (gainMax - gainMin), values, n);
            }

            // A filled area with no outline, at alpha 0x33, so the spectra stay visible through
            // it.
            editor.setCurve (erCurveId, Curve (response, 0, juce::Colours::transparentBlack,
                                               juce::Colours::lightsteelblue.withAlpha ((std::uint8_t) 0x33), 0.0f));
        }
        editor.repaint();
    }
    else
    {
        // When hidden or learning, the three handles and the curve are removed by id.
        editor.removeHandle (erGainHandleId);
        editor.removeHandle (erLowCutHandleId);
        editor.removeHandle (erHighCutHandleId);
        editor.removeCurve (erCurveId);
    }

    // The emphasis bands show only in the spectrum view and only with the emphasis filter on.
    if (! learning && isOn (processor->getParameterValue (Dereverberation::enableEmphasisIndex)))
    {
        auto const value = [this] (int index) { return processor->getParameterValue (index); };

        struct BandLayout
        {
            int type;
            bool peak;
            juce::Colour colour;
        };
        // Bands 1 and 2 are peak bands; bands 0 and 3 are not.
        const BandLayout layouts[numBands] = { { 0, false, juce::Colours::red },
                                               { 1, true, juce::Colours::green },
                                               { 1, true, juce::Colours::blue },
                                               { 2, false, juce::Colours::violet } };

        for (int band = 0; band < numBands; ++band)
        {
            auto const first = firstBandParameter + bandParameterCount * band;
            auto const& layout = layouts[band];

            EqualizerCurveEditor::BandDefinition definition;
            definition.type = layout.type;
            definition.frequency = value (first);
            definition.gain = value (first + 1);
            // A peak band's third parameter is its bandwidth and its slope is the fixed peakSlope;
            // the other bands take it as slope, with bandwidth 1.
            definition.bandwidth = layout.peak ? value (first + 2) : 1.0f;
            definition.slope = layout.peak ? peakSlope : value (first + 2);
            definition.range = 0.0f;
            definition.channelMode = 0;
            // Peak bands have a fixed slope, so their slope handles are hidden.
            definition.slopeHandlesHidden = layout.peak;
            definition.colour = layout.colour;
            definition.solo = false;
            definition.bypassed = false;
            editor.setBand (band, definition, false);
        }
    }
    else
    {
        // With emphasis off, bands, sum curves and handles are cleared and no band stays active,
        // so no band can be dragged.
        editor.bands.clear();
        for (auto id : sumCurveIds)
            editor.removeCurve (id);
        editor.updateHandles();
        editor.updateCurves();
        editor.activeBand = -1;
    }

    editor.repaint();
}

//==================================================================================================
void NerovaUI::timerCallback()
{
    // Only while the estimate is on does the knob take the estimated value.
    if (estimateButton->getToggleState())
    {
        // The estimator writes "Reverb time" without telling anyone: the knob polls it.
        float minimum = 0.0f, maximum = 0.0f;
        processor->getParameterRange (Dereverberation::reverbTimeIndex, minimum, maximum);
        // Range before value, so the polled value is not clamped to an old range;
        // dontSendNotification keeps the poll from writing the parameter back.
        reverbTime->setRange (minimum, maximum, reverbTime->getFineStep());
        reverbTime->setValue (processor->getParameterValue (Dereverberation::reverbTimeIndex), juce::dontSendNotification);
    }

    auto const sampleRate = getCurrentSampleRate();

    // The learning view shows the envelope only; the spectra wait until the view changes.
    if (getErMode() == Dereverberation::erEstimate)
    {
        showLearningEnvelope();
        return;
    }

    // The spectra are drawn on the level axis's range, so the axis beside them reads true.
    auto& editor = *spectrumCurveEditor;
    // The input and output spectra are filled areas; the reverberation spectrum is a line.
    editor.setMagnitudesCurve (inputCurveId, nerova->getInputMagnitudes(), levelRange, sampleRate,
                               juce::Colours::transparentBlack, inputFill, 0.0f);
    editor.setMagnitudesCurve (outputCurveId, nerova->getOutputMagnitudes(), levelRange, sampleRate,
                               juce::Colours::transparentBlack, outputFill, 0.0f);
    editor.setMagnitudesCurve (reverbCurveId, nerova->getReverbMagnitudes(), levelRange, sampleRate,
                               reverbLine, juce::Colours::transparentBlack, 0.0f);
}

void NerovaUI::showLearningEnvelope()
{
    auto& editor = *spectrumCurveEditor;
    auto const response = nerova->getImpulseResponseEstimate (false);
    auto const n = response.getNumOfSamples();
    auto const width = editor.getWidth();

    // With nothing learned, no samples or no width, there is no envelope to draw.
    if (! response.isEmpty() && n > 0 && width > 0)
    {
        // One column per pixel: the peak of its section of the response, in dB over the envelope
        // range (0 dB at the top, -range at the bottom).
        Signal32 envelope (1, width);
        auto* column = envelope.getWritePointer (0);
        // Columns overlap by one sample so none is skipped: n = 2048 over 604 columns gives length
        // 4 and starts 0, 3, 6, 10; with fewer samples than columns the length is 1.
        auto const length = n / width >= 1 ? n / width + 1 : 1;

        for (int i = 0; i < width; ++i)
        {
            // The product is formed in 64 bits so i times n cannot overflow an int.
            auto const start = (int) ((std::int64_t) i * n / width);
            auto const end = std::min (start + length, n);
            float peak = 0.0f;
            // The peak is the largest absolute sample over every channel of the column's section.
            for (int c = 0; c < response.getNumOfChannels(); ++c)
                peak = std::max (peak, velmo::vo::calcMaxAbs (response.getReadPointer (c) + start, end - start));
            // Worked: a peak of 0.1 is -20 dB, and over a 48 dB span (48 - 20) / 48 = 0.583 of the
            // height.
            column[i] = (20.0f * std::log10 (peak) + envelopeRange) / envelopeRange;
        }

        // Reuses the reverberation curve's id and line colour for the envelope.
        editor.setCurve (reverbCurveId, Curve (envelope, 0, reverbLine, juce::Colours::transparentBlack, 0.0f));
    }
    else
    {
        // Nothing learned yet: the learning view stays empty rather than keep the last
        // reverberation spectrum under the time axis.
        editor.removeCurve (reverbCurveId);
    }

    // The input and output spectra have no place on the time axis and are removed every tick.
    editor.removeCurve (inputCurveId);
    editor.removeCurve (outputCurveId);
    editor.repaint();
}

//==================================================================================================
void NerovaUI::menuCommand (int)
{
}

void NerovaUI::sliderDragStarted (juce::Slider*)
{
    // JUCE opens a drag bracket on every mouse-down, also for each click of a double-click, so a
    // snapshot here would store several for one change and some for none. The slider stores one
    // at the first real change of each bracket instead.
}

void NerovaUI::sliderValueChanged (juce::Slider*)
{
}

void NerovaUI::buttonClicked (juce::Button* button)
{
    // The undo snapshot is taken before any parameter changes.
    storeUndoState();

    // Each write counts as a complete host gesture.
    auto const set = [this] (int index, float value) { processor->setParameterValueAndNotifyAsGesture (index, value); };
    // The ToggleButtons already hold their new state; the estimate, learn, enable and curve
    // branches take it as the state shown before the click and invert it.
    auto const state = button->getToggleState();

    if (button == enableEmphasis.get())
    {
        set (Dereverberation::enableEmphasisIndex, state ? 1.0f : 0.0f);
        // Turning emphasis on or off adds or removes the bands at once.
        updateCurveEditor();
    }
    else if (button == enableDry.get())
    {
        set (Dereverberation::enableDryIndex, state ? 1.0f : 0.0f);
    }
    else if (button == enableReverb.get())
    {
        set (Dereverberation::enableReverbIndex, state ? 1.0f : 0.0f);
    }
    else if (button == residualMode.get())
    {
        set (Dereverberation::residualModeIndex, state ? 1.0f : 0.0f);
    }
    else if (button == estimateButton.get())
    {
        auto const nowOn = ! state;
        estimateButton->setToggleState (nowOn, juce::dontSendNotification);
        set (Dereverberation::estimateReverbTimeIndex, nowOn ? 1.0f : 0.0f);
        // While estimating, the knob is locked and follows the estimate through the timer.
        reverbTime->setEnabled (! nowOn);
    }
    else if (button == learnButton.get())
    {
        if (state)
        {
            // Stops learning and switches to the learned filter.
            set (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled);
        }
        else
        {
            // A new learning run starts from empty magnitudes.
            nerova->clearEarlyReflectionMagnitudes();
            set (Dereverberation::erModeIndex, (float) Dereverberation::erEstimate);
        }
        // Button states, tooltips and the curve follow the new mode, then the axes switch view.
        updateParameterControls();
        updateAxisSettings();
    }
    else if (button == erEnableButton.get())
    {
        if (state)
        {
            // Switching the filter off also hides its curve and turns off the curve parameter.
            set (Dereverberation::erModeIndex, (float) Dereverberation::erDisabled);
            erCurveButton->setToggleState (false, juce::dontSendNotification);
            set (Dereverberation::enableErCurveIndex, 0.0f);
        }
        else
        {
            set (Dereverberation::erModeIndex, (float) Dereverberation::erEnabled);
        }
        updateAxisSettings();
    }
    else if (button == erCurveButton.get())
    {
        // The curve button's state is the one before the click, so on becomes 0 and off becomes 1.
        set (Dereverberation::enableErCurveIndex, state ? 0.0f : 1.0f);
        updateParameterControls();
        updateCurveEditor();
    }
}

//==================================================================================================
void NerovaUI::handleDragStarted (CurveEditor*, int id, CurveEditor::Handle&)
{
    // One undo state a drag, taken at its start.
    storeUndoState();

    // The active band's parameters are part of the drag's gesture. The curve editor remembers the
    // band it opened, so the end closes that band even when the active band changes meanwhile.
    spectrumCurveEditor->beginBandGesture (spectrumCurveEditor->activeBand);

    // Handle ids and early-reflections parameters must keep the same consecutive order: gain, low
    // cut, high cut.
    if (id >= erGainHandleId && id <= erHighCutHandleId)
        processor->openParameterGesture (Dereverberation::erFilterGainIndex + (id - erGainHandleId));
}

void NerovaUI::handlePositionChanged (CurveEditor*, int id, CurveEditor::Handle& handle)
{
    auto& curveEditor = *spectrumCurveEditor;
    // The equaliser's own handles reach the editor through bandDefinitionChanged.
    if (id < erGainHandleId || id > erHighCutHandleId)
        return;   // the equaliser's own handles reach the editor through bandDefinitionChanged

    // The press that starts a drag reports the handle where it stands. A cut handle kept on the
    // right edge stands for a frequency above the display's top: only a real move along the
    // handle's free axis sets the parameter, so grabbing it does not change the frequency.
    auto const stored = curveEditor.handles[id];

    if (id == erGainHandleId)
    {
        // Pinned to the right edge; only height sets the gain, so y = 0.5 gives the gain range's
        // midpoint.
        handle.x = 1.0f;
        if (handle.y != stored.y)
            processor->setParameterValue (Dereverberation::erFilterGainIndex, gainMin + (gainMax - gainMin) * handle.y, nullptr, true);
        // The cursor shows the processor's stored value, after its own limiting.
        curveEditor.cursorText = cursorNumber (processor->getParameterValue (Dereverberation::erFilterGainIndex)) + " dB";
    }
    else
    {
        // Pinned to the top; only the sideways position sets the frequency.
        handle.y = 1.0f;
        auto const index = id == erLowCutHandleId ? Dereverberation::erLowCutIndex : Dereverberation::erHighCutIndex;
        auto const fStart = curveEditor.frequencyRange.start;
        auto const fEnd = curveEditor.frequencyRange.end;
        if (handle.x != stored.x)
            processor->setParameterValue (index, fStart * std::pow (10.0f, std::log10 (fEnd / fStart) * handle.x), nullptr, true);
        curveEditor.cursorText = cursorNumber (processor->getParameterValue (index)) + " Hz";
    }
}

void NerovaUI::handleDragEnded (CurveEditor*, int id, CurveEditor::Handle&)
{
    // Closes the gesture handleDragStarted opened, for the same parameter.
    if (id >= erGainHandleId && id <= erHighCutHandleId)
        processor->closeParameterGesture (Dereverberation::erFilterGainIndex + (id - erGainHandleId));

    // Closes the band gesture opened at the start of the drag.
    spectrumCurveEditor->endBandGesture();
}

void NerovaUI::bandGestureChange (bool starting, EqualizerCurveEditor*, int band)
{
    // Ids outside the four bands open or close nothing.
    if (band < 0 || band >= numBands)
        return;

    auto const first = firstBandParameter + bandParameterCount * band;
    // A band's three parameters open and close together as one gesture.
    for (int index = first; index < first + bandParameterCount; ++index)
    {
        if (starting)
            processor->openParameterGesture (index);
        else
            processor->closeParameterGesture (index);
    }
}

void NerovaUI::bandDefinitionChanged (EqualizerCurveEditor*, int band, EqualizerCurveEditor::BandDefinition& definition)
{
    // Minimum and maximum start at the value itself, so if the processor leaves them untouched the
    // clamp keeps the value.
    auto const clampTo = [this] (int index, float& value)
    {
        float minimum = value, maximum = value;
        processor->getParameterRange (index, minimum, maximum);
        value = juce::jlimit (minimum, maximum, value);
    };

    // The low shelf's and low-mid's ranges limit every band; gainMin and gainMax are read again
    // first.
    processor->getParameterRange (Dereverberation::lowShelfGainIndex, gainMin, gainMax);
    clampTo (Dereverberation::lowShelfFrequencyIndex, definition.frequency);
    definition.gain = juce::jlimit (gainMin, gainMax, definition.gain);
    clampTo (Dereverberation::lowShelfSlopeIndex, definition.slope);
    clampTo (Dereverberation::lowMidBandwidthIndex, definition.bandwidth);

    if (band < 0 || band >= numBands)
        return;

    auto const first = firstBandParameter + bandParameterCount * band;
    auto const peak = band == 1 || band == 2;
    // Peak bands keep their fixed slope whatever the drag proposes.
    if (peak)
        definition.slope = peakSlope;

    // Frequency, gain, then bandwidth for peaks or slope otherwise, into the band's three
    // consecutive parameters.
    processor->setParameterValue (first, definition.frequency, nullptr, true);
    processor->setParameterValue (first + 1, definition.gain, nullptr, true);
    processor->setParameterValue (first + 2, peak ? definition.bandwidth : definition.slope, nullptr, true);
}

void NerovaUI::resetBand (EqualizerCurveEditor*, int band)
{
    auto first = firstBandParameter;
    // By default last is below first, so an unknown band resets nothing.
    auto last = firstBandParameter - 1;

    if (band >= 0 && band < numBands)
    {
        first = firstBandParameter + bandParameterCount * band;
        last = first + bandParameterCount - 1;
    }
    else if (band == -1)
    {
        // Band -1 resets all twelve band parameters.
        last = firstBandParameter + bandParameterCount * numBands - 1;
    }

    for (int index = first; index <= last; ++index)
        processor->resetParameterValue (index);

    // Redraws the bands with their reset values.
    updateCurveEditor();
}
