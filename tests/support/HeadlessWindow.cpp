/*
 * Puts a component on JUCE's desktop through HeadlessPeer, a ComponentPeer that keeps its bounds
 * in a field, draws nothing and always reports focus, so children count as showing and focusable
 * without a native window. The constructor sizes, shows and adds the window to the desktop, where
 * JUCE asks createNewPeer for the peer. Mouse moves reach the peer as if from the system, and the
 * destructor moves the mouse away before leaving the desktop.
 */
#include "support/HeadlessWindow.h"

namespace velmo::test
{
    namespace
    {
        /** A window peer that draws nowhere and always holds the focus. */
        class HeadlessPeer : public juce::ComponentPeer
        {
        public:
            // Bounds start at the owner's, so getBounds agrees with the component before any
            // setBounds.
            HeadlessPeer (juce::Component& owner, int styleFlags)
                : juce::ComponentPeer (owner, styleFlags), bounds (owner.getBounds())
            {
            }

            void* getNativeHandle() const override                          { return nullptr; }
            void setVisible (bool) override                                 {}
            void setTitle (juce::String const&) override                    {}
            void setBounds (juce::Rectangle<int> const& newBounds, bool) override
            {
                bounds = newBounds;
                // Tells JUCE the peer moved or resized, so the component takes on the new bounds.
                handleMovedOrResized();
            }
            juce::Rectangle<int> getBounds() const override                 { return bounds; }
            // A peer at (10, 20) maps local (5, 5) to global (15, 25); globalToLocal undoes it.
            juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
            juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
            void setMinimised (bool) override                               {}
            bool isMinimised() const override                               { return false; }
            void setFullScreen (bool) override                              {}
            bool isFullScreen() const override                              { return false; }
            void setIcon (juce::Image const&) override                      {}
            // The point is peer-local, so only the size matters.
            bool contains (juce::Point<int> p, bool) const override         { return bounds.withZeroOrigin().contains (p); }
            OptionalBorderSize getFrameSizeIfPresent() const override       { return OptionalBorderSize { {} }; }
            juce::BorderSize<int> getFrameSize() const override             { return {}; }
            bool setAlwaysOnTop (bool) override                             { return false; }
            void toFront (bool) override                                    {}
            void toBehind (juce::ComponentPeer*) override                   {}
            // Reporting focus lets grabKeyboardFocus succeed for the children.
            bool isFocused() const override                                 { return true; }
            void grabFocus() override                                       {}
            void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
            void repaint (juce::Rectangle<int> const&) override             {}
            void performAnyPendingRepaintsNow() override                    {}
            void setAlpha (float) override                                  {}
            juce::StringArray getAvailableRenderingEngines() override       { return { "Software Renderer" }; }

        private:
            juce::Rectangle<int> bounds;
        };
    }

    HeadlessWindow::HeadlessWindow (int width, int height)
    {
        // The size is set before addToDesktop so the new peer copies the right bounds.
        setSize (width, height);
        setVisible (true);
        addToDesktop (0);
    }

    HeadlessWindow::~HeadlessWindow()
    {
        // Leaving nothing hovered before the window leaves the desktop.
        moveMouseAway();
        removeFromDesktop();
    }

    juce::ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
    {
        return new HeadlessPeer (*this, styleFlags);
    }

    void HeadlessWindow::addChild (juce::Component& child, juce::Rectangle<int> bounds)
    {
        child.setBounds (bounds);
        addAndMakeVisible (child);
    }

    void HeadlessWindow::moveMouseTo (juce::Point<float> position)
    {
        // Without a peer, off the desktop, the move is dropped.
        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    void HeadlessWindow::moveMouseAway()
    {
        // A point far outside the window, so no component lies under the mouse.
        moveMouseTo ({ -1000.0f, -1000.0f });
    }

    bool HeadlessWindow::focus (juce::Component& component)
    {
        // JUCE gives focus only to components that want it; hasKeyboardFocus(false) checks this
        // component alone, not its children.
        component.setWantsKeyboardFocus (true);
        component.grabKeyboardFocus();
        return component.hasKeyboardFocus (false);
    }
}
