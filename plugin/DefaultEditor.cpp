#include "plugin/DefaultEditor.h"

#include "framework/state/ProcessorSettingsManager.h"
#include "look/BaseTheme.h"
#include "look/DesktopServices.h"
#include "look/FontAwesome.h"

namespace velmo
{
namespace
{
    /** Header bar layout, in pixels. */
    constexpr int buttonHeight = 28;
    constexpr int presetButtonWidth = 240;
    constexpr int preferencesButtonWidth = 32;
    constexpr int gap = 8;

    // Yields nullptr when the processor does not derive from ProcessorSettingsManager. Every
    // caller checks for that.
    velmo::ProcessorSettingsManager* getManager (velmo::audio::BaseAudioProcessor* processor)
    {
        return dynamic_cast<velmo::ProcessorSettingsManager*> (processor);
    }
}

DefaultEditor::DefaultEditor (velmo::audio::BaseAudioProcessor* processorToUse)
    : velmo::audio::ProcessorUI (processorToUse)
{
    presetButton = std::make_unique<IconButton> ("Preset", TRANS ("Presets"));
    presetButton->setIcon (FontAwesomeIcons::CARET_DOWN);
    presetButton->flags |= IconButton::ShowText;
    presetButton->addListener (this);
    addAndMakeVisible (*presetButton);

    preferencesButton = std::make_unique<IconButton> ("Preferences", TRANS ("Show Preferences..."));
    preferencesButton->setIcon (FontAwesomeIcons::COG);
    preferencesButton->addListener (this);
    addAndMakeVisible (*preferencesButton);

    // Sets the button text before the first layout. setSize then triggers resized, which positions
    // both buttons.
    updateParameterControls();
    setSize (defaultWidth, defaultHeight);
}

DefaultEditor::~DefaultEditor()
{
    presetButton->removeListener (this);
    preferencesButton->removeListener (this);
}

void DefaultEditor::updateParameterControls()
{
    auto* manager = getManager (processor);
    presetButton->setButtonText (manager != nullptr ? manager->getCurrentPresetName() : juce::String());
    presetButton->setEnabled (manager != nullptr);
    repaint();
}

void DefaultEditor::paint (juce::Graphics& g)
{
    paintBackground (g, getWidth(), getHeight());

    // The header is painted only under a BaseTheme look-and-feel. The title's right limit is 16 px
    // left of the preset button.
    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
        theme->paintHeaderBackground (g, getWidth(), headerHeight, presetButton->getX() - 16, getName(), {},
                                      juce::Colours::transparentBlack);
}

void DefaultEditor::resized()
{
    velmo::audio::ProcessorUI::resized();

    // Centres the buttons in the header: (40 − 28) / 2 = 6. At width 716, preferences sits at x
    // 676 and presets at x 428.
    auto const y = (headerHeight - buttonHeight) / 2;
    preferencesButton->setBounds (getWidth() - gap - preferencesButtonWidth, y, preferencesButtonWidth, buttonHeight);
    presetButton->setBounds (preferencesButton->getX() - gap - presetButtonWidth, y, presetButtonWidth, buttonHeight);
}

void DefaultEditor::buttonClicked (juce::Button* button)
{
    if (button == presetButton.get())
        showPresetMenu();
    else if (button == preferencesButton.get())
        showPreferences();
}

void DefaultEditor::showPresetMenu()
{
    if (getManager (processor) == nullptr)
        return;

    updatePresetMenu();

    // The menu answers later, and the editor may have been deleted by then. The SafePointer is
    // null in that case, so the callback does nothing.
    juce::Component::SafePointer<DefaultEditor> safeThis (this);
    velmo::DesktopServices::get().showMenu (presetMenu, juce::PopupMenu::Options().withTargetComponent (presetButton.get()),
                                            [safeThis] (int itemId)
                                            {
                                                if (safeThis != nullptr)
                                                    safeThis->presetMenuItemChosen (itemId);
                                            });
}

void DefaultEditor::presetMenuItemChosen (int itemId)
{
    auto* manager = getManager (processor);

    // Only ids from firstPresetMenuId upward map to presets: firstPresetMenuId + 2 selects preset
    // 2. Any lower id is ignored here.
    if (manager == nullptr || itemId < firstPresetMenuId)
        return;

    manager->setCurrentPresetIndex (itemId - firstPresetMenuId);
    updateParameterControls();
}

void DefaultEditor::showPreferences()
{
    showPreferencesPage();
}

// Returns a newly allocated editor that the caller takes ownership of.
velmo::audio::ProcessorUI* createDefaultEditor (velmo::audio::BaseAudioProcessor& processor)
{
    return new DefaultEditor (&processor);
}

} // namespace velmo
