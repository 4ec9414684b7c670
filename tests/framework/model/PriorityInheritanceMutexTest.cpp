#include "framework/model/PriorityInheritanceMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
 #include <pthread.h>
 #include <sched.h>
 #include <unistd.h>
#endif

using velmo::PriorityInheritanceMutex;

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
    PriorityInheritanceMutex mutex;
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
    PriorityInheritanceMutex mutex;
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
    PriorityInheritanceMutex mutex;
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
    PriorityInheritanceMutex mutex;
    EXPECT_TRUE (mutex.inheritsPriority());
}

// While a real-time thread waits for the lock, the normal-priority thread that holds it runs at
// real-time priority, so that other normal-priority work cannot keep it from releasing the lock.
TEST (PriorityInheritanceMutex, TheHolderRunsAtTheWaitersRealTimePriority)
{
    PriorityInheritanceMutex mutex;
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
