#pragma once

#include "editor/Curve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class Axis;

/**
    A plot that draws curves and draggable handles over a grid, all in normalised coordinates (x from
    0 at the left to 1 at the right, y from 0 at the bottom to 1 at the top); pixels are computed only
    when drawing and hit-testing.

    It owns two tables keyed by int ids chosen by the owner: curves and handles. Mouse actions become
    calls of its own virtual hooks and of its listeners: a handle is focused, dragged (after a
    3-pixel threshold, Alt keeping x and Alt with Shift keeping y), released or double-clicked; the
    background is clicked or double-clicked; optionally a rubber band highlights handles, and with
    Alt held a crosshair shows a text for the point under the pointer. The editor never changes what
    a curve or handle means: owners and derived classes react in the hooks and rewrite them.

    Listeners are told last added first.

    Threading: message thread for mouse handling, painting and handles. The curve table is guarded
    by a critical section (setCurve, removeCurve and painting hold it).
*/
class CurveEditor : public juce::Component
{
public:
    /** A small shape at a normalised point, with optional guide lines and a label. */
    struct Handle
    {
        float x = 0.0f;                             /**< Normalised x of the centre. */
        float y = 0.0f;                             /**< Normalised y of the centre. */
        float size = 0.0f;                          /**< Drawn size wide; hit within size pixels of the centre. */
        int shape = 1;                              /**< 1 circle, 2 square, 3 triangle, 4 T; others draw nothing. */
        int rotation = 2;                           /**< Quarter turns clockwise. */
        juce::Colour colour { juce::Colours::black }; /**< Fill and guide-line colour. */
        int guides = 0;                             /**< horizontalGuide and/or verticalGuide. */
        juce::String label;                         /**< Text drawn on the shape. */
        bool highlighted = false;                   /**< Drawn with a white outline (rubber band). */
        bool selectable = false;                    /**< May be highlighted. */

        /** The shape's outline in units of size, centred on the origin, y down, rotated. */
        juce::Path getPath() const;
    };

    /** Guide-line flags of a handle. */
    enum Guides
    {
        horizontalGuide = 1,   /**< A line across the full width through the centre. */
        verticalGuide = 16     /**< A line across the full height through the centre. */
    };

    /** The states of the mouse handling. */
    enum MouseState
    {
        idle = 0,
        pressed = 1,
        dragging = 2,
        rubberBand = 3
    };

    /** Colours read with findColour (the themes set them). */
    enum ColourIds
    {
        backgroundColourId = 0x2001300,
        outlineColourId = 0x2001301,
        gridColourId = 0x2001302,
        handleTextColourId = 0x2001303
    };

    /** Told about the editor's mouse actions, last added first. All empty by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A press on a handle (the drag may follow). */
        virtual void handleDragStarted (CurveEditor*, int id, Handle& handle) {}
        /** The release after a press on a handle. */
        virtual void handleDragEnded (CurveEditor*, int id, Handle& handle) {}
        /** A handle was pressed or moved; the listener may change the handle, which is stored. */
        virtual void handlePositionChanged (CurveEditor*, int id, Handle& handle) {}
        /** A press chose another handle (-1 for the background). */
        virtual void handleFocusChanged (CurveEditor*, int id) {}
        /** A handle was double-clicked. */
        virtual void handleDoubleClick (CurveEditor*, int id, Handle& handle) {}
        /** The background was double-clicked at a normalised point. */
        virtual void backGroundDoubleClick (CurveEditor*, juce::Point<float> const& point) {}
        /** The background was clicked at a normalised point. */
        virtual void backGroundClick (CurveEditor*, juce::Point<float> const& point, juce::ModifierKeys const&) {}
        /** The text shown for a normalised point under the crosshair; empty leaves it to the editor. */
        virtual void getCursorInfoFromPoint (CurveEditor*, juce::Point<float> const& point, juce::String& text) { text = {}; }
    };

    CurveEditor();
    ~CurveEditor() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Stores a copy of a curve under an id, replacing any there. Does not repaint. Any thread. */
    void setCurve (int id, Curve const& curve);

    /** Removes a curve; repaints only when there was one. */
    void removeCurve (int id);

    /** Copies the curve of an id into result; false when there is none. Any thread. */
    bool getCurve (int id, Curve& result) const;

    /** True when a curve is stored under the id. Any thread. */
    bool hasCurve (int id) const;

    /** Removes a handle; no repaint. */
    void removeHandle (int id);

    /** Clears every handle's highlight; no repaint. */
    void unSelectHandles();

    /** The handle under a pixel point, -1 for none: of the handles whose hit box holds the point,
        the nearest to it; on a tie the first in the table's order. */
    int getHandleFromPoint (juce::Point<int> const& point) const;

    /** Pixel x of a normalised x (clamped to -2 ... 2). */
    float toPixelX (float x) const;
    /** Pixel y of a normalised y (clamped to -2 ... 2). */
    float toPixelY (float y) const;
    /** The normalised point of a pixel position, clamped to the plot (0 ... 1). */
    juce::Point<float> toNormalised (juce::Point<float> pixel) const;

    /** Grid lines 0.5 pixels wide at normalised positions: horizontal lines across the width, or
        vertical lines from top to bottom. */
    void paintAxisGrid (juce::Graphics& g, std::vector<float> const& positions, bool horizontalLines);

    /** Paints the handles' shapes and/or their guide lines. */
    void paintHandles (juce::Graphics& g, bool shapes, bool guides);

    /** Shows (when crosshairs are enabled) or hides the crosshair and its text at a pixel position. */
    void updateCrosshairCursor (bool show, juce::Point<float> const& position);

    int getFocusedHandle() const noexcept { return focusedHandle; }
    int getHoveredHandle() const noexcept { return hoveredHandle; }
    int getMouseState() const noexcept { return mouseState; }
    bool isInfoVisible() const noexcept { return infoVisible; }
    juce::Point<float> getInfoPosition() const noexcept { return infoPosition; }
    bool isCrosshairActive() const noexcept { return crosshairActive; }
    juce::Rectangle<int> getSelectionRectangle() const noexcept { return selectionRectangle; }

    /** @internal */
    void mouseMove (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseEnter (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseExit (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseDown (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseDrag (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseUp (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseDoubleClick (juce::MouseEvent const& e) override;
    /** @internal */
    void paint (juce::Graphics& g) override;
    /** @internal */
    void modifierKeysChanged (juce::ModifierKeys const& modifiers) override;
    /** @internal */
    void focusGained (FocusChangeType cause) override;
    /** @internal */
    void focusLost (FocusChangeType cause) override;

    // Hooks for derived classes; the editor calls the last six itself (the first two go to the
    // listeners alone). All empty except the last, which empties the text.
    virtual void handleDragStarted (int id, Handle& handle) {}
    virtual void handleDragEnded (int id, Handle& handle) {}
    virtual void handlePositionChanged (int id, Handle& handle) {}
    virtual void handleFocusChanged (int id) {}
    virtual void handleDoubleClick (int id, Handle& handle) {}
    virtual void backGroundDoubleClick (juce::Point<float> const& point) {}
    virtual void backGroundClick (juce::Point<float> const& point, juce::ModifierKeys const&) {}
    virtual void getCursorInfoFromPoint (juce::Point<float> const& point, juce::String& text) { text = {}; }

    /** A press on the background starts a rubber band that highlights selectable handles. */
    bool multiSelect = false;
    /** Holding Alt shows a crosshair and the text for the point under the pointer. */
    bool crosshairEnabled = false;
    /** Pixels kept free inside the edges by the mapping. */
    float marginX = 0.0f;
    float marginY = 0.0f;
    /** The handles; getReference creates a default handle for a new id. The owner repaints. */
    juce::HashMap<int, Handle> handles;
    /** Text drawn beside the pointer or the dragged handle; owners and derived classes write it. */
    juce::String cursorText;
    /** When set (not owned), their current markers give the vertical and horizontal grid lines. */
    Axis* xAxis = nullptr;
    Axis* yAxis = nullptr;
    /** Grid positions used when the matching axis is null. */
    std::vector<float> yGrid;
    std::vector<float> xGrid;

    /** The pixels a press must move before a handle is dragged. */
    static constexpr int dragThreshold = 3;

protected:
    /** Calls a listener operation on every listener, last added first. */
    template <typename Callback>
    void callListeners (Callback&& callback)
    {
        listeners.call ([&] (Listener& l) { callback (l); });
    }

    int focusedHandle = -1;
    int hoveredHandle = -1;
    int mouseState = idle;
    juce::Point<int> pressPosition;
    juce::Rectangle<int> selectionRectangle;
    bool infoVisible = false;
    juce::Point<float> infoPosition;
    bool crosshairActive = false;

private:
    void paintCurves (juce::Graphics& g);
    void paintCursorText (juce::Graphics& g);

    juce::ListenerList<Listener> listeners;
    juce::HashMap<int, Curve> curves;
    juce::CriticalSection curveLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
