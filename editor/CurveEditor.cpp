/*
 * Implements a plot component that maps normalised coordinates to pixels and back, paints a grid,
 * handles and curves, and turns mouse gestures into calls of its own virtual hooks and of its
 * listeners. A press picks a handle through getHandleFromPoint and sets mouseState to pressed;
 * moving past dragThreshold switches to dragging, and each later drag event edits a copy of the
 * handle, passes it to the hook and the listeners, then stores it back. With multiSelect, a press
 * on the background starts a rubber band instead, and mouseUp reports the release and returns to
 * idle. Painting goes in layers, and paintHandles sets infoVisible and infoPosition for the
 * focused handle while the mouse is busy, which paintCursorText then reads. Only the curve table
 * is accessed under curveLock; handles and the mouse state are used without it.
 */
#include "editor/CurveEditor.h"

#include "editor/Axis.h"
#include "look/BaseTheme.h"

#include <algorithm>
#include <cmath>

// GCC 12 takes the iterator that juce::ListenerList links into itself for the length of a call as a
// dangling pointer; the list unlinks it before returning.
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace
{
    /** Pixel positions of normalised values outside this are drawn at its ends. */
    constexpr float drawingLimit = 2.0f;

    /** Factor by which a hovered handle's colour moves towards white: 255 - (255 - c) × this. */
    constexpr float hoverLightening = 0.6666667f;

    /** Thickness of the white outline of a highlighted handle. */
    constexpr float highlightThickness = 2.5f;

    /** Height of the cursor text's box and font. */
    constexpr int infoTextHeight = 13;

    /** Width of the shadow along the top and left edges. */
    constexpr float shadowSize = 6.0f;

    /** A handle without a place (a NaN coordinate or size) is neither drawn nor hit. */
    bool isPlaceable (CurveEditor::Handle const& handle)
    {
        // Infinite x or y still counts as placeable, because toPixelX and toPixelY clamp it to the
        // drawing limit; size must be finite, which also rules out NaN.
        return ! std::isnan (handle.x) && ! std::isnan (handle.y) && std::isfinite (handle.size);
    }

    juce::Colour lighten (juce::Colour colour)
    {
        // Example: a channel of 128 becomes 255 - 127 × 0.6666667 ≈ 170.3, truncated to 170; 255
        // stays 255; alpha is kept.
        auto const channel = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * hoverLightening); };
        return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
    }
}

//==================================================================================================
juce::Path CurveEditor::Handle::getPath() const
{
    // Shapes are built one unit wide around the origin so paintHandles can scale them by size and
    // move them to the handle's centre.
    juce::Path path;

    switch (shape)
    {
        case 1:
            path.addEllipse (-0.5f, -0.5f, 1.0f, 1.0f);
            break;
        case 2:
            path.addRectangle (-0.5f, -0.5f, 1.0f, 1.0f);
            break;
        case 3:
            path.startNewSubPath (-0.5f, -0.25f);
            path.lineTo (0.0f, 0.25f);
            path.lineTo (0.5f, -0.25f);
            path.closeSubPath();
            break;
        case 4:
            path.startNewSubPath (-0.5f, -0.25f);
            path.lineTo (0.5f, -0.25f);
            path.lineTo (0.5f, -0.05f);
            path.lineTo (0.1f, -0.05f);
            path.lineTo (0.1f, 0.25f);
            path.lineTo (-0.1f, 0.25f);
            path.lineTo (-0.1f, -0.05f);
            path.lineTo (-0.5f, -0.05f);
            path.closeSubPath();
            break;
        default:
            // An unknown shape gives an empty path, so nothing is filled, stroked or rotated.
            return path;
    }

    // Each step is a quarter turn. With the default rotation of 2, the triangle, whose apex sits
    // at y 0.25 below the centre (y points down), ends up pointing upwards, and the T ends up with
    // its bar at the bottom.
    path.applyTransform (juce::AffineTransform::rotation ((float) rotation * juce::MathConstants<float>::halfPi));
    return path;
}

//==================================================================================================
CurveEditor::CurveEditor()
{
    setSize (320, 200);
}

CurveEditor::~CurveEditor()
{
    // Clears the table under the lock, as every other access to it does.
    juce::ScopedLock const lock (curveLock);
    curves.clear();
}

void CurveEditor::addListener (Listener* listener)
{
    listeners.add (listener);
}

void CurveEditor::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void CurveEditor::setCurve (int id, Curve const& curve)
{
    juce::ScopedLock const lock (curveLock);
    curves.set (id, curve);
}

void CurveEditor::removeCurve (int id)
{
    bool removed = false;
    {
        juce::ScopedLock const lock (curveLock);
        // The check and the removal happen under one lock; the repaint comes after the lock is
        // released.
        removed = curves.contains (id);
        curves.remove (id);
    }

    if (removed)
        repaint();
}

bool CurveEditor::getCurve (int id, Curve& result) const
{
    juce::ScopedLock const lock (curveLock);

    if (! curves.contains (id))
        return false;

    result = curves[id];
    return true;
}

bool CurveEditor::hasCurve (int id) const
{
    juce::ScopedLock const lock (curveLock);
    return curves.contains (id);
}

void CurveEditor::removeHandle (int id)
{
    // focusedHandle and hoveredHandle keep the id; mouseDrag checks that the focused id still
    // exists before using it.
    handles.remove (id);
}

void CurveEditor::unSelectHandles()
{
    // Only values change, so writing through getReference for a key already present adds or
    // removes no entries while iterating.
    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
        handles.getReference (it.getKey()).highlighted = false;
}

//==================================================================================================
float CurveEditor::toPixelX (float x) const
{
    auto const w = (float) getWidth();
    // Example: width 320 and marginX 0 give span 319, so x 0 maps to 1, x 0.5 to 160.5 and x 1 to
    // 320; with marginX 10 the span is 299, and 0 maps to 11 and 1 to 310.
    return juce::jlimit (-drawingLimit, drawingLimit, x) * ((w - 1.0f) - 2.0f * marginX) + 1.0f + marginX;
}

float CurveEditor::toPixelY (float y) const
{
    auto const h = (float) getHeight();
    // y is flipped: height 200 and marginY 0 put y 1 at pixel 1 and y 0 at pixel 200.
    return (1.0f - juce::jlimit (-drawingLimit, drawingLimit, y)) * ((h - 1.0f) - 2.0f * marginY) + 1.0f + marginY;
}

juce::Point<float> CurveEditor::toNormalised (juce::Point<float> pixel) const
{
    // Inverse of toPixelX and toPixelY with the same spans; e.g. width 320, margin 0: pixel x
    // 160.5 gives 159.5 / 319 = 0.5.
    auto const spanX = ((float) getWidth() - 1.0f) - 2.0f * marginX;
    auto const spanY = ((float) getHeight() - 1.0f) - 2.0f * marginY;

    // A plot without extent has no inner points: everything lies at its start.
    auto const x = spanX > 0.0f ? (pixel.x - 1.0f - marginX) / spanX : 0.0f;
    auto const y = spanY > 0.0f ? 1.0f - (pixel.y - 1.0f - marginY) / spanY : 0.0f;
    // Unlike the pixel mapping (clamped to -2 ... 2), the result is kept inside the plot, so a
    // dragged handle cannot leave it.
    return { juce::jlimit (0.0f, 1.0f, x), juce::jlimit (0.0f, 1.0f, y) };
}

int CurveEditor::getHandleFromPoint (juce::Point<int> const& point) const
{
    int found = -1;
    int nearest = 0;

    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
    {
        auto const& handle = it.getValue();

        if (! isPlaceable (handle))
            continue;

        // The hit box is a half-open square of ±size around the centre, twice the drawn extent;
        // e.g. size 10 at centre x 100 hits x 90 to 109.
        auto const reach = (int) handle.size;
        auto const cx = (int) toPixelX (handle.x);
        auto const cy = (int) toPixelY (handle.y);

        if (point.x < cx - reach || point.x >= cx + reach || point.y < cy - reach || point.y >= cy + reach)
            continue;

        // The distance is truncated to whole pixels, and the strict comparison below keeps the
        // earlier handle in table order on a tie.
        auto const distance = (int) std::hypot ((double) (point.x - cx), (double) (point.y - cy));

        if (found < 0 || distance < nearest)
        {
            found = it.getKey();
            nearest = distance;
        }
    }

    return found;
}

//==================================================================================================
void CurveEditor::mouseMove (juce::MouseEvent const& e)
{
    // Hover tracking and the crosshair are only updated while no press is in progress.
    if (mouseState == idle)
    {
        auto const hovered = getHandleFromPoint (e.getPosition());

        if (hovered != hoveredHandle)
        {
            hoveredHandle = hovered;
            repaint();
        }

        updateCrosshairCursor (e.mods.isAltDown(), e.getPosition().toFloat());
    }

    // While text is shown, every move repaints so the crosshair or the dragged handle's text
    // follows the pointer.
    if (infoVisible)
        repaint();
}

void CurveEditor::mouseEnter (juce::MouseEvent const&)
{
}

void CurveEditor::mouseExit (juce::MouseEvent const&)
{
    // Leaving the component returns the state to idle and hides the text.
    mouseState = idle;
    infoVisible = false;
    repaint();
}

void CurveEditor::mouseDown (juce::MouseEvent const& e)
{
    // A press arriving while another gesture is active is ignored.
    if (mouseState != idle)
        return;

    auto const id = getHandleFromPoint (e.getPosition());

    // Focus hooks fire only when the pressed id differs; focusedHandle is set first, so hooks can
    // read it through getFocusedHandle.
    if (id != focusedHandle)
    {
        focusedHandle = id;

        if (handles.contains (id))
        {
            auto const& handle = handles[id];

            // Pressing an unhighlighted selectable handle without Shift or Ctrl clears the other
            // highlights; with either key the earlier selection is kept and extended.
            if (! handle.highlighted && handle.selectable && ! e.mods.isShiftDown() && ! e.mods.isCtrlDown() && multiSelect)
                unSelectHandles();
        }

        handleFocusChanged (id);
        callListeners ([&] (Listener& l) { l.handleFocusChanged (this, id); });
    }

    if (focusedHandle >= 0)
    {
        mouseState = pressed;
        auto const focused = focusedHandle;
        auto copy = handles[focused];
        // The pressed handle is highlighted only when it is selectable and multiSelect is on;
        // otherwise its highlight is cleared.
        copy.highlighted = copy.selectable && multiSelect;
        // The listeners get handleDragStarted and then handlePositionChanged with the same copy,
        // and whatever they change in it is stored; the derived-class hooks are not called on a
        // press.
        callListeners ([&] (Listener& l) { l.handleDragStarted (this, focused, copy); });
        callListeners ([&] (Listener& l) { l.handlePositionChanged (this, focused, copy); });
        handles.set (focused, copy);
        setMouseCursor (juce::MouseCursor::NormalCursor);
        // The crosshair and its text are hidden for the duration of the gesture.
        crosshairActive = infoVisible = false;
        repaint();
    }
    else if (multiSelect)
    {
        mouseState = rubberBand;
        focusedHandle = -1;
        handleFocusChanged (-1);
        callListeners ([&] (Listener& l) { l.handleFocusChanged (this, -1); });
        unSelectHandles();
        pressPosition = e.getPosition();
        // The band starts with zero size, so no handle lies inside it until the first drag event.
        selectionRectangle = { pressPosition.x, pressPosition.y, 0, 0 };
        setMouseCursor (juce::MouseCursor::NormalCursor);
        crosshairActive = infoVisible = false;
        repaint();
    }
}

void CurveEditor::mouseDrag (juce::MouseEvent const& e)
{
    switch (mouseState)
    {
        case pressed:
            // The rounded distance must exceed 3: a move of 3.4 pixels rounds to 3 and keeps the
            // press, 3.5 rounds to 4 and starts the drag.
            if (juce::roundToInt (e.getDistanceFromDragStart()) > dragThreshold)
                mouseState = dragging;   // the handle moves from the next event on
            break;

        case dragging:
        {
            auto const focused = focusedHandle;

            if (! handles.contains (focused))
                break;   // the owner removed it meanwhile

            auto copy = handles[focused];
            auto const point = toNormalised (e.position);
            auto const alt = e.mods.isAltDown();
            auto const shift = e.mods.isShiftDown();

            // Shift alone leaves both coordinates free, the same as no modifier.
            if (! (alt && ! shift))
                copy.x = point.x;

            if (! (alt && shift))
                copy.y = point.y;

            // The hook runs first, so listeners see its changes, and the copy is stored only after
            // every listener has had it.
            handlePositionChanged (focused, copy);
            callListeners ([&] (Listener& l) { l.handlePositionChanged (this, focused, copy); });
            handles.set (focused, copy);
            repaint();
            break;
        }

        case rubberBand:
        {
            auto const pointer = e.getPosition();
            // The rectangle is rebuilt from the press point and the pointer, so dragging in any
            // direction gives a positive width and height.
            selectionRectangle = { std::min (pressPosition.x, pointer.x), std::min (pressPosition.y, pointer.y),
                                   std::abs (pointer.x - pressPosition.x), std::abs (pointer.y - pressPosition.y) };

            for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
            {
                auto const id = it.getKey();
                auto& handle = handles.getReference (id);
                // Centres are rounded here, while getHandleFromPoint truncates them;
                // Rectangle::contains is half-open, so a centre on the right or bottom edge is
                // outside.
                juce::Point<int> const centre (juce::roundToInt (toPixelX (handle.x)), juce::roundToInt (toPixelY (handle.y)));

                if (selectionRectangle.contains (centre))
                {
                    // A non-selectable handle inside the band is not highlighted but can still
                    // take the focus below.
                    handle.highlighted = handle.selectable;

                    // The first handle found inside, in table order, becomes focused and stays
                    // focused even if the band later shrinks away from it.
                    if (focusedHandle < 0)
                    {
                        focusedHandle = id;
                        handleFocusChanged (id);
                        callListeners ([&] (Listener& l) { l.handleFocusChanged (this, id); });
                    }
                }
                else
                {
                    handle.highlighted = false;
                }
            }

            repaint();
            break;
        }

        default:
            break;
    }
}

void CurveEditor::mouseUp (juce::MouseEvent const& e)
{
    infoVisible = false;

    // A release with no focused handle counts as a background click, including after a rubber band
    // that caught nothing.
    if (focusedHandle < 0)
    {
        auto const point = toNormalised (e.position);
        backGroundClick (point, e.mods);
        callListeners ([&] (Listener& l) { l.backGroundClick (this, point, e.mods); });
    }
    else
    {
        auto const focused = focusedHandle;
        auto copy = handles[focused];
        // Only the listeners are told, and changes they make to this copy are not stored.
        callListeners ([&] (Listener& l) { l.handleDragEnded (this, focused, copy); });
    }

    repaint();

    // Returning to idle lets the next press start a new gesture.
    if (mouseState != idle)
    {
        mouseState = idle;
        repaint();
    }
}

void CurveEditor::mouseDoubleClick (juce::MouseEvent const& e)
{
    // Triple and further clicks are ignored.
    if (e.getNumberOfClicks() > 2)
        return;

    // focusedHandle was set by the mouseDown that preceded this double click.
    if (focusedHandle < 0)
    {
        auto const point = toNormalised (e.position);
        backGroundDoubleClick (point);
        callListeners ([&] (Listener& l) { l.backGroundDoubleClick (this, point); });
        return;
    }

    auto const focused = focusedHandle;
    auto copy = handles[focused];
    // The hook receives the id under the pointer now, which can be -1, while the listeners receive
    // the focused id; both work on the same copy, which is not stored.
    handleDoubleClick (getHandleFromPoint (e.getPosition()), copy);
    callListeners ([&] (Listener& l) { l.handleDoubleClick (this, focused, copy); });
}

void CurveEditor::modifierKeysChanged (juce::ModifierKeys const& modifiers)
{
    // Pressing or releasing Alt while idle shows or hides the crosshair at the current pointer
    // position.
    updateCrosshairCursor (modifiers.isAltDown() && mouseState == idle, getMouseXYRelative().toFloat());
}

void CurveEditor::focusGained (FocusChangeType)
{
}

void CurveEditor::focusLost (FocusChangeType)
{
}

void CurveEditor::updateCrosshairCursor (bool show, juce::Point<float> const& position)
{
    if (show && crosshairEnabled)
    {
        // With the focus, releasing Alt reaches modifierKeysChanged and hides the crosshair again.
        grabKeyboardFocus();
        crosshairActive = infoVisible = true;
        setMouseCursor (juce::MouseCursor::NoCursor);
        infoPosition = position;
        auto const point = toNormalised (position);
        // Every listener runs, and the default listener empties the text, so the value left is the
        // one from the last listener called, the first one added. The hook is asked only when that
        // value is empty.
        callListeners ([&] (Listener& l) { l.getCursorInfoFromPoint (this, point, cursorText); });

        if (cursorText.isEmpty())
            getCursorInfoFromPoint (point, cursorText);

        // Showing does not repaint here; mouseMove repaints while infoVisible is set.
        return;
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
    crosshairActive = infoVisible = false;
    repaint();
}

//==================================================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    g.setColour (findColour (backgroundColourId));
    g.fillRect (g.getClipBounds());

    g.setColour (findColour (gridColourId));
    // An attached x axis supplies the vertical lines and a y axis the horizontal ones, replacing
    // xGrid and yGrid.
    paintAxisGrid (g, xAxis != nullptr ? xAxis->getCurrentMarkerPositions() : xGrid, false);
    paintAxisGrid (g, yAxis != nullptr ? yAxis->getCurrentMarkerPositions() : yGrid, true);

    if (mouseState == rubberBand)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (selectionRectangle);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.drawRect (selectionRectangle, 1);
    }

    // Guide lines lie under the curves and shapes over them. The shape pass must come before
    // paintCursorText, because it sets infoVisible and infoPosition for the focused handle.
    paintHandles (g, false, true);
    paintCurves (g);
    paintHandles (g, true, false);
    paintCursorText (g);

    auto const w = getWidth();
    auto const h = getHeight();
    g.setColour (findColour (outlineColourId));
    g.drawRect (0, 0, w, h, 1);

    // The shadow is drawn only under a BaseTheme look and with a non-transparent shadow colour.
    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
    {
        auto const shadow = theme->getShadowColour();

        if (! shadow.isTransparent())
        {
            // Fades from the shadow colour at the top edge to transparent 6 pixels down; the next
            // gradient does the same from the left edge.
            g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, shadow.withAlpha (0.0f), 0.0f, shadowSize, false));
            g.fillRect (0.0f, 0.0f, (float) w, shadowSize);
            g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, shadow.withAlpha (0.0f), shadowSize, 0.0f, false));
            g.fillRect (0.0f, 0.0f, shadowSize, (float) h);
        }
    }
}

void CurveEditor::paintAxisGrid (juce::Graphics& g, std::vector<float> const& positions, bool horizontalLines)
{
    g.setColour (findColour (gridColourId));
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();

    for (auto position : positions)
    {
        if (horizontalLines)
        {
            auto const y = toPixelY (position);
            // Grid and guide lines span the full component, margins included.
            g.drawLine (0.0f, y, w, y, 0.5f);
        }
        else
        {
            auto const x = toPixelX (position);
            g.drawLine (x, 0.0f, x, h, 0.5f);
        }
    }
}

void CurveEditor::paintHandles (juce::Graphics& g, bool shapes, bool guides)
{
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();

    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
    {
        auto const id = it.getKey();
        auto const& handle = it.getValue();

        if (! isPlaceable (handle))
            continue;

        auto const cx = toPixelX (handle.x);
        auto const cy = toPixelY (handle.y);

        if (guides)
        {
            g.setColour (handle.colour);

            // Tests the flag bits (1 and 16), so a handle can have both guides.
            if ((handle.guides & horizontalGuide) != 0)
                g.drawLine (0.0f, cy, w, cy, 1.0f);

            if ((handle.guides & verticalGuide) != 0)
                g.drawLine (cx, 0.0f, cx, h, 1.0f);
        }

        if (! shapes)
            continue;

        auto path = handle.getPath();
        // Scaling the unit path by size makes the shape size pixels wide; e.g. size 10 gives a
        // circle 10 pixels across.
        path.applyTransform (juce::AffineTransform::scale (handle.size).translated (cx, cy));

        if (handle.highlighted)
        {
            g.setColour (juce::Colours::white);
            // The outline is stroked before the fill, which covers its inner half, leaving a white
            // rim of about 1.25 pixels outside the shape.
            g.strokePath (path, juce::PathStrokeType (highlightThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        g.setColour (id == hoveredHandle ? lighten (handle.colour) : handle.colour);
        g.fillPath (path);

        if (handle.label.isNotEmpty())
        {
            g.setColour (findColour (handleTextColourId));
            // The label's font height equals the handle size.
            g.setFont (juce::Font (handle.size));
            g.drawText (handle.label, juce::Rectangle<float> (cx - handle.size / 2.0f, cy - handle.size / 2.0f, handle.size, handle.size),
                        juce::Justification::centred, false);
        }

        if (mouseState != idle && id == focusedHandle)
        {
            infoVisible = true;
            // Above the middle the text goes below the handle, otherwise above it; e.g. size 10 at
            // pixel y 50 with y > 0.5 puts the text at pixel y 78.
            infoPosition = handle.y > 0.5f ? juce::Point<float> (cx, cy + 2.0f * handle.size + 8.0f)
                                           : juce::Point<float> (cx, cy - 2.0f * handle.size);
        }
    }
}

void CurveEditor::paintCurves (juce::Graphics& g)
{
    auto const w = (float) getWidth();
    // The lock is held for the whole curve pass, so setCurve and removeCurve wait until painting
    // is done.
    juce::ScopedLock const lock (curveLock);

    // One buffer is reused for every curve; clearQuick keeps its storage.
    juce::Array<juce::Point<float>> points;

    for (juce::HashMap<int, Curve>::Iterator it (curves); it.next();)
    {
        auto const& curve = it.getValue();

        // A point without a place (NaN) is left out; infinite ones are drawn at the clamps.
        points.clearQuick();

        for (auto const& point : curve.points)
            if (! std::isnan (point.x) && ! std::isnan (point.y))
                points.add (point);

        auto const n = points.size();

        if (n < 2)
            continue;

        // The first and last points stand at the edges whatever their x.
        auto const addPolyline = [&] (juce::Path& path, bool startNew)
        {
            juce::Point<float> const first (0.0f, toPixelY (points.getReference (0).y));

            if (startNew)
                path.startNewSubPath (first);
            else
                path.lineTo (first);

            for (int i = 1; i < n - 1; ++i)
                path.lineTo (toPixelX (points.getReference (i).x), toPixelY (points.getReference (i).y));

            path.lineTo (w, toPixelY (points.getReference (n - 1).y));
        };

        if (! curve.fillColour.isTransparent())
        {
            // The margin correction makes base 0 reach the bottom edge and base 1 the top; e.g.
            // height 200, marginY 10: toPixelY (0) is 190, plus 10 gives 200.
            auto const base = toPixelY (std::isnan (curve.fillBase) ? 0.0f : curve.fillBase) - (2.0f * curve.fillBase - 1.0f) * marginY;
            juce::Path fill;
            // The fill runs from the base at the left edge up to the first point, along the
            // polyline, then down to the base at the right edge.
            fill.startNewSubPath (0.0f, base);
            addPolyline (fill, false);
            fill.lineTo (w, base);
            fill.closeSubPath();
            g.setColour (curve.fillColour);
            g.fillPath (fill);
        }

        if (! curve.lineColour.isTransparent())
        {
            juce::Path line;
            addPolyline (line, true);
            g.setColour (curve.lineColour);
            g.strokePath (line, juce::PathStrokeType (curve.thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }
}

void CurveEditor::paintCursorText (juce::Graphics& g)
{
    if (! infoVisible || cursorText.isEmpty())
        return;

    juce::Font const font ((float) infoTextHeight);
    // The box is two pixels wider than the rounded-up text width.
    auto const textWidth = (int) std::ceil (font.getStringWidthFloat (cursorText));
    auto const boxWidth = textWidth + 2;
    auto const w = getWidth();
    auto const h = getHeight();
    auto const cx = infoPosition.x;
    auto const cy = infoPosition.y;
    juce::Rectangle<int> box;

    if (crosshairActive)
    {
        g.setColour (juce::Colours::grey);
        g.fillRect (0, (int) cy, w, 1);
        g.fillRect ((int) cx, 0, 1, h);

        // The box sits in the top row, right of the pointer when it fits, else left of it; e.g.
        // width 320, cx 300, text 40 gives x 258.
        auto const x = (float) w > cx + (float) boxWidth ? (int) cx + 1 : (int) cx - textWidth - 2;
        box = { x, 1, boxWidth, infoTextHeight };
        g.fillRect (box);
    }
    else
    {
        // Centred on the position, then clamped into the component; e.g. width 320, box 42, cx
        // 310: x 289 would overrun, so it becomes 278.
        auto x = (int) cx - boxWidth / 2;

        if (x + boxWidth > w)
            x = w - boxWidth;

        if (x < 0)
            x = 0;

        // 6.5 is half of infoTextHeight, so the box is vertically centred on the position.
        box = { x, (int) (cy - 6.5f), boxWidth, infoTextHeight };
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.fillRect (box);
    }

    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText (cursorText, box, juce::Justification::topLeft, false);
}
