#pragma once

#include "framework/model/ParameterDescription.h"

#include <atomic>
#include <functional>
#include <string>

namespace velmo::audio
{

/** One parameter of a processor: a value held in an atomic, with its name, unit, range, default
    and presentation.

    The processor owns its parameters as members and addresses them by index
    (BaseAudioProcessor::setParameterValue and friends); users outside the processor go through
    those index operations, which apply the change threshold and tell the listeners.

    Threading: the value and the changed flag are atomics; the audio thread reads them without a
    lock while host threads and the message thread write them. gestureMark is a plain flag used
    only on the message thread. The other fields are set during construction and then only read.
*/
class ProcessorParameter
{
public:
    /** Linear and logarithmic scales (the host bridge's normalisation). */
    enum Scale
    {
        linearScale      = 0,
        logarithmicScale = 1
    };

    ProcessorParameter() = default;
    virtual ~ProcessorParameter() = default;

    ProcessorParameter (ProcessorParameter const&) = delete;
    ProcessorParameter& operator= (ProcessorParameter const&) = delete;

    /** The current value, as float. */
    virtual float getAsFloatValue() const = 0;

    /** The default value, as float. */
    virtual float getDefaultValueAsFloat() const = 0;

    /** Stores a value given as float, clamped or rounded to the parameter's type and range, and
        then sets the changed flag. A NaN changes nothing.
    */
    virtual void setFromFloatValue (float newValue) = 0;

    /** Stores a value given as float exactly as setFromFloatValue does, but sets the changed
        flag only when the stored value differs from the one before (exact comparison), so that
        restoring the current state changes nothing that runs. A NaN changes nothing. Returns
        whether the value changed.
    */
    virtual bool restoreFromFloatValue (float newValue) = 0;

    /** The range, as floats. */
    virtual void getFloatParameterRange (float& min, float& max) const = 0;

    /** The number of decimals shown. */
    virtual int getNumOfDecimalPlaces() const { return numDecimalPlaces; }

    /** The text of a value: the formatter's result when one is set, otherwise the value in fixed
        notation with numDecimalPlaces decimals (formatFixed), a blank and the unit (so the text
        ends in a blank when the unit is empty).
    */
    std::string formatFloatValue (float value) const;

    /** A number in fixed notation with the given decimals (0 to 12), the same in every locale: a
        point as the decimal mark, no grouping, and no minus sign on a value that rounds to zero
        ("0.0", not "-0.0"). Non-finite values give "inf", "-inf" or "nan".
    */
    static std::string formatFixed (double value, int decimals);

    /** The description record of this parameter (valid true). */
    ParameterDescription getDescription() const;

    /** Rounds to the nearest integer, halves to the even one (0.5 gives 0, 1.5 gives 2). */
    static double roundHalfToEven (double value) noexcept;

    std::string name;

    /** The unit shown after the value; may be empty. */
    std::string unit;

    /** linearScale or logarithmicScale. */
    int scale = linearScale;

    /** Makes the text of a value when set. */
    std::function<std::string (float)> formatter;

    int numDecimalPlaces = 2;

    bool discrete = false;
    bool metaParameter = false;
    bool automatable = true;

    /** Set by every value change; read and cleared by the engine on the audio thread. */
    std::atomic<bool> changed { false };

    /** Set while an editor control holds the parameter's change gesture open; lets one gesture
        be open at a time (BaseAudioProcessor::openParameterGesture). Message thread only.
    */
    bool gestureMark = false;
};

} // namespace velmo::audio
