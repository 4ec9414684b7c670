#pragma once

// Counts the allocations made through operator new on the calling thread. The test program
// replaces every form of operator new, so nothing allocated with it slips past the count; every
// signal buffer comes with a shared control block from operator new, so new buffers are counted too.

namespace velmo::test
{
/** Counts the calling thread's allocations from construction until destruction or stop(). */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    /** Ends the count; returns the allocations made since construction. */
    long long stop();

    /** The allocations made so far. */
    long long getCount() const;

private:
    bool running = true;
};
} // namespace velmo::test
