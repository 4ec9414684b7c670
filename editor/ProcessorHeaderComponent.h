#pragma once

#include "framework/state/ProcessorSettingsManager.h"
#include "look/IconButton.h"
#include "framework/model/InstallLocations.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <tuple>
#include <vector>

namespace velmo::audio
{
    class BaseAudioProcessor;
    class ProcessorUI;
}

/** The 48-pixel bar across the top of a processor editor.

    From left to right: the maker's logo, the processor's title (drawn by the theme), the preset group
    (previous, the current preset name with its menu, search, next), undo and redo, the A/B comparison
    group (A, copy, B) and the main menu (Help, Preferences, About and custom commands).

    Every command acts on the processor's settings and preset manager or on the attached editor:
    - previous and next step through the manager's flat preset list, wrapping around at both ends;
    - the search lists the presets whose names contain the typed text (any letter case) and loads the
      one clicked; loading from the search, like every preset selection and the paste command, can be
      undone;
    - undo and redo restore the manager's snapshots; A and B swap the settings with the inactive slot,
      and copy writes the active settings into it; the A/B buttons always show the slot the manager
      reports as active, also in an editor opened after a switch;
    - the preset menu exports and imports preset files, and copies and pastes presets as text;
    - a preset file that cannot be loaded (chosen from the menu, by previous or next, from the search
      or imported) changes nothing and is reported in a message box with the reason and the file.

    Menus, file choosers, dialogs, the clipboard and the opening of documents and web pages go through
    velmo::DesktopServices; every answer that arrives later checks that the header still exists.

    Threading: message thread only, except presetNameChanged, which the manager may call on a host
    thread (a state restore): the new name is then taken over on the message thread.
*/
class ProcessorHeaderComponent : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::TextEditor::Listener,
                                 public juce::ListBoxModel,
                                 public velmo::ProcessorSettingsManager::Listener,
                                 private juce::AsyncUpdater
{
public:
    /** Told of custom main-menu commands and asked before the About window opens. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A custom main-menu command was chosen (0 when the main menu was dismissed). */
        virtual void menuCommand (int commandId) = 0;

        /** Set handled to true to show an About window of one's own instead of the standard one. */
        virtual void showCustomAboutWindow (bool& handled) { handled = false; }
    };

    /** A custom command of the main menu. */
    struct MenuCommand
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    /** Item ids of the main menu. */
    enum MainMenuIds
    {
        aboutMenuId       = 0x2001,
        helpMenuId        = 0x2002,
        preferencesMenuId = 0x2004
    };

    /** The height of the bar in an editor. */
    static constexpr int barHeight = 48;

    /** The maker's web page, opened by the logo (through juce::translate, so a translation can point
        to a page in its language).
    */
    static constexpr char const* makerWebAddress = "https://velmo.audio";

    /** Builds every child; the preset group and "Help..." are offered, A is shown active. */
    ProcessorHeaderComponent();

    /** Leaves the settings manager's listeners and deletes the children (the search list too). */
    ~ProcessorHeaderComponent() override;

    /** Attaches the header to an editor: its processor, the processor's settings manager (when it is
        one), the translated title, the current preset name and the active A/B slot.
    */
    void attach (velmo::audio::ProcessorUI* ui);

    /** Appends a listener; null and a listener already in the list are ignored. Not owned. */
    void addListener (Listener* listener);

    /** Removes a listener (it may do so while being called). */
    void removeListener (Listener* listener);

    /** Tells every listener of a custom command, the last added first. */
    virtual void customMenuCommand (int commandId);

    /** Called for custom commands by derived headers; does nothing here. */
    virtual void onMenuCommand (int commandId);

    /** Shows or hides previous, the preset name, search and next. */
    void setShowPresetControls (bool shouldShow);

    /** Whether the main menu offers "Help...". */
    void setShowHelpItem (bool shouldShow) { showHelpItem = shouldShow; }

    /** Places the preset group right of the title (or centred, when there is room). */
    void updateLayout();

    /** The help index for a language code under the system-wide folder, looked up under the
        processor's name, then the product name text, then the product family (see HelpFiles).
    */
    juce::File getHelpFile (juce::String const& languageCode);

    /** The help index of a product name and a language code under the system-wide folder; an
        empty File for a name or code outside the safe characters.
    */
    juce::File getBundleHelpFile (juce::String const& name, juce::String const& languageCode);

    /** Where help is looked up: the bundle the plug-in was loaded from, then the system-wide
        folder, unless a test points them elsewhere.
    */
    velmo::InstallLocations installLocations = velmo::InstallLocations::ofLoadedBinary();

    /** Opens the product's help page for the UI language (English when it has none); says so in a
        message box when no help page is installed or the page cannot be opened.
    */
    void showHelp();

    /** Shows the About window, unless a listener shows its own. */
    void showAbout();

    /** Shows the editor's Preferences page over the editor (below the header). */
    void showPreferences();

    /** True while the preset search is open. */
    bool isSearchOpen() const noexcept { return presetSearchResults != nullptr; }

    /** Custom main-menu commands; nothing in this product adds one. */
    juce::HashMap<int, MenuCommand> menuCommands { 101 };

    //==============================================================================================
    /** The preset name follows the manager. On another thread than the message thread the name is
        taken over later, on the message thread.
    */
    void presetNameChanged (juce::String const& name) override;
    /** @internal */
    void textEditorTextChanged (juce::TextEditor& field) override;
    /** @internal */
    void textEditorEscapeKeyPressed (juce::TextEditor& field) override;
    /** @internal */
    int getNumRows() override;
    /** @internal */
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    /** @internal */
    void listBoxItemClicked (int row, juce::MouseEvent const& event) override;
    /** @internal */
    void backgroundClicked (juce::MouseEvent const& event) override;
    /** @internal */
    void buttonClicked (juce::Button* button) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void paint (juce::Graphics& g) override;

    //==============================================================================================
    /** The header's listeners; not owned. */
    juce::Array<Listener*> listeners;

    /** The attached editor. */
    velmo::audio::ProcessorUI* ui = nullptr;

    /** The editor's processor. */
    velmo::audio::BaseAudioProcessor* processor = nullptr;

    /** The processor as a settings manager (null when it is none). */
    velmo::ProcessorSettingsManager* settingsManager = nullptr;

    /** The processor's name, translated. */
    juce::String title;

    std::unique_ptr<juce::DrawableButton> logoButton;
    std::unique_ptr<IconButton> undoButton, redoButton;
    std::unique_ptr<juce::TextButton> aSettingsButton, bSettingsButton;
    std::unique_ptr<IconButton> copyButton, menuButton, nextPresetButton, previousPresetButton, searchPresetButton;
    std::unique_ptr<juce::TextButton> currentPresetButton;
    std::unique_ptr<juce::TextEditor> presetSearchField;

    /** The result list, present only while searching; a child of the header's parent. */
    std::unique_ptr<juce::ListBox> presetSearchResults;

    /** (preset name, preset file path) of the last search. */
    std::vector<std::tuple<juce::String, juce::String>> searchResults;

    /** Whether the preset group is shown. */
    bool showPresetControls = true;

    /** Whether the main menu offers "Help...". */
    bool showHelpItem = true;

    /** Extra pixels added to the title width when the preset group is placed. */
    int titleOffset = 0;

    /** The main menu, rebuilt before each showing. */
    juce::PopupMenu mainMenu;

private:
    /** The preset-list entry that the last previous or next could not load (-1: none); the next
        step goes on from there until another preset name is taken over.
    */
    int refusedStepIndex = -1;

    void handleAsyncUpdate() override;

    void stepPreset (int direction);
    void undo();
    void redo();
    void selectSlot (velmo::ProcessorSettingsManager::Slot slot);
    void showActiveSlot();
    void copySettings();
    void openSearch();
    void closeSearch();
    void closeSearchLater();
    void loadSearchResult (int row);
    bool selectPreset (int index);
    void showPresetNotLoaded (juce::File const& file, juce::String const& failure);
    void showPresetMenu();
    void handlePresetMenuResult (int result);
    void exportPreset();
    void writePresetFile (juce::File const& file);
    void importPreset();
    void copyPresetToClipboard();
    void pastePresetFromClipboard();
    void showMainMenu();
    void handleMainMenuResult (int result);
    void setPresetName (juce::String const& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorHeaderComponent)
};
