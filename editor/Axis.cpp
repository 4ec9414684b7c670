/*
 * Builds and draws the tick labels and title of a plot axis, and turns mouse drags on it into new
 * value ranges. Every setter and resized lead to prepareMarkers, which picks one of three builders
 * by markerType; each builder fills markers with normalised positions, and paint only reads that
 * list, placing each tick by side and margin. The automatic builder walks the range with
 * getRoundStep, which measures steps through normalise and so through the value mapping, and with
 * formatValue, which takes the decimals from the step. A drag works in mapped units from the ends
 * stored on mouseDown, is clamped to the mapped limits, is turned back with inverse, and is then
 * reported to a copy of the listener list.
 */
#include "editor/Axis.h"

#include "editor/IdentityValueMapping.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** Pixels around an end of an interactive axis in which a press moves that end. */
    constexpr int endGrabDistance = 8;

    /** The lowest level, in dB, that the decibel markers reach. */
    constexpr int lowestDecibel = -96;

    /** Round steps run 1, 2, 5, 10, 20, 50, ...: these factors, in turn. */
    constexpr double stepFactors[] { 2.0, 2.5, 2.0 };

    /** A step search that has not reached the spacing after this many growths gives up: the
        mapping does not widen with the step there. */
    constexpr int maximumStepGrowths = 400;

    /** The most markers one list may hold; beyond it the steps are not growing. */
    constexpr int maximumMarkers = 10000;
}

Axis::Axis()
{
    setWantsKeyboardFocus (false);
}

Axis::~Axis() = default;

void Axis::setRange (double start, double end)
{
    // There is no order check here: an end equal to the start leaves no markers, and an end below
    // the start makes paint draw nothing.
    rangeStart = start;
    rangeEnd = end;
    prepareMarkers();
    repaint();
}

void Axis::setPosition (int newPosition)
{
    position = newPosition;
    prepareMarkers();
    repaint();
}

void Axis::setTitle (juce::String const& newTitle)
{
    title = newTitle;
    repaint();
}

void Axis::setValueMapping (std::shared_ptr<velmo::BaseValueMapping> mapping)
{
    valueMapping = std::move (mapping);
    prepareMarkers();
    repaint();
}

void Axis::setCustomMarkers (std::list<Marker> const& newMarkers)
{
    // From here on, later setRange or resize calls rebuild from this copy, in the order given, and
    // that order drives the spacing test in prepareCustomMarkers.
    markerType = custom;
    customMarkers = newMarkers;
    prepareMarkers();
    repaint();
}

std::vector<float> Axis::getCurrentMarkerPositions() const
{
    std::vector<float> positions;
    positions.reserve (markers.size());

    for (auto const& marker : markers)
        positions.push_back (marker.position);

    return positions;
}

void Axis::prepareMarkers()
{
    // Any markerType other than decibel or custom, including unknown values, builds automatic
    // markers.
    switch (markerType)
    {
        case decibel: prepareDecibelMarkers(); break;
        case custom:  prepareCustomMarkers(); break;
        default:      prepareAutomaticMarkers(); break;
    }
}

double Axis::forward (double value) const
{
    return valueMapping != nullptr ? valueMapping->forward (value) : value;
}

double Axis::inverse (double value) const
{
    return valueMapping != nullptr ? valueMapping->inverse (value) : value;
}

double Axis::normalise (double value) const
{
    // The result is 0 at rangeStart and 1 at rangeEnd, linear in mapped units: on an identity
    // mapping over 0..100, value 25 gives 0.25.
    auto const mappedStart = forward (rangeStart);
    return (forward (value) - mappedStart) / (forward (rangeEnd) - mappedStart);
}

double Axis::getRoundStep (double value, double minimumSpacing) const
{
    constexpr double probe = 0.001;
    // The probe's normalised size gives the scale of the range at this value: on an identity
    // mapping over 0..100 it is 0.00001, so the exponent is log10(100) = 2.
    auto const probeSize = std::abs (normalise (value + probe) - normalise (value));
    auto const exponent = std::log10 (probe / probeSize);

    if (std::isnan (exponent))
        return std::numeric_limits<double>::quiet_NaN();

    // At a pole of the mapping (0 on a logarithmic axis) the probe's size is infinite: the search
    // starts from the unit scale there, so the walk from a first multiple of 0 climbs on into the range.
    auto const scale = std::isinf (exponent) ? 0 : juce::roundToInt (exponent);
    // The search starts two decades below that scale, so scale 2 gives a first step of 1.
    auto step = std::pow (10.0, scale - 2);

    // The step grows through 1, 2, 5, 10, 20, 50 until one step covers the spacing: over 0..100
    // with spacing 0.04 the sizes are 0.01, 0.02 and then 0.05, so the step is 5.
    for (int growth = 0; minimumSpacing > std::abs (normalise (value + step) - normalise (value)); ++growth)
    {
        if (growth == maximumStepGrowths)
            return std::numeric_limits<double>::quiet_NaN();

        step *= stepFactors[growth % 3];
    }

    return step;
}

juce::String Axis::formatValue (double value, double step) const
{
    // The step's decade sets the decimals: a step of 0.05 has magnitude -2 and prints two
    // decimals, while a step of 5 or 50 prints a whole number.
    auto const magnitude = std::floor (std::log10 (step));

    // A step without a size (a search that found none) gives no decimals to count.
    if (! std::isfinite (magnitude) || ! std::isfinite (value))
        return juce::String (value);

    auto const digits = (int) juce::jlimit (-20.0, 20.0, magnitude);

    if (digits < 0)
        return juce::String (value, -digits);

    return juce::String ((juce::int64) std::llround (value));
}

float Axis::getLabelWidth (juce::String const& text) const
{
    return font.getStringWidthFloat (text);
}

double Axis::getMinimumSpacing() const
{
    if (isHorizontal())
    {
        // A trial step at spacing 0.1 only sets the decimals of the two end labels, and the wider
        // of them sizes the spacing: 20 px labels on a 500 px axis give 2.5 × 20 / 500 = 0.1.
        auto const firstStep = getRoundStep (rangeStart, 0.1);
        auto const widest = std::max (getLabelWidth (formatValue (rangeStart, firstStep)),
                                      getLabelWidth (formatValue (rangeEnd, firstStep)));
        return 2.5 * widest / getWidth();
    }

    // Vertical labels stay two text heights apart: 12 px text on a 240 px axis gives 0.1.
    return 2.0 * textHeight / getHeight();
}

void Axis::prepareAutomaticMarkers()
{
    markers.clear();

    // A zero-sized component or an empty range leaves the list empty.
    if (getWidth() <= 0 || getHeight() <= 0 || rangeEnd - rangeStart == 0.0)
        return;

    // The identity mapping installed here is kept, so later forward and inverse calls go through
    // it.
    if (valueMapping == nullptr)
        valueMapping = std::make_shared<velmo::IdentityValueMapping>();

    // An end that the mapping sends to infinity or NaN would make normalise non-finite, so nothing
    // is built.
    if (! std::isfinite (forward (rangeStart)) || ! std::isfinite (forward (rangeEnd)))
        return;

    auto const spacing = getMinimumSpacing();
    // Only the first step is taken at the range start; later ones are measured again at each
    // marker, because a nonlinear mapping changes a step's normalised size along the axis.
    auto step = getRoundStep (rangeStart, spacing);

    if (! std::isfinite (step) || step <= 0.0)
        return;

    // Multiples of the step are formed with 32-bit quotients; a range beyond them gets no markers.
    auto const fitsQuotient = [] (double quotient) { return std::abs (quotient) < 2147483647.0; };

    if (! fitsQuotient (rangeStart / step))
        return;

    // Truncation goes toward zero: start 3 with step 5 gives 0, which the position test drops, and
    // start -7 gives -5, which lies inside the range.
    auto value = (int) (rangeStart / step) * step;

    while (value <= rangeEnd && (int) markers.size() < maximumMarkers)
    {
        auto const normalised = (float) normalise (value);

        if (normalised >= 0.0f && normalised <= 1.0f)
            markers.push_back ({ formatValue (value, step), normalised });

        // The next marker must lie at least 0.95 of the old step past this one, so a step that
        // shrinks at the new value cannot crowd the marker just placed.
        auto const next = value + 0.95 * step;
        step = getRoundStep (value, spacing);

        if (! std::isfinite (step) || step <= 0.0 || ! fitsQuotient (value / step))
            break;

        // Truncating and then adding one gives the next multiple upward for negative values too:
        // -5 with step 5 goes to 0.
        value = ((int) (value / step) + 1) * step;

        // After 90 with an old step of 10 and a new step of 5, value is 95, which is below next
        // (99.5), so the walk moves on to 100.
        if (value < next)
            value += step;
    }
}

void Axis::prepareDecibelMarkers()
{
    markers.clear();

    if (getWidth() <= 0 || getHeight() <= 0 || rangeEnd - rangeStart == 0.0)
        return;

    auto const linearPosition = [this] (double amplitude)
    {
        // Decibel markers ignore the value mapping: their positions are linear in amplitude over
        // the range.
        return (float) ((amplitude - rangeStart) / (rangeEnd - rangeStart));
    };

    // Horizontal spacing is sized from the width of "-0.0" rather than from the actual labels.
    auto const spacing = isHorizontal() ? 2.5 * getLabelWidth ("-0.0") / getWidth()
                                        : 2.0 * textHeight / getHeight();

    // An end that touches zero counts as spanning it, so an end of 0 takes the branch that places
    // "-∞".
    bool const spansZero = (rangeStart < 0.0) != (rangeEnd < 0.0) || rangeStart == 0.0 || rangeEnd == 0.0;

    if (spansZero)
    {
        // An end of exactly 0 has no level: it starts at the lowest one, whose markers then lie on
        // the side of zero outside the range and are left out by the position test.
        auto const endLevel = [] (double amplitude)
        {
            auto const level = 20.0f * std::log10 ((float) std::abs (amplitude));
            // Levels round to whole dB and stop at -96: an end of ±1 gives 0, and an end of 0.001
            // gives -60.
            return std::isfinite (level) ? std::max (lowestDecibel, juce::roundToInt (level)) : lowestDecibel;
        };

        auto const startLevel = endLevel (rangeStart);
        auto const finalLevel = endLevel (rangeEnd);
        auto const zero = linearPosition (0.0);

        markers.push_back ({ juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")), zero });

        auto addSide = [&] (int lastLevel, double sign)
        {
            // Each side starts its spacing test at the zero marker and climbs from -96 dB outward,
            // keeping a level only when it lies more than the spacing from the last kept one: over
            // -1..1 at spacing 0.1, the negative side keeps -13, -7, -3 and 0.
            auto last = zero;

            for (int level = lowestDecibel; level <= lastLevel; ++level)
            {
                auto const amplitude = sign * std::pow (10.0, level / 20.0);
                auto const normalised = linearPosition (amplitude);

                if (normalised >= 0.0f && normalised <= 1.0f && std::abs (normalised - last) > spacing)
                {
                    markers.push_back ({ juce::String (level), normalised });
                    last = normalised;
                }
            }
        };

        // The list then holds "-∞", the negative side and the positive side, in that order.
        addSide (startLevel, -1.0);
        addSide (finalLevel, 1.0);
        return;
    }

    auto const startLevel = 20.0f * std::log10 ((float) std::abs (rangeStart));
    auto const finalLevel = 20.0f * std::log10 ((float) std::abs (rangeEnd));
    auto const sign = rangeStart > 0.0 ? 1.0f : -1.0f;
    // The step is a power of ten near one tenth of the dB span times the spacing: 0.01..1 spans 40
    // dB, times 0.1 gives 4, and 10^round(log10 4 - 1) = 1 dB.
    auto const step = std::pow (10.0f, (float) juce::roundToInt (std::log10 (std::abs (finalLevel - startLevel) * (float) spacing) - 1.0f));

    if (! std::isfinite (step) || step <= 0.0f || std::abs (startLevel / step) >= 2147483647.0f)
        return;

    auto const decimals = std::max (0, (int) -std::floor (std::log10 (step)));
    // The walk starts at a multiple of the step taken toward zero from startLevel and moves in the
    // direction of sign; the strict test leaves out finalLevel itself, so 0.01..1 runs from -40 to
    // -1 dB.
    auto level = (float) (int) (startLevel / step) * step;
    float last = -1.0f;

    while (finalLevel * sign > level * sign && (int) markers.size() < maximumMarkers)
    {
        auto const amplitude = sign * std::pow (10.0, level / 20.0);
        auto const normalised = linearPosition (amplitude);

        if (normalised >= 0.0f && normalised <= 1.0f && std::abs (normalised - last) > spacing)
        {
            markers.push_back ({ juce::String (level, decimals), normalised });
            last = normalised;
        }

        level += step * sign;
    }
}

void Axis::prepareCustomMarkers()
{
    markers.clear();

    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    double spacing = 0.0;

    if (isHorizontal())
    {
        float widest = 0.0f;

        for (auto const& marker : customMarkers)
            widest = std::max (widest, getLabelWidth (marker.label));

        // An empty list needs no spacing; otherwise the widest custom label sets it, as
        // getMinimumSpacing does.
        spacing = customMarkers.empty() ? 0.0 : 2.5 * widest / getWidth();
    }
    else
    {
        spacing = 2.0 * textHeight / getHeight();
    }

    float last = -1.0f;

    for (auto const& marker : customMarkers)
    {
        // Each marker is tested, in list order, only against the last one kept, and is dropped
        // when it lies within the spacing.
        if (std::abs (marker.position - last) > spacing)
        {
            markers.push_back (marker);
            last = marker.position;
        }
    }
}

void Axis::resized()
{
    prepareMarkers();
}

bool Axis::hitTest (int, int)
{
    // A non-interactive axis refuses every hit, so clicks reach the component behind it.
    return interactive;
}

void Axis::paint (juce::Graphics& g)
{
    // A reversed or empty range draws neither markers nor title.
    if (rangeEnd - rangeStart <= 0.0)
        return;

    g.setFont (font);

    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    auto const m = (float) margin;

    for (auto const& marker : markers)
    {
        auto const labelWidth = getLabelWidth (marker.label);
        float p = 0.0f;
        juce::Line<float> tick;
        float labelX = 0.0f;
        float labelY = 0.0f;

        switch (position)
        {
            case top:
                p = marker.position * (w - 2.0f * m) + m;
                tick = { p, h, p, h - tickLength };
                labelX = p - labelWidth / 2.0f;
                labelY = h - tickLength - (float) (int) textHeight;
                break;
            case right:
                // Vertical positions count up from the bottom: at height 240 with margin 17,
                // position 0.5 lands at 240 - 103 - 17 = 120.
                p = h - marker.position * (h - 2.0f * m) - m;
                tick = { 0.0f, p, tickLength, p };
                labelX = tickLength + labelGap;
                labelY = p - textHeight / 2.0f;
                break;
            case bottom:
                p = marker.position * (w - 2.0f * m) + m;
                tick = { p, 0.0f, p, tickLength };
                labelX = p - labelWidth / 2.0f;
                labelY = tickLength;
                break;
            default:
                p = h - marker.position * (h - 2.0f * m) - m;
                tick = { w, p, w - tickLength, p };
                labelX = w - tickLength - labelWidth - labelGap;
                labelY = p - textHeight / 2.0f;
                break;
        }

        g.setColour (findColour (markerColourId));
        g.drawLine (tick, 0.5f);
        g.setColour (findColour (textColourId));
        g.drawText (marker.label, (int) labelX, (int) labelY, (int) labelWidth, (int) textHeight,
                    juce::Justification::centredLeft, false);
    }

    if (title.isEmpty())
        return;

    g.setColour (findColour (textColourId));
    auto const height = getHeight();

    if (isHorizontal())
    {
        g.drawSingleLineText (title, getTitleCentre(), getTitleBaseline(), juce::Justification::horizontallyCentred);
    }
    else
    {
        // Vertical axes read their title upward: a quarter turn counter-clockwise.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi));
        // After the quarter turn, drawing at (-height/2, baseline) lands at x = baseline and y =
        // height/2, so the title is centred along the axis.
        g.drawSingleLineText (title, -(height / 2), getTitleBaseline(), juce::Justification::horizontallyCentred);
    }
}

int Axis::getTitleBaseline() const
{
    // For right and left axes the baseline is an x position, because their title is drawn turned.
    switch (position)
    {
        case top:    return (int) (1.6f * textHeight);
        case bottom: return (int) ((float) getHeight() - textHeight);
        case right:  return (int) ((float) getWidth() - textHeight);
        default:     return (int) textHeight;
    }
}

int Axis::getTitleCentre() const
{
    auto const centre = getWidth() / 2;

    // Vertical titles, and horizontal ones with an empty keep-out span, keep the plain centre.
    if (! isHorizontal() || titleKeepOut.isEmpty())
        return centre;

    auto const half = (int) std::ceil (font.getStringWidthFloat (title) / 2.0f);

    if (! juce::Range<int> (centre - half, centre + half).intersects (titleKeepOut))
        return centre;

    // The nearer of the two places that end right before the span or start right after it.
    auto const before = titleKeepOut.getStart() - half;
    auto const after = titleKeepOut.getEnd() + half;
    auto const fitsBefore = before - half >= 0;
    auto const fitsAfter = after + half <= getWidth();

    // With width 400, a 60 px title and a span of 180..260, the centred title covers 170..230 and
    // meets the span; before = 150 and after = 290 both fit, and 150 is nearer, so it is returned.
    if (fitsBefore && (! fitsAfter || centre - before <= after - centre))
        return before;

    return fitsAfter ? after : centre;
}

juce::Rectangle<int> Axis::getTitleBounds() const
{
    if (title.isEmpty())
        return {};

    auto const textWidth = (int) std::ceil (font.getStringWidthFloat (title));
    auto const ascent = (int) std::ceil (font.getAscent());
    auto const lineHeight = ascent + (int) std::ceil (font.getDescent());
    auto const baseline = getTitleBaseline();

    if (isHorizontal())
        return { getTitleCentre() - textWidth / 2, baseline - ascent, textWidth, lineHeight };

    // Turned a quarter counter-clockwise: the line runs upward, its ascent towards smaller x.
    return { baseline - ascent, getHeight() / 2 - textWidth / 2, lineHeight, textWidth };
}

int Axis::getDragMode (juce::Point<int> const& point) const
{
    auto const w = getWidth();
    auto const h = getHeight();
    auto region = isHorizontal() ? juce::Rectangle<int> (margin, 0, std::max (0, w - 2 * margin), h)
                                 : juce::Rectangle<int> (0, margin, w, std::max (0, h - 2 * margin));

    // The region is the axis' length between the margins, grown by 8 px on every side, so an end
    // can be grabbed just past its margin.
    if (! region.expanded (endGrabDistance).contains (point))
        return none;

    // On a horizontal axis of width 400 with margin 17, the region spans 17..383: a press at x 20
    // moves the start, and one at x 200 pans.
    if (std::abs (region.getX() - point.x) < endGrabDistance)
        return moveStart;

    if (std::abs (region.getRight() - point.x) < endGrabDistance)
        return moveEnd;

    return pan;
}

void Axis::mouseDown (juce::MouseEvent const& e)
{
    // Each drag step measures its offset from the press, not from the previous step, so the mapped
    // ends at the press are the base for every step.
    dragStartMapped[0] = forward (rangeStart);
    dragStartMapped[1] = forward (rangeEnd);
    dragMode = getDragMode (e.position.roundToInt());
}

void Axis::mouseDrag (juce::MouseEvent const& e)
{
    auto const startMapped = dragStartMapped[0];
    auto const endMapped = dragStartMapped[1];
    auto const length = isHorizontal() ? getWidth() : getHeight();

    if (dragMode == none || length - 2 * margin <= 0)
        return;

    auto const offset = e.position - e.mouseDownPosition;
    auto const pixels = juce::roundToInt (isHorizontal() ? offset.x : offset.y);
    // Pixels become mapped units over the usable length: a mapped span of 0..2 on a 400 px axis
    // with margin 17 has 366 px, so a 183 px drag moves the range by 1.0.
    auto const delta = pixels * (endMapped - startMapped) / (length - 2 * margin);

    auto newStart = startMapped;
    auto newEnd = endMapped;

    switch (dragMode)
    {
        case pan:
            newStart += delta;
            newEnd += delta;
            break;
        case moveStart:
            newStart = std::min (startMapped + delta, endMapped - minimumSpan);
            break;
        case moveEnd:
            newEnd = std::max (endMapped + delta, startMapped + minimumSpan);
            break;
        default:
            break;
    }

    // The limits are mapped too, so clamping works in the same units as the drag.
    auto const low = forward (limitStart);
    auto const high = forward (limitEnd);

    // A range pushed past a limit slides back with its span kept, and is cut at the other limit
    // when the span no longer fits between them.
    if (newEnd > high)
    {
        newStart = std::max (low, high - (newEnd - newStart));
        newEnd = high;
    }
    else if (low > newStart)
    {
        newEnd = std::min (high, low + (newEnd - newStart));
        newStart = low;
    }

    if (dragMode == none)
        return;

    rangeStart = inverse (newStart);
    rangeEnd = inverse (newEnd);
    prepareMarkers();
    repaint();

    velmo::types::Range<double> const range { rangeStart, rangeEnd };

    // Listeners are called over a copy, so one that adds or removes listeners during the call
    // cannot disturb the loop; a listener removed this way still hears this change.
    for (auto* listener : std::list<Listener*> (listeners))
        listener->axisRangeChanged (range);
}

void Axis::mouseUp (juce::MouseEvent const&)
{
    // Clearing the mode lets getMouseCursor follow the pointer again.
    dragMode = none;
}

void Axis::mouseDoubleClick (juce::MouseEvent const&)
{
    for (auto* listener : std::list<Listener*> (listeners))
        listener->axisDoubleClicked();
}

juce::MouseCursor Axis::getMouseCursor()
{
    if (! interactive)
        return juce::Component::getMouseCursor();

    // During a drag the cursor keeps the drag's mode, even after the pointer leaves the end zone.
    auto mode = dragMode;

    if (mode == none)
        mode = getDragMode (getMouseXYRelative());

    switch (mode)
    {
        case moveStart:
        case moveEnd:
            return juce::MouseCursor::LeftRightResizeCursor;
        case pan:
            return juce::MouseCursor::DraggingHandCursor;
        default:
            return juce::MouseCursor::NormalCursor;
    }
}

void Axis::addListener (Listener* listener)
{
    // There is no duplicate check: a listener added twice is called twice, and removeListener
    // takes out every copy.
    listeners.push_back (listener);
}

void Axis::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
