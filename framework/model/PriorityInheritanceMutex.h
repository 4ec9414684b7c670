#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#if __has_include(<pthread.h>)
 #include <pthread.h>
 #include <unistd.h>
#endif

// Where the platform offers priority inheritance on mutexes (POSIX threads with the
// PRIO_INHERIT option), the mutex is a pthread mutex with that protocol; elsewhere a
// std::recursive_mutex or a std::mutex.
#if defined(_POSIX_THREAD_PRIO_INHERIT) && _POSIX_THREAD_PRIO_INHERIT > 0
 #define VELMO_PRIORITY_INHERITANCE_MUTEX 1
#else
 #define VELMO_PRIORITY_INHERITANCE_MUTEX 0
#endif

namespace velmo
{

/**
    A mutex whose holder inherits the priority of the threads waiting for it; recursive or not, as
    each mutex is declared.

    A real-time audio thread that waits for a lock held by a thread of normal priority otherwise
    waits as long as that thread is kept off its processor by others, however short its work under
    the lock is. With priority inheritance the holder runs at the waiter's priority until it
    releases the lock, so the wait is the holder's own work.

    Recursion is chosen per mutex:
    - Recursion::recursive: the holder may take the lock again; it is free again once every level
      is released (as std::recursive_mutex).
    - Recursion::nonRecursive: a lock() by the thread that holds it already is refused with
      std::system_error (std::errc::resource_deadlock_would_occur) rather than deadlocking or
      passing unseen, and its try_lock() gives false. It is the pthread mutex type
      PTHREAD_MUTEX_ERRORCHECK, which the system checks with priority inheritance too.

    It meets the Lockable requirements (lock, try_lock, unlock), so std::lock_guard,
    std::unique_lock and std::scoped_lock work with it. lock() throws std::system_error when the
    lock cannot be had: the double lock above, or (never seen with correct use) a recursive
    mutex's levels running out.

    When the system refuses priority inheritance (on platforms without priority-inheriting mutexes,
    or where the C library or kernel refuses the protocol), the mutex works without it, exposed to
    priority inversion as a std::mutex is: the first such mutex of the process writes one line
    saying so to standard error, and inheritsPriority() tells it for each mutex. Mutexes are made
    in constructors, never on the audio thread, so that line is never written there.
*/
class PriorityInheritanceMutex
{
public:
    /** Whether the holder may take the lock again. */
    enum class Recursion
    {
        recursive,
        nonRecursive
    };

#if VELMO_PRIORITY_INHERITANCE_MUTEX
    using native_handle_type = pthread_mutex_t*;
#else
    using native_handle_type = void*;
#endif

    /** Throws std::system_error when the system cannot make the mutex. */
    explicit PriorityInheritanceMutex (Recursion recursion);
    ~PriorityInheritanceMutex();

    PriorityInheritanceMutex (PriorityInheritanceMutex const&) = delete;
    PriorityInheritanceMutex& operator= (PriorityInheritanceMutex const&) = delete;

    /** Waits for the lock; a recursive mutex's holder gets it again at once, a non-recursive
        mutex's holder gets std::system_error (resource_deadlock_would_occur). */
    void lock();

    /** Takes the lock if no other thread holds it; never waits. A non-recursive mutex gives false
        to the thread that holds it. */
    bool try_lock() noexcept;

    /** Releases one level of the lock; the calling thread must hold it. */
    void unlock() noexcept;

    /** The system's mutex, for tools that watch locks. */
    native_handle_type native_handle() noexcept;

    /** True when holders inherit the priority of waiters (false where the platform or the
        system refused the protocol; the mutex then still excludes as declared). */
    bool inheritsPriority() const noexcept { return priorityInheritance; }

    /** Whether the holder may take the lock again. */
    bool isRecursive() const noexcept { return recursion == Recursion::recursive; }

    /** Whether a mutex of this process has found priority inheritance refused (and said so on
        standard error, once). */
    static bool refusalWasReported() noexcept;

private:
#if VELMO_PRIORITY_INHERITANCE_MUTEX
    pthread_mutex_t mutex;
#else
    // The mutex of the declared kind is used; the owner is kept to refuse a double lock.
    std::recursive_mutex recursiveMutex;
    std::mutex plainMutex;
    std::atomic<std::thread::id> owner {};
#endif
    Recursion const recursion;
    bool priorityInheritance = false;
};

} // namespace velmo
