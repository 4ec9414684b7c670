#pragma once

#include "framework/model/BaseAudioProcessor.h"
#include "framework/model/BasePropertyRepresentation.h"
#include "framework/model/PropertyContainer.h"
#include "framework/model/UILanguage.h"
#include "framework/model/InstallLocations.h"
#include "look/PropertyEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace velmo::audio
{

/** The base of every processor editor.

    It gives an editor:
    - a link to its processor as one of the processor's listeners, with every processor callback
      carried over to the message thread;
    - a property container of its own for the user-interface settings (size, tooltips, language),
      with the effects of changing them, the rows it adds to the Preferences page and the list of
      properties that the host bridge keeps per user;
    - resizing with a corner grip, the smallest size being the size of the first layout;
    - the preset menu, rebuilt from the processor's preset folders before each showing;
    - automation highlighting of the control that edits a parameter, and the lookup of the
      parameter a control edits (controls are named after their parameter).

    User-interface properties (ids of this container): 0x1000 width and 0x1001 height (int, applied
    at least at the minimum size while the editor is resizable), 0x1002 tooltips on (bool), 0x1003
    the UI language (becomes the global language and asks for a restart; a language without an
    installed translation, or one that cannot be saved in the per-user settings, is refused with a
    message and the property goes back to the global one). Ids from 0x2000 up are
    processor properties shown on the Preferences page and passed on to the processor.

    Threading: the processor callbacks (parameterChanged, settingsChanged, formatChanged) run on
    whatever thread changes the processor, the audio thread included. They neither allocate nor
    lock nor touch a component: they mark what changed in a table made at construction, with
    atomics, and a timer on the message thread hands the changes to updateParameterControl and
    updateParameterControls. What joins the processor's listeners is a member object that does
    only this marking, so that no other thread ever calls into an editor while a derived editor
    is still being built or already being destroyed. Everything else runs on the message thread. Changes the editor made
    itself (sender = this editor) are not echoed back; marks still pending when the editor is
    destroyed are dropped.
*/
class ProcessorUI : public juce::Component,
                    public velmo::PropertyContainer,
                    public BaseAudioProcessor::Listener,
                    public juce::MessageListener
{
public:
    /** Ids of the user-interface properties. */
    enum PropertyIds
    {
        widthPropertyId          = 0x1000,
        heightPropertyId         = 0x1001,
        enableTooltipsPropertyId = 0x1002,
        uiLanguagePropertyId     = 0x1003,
        firstProcessorPropertyId = 0x2000   /**< This id and those above belong to the processor. */
    };

    /** Item ids of the preset menu. */
    enum PresetMenuIds
    {
        exportPresetMenuId     = 0x2010,   /**< "Save user preset file..." */
        importPresetMenuId     = 0x2011,   /**< "Load user preset file..." */
        copyPresetMenuId       = 0x2012,   /**< "Copy to clipboard" */
        pastePresetMenuId      = 0x2013,   /**< "Paste from clipboard" */
        firstPresetMenuId      = 0x2100    /**< + the preset's index in the settings manager's list */
    };

    /** The delay of the editor's tooltip window, in milliseconds. */
    static constexpr int tooltipDelayMs = 700;

    /** How often pending processor changes are handed to the controls, in milliseconds. */
    static constexpr int changePollIntervalMs = 20;

    /** The largest size the grip allows until the editor sets other limits. */
    static constexpr int maximumSize = 0x3fffffff;

    /** A parameter change for the controls. */
    class ParameterChangeMessage : public juce::Message
    {
    public:
        ParameterChangeMessage (int index, float newValue) : parameterIndex (index), value (newValue) {}

        int parameterIndex;
        float value;
    };

    /** Makes the editor of a processor (not owned; it must outlive the editor): names it after
        the processor, adds the resize corner, sets the user-interface properties that are not set
        yet (width and height 0, tooltips on) and the language to the global one, and joins the
        processor's listeners. Message thread.
    */
    explicit ProcessorUI (BaseAudioProcessor* processor);

    /** Deletes the Preferences page, leaves the processor's listeners, deletes the tooltip window
        and detaches and deletes the OpenGL context.
    */
    ~ProcessorUI() override;

    //==============================================================================================
    /** Refreshes every control from the processor. */
    virtual void updateParameterControls() = 0;

    /** Refreshes the control of one parameter; here all of them. */
    virtual void updateParameterControl (int index, float value);

    /** Appends the editor's Preferences rows: a "User Interface Settings" header, the UI language
        choice (one entry per available language) and, when offered, the tooltips choice.
    */
    virtual void getPreferencesProperties (std::list<std::shared_ptr<velmo::BasePropertyRepresentation>>& rows);

    /** Appends (id, name) of the properties kept per user: "Width" and "Height" while resizable,
        and "EnableTooltips".
    */
    virtual void getPersistentProperties (std::list<std::tuple<int, std::string>>& properties);

    /** Shows the Preferences page below the header bar, made when first shown and filled afresh:
        the editor's rows, then those of the processor's settings manager, whose per-user
        properties are first copied into the editor's container (which passes every change back
        to the processor). Nothing is shown when there is no row. Message thread.
    */
    void showPreferencesPage();

    /** The effects of a user-interface property change (see the class comment). A value of the
        wrong type is ignored.
    */
    void onPropertyChanged (int id, Variant const& value) override;

    /** The first parameter whose name the component's name starts with; -1 when none does. */
    virtual int getControlParameterIndex (juce::Component* component);

    /** Colours the controls of a parameter (its direct children named after it: sliders, toggle
        and text buttons) with the colour, or gives them back their look's colour.
    */
    virtual void setAutomationHighlight (int index, bool highlighted, juce::Colour const& colour);

    /** Paints the editor background with the theme, when the editor's look is a BaseTheme. */
    virtual void paintBackground (juce::Graphics& g, int width, int height);

    /** Dispatches a message on the message thread: a ParameterChangeMessage refreshes one
        control, any other message all of them.
    */
    void handleMessage (juce::Message const& message) override;

    /** The sample rate of the processor's input format, 48000 until a format is set. */
    double getCurrentSampleRate() const;

    /** Rebuilds presetMenu from the settings manager's preset folders (rescanned): one section
        per preset source, a sub-menu per folder, then the import, export and clipboard commands.
        Does nothing but clear the menu when the processor is not a settings manager.
    */
    void updatePresetMenu();

    /** Adds the entries of one preset-tree node to a menu, recursing into folders. */
    void loadPresetEntries (juce::PopupMenu& menu, juce::ValueTree const& node);

    /** Hands the processor changes marked since the last call to the controls; the timer calls
        it. Message thread.
    */
    void deliverPendingChanges();

    //==============================================================================================
    /** @internal */
    void parameterChanged (int index, float value, void* sender) override;
    /** @internal */
    void settingsChanged() override;
    /** @internal */
    void formatChanged (AudioFormat const& input, AudioFormat const& output) override;
    /** @internal */
    void resized() override;

    //==============================================================================================
    /** Where the translation files are looked for: the bundle the plug-in was loaded from, then
        the system-wide folder, unless a test points them elsewhere.
    */
    velmo::InstallLocations installLocations = velmo::InstallLocations::ofLoadedBinary();

    /** True when a translation file for the language is installed (always for English, in which
        the texts are written). A language without one is refused when chosen, with a message.
    */
    bool hasTranslation (velmo::editing::UILanguage language) const;

    /** Set by the host bridge: puts a UI language into the per-user settings and saves them at
        once, answering with the system's reason when they could not be saved. A language chosen
        in Preferences is refused with a message then, as a restart would bring the old one back.
        Without it (an editor without a host bridge) the choice counts as kept.
    */
    std::function<juce::Result (velmo::editing::UILanguage)> saveUILanguage;

    /** The folder of the per-user settings, named when they cannot be saved (set by the host bridge). */
    juce::File settingsFolder;

    /** The UI languages offered in Preferences. */
    std::set<velmo::editing::UILanguage> availableLanguages { velmo::editing::UILanguage::english,
                                                              velmo::editing::UILanguage::german };

    /** The language that Preferences shows as chosen: the stored UI language when it is offered,
        else English, the language of the texts on screen when no offered translation is in use.
    */
    velmo::editing::UILanguage getShownUILanguage() const;

    /** False until the first layout fixed the minimum size. */
    bool minimumSizeSet = false;

    /** Set by the host bridge: the tooltips setting then creates and deletes the tooltip window. */
    bool managesTooltipWindow = false;

    /** Whether the size is stored and restored; the host bridge clears it for some hosts. */
    bool resizable = true;

    /** Whether the Preferences page offers the tooltips choice. */
    bool offersTooltipsOption = true;

    /** The edited processor (not owned). */
    BaseAudioProcessor* processor;

    /** The corner grip. */
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;

    /** The grip's size limits: 0 × 0 up to maximumSize at first; the first layout raises the minimum. */
    juce::ComponentBoundsConstrainer constrainer;

    /** The preset menu (see updatePresetMenu). */
    juce::PopupMenu presetMenu;

    /** Set and attached by the host bridge; detached and deleted here. */
    std::unique_ptr<juce::OpenGLContext> openGLContext;

    /** The editor's tooltip window, while tooltips are on. */
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    /** The Preferences page, once it has been shown. */
    std::unique_ptr<PropertyEditor> preferencesPage;

private:
    /** A parameter's pending change: written by any thread, taken by the message thread. */
    struct PendingChange
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    /** What the editor registers with the processor: it only marks changes in its table. It is an
        object of its own, complete before it is registered and destroyed after it left the
        processor's list, so a call from another thread never meets the editor half-built or
        half-destroyed (a derived editor's constructor and destructor are still running then).
    */
    class ChangeCollector : public BaseAudioProcessor::Listener
    {
    public:
        ChangeCollector (void const* editorToIgnore, int numParameters);

        /** @internal */
        void parameterChanged (int index, float value, void* sender) override;
        /** @internal */
        void settingsChanged() override;
        /** @internal */
        void formatChanged (AudioFormat const&, AudioFormat const&) override;

        /** Calls parameter (index, value) for every marked parameter and then all() when a full
            refresh was marked, clearing the marks. Message thread.
        */
        template <typename ParameterFunction, typename AllFunction>
        void deliver (ParameterFunction&& parameter, AllFunction&& all)
        {
            if (anyParameterPending.exchange (false, std::memory_order_acquire))
            {
                for (int i = 0; i < numSlots; ++i)
                {
                    auto& slot = slots[(size_t) i];

                    if (slot.pending.exchange (false, std::memory_order_acquire))
                        parameter (i, slot.value.load (std::memory_order_relaxed));
                }
            }

            if (refreshAllPending.exchange (false, std::memory_order_acquire))
                all();
        }

    private:
        void const* editor;   // compared with senders only, never used
        int numSlots;
        std::unique_ptr<PendingChange[]> slots;
        std::atomic<bool> anyParameterPending { false };
        std::atomic<bool> refreshAllPending { false };
    };

    /** Calls deliverPendingChanges on the message thread. */
    class ChangePoller : public juce::Timer
    {
    public:
        explicit ChangePoller (ProcessorUI& ownerToUse) : owner (ownerToUse) {}
        void timerCallback() override { owner.deliverPendingChanges(); }

    private:
        ProcessorUI& owner;
    };

    /** Keeps the focus ring for focus that the keyboard moved. A mouse click in the editor marks
        the editor (BaseTheme::focusFromMouseProperty), so that wherever the focus goes next, by
        the click or by the program (a hidden page handing it on, a menu giving it back), the
        theme draws no ring; the next key press in the editor takes the mark away, so that the
        focus shows its ring while the keyboard is in use. The editor starts marked: before the
        first key press nothing shows a ring.
    */
    class FocusOriginTracker : public juce::MouseListener,
                               public juce::KeyListener
    {
    public:
        explicit FocusOriginTracker (juce::Component& editorToWatch);
        ~FocusOriginTracker() override;

        /** @internal */
        void mouseDown (juce::MouseEvent const&) override;
        /** @internal */
        bool keyPressed (juce::KeyPress const&, juce::Component*) override;

    private:
        void setFromMouse (bool fromMouse);

        juce::Component& editor;
    };

    void setUILanguage (velmo::editing::UILanguage language);
    void setTooltipWindowEnabled (bool enabled);

    ChangeCollector changeCollector;
    ChangePoller changePoller { *this };
    FocusOriginTracker focusOriginTracker { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorUI)
};

} // namespace velmo::audio
