/*
 * Adapts a ProcessorUI to the host. The constructor sets up the UI's tooltip window, OpenGL
 * context and fixed-size mode, then adds it as the only child and copies its size. From then on,
 * listening to the UI keeps the wrapper's size equal to the UI's. The destructor writes the UI's
 * persistent properties to the owner's settings file before releasing the UI and then the
 * processor share.
 */
#include "plugin/ProcessorEditorWrapper.h"

#include "plugin/ProcessorWrapper.h"
#include "plugin/SettingsFile.h"

namespace velmo
{
namespace
{
    /** The scale factor of the main display, 1 when there is none. */
    double getMainDisplayScale()
    {
        if (auto const* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->scale;

        // A neutral scale, so a fixed-size host without a display is left unscaled.
        return 1.0;
    }
}

juce::String ProcessorEditorWrapper::getSettingsKey (velmo::audio::BaseAudioProcessor& processorToUse)
{
    // createEditor restores with this same method, so the stored and restored keys always match.
    return SettingsFile::getKey (juce::String::fromUTF8 (processorToUse.getName().c_str()), "-Settings");
}

bool ProcessorEditorWrapper::shouldAttachOpenGL()
{
   #if JUCE_MAC
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
   #else
    // Plug-in windows here are drawn in software: JUCE's OpenGL rendering of an embedded window
    // is left to the systems where it is the norm.
    return false;
   #endif
}

ProcessorEditorWrapper::ProcessorEditorWrapper (ProcessorWrapper& ownerToUse, std::unique_ptr<velmo::audio::ProcessorUI> uiToWrap,
                                                std::shared_ptr<velmo::audio::BaseAudioProcessor> processorToUse,
                                                bool fixedSizeHost)
    : juce::AudioProcessorEditor (ownerToUse),
      ui (std::move (uiToWrap)),
      processor (std::move (processorToUse)),
      owner (&ownerToUse)
{
    jassert (ui != nullptr);

    ui->managesTooltipWindow = true;

    // Any context the UI already has is detached first, so it is not destroyed while still
    // attached to the component.
    if (ui->openGLContext != nullptr)
        ui->openGLContext->detach();
    ui->openGLContext = std::make_unique<juce::OpenGLContext>();

    // Reset before the check, so with tooltips off the UI keeps no window at all.
    ui->tooltipWindow.reset();
    if (ui->getProperty<bool> (velmo::audio::ProcessorUI::enableTooltipsPropertyId, true))
        ui->tooltipWindow = std::make_unique<juce::TooltipWindow> (ui.get(), velmo::audio::ProcessorUI::tooltipDelayMs);

    if (shouldAttachOpenGL())
        ui->openGLContext->attachTo (*ui);

    ui->updateParameterControls();
    addAndMakeVisible (*ui);

    if (fixedSizeHost)
    {
        ui->resizable = false;
        ui->resizeCorner->setVisible (false);
        // The whole editor is scaled by the main display's factor, e.g. 2.0 on a display at 200%.
        setScaleFactor ((float) getMainDisplayScale());
    }

    // The listener is added before the first size copy, so later UI resizes are followed too.
    ui->addComponentListener (this);
    setBounds (getX(), getY(), ui->getWidth(), ui->getHeight());
}

ProcessorEditorWrapper::~ProcessorEditorWrapper()
{
    // Removed first, so the teardown below calls no listener method on a wrapper being destroyed.
    ui->removeComponentListener (this);

    SettingsFile::PropertyList persistent;
    ui->getPersistentProperties (persistent);
    SettingsFile::store (owner->getSettingsFile(), *ui, persistent, settingsElementName, getSettingsKey (*processor));

    // The UI goes before the processor share, so the processor outlives the editor that uses it.
    ui.reset();
    processor.reset();
}

void ProcessorEditorWrapper::paint (juce::Graphics&)
{
}

void ProcessorEditorWrapper::resized()
{
    // ui is null once the destructor has reset it.
    if (ui != nullptr)
        ui->setBounds (ui->getX(), ui->getY(), getWidth(), getHeight());
}

void ProcessorEditorWrapper::setControlHighlight (ParameterControlHighlightInfo info)
{
    ui->setAutomationHighlight (info.parameterIndex, info.isHighlighted, info.suggestedColour);
}

int ProcessorEditorWrapper::getControlParameterIndex (juce::Component& component)
{
    return ui->getControlParameterIndex (&component);
}

void ProcessorEditorWrapper::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Only the wrapped UI's own resizes count; its moves leave the wrapper where it is.
    if (wasResized && &component == ui.get())
        setBounds (getX(), getY(), ui->getWidth(), ui->getHeight());
}

} // namespace velmo
