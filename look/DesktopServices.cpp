#include "look/DesktopServices.h"

namespace velmo
{
    namespace
    {
        DesktopServices* replacement = nullptr;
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
        options.launchAsync();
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

    bool DesktopServices::openDocument (juce::File const& file)
    {
        return file.startAsProcess();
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
