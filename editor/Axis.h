#pragma once

#include "editor/Range.h"
#include "framework/spectral/BaseValueMapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <list>
#include <memory>
#include <vector>

/**
    The scale drawn beside a plot: tick marks and labels for the visible value range and a title, on
    one of the four sides of the plot.

    Markers are kept as normalised positions (0 at the start of the range, 1 at its end), so the same
    list serves a curve editor as grid-line positions. They are computed in one of three ways:
    automatic (round steps of 1, 2 or 5 × 10^k through the value mapping, so a logarithmic frequency
    axis gets 20, 40, 100, 200, ... on its own), decibel (a linear amplitude range labelled in dB, with
    "-∞" at zero) and custom (a list handed in by the owner). Markers are rebuilt whenever the range,
    side, size, mapping or custom list changes, never while painting.

    An interactive axis moves one end of its range when dragged near that end and pans the range
    elsewhere; a non-interactive one lets every mouse event through to what lies behind it.

    Threading: message thread only.
*/
class Axis : public juce::Component
{
public:
    /** The side of the plot the axis stands on: top and bottom axes are horizontal. */
    enum Position
    {
        left = 0,
        top = 1,
        right = 2,
        bottom = 3
    };

    /** How the markers are computed. */
    enum MarkerType
    {
        automatic = 0,
        decibel = 1,
        custom = 2
    };

    /** What a drag of an interactive axis does. */
    enum DragMode
    {
        none = 0,
        moveStart = 1,
        moveEnd = 2,
        pan = 3
    };

    /** Colours read with findColour (the themes set them). */
    enum ColourIds
    {
        markerColourId = 0x2001100,   /**< Tick marks. */
        textColourId = 0x2001101      /**< Labels and title. */
    };

    /** One tick: its label and its normalised position along the axis (0 = range start, 1 = end). */
    struct Marker
    {
        juce::String label;
        float position = 0.0f;
    };

    /** Told about an interactive axis' changes, in registration order. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The range after a drag step. */
        virtual void axisRangeChanged (velmo::types::Range<double> const& range) {}

        /** The axis was double-clicked. */
        virtual void axisDoubleClicked() {}
    };

    Axis();
    ~Axis() override;

    /** Sets the value range, prepares the markers and repaints. */
    void setRange (double start, double end);

    /** Sets the side of the plot (Position), prepares the markers and repaints. */
    void setPosition (int newPosition);

    /** Sets the title and repaints. */
    void setTitle (juce::String const& newTitle);

    /** Sets the mapping of values to the axis' linear scale (null means identity), prepares the
        markers and repaints. The axis shares ownership of it.
    */
    void setValueMapping (std::shared_ptr<velmo::BaseValueMapping> mapping);

    /** Switches to custom markers with a copy of the list, prepares them and repaints. */
    void setCustomMarkers (std::list<Marker> const& newMarkers);

    /** The positions of the current markers, in list order. */
    std::vector<float> getCurrentMarkerPositions() const;

    /** Where the title is drawn, in the axis' own pixels: the box of its text line (ascent to
        descent); empty without a title.
    */
    juce::Rectangle<int> getTitleBounds() const;

    /** The current markers, in drawing order. */
    std::list<Marker> const& getMarkers() const noexcept { return markers; }

    double getRangeStart() const noexcept { return rangeStart; }
    double getRangeEnd() const noexcept { return rangeEnd; }
    juce::String const& getTitle() const noexcept { return title; }
    int getAxisPosition() const noexcept { return position; }

    /** Rebuilds the markers with round steps through the value mapping. */
    void prepareAutomaticMarkers();

    /** Rebuilds the markers of a linear amplitude range labelled in dB. */
    void prepareDecibelMarkers();

    /** Rebuilds the markers from the custom list, leaving out those closer than the minimum spacing. */
    void prepareCustomMarkers();

    /** Runs the prepare step that matches markerType. */
    void prepareMarkers();

    /** The drag mode a press at a point would start. */
    int getDragMode (juce::Point<int> const& point) const;

    /** The smallest round step (1, 2 or 5 × 10^k) at a value whose normalised size is at least
        minimumSpacing; NaN when the mapping gives no usable size there.
    */
    double getRoundStep (double value, double minimumSpacing) const;

    /** The smallest normalised distance between two automatic markers at the current size. */
    double getMinimumSpacing() const;

    /** The normalised position of a value through the mapping. */
    double normalise (double value) const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** @internal */
    void mouseDown (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseDrag (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseUp (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseDoubleClick (juce::MouseEvent const& e) override;
    /** @internal */
    bool hitTest (int x, int y) override;
    /** @internal */
    juce::MouseCursor getMouseCursor() override;
    /** @internal */
    void paint (juce::Graphics& g) override;
    /** @internal */
    void resized() override;

    /** How markers are computed (MarkerType); an owner that changes it then calls prepareMarkers. */
    int markerType = automatic;
    /** Pixels left free at both ends of the axis' length. */
    int margin = 17;
    /** Height of label boxes, used for spacing and title placement. */
    float textHeight = 12.0f;
    /** Mouse interaction on or off. */
    bool interactive = false;
    /** A drag keeps the range inside these values (set them before enabling interaction). */
    double limitStart = 0.0;
    double limitEnd = 0.0;
    /** Smallest distance between start and end, in mapped units, when one end is dragged. */
    double minimumSpan = 1.0;
    /** A span of a horizontal axis, in its own pixels, that the title keeps clear of: something the
        owner draws next to the title's line, such as a legend. Empty (the default) for none. A title
        that would reach into it moves to the nearer side of it where it fits whole, and stays
        centred when it fits on neither. Set it before the axis paints; it needs no repaint of its own.
    */
    juce::Range<int> titleKeepOut;

private:
    bool isHorizontal() const noexcept { return position == top || position == bottom; }
    double forward (double value) const;
    double inverse (double value) const;
    juce::String formatValue (double value, double step) const;
    float getLabelWidth (juce::String const& text) const;
    int getTitleCentre() const;
    int getTitleBaseline() const;

    std::list<Listener*> listeners;
    int position = left;
    double rangeStart = 0.0;
    double rangeEnd = 100.0;
    std::list<Marker> markers;
    std::list<Marker> customMarkers;
    juce::String title;
    std::shared_ptr<velmo::BaseValueMapping> valueMapping;
    juce::Font font { 12.0f, juce::Font::plain };
    float tickLength = 6.0f;
    float labelGap = 2.0f;
    int dragMode = none;
    double dragStartMapped[2] { 0.0, 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Axis)
};
