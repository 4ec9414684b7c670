/*
 * The header bar of a processor editor: logo, undo and redo, the A and B settings slots with a
 * copy button, the main menu, and preset navigation through previous and next buttons, a
 * current-preset button that opens the preset menu, and a search field with a result list. attach
 * binds the bar to a ProcessorUI and, when its processor is a ProcessorSettingsManager, listens to
 * that manager; every preset, slot and undo action goes through the manager, and the buttons show
 * what it reports. Preset-name changes from other threads are deferred to the message thread
 * through an async update. Menus, file choosers and dialogs run through DesktopServices with
 * callbacks that hold a SafePointer, since the bar may be deleted before they return. resized
 * places the fixed buttons from the right edge; updateLayout places the preset group from the
 * title's width.
 */
#include "editor/ProcessorHeaderComponent.h"

#include "editor/HelpFiles.h"
#include "framework/model/BaseAudioProcessor.h"
#include "framework/model/EditingCore.h"
#include "look/AboutDialog.h"
#include "look/BaseTheme.h"
#include "look/DesktopServices.h"
#include "look/FontAwesome.h"
#include "look/ProcessorUI.h"
#include "framework/model/ProductNames.h"

#include <BinaryData.h>

namespace
{
    using Slot = velmo::ProcessorSettingsManager::Slot;

    using velmo::editing::properties::productNamePropertyId;
    using velmo::editing::properties::trackColourPropertyId;
    using velmo::editing::properties::trackNamePropertyId;

    // Layout of the bar: every button is 24 × 24 at y = 8; the positions are from the right edge.
    constexpr int buttonSize = 24;
    constexpr int buttonTop = 8;
    constexpr int barBottom = 40;          // the bar proper; a shadow of 6 pixels follows
    constexpr int shadowHeight = 6;
    constexpr int defaultTitleWidth = 120; // without a theme to measure the title
    constexpr int presetGroupSpan = 520;   // the width that the centred preset group and its neighbours take
    // Height in pixels of the search result list opened under the current-preset button.
    constexpr int searchListHeight = 240;

    // Decodes embedded image data into a drawable; the result is null when the data is no image
    // format the library reads, which the logo's check in the constructor guards against.
    std::unique_ptr<juce::Drawable> makeDrawable (char const* data, int size)
    {
        return juce::Drawable::createFromImageData (data, (size_t) size);
    }

    // The returned pointer owns the button; the parent only shows it. The tooltip is translated
    // here, and edges is a mask of the connected-edge flags, so that neighbouring buttons draw as
    // one joined group.
    std::unique_ptr<IconButton> makeIconButton (juce::Component& parent, juce::Button::Listener& listener,
                                                juce::String const& name, juce::String const& tooltip, int edges)
    {
        auto button = std::make_unique<IconButton> (name, juce::translate (tooltip));
        button->setConnectedEdges (edges);
        button->addListener (&listener);
        parent.addAndMakeVisible (*button);
        return button;
    }

    std::unique_ptr<juce::TextButton> makeTextButton (juce::Component& parent, juce::Button::Listener& listener,
                                                      juce::String const& name, juce::String const& text,
                                                      juce::String const& tooltip, int edges)
    {
        auto button = std::make_unique<juce::TextButton> (name, juce::translate (tooltip));
        button->setButtonText (text);
        button->setConnectedEdges (edges);
        button->addListener (&listener);
        parent.addAndMakeVisible (*button);
        return button;
    }

    // Short names for the connected-edge flags used to join the buttons into groups: undo with
    // redo; A, copy and B; previous, current, search and next.
    constexpr int left = juce::Button::ConnectedOnLeft;
    constexpr int right = juce::Button::ConnectedOnRight;
}

// Builds every child once; attach and the layout place and fill them later. Without a decodable
// logo the logo button stays without an image.
ProcessorHeaderComponent::ProcessorHeaderComponent()
{
    logoButton = std::make_unique<juce::DrawableButton> (juce::String(), juce::DrawableButton::ImageFitted);
    if (auto logo = makeDrawable (BinaryData::resource_velmoLogo_svg, BinaryData::resource_velmoLogo_svgSize))
        logoButton->setImages (logo.get());
    logoButton->setTooltip (juce::translate ("Velmo"));
    logoButton->setWantsKeyboardFocus (false);
    logoButton->addListener (this);
    addAndMakeVisible (*logoButton);

    undoButton = makeIconButton (*this, *this, "undoButton", "Undo last changes", right);
    undoButton->setDrawable (makeDrawable (BinaryData::resource_undo_svg, BinaryData::resource_undo_svgSize));
    undoButton->setButtonText (juce::translate ("<-"));

    redoButton = makeIconButton (*this, *this, "redoButton", "Redo changes", left);
    redoButton->setDrawable (makeDrawable (BinaryData::resource_redo_svg, BinaryData::resource_redo_svgSize));
    redoButton->setButtonText (juce::translate ("->"));

    aSettingsButton = makeTextButton (*this, *this, "aSettingsButton", juce::translate ("A"), "Load A settings", right);
    bSettingsButton = makeTextButton (*this, *this, "bSettingsButton", juce::translate ("B"), "Load B settings", left);

    copyButton = makeIconButton (*this, *this, "copyButton", "Copy settings", left | right);
    copyButton->setIcon (FontAwesomeIcons::ARROW_RIGHT);

    menuButton = makeIconButton (*this, *this, "menuButton", "Display menu", 0);
    menuButton->setDrawable (makeDrawable (BinaryData::resource_menu_svg, BinaryData::resource_menu_svgSize));

    nextPresetButton = makeIconButton (*this, *this, "nextPresetButton", "Load next preset", left);
    nextPresetButton->setIcon (FontAwesomeIcons::CHEVRON_RIGHT);

    previousPresetButton = makeIconButton (*this, *this, "previousPresetButton", "Load previous preset", right);
    previousPresetButton->setIcon (FontAwesomeIcons::CHEVRON_LEFT);

    searchPresetButton = makeIconButton (*this, *this, "searchPresetButton", "Search for presets", left | right);
    searchPresetButton->setIcon (FontAwesomeIcons::SEARCH);

    currentPresetButton = makeTextButton (*this, *this, "currentPresetButton", juce::translate ("Reset"),
                                          "Show available presets", left | right);

    presetSearchField = std::make_unique<juce::TextEditor> ("presetSearchField");
    addChildComponent (*presetSearchField);

    // A is shown as active until attach asks the manager through showActiveSlot.
    aSettingsButton->setToggleState (true, juce::dontSendNotification);

    // The bar itself lets clicks through to what lies behind it; only its children take them.
    setInterceptsMouseClicks (false, true);
    // A starting size only; the owning editor sets the real bounds.
    setSize (800, 200);
}

ProcessorHeaderComponent::~ProcessorHeaderComponent()
{
    // Leaves the manager so that it never calls back into a deleted bar; the pending async name
    // update is dropped for the same reason.
    if (settingsManager != nullptr)
        settingsManager->removeListener (this);

    cancelPendingUpdate();

    // The result list may be a child of the parent component, not of this bar, and this bar is its
    // model: it is deleted here while the model is still whole.
    presetSearchResults.reset();
}

//==================================================================================================
void ProcessorHeaderComponent::attach (velmo::audio::ProcessorUI* newUi)
{
    // Leaves the previous manager first, so re-attaching leaves no stale or double registration.
    if (settingsManager != nullptr)
        settingsManager->removeListener (this);

    ui = newUi;
    processor = ui != nullptr ? ui->processor : nullptr;
    // Null when there is no processor or it is no ProcessorSettingsManager; every preset, slot and
    // undo action then does nothing.
    settingsManager = dynamic_cast<velmo::ProcessorSettingsManager*> (processor);
    title = processor != nullptr ? juce::translate (juce::String (processor->getName())) : juce::String();

    if (settingsManager != nullptr)
    {
        // Shown at once, since the listener only reports later changes.
        setPresetName (settingsManager->getCurrentPresetName());
        settingsManager->addListener (this);
    }

    // The slot buttons and the layout both depend on the manager and the title just set.
    showActiveSlot();
    updateLayout();
}

void ProcessorHeaderComponent::addListener (Listener* listener)
{
    // A null listener is ignored and a listener already present is not added twice.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ProcessorHeaderComponent::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void ProcessorHeaderComponent::customMenuCommand (int commandId)
{
    // The last added first; a listener may remove listeners while it is being told.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->menuCommand (commandId);
}

// Does nothing.
void ProcessorHeaderComponent::onMenuCommand (int) {}

void ProcessorHeaderComponent::setShowPresetControls (bool shouldShow)
{
    // closeSearch reads this flag to decide whether the current-preset button comes back.
    showPresetControls = shouldShow;

    for (auto* button : { static_cast<juce::Component*> (previousPresetButton.get()), static_cast<juce::Component*> (nextPresetButton.get()),
                          static_cast<juce::Component*> (currentPresetButton.get()), static_cast<juce::Component*> (searchPresetButton.get()) })
        button->setVisible (shouldShow);
}

//==================================================================================================
void ProcessorHeaderComponent::presetNameChanged (juce::String const& name)
{
    // A host may restore its state on a thread of its own: no component is touched there. The
    // message thread then reads the manager's name, which is always the latest one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        setPresetName (name);
    else
        triggerAsyncUpdate();
}

// Reads the manager's name rather than a stored one, so several queued changes end in one update
// with the latest name.
void ProcessorHeaderComponent::handleAsyncUpdate()
{
    if (settingsManager != nullptr)
        setPresetName (settingsManager->getCurrentPresetName());
}

void ProcessorHeaderComponent::setPresetName (juce::String const& name)
{
    // Something else was loaded since a step was refused: steps go on from the current preset.
    refusedStepIndex = -1;

    // Set only on a change, so an unchanged name causes no repaint.
    if (currentPresetButton->getButtonText() != name)
        currentPresetButton->setButtonText (name);
}

//==================================================================================================
void ProcessorHeaderComponent::resized()
{
    // Positions count from the right edge. With w = 716: undo 540, redo 564, A 596, copy 620, B
    // 644, menu 676 and 32 wide so it ends 8 px from the edge, next 500, search 476. Each group's
    // buttons touch: undo ends at 564 where redo starts.
    auto const w = getWidth();

    undoButton->setBounds (w - 176, buttonTop, buttonSize, buttonSize);
    redoButton->setBounds (w - 152, buttonTop, buttonSize, buttonSize);
    aSettingsButton->setBounds (w - 120, buttonTop, buttonSize, buttonSize);
    copyButton->setBounds (w - 96, buttonTop, buttonSize, buttonSize);
    bSettingsButton->setBounds (w - 72, buttonTop, buttonSize, buttonSize);
    menuButton->setBounds (w - 40, buttonTop, 32, buttonSize);
    nextPresetButton->setBounds (w - 216, buttonTop, buttonSize, buttonSize);
    searchPresetButton->setBounds (w - 240, buttonTop, buttonSize, buttonSize);
    logoButton->setBounds (8, 0, 80, 40);

    updateLayout();
}

void ProcessorHeaderComponent::updateLayout()
{
    auto const w = getWidth();
    // Used when no theme is set or no processor is attached, as the title is then not measured.
    auto titleWidth = defaultTitleWidth;

    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()); theme != nullptr && processor != nullptr)
        titleWidth = (int) theme->getTitleWidth (title);

    // The group starts after the title, or centred when there is room. With w = 716 and the
    // centred start winning, x0 = (716 - 520) * 0.5 = 98: previous at 250, current from 274, 202
    // wide (716 - 98 - 416), ending at 476 where search starts.
    auto const x0 = juce::jmax (titleWidth + titleOffset, (int) ((w - presetGroupSpan) * 0.5));

    previousPresetButton->setBounds (x0 + 152, buttonTop, buttonSize, buttonSize);
    currentPresetButton->setBounds (x0 + 176, buttonTop, w - x0 - 416, buttonSize);
    // The search field covers the current-preset button exactly, as opening the search hides that
    // button and shows the field in its place.
    presetSearchField->setBounds (currentPresetButton->getBounds());

    // The list exists only while the search is open; it sits just below the buttons, 32 px from
    // the top, as wide as the current-preset button.
    if (presetSearchResults != nullptr)
        presetSearchResults->setBounds (currentPresetButton->getX(), buttonTop + buttonSize,
                                        currentPresetButton->getWidth(), searchListHeight);
}

void ProcessorHeaderComponent::paint (juce::Graphics& g)
{
    auto const w = getWidth();

    // A vertical shadow, both points share x, fading from a dark translucent black at the bar's
    // bottom to transparent 6 px below.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x32000000), (float) (w / 2), (float) barBottom,
                                             juce::Colours::transparentBlack, (float) (w / 2), (float) (barBottom + shadowHeight),
                                             false));
    g.fillRect (0, barBottom, w, shadowHeight);

    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
    {
        juce::Colour marker = juce::Colours::transparentBlack;
        juce::String subtitle;

        if (processor != nullptr)
        {
            // Track colour and name come from the processor's properties; without them the marker
            // is transparent black and the subtitle empty.
            marker = juce::Colour ((juce::uint32) processor->getProperty<unsigned int> (trackColourPropertyId, 0u));
            subtitle = juce::String (processor->getProperty<std::string> (trackNamePropertyId, {}));
        }

        // The theme draws the bar, title and subtitle up to 16 px left of the previous button, so
        // text never runs under the preset group.
        theme->paintHeaderBackground (g, w, barBottom, previousPresetButton->getX() - 16, title, subtitle, marker);
    }
    else
    {
        // Without a BaseTheme the bar is plain white with no title.
        g.setColour (juce::Colours::white);
        g.fillRect (0, 0, w, barBottom);
    }
}

//==================================================================================================
void ProcessorHeaderComponent::buttonClicked (juce::Button* button)
{
    // Each button maps to one action; the search button toggles the search open or shut.
    if (button == logoButton.get())
        velmo::DesktopServices::get().openUrl (juce::URL (juce::translate (makerWebAddress)));
    else if (button == undoButton.get())
        undo();
    else if (button == redoButton.get())
        redo();
    else if (button == aSettingsButton.get())
        selectSlot (Slot::a);
    else if (button == bSettingsButton.get())
        selectSlot (Slot::b);
    else if (button == copyButton.get())
        copySettings();
    else if (button == menuButton.get())
        showMainMenu();
    else if (button == nextPresetButton.get())
        stepPreset (1);
    else if (button == previousPresetButton.get())
        stepPreset (-1);
    else if (button == searchPresetButton.get())
        isSearchOpen() ? closeSearch() : openSearch();
    else if (button == currentPresetButton.get())
        showPresetMenu();
}

void ProcessorHeaderComponent::stepPreset (int direction)
{
    if (settingsManager == nullptr)
        return;

    // Nothing happens without a manager or with an empty preset list.
    auto const n = settingsManager->getPresets().size();

    if (n <= 0)
        return;

    // A preset that cannot be loaded is refused and leaves the current preset as it was; the next
    // step goes on from the refused one, so that one broken file does not stop the navigation.
    auto const from = refusedStepIndex >= 0 ? refusedStepIndex : settingsManager->getCurrentPresetIndex();
    // Wraps in both directions: with n = 5, stepping back from 0 gives ((-1 % 5) + 5) % 5 = 4, and
    // stepping on from 4 gives 0.
    auto const index = ((from + direction) % n + n) % n;

    // A success leaves refusedStepIndex alone here; setPresetName clears it.
    if (! selectPreset (index))
        refusedStepIndex = index;
}

void ProcessorHeaderComponent::undo()
{
    if (settingsManager != nullptr)
        settingsManager->undo();
}

void ProcessorHeaderComponent::redo()
{
    if (settingsManager != nullptr)
        settingsManager->redo();
}

void ProcessorHeaderComponent::selectSlot (Slot slot)
{
    if (settingsManager == nullptr)
        return;

    // Switches only when the other slot is asked for, since the manager's switch toggles: clicking
    // the active slot leaves it active.
    if (settingsManager->getActiveSlot() != slot)
        settingsManager->switchToAlternateSettings();

    showActiveSlot();
}

void ProcessorHeaderComponent::showActiveSlot()
{
    // The buttons show what the manager reports, never a state of their own: a switch that could
    // not be made, or one made while no editor was open, is shown as it is.
    auto const active = settingsManager != nullptr ? settingsManager->getActiveSlot() : Slot::a;

    aSettingsButton->setToggleState (active == Slot::a, juce::dontSendNotification);
    bSettingsButton->setToggleState (active == Slot::b, juce::dontSendNotification);
    // The arrow points from the active slot to the other, matching the A, copy, B order: right
    // when A is active.
    copyButton->setIcon (active == Slot::a ? FontAwesomeIcons::ARROW_RIGHT : FontAwesomeIcons::ARROW_LEFT);
}

void ProcessorHeaderComponent::copySettings()
{
    if (settingsManager != nullptr)
        settingsManager->copyToAlternateSettings();
}

//==================================================================================================
void ProcessorHeaderComponent::openSearch()
{
    // Nothing without a manager, and no second list while one is open.
    if (settingsManager == nullptr || isSearchOpen())
        return;

    // This bar is the list's model: getNumRows, paintListBoxItem and the click handlers below
    // serve it.
    presetSearchResults = std::make_unique<juce::ListBox> ("presetSearchResults", this);
    presetSearchResults->setColour (juce::ListBox::backgroundColourId, findColour (BaseTheme::backgroundColourId));
    presetSearchResults->setMouseMoveSelectsRows (true);

    // Added to the parent so that the list can hang below the bar; inside the bar it would be
    // clipped to the bar's bounds.
    if (auto* parent = getParentComponent())
        parent->addAndMakeVisible (*presetSearchResults);
    else
        addAndMakeVisible (*presetSearchResults);

    // Now that the list exists, the layout gives it its bounds.
    updateLayout();

    searchPresetButton->setToggleState (true, juce::dontSendNotification);
    presetSearchField->clear();
    presetSearchField->setVisible (true);
    // Listened to only while open, so typing searches only then; closeSearch removes the listener
    // again.
    presetSearchField->addListener (this);
    currentPresetButton->setVisible (false);
    presetSearchField->grabKeyboardFocus();
}

void ProcessorHeaderComponent::closeSearch()
{
    // Given away first: a focused field that is hidden hands the focus to the bar, which would
    // pass it on to its first button and show that button's focus ring.
    presetSearchField->giveAwayKeyboardFocus();
    // Deleting the list also takes it out of whichever parent holds it.
    presetSearchResults.reset();
    searchPresetButton->setToggleState (false, juce::dontSendNotification);
    presetSearchField->setVisible (false);
    presetSearchField->removeListener (this);
    // The current-preset button returns only if the preset controls are shown.
    currentPresetButton->setVisible (showPresetControls);
}

void ProcessorHeaderComponent::closeSearchLater()
{
    // The list must not be deleted inside its own mouse handling: the close runs after it returns.
    juce::Component::SafePointer<ProcessorHeaderComponent> self (this);
    // The SafePointer guards against the bar being deleted before the call runs; the open check
    // skips a close already done.
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr && self->isSearchOpen())
            self->closeSearch();
    });
}

void ProcessorHeaderComponent::textEditorTextChanged (juce::TextEditor& field)
{
    // Every keystroke runs a new search; the manager fills searchResults, whose entries hold a
    // display name and a path, and the list then reads its rows again.
    if (settingsManager != nullptr)
        settingsManager->searchForPresets (field.getText(), searchResults);

    if (presetSearchResults != nullptr)
        presetSearchResults->updateContent();
}

void ProcessorHeaderComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    closeSearchLater();
}

int ProcessorHeaderComponent::getNumRows()
{
    return (int) searchResults.size();
}

void ProcessorHeaderComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The background is filled even for rows past the results, so empty rows look like the list.
    g.fillAll (findColour (selected ? BaseTheme::accentColourId : BaseTheme::backgroundColourId));

    if (! juce::isPositiveAndBelow (row, (int) searchResults.size()))
        return;

    g.setColour (selected ? juce::Colours::black : juce::Colours::white);
    // The name is inset 4 px on each side; jmax keeps widths from going negative in a tiny list.
    g.drawText (std::get<0> (searchResults[(size_t) row]), 4, 0, juce::jmax (0, width - 8), juce::jmax (0, height),
                juce::Justification::centredLeft, true);
}

void ProcessorHeaderComponent::listBoxItemClicked (int row, juce::MouseEvent const&)
{
    // Loaded at once, but the close is deferred, as this runs inside the list's own mouse
    // handling.
    loadSearchResult (row);
    closeSearchLater();
}

void ProcessorHeaderComponent::backgroundClicked (juce::MouseEvent const&)
{
    closeSearchLater();
}

void ProcessorHeaderComponent::loadSearchResult (int row)
{
    // A row out of range, as after the results changed, loads nothing.
    if (settingsManager == nullptr || ! juce::isPositiveAndBelow (row, (int) searchResults.size()))
        return;

    auto const path = std::get<1> (searchResults[(size_t) row]);

    // Selected through the manager's list, so that the choice can be undone, "Reset" loads the
    // default settings and previous and next continue from the preset chosen.
    auto const& presets = settingsManager->getPresets();

    for (int i = 0; i < presets.size(); ++i)
        if (presets.getReference (i).path == path)
        {
            selectPreset (i);
            return;
        }

    // The list was rebuilt since the search: load the file itself, also as an undoable step.
    if (path != velmo::ProcessorSettingsManager::resetPresetPath)
        if (juce::String failure; ! settingsManager->importFromPresetFileWithUndo (juce::File (path), &failure))
            showPresetNotLoaded (juce::File (path), failure);
}

bool ProcessorHeaderComponent::selectPreset (int index)
{
    // Callers check settingsManager first; an index out of range fails without a message.
    if (! juce::isPositiveAndBelow (index, settingsManager->getPresets().size()))
        return false;

    // Read before the load, so that a failure names the file that was asked for.
    auto const path = settingsManager->getPresets().getReference (index).path;

    if (juce::String failure; ! settingsManager->setCurrentPresetIndex (index, &failure))
    {
        showPresetNotLoaded (juce::File (path), failure);
        return false;
    }

    return true;
}

void ProcessorHeaderComponent::showPresetNotLoaded (juce::File const& file, juce::String const& failure)
{
    // The reason is put in after translation, so a translation keeps the #REASON# placeholder and
    // still shows the manager's text.
    velmo::DesktopServices::get().showMessageBoxWithPath (
        juce::MessageBoxIconType::WarningIcon, juce::translate ("Preset not loaded"),
        juce::translate ("The preset could not be loaded (#REASON#) from this file:").replace ("#REASON#", failure),
        file.getFullPathName(), this, {});
}

//==================================================================================================
void ProcessorHeaderComponent::showPresetMenu()
{
    if (ui == nullptr || settingsManager == nullptr)
        return;

    // The menu is rebuilt from the current presets each time before it is shown.
    ui->updatePresetMenu();

    juce::Component::SafePointer<ProcessorHeaderComponent> self (this);
    velmo::DesktopServices::get().showMenu (ui->presetMenu,
                                            juce::PopupMenu::Options().withTargetComponent (currentPresetButton.get()),
                                            [self] (int result)
                                            {
                                                if (self != nullptr)
                                                    self->handlePresetMenuResult (result);
                                            });
}

void ProcessorHeaderComponent::handlePresetMenuResult (int result)
{
    using Ids = velmo::audio::ProcessorUI;

    if (settingsManager == nullptr)
        return;

    // Ids from firstPresetMenuId on are preset indices: firstPresetMenuId + 3 selects preset 3.
    // The other commands are reached only when their ids lie below that.
    if (result >= Ids::firstPresetMenuId)
        selectPreset (result - Ids::firstPresetMenuId);
    else if (result == Ids::exportPresetMenuId)
        exportPreset();
    else if (result == Ids::importPresetMenuId)
        importPreset();
    else if (result == Ids::copyPresetMenuId)
        copyPresetToClipboard();
    else if (result == Ids::pastePresetMenuId)
        pastePresetFromClipboard();
}

void ProcessorHeaderComponent::exportPreset()
{
    juce::Component::SafePointer<ProcessorHeaderComponent> self (this);
    // Called only from handlePresetMenuResult, which has checked the manager. The chooser returns
    // an empty File when cancelled.
    velmo::DesktopServices::get().chooseFile (
        true, juce::translate ("Please choose a file name for the preset file you want to export..."),
        settingsManager->getUserPresetFolder(), "*.xml",
        [self] (juce::File chosen)
        {
            if (self == nullptr || chosen == juce::File())
                return;

            if (chosen.hasFileExtension ("xml"))
            {
                self->writePresetFile (chosen);   // the chooser has asked before overwriting
                return;
            }

            // Linux choosers return the name as typed: add the extension that the preset folders
            // list. The chooser asked about overwriting the typed name only, so ask again here.
            auto const withExtension = chosen.getSiblingFile (chosen.getFileName() + ".xml");

            // A folder of that name is no file to overwrite: the save fails on it and says why.
            if (! withExtension.exists() || withExtension.isDirectory())
            {
                self->writePresetFile (withExtension);
                return;
            }

            velmo::DesktopServices::get().showOkCancelBox (
                juce::MessageBoxIconType::WarningIcon, juce::translate ("File already exists"),
                juce::translate ("There's already a file called: FLNM").replace ("FLNM", withExtension.getFullPathName())
                    + "\n\n" + juce::translate ("Are you sure you want to overwrite it?"),
                self.getComponent(),
                [self, withExtension] (bool overwrite)
                {
                    if (self != nullptr && overwrite)
                        self->writePresetFile (withExtension);
                });
        });
}

void ProcessorHeaderComponent::writePresetFile (juce::File const& file)
{
    if (settingsManager == nullptr)
        return;

    if (juce::String failure; ! settingsManager->exportToPresetFile (file, &failure))
    {
        velmo::DesktopServices::get().showMessageBoxWithPath (
            juce::MessageBoxIconType::WarningIcon, juce::translate ("Preset not saved"),
            juce::translate ("The preset could not be saved (#REASON#) as this file:").replace ("#REASON#", failure),
            file.getFullPathName(), this, {});
        return;
    }

    // After a save the controls are refreshed and the preset menu is rebuilt.
    if (ui != nullptr)
    {
        ui->updateParameterControls();
        ui->updatePresetMenu();
    }
}

void ProcessorHeaderComponent::importPreset()
{
    juce::Component::SafePointer<ProcessorHeaderComponent> self (this);
    velmo::DesktopServices::get().chooseFile (
        false, juce::translate ("Please select the preset file you want to import..."),
        settingsManager->getUserPresetFolder(), "*.xml",
        [self] (juce::File chosen)
        {
            // The manager is checked again inside the callback, as attach may have changed it
            // while the chooser was open; only existing files are imported.
            if (self == nullptr || self->settingsManager == nullptr || ! chosen.existsAsFile())
                return;

            if (juce::String failure; ! self->settingsManager->importFromPresetFileWithUndo (chosen, &failure))
                self->showPresetNotLoaded (chosen, failure);
        });
}

void ProcessorHeaderComponent::copyPresetToClipboard()
{
    // The XML text is named after the current preset.
    velmo::DesktopServices::get().copyTextToClipboard (
        settingsManager->createPresetXmlText (settingsManager->getCurrentPresetName()));
}

void ProcessorHeaderComponent::pastePresetFromClipboard()
{
    // Undoable like every other preset load; text that is no preset changes nothing, not even the
    // undo list.
    settingsManager->loadPresetXmlTextWithUndo (velmo::DesktopServices::get().getTextFromClipboard());
}

//==================================================================================================
void ProcessorHeaderComponent::showMainMenu()
{
    // Rebuilt on every opening, so the items show the current commands, help and preferences.
    mainMenu.clear();

    int numCommands = 0;

    // Custom commands come first, in the map's own iteration order, which is not the order they
    // were added in.
    for (juce::HashMap<int, MenuCommand>::Iterator it (menuCommands); it.next();)
    {
        auto const& command = it.getValue();
        mainMenu.addItem (command.id, command.text, command.enabled, command.ticked);
        ++numCommands;
    }

    // The separator appears only when there are custom commands above it.
    if (numCommands > 0)
        mainMenu.addSeparator();

    if (showHelpItem)
        mainMenu.addItem (helpMenuId, juce::translate ("Help..."));

    std::list<std::shared_ptr<velmo::BasePropertyRepresentation>> rows;

    if (ui != nullptr)
        ui->getPreferencesProperties (rows);

    // The UI's preference rows win; the manager's are asked only when the UI gives none. The item
    // is shown only when some row exists.
    if (rows.empty() && settingsManager != nullptr)
        settingsManager->getPreferencesProperties (rows);

    if (! rows.empty())
        mainMenu.addItem (preferencesMenuId, juce::translate ("Show Preferences..."));

    mainMenu.addSeparator();
    mainMenu.addItem (aboutMenuId, juce::translate ("About") + " " + title + "...");

    // Shown inside the editor: the menu button sits at the bar's right end, and a menu of its own
    // window, aligned to the button's left edge, would hang past the editor's right edge.
    auto const options = juce::PopupMenu::Options().withTargetComponent (menuButton.get())
                                                   .withParentComponent (getParentComponent());

    juce::Component::SafePointer<ProcessorHeaderComponent> self (this);
    velmo::DesktopServices::get().showMenu (mainMenu, options,
                                            [self] (int result)
                                            {
                                                if (self != nullptr)
                                                    self->handleMainMenuResult (result);
                                            });
}

void ProcessorHeaderComponent::handleMainMenuResult (int result)
{
    switch (result)
    {
        // Any other id, custom commands included, goes to the listeners.
        case aboutMenuId:       showAbout(); break;
        case helpMenuId:        showHelp(); break;
        case preferencesMenuId: showPreferences(); break;
        default:                customMenuCommand (result); break;
    }
}

void ProcessorHeaderComponent::showAbout()
{
    // Every listener is asked, the last added first; the answer of the last one asked decides.
    bool handled = false;

    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->showCustomAboutWindow (handled);

    if (handled)
        return;

    // The default dialog, used only when no listener handled the request, shows the processor's
    // title.
    auto dialog = std::make_unique<AboutDialog>();
    dialog->productLabel->setText (title, juce::dontSendNotification);
    velmo::DesktopServices::get().showDialog (std::move (dialog), juce::translate ("About") + " " + title,
                                              getParentComponent(), juce::Colours::white);
}

juce::File ProcessorHeaderComponent::getBundleHelpFile (juce::String const& name, juce::String const& languageCode)
{
    // Both help lookups search the common install folder; getHelpFile finds nothing without a
    // processor.
    return velmo::HelpFiles::getBundleHelpFile (installLocations.commonFolder, name, languageCode);
}

juce::File ProcessorHeaderComponent::getHelpFile (juce::String const& languageCode)
{
    if (processor == nullptr)
        return {};

    return velmo::HelpFiles::getHelpFile (installLocations.commonFolder, juce::String (processor->getName()),
                                          juce::String (processor->getProperty<std::string> (productNamePropertyId, {})),
                                          languageCode);
}

void ProcessorHeaderComponent::showHelp()
{
    if (processor == nullptr)
        return;

    // The interface language comes from the global properties, English by default, and picks the
    // language code of the page.
    auto const language = velmo::editing::properties::_gPropertiesContainer.getProperty<velmo::editing::UILanguage> (
        velmo::editing::properties::uiLanguagePropertyId, velmo::editing::UILanguage::english);

    auto const processorName = juce::String (processor->getName());
    auto const productName = juce::String (processor->getProperty<std::string> (productNamePropertyId, {}));
    auto const code = velmo::ProductNames::getCodeForLanguage ((int) language);
    auto const page = velmo::HelpFiles::findHelpPage (installLocations, processorName, productName, code);

    // Opening nothing without a word would look as if the menu item were broken. Whether the
    // desktop could open the page is known only once its opener has ended, after this returns.
    // A path to open by hand is shown whole, in a field of its own under the message.
    juce::Component::SafePointer<ProcessorHeaderComponent> safeThis (this);
    auto const tell = [safeThis] (juce::String const& message, juce::File const& path)
    {
        if (safeThis == nullptr)
            return;

        auto& desktop = velmo::DesktopServices::get();

        // An empty path gives a plain message; otherwise the path appears in a field of its own to
        // be copied.
        if (path == juce::File())
            desktop.showMessageBox (juce::MessageBoxIconType::WarningIcon, juce::translate ("Help"), message,
                                    safeThis.getComponent(), {});
        else
            desktop.showMessageBoxWithPath (juce::MessageBoxIconType::WarningIcon, juce::translate ("Help"), message,
                                            path.getFullPathName(), safeThis.getComponent(), {});
    };

    // A page that is there but marked as a program is refused, not missing: the user is told so,
    // with the path to open it by hand.
    auto const markedAsProgram = juce::translate ("The help page is marked as a program (executable), so it is not "
                                                  "opened. You can open it in a web browser:");

    if (page == juce::File())
    {
        // Looked for only when no usable page was found, to tell a refused page from a missing
        // one.
        auto const refused = velmo::HelpFiles::findExecutableHelpPage (installLocations, processorName, productName, code);

        if (refused != juce::File())
            tell (markedAsProgram, refused);
        else
            tell (juce::translate ("No help page of #PLUGINNAME# was found. It comes in the folder \"Help\" inside the "
                                   "plug-in's bundle, or beside the Standalone program: install the whole bundle or "
                                   "folder, not the program file alone.").replace ("#PLUGINNAME#", title),
                  {});
        return;
    }

    // Tells the user which of two causes applies, always with the page's path.
    auto const cannotOpen = [tell, markedAsProgram, page]
    {
        tell (velmo::DesktopServices::isExecutableFile (page)
                  ? markedAsProgram
                  : juce::translate ("The help page could not be opened. You can open it in a web browser:"),
              page);
    };

    // A false return means the opener could not even start; an opener that starts reports through
    // the callback later, and both routes end in cannotOpen.
    if (! velmo::DesktopServices::get().openDocument (page, [cannotOpen] (bool opened) { if (! opened) cannotOpen(); }))
        cannotOpen();
}

void ProcessorHeaderComponent::showPreferences()
{
    // Nothing without an attached UI.
    if (ui != nullptr)
        ui->showPreferencesPage();
}
