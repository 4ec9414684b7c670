#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velmo
{
    /** The things the editors ask of the desktop that open windows of their own or reach outside the
        process: popup menus, message boxes, dialog windows, file choosers, the clipboard and opening a
        document with the system's default application.

        The editors go through DesktopServices::get() instead of calling JUCE directly, so that a test
        can put a stand-in in place (ScopedReplacement) and check what would have been shown, and then
        answer for the user, all without a display. The default instance calls JUCE's asynchronous
        forms (modal loops are not compiled in).

        Threading: message thread only.
    */
    class DesktopServices
    {
    public:
        virtual ~DesktopServices() = default;

        /** Shows a popup menu; the callback gets the chosen item id, or 0 when the menu is dismissed. */
        virtual void showMenu (juce::PopupMenu menu, juce::PopupMenu::Options const& options,
                               std::function<void (int)> callback);

        /** Shows a message box with an OK button; the callback (may be empty) runs when it closes. */
        virtual void showMessageBox (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                                     juce::Component* associatedComponent, std::function<void()> onClose);

        /** Shows a message box with an OK button and, under the message, a path in a read-only field
            that wraps it on as many lines as it needs (a path has no blanks to break at) and lets
            the user select and copy it. The callback (may be empty) runs when the box closes.
        */
        virtual void showMessageBoxWithPath (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                                             juce::String const& path, juce::Component* associatedComponent,
                                             std::function<void()> onClose);

        /** The widest path field of showMessageBoxWithPath, in pixels: a longer path is wrapped. */
        static constexpr int pathFieldWidth = 560;

        /** Shows a dialog window that owns its content, stays above other windows, closes on Escape and
            deletes itself when closed.
            @param centreAround the component to centre the window on (may be null)
        */
        virtual void showDialog (std::unique_ptr<juce::Component> content, juce::String const& title,
                                 juce::Component* centreAround, juce::Colour background);

        /** Asks the user for a file to open (save = false) or to write (save = true); the callback gets
            the file, or a default File when the user cancels.
        */
        virtual void chooseFile (bool save, juce::String const& title, juce::File const& initialLocation,
                                 juce::String const& patterns, std::function<void (juce::File)> callback);

        /** Puts text on the system clipboard. */
        virtual void copyTextToClipboard (juce::String const& text);

        /** The text on the system clipboard (empty when there is none). */
        virtual juce::String getTextFromClipboard();

        /** Asks a yes-or-no question with OK and Cancel buttons; the callback gets true for OK. */
        virtual void showOkCancelBox (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                                      juce::Component* associatedComponent, std::function<void (bool)> callback);

        /** Opens an existing file with the system's default application.

            The file's full path is handed to the desktop's opener (xdg-open) as one argument of an
            argument list, never through a shell, so no character of a path is interpreted. A file
            that does not exist and a regular file that may be executed are refused: this opens
            documents, it never starts a program.

            Whether the opener managed to show the file is known only when it has ended: a background
            thread waits for it (so no ended opener stays behind as a zombie process) and then calls
            onFinished on the message thread, with true when the opener ended with exit status 0 (or
            when its status cannot be had because the host reaps children itself). onFinished is not
            called when this returns false, nor when these services are torn down at unload first.

            @returns false when the file is refused or the opener cannot be started
        */
        virtual bool openDocument (juce::File const& file, std::function<void (bool opened)> onFinished = {});

        /** Opens a web page in the default browser. Only http and https addresses are opened, each
            handed to the desktop's opener as one argument, never through a shell.

            @returns false when the address is refused or the opener cannot be started
        */
        virtual bool openUrl (juce::URL const& url);

        /** True for an address that openUrl opens: the scheme http or https (any letter case) and
            a host name.
        */
        static bool isWebAddress (juce::URL const& url);

        /** True for a regular file that someone may execute (any execute permission bit set). */
        static bool isExecutableFile (juce::File const& file);

        /** The services in use: the replacement of the innermost ScopedReplacement, else the default. */
        static DesktopServices& get();

        /** The program that opens documents and web pages on this desktop. */
        static constexpr char const* desktopOpener = "xdg-open";

        /** Puts other services in place of the current ones for its lifetime (tests). Nest in order. */
        class ScopedReplacement
        {
        public:
            explicit ScopedReplacement (DesktopServices& replacement);
            ~ScopedReplacement();

        private:
            DesktopServices* previous;
            JUCE_DECLARE_NON_COPYABLE (ScopedReplacement)
        };

    protected:
        /** Starts a program with an argument list (the program first) and does not wait for it; no
            shell takes part, and its output goes to /dev/null. A background thread waits for it to
            end (reaps it) and calls onFinished (may be empty) on the message thread with true for
            exit status 0. False when it cannot be started (for one, when the program is not found
            on PATH); onFinished is then not called. Tests override this to see what would be started.
        */
        virtual bool startProcess (juce::StringArray const& arguments, std::function<void (bool succeeded)> onFinished);
    };
}
