#pragma once

// Counts the allocations made on the calling thread: the test program replaces every form of
// operator new and the malloc family (see AudioThreadMonitor), so nothing allocated slips past.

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
    long long count = 0;
};
} // namespace velmo::test
