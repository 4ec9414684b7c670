#include "engine/UpdateWorker.h"

#include <cerrno>

namespace velmo::audio
{

UpdateWorker::UpdateWorker (std::function<void()> workToRun)
    : work (std::move (workToRun))
{
    sem_init (&semaphore, 0, 0);
    thread = std::thread ([this] { run(); });
}

UpdateWorker::~UpdateWorker()
{
    stopping = true;
    sem_post (&semaphore);
    if (thread.joinable())
        thread.join();
    sem_destroy (&semaphore);
}

void UpdateWorker::wake() noexcept
{
    requested.fetch_add (1, std::memory_order_acq_rel);
    sem_post (&semaphore);
}

void UpdateWorker::waitUntilIdle()
{
    auto const target = requested.load (std::memory_order_acquire);
    std::unique_lock<std::mutex> lock (idleMutex);
    idle.wait (lock, [&] { return served >= target || stopping.load(); });
}

void UpdateWorker::run()
{
    while (true)
    {
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }

        if (stopping.load())
            break;

        // Wakes that arrived meanwhile are served by this run too: their posts are taken without
        // another run. Then everything asked for up to now is served by this run, which reads the
        // newest state; a wake after this point posts again and gets a run of its own.
        while (sem_trywait (&semaphore) == 0)
        {
        }

        auto const target = requested.load (std::memory_order_acquire);

        if (stopping.load())
            break;

        work();

        {
            std::lock_guard<std::mutex> lock (idleMutex);
            served = target;
        }
        idle.notify_all();
    }

    {
        std::lock_guard<std::mutex> lock (idleMutex);
        served = requested.load();
    }
    idle.notify_all();
}

} // namespace velmo::audio
