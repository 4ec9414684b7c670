#include "realtime/AllocationCounter.h"

#include "realtime/AudioThreadMonitor.h"

#include <memory>

namespace velmo::test
{
namespace
{
// The counting itself lives with the audio-thread monitor, which replaces operator new and the
// malloc family for the whole program.
thread_local std::unique_ptr<AudioThreadMonitor> monitor;
} // namespace

AllocationCounter::AllocationCounter()
{
    monitor.reset();
    monitor = std::make_unique<AudioThreadMonitor>();
}

AllocationCounter::~AllocationCounter()
{
    stop();
}

long long AllocationCounter::stop()
{
    if (running)
    {
        running = false;
        count = monitor != nullptr ? monitor->stop().allocations : 0;
    }
    return count;
}

long long AllocationCounter::getCount() const
{
    return running && monitor != nullptr ? monitor->getCounts().allocations : count;
}
} // namespace velmo::test
