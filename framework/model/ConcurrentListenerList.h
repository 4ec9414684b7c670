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
/** A notification walking a listener snapshot, kept on the walking thread's stack and linked to
    the walk it interrupted, so that a listener which removes a listener from inside a callback
    does not wait for its own thread.
*/
struct Walk
{
    void const* snapshot = nullptr;
    Walk* outer = nullptr;

    /** The calling thread's innermost walk. One pointer in the static thread-local block
        ("initial-exec"): a thread-local variable of a library that a host loads after starting its
        audio thread is otherwise allocated when that thread first uses it, which would be on the
        audio thread.
    */
    static Walk*& innermost() noexcept
    {
        static thread_local Walk* walk __attribute__ ((tls_model ("initial-exec"))) = nullptr;
        return walk;
    }

    /** How many of the calling thread's walks are walking the snapshot. */
    static int countOnThisThread (void const* snapshot) noexcept
    {
        int count = 0;
        for (auto const* walk = innermost(); walk != nullptr; walk = walk->outer)
            count += walk->snapshot == snapshot ? 1 : 0;
        return count;
    }
};
} // namespace detail

/** A list of listener pointers that host threads, the audio thread among them, may notify while
    another thread adds and removes listeners.

    Notification takes no lock and never waits: it picks up the current snapshot of the list and
    counts itself as its reader with a few atomic operations, and the callbacks run without any
    lock and without allocating, so notifications from several threads run side by side and a
    notifying audio thread never waits for a thread that changes the list. Adding or removing
    builds a new snapshot (under a mutex that only the changing threads take).
    remove() returns only when no other thread can still be calling the removed listener, so a
    listener may remove itself in its destructor; so does a second remove() that finds it gone.
    A listener that is removed during a notification is skipped for the rest of that
    notification once the removal has begun.

    Listeners are called in registration order; one added twice is called twice, and remove()
    takes out every occurrence.

    Threading: call, contains and size from any thread, never waiting; add and remove from any
    thread but a real-time one (they allocate and take the changers' mutex). remove() waits
    (yielding) for the notifications on other threads that were walking a snapshot made before
    it, and for no later one: threads that keep adding or removing meanwhile do not hold it up.
    Two threads that each remove a listener from inside a callback at the same time would wait
    for each other: this program removes listeners only on the message thread. The list must
    outlive every notification.
*/
template <typename ListenerType>
class ConcurrentListenerList
{
public:
    ConcurrentListenerList() : current (new Snapshot()) {}

    ~ConcurrentListenerList()
    {
        delete current.load();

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

        std::lock_guard<std::mutex> lock (changeMutex);
        auto listeners = current.load (std::memory_order_relaxed)->listeners;
        listeners.push_back (listener);
        replaceCurrent (std::move (listeners));
    }

    /** Removes every occurrence of a listener and waits until no other thread is calling it.
        A listener that is no longer in the list is waited for just the same: an earlier removal
        (on another thread, or from inside a callback) may have taken it out while a notification
        that began before was still calling it. */
    void remove (ListenerType* listener)
    {
        std::uint64_t removedBefore = 0;
        {
            std::lock_guard<std::mutex> lock (changeMutex);
            auto listeners = current.load (std::memory_order_relaxed)->listeners;
            auto const end = std::remove (listeners.begin(), listeners.end(), listener);

            if (end != listeners.end())
            {
                listeners.erase (end, listeners.end());
                replaceCurrent (std::move (listeners));
            }

            // Every snapshot that can still hold the listener is older than the current one.
            removedBefore = current.load (std::memory_order_relaxed)->generation;
        }

        waitForOlderReaders (removedBefore);
    }

    /** True when the listener is in the list. Never waits. */
    bool contains (ListenerType* listener) const noexcept
    {
        Reading const reading (*this);
        auto const& listeners = reading.snapshot->listeners;
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    /** The number of entries (duplicates counted). Never waits. */
    int size() const noexcept
    {
        Reading const reading (*this);
        return static_cast<int> (reading.snapshot->listeners.size());
    }

    /** Calls function (listener) for every listener, in registration order. Takes no lock. */
    template <typename Function>
    void call (Function&& function)
    {
        // Ends the reading also when a listener throws, so that remove() never waits for a
        // notification that has already left.
        Reading const reading (*this);
        auto* const snapshot = reading.snapshot;

        auto& innermost = detail::Walk::innermost();
        struct ThisWalk : detail::Walk
        {
            ThisWalk (void const* walked, detail::Walk*& innermostWalk) noexcept
                : detail::Walk { walked, innermostWalk }, innermostOfThread (innermostWalk)
            {
                innermostOfThread = this;
            }

            ~ThisWalk() { innermostOfThread = outer; }

            detail::Walk*& innermostOfThread;
        } const thisWalk (snapshot, innermost);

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

    /** The current snapshot, counted as read for the reading's lifetime. Lock-free: a thread
        counts itself in `entering` while it loads the pointer and counts itself on the snapshot,
        so that a changer frees a retired snapshot only when no thread can be about to count
        itself on it. */
    struct Reading
    {
        explicit Reading (ConcurrentListenerList const& list) noexcept
        {
            list.entering.fetch_add (1, std::memory_order_seq_cst);
            snapshot = list.current.load (std::memory_order_seq_cst);
            snapshot->readers.fetch_add (1, std::memory_order_seq_cst);
            list.entering.fetch_sub (1, std::memory_order_seq_cst);
        }

        ~Reading() { snapshot->readers.fetch_sub (1, std::memory_order_release); }

        Reading (Reading const&) = delete;
        Reading& operator= (Reading const&) = delete;

        Snapshot* snapshot = nullptr;
    };

    // Called with changeMutex held.
    void replaceCurrent (std::vector<ListenerType*> listeners)
    {
        auto* next = new Snapshot();
        next->listeners = std::move (listeners);
        next->generation = generation.load (std::memory_order_relaxed) + 1;

        retired.push_back (current.load (std::memory_order_relaxed));
        current.store (next, std::memory_order_seq_cst);
        generation.store (next->generation, std::memory_order_release);
        freeUnreadSnapshots();
    }

    /** True once no thread is between loading `current` and counting itself on the snapshot it
        loaded. Seen after a snapshot was retired, it means that every thread still reading that
        snapshot is counted in its readers, and that no thread will start reading it. */
    bool nobodyEntering() const noexcept
    {
        return entering.load (std::memory_order_seq_cst) == 0;
    }

    // Called with changeMutex held: every retired snapshot was retired before this call.
    void freeUnreadSnapshots()
    {
        if (! nobodyEntering())
            return;   // a later change, or the destructor, frees them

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

    /** Waits until no other thread is reading a snapshot older than `generationBound`. Snapshots
        retired later (by changes made while this waits) are not waited for: they were made after
        the removal, so a stream of changes cannot hold the wait up. */
    void waitForOlderReaders (std::uint64_t generationBound)
    {
        // A thread that loaded an older snapshot as current, before it was retired, counts itself
        // on it before it leaves `entering`: once `entering` has been seen empty, every thread
        // still reading an older snapshot is counted in its readers, and no thread starts reading
        // one. Later entries load a newer snapshot and need not be waited for.
        while (! nobodyEntering())
            std::this_thread::yield();

        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock (changeMutex);
                freeUnreadSnapshots();

                auto const othersDone = std::all_of (retired.begin(), retired.end(),
                                                     [generationBound] (Snapshot* snapshot)
                                                     {
                                                         return snapshot->generation >= generationBound
                                                                || snapshot->readers.load (std::memory_order_acquire)
                                                                       <= detail::Walk::countOnThisThread (snapshot);
                                                     });

                if (othersDone)
                    return;
            }

            std::this_thread::yield();
        }
    }

    std::mutex changeMutex;                     // taken by add and remove only, never by readers
    std::atomic<Snapshot*> current { nullptr };
    std::vector<Snapshot*> retired;             // under changeMutex
    std::atomic<std::uint64_t> generation { 0 };
    mutable std::atomic<int> entering { 0 };    // threads between loading current and counting on it
};

} // namespace velmo
