// The Standalone program's application: JUCE's own Standalone window, audio set-up and settings
// file, made as JUCE's default application makes them. The differences: at the first start on
// JACK the audio input is open, where JUCE would start with "Mute audio input" ticked (see
// velmo::StandaloneInput), and the texts that JUCE's window writes without translation are
// translated (see velmo::StandaloneTexts).

// Before JUCE's plug-in client headers, which define Component as a macro.
#include "plugin/StandaloneTexts.h"

#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/SettingsFile.h"
#include "plugin/StandaloneInput.h"

#include <memory>

namespace
{
class NerovaStandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override           { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override        { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                 { return true; }
    void anotherInstanceStarted (juce::String const&) override {}

    void initialise (juce::String const&) override
    {
        // The same file as JUCE's default application: ~/.config/<plug-in name>.settings. It is
        // opened as the plug-in's own settings file is: one that JUCE could not read safely (a
        // damaged or hostile file that would crash the program at every start) is set aside.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settings = velmo::SettingsFile::open (options.getDefaultFile(), options);

        // Asked before the window exists: the window's audio set-up reads the stored choice, and
        // the program stores one whenever it quits.
        auto const choiceStored = velmo::StandaloneInput::hasStoredChoice (*settings);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);

        auto& holder = *mainWindow->pluginHolder;

        if (velmo::StandaloneInput::shouldOpenInputAtStart (choiceStored, holder.deviceManager.getCurrentAudioDevice()))
            holder.getMuteInputValue().setValue (false);

        texts = std::make_unique<velmo::StandaloneTexts>();
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        texts = nullptr;
        mainWindow = nullptr;
        if (settings != nullptr)
            settings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // A modal dialog was open: quit once it has closed.
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<velmo::StandaloneTexts> texts;
};
}

// JUCE's Standalone entry point asks for the application through this function when the program
// brings its own application class.
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new NerovaStandaloneApp();
}
