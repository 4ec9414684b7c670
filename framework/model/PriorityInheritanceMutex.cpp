#include "framework/model/PriorityInheritanceMutex.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace velmo
{

namespace
{
std::atomic<bool> refusalReported { false };

/** One line on standard error, the first time a mutex of this process goes without priority
    inheritance. Called from the constructor only. */
void reportRefusal (int error)
{
    if (refusalReported.exchange (true))
        return;

    std::fprintf (stderr,
                  "velmo::PriorityInheritanceMutex: the system refuses priority inheritance on mutexes (%s); "
                  "the audio thread may wait longer for a lock that a lower-priority thread holds.\n",
                  std::strerror (error));
    std::fflush (stderr);
}
} // namespace

bool PriorityInheritanceMutex::refusalWasReported() noexcept
{
    return refusalReported.load();
}

#if VELMO_PRIORITY_INHERITANCE_MUTEX

namespace
{
void throwIfFailed (int result, char const* what)
{
    if (result != 0)
        throw std::system_error (result, std::generic_category(), what);
}

/** The attributes object, destroyed however the constructor leaves. */
struct MutexAttributes
{
    MutexAttributes() { throwIfFailed (pthread_mutexattr_init (&attributes), "pthread_mutexattr_init"); }
    ~MutexAttributes() { pthread_mutexattr_destroy (&attributes); }

    MutexAttributes (MutexAttributes const&) = delete;
    MutexAttributes& operator= (MutexAttributes const&) = delete;

    pthread_mutexattr_t attributes;
};
} // namespace

PriorityInheritanceMutex::PriorityInheritanceMutex (Recursion recursionToUse)
    : recursion (recursionToUse)
{
    MutexAttributes attributes;

    // The type is not optional: a recursive mutex's callers take the lock again while they hold
    // it, and a non-recursive one must refuse that rather than deadlock, so a refusal is an error.
    throwIfFailed (pthread_mutexattr_settype (&attributes.attributes,
                                              isRecursive() ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK),
                   "pthread_mutexattr_settype");

    // Priority inheritance is what this class is for, but a system may still refuse it (ENOTSUP
    // from a C library or kernel without priority-inheriting futexes). The lock is then correct
    // without it, only exposed to priority inversion as a std::mutex is, so the refusal is
    // reported (once) rather than thrown.
    auto const protocolResult = pthread_mutexattr_setprotocol (&attributes.attributes, PTHREAD_PRIO_INHERIT);
    priorityInheritance = protocolResult == 0;

    auto result = pthread_mutex_init (&mutex, &attributes.attributes);
    auto refusal = protocolResult;
    if (result != 0 && priorityInheritance)
    {
        // The protocol was accepted by the attributes but refused by the mutex itself.
        priorityInheritance = false;
        refusal = result;
        throwIfFailed (pthread_mutexattr_setprotocol (&attributes.attributes, PTHREAD_PRIO_NONE), "pthread_mutexattr_setprotocol");
        result = pthread_mutex_init (&mutex, &attributes.attributes);
    }
    throwIfFailed (result, "pthread_mutex_init");

    if (! priorityInheritance)
        reportRefusal (refusal);
}

PriorityInheritanceMutex::~PriorityInheritanceMutex()
{
    pthread_mutex_destroy (&mutex);
}

void PriorityInheritanceMutex::lock()
{
    // EDEADLK: a non-recursive mutex locked again by its holder. EAGAIN: too many levels of
    // recursion. Neither comes with correct use.
    throwIfFailed (pthread_mutex_lock (&mutex), "pthread_mutex_lock");
}

bool PriorityInheritanceMutex::try_lock() noexcept
{
    // EBUSY, and EDEADLK for a non-recursive mutex that its holder tries again: not taken.
    return pthread_mutex_trylock (&mutex) == 0;
}

void PriorityInheritanceMutex::unlock() noexcept
{
    [[maybe_unused]] auto const result = pthread_mutex_unlock (&mutex);
    assert (result == 0);   // EPERM: the calling thread does not hold the lock
}

PriorityInheritanceMutex::native_handle_type PriorityInheritanceMutex::native_handle() noexcept
{
    return &mutex;
}

#else

PriorityInheritanceMutex::PriorityInheritanceMutex (Recursion recursionToUse)
    : recursion (recursionToUse)
{
    reportRefusal (ENOTSUP);
}

PriorityInheritanceMutex::~PriorityInheritanceMutex() = default;

void PriorityInheritanceMutex::lock()
{
    if (isRecursive())
        return recursiveMutex.lock();

    if (owner.load (std::memory_order_relaxed) == std::this_thread::get_id())
        throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur), "PriorityInheritanceMutex::lock");

    plainMutex.lock();
    owner.store (std::this_thread::get_id(), std::memory_order_relaxed);
}

bool PriorityInheritanceMutex::try_lock() noexcept
{
    if (isRecursive())
        return recursiveMutex.try_lock();

    if (owner.load (std::memory_order_relaxed) == std::this_thread::get_id() || ! plainMutex.try_lock())
        return false;

    owner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void PriorityInheritanceMutex::unlock() noexcept
{
    if (isRecursive())
        return recursiveMutex.unlock();

    owner.store (std::thread::id(), std::memory_order_relaxed);
    plainMutex.unlock();
}

PriorityInheritanceMutex::native_handle_type PriorityInheritanceMutex::native_handle() noexcept
{
    return isRecursive() ? static_cast<void*> (&recursiveMutex) : static_cast<void*> (&plainMutex);
}

#endif

} // namespace velmo
