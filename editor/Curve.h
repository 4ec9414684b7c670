#pragma once

#include "framework/signal/Signals.h"

#include <juce_graphics/juce_graphics.h>

/**
    A polyline in normalised plot coordinates (x from 0 at the left to 1 at the right, y from 0 at
    the bottom to 1 at the top), with a line colour and a fill down (or up) to a base line. A curve
    editor draws its first and last point at the plot's left and right edges whatever their x.

    Threading: a plain value; the curve editor copies curves in and out under its lock.
*/
class Curve
{
public:
    Curve() = default;

    /**
        A curve from the first channel of a signal: point i is (i / (n - 1), sample i) for the n
        samples, drawn in the given colours with thickness 1.5 and fill base 0. The int and the float
        argument do not change the curve.
    */
    Curve (velmo::audio::Signal32 const& samples, int, juce::Colour lineColour, juce::Colour fillColour, float);

    virtual ~Curve() = default;

    Curve (Curve const&) = default;
    Curve& operator= (Curve const&) = default;

    juce::Array<juce::Point<float>> points;                     /**< The polyline, normalised. */
    juce::Colour fillColour { juce::Colours::transparentBlack }; /**< Between the polyline and fillBase. */
    juce::Colour lineColour { juce::Colours::black };           /**< The polyline's colour. */
    float thickness = 1.5f;                                     /**< Stroke width in pixels. */
    float fillBase = 0.0f;                                      /**< Normalised y the fill reaches. */
};
