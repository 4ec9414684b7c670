#pragma once

#include "look/DesktopServices.h"

#include <vector>

namespace velmo::test
{
    /** A stand-in for the desktop that opens nothing: it records every request, keeps the callbacks
        so that a test can answer for the user, and holds a clipboard of its own. Install it with
        velmo::DesktopServices::ScopedReplacement.
    */
    class RecordingDesktopServices : public velmo::DesktopServices
    {
    public:
        struct MenuRequest
        {
            juce::PopupMenu menu;
            std::function<void (int)> callback;

            /** The texts of the menu's items (top level, separators and headers left out). */
            juce::StringArray getItemTexts() const;

            /** The id of the first top-level item with this text, 0 when there is none. */
            int findItemId (juce::String const& text) const;

            /** Answers as the user would by choosing an item (0 dismisses the menu). */
            void choose (int itemId) const    { if (callback) callback (itemId); }
        };

        struct MessageRequest
        {
            juce::MessageBoxIconType icon;
            juce::String title, message;
            juce::String path;   ///< the path shown in a field under the message (showMessageBoxWithPath)
            std::function<void()> onClose;
        };

        struct QuestionRequest
        {
            juce::String title, message;
            std::function<void (bool)> callback;
        };

        struct DialogRequest
        {
            std::unique_ptr<juce::Component> content;
            juce::String title;
        };

        struct FileRequest
        {
            bool save;
            juce::String title;
            juce::File initialLocation;
            juce::String patterns;
            std::function<void (juce::File)> callback;
        };

        void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options const&, std::function<void (int)> callback) override;
        void showMessageBox (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                             juce::Component*, std::function<void()> onClose) override;
        void showMessageBoxWithPath (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                                     juce::String const& path, juce::Component*, std::function<void()> onClose) override;
        void showOkCancelBox (juce::MessageBoxIconType, juce::String const& title, juce::String const& message,
                              juce::Component*, std::function<void (bool)> callback) override;
        void showDialog (std::unique_ptr<juce::Component> content, juce::String const& title,
                         juce::Component*, juce::Colour) override;
        void chooseFile (bool save, juce::String const& title, juce::File const& initialLocation,
                         juce::String const& patterns, std::function<void (juce::File)> callback) override;
        void copyTextToClipboard (juce::String const& text) override    { clipboard = text; }
        juce::String getTextFromClipboard() override                    { return clipboard; }
        bool openDocument (juce::File const& file, std::function<void (bool)> onFinished) override;
        bool openUrl (juce::URL const& url) override;

        std::vector<MenuRequest> menus;
        std::vector<MessageRequest> messages;
        std::vector<QuestionRequest> questions;
        std::vector<DialogRequest> dialogs;
        std::vector<FileRequest> fileRequests;
        std::vector<juce::File> openedDocuments;
        /** The callbacks of openDocument, one per opened document, for a test to answer whether the
            desktop managed to show it (they are kept also when openDocument answers false).
        */
        std::vector<std::function<void (bool)>> documentResults;
        std::vector<juce::URL> openedUrls;
        juce::String clipboard;

        /** What openDocument answers: false plays a desktop that cannot open the file. */
        bool documentsOpen = true;

        /** True hands every document to the real services' openDocument as well (its answer and
            callback then count, documentsOpen and documentResults do not), so that a test can run
            an opener of its own on PATH (support/FakeDesktopOpener.h).
        */
        bool useDesktopOpener = false;
    };
}
