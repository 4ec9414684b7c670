#pragma once

// Runs code that must not open a FIFO, without letting the test hang when it does: the code runs
// in a thread, and once the deadline has passed the FIFO is opened for writing again and again,
// which lets every waiting open and read go on (they find the FIFO empty), so the test fails
// instead of hanging.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::test
{
/** Makes a FIFO at file (replacing whatever is there); false when it cannot. */
inline bool makeFifo (juce::File const& file)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** Runs work in a thread and answers whether it finished within the deadline. Past the deadline,
    the FIFOs at fifoPaths (give every path a FIFO may have been moved to) are opened for writing
    until the work has finished.
*/
inline bool finishesWithoutWaitingOnFifo (std::function<void()> const& work, juce::Array<juce::File> const& fifoPaths,
                                          std::chrono::seconds deadline = std::chrono::seconds (10))
{
    std::atomic<bool> done { false };
    std::thread worker ([&work, &done]
    {
        work();
        done = true;
    });

    auto const end = std::chrono::steady_clock::now() + deadline;
    while (! done.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    auto const finished = done.load();
    while (! done.load())
    {
        for (auto const& fifo : fifoPaths)
            if (auto const writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                ::close (writer);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    worker.join();
    return finished;
}
} // namespace velmo::test
