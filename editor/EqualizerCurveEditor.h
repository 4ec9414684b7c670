#pragma once

#include "editor/CurveEditor.h"
#include "editor/Range.h"
#include "framework/signal/Signals.h"

#include <functional>
#include <map>
#include <vector>

/**
    A curve editor for a parametric equaliser over a logarithmic frequency axis (x) and a gain axis
    in dB (y).

    It holds a table of bands keyed by band id, shows one handle per band and, for the active band,
    handles for its bandwidth, slope and range; it draws the active band's response and up to four
    summed responses (left, right, side, mid), and writes cursor texts with frequency, note name and
    gain. Drags, the wheel, presses in the keyboard strip, double-clicks and the solo and bypass
    modifiers become listener calls that propose a new band definition or ask for an action; a
    listener may change a proposed definition in place (to clamp it), and for drags and wheel moves
    the editor then stores what the listener left. It also draws magnitude spectra as curves, a
    frequency and gain grid, an optional keyboard strip whose presses snap the active band to a note,
    and an optional shading above half the sample rate.

    Band gestures: beginBandGesture and endBandGesture bracket the edits of one band for the owner's
    parameters. The band is remembered from begin to end, so a change of the active band in between
    (automation switching the equaliser off, say) closes the band that was opened; an end without an
    open gesture does nothing, and a double-click reset inside a drag closes the drag's gesture before
    the reset, so no gesture is left open or closed twice.

    Listeners are told last added first.

    Threading: message thread only; curve writes go through the base's locked curve table.
*/
class EqualizerCurveEditor : public CurveEditor
{
public:
    /** Band types. */
    enum BandType
    {
        lowShelf = 0,
        peak = 1,
        highShelf = 2,
        highPass = 3,
        notch = 4,
        bandPass = 5,
        lowPass = 6,
        tilt = 7,
        off = 8
    };

    /** The sums drawn as curves sumCurveIdBase + source. Values above 3 count as mid. */
    enum ResponseCurveSource
    {
        leftSource = 0,
        rightSource = 1,
        sideSource = 2,
        midSource = 3
    };

    /** Colours read with findColour (the themes set them). */
    enum ColourIds
    {
        sumCurveColourId = 0x2001400,      /**< Line of the mid sum. */
        sumCurveFillColourId = 0x2001401   /**< Fill under every sum. */
    };

    /** Curve and handle ids the editor writes. */
    enum Ids
    {
        activeBandCurveId = 4096,
        sumCurveIdBase = 4097,            /**< 4097 left, 4098 right, 4099 side, 4100 mid. */
        lowestBandId = 0,
        highestBandId = 0x1ffe,
        lowerBandwidthHandleId = 0x2000,
        upperBandwidthHandleId = 0x2001,
        lowerSlopeHandleId = 0x2002,
        upperSlopeHandleId = 0x2003,
        rangeHandleId = 0x2004,
        highestEditorHandleId = 0x2ffe    /**< Handles above this belong to the owner. */
    };

    /** One band. Two definitions are equal when every field is equal. */
    struct BandDefinition
    {
        int type = peak;                               /**< BandType. */
        float frequency = 0.0f;                        /**< Corner or centre frequency, Hz. */
        float gain = 0.0f;                             /**< dB. */
        float bandwidth = 1.0f;                        /**< Octaves (peak, notch, band pass). */
        float slope = 12.0f;                           /**< dB per octave; the filter order is slope / 6. */
        float range = 0.0f;                            /**< dB: resonance of the shelf and pass responses. */
        int channelMode = 0;                           /**< 0 all, 1 mid, 2 side, 3 left, 4 right. */
        bool slopeHandlesHidden = false;               /**< No slope handles; the wheel leaves those slopes. */
        juce::Colour colour { juce::Colours::black };  /**< Colour of the band's handles and curve. */
        bool solo = false;                             /**< Drawn with its solo response; no sums shown. */
        bool bypassed = false;                         /**< Drawn half-transparent white; left out of the sums. */

        bool operator== (BandDefinition const& other) const noexcept;
        bool operator!= (BandDefinition const& other) const noexcept { return ! operator== (other); }
    };

    /** Told about proposed band changes and requested actions, last added first. All empty by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A proposed new definition; the listener may change it in place. */
        virtual void bandDefinitionChanged (EqualizerCurveEditor*, int band, BandDefinition& definition) {}
        /** A double-click on the band's handle. */
        virtual void resetBand (EqualizerCurveEditor*, int band) {}
        /** Another band became active. */
        virtual void activeBandChanged (EqualizerCurveEditor*, int band) {}
        /** A double-click on the background. */
        virtual void newBandRequest (EqualizerCurveEditor*, float frequency, float gain) {}
        /** The wanted solo and bypass states of the active band. */
        virtual void bandModeChanged (EqualizerCurveEditor*, bool solo, bool bypass) {}
        /** Opens (starting) or closes the change gesture of a band's parameters. */
        virtual void bandGestureChange (bool starting, EqualizerCurveEditor*, int band) {}
    };

    EqualizerCurveEditor();
    ~EqualizerCurveEditor() override;

    /** Stores a band unless it is unchanged (or new and equal to the default), tells the listeners,
        makes it the active band when none is (unless it is off) and rebuilds handles, curves and the
        cursor text. The bool has no effect.
    */
    void setBand (int band, BandDefinition const& definition, bool = false);

    /** Rebuilds the band and edit handles from the bands (handles above 0x2ffe stay). */
    virtual void updateHandles();
    /** Rebuilds the active band's curve and the sum curves, one point per pixel column. */
    virtual void updateCurves();
    /** Writes the cursor text for the focused handle of the active band. */
    virtual void updateCursorText();

    /** Recomputes the vertical and horizontal grid and the custom markers of the two axes. */
    void updateGrid();

    /** Draws one sum curve from the per-band responses (band id to a one-channel signal). Points
        whose sum has no level (0 or below) are left out. */
    void updateSumCurve (ResponseCurveSource source, std::map<int, velmo::audio::Signal32> const& responses);

    /** Draws a magnitude spectrum (one row of bins per channel) as a curve, the peak of the bins
        between two pixel columns per column; no samples (or no sample rate) removes the curve. The
        float has no effect.
    */
    void setMagnitudesCurve (int id, velmo::audio::Signal32 const& magnitudes, velmo::types::Range<float> const& dbRange,
                             double sampleRate, juce::Colour const& lineColour, juce::Colour const& fillColour, float);

    /** "%.1f Hz" of a frequency, followed by its note and octave, e.g. " (A4)", when it lies no more
        than 48 semitones below the reference pitch. */
    juce::String getFrequencyInfo (float frequency) const;

    /** Sets the frequency range and rebuilds grid, handles, curves and shading; repaints. */
    void setFrequencyRange (velmo::types::Range<float> const& range);

    /** Adds an equaliser listener once. */
    void addListener (Listener* listener);
    /** Removes an equaliser listener. */
    void removeListener (Listener* listener);
    /** The curve editor's listeners are added and removed with the base's operations. */
    using CurveEditor::addListener;
    using CurveEditor::removeListener;

    /** Opens the gesture of a band for the owner's parameters (bandGestureChange(true) to every
        listener) and remembers the band; nothing while one is open or for a negative band. */
    void beginBandGesture (int band);
    /** Closes the gesture that beginBandGesture opened, for the band it opened; nothing when none is open. */
    void endBandGesture();
    /** The band whose gesture is open, -1 for none. */
    int getGestureBand() const noexcept { return gestureBand; }

    // Mappings between frequency, gain and the normalised plot, and note steps.
    /** Normalised x of a frequency. */
    float xf (float frequency) const;
    /** Frequency at a normalised x. */
    float fx (float x) const;
    /** Normalised y of a gain in dB. */
    float yg (float gain) const;
    /** Gain in dB at a normalised y. */
    float gy (float y) const;
    /** The nearest equal-tempered step from the reference pitch. */
    int semitones (float frequency) const;

    /** @internal */
    void mouseDown (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseUp (juce::MouseEvent const& e) override;
    /** @internal */
    void mouseWheelMove (juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    /** @internal */
    void paint (juce::Graphics& g) override;
    /** @internal */
    void modifierKeysChanged (juce::ModifierKeys const& modifiers) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void colourChanged() override;

    /** @internal */
    void handlePositionChanged (int id, Handle& handle) override;
    /** @internal */
    void handleFocusChanged (int id) override;
    /** @internal */
    void handleDoubleClick (int id, Handle& handle) override;
    /** @internal */
    void backGroundDoubleClick (juce::Point<float> const& point) override;
    /** @internal */
    void getCursorInfoFromPoint (juce::Point<float> const& point, juce::String& text) override;

    /** Cut types (3 to 6) as triangles of size 24 at the top; otherwise squares of size 12 at mid height. */
    bool cutHandlesAtTop = true;
    /** The active band of type 0, 2, 3 or 6 gets the range handle. */
    bool rangeHandleEnabled = false;
    /** The band whose edit handles and curve are shown, -1 for none. The owner may reset it. */
    int activeBand = -1;
    /** When positive, the range above half of it is shaded. */
    double sampleRate = 0.0;
    /** Curve id of that shading. */
    int aboveNyquistCurveId = 0xfff0;
    /** dB at y 0 and y 1; after assigning it call updateGrid, updateHandles and updateCurves. */
    velmo::types::Range<float> gainRange { -10.0f, 10.0f };
    /** dB span of the magnitude axis' markers. */
    velmo::types::Range<float> magnitudeRange { -90.0f, 0.0f };
    /** Hz at x 0 and x 1 (set it with setFrequencyRange). */
    velmo::types::Range<float> frequencyRange { 20.0f, 20000.0f };
    /** Normalised distance by which bandwidth and slope handles stand outside their frequencies. */
    float handleOffset = 0.0f;
    /** Spacing of the horizontal grid lines. */
    float gridStep = 1.0f / 12.0f;
    /** When set (not owned), updateGrid gives them custom markers. */
    Axis* gainAxis = nullptr;
    Axis* magnitudeAxis = nullptr;
    /** A keyboard strip along the bottom; presses in it snap the active band to a note. */
    bool noteStrip = false;
    /** Hz of the note A4. */
    float referencePitch = 440.0f;
    /** updateGrid computes decade lines for the vertical grid. */
    bool automaticGrid = true;
    /** The bands; the owner may clear the table. */
    juce::HashMap<int, BandDefinition> bands;

    /** Height of the bottom band in which presses go to the keyboard strip. */
    static constexpr int noteStripHeight = 24;

protected:
    /** The active band's definition at the last press. */
    BandDefinition pressSnapshot;

private:
    bool isBand (int id) const;
    static bool isCutType (int type) noexcept { return type >= highPass && type <= lowPass; }
    static juce::Colour getDisplayColour (BandDefinition const& band);
    std::vector<float> getResponse (BandDefinition const& band, std::vector<float> const& frequencies) const;
    void writeBandHandle (int id, BandDefinition const& band);
    void writeEditHandles (BandDefinition const& band);
    void updateAboveNyquistShading();
    void paintNoteStrip (juce::Graphics& g);
    void pressNoteStrip (juce::MouseEvent const& e);
    void setAxisMarkers (Axis* axis, float step, std::function<float (float)> const& label);
    template <typename Callback>
    void callEqualizerListeners (Callback&& callback);

    juce::Array<Listener*> equalizerListeners;
    int gestureBand = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqualizerCurveEditor)
};
