#pragma once

#include "framework/model/BaseAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A juce::Slider bound to one parameter of a processor.

    It takes range, step and default from the parameter's description, writes every value change
    the user makes into the parameter inside a change gesture and resets to the default on a
    double-click or a click with Alt alone. With Ctrl, Alt or Cmd held a drag moves a quarter of the
    parameter's step per pixel and a wheel event moves one step, each at most once every 50 ms; the
    part of a slow drag too small to make a step is kept for the next one, so a slow drag still moves.

    Gestures: one gesture runs from the first value change of a JUCE drag bracket (a drag, a
    double-click reset, a typed value, a plain wheel step) to the bracket's end; a fine step outside a
    bracket is a gesture of its own. A gesture is closed only when this slider opened it.

    Undo: when the processor is also a velmo::ProcessorSettingsManager, the slider stores one undo
    snapshot at the first value change of each drag bracket, before the change is written. JUCE opens
    a bracket on every mouse-down, also on the clicks of a double-click, so a snapshot taken at the
    bracket's start would store several for one change, and some for none. Fine wheel steps and fine
    steps outside a bracket store none.

    Threading: message thread only; the parameter writes go through the processor's thread-safe
    parameter operations.
*/
class ProcessorParameterSlider : public juce::Slider
{
public:
    /** The time in milliseconds; tests hand in their own. */
    using Clock = std::function<double()>;

    /** The shortest time between two fine steps, in milliseconds. */
    static constexpr double fineStepInterval = 50.0;

    /** A slider with that component name, bound to nothing. */
    explicit ProcessorParameterSlider (juce::String const& name);
    ~ProcessorParameterSlider() override;

    /** Binds the slider to a parameter: range and step from its description, the value without
        notification (nothing is written back), and double-click and Alt-click reset to its default.
        Called again on every refresh of the editor.
    */
    void attach (velmo::audio::BaseAudioProcessor* processorToUse, int index);

    /** Replaces the clock that times the fine steps (juce::Time::getMillisecondCounterHiRes by default). */
    void setClock (Clock newClock);

    /** The bound processor, or null. */
    velmo::audio::BaseAudioProcessor* getProcessor() const noexcept { return processor; }

    /** The bound parameter's index, or -1. */
    int getParameterIndex() const noexcept { return parameterIndex; }

    /** The parameter's step: 0.1 raised to its number of decimal places. */
    float getFineStep() const noexcept { return fineStep; }

    /** True while the slider holds the parameter's gesture open. */
    bool isGestureOpen() const noexcept { return gestureOpen; }

    /** @internal */
    void mouseDown (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseDrag (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseWheelMove (juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    /** @internal */
    void startedDragging() override;
    /** @internal */
    void stoppedDragging() override;
    /** @internal */
    void valueChanged() override;

private:
    static bool hasFineModifier (juce::ModifierKeys const& mods);
    bool isHorizontalStyle() const;
    void closeGesture();
    void storeUndoSnapshot();

    velmo::audio::BaseAudioProcessor* processor = nullptr;
    int parameterIndex = -1;
    float fineStep = 1.0f;
    float defaultValue = 0.0f;
    juce::Point<int> lastMousePosition;
    double lastStepTime = 0.0;
    bool modifierWheelActive = false;
    bool gestureOpen = false;

    /** JUCE's drag brackets nest (a double-click reset inside the bracket of its mouse-down). */
    int dragBracketDepth = 0;
    /** The bracket in progress has stored its undo snapshot. */
    bool snapshotStoredInBracket = false;
    /** The part of a fine drag, in value units, that has not made a step yet. */
    double fineRemainder = 0.0;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorParameterSlider)
};
