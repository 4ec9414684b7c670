#pragma once

#include "look/IconButton.h"
#include "look/ProcessorUI.h"

#include <memory>

namespace velmo
{
/** The editor the plug-in shows while the product's own editor does not exist yet: the theme's
    background under a header bar with the processor's name, a button that shows the preset menu
    (choosing a preset selects it) and a button that shows the Preferences page.

    Threading: message thread only.
*/
class DefaultEditor : public velmo::audio::ProcessorUI,
                      private juce::Button::Listener
{
public:
    /** The editor's first (and smallest) size. */
    static constexpr int defaultWidth = 716;
    static constexpr int defaultHeight = 448;

    /** The height of the header bar. */
    static constexpr int headerHeight = 40;

    /** Makes the editor of a processor (not owned). */
    explicit DefaultEditor (velmo::audio::BaseAudioProcessor* processor);
    ~DefaultEditor() override;

    /** Rebuilds and shows the preset menu under the preset button; a chosen preset is selected. */
    void showPresetMenu();

    /** Shows the Preferences page (the editor's and the processor's rows) over the editor below
        the header bar, building it on first use and rebuilding its rows each time.
    */
    void showPreferences();

    /** Selects a chosen preset-menu item: ids from firstPresetMenuId select that preset; the
        import, export and clipboard commands are left to the product editor's header bar.
    */
    void presetMenuItemChosen (int itemId);

    /** @internal Shows the current preset's name on the preset button. */
    void updateParameterControls() override;
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

    /** Shows the preset menu; its text is the current preset's name. */
    std::unique_ptr<IconButton> presetButton;

    /** Shows the Preferences page. */
    std::unique_ptr<IconButton> preferencesButton;

private:
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultEditor)
};

/** The editor factory of the product's processor until the product editor exists. */
velmo::audio::ProcessorUI* createDefaultEditor (velmo::audio::BaseAudioProcessor& processor);

} // namespace velmo
