#include "framework/model/PriorityInheritanceMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__linux__)
 #include <pthread.h>
 #include <sched.h>
 #include <unistd.h>
#endif

using velmo::PriorityInheritanceMutex;
using Recursion = PriorityInheritanceMutex::Recursion;

// The system's refusal of priority inheritance, made on demand: this program's own
// pthread_mutexattr_setprotocol answers ENOTSUP for PTHREAD_PRIO_INHERIT while refuseInheritance
// is set, and passes everything else on to the C library's.
namespace
{
std::atomic<bool> refuseInheritance { false };
}

extern "C" int pthread_mutexattr_setprotocol (pthread_mutexattr_t* attributes, int protocol) noexcept
{
    using Function = int (*) (pthread_mutexattr_t*, int);
    static auto const real = reinterpret_cast<Function> (dlsym (RTLD_NEXT, "pthread_mutexattr_setprotocol"));
    if (protocol == PTHREAD_PRIO_INHERIT && refuseInheritance.load())
        return ENOTSUP;
    return real (attributes, protocol);
}

namespace
{
    /** Whether another thread can take the mutex right now (it releases it again at once). */
    bool freeForAnotherThread (PriorityInheritanceMutex& mutex)
    {
        return std::async (std::launch::async, [&mutex]
        {
            if (! mutex.try_lock())
                return false;
            mutex.unlock();
            return true;
        }).get();
    }

    /** Polls `condition` until it holds or a generous deadline passes (for a loaded machine). */
    template <typename Condition>
    bool eventually (Condition condition)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
}

// The holder may take the lock again while it holds it, and no other thread gets it until the
// holder has released every level.
TEST (PriorityInheritanceMutex, IsRecursiveAndExcludesOtherThreadsUntilEveryLevelIsReleased)
{
    PriorityInheritanceMutex mutex (Recursion::recursive);
    EXPECT_TRUE (mutex.isRecursive());
    ASSERT_TRUE (freeForAnotherThread (mutex));

    mutex.lock();
    ASSERT_TRUE (mutex.try_lock());
    {
        std::lock_guard<PriorityInheritanceMutex> third (mutex);
        EXPECT_FALSE (freeForAnotherThread (mutex));
    }
    mutex.unlock();
    EXPECT_FALSE (freeForAnotherThread (mutex));
    mutex.unlock();
    EXPECT_TRUE (freeForAnotherThread (mutex));
}

// A thread that asks for a held lock gets it once the holder releases it, and not before.
TEST (PriorityInheritanceMutex, AWaitingThreadGetsTheLockWhenItIsReleased)
{
    PriorityInheritanceMutex mutex (Recursion::nonRecursive);
    std::atomic<bool> asked { false }, got { false };

    std::unique_lock<PriorityInheritanceMutex> held (mutex);
    std::thread waiter ([&]
    {
        asked = true;
        std::scoped_lock<PriorityInheritanceMutex> lock (mutex);
        got = true;
    });

    ASSERT_TRUE (eventually ([&] { return asked.load(); }));
    for (int i = 0; i < 100; ++i)
    {
        std::this_thread::yield();
        EXPECT_FALSE (got.load());
    }
    held.unlock();
    EXPECT_TRUE (eventually ([&] { return got.load(); }));
    waiter.join();
    EXPECT_TRUE (freeForAnotherThread (mutex));
}

// Threads that take the lock (nested, through each standard guard) never change the shared count
// at the same time: every increment is kept.
TEST (PriorityInheritanceMutex, SerialisesThreadsThroughTheStandardGuards)
{
    PriorityInheritanceMutex mutex (Recursion::recursive);
    long long count = 0;
    constexpr int threads = 4;
    constexpr int rounds = 5000;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            for (int r = 0; r < rounds; ++r)
            {
                if ((r + t) % 3 == 0)
                {
                    std::lock_guard<PriorityInheritanceMutex> outer (mutex);
                    std::lock_guard<PriorityInheritanceMutex> inner (mutex);
                    auto const before = count;
                    count = before + 1;
                }
                else if ((r + t) % 3 == 1)
                {
                    std::unique_lock<PriorityInheritanceMutex> lock (mutex, std::try_to_lock);
                    if (! lock.owns_lock())
                        lock.lock();
                    ++count;
                }
                else
                {
                    std::scoped_lock<PriorityInheritanceMutex> lock (mutex);
                    ++count;
                }
            }
        });
    for (auto& w : workers)
        w.join();

    EXPECT_EQ (count, (long long) threads * rounds);
}

// A non-recursive mutex refuses its holder's second lock with an error instead of deadlocking
// (or, as a recursive one would, letting it pass unseen), and stays held until it is released.
TEST (PriorityInheritanceMutex, ANonRecursiveMutexRefusesItsHoldersSecondLock)
{
    PriorityInheritanceMutex mutex (Recursion::nonRecursive);
    EXPECT_FALSE (mutex.isRecursive());

    mutex.lock();
    try
    {
        mutex.lock();
        mutex.unlock();
        ADD_FAILURE() << "the holder took a non-recursive mutex a second time";
    }
    catch (std::system_error const& e)
    {
        EXPECT_EQ (e.code(), std::errc::resource_deadlock_would_occur) << e.what();
    }
    EXPECT_FALSE (mutex.try_lock()) << "the holder's try of a non-recursive mutex succeeded";
    EXPECT_FALSE (freeForAnotherThread (mutex));
    mutex.unlock();
    EXPECT_TRUE (freeForAnotherThread (mutex));

    // Through the standard guards: the inner guard throws, the outer one still releases.
    EXPECT_THROW (
        {
            std::lock_guard<PriorityInheritanceMutex> outer (mutex);
            std::lock_guard<PriorityInheritanceMutex> inner (mutex);
        },
        std::system_error);
    EXPECT_TRUE (freeForAnotherThread (mutex));
}

// Threads that take a non-recursive mutex never change the shared count at the same time.
TEST (PriorityInheritanceMutex, ANonRecursiveMutexSerialisesThreads)
{
    PriorityInheritanceMutex mutex (Recursion::nonRecursive);
    long long count = 0;
    constexpr int threads = 4;
    constexpr int rounds = 5000;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            for (int r = 0; r < rounds; ++r)
            {
                std::unique_lock<PriorityInheritanceMutex> lock (mutex, std::defer_lock);
                if ((r + t) % 2 == 0 || ! lock.try_lock())
                    lock.lock();
                auto const before = count;
                count = before + 1;
            }
        });
    for (auto& w : workers)
        w.join();

    EXPECT_EQ (count, (long long) threads * rounds);
}

// Where the system refuses priority inheritance, the mutex works without it, as declared
// (recursive or refusing a second lock), and the first such mutex of the process says so in one
// line on standard error; later ones say nothing more.
TEST (PriorityInheritanceMutex, WithoutPriorityInheritanceItStillWorksAndSaysSoOnce)
{
    auto const saidBefore = PriorityInheritanceMutex::refusalWasReported();

    testing::internal::CaptureStderr();
    refuseInheritance = true;
    std::unique_ptr<PriorityInheritanceMutex> recursive, nonRecursive;
    try
    {
        recursive = std::make_unique<PriorityInheritanceMutex> (Recursion::recursive);
        nonRecursive = std::make_unique<PriorityInheritanceMutex> (Recursion::nonRecursive);
    }
    catch (...)
    {
    }
    refuseInheritance = false;
    auto const said = testing::internal::GetCapturedStderr();
    ASSERT_NE (recursive, nullptr) << "a refused protocol made the mutex fail";
    ASSERT_NE (nonRecursive, nullptr) << "a refused protocol made the mutex fail";

    EXPECT_FALSE (recursive->inheritsPriority());
    EXPECT_FALSE (nonRecursive->inheritsPriority());
    EXPECT_TRUE (PriorityInheritanceMutex::refusalWasReported());

    auto const lines = std::count (said.begin(), said.end(), '\n');
    if (saidBefore)
        EXPECT_EQ (lines, 0) << said;
    else
    {
        EXPECT_EQ (lines, 1) << said;
        EXPECT_NE (said.find ("priority inheritance"), std::string::npos) << said;
        EXPECT_NE (said.find ("Operation not supported"), std::string::npos) << said;
    }

    recursive->lock();
    EXPECT_TRUE (recursive->try_lock());
    recursive->unlock();
    EXPECT_FALSE (freeForAnotherThread (*recursive));
    recursive->unlock();
    EXPECT_TRUE (freeForAnotherThread (*recursive));

    nonRecursive->lock();
    EXPECT_THROW (nonRecursive->lock(), std::system_error);
    EXPECT_FALSE (freeForAnotherThread (*nonRecursive));
    nonRecursive->unlock();
    EXPECT_TRUE (freeForAnotherThread (*nonRecursive));

    // A mutex made where the system grants the protocol inherits again, and says nothing.
    testing::internal::CaptureStderr();
    PriorityInheritanceMutex granted (Recursion::nonRecursive);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
#if defined(__linux__)
    EXPECT_TRUE (granted.inheritsPriority());
#endif
}

#if defined(__linux__)
namespace
{
    /** The scheduler's priority of a thread of this process, from /proc: 0 to 39 for normal
        threads (nice + 20), below 0 for real-time ones (−1 − the real-time priority). */
    int schedulingPriorityOf (pid_t thread)
    {
        std::ifstream stat ("/proc/self/task/" + std::to_string (thread) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        // The fields after the name (which ends in the last ')'): state is field 3, priority 18.
        std::istringstream fields (text.substr (text.rfind (')') + 2));
        std::string field;
        for (int i = 3; i <= 18; ++i)
            fields >> field;
        return std::stoi (field);
    }
}

TEST (PriorityInheritanceMutex, InheritsPriorityOnLinux)
{
    for (auto const recursion : { Recursion::recursive, Recursion::nonRecursive })
    {
        PriorityInheritanceMutex mutex (recursion);
        EXPECT_TRUE (mutex.inheritsPriority());
    }
}

class PriorityInheritanceMutexOfEitherKind : public testing::TestWithParam<Recursion>
{
};

INSTANTIATE_TEST_SUITE_P (Kinds, PriorityInheritanceMutexOfEitherKind, testing::Values (Recursion::recursive, Recursion::nonRecursive),
                          [] (auto const& info) { return info.param == Recursion::recursive ? "Recursive" : "NonRecursive"; });

// While a real-time thread waits for the lock, the normal-priority thread that holds it runs at
// real-time priority, so that other normal-priority work cannot keep it from releasing the lock.
TEST_P (PriorityInheritanceMutexOfEitherKind, TheHolderRunsAtTheWaitersRealTimePriority)
{
    PriorityInheritanceMutex mutex (GetParam());
    std::atomic<pid_t> holderId { 0 };
    std::promise<void> release;
    auto released = release.get_future();

    std::thread holder ([&]
    {
        sched_param normal {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
        std::lock_guard<PriorityInheritanceMutex> lock (mutex);
        holderId = gettid();
        released.wait();
    });
    ASSERT_TRUE (eventually ([&] { return holderId.load() != 0; }));
    auto const normalPriority = schedulingPriorityOf (holderId);
    EXPECT_GE (normalPriority, 0);

    std::promise<bool> realTime;
    auto madeRealTime = realTime.get_future();
    std::atomic<bool> got { false };
    std::thread waiter ([&]
    {
        sched_param priority {};
        priority.sched_priority = 1;
        auto const isRealTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
        realTime.set_value (isRealTime);
        if (! isRealTime)
            return;
        std::lock_guard<PriorityInheritanceMutex> lock (mutex);
        got = true;
    });

    if (! madeRealTime.get())
    {
        release.set_value();
        waiter.join();
        holder.join();
        GTEST_SKIP() << "this process may not run a thread at real-time priority (SCHED_FIFO needs root or CAP_SYS_NICE)";
    }

    auto const boosted = eventually ([&] { return schedulingPriorityOf (holderId) < 0; });
    EXPECT_TRUE (boosted) << "the holder kept priority " << schedulingPriorityOf (holderId)
                          << " while a real-time thread waited for its lock";
    EXPECT_FALSE (got.load());

    release.set_value();
    holder.join();
    waiter.join();
    EXPECT_TRUE (got.load());
}
#endif
