#include "look/AboutDialog.h"

#include "look/SteelTheme.h"

#include <BinaryData.h>

namespace
{
    // Makes a label that cannot be edited, with black text on a transparent background at fixed
    // bounds; the caller owns it through the returned pointer.
    std::unique_ptr<juce::Label> makeLabel (juce::String const& name, juce::String const& text, juce::Font const& font,
                                            juce::Justification justification, juce::Rectangle<int> bounds)
    {
        auto label = std::make_unique<juce::Label> (name, text);
        label->setFont (font);
        label->setJustificationType (justification);
        label->setEditable (false, false);
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        label->setBounds (bounds);
        return label;
    }

    /** The year of the build, from the compiler's date ("Mmm dd yyyy"). */
    juce::String getBuildYear()
    {
        // The year is the last four of that string's eleven characters.
        return juce::String (__DATE__).getLastCharacters (4);
    }
}

AboutDialog::AboutDialog()
{
    const juce::Colour buttonColour (0xffffda73);

    okButton = std::make_unique<juce::TextButton> ("okButton");
    okButton->setButtonText (TRANS ("OK"));
    okButton->addListener (this);
    okButton->setColour (juce::TextButton::buttonColourId, buttonColour);
    okButton->setColour (juce::TextButton::buttonOnColourId, buttonColour);
    okButton->setBounds (288, 200, 94, 24);
    addAndMakeVisible (*okButton);

    versionLabel = makeLabel ("versionLabel", TRANS ("#VERSION"), juce::Font (15.0f).withTypefaceStyle ("Regular"),
                              juce::Justification::centredLeft, { 16, 112, 368, 24 });
    copyrightLabel = makeLabel ("copyrightLabel", {}, juce::Font (14.0f).withTypefaceStyle ("Regular"),
                                juce::Justification::topLeft, { 16, 192, 256, 40 });
    makerLabel = makeLabel ("velmoLabel", TRANS ("Velmo"), juce::Font ("Segoe UI", "Bold", 26.0f),
                            juce::Justification::bottomLeft, { 16, 32, 368, 32 });
    productLabel = makeLabel ("velmoLabel", TRANS ("#NAME"), juce::Font ("Segoe UI", "Regular", 48.0f),
                              juce::Justification::centredLeft, { 13, 64, 371, 48 });

    for (auto* label : { versionLabel.get(), copyrightLabel.get(), makerLabel.get(), productLabel.get() })
        addAndMakeVisible (label);

    setSize (400, 240);

    theme = std::make_unique<SteelTheme>();
    setLookAndFeel (theme.get());

    // This can yield null when the embedded data does not parse, which is why paint checks for it.
    logo = juce::Drawable::createFromImageData (BinaryData::resource_AboutDialog_logoWaves_svg,
                                                (size_t) BinaryData::resource_AboutDialog_logoWaves_svgSize);

    versionLabel->setText (TRANS ("Version") + " " + VELMO_PRODUCT_VERSION, juce::dontSendNotification);
    copyrightLabel->setText (TRANS ("Copyright") + " " + juce::String::charToString (0x00a9) + " " + getBuildYear()
                                 + " Velmo. " + TRANS ("All rights reserved."),
                             juce::dontSendNotification);
}

AboutDialog::~AboutDialog()
{
    // No child may still refer to the theme when it goes.
    setLookAndFeel (nullptr);
    // The theme is released last, so it outlives every child that drew with it.
    okButton.reset();
    versionLabel.reset();
    copyrightLabel.reset();
    makerLabel.reset();
    productLabel.reset();
    logo.reset();
    theme.reset();
}

void AboutDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);

    // The logo is stretched to fill a 352 by 100 area starting at (48, 20), ignoring its aspect
    // ratio; without a logo only the white background shows.
    if (logo != nullptr)
        logo->drawWithin (g, juce::Rectangle<float> (48.0f, 20.0f, 352.0f, 100.0f),
                          juce::RectanglePlacement::stretchToFit, 1.0f);
}

// Every child has fixed bounds set in the constructor, so there is nothing to lay out here.
void AboutDialog::resized()
{
}

void AboutDialog::buttonClicked (juce::Button* button)
{
    if (button != okButton.get())
        return;

    // Shown inside a window, OK closes it by hiding it; alone, there is nothing to close.
    if (auto* parent = getParentComponent())
        parent->setVisible (false);
}
