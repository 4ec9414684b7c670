// What ends a render early: a failure with its message and exit status, or a signal asking it to
// stop. Shared by the render tool's command line, its input checks and its output writing.

#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <string>

namespace velmo::render
{
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;        // the job could not be done (files, formats, processing)
constexpr int exitUsage = 2;          // the command line is wrong

/** An error that ends the program with a message and an exit status. */
struct Failure
{
    std::string message;
    int status = exitFailure;
};

/** The signal that asked the render to stop, or 0. Written only by the signal handler. */
extern volatile std::sig_atomic_t stopSignal;

/** SIGINT, SIGTERM, SIGHUP and SIGQUIT stop the render at its next block; a second one ends the
    program at once (see RenderStop.cpp).
*/
void stopOnSignals();

/** The temporary output file that a second signal, ending the program at once, removes; to be
    given before the file is created. Forgotten once the file is gone or has become the output.
*/
void rememberTemporaryFile (juce::File const& file);
void forgetTemporaryFile();

/** Throws the signal's Failure (exit status 128 + the signal) when one has come; the output is
    then not written.
*/
void stopIfAsked (juce::File const& outputFile);
} // namespace velmo::render
