// Stopping on request. A render stopped by Ctrl-C, a kill, a closed terminal or Ctrl-\ must not
// leave its temporary file behind: the handler only notes the signal, the render stops at its next
// block and unwinds (which deletes the temporary file), and the program ends with 128 + the signal.
// A second signal, while the render is still stopping, ends the program at once: the handler
// removes the temporary file itself first.

#include "RenderFailure.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace velmo::render
{
volatile std::sig_atomic_t stopSignal = 0;

namespace
{
// What the handler may use: a fixed buffer and a lock-free flag, set before the file exists and
// cleared before the buffer changes. The handler may run on any of the program's threads.
char temporaryPath[PATH_MAX];
std::atomic<bool> hasTemporaryPath { false };
static_assert (std::atomic<bool>::is_always_lock_free);

char const* signalName (int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP"
         : signal == SIGQUIT ? "SIGQUIT" : "a signal";
}

void writeToStderr (char const* text)
{
    auto const ignored = ::write (STDERR_FILENO, text, std::strlen (text));
    (void) ignored;
}

extern "C" void noteStopSignal (int signal)
{
    if (stopSignal == 0)
    {
        stopSignal = signal;
        return;
    }

    // Asked again while stopping: only async-signal-safe calls from here on.
    if (hasTemporaryPath.load())
        ::unlink (temporaryPath);
    writeToStderr ("\nnerova-render: Interrupted again by ");
    writeToStderr (signalName (signal));
    writeToStderr (": the output was not written\n");
    ::_exit (128 + signal);
}
} // namespace

/** A signal the program was started with ignored, as nohup does with SIGHUP and a shell does with
    SIGINT and SIGQUIT for a background job, stays ignored.
*/
void stopOnSignals()
{
    for (auto const signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
    {
        struct sigaction current {};
        if (::sigaction (signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;

        struct sigaction handler {};
        handler.sa_handler = noteStopSignal;
        sigfillset (&handler.sa_mask);   // one signal at a time: a second waits for the first's handler
        handler.sa_flags = SA_RESTART;
        ::sigaction (signal, &handler, nullptr);
    }
}

void rememberTemporaryFile (juce::File const& file)
{
    forgetTemporaryFile();
    auto const* path = file.getFullPathName().toRawUTF8();
    if (std::strlen (path) >= sizeof (temporaryPath))
        return;   // no file can be made under such a name either
    std::strcpy (temporaryPath, path);
    hasTemporaryPath.store (true);
}

void forgetTemporaryFile()
{
    hasTemporaryPath.store (false);
}

void stopIfAsked (juce::File const& outputFile)
{
    auto const signal = (int) stopSignal;
    if (signal == 0)
        return;

    throw Failure { std::string ("Interrupted by ") + signalName (signal) + ": " + outputFile.getFullPathName().toStdString()
                        + " was not written", 128 + signal };
}
} // namespace velmo::render
