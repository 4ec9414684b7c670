#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo
{

namespace detail
{
/** The listener snapshots that the calling thread is walking right now, so that a listener
    which removes a listener from inside a callback does not wait for its own thread.
*/
struct SnapshotsInUse
{
    static constexpr int capacity = 64;
    void const* items[capacity] = {};
    int count = 0;

    static SnapshotsInUse& forThisThread() noexcept
    {
        thread_local SnapshotsInUse inUse;
        return inUse;
    }

    int countOf (void const* snapshot) const noexcept
    {
        return static_cast<int> (std::count (items, items + std::min (count, capacity), snapshot));
    }
};
} // namespace detail

/** A list of listener pointers that host threads may notify while another thread adds and
    removes listeners.

    Notification takes a mutex only to pick up the current snapshot of the list and count itself
    as its reader; the callbacks run without any lock and without allocating, so notifications
    from several threads run side by side. Adding or removing builds a new snapshot.
    remove() returns only when no other thread can still be calling the removed listener, so a
    listener may remove itself in its destructor. A listener that is removed during a
    notification on the same thread is skipped for the rest of that notification.

    Listeners are called in registration order; one added twice is called twice, and remove()
    takes out every occurrence.

    Threading: add, remove and call from any thread. remove() waits (yielding) for notifications
    on other threads that were walking an older snapshot. Two threads that each remove a
    listener from inside a callback at the same time would wait for each other: this program
    removes listeners only on the message thread. The list must outlive every notification.
*/
template <typename ListenerType>
class ConcurrentListenerList
{
public:
    ConcurrentListenerList() : current (new Snapshot()) {}

    ~ConcurrentListenerList()
    {
        delete current;

        for (auto* snapshot : retired)
            delete snapshot;
    }

    ConcurrentListenerList (ConcurrentListenerList const&) = delete;
    ConcurrentListenerList& operator= (ConcurrentListenerList const&) = delete;

    /** Appends a listener (null is ignored). */
    void add (ListenerType* listener)
    {
        if (listener == nullptr)
            return;

        std::lock_guard<std::mutex> lock (mutex);
        auto listeners = current->listeners;
        listeners.push_back (listener);
        replaceCurrent (std::move (listeners));
    }

    /** Removes every occurrence of a listener and waits until no other thread is calling it. */
    void remove (ListenerType* listener)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            auto listeners = current->listeners;
            auto const end = std::remove (listeners.begin(), listeners.end(), listener);

            if (end == listeners.end())
                return;

            listeners.erase (end, listeners.end());
            replaceCurrent (std::move (listeners));
        }

        waitForOlderReaders();
    }

    /** True when the listener is in the list. */
    bool contains (ListenerType* listener) const
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto const& listeners = current->listeners;
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    /** The number of entries (duplicates counted). */
    int size() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return static_cast<int> (current->listeners.size());
    }

    /** Calls function (listener) for every listener, in registration order. */
    template <typename Function>
    void call (Function&& function)
    {
        Snapshot* snapshot = nullptr;

        {
            std::lock_guard<std::mutex> lock (mutex);
            snapshot = current;
            snapshot->readers.fetch_add (1, std::memory_order_relaxed);
        }

        auto& inUse = detail::SnapshotsInUse::forThisThread();

        if (inUse.count < detail::SnapshotsInUse::capacity)
            inUse.items[inUse.count] = snapshot;

        ++inUse.count;

        // Ends the reading also when a listener throws, so that remove() never waits for a
        // notification that has already left.
        struct EndOfReading
        {
            Snapshot* snapshot;
            detail::SnapshotsInUse& inUse;

            ~EndOfReading()
            {
                --inUse.count;
                snapshot->readers.fetch_sub (1, std::memory_order_release);
            }
        } const endOfReading { snapshot, inUse };

        for (auto* listener : snapshot->listeners)
        {
            // Only this thread can have removed a listener of the snapshot and returned
            // meanwhile (removers wait for the other threads), so a changed list means: check.
            if (generation.load (std::memory_order_acquire) != snapshot->generation && ! contains (listener))
                continue;

            function (*listener);
        }
    }

private:
    struct Snapshot
    {
        std::vector<ListenerType*> listeners;
        std::uint64_t generation = 0;
        std::atomic<int> readers { 0 };
    };

    // Called with the mutex held.
    void replaceCurrent (std::vector<ListenerType*> listeners)
    {
        auto* next = new Snapshot();
        next->listeners = std::move (listeners);
        next->generation = generation.load (std::memory_order_relaxed) + 1;

        retired.push_back (current);
        current = next;
        generation.store (next->generation, std::memory_order_release);
        freeUnreadSnapshots();
    }

    // Called with the mutex held. A retired snapshot gains no readers (only the current one
    // does, under the mutex), so once it has none it can go.
    void freeUnreadSnapshots()
    {
        retired.erase (std::remove_if (retired.begin(), retired.end(),
                                       [] (Snapshot* snapshot)
                                       {
                                           if (snapshot->readers.load (std::memory_order_acquire) != 0)
                                               return false;

                                           delete snapshot;
                                           return true;
                                       }),
                       retired.end());
    }

    void waitForOlderReaders()
    {
        auto const& inUse = detail::SnapshotsInUse::forThisThread();

        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                freeUnreadSnapshots();

                auto const othersDone = std::all_of (retired.begin(), retired.end(),
                                                     [&inUse] (Snapshot* snapshot)
                                                     {
                                                         return snapshot->readers.load (std::memory_order_acquire)
                                                                <= inUse.countOf (snapshot);
                                                     });

                if (othersDone)
                    return;
            }

            std::this_thread::yield();
        }
    }

    mutable std::mutex mutex;
    Snapshot* current = nullptr;
    std::vector<Snapshot*> retired;
    std::atomic<std::uint64_t> generation { 0 };
};

} // namespace velmo
