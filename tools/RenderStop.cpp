// Stopping on request. A render stopped by Ctrl-C, a kill or a closed terminal must not leave its
// temporary file behind: the handler only notes the signal, the render stops at its next block
// and unwinds (which deletes the temporary file), and the program ends with 128 + the signal.

#include "RenderFailure.h"

#include <signal.h>

namespace velmo::render
{
volatile std::sig_atomic_t stopSignal = 0;

namespace
{
extern "C" void noteStopSignal (int signal)
{
    stopSignal = signal;
}
} // namespace

/** A second signal ends the program at once (the handler is reset by the first). A signal the
    program was started with ignored, as nohup does with SIGHUP, stays ignored.
*/
void stopOnSignals()
{
    for (auto const signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current {};
        if (::sigaction (signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;

        struct sigaction handler {};
        handler.sa_handler = noteStopSignal;
        sigemptyset (&handler.sa_mask);
        handler.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction (signal, &handler, nullptr);
    }
}

void stopIfAsked (juce::File const& outputFile)
{
    auto const signal = (int) stopSignal;
    if (signal == 0)
        return;

    auto const name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
    throw Failure { std::string ("Interrupted by ") + name + ": " + outputFile.getFullPathName().toStdString()
                        + " was not written", 128 + signal };
}
} // namespace velmo::render
