// A signal queue that runs with steady block sizes must not allocate, and it must not let a run of
// small blocks turn into as many large buffers when larger blocks follow.

#include "framework/signal/SignalQueue.h"
#include "realtime/AllocationCounter.h"

#include <gtest/gtest.h>

using velmo::audio::Signal32;
using velmo::audio::SignalQueue;

namespace
{
void fill (Signal32& block, float first)
{
    for (int c = 0; c < block.getNumOfChannels(); ++c)
        for (int i = 0; i < block.getNumOfSamples(); ++i)
            block.getWritePointer (c)[i] = first + (float) i;
}

/** Adds `block` and reads as many samples as it holds, keeping `depth` samples queued. Returns the
    allocations made.
*/
long long addAndRead (SignalQueue<Signal32>& queue, Signal32 const& block, Signal32& destination, int depth)
{
    velmo::test::AllocationCounter counter;
    queue.add (block);
    auto const excess = (int) queue.getNumOfSamples() - depth;
    if (excess > 0)
    {
        destination.ensureDimensions (block.getNumOfChannels(), excess);
        queue.get (destination);
    }
    return counter.stop();
}
} // namespace

TEST (SignalQueueAllocation, SteadyBlocksFromAReusedBufferNeedNoAllocation)
{
    // The caller writes every block into the same buffer, as a host bridge does.
    SignalQueue<Signal32> queue;
    Signal32 block (2, 480), destination;
    long long allocations = 0;

    for (int b = 0; b < 200; ++b)
    {
        fill (block, (float) b);
        auto const count = addAndRead (queue, block, destination, 1536);
        if (b >= 20)
            allocations += count;
    }

    EXPECT_EQ (allocations, 0);
}

TEST (SignalQueueAllocation, LargerBlocksAfterManySmallOnesGrowOnlyAFewBuffers)
{
    SignalQueue<Signal32> queue;
    Signal32 small (2, 1), large (2, 4096), destination;

    // Two thousand one-sample blocks queued at once leave as many spare blocks behind.
    for (int b = 0; b < 2000; ++b)
        queue.add (small);
    queue.skip ((int) queue.getNumOfSamples());

    long long allocations = 0;
    for (int b = 0; b < 200; ++b)
        allocations += addAndRead (queue, large, destination, 5000);

    // Only the blocks in use grow (a handful of allocations each), not every spare one.
    EXPECT_LT (allocations, 20);
}

TEST (SignalQueueAllocation, AReservedQueueTakesAnyBlockSizeWithoutAllocating)
{
    SignalQueue<Signal32> queue;
    queue.reserve (14, 3 * 4096);
    Signal32 block (14, 4096), destination (14, 4096);
    unsigned state = 1;
    long long allocations = 0;

    for (int b = 0; b < 500; ++b)
    {
        state = state * 1664525u + 1013904223u;
        auto const n = 1 + (int) (state >> 8) % 4096;
        block.ensureDimensions (14, n);
        fill (block, (float) b);
        allocations += addAndRead (queue, block, destination, 4096);
        velmo::test::AllocationCounter counter;
        queue.addSilence (14, n % 7);
        allocations += counter.stop();
    }

    EXPECT_EQ (allocations, 0);
}
