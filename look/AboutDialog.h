#pragma once

#include "look/BaseTheme.h"

#include <memory>

/** The content of the plug-in's About window: a 400 × 240 white panel with a wave logo, the maker's and
    the product's names, the version, a copyright line and an OK button.

    It draws itself and its children in a SteelTheme of its own, not in the plug-in's shared dark look.
    The opener puts it into a dialog window as owned content and sets the product name on productLabel
    right after construction. OK hides the window holding the dialog; without a parent it does nothing.

    Threading: message thread only.
*/
class AboutDialog : public juce::Component,
                    public juce::Button::Listener
{
public:
    /** Builds the children, sizes the panel and installs its own theme. */
    AboutDialog();

    /** Drops the theme from the dialog first, deletes the children and the logo, and the theme last. */
    ~AboutDialog() override;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** Does nothing: all bounds are fixed at construction. */
    void resized() override;
    /** Hides the parent component when OK is pressed. */
    void buttonClicked (juce::Button*) override;

    /** The wave logo; empty when the picture cannot be parsed. */
    std::unique_ptr<juce::Drawable> logo;

    /** The dialog's own look. */
    std::unique_ptr<BaseTheme> theme;

    /** The OK button ("okButton"). */
    std::unique_ptr<juce::TextButton> okButton;

    /** "Version 2.1.0", translated ("versionLabel"). */
    std::unique_ptr<juce::Label> versionLabel;

    /** The copyright line with the build year and the maker's name ("copyrightLabel"). */
    std::unique_ptr<juce::Label> copyrightLabel;

    /** The maker's name ("velmoLabel"). */
    std::unique_ptr<juce::Label> makerLabel;

    /** The product's name ("velmoLabel"); the opener sets its text. */
    std::unique_ptr<juce::Label> productLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};
