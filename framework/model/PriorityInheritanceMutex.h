#pragma once

#include <mutex>

#if __has_include(<pthread.h>)
 #include <pthread.h>
 #include <unistd.h>
#endif

// Where the platform offers priority inheritance on mutexes (POSIX threads with the
// PRIO_INHERIT option), the mutex is a pthread mutex with that protocol; elsewhere a plain
// std::recursive_mutex.
#if defined(_POSIX_THREAD_PRIO_INHERIT) && _POSIX_THREAD_PRIO_INHERIT > 0
 #define VELMO_PRIORITY_INHERITANCE_MUTEX 1
#else
 #define VELMO_PRIORITY_INHERITANCE_MUTEX 0
#endif

namespace velmo
{

/**
    A recursive mutex whose holder inherits the priority of the threads waiting for it.

    A real-time audio thread that waits for a lock held by a thread of normal priority otherwise
    waits as long as that thread is kept off its processor by others, however short its work under
    the lock is. With priority inheritance the holder runs at the waiter's priority until it
    releases the lock, so the wait is the holder's own work.

    It meets the Lockable requirements (lock, try_lock, unlock), so std::lock_guard,
    std::unique_lock and std::scoped_lock work with it. Like std::recursive_mutex, lock() throws
    std::system_error when the lock cannot be had (which a correctly used recursive mutex never
    gives).

    On platforms without priority-inheriting mutexes it is a std::recursive_mutex, and the holder
    keeps its own priority.
*/
class PriorityInheritanceMutex
{
public:
#if VELMO_PRIORITY_INHERITANCE_MUTEX
    using native_handle_type = pthread_mutex_t*;
#else
    using native_handle_type = std::recursive_mutex::native_handle_type;
#endif

    /** Throws std::system_error when the system cannot make a recursive mutex. */
    PriorityInheritanceMutex();
    ~PriorityInheritanceMutex();

    PriorityInheritanceMutex (PriorityInheritanceMutex const&) = delete;
    PriorityInheritanceMutex& operator= (PriorityInheritanceMutex const&) = delete;

    /** Waits for the lock (at once when this thread holds it already). */
    void lock();

    /** Takes the lock if no other thread holds it; never waits. */
    bool try_lock() noexcept;

    /** Releases one level of the lock; the calling thread must hold it. */
    void unlock() noexcept;

    /** The system's mutex, for tools that watch locks. */
    native_handle_type native_handle() noexcept;

    /** True when holders inherit the priority of waiters (false where the platform or the
        system refused the protocol; the mutex then still excludes and is still recursive). */
    bool inheritsPriority() const noexcept { return priorityInheritance; }

private:
#if VELMO_PRIORITY_INHERITANCE_MUTEX
    pthread_mutex_t mutex;
#else
    std::recursive_mutex mutex;
#endif
    bool priorityInheritance = false;
};

} // namespace velmo
