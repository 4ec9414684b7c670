#include "framework/model/PriorityInheritanceMutex.h"

#include <cassert>
#include <cerrno>
#include <system_error>

namespace velmo
{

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

PriorityInheritanceMutex::PriorityInheritanceMutex()
{
    MutexAttributes attributes;

    // Recursion is not optional: the callers take the lock again while they hold it, and a mutex
    // of the default type would deadlock there, so a refusal is an error.
    throwIfFailed (pthread_mutexattr_settype (&attributes.attributes, PTHREAD_MUTEX_RECURSIVE), "pthread_mutexattr_settype");

    // Priority inheritance is what this class is for, but a system may still refuse it (ENOTSUP
    // from a C library or kernel without priority-inheriting futexes). The lock is then correct
    // without it, only exposed to priority inversion as a std::recursive_mutex is, so the
    // refusal is noted rather than thrown.
    priorityInheritance = pthread_mutexattr_setprotocol (&attributes.attributes, PTHREAD_PRIO_INHERIT) == 0;

    auto result = pthread_mutex_init (&mutex, &attributes.attributes);
    if (result != 0 && priorityInheritance)
    {
        // The protocol was accepted by the attributes but refused by the mutex itself.
        priorityInheritance = false;
        throwIfFailed (pthread_mutexattr_setprotocol (&attributes.attributes, PTHREAD_PRIO_NONE), "pthread_mutexattr_setprotocol");
        result = pthread_mutex_init (&mutex, &attributes.attributes);
    }
    throwIfFailed (result, "pthread_mutex_init");
}

PriorityInheritanceMutex::~PriorityInheritanceMutex()
{
    pthread_mutex_destroy (&mutex);
}

void PriorityInheritanceMutex::lock()
{
    // EAGAIN (too many levels of recursion) is the only failure a recursive mutex gives when it
    // is used as documented.
    throwIfFailed (pthread_mutex_lock (&mutex), "pthread_mutex_lock");
}

bool PriorityInheritanceMutex::try_lock() noexcept
{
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

PriorityInheritanceMutex::PriorityInheritanceMutex() = default;
PriorityInheritanceMutex::~PriorityInheritanceMutex() = default;
void PriorityInheritanceMutex::lock() { mutex.lock(); }
bool PriorityInheritanceMutex::try_lock() noexcept { return mutex.try_lock(); }
void PriorityInheritanceMutex::unlock() noexcept { mutex.unlock(); }
PriorityInheritanceMutex::native_handle_type PriorityInheritanceMutex::native_handle() noexcept { return mutex.native_handle(); }

#endif

} // namespace velmo
