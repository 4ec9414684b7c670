/*
 * Draws and edits an equalizer's bands on a curve editor. bands holds each band's definition by
 * id, and setBand stores one, tells the listeners, then rebuilds the handles, the response curves
 * and the cursor text from it. Each band gets a draggable handle, and the active band also gets
 * width, slope and range handles whose drags are turned back into bandwidth, slope and range.
 * Frequencies map to x on a log scale over frequencyRange and gains map to y linearly over
 * gainRange, both in 0..1. Edits go out as listener calls, often bracketed by bandGestureChange,
 * and mouse modifiers ask for a momentary solo or bypass that mouseUp asks to revert.
 */
#include "editor/EqualizerCurveEditor.h"

#include "editor/Axis.h"
#include "framework/model/ProcessorParameter.h"
#include "framework/spectral/Butterworth.h"
#include "look/BaseTheme.h"

#include <algorithm>
#include <cmath>

namespace
{
    using velmo::audio::Butterworth;

    /** ln 2 in single precision, as the note and octave formulas use it. */
    constexpr float ln2 = 0.6931472f;

    /** A text with one "%.<n>f" in it (n from 0 to 9; a translated text too), with the value in its
        place: a point as the decimal mark in every locale, as the host's texts show it, and "0.0"
        for a value that rounds to zero.
    */
    juce::String withNumber (juce::String const& format, float value)
    {
        // Tries %.0f to %.9f in turn and fills the first one found, everywhere it occurs; e.g.
        // "%.1f dB" with 3.14 gives "3.1 dB". A text with none of them comes back unchanged.
        for (int decimals = 0; decimals <= 9; ++decimals)
        {
            auto const placeholder = "%." + juce::String (decimals) + "f";
            if (format.contains (placeholder))
                return format.replace (placeholder, velmo::audio::ProcessorParameter::formatFixed ((double) value, decimals));
        }
        return format;
    }

    /** Handle sizes in pixels. */
    constexpr float smallHandleSize = 12.0f;
    constexpr float cutHandleSize = 24.0f;

    /** The offset of the edit handles is this many pixels of the editor's width. */
    constexpr float handleOffsetPixels = 9.0f;

    /** Note names from A upward. */
    char const* const noteNames[12] { "A", "Bb", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "Ab" };

    /** Band pass in single precision: 1 / sqrt (1 + x^(slope / 6)) with
        x = q |F^2 - f^2| / (f F) and q = sqrt (2^b) / (2^b - 1). */
    std::vector<float> bandPassResponse (std::vector<float> const& frequencies, float centre, float bandwidth, float slope)
    {
        // Example: bandwidth 1 gives widthFactor 2 and q = sqrt 2 ≈ 1.414, and slope 12 gives
        // order 2. At f = 2 · centre, x = 1.414 · 3 / 2 ≈ 2.12, so the response is 1 / sqrt (1 +
        // 4.5) ≈ 0.43.
        auto const widthFactor = std::pow (2.0f, bandwidth);
        auto const q = std::sqrt (widthFactor) / (widthFactor - 1.0f);
        auto const order = slope / 6.0f;
        std::vector<float> result;
        result.reserve (frequencies.size());

        for (auto f : frequencies)
        {
            // x is 0 at the centre, so the response is exactly 1 there and falls on both sides; a
            // higher order makes the fall steeper.
            auto const x = q * std::abs (centre * centre - f * f) / (f * centre);
            result.push_back (1.0f / std::sqrt (1.0f + std::pow (x, order)));
        }

        return result;
    }

    std::vector<float> toVector (velmo::audio::Signal32 const& signal)
    {
        // Only the first channel is read; a signal whose first channel has no data yields an empty
        // vector.
        auto const* values = signal.getReadPointer (0);

        if (values == nullptr)
            return {};

        return std::vector<float> (values, values + signal.getNumOfSamples());
    }

    velmo::audio::Signal32 toSignal (std::vector<float> const& values)
    {
        // One channel holding one sample per value, in order, so that toVector reads the same
        // values back.
        velmo::audio::Signal32 signal (1, (int) values.size());

        if (auto* data = signal.getWritePointer (0))
            std::copy (values.begin(), values.end(), data);

        return signal;
    }
}

bool EqualizerCurveEditor::BandDefinition::operator== (BandDefinition const& other) const noexcept
{
    // Every listed field counts, display ones such as colour, solo and bypassed too, so setBand
    // treats a change to any of them as a new definition.
    return type == other.type && frequency == other.frequency && gain == other.gain && bandwidth == other.bandwidth
        && slope == other.slope && range == other.range && channelMode == other.channelMode
        && slopeHandlesHidden == other.slopeHandlesHidden && colour == other.colour && solo == other.solo
        && bypassed == other.bypassed;
}

//==================================================================================================
EqualizerCurveEditor::EqualizerCurveEditor() = default;

EqualizerCurveEditor::~EqualizerCurveEditor() = default;

void EqualizerCurveEditor::addListener (Listener* listener)
{
    // Adding the same listener twice keeps a single entry, so it is called once per event.
    equalizerListeners.addIfNotAlreadyThere (listener);
}

void EqualizerCurveEditor::removeListener (Listener* listener)
{
    equalizerListeners.removeAllInstancesOf (listener);
}

template <typename Callback>
void EqualizerCurveEditor::callEqualizerListeners (Callback&& callback)
{
    // Last added first; a listener removed during the call is not called afterwards.
    for (int i = equalizerListeners.size(); --i >= 0;)
    {
        // Walks from the end. A callback that removes listeners can shrink the array below i, and
        // those indices are skipped rather than read.
        if (i >= equalizerListeners.size())
            continue;

        callback (*equalizerListeners.getUnchecked (i));
    }
}

void EqualizerCurveEditor::beginBandGesture (int band)
{
    // Only one band gesture can be open at a time. A begin while one is open, or for a negative
    // band, is ignored, so the matching end closes the first gesture.
    if (gestureBand >= 0 || band < 0)
        return;

    gestureBand = band;
    callEqualizerListeners ([&] (Listener& l) { l.bandGestureChange (true, this, band); });
}

void EqualizerCurveEditor::endBandGesture()
{
    if (gestureBand < 0)
        return;

    auto const band = gestureBand;
    // Cleared before the listeners run, so a listener that begins a new gesture from inside the
    // callback is not turned away.
    gestureBand = -1;
    callEqualizerListeners ([&] (Listener& l) { l.bandGestureChange (false, this, band); });
}

//==================================================================================================
float EqualizerCurveEditor::xf (float frequency) const
{
    // Log position in 0..1. With a range of 20 to 20000 Hz, which is three decades, 200 Hz lies at
    // log10 (10) / 3 = 1/3.
    return std::log10 (frequency / frequencyRange.start) / std::log10 (frequencyRange.end / frequencyRange.start);
}

float EqualizerCurveEditor::fx (float x) const
{
    // Inverse of xf: with 20 to 20000 Hz, x = 1/3 gives 20 · 10^1 = 200 Hz.
    return frequencyRange.start * std::pow (10.0f, x * std::log10 (frequencyRange.end / frequencyRange.start));
}

float EqualizerCurveEditor::yg (float gain) const
{
    // Linear position in 0..1. With a gain range of -24 to 24 dB, 0 dB lies at 0.5 and 12 dB lies
    // at 0.75.
    return (gain - gainRange.start) / (gainRange.end - gainRange.start);
}

float EqualizerCurveEditor::gy (float y) const
{
    // Inverse of yg: y = 0.75 in -24..24 gives 12 dB.
    return gainRange.start + (gainRange.end - gainRange.start) * y;
}

int EqualizerCurveEditor::semitones (float frequency) const
{
    // Semitones from referencePitch, rounded: twice the reference gives 12 and half of it gives
    // -12.
    auto const steps = 12.0f * std::log (frequency / referencePitch) / ln2;

    // A frequency of 0 or below has no note; it counts as far below every key.
    return std::isfinite (steps) ? juce::roundToInt (steps) : std::numeric_limits<int>::min() / 2;
}

bool EqualizerCurveEditor::isBand (int id) const
{
    return bands.contains (id);
}

juce::Colour EqualizerCurveEditor::getDisplayColour (BandDefinition const& band)
{
    // A bypassed band is drawn half-transparent white, whatever its own colour.
    return band.bypassed ? juce::Colours::white.withAlpha ((juce::uint8) 0x80) : band.colour;
}

//==================================================================================================
void EqualizerCurveEditor::setBand (int band, BandDefinition const& definition, bool)
{
    // Skips a definition equal to the stored one, and a default definition for an id not yet
    // present. In both cases there is no listener call and no rebuild.
    if (bands.contains (band) ? bands[band] == definition : definition == BandDefinition())
        return;

    bands.set (band, definition);
    // The listeners are handed this local copy rather than the map's entry.
    auto copy = definition;
    callEqualizerListeners ([&] (Listener& l) { l.bandDefinitionChanged (this, band, copy); });

    // While no band is active, the first band set to a type other than off becomes the active one.
    if (activeBand < 0 && definition.type != off)
    {
        activeBand = band;
        callEqualizerListeners ([&] (Listener& l) { l.activeBandChanged (this, band); });
    }

    // Handles first, then curves, then the cursor text, each read from the bands just stored.
    updateHandles();
    updateCurves();
    updateCursorText();
}

void EqualizerCurveEditor::updateHandles()
{
    // Every edit-handle id from lowerBandwidthHandleId to rangeHandleId is dropped;
    // writeEditHandles adds back only those that the active band uses.
    for (int id = lowerBandwidthHandleId; id <= rangeHandleId; ++id)
        removeHandle (id);

    juce::Array<int> stale;

    // Ids are collected first and removed after the walk, so handles is not changed while it is
    // being iterated. Any id up to highestEditorHandleId that is not a band loses its handle.
    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
        if (it.getKey() <= highestEditorHandleId && ! isBand (it.getKey()))
            stale.add (it.getKey());

    for (auto id : stale)
        removeHandle (id);

    for (juce::HashMap<int, BandDefinition>::Iterator it (bands); it.next();)
    {
        // Types from off onward have no handle; every other band's handle is rewritten in place.
        if (it.getValue().type >= off)
            removeHandle (it.getKey());
        else
            writeBandHandle (it.getKey(), it.getValue());
    }

    // Edit handles belong to the active band alone.
    if (bands.contains (activeBand))
        writeEditHandles (bands[activeBand]);
}

void EqualizerCurveEditor::writeBandHandle (int id, BandDefinition const& band)
{
    // Read before getReference, because getReference adds a default entry for a new id.
    auto const wasHighlighted = handles.contains (id) && handles[id].highlighted;
    auto& handle = handles.getReference (id);

    handle.x = xf (band.frequency);
    handle.rotation = 0;
    handle.selectable = true;
    // Highlights appear only in multi-select mode, where a handle keeps an earlier highlight and
    // the active band's handle gains one.
    handle.highlighted = multiSelect && (wasHighlighted || id == activeBand);
    handle.colour = getDisplayColour (band);
    // Channel modes 1 to 4 get the letters M, S, L and R; mode 0 or any other value gets no label.
    handle.label = band.channelMode >= 1 && band.channelMode <= 4 ? juce::String::charToString ((juce::juce_wchar) "MSLR"[band.channelMode - 1])
                                                                  : juce::String();

    if (isCutType (band.type))
    {
        // Cut types have no gain. Their handle sits on the top edge with the large size, or at
        // mid-height with the small one, and it shows a vertical guide.
        handle.shape = cutHandlesAtTop ? 3 : 2;
        handle.size = cutHandlesAtTop ? cutHandleSize : smallHandleSize;
        handle.y = cutHandlesAtTop ? 1.0f : 0.5f;
        handle.guides = verticalGuide;
    }
    else
    {
        handle.shape = 1;
        handle.size = smallHandleSize;
        // Gain bands sit at the height of their gain.
        handle.y = yg (band.gain);
        handle.guides = 0;
    }
}

void EqualizerCurveEditor::writeEditHandles (BandDefinition const& band)
{
    auto const type = band.type;
    // Half the bandwidth lies on each side of the centre: f = 1000 Hz and a bandwidth of 2 octaves
    // put the width handles at 500 and 2000 Hz.
    auto const widthFactor = std::pow (2.0f, band.bandwidth / 2.0f);
    // Slope 12 gives 2 and slope 24 gives 1.5. The slope handles sit this factor beyond the width
    // edge, or beyond f for shelves and cuts, so with the numbers above a peak's slope handles
    // fall at 250 and 4000 Hz. handlePositionChanged inverts this.
    auto const slopeFactor = 12.0f / band.slope + 1.0f;
    auto const offset = handleOffset;
    auto const f = band.frequency;
    bool const widthType = type == peak || type == notch || type == bandPass;
    auto const slopeShape = cutHandlesAtTop ? 3 : 4;

    // Each call stores a freshly made Handle, so fields not set here hold what a default Handle
    // holds.
    auto const write = [&] (int id, float x, int shape, int rotation, float y)
    {
        Handle handle;
        handle.x = x;
        handle.y = y;
        handle.size = smallHandleSize;
        handle.shape = shape;
        handle.rotation = rotation;
        handle.colour = getDisplayColour (band);
        handles.set (id, handle);
    };

    auto const y = yg (band.gain);

    if (widthType)
    {
        // Each edit handle is pushed outward by handleOffset, away from the band's own handle.
        write (lowerBandwidthHandleId, xf (f / widthFactor) - offset, 3, 1, y);
        write (upperBandwidthHandleId, xf (f * widthFactor) + offset, 3, 3, y);
    }

    if (! band.slopeHandlesHidden)
    {
        // High shelves and low passes get only a lower slope handle; low shelves, high passes and
        // tilt get only an upper one.
        if (widthType)
            write (lowerSlopeHandleId, xf (f / widthFactor / slopeFactor) - offset, slopeShape, 1, y);
        else if (type == highShelf || type == lowPass)
            write (lowerSlopeHandleId, xf (f / slopeFactor) - offset, slopeShape, 1, y);

        if (widthType)
            write (upperSlopeHandleId, xf (f * widthFactor * slopeFactor) + offset, slopeShape, 3, y);
        else if (type == lowShelf || type == highPass || type == tilt)
            write (upperSlopeHandleId, xf (f * slopeFactor) + offset, slopeShape, 3, y);
    }

    if (rangeHandleEnabled && (type == lowShelf || type == highShelf || type == highPass || type == lowPass))
    {
        // Placed range dB beyond the gain, above it for a boost and below it for a cut, plus four
        // offsets, which handlePositionChanged removes again. The offset is a fraction of the
        // width, used here on the y scale.
        auto const rangeY = band.gain >= 0.0f ? yg (band.gain + band.range) + 4.0f * offset
                                              : yg (band.gain - band.range) - 4.0f * offset;
        write (rangeHandleId, xf (f), 4, band.gain >= 0.0f ? 2 : 0, rangeY);
    }
}

std::vector<float> EqualizerCurveEditor::getResponse (BandDefinition const& band, std::vector<float> const& frequencies) const
{
    // Slope in dB per octave divided by 6 gives the order that is passed on: 12 dB per octave
    // gives 2.
    auto const order = band.slope / 6.0f;
    auto const f = band.frequency;

    switch (band.type)
    {
        // With solo, each type shows the part of the spectrum it acts on instead of its own
        // response. A low shelf shows as a low pass, a high shelf as a high pass, a high pass as
        // the low pass it removes, a low pass as a high pass, and a peak as a band pass.
        case lowShelf:
            return toVector (band.solo ? Butterworth::evaluateLowPassFilter (frequencies, f, order, band.range)
                                       : Butterworth::evaluateLowShelfFilter (frequencies, band.gain, f, order, band.range));
        case peak:
            return band.solo ? bandPassResponse (frequencies, f, band.bandwidth, band.slope)
                             : toVector (Butterworth::evaluatePeakFilter (frequencies, band.gain, f, band.bandwidth, order));
        case highShelf:
            return toVector (band.solo ? Butterworth::evaluateHighPassFilter (frequencies, f, order, band.range)
                                       : Butterworth::evaluateHighShelfFilter (frequencies, band.gain, f, order, band.range));
        case highPass:
            return toVector (band.solo ? Butterworth::evaluateLowPassFilter (frequencies, f, order, band.range)
                                       : Butterworth::evaluateHighPassFilter (frequencies, f, order, band.range));
        case notch:
        {
            // A notch is one minus the band pass, which makes it 0 at the centre; solo shows the
            // band pass itself.
            auto response = bandPassResponse (frequencies, f, band.bandwidth, band.slope);

            if (! band.solo)
                for (auto& value : response)
                    value = 1.0f - value;

            return response;
        }
        case bandPass:
            return bandPassResponse (frequencies, f, band.bandwidth, band.slope);
        case lowPass:
            return toVector (band.solo ? Butterworth::evaluateHighPassFilter (frequencies, f, order, band.range)
                                       : Butterworth::evaluateLowPassFilter (frequencies, f, order, band.range));
        case tilt:
        {
            // Tilt multiplies a low shelf of gain by a high shelf of minus gain at the same
            // frequency, both with range 0; solo does not change it.
            auto response = toVector (Butterworth::evaluateLowShelfFilter (frequencies, band.gain, f, order, 0.0f));
            auto const high = toVector (Butterworth::evaluateHighShelfFilter (frequencies, -band.gain, f, order, 0.0f));

            for (size_t i = 0; i < response.size() && i < high.size(); ++i)
                response[i] *= high[i];

            return response;
        }
        default:
            // Off and any other type give a flat response of 1.
            return std::vector<float> (frequencies.size(), 1.0f);
    }
}

void EqualizerCurveEditor::updateCurves()
{
    // One frequency per pixel column, log-spaced from frequencyRange.start up to just below end,
    // since i / columns never reaches 1.
    auto const columns = std::max (0, getWidth());
    std::vector<float> frequencies;
    frequencies.reserve ((size_t) columns);

    for (int i = 0; i < columns; ++i)
        frequencies.push_back (fx ((float) i / (float) columns));

    std::map<int, velmo::audio::Signal32> responses;
    bool anySolo = false;
    // One flag per sum curve, and the last one starts set. Left and right are added when a band
    // uses channel mode 3 or 4, and side with mode 2.
    bool needed[4] { false, false, false, true };

    for (juce::HashMap<int, BandDefinition>::Iterator it (bands); it.next();)
    {
        auto const& band = it.getValue();
        responses[it.getKey()] = toSignal (getResponse (band, frequencies));
        anySolo = anySolo || band.solo;

        switch (band.channelMode)
        {
            case 3:
            case 4: needed[leftSource] = needed[rightSource] = true; break;
            case 2: needed[sideSource] = needed[midSource] = true; break;
            default: break;
        }
    }

    for (int source = leftSource; source <= midSource; ++source)
    {
        // While any band is solo, no sum curve is drawn.
        if (needed[source] && ! anySolo)
            updateSumCurve ((ResponseCurveSource) source, responses);
        else
            removeCurve (sumCurveIdBase + source);
    }

    auto const active = responses.find (activeBand);

    // With no active band, or an active band that has no stored definition, the active curve is
    // removed.
    if (active == responses.end() || ! bands.contains (activeBand))
    {
        removeCurve (activeBandCurveId);
        return;
    }

    auto const& band = bands[activeBand];
    auto const display = getDisplayColour (band);
    Curve curve;
    curve.lineColour = display;
    curve.fillColour = juce::Colours::transparentBlack;

    // A BaseTheme may set the active curve's colours from the display colour; any other look and
    // feel keeps the display colour as the line and a transparent fill.
    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
        theme->getActiveBandCurveColours (display, curve.lineColour, curve.fillColour);

    curve.thickness = 0.5f;
    // fillBase is 0.5, the height of 0 dB in a symmetric gain range, unless the band is solo, in
    // which case it is 0.
    curve.fillBase = band.solo ? 0.0f : 0.5f;

    auto const* values = active->second.getReadPointer (0);

    for (int j = 0; values != nullptr && j < columns; ++j)
    {
        // Linear response to dB, then to a height: 2.0 is about +6 dB, which sits at 0.625 in a
        // -24..24 range.
        auto const y = yg (20.0f * std::log10 (values[j]));

        // A level of exactly nothing lies at -infinity and is drawn at the bottom clamp; a NaN of a
        // degenerate band has no place at all.
        if (! std::isnan (y))
            curve.points.add ({ (float) j / (float) columns, y });
    }

    setCurve (activeBandCurveId, curve);
}

void EqualizerCurveEditor::updateSumCurve (ResponseCurveSource source, std::map<int, velmo::audio::Signal32> const& responses)
{
    // The source is clamped to the left..mid span before it is used as a table column and as an id
    // offset.
    auto const index = juce::jlimit ((int) leftSource, (int) midSource, (int) source);
    auto const id = sumCurveIdBase + index;

    if (bands.size() == 0)
    {
        removeCurve (id);
        return;
    }

    auto const columns = std::max (0, getWidth());
    // Starts at 1, so a column that no band touches stays at 0 dB.
    std::vector<float> sum ((size_t) columns, 1.0f);

    enum Operation { none, half, times };

    // Rows: the band's channel mode (all, mid, side, left, right); columns: left, right, side, mid.
    static constexpr Operation operations[5][4] {
        { times, times, times, times },
        { half,  half,  none,  times },
        { half,  half,  times, none },
        { times, none,  half,  half },
        { none,  times, half,  half },
    };

    for (juce::HashMap<int, BandDefinition>::Iterator it (bands); it.next();)
    {
        auto const& band = it.getValue();
        auto const response = responses.find (it.getKey());

        if (band.bypassed || response == responses.end())
            continue;

        // Channel modes outside 0..4 count as 0, which is all channels.
        auto const mode = band.channelMode >= 0 && band.channelMode <= 4 ? band.channelMode : 0;
        auto const operation = operations[mode][index];
        auto const* values = response->second.getReadPointer (0);
        // Never reads more columns than the response has samples.
        auto const count = std::min (columns, response->second.getNumOfSamples());

        for (int j = 0; values != nullptr && j < count; ++j)
        {
            // half adds half of a band's deviation from 1: a response of 2 lifts the sum by 0.5,
            // and a response of 0 lowers it by 0.5. times multiplies the response in, and none
            // leaves the sum alone.
            if (operation == half)
                sum[(size_t) j] += (values[j] - 1.0f) * 0.5f;
            else if (operation == times)
                sum[(size_t) j] *= values[j];
        }
    }

    Curve curve;

    // Left, right and side have fixed translucent colours; the mid sum, the default case, takes
    // the sum curve colour.
    switch (index)
    {
        case leftSource:  curve.lineColour = juce::Colours::red.withAlpha ((juce::uint8) 0x80); break;
        case rightSource: curve.lineColour = juce::Colours::green.withAlpha ((juce::uint8) 0x80); break;
        case sideSource:  curve.lineColour = juce::Colours::steelblue.withAlpha ((juce::uint8) 0xcc); break;
        default:          curve.lineColour = findColour (sumCurveColourId); break;
    }

    curve.fillColour = findColour (sumCurveFillColourId);
    auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel());
    // Line thickness comes from a BaseTheme if there is one, and is 1 otherwise.
    curve.thickness = theme != nullptr ? theme->getDefaultCurveThickness() : 1.0f;
    curve.fillBase = 0.0f;

    for (int j = 0; j < columns; ++j)
    {
        // Uses the same dB mapping as the active band's curve.
        auto const y = yg (20.0f * std::log10 (sum[(size_t) j]));

        // Half-weighted cuts can take a sum to 0 or below: such a column has no level and is left
        // out, never drawn.
        if (std::isfinite (y))
            curve.points.add ({ (float) j / (float) columns, y });
    }

    setCurve (id, curve);
}

void EqualizerCurveEditor::updateCursorText()
{
    // Without an active band there is nothing to describe.
    if (! bands.contains (activeBand))
    {
        cursorText = {};
        return;
    }

    auto const& band = bands[activeBand];

    // The text follows the focused handle. The band handle gives frequency and note, plus gain for
    // types that have one; width, slope and range handles give their own value. Any other focus
    // leaves the text as it was.
    if (focusedHandle == activeBand)
    {
        switch (band.type)
        {
            case highPass:
            case lowPass:
                cursorText = getFrequencyInfo (band.frequency);
                break;
            case lowShelf:
            case peak:
            case highShelf:
            case notch:
            case bandPass:
            case tilt:
                cursorText = getFrequencyInfo (band.frequency) + ", " + withNumber ("%.1f dB", band.gain);
                break;
            default:
                cursorText = {};
                break;
        }
    }
    else if (focusedHandle == lowerBandwidthHandleId || focusedHandle == upperBandwidthHandleId)
    {
        // These formats go through translate, so a translation can word the text around the number
        // in its own way.
        cursorText = withNumber (juce::translate ("%.2f oct."), band.bandwidth);
    }
    else if (focusedHandle == lowerSlopeHandleId || focusedHandle == upperSlopeHandleId)
    {
        cursorText = withNumber (juce::translate ("%.1f dB / oct."), band.slope);
    }
    else if (focusedHandle == rangeHandleId)
    {
        cursorText = withNumber (juce::translate ("%.1f dB"), band.range);
    }
}

juce::String EqualizerCurveEditor::getFrequencyInfo (float frequency) const
{
    // Frequency with one decimal, then the note name and octave in brackets.
    auto text = withNumber ("%.1f Hz", frequency);
    auto const steps = semitones (frequency);

    // Steps are counted from referencePitch: steps 0 gives "A" with octave 57 / 12 = 4, and steps
    // 3 gives "C5", so the octave number rises at C. Below -48 no note is shown, which also covers
    // the large negative value that semitones returns for 0 Hz.
    if (steps >= -48)
        text << " (" << noteNames[(steps + 48) % 12] << juce::String ((steps + 57) / 12) << ")";

    return text;
}

void EqualizerCurveEditor::setFrequencyRange (velmo::types::Range<float> const& range)
{
    // A new range moves everything in x, so the grid, handles, curves and shading are all
    // recomputed.
    frequencyRange = range;
    updateGrid();
    updateHandles();
    updateCurves();
    updateAboveNyquistShading();
    repaint();
}

//==================================================================================================
void EqualizerCurveEditor::handlePositionChanged (int id, Handle& handle)
{
    if (isBand (id))
    {
        auto copy = bands[id];
        copy.frequency = fx (handle.x);
        // Dragging a band handle moves its frequency, and its gain too unless it is a cut type,
        // which stays at 0 dB.
        copy.gain = isCutType (copy.type) ? 0.0f : gy (handle.y);
        // Listeners hear the drag first. setBand then stores it and notifies again only if the
        // stored definition differs.
        callEqualizerListeners ([&] (Listener& l) { l.bandDefinitionChanged (this, id, copy); });
        setBand (id, copy);

        // Snaps the dragged handle to where the new definition puts it, e.g. a cut handle back to
        // its fixed height.
        if (handles.contains (id))
            handle = handles[id];
    }
    else if (id <= highestEditorHandleId && activeBand >= 0)
    {
        auto copy = bands.contains (activeBand) ? bands[activeBand] : BandDefinition();
        bool const upper = id == upperBandwidthHandleId || id == upperSlopeHandleId;
        bool const widthType = copy.type == peak || copy.type == notch || copy.type == bandPass;
        // Removes the outward offset that writeEditHandles added, so this is the frequency of the
        // handle's own position.
        auto const handleFrequency = fx (upper ? handle.x - handleOffset : handle.x + handleOffset);
        auto const widthFactor = std::pow (2.0f, copy.bandwidth / 2.0f);
        auto reference = copy.frequency;

        // For width types, a slope handle is measured from the width edge on its side: f ·
        // widthFactor above f, f / widthFactor below.
        if ((id == lowerSlopeHandleId || id == upperSlopeHandleId) && widthType)
            reference = handleFrequency > copy.frequency ? copy.frequency * widthFactor : copy.frequency / widthFactor;

        float ratio = 1.0f;

        // Ratio of the handle to the reference on its own side; a handle dragged across the band's
        // frequency gives 1.
        if (upper)
            ratio = handleFrequency > copy.frequency ? handleFrequency / reference : 1.0f;
        else
            ratio = copy.frequency > handleFrequency ? reference / handleFrequency : 1.0f;

        switch (id)
        {
            case lowerBandwidthHandleId:
            case upperBandwidthHandleId:
                // Inverse of the width placement: an upper handle at 2000 Hz for f = 1000 Hz gives
                // ratio 2 and a bandwidth of 2 · log2 2 = 2 octaves.
                copy.bandwidth = 2.0f * std::log (std::max (ratio, 1.0f)) / ln2;
                break;
            // Inverse of 12 / slope + 1: ratio 1.5 gives slope 24, and ratio 2 gives 12.
            case lowerSlopeHandleId:
            case upperSlopeHandleId:
                // At the band's own frequency this is +infinity: the listener clamps it.
                copy.slope = 12.0f / std::max (ratio - 1.0f, 0.0f);
                break;
            case rangeHandleId:
                // Removes the four offsets that writeEditHandles added and measures from the gain
                // in the boost or cut direction.
                copy.range = copy.gain >= 0.0f ? gy (handle.y - 4.0f * handleOffset) - copy.gain
                                               : copy.gain - gy (handle.y + 4.0f * handleOffset);
                break;
            default:
                break;
        }

        auto const band = activeBand;
        // updateHandles runs again afterwards, so the edit handles are rebuilt even when setBand
        // found no change.
        callEqualizerListeners ([&] (Listener& l) { l.bandDefinitionChanged (this, band, copy); });
        setBand (band, copy);
        updateHandles();

        if (handles.contains (id))
            handle = handles[id];
    }

    updateCursorText();
}

void EqualizerCurveEditor::handleFocusChanged (int id)
{
    // Only band ids change the active band; focusing an edit handle just updates the cursor text.
    if (id >= lowestBandId && id <= highestBandId)
    {
        if (isBand (id) && id != activeBand)
        {
            activeBand = id;
            callEqualizerListeners ([&] (Listener& l) { l.activeBandChanged (this, id); });
        }

        updateHandles();
        updateCurves();
        repaint();
    }

    updateCursorText();
}

void EqualizerCurveEditor::handleDoubleClick (int id, Handle&)
{
    // Double-click only resets bands; edit handles and ids with no band do nothing.
    if (! isBand (id))
        return;

    // The reset is a gesture of its own: the drag gesture of the press before it ends first.
    endBandGesture();
    callEqualizerListeners ([&] (Listener& l) { l.resetBand (this, id); });
}

void EqualizerCurveEditor::backGroundDoubleClick (juce::Point<float> const& point)
{
    // Asks for a new band at the clicked frequency and gain; no band is made here.
    auto const frequency = fx (point.x);
    auto const gain = gy (point.y);
    callEqualizerListeners ([&] (Listener& l) { l.newBandRequest (this, frequency, gain); });
}

void EqualizerCurveEditor::getCursorInfoFromPoint (juce::Point<float> const& point, juce::String& text)
{
    // Hover text: frequency with its note, then gain.
    text = getFrequencyInfo (fx (point.x)) + ", " + withNumber ("%.1f dB", gy (point.y));
}

//==================================================================================================
void EqualizerCurveEditor::mouseDown (juce::MouseEvent const& e)
{
    // Presses in the bottom noteStripHeight pixels go to the note strip and never reach the curve
    // editor.
    if (noteStrip && e.position.y > (float) (getHeight() - noteStripHeight))
    {
        pressNoteStrip (e);
        return;
    }

    CurveEditor::mouseDown (e);

    if (! bands.contains (activeBand))
        return;

    // The mode before the press, which mouseUp and modifierKeysChanged return to.
    pressSnapshot = bands[activeBand];
    auto const ctrl = e.mods.isCtrlDown();
    auto const shift = e.mods.isShiftDown();
    auto const right = e.mods.isRightButtonDown();
    // Ctrl alone or the right button asks for solo, and shift alone asks for bypass; ctrl with
    // shift and no right button asks for neither.
    bool const soloRequest = (ctrl && ! shift) || right;
    bool const bypassRequest = shift && ! ctrl && ! right;

    // Listeners are asked only when the band is not already in the requested mode.
    if ((soloRequest && ! pressSnapshot.solo) || (bypassRequest && ! pressSnapshot.bypassed))
        callEqualizerListeners ([&] (Listener& l) { l.bandModeChanged (this, soloRequest, bypassRequest); });
}

void EqualizerCurveEditor::mouseUp (juce::MouseEvent const& e)
{
    CurveEditor::mouseUp (e);

    if (! bands.contains (activeBand))
        return;

    auto const& band = bands[activeBand];

    // Any mode change made during the press is reverted by asking for the snapshot's solo and
    // bypass, which makes both momentary.
    if (band.solo != pressSnapshot.solo || band.bypassed != pressSnapshot.bypassed)
    {
        auto const solo = pressSnapshot.solo;
        auto const bypassed = pressSnapshot.bypassed;
        callEqualizerListeners ([&] (Listener& l) { l.bandModeChanged (this, solo, bypassed); });
    }
}

void EqualizerCurveEditor::modifierKeysChanged (juce::ModifierKeys const& modifiers)
{
    // Acts only during a drag, and only when there is an active band.
    if (mouseState != dragging || ! bands.contains (activeBand))
        return;

    auto const ctrl = modifiers.isCtrlDown();
    auto const shift = modifiers.isShiftDown();
    // The wanted mode starts from the snapshot, so releasing the keys asks to return to it; ctrl
    // alone adds solo, and shift alone adds bypass.
    auto wantedSolo = pressSnapshot.solo;
    auto wantedBypass = pressSnapshot.bypassed;

    if (ctrl && ! shift)
        wantedSolo = true;
    else if (shift && ! ctrl)
        wantedBypass = true;

    auto const& band = bands[activeBand];

    // Asks only when the wanted mode differs from the band's current one.
    if (wantedSolo != band.solo || wantedBypass != band.bypassed)
        callEqualizerListeners ([&] (Listener& l) { l.bandModeChanged (this, wantedSolo, wantedBypass); });
}

void EqualizerCurveEditor::mouseWheelMove (juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    if (activeBand < 0)
        return;

    auto copy = bands.contains (activeBand) ? bands[activeBand] : BandDefinition();
    auto const dx = wheel.deltaX;
    auto const dy = wheel.deltaY;

    // Shelves, cuts and tilt change slope by 6 dB per unit of vertical wheel delta, unless their
    // slope handles are hidden.
    switch (copy.type)
    {
        case lowShelf:
        case highShelf:
        case highPass:
        case lowPass:
        case tilt:
            if (! copy.slopeHandlesHidden)
                copy.slope += 6.0f * dy;
            break;
        case peak:
        case notch:
        case bandPass:
            // For peak, notch and band pass, ctrl steps the slope, and shift steps the gain by the
            // delta in dB. With no modifier, the vertical delta steps bandwidth by 0.5 octave per
            // unit and the horizontal delta steps the slope.
            if (e.mods.isCtrlDown())
            {
                copy.slope += 6.0f * dy;
            }
            else if (e.mods.isShiftDown())
            {
                copy.gain += dy;
            }
            else
            {
                copy.bandwidth += 0.5f * dy;
                copy.slope += 6.0f * dx;
            }
            break;
        default:
            break;
    }

    auto const band = activeBand;

    // During a drag of this band its gesture is open already and takes the wheel's change too.
    bool const ownBracket = gestureBand != band;

    // If no gesture is open for this band, the change is wrapped in its own begin and end.
    if (ownBracket)
        callEqualizerListeners ([&] (Listener& l) { l.bandGestureChange (true, this, band); });

    callEqualizerListeners ([&] (Listener& l) { l.bandDefinitionChanged (this, band, copy); });

    if (ownBracket)
        callEqualizerListeners ([&] (Listener& l) { l.bandGestureChange (false, this, band); });

    // Stored after the listeners heard it; setBand skips it if nothing changed.
    setBand (band, copy);
    repaint();
}

void EqualizerCurveEditor::resized()
{
    // Nine pixels as a fraction of the width: 900 pixels give 0.01, and a zero width gives 0.
    handleOffset = getWidth() > 0 ? handleOffsetPixels / (float) getWidth() : 0.0f;
}

void EqualizerCurveEditor::colourChanged()
{
    // Curve colours come from findColour, so a colour change rebuilds the curves.
    updateCurves();
}

//==================================================================================================
void EqualizerCurveEditor::setAxisMarkers (Axis* axis, float step, std::function<float (float)> const& label)
{
    if (axis == nullptr)
        return;

    std::list<Axis::Marker> markers;

    // Markers start at 0 and go up in steps of step until a position reaches 1 + step; each is
    // labelled with label (position) rounded to an integer.
    for (int i = 0;; ++i)
    {
        auto const position = (float) i * step;

        if (! (position < 1.0f + step))
            break;

        markers.push_back ({ juce::String (juce::roundToInt (label (position))), position });
    }

    axis->setCustomMarkers (markers);
}

void EqualizerCurveEditor::updateGrid()
{
    xGrid.clear();
    auto const low = frequencyRange.start;
    auto const high = frequencyRange.end;

    // Decade lines need a positive rising range; the decades end where float does.
    if (automaticGrid && low > 0.0f && high > low && std::isfinite (high))
    {
        // Lines at each decade from 10 Hz and at 2 to 9 times it, each kept only if it is at least
        // low and below high. For 20 to 20000 Hz these are 20..90, 100..900, 1000..9000 and 10000.
        for (double decade = 10.0; decade < (double) high; decade *= 10.0)
            for (int k = 1; k <= 9; ++k)
            {
                auto const d = (double) k * decade;

                if (d >= (double) high)
                    break;

                if (d >= (double) low)
                    xGrid.push_back (xf ((float) d));
            }
    }

    yGrid.clear();

    // A step of 0 or below would never reach 1: no lines then.
    if (gridStep > 0.0f && gridStep < 1.0f)
        for (double position = gridStep; position < 1.0; position += (double) gridStep)
            yGrid.push_back ((float) position);

    // Gain labels come every sixth of the height when the top is under 6 dB, and every twelfth
    // otherwise; with -24..24 dB that is every 4 dB.
    setAxisMarkers (gainAxis, gainRange.end < 6.0f ? 1.0f / 6.0f : 1.0f / 12.0f, [this] (float p) { return gy (p); });

    auto const magnitudes = magnitudeRange;
    // The magnitude axis is labelled the same way over magnitudeRange, in sixths when its bottom
    // is -90 dB or lower.
    setAxisMarkers (magnitudeAxis, magnitudes.start <= -90.0f ? 1.0f / 6.0f : 1.0f / 12.0f,
                    [magnitudes] (float p) { return magnitudes.start + (magnitudes.end - magnitudes.start) * p; });
}

void EqualizerCurveEditor::updateAboveNyquistShading()
{
    auto const nyquist = sampleRate / 2.0;

    // Only when the view extends past half the sample rate does the area to the right of that
    // frequency get a red tint.
    if (sampleRate > 0.0 && (double) frequencyRange.end > nyquist)
    {
        auto const x0 = xf ((float) nyquist);
        Curve shading;
        shading.points.add ({ 0.0f, 0.0f });
        shading.points.add ({ x0, 0.0f });
        shading.points.add ({ x0, 1.0f });
        shading.points.add ({ 1.0f, 1.0f });
        shading.lineColour = juce::Colours::transparentBlack;
        shading.fillColour = juce::Colours::red.withAlpha ((juce::uint8) 0x33);
        shading.thickness = 1.5f;
        shading.fillBase = 0.0f;
        setCurve (aboveNyquistCurveId, shading);
    }
    else
    {
        removeCurve (aboveNyquistCurveId);
    }
}

void EqualizerCurveEditor::setMagnitudesCurve (int id, velmo::audio::Signal32 const& magnitudes,
                                               velmo::types::Range<float> const& dbRange, double rate,
                                               juce::Colour const& lineColour, juce::Colour const& fillColour, float)
{
    // Without samples, or without a sample rate to place the bins, there is nothing to draw.
    if (magnitudes.isEmpty() || magnitudes.getNumOfChannels() < 1 || ! (rate > 0.0))
    {
        removeCurve (id);
        repaint();
        return;
    }

    auto const bins = magnitudes.getNumOfSamples();
    auto const channels = magnitudes.getNumOfChannels();
    auto const columns = std::max (0, getWidth());
    // Bins per hertz, with the bins spread over 0 to rate / 2 + 1. For example, 1024 bins at 48000
    // Hz give about 0.0427, so 1000 Hz falls in bin 43.
    auto const scale = (double) bins / (0.5 * rate + 1.0);
    auto const low = frequencyRange.start;
    // Per-column step of the log axis: column i lies at low · ratio^i.
    auto const ratio = std::pow (frequencyRange.end / low, 1.0f / (float) std::max (1, columns));

    auto const binOf = [scale] (float frequency)
    {
        auto const position = (double) frequency * scale;
        // Positions that are not finite or lie past the int range map to the largest int, which is
        // past every bin.
        return std::isfinite (position) && position < 2.0e9 ? std::max (0, juce::roundToInt (position)) : std::numeric_limits<int>::max();
    };

    // Mean over channels of one bin's linear magnitude.
    auto const channelMean = [&] (int bin)
    {
        float total = 0.0f;

        for (int c = 0; c < channels; ++c)
            total += magnitudes.getReadPointer (c)[bin];

        return total / (float) channels;
    };

    Curve curve;
    curve.lineColour = lineColour;
    curve.fillColour = fillColour;
    curve.thickness = 1.5f;
    curve.fillBase = 0.0f;

    // Bin of the first column, clamped into the data.
    auto running = juce::jlimit (0, bins - 1, binOf (low));
    auto const dbSpan = dbRange.end - dbRange.start;

    for (int i = 0; i < columns; ++i)
    {
        auto const frequency = low * std::pow (ratio, (float) i);
        auto const bin = binOf (frequency);
        float value = 0.0f;

        // The first column takes the mean at its own bin, or 0 when that bin lies past the data.
        if (i == 0)
        {
            value = bin >= bins ? 0.0f : channelMean (running);
        }
        else
        {
            // Columns that share the previous point's bin are skipped, so at low frequencies there
            // is one point per bin.
            if (bin == running)
                continue;

            // A column that spans several bins shows the largest mean from the previous point's
            // bin up to its own; past the data its value stays 0.
            if (bin < bins)
                for (int b = running; b < bin; ++b)
                    value = std::max (value, channelMean (b));

            running = bin;
        }

        // Linear to dB, then into dbRange: 0.1 is -20 dB, which sits at 0.5 in -40..0.
        auto const y = (20.0f * std::log10 (value) - dbRange.start) / dbSpan;

        // Silence is drawn at the bottom clamp; a NaN from broken input is left out.
        auto const x = xf (frequency);

        if (! std::isnan (y) && ! std::isnan (x))
            curve.points.add ({ x, y });
    }

    setCurve (id, curve);
    repaint();
}

//==================================================================================================
void EqualizerCurveEditor::paint (juce::Graphics& g)
{
    // The note strip is painted on top of what the curve editor draws.
    CurveEditor::paint (g);

    if (noteStrip)
        paintNoteStrip (g);
}

void EqualizerCurveEditor::paintNoteStrip (juce::Graphics& g)
{
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    // A 22-pixel strip, inset 2 pixels from the sides and 1 pixel from the bottom.
    juce::Rectangle<float> const strip (2.0f, h - 23.0f, std::max (0.0f, w - 4.0f), std::max (0.0f, 22.0f));
    g.setColour (findColour (backgroundColourId));
    g.fillRect (strip);

    if (! (frequencyRange.start > 0.0f) || ! (frequencyRange.end > frequencyRange.start))
        return;

    // Octave indices use the same count as keyCentres, 12 semitones per octave with 48 at
    // referencePitch. The start is taken 11 semitones lower and the end 11 higher, so keys partly
    // in view at either edge are drawn too.
    auto const firstOctave = (semitones (frequencyRange.start) + 37) / 12;
    auto const endOctave = (semitones (frequencyRange.end) + 59) / 12;
    // Seven equal white keys per octave, each spanning 2^(1/7) in frequency. Each octave starts
    // half a key below its first key's pitch, so that key is centred on it.
    auto const keyRatio = std::pow (2.0f, 1.0f / 7.0f);
    auto const halfKey = std::pow (2.0f, 1.0f / 14.0f);

    struct Key { float left; float width; };
    std::vector<Key> whiteKeys;
    std::vector<Key> blackKeys;
    std::map<int, juce::Point<float>> keyCentres;   // semitone from A0 ... to the dot's centre
    constexpr int whiteKeySemitones[7] { 0, 2, 3, 5, 7, 8, 10 };   // A B C D E F G

    for (int octave = firstOctave; octave < endOctave; ++octave)
    {
        auto fa = referencePitch * std::pow (2.0f, (float) (octave - 4)) / halfKey;

        for (int key = 0; key < 7; ++key)
        {
            auto const fb = fa * keyRatio;
            auto const left = w * xf (fa);
            auto const width = w * (xf (fb) - xf (fa));
            whiteKeys.push_back ({ left, width });
            // Key centres are stored by semitone index: white-key dots sit near the bottom, and
            // black-key dots sit on the boundary after their white key.
            keyCentres[12 * octave + whiteKeySemitones[key]] = { left + width / 2.0f, strip.getBottom() - 4.0f };

            // Every white key but B and E has a black key after it.
            if (key != 1 && key != 4)
            {
                // Black keys start three quarters of the way into their white key and are half a
                // white key wide, so they straddle the boundary.
                blackKeys.push_back ({ left + 0.75f * width, 0.5f * width });
                keyCentres[12 * octave + whiteKeySemitones[key] + 1] = { left + width, strip.getCentreY() - 4.0f };
            }

            fa = fb;
        }
    }

    g.setColour (juce::Colours::white);

    for (auto const& key : whiteKeys)
        g.fillRect (juce::Rectangle<float> (key.left + 0.5f, strip.getY() + 0.5f, std::max (0.0f, key.width - 1.0f), 21.0f)
                        .getIntersection (strip));

    g.setColour (juce::Colours::black);

    for (auto const& key : blackKeys)
        g.fillRect (juce::Rectangle<float> (key.left, strip.getY(), key.width, 11.0f).getIntersection (strip));

    if (! bands.contains (activeBand))
        return;

    auto const& band = bands[activeBand];
    // Uses the same +48 index as keyCentres, so a band at referencePitch lands on octave 4's first
    // key. A note outside the drawn octaves gets no dot.
    auto const centre = keyCentres.find (semitones (band.frequency) + 48);

    if (centre != keyCentres.end())
    {
        g.setColour (band.colour);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre->second));
    }
}

void EqualizerCurveEditor::pressNoteStrip (juce::MouseEvent const& e)
{
    if (activeBand < 0 || getWidth() <= 0)
        return;

    auto const low = frequencyRange.start;
    // The same mapping as fx, taken from a pixel x.
    auto const frequency = low * std::pow (10.0f, (e.position.x / (float) getWidth()) * std::log10 (frequencyRange.end / low));
    auto const note = semitones (frequency) + 48;
    auto copy = bands.contains (activeBand) ? bands[activeBand] : BandDefinition();
    // Snaps to the pitch of the nearest semitone: note 48 + n gives referencePitch · 2^(n / 12).
    copy.frequency = referencePitch * std::pow (2.0f, (float) note / 12.0f - 4.0f);
    auto const band = activeBand;
    // Only the listeners are told, with no gesture around the call; bands itself is not changed
    // here.
    callEqualizerListeners ([&] (Listener& l) { l.bandDefinitionChanged (this, band, copy); });
}
