#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <semaphore.h>

namespace velmo::audio
{

/**
    A thread of the engine's own that makes what the audio thread must not make itself (filters,
    curves, kernels: anything that allocates, plans or takes long) and hands it over ready-made.

    Anyone may wake it, the audio thread too: wake() only posts a semaphore, which neither
    allocates nor waits. Every wake makes the worker run its work function once more; requests
    that arrive while it runs are served by one more run, so a stream of requests costs at most one
    run at a time and the newest request is always served.

    Threading: wake() from any thread; waitUntilIdle() from any thread but the worker's and not
    from an audio thread (it blocks).
*/
class UpdateWorker
{
public:
    /** Starts the thread; work runs on it after every wake. */
    explicit UpdateWorker (std::function<void()> work);

    /** Stops the thread after the run in progress and joins it. */
    ~UpdateWorker();

    UpdateWorker (UpdateWorker const&) = delete;
    UpdateWorker& operator= (UpdateWorker const&) = delete;

    /** Asks for one more run. Safe on the audio thread: no allocation, no lock. */
    void wake() noexcept;

    /** Waits until every run asked for before this call has finished. */
    void waitUntilIdle();

private:
    void run();

    std::function<void()> work;
    sem_t semaphore;
    std::atomic<bool> stopping { false };
    std::atomic<std::uint64_t> requested { 0 };
    std::uint64_t served = 0;                    // guarded by idleMutex
    std::mutex idleMutex;                        // never taken by an audio thread
    std::condition_variable idle;
    std::thread thread;
};

/**
    A one-place hand-over of objects made on one thread for another, without locks: the maker
    offers an object (replacing one that was offered and never taken, which it deletes), the taker
    takes it and gives back the object it replaces, which the maker deletes on its next visit. So
    the taker (the audio thread) never allocates or frees.

    The taker takes a new object only after the maker has collected the one given back before, so
    one slot each way is enough.
*/
template <typename T>
class HandOver
{
public:
    HandOver() = default;

    ~HandOver()
    {
        delete ready.exchange (nullptr);
        delete returned.exchange (nullptr);
    }

    HandOver (HandOver const&) = delete;
    HandOver& operator= (HandOver const&) = delete;

    /** Maker: offers an object; one offered earlier and not taken is deleted (it is out of date). */
    void offer (std::unique_ptr<T> object)
    {
        delete ready.exchange (object.release(), std::memory_order_acq_rel);
    }

    /** Maker: deletes what the taker gave back. */
    void collect()
    {
        delete returned.exchange (nullptr, std::memory_order_acq_rel);
    }

    /** Maker or owner: drops an offered object that was not taken. */
    void withdraw()
    {
        delete ready.exchange (nullptr, std::memory_order_acq_rel);
    }

    /** Taker: the offered object, or null when none is offered or the last given back has not been
        collected yet. The taker owns it until it gives it back. */
    T* take() noexcept
    {
        if (returned.load (std::memory_order_acquire) != nullptr)
            return nullptr;
        return ready.exchange (nullptr, std::memory_order_acq_rel);
    }

    /** Taker: whether giveBack may be called now (the maker has deleted what was given back before). */
    bool canGiveBack() const noexcept
    {
        return returned.load (std::memory_order_acquire) == nullptr;
    }

    /** Taker: gives back an object (the one replaced, or one taken and not wanted) for the maker to
        delete. Only after take() returned an object, so the slot is free. */
    void giveBack (T* object) noexcept
    {
        if (object != nullptr)
            returned.store (object, std::memory_order_release);
    }

private:
    std::atomic<T*> ready { nullptr };
    std::atomic<T*> returned { nullptr };
};

} // namespace velmo::audio
