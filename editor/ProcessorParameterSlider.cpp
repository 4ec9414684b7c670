#include "editor/ProcessorParameterSlider.h"

#include "framework/state/ProcessorSettingsManager.h"

#include <cmath>

namespace
{
    /** A fine drag moves this fraction of the parameter's step per pixel. */
    constexpr double fineDragStepsPerPixel = 0.25;
}

ProcessorParameterSlider::ProcessorParameterSlider (juce::String const& name)
    : juce::Slider (name),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

ProcessorParameterSlider::~ProcessorParameterSlider()
{
    // An editor closed in the middle of a drag leaves no gesture open on the processor.
    closeGesture();
}

void ProcessorParameterSlider::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

void ProcessorParameterSlider::attach (velmo::audio::BaseAudioProcessor* processorToUse, int index)
{
    processor = processorToUse;
    parameterIndex = index;

    if (processor == nullptr)
        return;

    auto const description = processor->getParameterDescription (index);
    defaultValue = description.defaultValue;
    fineStep = std::pow (0.1f, (float) description.numDecimalPlaces);

    setRange (description.minValue, description.maxValue, fineStep);

    // A parameter the processor lacks shows its (empty) description's default.
    auto const value = processor->hasParameter (index) ? processor->getParameterValue (index) : defaultValue;
    setValue (value, juce::dontSendNotification);
    setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
}

bool ProcessorParameterSlider::hasFineModifier (juce::ModifierKeys const& mods)
{
    return mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

bool ProcessorParameterSlider::isHorizontalStyle() const
{
    switch (getSliderStyle())
    {
        case LinearHorizontal:
        case LinearBar:
        case RotaryHorizontalDrag:
        case TwoValueHorizontal:
        case ThreeValueHorizontal:
            return true;
        default:
            return false;
    }
}

void ProcessorParameterSlider::storeUndoSnapshot()
{
    if (auto* manager = dynamic_cast<velmo::ProcessorSettingsManager*> (processor))
        manager->storeUndoState();
}

void ProcessorParameterSlider::valueChanged()
{
    if (processor == nullptr)
        return;

    if (! gestureOpen)
    {
        // The first real change of a drag bracket is the one undo point of that bracket.
        if (dragBracketDepth > 0 && ! snapshotStoredInBracket)
        {
            snapshotStoredInBracket = true;
            storeUndoSnapshot();
        }

        processor->openParameterGesture (parameterIndex);
        gestureOpen = true;
    }

    // An index outside the processor's table has nothing to write to (the processor would throw).
    if (parameterIndex >= 0 && parameterIndex < processor->getNumOfParameters())
        processor->setParameterValue (parameterIndex, (float) getValue(), nullptr, true);
}

void ProcessorParameterSlider::closeGesture()
{
    if (gestureOpen && processor != nullptr)
    {
        processor->closeParameterGesture (parameterIndex);
        gestureOpen = false;
    }
}

void ProcessorParameterSlider::startedDragging()
{
    if (dragBracketDepth++ == 0)
        snapshotStoredInBracket = false;
}

void ProcessorParameterSlider::stoppedDragging()
{
    dragBracketDepth = std::max (0, dragBracketDepth - 1);
    closeGesture();
}

void ProcessorParameterSlider::mouseDown (juce::MouseEvent const& e)
{
    juce::Slider::mouseDown (e);
    lastMousePosition = e.getPosition();
    lastStepTime = clock();
    fineRemainder = 0.0;
}

void ProcessorParameterSlider::mouseDrag (juce::MouseEvent const& e)
{
    if (! hasFineModifier (e.mods))
    {
        juce::Slider::mouseDrag (e);
        return;
    }

    auto const now = clock();

    if (now - lastStepTime <= fineStepInterval)
        return;   // the movement since the last step counts at the next one

    auto const pixels = isHorizontalStyle() ? e.position.x - (float) lastMousePosition.x
                                            : (float) lastMousePosition.y - e.position.y;
    auto const target = getValue() + fineRemainder + pixels * fineStep * fineDragStepsPerPixel;
    auto const wasOpen = gestureOpen;

    setValue (target, juce::sendNotificationSync);

    // What did not make a step is kept, so a drag slower than a step per interval still moves;
    // at an end of the range nothing is kept.
    auto const outside = target < getMinimum() || target > getMaximum();
    fineRemainder = outside ? 0.0 : target - getValue();

    lastMousePosition = e.getPosition();
    lastStepTime = now;

    // Outside a drag bracket (after an Alt-click reset) the step is a gesture of its own.
    if (dragBracketDepth == 0 && ! wasOpen)
        closeGesture();
}

void ProcessorParameterSlider::mouseWheelMove (juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    if (hasFineModifier (e.mods))
    {
        modifierWheelActive = true;
        auto const now = clock();

        if (now - lastStepTime > fineStepInterval)
        {
            if (! wheel.isInertial)
            {
                auto direction = wheel.deltaY >= 0.0f ? 1.0 : -1.0;

                if (wheel.isReversed)
                    direction = -direction;

                auto const wasOpen = gestureOpen;
                setValue (getValue() + direction * fineStep, juce::sendNotificationSync);

                if (! wasOpen)
                    closeGesture();   // each fine wheel step is a whole gesture
            }

            lastStepTime = now;
        }

        return;
    }

    if (wheel.isInertial && modifierWheelActive)
        return;   // the momentum of a fine wheel gesture does not turn into coarse steps

    if (! wheel.isInertial)
        modifierWheelActive = false;

    juce::Slider::mouseWheelMove (e, wheel);
}
