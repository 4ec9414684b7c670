#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmo::test
{
    /** A top-level component that goes "on the desktop" through a peer of its own that needs no display.

        Components inside it are showing, can take the keyboard focus, and see the mouse hover over them
        when moveMouseTo() feeds the peer mouse moves: what a real window gives, without a window. Use it
        to test focus rings, hover shading and other states that JUCE grants only to showing components.
    */
    class HeadlessWindow : public juce::Component
    {
    public:
        /** Makes the window with a size and puts it on the (headless) desktop. */
        HeadlessWindow (int width, int height);
        ~HeadlessWindow() override;

        /** Adds a child, makes it visible and gives it bounds. */
        void addChild (juce::Component& child, juce::Rectangle<int> bounds);

        /** Moves JUCE's main mouse to a point in this window's coordinates (hover state follows). */
        void moveMouseTo (juce::Point<float> position);

        /** Moves the mouse outside the window, so that nothing is hovered. */
        void moveMouseAway();

        /** Gives a component inside the window the keyboard focus; true when it took it. */
        static bool focus (juce::Component& component);

        /** @internal */
        juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;
    };
}
