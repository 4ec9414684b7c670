#include "look/DesktopServices.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velmo
{
    namespace
    {
        DesktopServices* replacement = nullptr;

        /** Waits for the programs started for the desktop, off the message thread: each one is
            reaped as soon as it has ended, so none stays behind as a zombie process, and its exit
            status is handed to the message thread. The thread starts with the first program and
            sleeps while there is nothing to wait for.

            It lives as long as the library: at unload the thread is stopped (within one poll) and
            programs still running are left to themselves, without a word to anyone.
        */
        class StartedProgramWatch
        {
        public:
            static StartedProgramWatch& get()
            {
                static StartedProgramWatch watch;
                return watch;
            }

            ~StartedProgramWatch()
            {
                {
                    std::lock_guard<std::mutex> guard (lock);
                    stopping = true;
                }

                wake.notify_all();

                if (thread.joinable())
                    thread.join();
            }

            void add (pid_t pid, std::function<void (bool)> onFinished)
            {
                {
                    std::lock_guard<std::mutex> guard (lock);
                    programs.push_back ({ pid, std::move (onFinished) });

                    if (! thread.joinable())
                        thread = std::thread ([this] { run(); });
                }

                wake.notify_all();
            }

        private:
            struct Program
            {
                pid_t pid;
                std::function<void (bool)> onFinished;
            };

            /** How often the running programs are asked whether they have ended, in milliseconds. */
            static constexpr int pollInterval = 25;

            void run()
            {
                std::unique_lock<std::mutex> guard (lock);

                while (! stopping)
                {
                    if (programs.empty())
                    {
                        wake.wait (guard, [this] { return stopping || ! programs.empty(); });
                        continue;
                    }

                    std::vector<std::pair<std::function<void (bool)>, bool>> ended;

                    for (auto it = programs.begin(); it != programs.end();)
                    {
                        int status = 0;
                        auto const result = ::waitpid (it->pid, &status, WNOHANG);

                        if (result == 0 || (result < 0 && errno == EINTR))
                        {
                            ++it;
                            continue;
                        }

                        // With no status to be had (the host reaps its children itself) the
                        // program is taken to have done its work: no false alarm.
                        auto const succeeded = result < 0 || (WIFEXITED (status) && WEXITSTATUS (status) == 0);
                        ended.emplace_back (std::move (it->onFinished), succeeded);
                        it = programs.erase (it);
                    }

                    guard.unlock();

                    for (auto& [onFinished, succeeded] : ended)
                        if (onFinished)
                            juce::MessageManager::callAsync ([callback = std::move (onFinished), ok = succeeded] { callback (ok); });

                    ended.clear();
                    guard.lock();

                    if (! programs.empty())
                        wake.wait_for (guard, std::chrono::milliseconds (pollInterval), [this] { return stopping; });
                }
            }

            std::mutex lock;
            std::condition_variable wake;
            std::vector<Program> programs;
            bool stopping = false;
            std::thread thread;
        };

        /** A message box with a path under its message, in a read-only field that wraps the path
            (JUCE's message text breaks lines at blanks only, and a long path would run past the
            box's edge) and whose text can be selected and copied. The box owns the field.
        */
        class PathMessageBox : public juce::AlertWindow
        {
        public:
            PathMessageBox (juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                            juce::String const& path, juce::Component* associatedComponent)
                : juce::AlertWindow (title, message, icon, associatedComponent)
            {
                auto const font = getLookAndFeel().getAlertWindowMessageFont();
                pathField.setComponentID ("path");   // no name: the box would show it as a label
                pathField.setReadOnly (true);
                pathField.setMultiLine (true, true);
                pathField.setScrollbarsShown (false);
                pathField.setCaretVisible (false);
                pathField.setFont (font);
                pathField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
                pathField.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
                if (isColourSpecified (juce::AlertWindow::textColourId))
                    pathField.setColour (juce::TextEditor::textColourId, findColour (juce::AlertWindow::textColourId));
                pathField.setText (path, false);

                // As wide as the path on one line, up to the widest field the box can hold on this
                // screen (the box takes at most 70 % of it, and places a field on its middle 80 %);
                // the height follows from the wrapped lines at that width.
                auto widest = DesktopServices::pathFieldWidth;
                if (auto const* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                    widest = juce::jmin (widest, (int) (display->userArea.getWidth() * 0.7f * 0.8f));

                auto const border = pathField.getBorder();
                auto const oneLine = font.getStringWidth (path) + border.getLeftAndRight() + fieldMargin * 2;
                auto const width = juce::jmax (1, juce::jmin (widest, oneLine));
                pathField.setSize (width, 1);
                pathField.setSize (width, pathField.getTextHeight() + border.getTopAndBottom() + fieldMargin);
                addCustomComponent (&pathField);

                addButton (juce::translate ("OK"), 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
            }

            ~PathMessageBox() override
            {
                removeCustomComponent (0);
            }

        private:
            /** Room beside and below the field's text, in pixels. */
            static constexpr int fieldMargin = 4;

            juce::TextEditor pathField;
        };

        /** Closes the file actions of a spawn whatever way the scope is left. */
        struct SpawnFileActions
        {
            posix_spawn_file_actions_t actions;
            bool valid = ::posix_spawn_file_actions_init (&actions) == 0;
            ~SpawnFileActions()
            {
                if (valid)
                    ::posix_spawn_file_actions_destroy (&actions);
            }
        };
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

    void DesktopServices::showMessageBoxWithPath (juce::MessageBoxIconType icon, juce::String const& title,
                                                  juce::String const& message, juce::String const& path,
                                                  juce::Component* associatedComponent, std::function<void()> onClose)
    {
        // Shown as JUCE shows its own message boxes (above other windows when any is, which the
        // box itself sees to), and deleted when dismissed.
        auto* box = new PathMessageBox (icon, title, message, path, associatedComponent);
        box->enterModalState (true,
                              juce::ModalCallbackFunction::create ([onClose = std::move (onClose)] (int)
                              {
                                  if (onClose)
                                      onClose();
                              }),
                              true);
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

    bool DesktopServices::openDocument (juce::File const& file, std::function<void (bool)> onFinished)
    {
        // JUCE's own way (File::startAsProcess) hands the path to "/bin/sh -c" inside double quotes,
        // where "$(...)" and back-quotes still run, and it starts a file that may be executed.
        if (file.getFullPathName().isEmpty() || ! file.exists() || isExecutableFile (file))
            return false;

        return startProcess ({ desktopOpener, file.getFullPathName() }, std::move (onFinished));
    }

    bool DesktopServices::openUrl (juce::URL const& url)
    {
        if (! isWebAddress (url))
            return false;

        return startProcess ({ desktopOpener, url.toString (true) }, {});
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

    bool DesktopServices::startProcess (juce::StringArray const& arguments, std::function<void (bool)> onFinished)
    {
        if (arguments.isEmpty() || arguments[0].isEmpty())
            return false;

        // posix_spawnp, not fork and exec: it reports a program that cannot be run (not found on
        // PATH, say) as a failure here, and nothing runs in a forked copy of a host's threads.
        SpawnFileActions files;

        if (! files.valid
            || ::posix_spawn_file_actions_addopen (&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0
            || ::posix_spawn_file_actions_addopen (&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0)
            return false;

        std::vector<juce::String> texts (arguments.begin(), arguments.end());
        std::vector<char*> argv;

        for (auto& text : texts)
            argv.push_back (const_cast<char*> (text.toRawUTF8()));

        argv.push_back (nullptr);

        pid_t pid = 0;

        if (::posix_spawnp (&pid, argv[0], &files.actions, nullptr, argv.data(), environ) != 0)
            return false;

        StartedProgramWatch::get().add (pid, std::move (onFinished));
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
