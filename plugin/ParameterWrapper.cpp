#include "plugin/ParameterWrapper.h"

#include <cmath>
#include <limits>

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

float ParameterWrapper::getValueForText (juce::String const& text) const
{
    // JUCE's decimal reading: the number at the start of the text, 0 when there is none.
    return toNormalised (text.getFloatValue());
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
