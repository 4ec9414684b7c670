// Stopping a render on request: the signals that stop it, the temporary file that a second signal
// removes, and the check that every loop of the render makes (see RenderStop.cpp).

#pragma once

#include "RenderPath.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <string>

namespace velmo::render
{
/** The signal that asked the render to stop, or 0. Written only by the signal handler. */
extern volatile std::sig_atomic_t stopSignal;

/** SIGINT, SIGTERM, SIGHUP and SIGQUIT stop the render at its next block; a second one ends the
    program at once. SIGPIPE and SIGXFSZ are ignored, so that a write to a pipe whose reader has
    gone or beyond the file-size limit fails as any other write does instead of ending the program
    with its temporary file left behind.
*/
void stopOnSignals();

/** The temporary output file that a second signal, ending the program at once, removes: its name
    in the folder open as `folder`, so that it is found wherever the folder has been moved. To be
    given before the file is created; forgotten once the file is gone or has become the output.
*/
void rememberTemporaryFile (int folder, std::string const& name);
void forgetTemporaryFile();

/** Holds the stop signals back on the calling thread while it lives: one that comes meanwhile waits
    and is taken when it ends. A thread started meanwhile keeps them blocked for good, so that they
    go to the thread that made it.
*/
class StopSignalsHeld
{
public:
    StopSignalsHeld() noexcept;
    ~StopSignalsHeld();

    StopSignalsHeld (StopSignalsHeld const&) = delete;
    StopSignalsHeld& operator= (StopSignalsHeld const&) = delete;

private:
    sigset_t previous;
};

/** Throws the signal's Failure (exit status 128 + the signal) when one has come; the output is
    then not written. Without a signal, throws a Failure (exit status 1) when a message could not
    be written to the standard error output since the render began (its pipe's reader has gone, or
    the file it goes to is full), as a failed write to the output ends the render.
*/
void stopIfAsked (GivenPath const& outputFile);
} // namespace velmo::render
