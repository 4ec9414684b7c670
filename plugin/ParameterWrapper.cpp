#include "plugin/ParameterWrapper.h"

#include "framework/model/Localization.h"
#include "framework/model/ProcessorParameter.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace velmo
{
ParameterWrapper::ParameterWrapper (std::shared_ptr<velmo::audio::BaseAudioProcessor> processorToUse, int index)
    : juce::RangedAudioParameter (juce::ParameterID (makeIdentifier (index), 1),
                                           juce::String::fromUTF8 (processorToUse->getParameterDescription (index).name.c_str())),
      processor (std::move (processorToUse)),
      parameterIndex (index)
{
    update();
}

juce::String ParameterWrapper::makeIdentifier (int index)
{
    // Zero-padded, so that hosts that sort parameters by identifier (LV2 hosts do) keep the
    // processor's order.
    return "p" + juce::String (index).paddedLeft ('0', 2);
}

ParameterWrapper::~ParameterWrapper()
{
    processor->removeListener (this);
}

namespace
{
bool sameDescription (velmo::audio::ParameterDescription const& a, velmo::audio::ParameterDescription const& b)
{
    return a.name == b.name && a.unit == b.unit && a.minValue == b.minValue && a.maxValue == b.maxValue
           && a.defaultValue == b.defaultValue && a.numDecimalPlaces == b.numDecimalPlaces && a.scale == b.scale
           && a.discrete == b.discrete && a.valid == b.valid && a.metaParameter == b.metaParameter
           && a.automatable == b.automatable;
}
} // namespace

void ParameterWrapper::update()
{
    Snapshot next;
    next.description = processor->getParameterDescription (parameterIndex);

    float minimum = 0.0f, maximum = 0.0f;
    if (processor->hasParameter (parameterIndex))
        processor->getParameterRange (parameterIndex, minimum, maximum);

    // A logarithmic scale needs a positive range; anything else is normalised linearly rather
    // than handing the host NaN.
    next.logarithmic = next.description.scale == 1 && minimum > 0.0f && maximum > 0.0f;
    next.normalisedMinimum = next.logarithmic ? std::log10 (minimum) : minimum;
    next.normalisedMaximum = next.logarithmic ? std::log10 (maximum) : maximum;

    std::lock_guard<std::mutex> lock (updateLock);
    next.range = keepRange (next, minimum, maximum);

    // Records are only added, since a reader may still hold any record published before; one
    // equal to a kept record (the same format again) is that record, so they do not pile up. The
    // same range means the same mapping.
    for (auto const& kept : snapshots)
    {
        if (kept->range == next.range && sameDescription (kept->description, next.description))
        {
            snapshot.store (kept.get(), std::memory_order_release);
            return;
        }
    }

    snapshots.push_back (std::make_unique<Snapshot const> (std::move (next)));
    snapshot.store (snapshots.back().get(), std::memory_order_release);
}

juce::NormalisableRange<float> const* ParameterWrapper::keepRange (Snapshot const& s, float minimum, float maximum)
{
    // Called with updateLock held. Ranges are only added: a host may hold a reference to any range
    // handed out before; one with the same values and mapping as a kept one is that one.
    for (auto const& kept : snapshots)
    {
        auto const* range = kept->range;
        if (range->start == minimum && range->end == maximum && kept->logarithmic == s.logarithmic
            && kept->normalisedMinimum == s.normalisedMinimum && kept->normalisedMaximum == s.normalisedMaximum
            && kept->description.discrete == s.description.discrete)
            return range;
    }

    // The conversions are the wrapper's own, on the values of this snapshot, so that a host that
    // converts through the range gets exactly what getValue and setValue use.
    Snapshot mapping;
    mapping.normalisedMinimum = s.normalisedMinimum;
    mapping.normalisedMaximum = s.normalisedMaximum;
    mapping.logarithmic = s.logarithmic;
    auto const discrete = s.description.discrete;

    auto range = std::make_unique<juce::NormalisableRange<float>> (
        minimum, maximum,
        [mapping] (float, float, float x) { return fromNormalised (mapping, x); },
        [mapping] (float, float, float v) { return toNormalised (mapping, v); },
        [discrete] (float start, float end, float v)
        {
            // Whole processor values for a discrete parameter (as the processor itself rounds),
            // and always a value inside the range.
            if (discrete)
                v = std::nearbyint (v);
            return juce::jlimit (juce::jmin (start, end), juce::jmax (start, end), v);
        });

    if (discrete)
        range->interval = 1.0f;

    ranges.push_back (std::move (range));
    return ranges.back().get();
}

juce::NormalisableRange<float> const& ParameterWrapper::getNormalisableRange() const
{
    return *getSnapshot().range;
}

ParameterWrapper::Snapshot const& ParameterWrapper::getSnapshot() const noexcept
{
    return *snapshot.load (std::memory_order_acquire);
}

float ParameterWrapper::toNormalised (Snapshot const& s, float processorValue)
{
    auto const span = s.normalisedMaximum - s.normalisedMinimum;
    if (span == 0.0f)
        return 0.0f;   // a range of one value has no meaningful position

    auto const v = s.logarithmic ? std::log10 (processorValue) : processorValue;
    return (v - s.normalisedMinimum) / span;
}

float ParameterWrapper::fromNormalised (Snapshot const& s, float normalisedValue)
{
    auto const v = s.normalisedMinimum + (s.normalisedMaximum - s.normalisedMinimum) * normalisedValue;
    return s.logarithmic ? std::pow (10.0f, v) : v;
}

float ParameterWrapper::toNormalised (float processorValue) const
{
    return toNormalised (getSnapshot(), processorValue);
}

float ParameterWrapper::fromNormalised (float normalisedValue) const
{
    return fromNormalised (getSnapshot(), normalisedValue);
}

void ParameterWrapper::announceValueToHost()
{
    sendValueChangedMessageToListeners (getValue());
}

float ParameterWrapper::getValue() const
{
    try
    {
        return toNormalised (processor->getParameterValue (parameterIndex));
    }
    catch (std::exception const&)
    {
        return 0.0f;   // hosts call this from their own threads and must never see an exception
    }
}

void ParameterWrapper::setValue (float newValue)
{
    // Hosts pass what they have, and a value outside 0 ... 1 would map to a processor value
    // outside the range (a negative one turns a switch on); a NaN changes nothing.
    if (std::isnan (newValue))
        return;

    newValue = juce::jlimit (0.0f, 1.0f, newValue);

    try
    {
        processor->setParameterValue (parameterIndex, fromNormalised (newValue), this, true);
    }
    catch (std::exception const&)
    {
    }
}

float ParameterWrapper::getDefaultValue() const
{
    auto const& s = getSnapshot();
    return toNormalised (s, s.description.defaultValue);
}

juce::String ParameterWrapper::getName (int maximumStringLength) const
{
    if (maximumStringLength <= 0)
        return {};

    return juce::String::fromUTF8 (getSnapshot().description.name.c_str()).substring (0, maximumStringLength);
}

juce::String ParameterWrapper::getLabel() const
{
    return juce::String::fromUTF8 (getSnapshot().description.unit.c_str());
}

int ParameterWrapper::getNumSteps() const
{
    auto const& s = getSnapshot();
    if (! s.description.discrete)
        return std::numeric_limits<int>::max();

    // The processor's whole-number values between minimum and maximum, both included.
    return static_cast<int> (std::nearbyint (s.description.maxValue - s.description.minValue)) + 1;
}

bool ParameterWrapper::isDiscrete() const
{
    return getSnapshot().description.discrete;
}

juce::String ParameterWrapper::getText (float normalisedValue, int maximumStringLength) const
{
    std::string text;
    try
    {
        text = processor->formatParameterValue (parameterIndex, fromNormalised (normalisedValue));
    }
    catch (std::exception const&)
    {
    }

    auto const result = juce::String::fromUTF8 (text.c_str());
    return maximumStringLength > 0 ? result.substring (0, maximumStringLength) : result;
}

namespace
{
/** The number a text starts with (after blanks and an optional sign), read the same way whatever
    the process's locale, with a point or a comma as its decimal mark ("1.5" and "1,5"); nothing
    when the text does not start with a finite number. What follows the number (a blank and the
    unit, or anything else) is not read.
*/
std::optional<double> readLeadingNumber (juce::String const& text)
{
    auto utf8 = text.trimStart().toStdString();
    auto const signLength = ! utf8.empty() && (utf8.front() == '+' || utf8.front() == '-') ? 1u : 0u;

    // Users in a locale with a decimal comma type one: the mark after the whole digits.
    auto const mark = utf8.find_first_not_of ("0123456789", signLength);
    if (mark != std::string::npos && utf8[mark] == ',')
        utf8[mark] = '.';

    auto const* begin = utf8.data();
    auto const* end = begin + utf8.size();

    auto negative = false;
    if (begin != end && (*begin == '+' || *begin == '-'))
        negative = *begin++ == '-';

    // Digits or a point must come first: from_chars would also read "inf" and "nan".
    if (begin == end || ! (std::isdigit (static_cast<unsigned char> (*begin)) || *begin == '.'))
        return std::nullopt;

    double value = 0.0;
    auto const [next, error] = std::from_chars (begin, end, value, std::chars_format::general);
    if (error != std::errc() && error != std::errc::result_out_of_range)
        return std::nullopt;

    // Out of a double's range: too small reads as 0, too large as the largest double (which the
    // caller clamps to the parameter's range). Too small means a negative exponent, or, without
    // one, no digit other than 0 before the point.
    if (error == std::errc::result_out_of_range)
    {
        std::string_view const digits (begin, static_cast<size_t> (next - begin));
        auto const exponent = digits.find_first_of ("eE");
        auto const tiny = exponent != std::string_view::npos
                              ? (exponent + 1 < digits.size() && digits[exponent + 1] == '-')
                              : digits.substr (0, digits.find ('.')).find_first_not_of ('0') == std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
    }

    value = negative ? -value : value;
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}
} // namespace

float ParameterWrapper::getValueForText (juce::String const& text) const
{
    // Hosts hand back what getText showed (or what the user typed in its place): a choice's label,
    // or a number with or without its unit. What does not read as either leaves the value as it is.
    try
    {
        auto const& s = getSnapshot();
        auto const& description = s.description;
        auto const minimum = std::min (description.minValue, description.maxValue);
        auto const maximum = std::max (description.minValue, description.maxValue);
        auto const typed = text.trim();

        if (description.discrete && typed.isNotEmpty())
        {
            auto const first = static_cast<int> (std::ceil (minimum));
            auto const last = static_cast<int> (std::floor (maximum));

            // The labels as shown, then the typed text in the plug-in's language (an English label
            // typed while the labels are German).
            auto const translated = juce::String::fromUTF8 (
                velmo::localization::translate (typed.toStdString()).c_str()).trim();

            for (auto const& wanted : { typed, translated })
                for (auto v = first; v <= last && last - first < 1000; ++v)
                    if (juce::String::fromUTF8 (processor->formatParameterValue (parameterIndex, (float) v).c_str())
                            .trim().equalsIgnoreCase (wanted))
                        return juce::jlimit (0.0f, 1.0f, toNormalised (s, (float) v));
        }

        if (auto const number = readLeadingNumber (typed))
        {
            auto value = juce::jlimit ((double) minimum, (double) maximum, *number);
            if (description.discrete)
                value = juce::jlimit ((double) minimum, (double) maximum,
                                      velmo::audio::ProcessorParameter::roundHalfToEven (value));

            auto const normalised = toNormalised (s, (float) value);
            if (std::isfinite (normalised))
                return juce::jlimit (0.0f, 1.0f, normalised);
        }
    }
    catch (std::exception const&)
    {
    }

    return getValue();
}

bool ParameterWrapper::isAutomatable() const
{
    return getSnapshot().description.automatable;
}

bool ParameterWrapper::isMetaParameter() const
{
    return getSnapshot().description.metaParameter;
}

void ParameterWrapper::parameterChanged (int index, float value, void* sender)
{
    // Only changes made inside the plug-in, during a gesture, go to the host: the host's own
    // changes come back with this wrapper as their source, and the processor's own changes (the
    // reverberation-time estimator) stay inside.
    if (! gestureOpen.load() || index != parameterIndex || sender == this || sender == processor.get())
        return;

    sendValueChangedMessageToListeners (toNormalised (value));
}

void ParameterWrapper::parameterStartGesture (int index)
{
    if (index != parameterIndex)
        return;

    beginChangeGesture();
    gestureOpen.store (true);
}

void ParameterWrapper::parameterEndGesture (int index)
{
    if (index != parameterIndex)
        return;

    endChangeGesture();
    gestureOpen.store (false);
}

void ParameterWrapper::formatChanged (velmo::audio::AudioFormat const&, velmo::audio::AudioFormat const&)
{
    update();
}

} // namespace velmo
