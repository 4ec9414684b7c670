#pragma once

// Watches what a thread does that an audio thread must not do. The test program replaces every
// form of operator new, the malloc family, the FFT planner's entry points and the mutex calls
// with counting forms that pass on to the real ones:
// - every allocation on the watched thread (operator new and malloc, calloc, realloc,
//   posix_memalign, aligned_alloc, memalign, valloc; each counted once), and every release of
//   memory there (operator delete and free of anything but a null pointer);
// - every FFT plan made on the watched thread;
// - every lock the watched thread asked for with a call that may wait (pthread_mutex_lock, free or
//   not), every one of those it could not take at once (another thread held it), and the longest
//   such wait;
// - and, on every other thread, the allocations and plans made while it held a mutex that the
//   watched thread locks (a mutex it only tries never makes it wait): a thread that holds such a
//   lock only to swap a pointer makes none, so the watched thread never waits for a computation.
// Under AddressSanitizer or ThreadSanitizer, whose runtimes own malloc and the mutex calls, only
// operator new and the planner are counted.

#include <cstdint>

namespace velmo::test
{
/** What the watched thread did while it was watched. */
struct AudioThreadCounts
{
    long long allocations = 0;          ///< operator new and the malloc family
    long long frees = 0;                ///< operator delete and free of memory
    long long plannerCalls = 0;         ///< FFT plans made
    long long contendedLocks = 0;       ///< locks held by another thread when it asked for them
    long long blockingLocks = 0;        ///< locks asked for with a call that may wait (free or not)
    long long longestWaitNs = 0;        ///< the longest of those waits

    /** Adds the counts of another stretch. */
    void add (AudioThreadCounts const& other) noexcept;
};

/** What the other threads did while they held a lock that a watched thread takes. */
struct SharedLockCounts
{
    long long allocations = 0;
    long long plannerCalls = 0;
};

/** Counts, for its lifetime, the allocations and plans that threads other than a watched one make
    while they hold a mutex that a watched thread has taken. One at a time. */
class SharedLockWatch
{
public:
    SharedLockWatch();
    ~SharedLockWatch();

    SharedLockCounts getCounts() const;

    /** How often the calling thread (not a watched one) has taken a mutex that a watched thread
        has locked, while a watch ran: a thread that hands its work to the watched thread takes none.
        Counted in builds that hook the mutex calls (hooksMallocAndLocks). */
    static long long getSharedLocksTakenOnThisThread() noexcept;
};

/** Watches the calling thread from construction until stop() or destruction. One at a time. */
class AudioThreadMonitor
{
public:
    AudioThreadMonitor();
    ~AudioThreadMonitor();

    /** Ends the watch and returns the counts. */
    AudioThreadCounts stop();

    /** The counts so far (the watch goes on). */
    AudioThreadCounts getCounts() const;

    /** Whether the malloc family and the mutex calls are counted in this build. */
    static bool hooksMallocAndLocks() noexcept;

    /** Whether the FFT library was made thread-safe before this process made its first plan. */
    static bool plannerMadeThreadSafeBeforeFirstPlan() noexcept;

    /** Plans made in this process so far, on any thread. */
    static long long getTotalPlans() noexcept;

private:
    bool running = true;
};
} // namespace velmo::test
