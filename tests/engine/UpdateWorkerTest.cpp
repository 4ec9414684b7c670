#include "engine/UpdateWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using velmo::audio::HandOver;
using velmo::audio::UpdateWorker;

TEST (UpdateWorker, WakesThatComeWhileItWorksCostOneMoreRunAndWaitingSeesThemServed)
{
    std::atomic<int> runs { 0 };
    std::atomic<int> asked { 0 };
    std::atomic<int> seen { 0 };
    std::atomic<bool> hold { true };

    UpdateWorker worker ([&]
    {
        ++runs;
        seen = asked.load();   // the newest request, read when the run starts
        while (hold.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    asked = 1;
    worker.wake();
    while (runs.load() == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // A hundred wakes while the first run is held: they are served by one more run.
    for (int i = 2; i <= 101; ++i)
    {
        asked = i;
        worker.wake();
    }
    hold = false;
    worker.waitUntilIdle();

    EXPECT_EQ (runs.load(), 2);
    EXPECT_EQ (seen.load(), 101);
}

TEST (UpdateWorker, StopsWithWorkAskedFor)
{
    std::atomic<int> runs { 0 };
    {
        UpdateWorker worker ([&] { ++runs; std::this_thread::sleep_for (std::chrono::milliseconds (5)); });
        for (int i = 0; i < 10; ++i)
            worker.wake();
    }
    EXPECT_LE (runs.load(), 2);
}

namespace
{
struct Counted
{
    explicit Counted (std::atomic<int>& alive) : count (alive) { ++count; }
    ~Counted() { --count; }
    std::atomic<int>& count;
};
} // namespace

TEST (HandOver, AnOfferNotTakenIsReplacedAndWhatIsGivenBackIsFreedByTheMaker)
{
    std::atomic<int> alive { 0 };
    {
        HandOver<Counted> handOver;
        handOver.offer (std::make_unique<Counted> (alive));
        handOver.offer (std::make_unique<Counted> (alive));   // the first is out of date: freed
        EXPECT_EQ (alive.load(), 1);

        auto* taken = handOver.take();
        ASSERT_NE (taken, nullptr);
        EXPECT_EQ (handOver.take(), nullptr);   // nothing more offered

        // Given back, it waits for the maker; meanwhile nothing new is taken, so one slot suffices.
        handOver.giveBack (taken);
        handOver.offer (std::make_unique<Counted> (alive));
        EXPECT_EQ (handOver.take(), nullptr);
        EXPECT_EQ (alive.load(), 2);

        handOver.collect();
        EXPECT_EQ (alive.load(), 1);
        auto* next = handOver.take();
        ASSERT_NE (next, nullptr);
        handOver.giveBack (next);
    }
    EXPECT_EQ (alive.load(), 0);   // what was given back last is freed with the hand-over
}
