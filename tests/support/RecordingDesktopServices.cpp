/*
 * Records each desktop-services request in the public vectors for a test to inspect, keeping the
 * callbacks so the test can answer later; no menu, box or dialog is shown. MenuRequest helpers
 * walk the recorded menu's top-level items. openDocument either hands the file to the real
 * services or answers with documentsOpen.
 */
#include "support/RecordingDesktopServices.h"

namespace velmo::test
{
    juce::StringArray RecordingDesktopServices::MenuRequest::getItemTexts() const
    {
        juce::StringArray texts;

        // The iterator is not recursive, so items inside submenus are neither listed nor found by
        // findItemId.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();

            if (! item.isSeparator && ! item.isSectionHeader)
                texts.add (item.text);
        }

        return texts;
    }

    int RecordingDesktopServices::MenuRequest::findItemId (juce::String const& text) const
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;

        // 0 is also what choose() passes to dismiss the menu.
        return 0;
    }

    void RecordingDesktopServices::showMenu (juce::PopupMenu menu, juce::PopupMenu::Options const&,
                                             std::function<void (int)> callback)
    {
        menus.push_back ({ std::move (menu), std::move (callback) });
    }

    void RecordingDesktopServices::showMessageBox (juce::MessageBoxIconType icon, juce::String const& title,
                                                   juce::String const& message, juce::Component*, std::function<void()> onClose)
    {
        // Plain boxes record an empty path, which tells them apart from showMessageBoxWithPath.
        messages.push_back ({ icon, title, message, {}, std::move (onClose) });
    }

    void RecordingDesktopServices::showMessageBoxWithPath (juce::MessageBoxIconType icon, juce::String const& title,
                                                           juce::String const& message, juce::String const& path,
                                                           juce::Component*, std::function<void()> onClose)
    {
        messages.push_back ({ icon, title, message, path, std::move (onClose) });
    }

    void RecordingDesktopServices::showOkCancelBox (juce::MessageBoxIconType, juce::String const& title,
                                                    juce::String const& message, juce::Component*,
                                                    std::function<void (bool)> callback)
    {
        questions.push_back ({ title, message, std::move (callback) });
    }

    void RecordingDesktopServices::showDialog (std::unique_ptr<juce::Component> content, juce::String const& title,
                                               juce::Component*, juce::Colour)
    {
        dialogs.push_back ({ std::move (content), title });
    }

    void RecordingDesktopServices::chooseFile (bool save, juce::String const& title, juce::File const& initialLocation,
                                               juce::String const& patterns, std::function<void (juce::File)> callback)
    {
        fileRequests.push_back ({ save, title, initialLocation, patterns, std::move (callback) });
    }

    bool RecordingDesktopServices::openDocument (juce::File const& file, std::function<void (bool)> onFinished)
    {
        openedDocuments.push_back (file);

        if (useDesktopOpener)
        {
            // An empty entry keeps documentResults one-to-one with openedDocuments while the real
            // services take the callback.
            documentResults.push_back ({});
            return DesktopServices::openDocument (file, std::move (onFinished));
        }

        documentResults.push_back (std::move (onFinished));
        return documentsOpen;
    }

    bool RecordingDesktopServices::openUrl (juce::URL const& url)
    {
        openedUrls.push_back (url);
        // Every URL counts as opened.
        return true;
    }
}
