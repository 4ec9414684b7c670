#pragma once

#include "framework/model/BaseAudioProcessor.h"
#include "look/ProcessorUI.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velmo
{
class ProcessorWrapper;

/** The editor that JUCE places in the host's window: it wraps the processor's own editor (a
    velmo::audio::ProcessorUI) and adapts it to the host.

    It turns on the editor's management of its tooltip window and gives it one when tooltips are
    on, gives it an OpenGL context (attached only where OpenGL rendering of plug-in windows is
    used, and never without a display), fixes the size of the editor for hosts that cannot resize
    plug-in windows, keeps its own size equal to the editor's, passes the host's automation
    highlight and parameter lookup on, and stores the editor's per-user settings in the settings
    file when the host closes the window. ProcessorWrapper::createEditor restores those settings
    before it builds the wrapper.

    Sizes flow one way at a time: the editor resizes itself (corner grip, restored size) and the
    wrapper follows through componentMovedOrResized; the host resizes the wrapper and the editor
    follows through resized(). Each side only copies the other's size, so the exchange stops
    after one step.

    Threading: message thread only.
*/
class ProcessorEditorWrapper : public juce::AudioProcessorEditor,
                               public juce::ComponentListener
{
public:
    /** The settings-file key of an editor's settings: the processor name with blanks as "-",
        then "-Settings".
    */
    static juce::String getSettingsKey (velmo::audio::BaseAudioProcessor& processor);

    /** The name of the element the editor's settings are stored in. */
    static constexpr char const* settingsElementName = "UI-SETTINGS";

    /** Wraps an editor, whose ownership it takes.
        @param owner            the host-facing processor; its settings file is written on close
        @param ui               the processor's editor, with its stored settings already applied
        @param processor        a share of the processor, held for the editor's lifetime
        @param fixedSizeHost    true for hosts that cannot resize plug-in windows: the editor's
                                size is then neither changeable nor stored
    */
    ProcessorEditorWrapper (ProcessorWrapper& owner, std::unique_ptr<velmo::audio::ProcessorUI> ui,
                            std::shared_ptr<velmo::audio::BaseAudioProcessor> processor, bool fixedSizeHost);

    /** Stores the editor's persistent properties, then deletes the editor. */
    ~ProcessorEditorWrapper() override;

    /** The wrapped editor. */
    velmo::audio::ProcessorUI* getUI() const noexcept { return ui.get(); }

    /** True when an OpenGL context may be attached here: where plug-in windows are drawn with
        OpenGL (macOS) and a display exists (attaching without one crashes).
    */
    static bool shouldAttachOpenGL();

    /** @internal Draws nothing: the editor covers the whole window. */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void setControlHighlight (ParameterControlHighlightInfo info) override;
    /** @internal */
    int getControlParameterIndex (juce::Component& component) override;
    /** @internal */
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    std::unique_ptr<velmo::audio::ProcessorUI> ui;
    std::shared_ptr<velmo::audio::BaseAudioProcessor> processor;
    ProcessorWrapper* owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorEditorWrapper)
};

} // namespace velmo
