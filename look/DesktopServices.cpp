#include "look/DesktopServices.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace velmo
{
    namespace
    {
        DesktopServices* replacement = nullptr;

        /** Programs started for the desktop. They are kept until they have ended, so that each one
            is waited for (reaped) instead of staying behind as a zombie process; the check runs
            whenever another one is started.
        */
        std::vector<std::unique_ptr<juce::ChildProcess>>& getStartedProcesses()
        {
            static std::vector<std::unique_ptr<juce::ChildProcess>> started;
            return started;
        }

        void forgetEndedProcesses()
        {
            auto& started = getStartedProcesses();
            started.erase (std::remove_if (started.begin(), started.end(),
                                           [] (std::unique_ptr<juce::ChildProcess> const& p) { return ! p->isRunning(); }),
                           started.end());
        }
    }

    void DesktopServices::showMenu (juce::PopupMenu menu, juce::PopupMenu::Options const& options,
                                    std::function<void (int)> callback)
    {
        menu.showMenuAsync (options, [callback = std::move (callback)] (int result)
        {
            if (callback)
                callback (result);
        });
    }

    void DesktopServices::showMessageBox (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                                          juce::Component* associatedComponent, std::function<void()> onClose)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, associatedComponent,
                                                juce::ModalCallbackFunction::create ([onClose = std::move (onClose)] (int)
                                                {
                                                    if (onClose)
                                                        onClose();
                                                }));
    }

    void DesktopServices::showDialog (std::unique_ptr<juce::Component> content, juce::String const& title,
                                      juce::Component* centreAround, juce::Colour background)
    {
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (content.release());
        options.dialogTitle = title;
        options.dialogBackgroundColour = background;
        options.componentToCentreAround = centreAround;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;

        // Above the host's windows, so that it is not lost behind the window it was opened from.
        if (auto* window = options.launchAsync())
            window->setAlwaysOnTop (true);
    }

    void DesktopServices::chooseFile (bool save, juce::String const& title, juce::File const& initialLocation,
                                      juce::String const& patterns, std::function<void (juce::File)> callback)
    {
        // The chooser must outlive this call: the completion handler keeps it alive until it runs.
        auto chooser = std::make_shared<juce::FileChooser> (title, initialLocation, patterns);
        auto flags = save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting)
                          : (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

        chooser->launchAsync (flags, [chooser, callback = std::move (callback)] (juce::FileChooser const& done)
        {
            if (callback)
                callback (done.getResult());
        });
    }

    void DesktopServices::copyTextToClipboard (juce::String const& text)
    {
        juce::SystemClipboard::copyTextToClipboard (text);
    }

    juce::String DesktopServices::getTextFromClipboard()
    {
        return juce::SystemClipboard::getTextFromClipboard();
    }

    void DesktopServices::showOkCancelBox (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                                           juce::Component* associatedComponent, std::function<void (bool)> callback)
    {
        juce::AlertWindow::showOkCancelBox (icon, title, message, juce::translate ("OK"), juce::translate ("Cancel"),
                                            associatedComponent,
                                            juce::ModalCallbackFunction::create ([callback = std::move (callback)] (int result)
                                            {
                                                if (callback)
                                                    callback (result != 0);
                                            }));
    }

    bool DesktopServices::openDocument (juce::File const& file)
    {
        // JUCE's own way (File::startAsProcess) hands the path to "/bin/sh -c" inside double quotes,
        // where "$(...)" and back-quotes still run, and it starts a file that may be executed.
        if (file.getFullPathName().isEmpty() || ! file.exists() || isExecutableFile (file))
            return false;

        return startProcess ({ desktopOpener, file.getFullPathName() });
    }

    bool DesktopServices::openUrl (juce::URL const& url)
    {
        if (! isWebAddress (url))
            return false;

        return startProcess ({ desktopOpener, url.toString (true) });
    }

    bool DesktopServices::isWebAddress (juce::URL const& url)
    {
        auto const scheme = url.getScheme();
        auto const text = url.toString (true);

        // Control characters have no place in an address.
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return false;

        return (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https"))
               && url.getDomain().isNotEmpty();
    }

    bool DesktopServices::isExecutableFile (juce::File const& file)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;

        return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    }

    bool DesktopServices::startProcess (juce::StringArray const& arguments)
    {
        forgetEndedProcesses();

        auto process = std::make_unique<juce::ChildProcess>();

        // No stream is wanted: the program's output goes to /dev/null and nothing reads a pipe.
        if (! process->start (arguments, 0))
            return false;

        getStartedProcesses().push_back (std::move (process));
        return true;
    }

    DesktopServices& DesktopServices::get()
    {
        static DesktopServices standard;
        return replacement != nullptr ? *replacement : standard;
    }

    DesktopServices::ScopedReplacement::ScopedReplacement (DesktopServices& newServices)
        : previous (replacement)
    {
        replacement = &newServices;
    }

    DesktopServices::ScopedReplacement::~ScopedReplacement()
    {
        replacement = previous;
    }
}
