/*
 * Gives a processor its default behaviour: it stores formats and tells listeners when they change,
 * keeps an index-addressed list of pointers to parameters registered from outside, sets values
 * only on a change larger than their shown precision, brackets host gestures, and passes signals
 * through unchanged. Every parameter change, gesture and format change reaches listeners through
 * the send helpers at the end. Registered parameters are held by address, not copied, so each must
 * outlive its registration.
 */
#include "framework/model/BaseAudioProcessor.h"

#include <cmath>
#include <stdexcept>

namespace velmo::audio
{

namespace
{
constexpr char const* parameterIndexError = "Parameter index";
} // namespace

//==================================================================================================
bool BaseAudioProcessor::setFormat (AudioFormat const& input, AudioFormat const& output)
{
    // Formats equal by rate and speaker ids return early without notifying; a change only in the
    // cached descriptions counts as no change.
    if (input == inputFormat && output == outputFormat)
        return true;

    inputFormat = input;
    outputFormat = output;
    sendFormatChanged();
    return true;
}

void BaseAudioProcessor::setEstimatedBlockSize (int numSamples)
{
    estimatedBlockSize = numSamples;
}

ProcessingInfo BaseAudioProcessor::getProcessingInfo()
{
    return {};
}

// The proposed formats are ignored, so a processor that only overrides getProcessingInfo answers
// both.
ProcessingInfo BaseAudioProcessor::getProcessingInfoFor (AudioFormat const&, AudioFormat const&)
{
    return getProcessingInfo();
}

int BaseAudioProcessor::getNumOfInputs()
{
    return 1;
}

int BaseAudioProcessor::getNumOfOutputs()
{
    return 1;
}

bool BaseAudioProcessor::allowChannelCountChange()
{
    return false;
}

//==================================================================================================
void BaseAudioProcessor::checkParameterIndex (int index) const
{
    // Only the range is checked: an empty slot left by addParameter passes, and callers then test
    // getParameter for null.
    if (index < 0 || index >= static_cast<int> (parameters.size()))
        throw std::out_of_range (parameterIndexError);
}

ProcessorParameter* BaseAudioProcessor::getParameter (int index) const noexcept
{
    if (index < 0 || index >= static_cast<int> (parameters.size()))
        return nullptr;

    return parameters[static_cast<size_t> (index)];
}

void BaseAudioProcessor::addParameter (int index, ProcessorParameter& parameter)
{
    if (index < 0)
        throw std::out_of_range (parameterIndexError);

    // Growing fills the gap with nulls: adding index 3 to an empty list gives four slots, three of
    // them empty, all counted by getNumOfParameters. Adding an index again replaces its pointer.
    if (index >= static_cast<int> (parameters.size()))
        parameters.resize (static_cast<size_t> (index) + 1, nullptr);

    parameters[static_cast<size_t> (index)] = &parameter;
}

void BaseAudioProcessor::getParameterRange (int index, float& min, float& max)
{
    checkParameterIndex (index);

    // An empty slot leaves min and max as the caller passed them.
    if (auto* parameter = getParameter (index))
        parameter->getFloatParameterRange (min, max);
}

bool BaseAudioProcessor::hasParameter (int index)
{
    return getParameter (index) != nullptr;
}

float BaseAudioProcessor::getParameterValue (int index)
{
    checkParameterIndex (index);

    if (auto* parameter = getParameter (index))
        return parameter->getAsFloatValue();

    return 0.0f;
}

void BaseAudioProcessor::setParameterValue (int index, float value, void* sender, bool notify)
{
    checkParameterIndex (index);
    auto* parameter = getParameter (index);

    if (parameter == nullptr)
        return;

    // A change of at most half a unit of the last shown decimal is not a change. NaN compares
    // false and is ignored too.
    auto const difference = std::abs (parameter->getAsFloatValue() - value);
    // With 2 decimal places the threshold is 0.005: moving a stored 1.0 to 1.004 is ignored, to
    // 1.006 is stored. With 0 places it is 0.5.
    auto const threshold = 0.5 * std::pow (10.0, -parameter->numDecimalPlaces);

    if (! (static_cast<double> (difference) > threshold))
        return;

    parameter->setFromFloatValue (value);

    // Listeners and the host learn what was stored (clamped or rounded), not what was asked for.
    if (notify)
        sendParameterChanged (index, parameter->getAsFloatValue(), sender);
}

void BaseAudioProcessor::waitForUpdates()
{
}

void BaseAudioProcessor::setParameterValueAndNotifyAsGesture (int index, float value)
{
    // Checked before the gesture opens, so a bad index leaves no gesture open at the host.
    checkParameterIndex (index);

    // This bracket leaves gestureMark alone, so it does not interact with openParameterGesture and
    // closeParameterGesture.
    sendStartGesture (index);

    try
    {
        setParameterValue (index, value, nullptr, true);
    }
    catch (...)
    {
        // The end is sent before rethrowing so the host never keeps an unmatched start.
        sendEndGesture (index);
        throw;
    }

    sendEndGesture (index);
}

void BaseAudioProcessor::resetParameterValue (int index)
{
    checkParameterIndex (index);

    // Goes through the gesture path, so the threshold applies: a value already within it of the
    // default still sends start and end but no change.
    if (auto* parameter = getParameter (index))
        setParameterValueAndNotifyAsGesture (index, parameter->getDefaultValueAsFloat());
}

ParameterDescription BaseAudioProcessor::getParameterDescription (int index)
{
    // Unlike the value accessors, an out-of-range index or empty slot gives an empty result
    // instead of throwing.
    if (! hasParameter (index))
        return {};

    return getParameter (index)->getDescription();
}

std::string BaseAudioProcessor::formatParameterValue (int index, float value)
{
    if (! hasParameter (index))
        return {};

    return getParameter (index)->formatFloatValue (value);
}

int BaseAudioProcessor::getNumOfParameters()
{
    return static_cast<int> (parameters.size());
}

//==================================================================================================
void BaseAudioProcessor::reset()
{
}

void BaseAudioProcessor::flush()
{
}

void BaseAudioProcessor::setProcessingPosition (long long)
{
}

Signal32 BaseAudioProcessor::process (Signal32 const& input, bool bypassed)
{
    // The single signal is wrapped in a one-element list; the result is the first output, or an
    // empty signal when the list overload produces none.
    std::vector<Signal32> const inputs { input };
    std::vector<Signal32> outputs;
    process (inputs, outputs, bypassed);
    return outputs.empty() ? Signal32() : outputs.front();
}

void BaseAudioProcessor::process (std::vector<Signal32> const& inputs, std::vector<Signal32>& outputs, bool)
{
    // The default copies every input to the outputs and ignores bypass.
    outputs = inputs;
}

void BaseAudioProcessor::analyze (Signal32 const&, bool)
{
}

//==================================================================================================
std::string BaseAudioProcessor::getName()
{
    return {};
}

velmo::UUID BaseAudioProcessor::getUniqueIdentifier()
{
    return velmo::stock_uuids::emptyUUID;
}

bool BaseAudioProcessor::hasUserInterface()
{
    return false;
}

ProcessorUI* BaseAudioProcessor::createUserInterface()
{
    return nullptr;
}

//==================================================================================================
void BaseAudioProcessor::addListener (Listener* listener)
{
    listeners.add (listener);
}

void BaseAudioProcessor::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

bool BaseAudioProcessor::openParameterGesture (int index)
{
    auto* parameter = getParameter (index);

    // The mark stops a second open from sending another start; that call returns false instead.
    if (parameter == nullptr || parameter->gestureMark)
        return false;

    parameter->gestureMark = true;
    sendStartGesture (index);
    return true;
}

void BaseAudioProcessor::closeParameterGesture (int index)
{
    auto* parameter = getParameter (index);

    // Only a gesture that is open is closed: an end without a start confuses hosts.
    if (parameter == nullptr || ! parameter->gestureMark)
        return;

    parameter->gestureMark = false;
    sendEndGesture (index);
}

void BaseAudioProcessor::notifySettingsChanged()
{
    listeners.call ([] (Listener& listener) { listener.settingsChanged(); });
}

void BaseAudioProcessor::sendParameterChanged (int index, float value, void* sender)
{
    listeners.call ([=] (Listener& listener) { listener.parameterChanged (index, value, sender); });
}

void BaseAudioProcessor::sendStartGesture (int index)
{
    listeners.call ([=] (Listener& listener) { listener.parameterStartGesture (index); });
}

void BaseAudioProcessor::sendEndGesture (int index)
{
    listeners.call ([=] (Listener& listener) { listener.parameterEndGesture (index); });
}

void BaseAudioProcessor::sendFormatChanged()
{
    // The formats are read from the members when each listener is called, not captured by value.
    listeners.call ([this] (Listener& listener) { listener.formatChanged (inputFormat, outputFormat); });
}

} // namespace velmo::audio
