#include "realtime/AudioThreadMonitor.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VELMO_HOOK_MALLOC_AND_LOCKS 0
#else
 #define VELMO_HOOK_MALLOC_AND_LOCKS 1
#endif

// The real allocator behind the counting forms; glibc exports it under these names.
extern "C"
{
void* __libc_malloc (std::size_t);
void __libc_free (void*);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
// Initial-exec TLS: read inside malloc, so it must never allocate itself.
#define VELMO_TLS thread_local __attribute__ ((tls_model ("initial-exec")))

VELMO_TLS bool watched = false;
VELMO_TLS long long allocations = 0;
VELMO_TLS long long frees = 0;
VELMO_TLS long long plannerCalls = 0;
VELMO_TLS long long contendedLocks = 0;
VELMO_TLS long long blockingLocks = 0;
VELMO_TLS long long longestWaitNs = 0;
VELMO_TLS int sharedLocksHeld = 0;    // on other threads: watched mutexes held now
VELMO_TLS long long sharedLocksTaken = 0;   // on other threads: watched mutexes taken so far
VELMO_TLS bool insideHook = false;

std::atomic<bool> watching { false };
std::atomic<long long> othersAllocations { 0 };
std::atomic<long long> othersPlans { 0 };
std::atomic<long long> totalPlans { 0 };
std::atomic<bool> madeThreadSafe { false };
std::atomic<bool> plannedBeforeThreadSafe { false };

#if VELMO_HOOK_MALLOC_AND_LOCKS
// The mutexes the watched thread has taken, in a table that never allocates (only the lock hooks,
// which sanitizer builds leave out, fill and read it).
constexpr int maxWatchedMutexes = 256;
std::atomic<void const*> watchedMutexes[maxWatchedMutexes] {};

bool isWatchedMutex (void const* m) noexcept
{
    for (auto const& slot : watchedMutexes)
    {
        auto const p = slot.load (std::memory_order_acquire);
        if (p == m)
            return true;
        if (p == nullptr)
            return false;
    }
    return false;
}

void watchMutex (void const* m) noexcept
{
    for (auto& slot : watchedMutexes)
    {
        void const* expected = nullptr;
        if (slot.compare_exchange_strong (expected, m, std::memory_order_acq_rel) || expected == m)
            return;
    }
}
#endif

/** VELMO_TRACE_AUDIO_THREAD=1 prints a stack trace of every counted allocation, free and plan on
    the watched thread (to find where one comes from). */
void traceIfAsked() noexcept
{
    static bool const tracing = std::getenv ("VELMO_TRACE_AUDIO_THREAD") != nullptr;
    if (! tracing || insideHook)
        return;

    insideHook = true;
    void* frames[32];
    auto const depth = backtrace (frames, 32);
    backtrace_symbols_fd (frames, depth, 2);
    write (2, "----\n", 5);
    insideHook = false;
}

void countAllocation() noexcept
{
    if (watched && ! insideHook)
        traceIfAsked();

    if (watched)
        ++allocations;
    else if (sharedLocksHeld > 0 && watching.load (std::memory_order_relaxed))
    {
        traceIfAsked();
        othersAllocations.fetch_add (1, std::memory_order_relaxed);
    }
}

void countFree (void* p) noexcept
{
    if (watched && p != nullptr)
    {
        traceIfAsked();
        ++frees;
    }
}

void countPlan() noexcept
{
    totalPlans.fetch_add (1, std::memory_order_relaxed);
    if (! madeThreadSafe.load())
        plannedBeforeThreadSafe = true;

    if (watched)
    {
        traceIfAsked();
        ++plannerCalls;
    }
    else if (sharedLocksHeld > 0 && watching.load (std::memory_order_relaxed))
        othersPlans.fetch_add (1, std::memory_order_relaxed);
}

// The memory behind operator new: the C library's own allocator when the malloc family is replaced
// here (so an allocation is counted once), the sanitizer's otherwise.
void* rawAllocate (std::size_t size) noexcept
{
#if VELMO_HOOK_MALLOC_AND_LOCKS
    return __libc_malloc (size == 0 ? 1 : size);
#else
    return std::malloc (size == 0 ? 1 : size);
#endif
}

void rawFree (void* p) noexcept
{
    countFree (p);
#if VELMO_HOOK_MALLOC_AND_LOCKS
    __libc_free (p);
#else
    std::free (p);
#endif
}

void* allocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    alignment = std::max (alignment, sizeof (void*));
#if VELMO_HOOK_MALLOC_AND_LOCKS
    return __libc_memalign (alignment, size == 0 ? 1 : size);
#else
    void* p = nullptr;
    return ::posix_memalign (&p, alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
#endif
}

template <typename Function>
Function findNext (char const* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// The real functions behind the counting forms, found before main() runs (plain pointers, so
// that finding them takes no guard lock inside a mutex call).
using MutexFunction = int (*) (pthread_mutex_t*);
MutexFunction realMutexLock = nullptr;
MutexFunction realMutexTryLock = nullptr;
MutexFunction realMutexUnlock = nullptr;

using ForwardPlanner = fftwf_plan (*) (int, float*, fftwf_complex*, unsigned);
using InversePlanner = fftwf_plan (*) (int, fftwf_complex*, float*, unsigned);
using PlainFunction = void (*)();
ForwardPlanner realForwardPlanner = nullptr;
InversePlanner realInversePlanner = nullptr;
PlainFunction realMakeThreadSafe = nullptr;

void findRealFunctions() noexcept
{
    if (realMutexLock != nullptr)
        return;
    realMutexTryLock = findNext<MutexFunction> ("pthread_mutex_trylock");
    realMutexUnlock = findNext<MutexFunction> ("pthread_mutex_unlock");
    realForwardPlanner = findNext<ForwardPlanner> ("fftwf_plan_dft_r2c_1d");
    realInversePlanner = findNext<InversePlanner> ("fftwf_plan_dft_c2r_1d");
    realMakeThreadSafe = findNext<PlainFunction> ("fftwf_make_planner_thread_safe");
    if (realMakeThreadSafe == nullptr)
    {
        // This program's own definition satisfies the only reference, so the linker may have left
        // the FFT library's thread support out: it is loaded here.
        if (auto* library = dlopen ("libfftw3f_threads.so.3", RTLD_NOW | RTLD_GLOBAL))
            realMakeThreadSafe = reinterpret_cast<PlainFunction> (dlsym (library, "fftwf_make_planner_thread_safe"));
    }
    realMutexLock = findNext<MutexFunction> ("pthread_mutex_lock");
}

__attribute__ ((constructor (101))) void findRealFunctionsAtStart()
{
    findRealFunctions();
}
} // namespace

namespace velmo::test
{
AudioThreadMonitor::AudioThreadMonitor()
{
    allocations = 0;
    frees = 0;
    plannerCalls = 0;
    contendedLocks = 0;
    blockingLocks = 0;
    longestWaitNs = 0;
    watched = true;
}

AudioThreadMonitor::~AudioThreadMonitor()
{
    stop();
}

AudioThreadCounts AudioThreadMonitor::stop()
{
    if (running)
    {
        watched = false;
        running = false;
    }
    return getCounts();
}

AudioThreadCounts AudioThreadMonitor::getCounts() const
{
    AudioThreadCounts counts;
    counts.allocations = allocations;
    counts.frees = frees;
    counts.plannerCalls = plannerCalls;
    counts.contendedLocks = contendedLocks;
    counts.blockingLocks = blockingLocks;
    counts.longestWaitNs = longestWaitNs;
    return counts;
}

void AudioThreadCounts::add (AudioThreadCounts const& other) noexcept
{
    allocations += other.allocations;
    frees += other.frees;
    plannerCalls += other.plannerCalls;
    contendedLocks += other.contendedLocks;
    blockingLocks += other.blockingLocks;
    longestWaitNs = std::max (longestWaitNs, other.longestWaitNs);
}

SharedLockWatch::SharedLockWatch()
{
    othersAllocations = 0;
    othersPlans = 0;
    watching = true;
}

SharedLockWatch::~SharedLockWatch()
{
    watching = false;
}

SharedLockCounts SharedLockWatch::getCounts() const
{
    return { othersAllocations.load(), othersPlans.load() };
}

long long SharedLockWatch::getSharedLocksTakenOnThisThread() noexcept
{
    return sharedLocksTaken;
}

bool AudioThreadMonitor::hooksMallocAndLocks() noexcept
{
    return VELMO_HOOK_MALLOC_AND_LOCKS != 0;
}

bool AudioThreadMonitor::plannerMadeThreadSafeBeforeFirstPlan() noexcept
{
    return madeThreadSafe.load() && ! plannedBeforeThreadSafe.load();
}

long long AudioThreadMonitor::getTotalPlans() noexcept
{
    return totalPlans.load();
}
} // namespace velmo::test

//==============================================================================
// operator new: counted here; the memory comes from the real allocator, so a malloc-family
// count never counts the same allocation twice.
void* operator new (std::size_t size)
{
    countAllocation();
    if (auto* p = rawAllocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, std::nothrow_t const&) noexcept
{
    countAllocation();
    return rawAllocate (size);
}

void* operator new[] (std::size_t size, std::nothrow_t const&) noexcept
{
    return operator new (size, std::nothrow);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (auto* p = allocateAligned ((std::size_t) alignment, size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

void operator delete (void* p) noexcept { rawFree (p); }
void operator delete[] (void* p) noexcept { rawFree (p); }
void operator delete (void* p, std::size_t) noexcept { rawFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { rawFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { rawFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { rawFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { rawFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { rawFree (p); }

//==============================================================================
// The FFT planner: every plan this system makes goes through these two entry points.
extern "C" fftwf_plan fftwf_plan_dft_r2c_1d (int n, float* in, fftwf_complex* out, unsigned flags)
{
    findRealFunctions();
    countPlan();
    return realForwardPlanner (n, in, out, flags);
}

extern "C" fftwf_plan fftwf_plan_dft_c2r_1d (int n, fftwf_complex* in, float* out, unsigned flags)
{
    findRealFunctions();
    countPlan();
    return realInversePlanner (n, in, out, flags);
}

extern "C" void fftwf_make_planner_thread_safe()
{
    findRealFunctions();
    realMakeThreadSafe();
    madeThreadSafe = true;
}

#if VELMO_HOOK_MALLOC_AND_LOCKS
//==============================================================================
// The malloc family and the mutex calls, visible outside the program (the project builds with
// hidden visibility), so that the calls from shared libraries, the C++ library's own among them,
// come here too.
#pragma GCC visibility push(default)
extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22;   // EINVAL
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12;   // ENOMEM
    *result = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* valloc (std::size_t size)
{
    countAllocation();
    return __libc_memalign (4096, size);
}

//==============================================================================
// Mutexes: the watched thread's waits, and other threads' work under a lock it takes.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    findRealFunctions();
    auto const realLock = realMutexLock;
    auto const realTry = realMutexTryLock;

    if (watched && ! insideHook)
    {
        insideHook = true;
        watchMutex (m);
        ++blockingLocks;
        auto result = realTry (m);
        if (result != 0)
        {
            auto const start = std::chrono::steady_clock::now();
            result = realLock (m);
            auto const waited = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
            ++contendedLocks;
            longestWaitNs = std::max (longestWaitNs, (long long) waited);
        }
        insideHook = false;
        return result;
    }

    auto const result = realLock (m);
    if (result == 0 && ! watched && watching.load (std::memory_order_relaxed) && isWatchedMutex (m))
    {
        ++sharedLocksHeld;
        ++sharedLocksTaken;
    }
    return result;
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    findRealFunctions();
    auto const realTry = realMutexTryLock;

    // A try never waits, so only the mutexes the watched thread waits for count as shared.
    auto const result = realTry (m);
    if (result == 0 && ! watched && watching.load (std::memory_order_relaxed) && isWatchedMutex (m))
    {
        ++sharedLocksHeld;
        ++sharedLocksTaken;
    }
    return result;
}

int pthread_mutex_unlock (pthread_mutex_t* m)
{
    findRealFunctions();
    auto const realUnlock = realMutexUnlock;

    if (! watched && sharedLocksHeld > 0 && isWatchedMutex (m))
        --sharedLocksHeld;
    return realUnlock (m);
}
}
#pragma GCC visibility pop
#endif
