// The Standalone program's application: JUCE's own Standalone window, audio set-up and settings
// file, made as JUCE's default application makes them. The differences: at the first start on
// JACK the audio input is open, where JUCE would start with "Mute audio input" ticked (see
// velmo::StandaloneInput), and the texts that JUCE's window writes without translation are
// translated (see velmo::StandaloneTexts).

// Before JUCE's plug-in client headers, which define Component as a macro.
#include "look/DesktopServices.h"
#include "plugin/ProcessorWrapper.h"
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

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
class NerovaStandaloneApp : public juce::JUCEApplication,
                            private juce::ChangeListener,
                            private juce::Value::Listener
{
public:
    const juce::String getApplicationName() override           { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override        { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                 { return true; }
    void anotherInstanceStarted (juce::String const&) override {}

    void initialise (juce::String const&) override
    {
        // JUCE's window places itself on the primary display, which does not exist without a
        // graphical display (over SSH, on a console): say so and end, before anything is opened.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << "no graphical display: the Standalone needs one; `nerova-render` works without" << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // The same file as JUCE's default application: ~/.config/<plug-in name>.settings. It is
        // opened as the plug-in's own settings file is: one that JUCE could not read safely (a
        // damaged or hostile file that would crash the program at every start) is set aside.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settings = velmo::SettingsFile::open (options.getDefaultFile(), options);

        // The audio set-up and the input choice are saved a moment after each change: when they
        // cannot be, the user is told once, with the folder that refused and the reason, rather
        // than finding the old set-up at the next start.
        settings->onSaveFailed = [this] (juce::Result const& result)
        {
            if (saveFailureShown)
                return;

            saveFailureShown = true;
            auto const message = TRANS ("#PLUGINNAME# could not save its settings (#REASON#), so what you change is lost when it "
                                        "ends. The settings belong in this folder:")
                                     .replace ("#PLUGINNAME#", getApplicationName())
                                     .replace ("#REASON#", result.getErrorMessage());
            velmo::DesktopServices::get().showMessageBoxWithPath (juce::MessageBoxIconType::WarningIcon, TRANS ("Settings not saved"),
                                                                  message, settings->getFolderToName().getFullPathName(),
                                                                  mainWindow.get(), {});
        };

        // Asked before the window exists: the window's audio set-up reads the stored choice.
        auto const choiceStored = velmo::StandaloneInput::hasStoredChoice (*settings);
        muteChosen = choiceStored;

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);

        auto& holder = *mainWindow->pluginHolder;

        if (velmo::StandaloneInput::shouldOpenInputAtStart (choiceStored, holder.deviceManager.getCurrentAudioDevice()))
            holder.getMuteInputValue().setValue (false);

        texts = std::make_unique<velmo::StandaloneTexts>();
        mainWindow->setVisible (true);

        // JUCE stores the audio set-up and the input choice only when it shuts down, when nothing
        // can be shown any more: they are stored at each change instead (and saved a moment
        // later), so that a save that fails is told while the window is there.
        holder.deviceManager.addChangeListener (this);
        muteInput.referTo (holder.getMuteInputValue());
        knownMute = (bool) muteInput.getValue();
        muteInput.addListener (this);

        showSetAsideFiles();
        catchLostDisplay();
    }

    void shutdown() override
    {
        muteInput.removeListener (this);
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->deviceManager.removeChangeListener (this);

        texts = nullptr;
        mainWindow = nullptr;   // JUCE stores the audio set-up as its window goes
        if (settings != nullptr)
            velmo::StandaloneInput::forgetUnchosen (*settings, muteChosen);

        // Nothing can be shown any more: a last save that fails goes to the log.
        if (settings != nullptr)
            settings->onSaveFailed = nullptr;
        settings = nullptr;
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
    void changeListenerCallback (juce::ChangeBroadcaster*) override   { storeAudioSetup(); }

    void valueChanged (juce::Value& value) override
    {
        // Told later (JUCE's value listeners are called asynchronously), also of the state JUCE
        // and the start gave it: only a change from the state known is the user's.
        if (auto const mute = (bool) value.getValue(); mute != knownMute)
        {
            knownMute = mute;
            muteChosen = true;
        }
        storeAudioSetup();
    }

    void storeAudioSetup()
    {
        if (mainWindow != nullptr)
        {
            mainWindow->pluginHolder->saveAudioDeviceState();
            velmo::StandaloneInput::forgetUnchosen (*settings, muteChosen);
        }
    }

    /** Where the display goes away under the running program (its X server ends), Xlib ends the
        program once its handler returns, and JUCE's handler only stops the message loop: the
        quit path never runs. The program's own handler saves what can be saved, ends the audio
        device in order and says so in one line.
    */
    void catchLostDisplay()
    {
        // JUCE loads Xlib at run time: the handler is set through the library JUCE loaded.
        using Handler = int (*) (void*);
        using SetHandler = Handler (*) (Handler);
        if (auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        {
            if (auto const setHandler = reinterpret_cast<SetHandler> (::dlsym (xlib, "XSetIOErrorHandler")))
                setHandler (displayLost);
            ::dlclose (xlib);   // JUCE keeps it loaded
        }
    }

    static int displayLost (void*)
    {
        // Xlib may report the loss on the message thread and on the editor's drawing thread: the
        // first saves and ends the program, any other waits for that.
        static std::atomic<bool> ending { false };
        if (ending.exchange (true))
            for (;;)
                ::pause();

        if (auto* app = dynamic_cast<NerovaStandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
            app->saveWithoutDisplay();
        std::cerr << "the graphical display is gone: the Standalone saved its settings and ends" << std::endl;
        std::_Exit (1);
    }

    /** Saves the plug-in's state, the audio set-up and both settings files as the quit path
        would, and closes the audio device. Failures go to the log: nothing can be shown.
    */
    void saveWithoutDisplay()
    {
        if (mainWindow == nullptr || settings == nullptr)
            return;

        auto& holder = *mainWindow->pluginHolder;
        holder.savePluginState();
        holder.saveAudioDeviceState();
        velmo::StandaloneInput::forgetUnchosen (*settings, muteChosen);
        settings->onSaveFailed = nullptr;
        settings->reportFailure (settings->writeIfNeeded());
        if (auto* wrapper = dynamic_cast<velmo::ProcessorWrapper*> (holder.processor.get()))
            wrapper->getSettingsFile().reportFailure (wrapper->getSettingsFile().writeIfNeeded());

        holder.deviceManager.closeAudioDevice();
    }

    /** A settings file that could not be read was set aside at this start (the program's own or
        the plug-in's): the user is told once, with the file kept.
    */
    void showSetAsideFiles()
    {
        juce::StringArray kept;
        if (settings->getSetAsideFile() != juce::File())
            kept.add (settings->getSetAsideFile().getFullPathName());
        if (auto* wrapper = dynamic_cast<velmo::ProcessorWrapper*> (mainWindow->pluginHolder->processor.get()))
            if (wrapper->getSettingsFile().getSetAsideFile() != juce::File())
                kept.add (wrapper->getSettingsFile().getSetAsideFile().getFullPathName());

        if (kept.isEmpty())
            return;

        velmo::DesktopServices::get().showMessageBoxWithPath (juce::MessageBoxIconType::WarningIcon, TRANS ("Settings file not readable"),
                                                              velmo::SettingsFile::getSetAsideMessage (getApplicationName(), kept.size()),
                                                              kept.joinIntoString ("\n"), mainWindow.get(), {});
    }

    std::unique_ptr<velmo::SettingsProperties> settings;
    bool saveFailureShown = false;
    bool muteChosen = false;   ///< "Mute audio input" was stored at the start or set by the user since
    bool knownMute = true;     ///< its state when last looked at
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<velmo::StandaloneTexts> texts;
    juce::Value muteInput;
};
}

// JUCE's Standalone entry point asks for the application through this function when the program
// brings its own application class.
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new NerovaStandaloneApp();
}
