/*
 * Implements the base editor that sits between a processor and its controls. Processor callbacks
 * from any thread only mark changes in ChangeCollector's atomic table, and a ChangePoller timer on
 * the message thread hands them to updateParameterControl and updateParameterControls. The
 * editor's own property container holds size, tooltip and language settings; onPropertyChanged
 * applies them and forwards ids from firstProcessorPropertyId up to the processor. The Preferences
 * page and the preset menu are rebuilt from rows and preset trees gathered from the editor and,
 * when the processor is a ProcessorSettingsManager, from the processor too. FocusOriginTracker
 * records whether the last input was a mouse click or a key, so the theme can decide whether to
 * draw a focus ring.
 */
#include "look/ProcessorUI.h"

#include "framework/model/EditingCore.h"
#include "framework/model/HeaderRepresentation.h"
#include "framework/model/Localization.h"
#include "framework/model/MultipleChoiceRepresentation.h"
#include "framework/state/ProcessorSettingsManager.h"
#include "look/BaseTheme.h"
#include "look/DesktopServices.h"
#include "framework/model/ProductNames.h"
#include "look/PropertyEditor.h"
#include "framework/model/TranslationFiles.h"

#include <algorithm>
#include <utility>

namespace velmo::audio
{
namespace
{
    using velmo::editing::UILanguage;

    /** The height of the header bar that a Preferences page leaves uncovered. */
    constexpr int headerBarHeight = 40;

    /** The side of the square resize corner. */
    constexpr int resizeCornerSize = 16;

    /** The sample rate reported before the host has set a format. */
    constexpr double defaultSampleRate = 48000.0;

    /** The languages the Preferences page can offer, in the order it lists them. */
    constexpr std::pair<UILanguage, char const*> languageChoices[] = {
        { UILanguage::english, "English (US)" },
        { UILanguage::german, "German (DE)" },
        { UILanguage::french, "French (FR)" },
        { UILanguage::spanish, "Spanish (ES)" },
        { UILanguage::italian, "Italian (IT)" },
        { UILanguage::japanese, "Japanese (JP)" },
        { UILanguage::simplifiedChinese, "Simplified Chinese (ZH-HANS)" },
        { UILanguage::traditionalChinese, "Traditional Chinese (ZH-HANT)" }
    };

    /** The label of a language as the Preferences page lists it (untranslated). */
    char const* getLanguageLabel (UILanguage language)
    {
        // Walks languageChoices in their listed order and returns the first label whose language
        // matches.
        for (auto const& [choice, label] : languageChoices)
            if (choice == language)
                return label;

        return "";
    }

    using velmo::editing::properties::productNamePropertyId;

    // Reads the language shared by every editor from the global properties container, falling back
    // to English when that container has none.
    UILanguage getGlobalUILanguage()
    {
        return velmo::editing::properties::_gPropertiesContainer.getProperty<UILanguage> (
            velmo::editing::properties::uiLanguagePropertyId, UILanguage::english);
    }

    juce::String fromUtf8 (std::string const& text)
    {
        return juce::String::fromUTF8 (text.c_str());
    }
}

// The change table is sized from the parameter count the processor reports right now, so every
// index in that range gets a slot of its own.
ProcessorUI::ProcessorUI (BaseAudioProcessor* processorToUse)
    : processor (processorToUse),
      changeCollector (this, processorToUse->getNumOfParameters())
{
    // The weak reference that posted messages carry is made here, on the message thread, so
    // that no other thread ever creates it.
    [[maybe_unused]] juce::WeakReference<juce::MessageListener> const selfReference (this);

    setName (fromUtf8 (processor->getName()));

    // The grip starts with no real limits; the first call to resized raises the minimum to the
    // size of that first layout.
    constrainer.setMinimumSize (0, 0);
    constrainer.setMaximumSize (maximumSize, maximumSize);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizeCorner);

    // Width, height and tooltips are only seeded when missing, so values restored earlier survive;
    // the language is always reset to the shown one, so the row never holds a language that is not
    // offered.
    if (! hasProperty (widthPropertyId))
        setProperty (widthPropertyId, Variant (0), true);
    if (! hasProperty (heightPropertyId))
        setProperty (heightPropertyId, Variant (0), true);
    if (! hasProperty (enableTooltipsPropertyId))
        setProperty (enableTooltipsPropertyId, Variant (true), true);
    setProperty (uiLanguagePropertyId, Variant (getShownUILanguage()), true);

    // The collector joins the processor's listeners only once it and its table are complete; the
    // timer then drains its marks every changePollIntervalMs.
    processor->addListener (&changeCollector);
    changePoller.startTimer (changePollIntervalMs);
}

ProcessorUI::~ProcessorUI()
{
    // The timer stops first so no delivery runs during teardown, and the collector leaves the
    // processor's list before it is destroyed as a member, so no other thread can still be writing
    // to it.
    changePoller.stopTimer();
    preferencesPage.reset();
    processor->removeListener (&changeCollector);
    tooltipWindow.reset();

    if (openGLContext != nullptr)
    {
        openGLContext->detach();
        openGLContext.reset();
    }
}

//==================================================================================================
void ProcessorUI::updateParameterControl (int, float)
{
    // deliverPendingChanges calls this once per marked parameter; unless a derived editor
    // overrides it, each call refreshes every control.
    updateParameterControls();
}

void ProcessorUI::getPreferencesProperties (std::list<std::shared_ptr<velmo::BasePropertyRepresentation>>& rows)
{
    rows.push_back (std::make_shared<velmo::HeaderRepresentation> (TRANS ("User Interface Settings").toStdString()));

    // The offered languages may have changed since the value was set: the row shows one of them.
    if (auto const shown = getProperty (uiLanguagePropertyId); ! shown.holds<UILanguage>() || shown.get<UILanguage>() != getShownUILanguage())
        setProperty (uiLanguagePropertyId, Variant (getShownUILanguage()), true);

    // Only offered languages become choices, in languageChoices order, with the enum value as the
    // choice id; the default set {english, german} gives two entries, English (US) and German
    // (DE).
    std::vector<velmo::MultipleChoiceBase::Choice> languages;
    for (auto const& [language, label] : languageChoices)
        if (availableLanguages.count (language) != 0)
            languages.emplace_back ((int) language, velmo::localization::translate (label));

    rows.push_back (std::make_shared<velmo::MultipleChoiceRepresentation<UILanguage>> (
        uiLanguagePropertyId, TRANS ("UI language").toStdString(), std::move (languages)));

    if (offersTooltipsOption)
    {
        // Ids 0 and 1 stand for false and true of the bool property.
        std::vector<velmo::MultipleChoiceBase::Choice> answers { { 0, velmo::localization::translate ("No") },
                                                                 { 1, velmo::localization::translate ("Yes") } };
        rows.push_back (std::make_shared<velmo::MultipleChoiceRepresentation<bool>> (
            enableTooltipsPropertyId, TRANS ("Show tooltips").toStdString(), std::move (answers)));
    }
}

void ProcessorUI::getPersistentProperties (std::list<std::tuple<int, std::string>>& properties)
{
    // The size is listed for storage only while resizable, so a host bridge that clears resizable
    // also stops the size from being restored.
    if (resizable)
    {
        properties.emplace_back (widthPropertyId, "Width");
        properties.emplace_back (heightPropertyId, "Height");
    }

    properties.emplace_back (enableTooltipsPropertyId, "EnableTooltips");
}

void ProcessorUI::onPropertyChanged (int id, Variant const& value)
{
    // Called from JUCE callbacks (Preferences, the settings file): a value of the wrong type is
    // ignored instead of throwing through them.
    switch (id)
    {
        case widthPropertyId:
            if (resizable && value.holds<int>())
            {
                // The stored width is clamped to the grip's limits; after a first layout of 600
                // wide, a stored 300 becomes 600. Before that first layout the minimum is still 0.
                auto const width = std::clamp (value.get<int>(), constrainer.getMinimumWidth(), constrainer.getMaximumWidth());
                setBounds (getX(), getY(), width, getHeight());
            }
            break;

        case heightPropertyId:
            if (resizable && value.holds<int>())
            {
                auto const height = std::clamp (value.get<int>(), constrainer.getMinimumHeight(), constrainer.getMaximumHeight());
                setBounds (getX(), getY(), getWidth(), height);
            }
            break;

        case enableTooltipsPropertyId:
            // Without managesTooltipWindow, any tooltip window is deleted whatever the value, so
            // only the host bridge's editors ever show one.
            if (! managesTooltipWindow)
                tooltipWindow.reset();
            else if (value.holds<bool>())
                setTooltipWindowEnabled (value.get<bool>());
            break;

        case uiLanguagePropertyId:
            if (value.holds<UILanguage>())
                setUILanguage (value.get<UILanguage>());
            break;

        default:
            // Unlisted ids below 0x2000 are ignored; an id such as 0x2005 goes to the processor,
            // which is how the processor rows on the Preferences page take effect.
            if (id >= firstProcessorPropertyId)
                processor->setProperty (id, value, true);
            break;
    }
}

void ProcessorUI::setTooltipWindowEnabled (bool enabled)
{
    // The old window is always deleted first, so enabling twice leaves one window and disabling
    // leaves none.
    tooltipWindow.reset();

    if (enabled)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
}

bool ProcessorUI::hasTranslation (UILanguage language) const
{
    // The texts are written in English: English needs no file.
    if (language == UILanguage::english)
        return true;

    auto const productName = processor->getProperty (productNamePropertyId);
    // A product name that is not stored as a string is passed as an empty name.
    auto const productNameText = productName.holds<std::string>() ? fromUtf8 (productName.get<std::string>()) : juce::String();

    // Any result other than a default juce::File counts as an installed translation.
    return velmo::TranslationFiles::find (installLocations, fromUtf8 (processor->getName()), productNameText,
                                          velmo::ProductNames::getCodeForLanguage ((int) language))
           != juce::File();
}

UILanguage ProcessorUI::getShownUILanguage() const
{
    // A stored French with the offered set {english, german} is shown as English; the stored value
    // itself is not changed here.
    auto const stored = getGlobalUILanguage();
    return availableLanguages.count (stored) != 0 ? stored : UILanguage::english;
}

// The first test skips a choice that is already the global language; the second skips the shown
// language, so a refusal below that sets the property back to the shown language ends here if it
// comes back to this method.
void ProcessorUI::setUILanguage (UILanguage language)
{
    // The language shown stays as it is: a stored language that is not offered (the system's,
    // say) is kept when the page shows English in its place.
    if (language == getGlobalUILanguage() || language == getShownUILanguage())
        return;

    // The checks run in this order: translation, then saving, then storing the language globally.
    // A failed check leaves the global language untouched.
    if (! hasTranslation (language))
    {
        // A restart would change nothing: say so instead of promising a change, and keep (and
        // show again) the language in use.
        auto const message = TRANS ("No translation into #LANGUAGE# is installed for #PLUGINNAME#. The language stays as it is.")
                                 .replace ("#LANGUAGE#", fromUtf8 (velmo::localization::translate (getLanguageLabel (language))))
                                 .replace ("#PLUGINNAME#", getName());
        velmo::DesktopServices::get().showMessageBox (juce::MessageBoxIconType::WarningIcon, TRANS ("Language not available"),
                                                      message, this, {});
        // Puts the Preferences row back to the language that is still in use.
        setProperty (uiLanguagePropertyId, Variant (getShownUILanguage()), true);
        return;
    }

    // Saved at once: where the settings cannot be saved, a restart would bring the old language
    // back, so the user is told why instead of being promised a change.
    if (saveUILanguage != nullptr)
    {
        // Without a saveUILanguage callback, saving is skipped and the choice counts as kept.
        if (auto const saved = saveUILanguage (language); saved.failed())
        {
            auto const message = TRANS ("The language stays as it is: #PLUGINNAME# could not save its settings (#REASON#) in this folder:")
                                     .replace ("#PLUGINNAME#", getName())
                                     .replace ("#REASON#", saved.getErrorMessage());
            velmo::DesktopServices::get().showMessageBoxWithPath (juce::MessageBoxIconType::WarningIcon, TRANS ("Settings not saved"),
                                                                  message, settingsFolder.getFullPathName(), this, {});
            setProperty (uiLanguagePropertyId, Variant (getShownUILanguage()), true);
            return;
        }
    }

    // The choice is stored at once, so it is kept even when the editor (and with it the message
    // box) goes away before the user closes the box; the box only says when it takes effect.
    velmo::editing::properties::_gPropertiesContainer.setProperty (
        velmo::editing::properties::uiLanguagePropertyId, Variant (language), true);

    // Only a language that has passed both checks reaches this point, and it is already stored.
    auto const message = TRANS ("The language will be changed when you restart #PLUGINNAME#.").replace ("#PLUGINNAME#", getName());
    velmo::DesktopServices::get().showMessageBox (juce::MessageBoxIconType::InfoIcon, TRANS ("Language changed"),
                                                  message, this, {});
}

//==================================================================================================
int ProcessorUI::getControlParameterIndex (juce::Component* component)
{
    // A null component has no parameter.
    if (component == nullptr)
        return -1;

    auto const componentName = component->getName();
    auto const numParameters = processor->getNumOfParameters();

    // Parameters are tried in index order, and a prefix match is enough. With parameters "Mix" and
    // "Gain", a component named "Gain Knob" gives 1; parameters with empty names never match.
    for (int i = 0; i < numParameters; ++i)
    {
        auto const parameterName = fromUtf8 (processor->getParameterDescription (i).name);

        if (parameterName.isNotEmpty() && componentName.startsWith (parameterName))
            return i;
    }

    return -1;
}

void ProcessorUI::setAutomationHighlight (int index, bool highlighted, juce::Colour const& colour)
{
    // Out-of-range indices and unnamed parameters change nothing.
    if (index < 0 || index >= processor->getNumOfParameters())
        return;

    auto const parameterName = fromUtf8 (processor->getParameterDescription (index).name);
    if (parameterName.isEmpty())
        return;

    auto& look = getLookAndFeel();
    // Removing the highlight takes each colour back from the current look, not from a colour saved
    // earlier.
    auto const colourFor = [&] (int colourId) { return highlighted ? colour : look.findColour (colourId); };

    // Only direct children are searched, and each one whose name starts with the parameter name is
    // coloured.
    for (auto* child : getChildren())
    {
        if (! child->getName().startsWith (parameterName))
            continue;

        if (dynamic_cast<juce::Slider*> (child) != nullptr)
        {
            // Sliders get only their rotary fill colour; text buttons get both their on and off
            // text colours.
            child->setColour (juce::Slider::rotarySliderFillColourId, colourFor (juce::Slider::rotarySliderFillColourId));
        }
        else if (dynamic_cast<juce::ToggleButton*> (child) != nullptr)
        {
            child->setColour (juce::ToggleButton::textColourId, colourFor (juce::ToggleButton::textColourId));
        }
        else if (dynamic_cast<juce::TextButton*> (child) != nullptr)
        {
            child->setColour (juce::TextButton::textColourOnId, colourFor (juce::TextButton::textColourOnId));
            child->setColour (juce::TextButton::textColourOffId, colourFor (juce::TextButton::textColourOffId));
        }
    }
}

void ProcessorUI::paintBackground (juce::Graphics& g, int width, int height)
{
    // Under any other look and feel nothing is painted.
    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
        theme->paintBackground (g, width, height);
}

double ProcessorUI::getCurrentSampleRate() const
{
    auto const rate = processor->getInputFormat().sampleRate;
    // A rate of zero or below means the host has set no format yet.
    return rate > 0.0 ? rate : defaultSampleRate;
}

//==================================================================================================
// Mouse events of every component inside the editor reach the tracker; key presses reach it as
// they travel up from the focused component, before Tab moves the focus on.
ProcessorUI::FocusOriginTracker::FocusOriginTracker (juce::Component& editorToWatch)
    : editor (editorToWatch)
{
    // The editor starts marked as mouse-driven, so no focus ring shows before the first key press.
    editor.getProperties().set (BaseTheme::focusFromMouseProperty, true);
    // The true argument also delivers mouse events from every nested component.
    editor.addMouseListener (this, true);
    editor.addKeyListener (this);
}

ProcessorUI::FocusOriginTracker::~FocusOriginTracker()
{
    editor.removeKeyListener (this);
    editor.removeMouseListener (this);
}

void ProcessorUI::FocusOriginTracker::mouseDown (juce::MouseEvent const&)
{
    setFromMouse (true);
}

bool ProcessorUI::FocusOriginTracker::keyPressed (juce::KeyPress const&, juce::Component*)
{
    setFromMouse (false);
    return false;   // only watched: the key goes on to its handlers
}

void ProcessorUI::FocusOriginTracker::setFromMouse (bool fromMouse)
{
    // A missing property reads as false; when nothing changes, no repaint is made.
    if ((bool) editor.getProperties()[BaseTheme::focusFromMouseProperty] == fromMouse)
        return;

    // Keyboard mode is shown by removing the property rather than setting it to false.
    if (fromMouse)
        editor.getProperties().set (BaseTheme::focusFromMouseProperty, true);
    else
        editor.getProperties().remove (BaseTheme::focusFromMouseProperty);

    // The ring of the focused component appears or goes.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && editor.isParentOf (focused))
        focused->repaint();
}

//==================================================================================================
// The table of pending changes is sized once: the parameter table changes only while the
// processor is built.
ProcessorUI::ChangeCollector::ChangeCollector (void const* editorToIgnore, int numParameters)
    : editor (editorToIgnore),
      numSlots (std::max (0, numParameters)),
      slots (std::make_unique<PendingChange[]> ((size_t) numSlots))
{
}

// Changes this editor made itself are dropped. The value is stored before the release of pending,
// so deliver, acquiring pending, reads that value. A second change before delivery overwrites the
// first, and only the latest value is handed on.
void ProcessorUI::ChangeCollector::parameterChanged (int index, float value, void* sender)
{
    if (sender == editor)
        return;

    // An index with no slot, for example any index when the table has zero slots, is turned into a
    // full refresh.
    if (index >= 0 && index < numSlots)
    {
        auto& slot = slots[(size_t) index];
        slot.value.store (value, std::memory_order_relaxed);
        slot.pending.store (true, std::memory_order_release);
        anyParameterPending.store (true, std::memory_order_release);
    }
    else
    {
        // Only a flag is set here: no allocation, no lock, and no component is touched.
        refreshAllPending.store (true, std::memory_order_release);
    }
}

void ProcessorUI::ChangeCollector::settingsChanged()
{
    // Settings and format changes carry no index, so they ask for a refresh of every control.
    refreshAllPending.store (true, std::memory_order_release);
}

void ProcessorUI::ChangeCollector::formatChanged (AudioFormat const&, AudioFormat const&)
{
    refreshAllPending.store (true, std::memory_order_release);
}

void ProcessorUI::parameterChanged (int index, float value, void* sender)
{
    changeCollector.parameterChanged (index, value, sender);
}

void ProcessorUI::settingsChanged()
{
    changeCollector.settingsChanged();
}

void ProcessorUI::formatChanged (AudioFormat const& input, AudioFormat const& output)
{
    changeCollector.formatChanged (input, output);
}

void ProcessorUI::deliverPendingChanges()
{
    // Single-parameter updates come first and a requested full refresh comes last, so the full
    // refresh sees the newest values.
    changeCollector.deliver ([this] (int index, float value) { updateParameterControl (index, value); },
                             [this] { updateParameterControls(); });
}

void ProcessorUI::handleMessage (juce::Message const& message)
{
    // Any message other than a ParameterChangeMessage refreshes all controls.
    if (auto const* change = dynamic_cast<ParameterChangeMessage const*> (&message))
        updateParameterControl (change->parameterIndex, change->value);
    else
        updateParameterControls();
}

//==================================================================================================
void ProcessorUI::resized()
{
    auto const width = getWidth();
    auto const height = getHeight();

    // The first layout fixes the minimum. At 600×400 the minimum becomes 600×400, and the maximum
    // stays maximumSize unless it was below that size.
    if (! minimumSizeSet)
    {
        constrainer.setMinimumSize (width, height);
        constrainer.setMaximumSize (std::max (constrainer.getMaximumWidth(), width),
                                    std::max (constrainer.getMaximumHeight(), height));
        minimumSizeSet = true;
    }

    // The page covers everything below the header bar; its height never goes below 0.
    if (preferencesPage != nullptr)
        preferencesPage->setBounds (0, headerBarHeight, width, std::max (0, height - headerBarHeight));

    // The stored size follows every layout, grip drags included, so it can be kept per user.
    setProperty (widthPropertyId, Variant (width), true);
    setProperty (heightPropertyId, Variant (height), true);

    // The grip stays in the bottom-right corner.
    resizeCorner->setBounds (width - resizeCornerSize, height - resizeCornerSize, resizeCornerSize, resizeCornerSize);
}

//==================================================================================================
void ProcessorUI::showPreferencesPage()
{
    std::list<std::shared_ptr<velmo::BasePropertyRepresentation>> rows;
    // The editor's rows come before the processor's rows.
    getPreferencesProperties (rows);

    if (auto* manager = dynamic_cast<velmo::ProcessorSettingsManager*> (processor))
    {
        manager->getPreferencesProperties (rows);

        // The processor's own settings are edited through the editor's container, which hands
        // every change of these ids back to the processor.
        std::list<std::tuple<int, std::string>> persistent;
        manager->getPersistentProperties (persistent);

        // Only properties the processor actually holds are copied, so each processor row starts
        // from the processor's current value.
        for (auto const& [id, name] : persistent)
            if (processor->hasProperty (id))
                setProperty (id, processor->getProperty (id), true);
    }

    // With no rows, no page is made or shown.
    if (rows.empty())
        return;

    if (preferencesPage == nullptr)
    {
        preferencesPage = std::make_unique<PropertyEditor> (juce::translate ("Preferences"), this, PropertyEditor::Window);
        addChildComponent (*preferencesPage);
        preferencesPage->autoSize = false;
        // The page is made hidden and sized once; later resizes reposition it in resized.
        preferencesPage->setBounds (0, headerBarHeight, getWidth(), std::max (0, getHeight() - headerBarHeight));
    }
    else
    {
        // A page that already exists is emptied and refilled, so rows gathered earlier do not pile
        // up.
        preferencesPage->clearProperties();
    }

    for (auto const& row : rows)
        preferencesPage->addProperty (row);

    preferencesPage->updateLayout();
    preferencesPage->setVisible (true);
    // The page is raised above the controls without taking keyboard focus.
    preferencesPage->toFront (false);
}

void ProcessorUI::updatePresetMenu()
{
    presetMenu.clear();

    auto* manager = dynamic_cast<velmo::ProcessorSettingsManager*> (processor);
    if (manager == nullptr)
        return;

    // Files added or removed since the last showing are seen: the folders are read again.
    manager->updatePresetTree();
    // The tree is read after it has been rescanned, so added or removed preset files show up.
    auto const tree = manager->getPresetTree();

    for (auto const& source : tree)
    {
        // Each top-level source gets a translated section header from its "Name" property.
        presetMenu.addSectionHeader (juce::translate (source.getProperty ("Name").toString()));
        loadPresetEntries (presetMenu, source);
    }

    presetMenu.addSectionHeader (TRANS ("Import & export"));
    presetMenu.addItem (exportPresetMenuId, TRANS ("Save user preset file..."));
    presetMenu.addItem (importPresetMenuId, TRANS ("Load user preset file..."));
    presetMenu.addSeparator();
    presetMenu.addItem (copyPresetMenuId, TRANS ("Copy to clipboard"));
    // Pasting is enabled only while the clipboard holds some text.
    presetMenu.addItem (pastePresetMenuId, TRANS ("Paste from clipboard"),
                        velmo::DesktopServices::get().getTextFromClipboard().isNotEmpty());
}

void ProcessorUI::loadPresetEntries (juce::PopupMenu& menu, juce::ValueTree const& node)
{
    for (auto const& child : node)
    {
        auto const name = child.getProperty ("Name").toString();

        // Folders become sub-menus, filled recursively; children of any other type are skipped.
        if (child.hasType ("PresetFolder"))
        {
            juce::PopupMenu subMenu;
            loadPresetEntries (subMenu, child);
            menu.addSubMenu (name, subMenu, true);
        }
        else if (child.hasType ("Preset"))
        {
            // The item id is the preset's index offset by firstPresetMenuId; index 5 gives 0x2105,
            // which never collides with the command ids below 0x2100.
            menu.addItem (firstPresetMenuId + (int) child.getProperty ("Index"), name);
        }
    }
}

} // namespace velmo::audio
