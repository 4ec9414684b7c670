// Stopping on request. A render stopped by Ctrl-C, a kill, a closed terminal or Ctrl-\ must not
// leave its temporary file behind: the handler only notes the signal, the render stops at its next
// block and unwinds (which deletes the temporary file), and the program ends with 128 + the signal.
// A second signal, while the render is still stopping, ends the program at once: the handler
// removes the temporary file itself first. A write to a closed pipe or beyond the file-size limit
// fails instead of ending the program, and the render then stops as on any failed write.

#include "RenderStop.h"

#include "RenderFailure.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace velmo::render
{
volatile std::sig_atomic_t stopSignal = 0;

namespace
{
// What the handler may use: a fixed buffer and a lock-free flag, set before the file exists and
// cleared before the buffer changes. The handler may run on any of the program's threads.
char temporaryName[NAME_MAX + 1];
int temporaryFolder = -1;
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
        ::unlinkat (temporaryFolder, temporaryName, 0);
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

    // By default a write to a pipe whose reader has gone (a "| tee" that Ctrl-C ended too) or
    // beyond the file-size limit (ulimit -f) ends the program on the spot, its temporary file left
    // behind. Ignored, the write fails (EPIPE, EFBIG) and the render ends as on any failed write.
    for (auto const signal : { SIGPIPE, SIGXFSZ })
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction (signal, &ignore, nullptr);
    }
}

StopSignalsHeld::StopSignalsHeld() noexcept
{
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    for (auto const signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        sigaddset (&stopSignals, signal);
    ::pthread_sigmask (SIG_BLOCK, &stopSignals, &previous);
}

StopSignalsHeld::~StopSignalsHeld()
{
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

void rememberTemporaryFile (int folder, std::string const& name)
{
    forgetTemporaryFile();
    if (name.size() >= sizeof (temporaryName))
        return;   // no file can be made under such a name either
    std::strcpy (temporaryName, name.c_str());
    temporaryFolder = folder;
    hasTemporaryPath.store (true);
}

void forgetTemporaryFile()
{
    hasTemporaryPath.store (false);
}

void stopIfAsked (GivenPath const& outputFile)
{
    auto const signal = (int) stopSignal;
    if (signal != 0)
        throw Failure { std::string ("Interrupted by ") + signalName (signal) + ": " + outputFile.getFullPathName().toStdString()
                            + " was not written", 128 + signal };

    // A message (the progress line, a warning) that could not be written: its pipe's reader has
    // gone or its file is full. A descriptor 2 that is closed, or that the program opened for
    // reading in its place, is no channel for messages and does not count.
    if (! std::ferror (stderr))
        return;
    auto const flags = ::fcntl (STDERR_FILENO, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY)
        throw Failure { "Cannot write to the standard error output: " + outputFile.getFullPathName().toStdString()
                        + " was not written" };
}
} // namespace velmo::render
