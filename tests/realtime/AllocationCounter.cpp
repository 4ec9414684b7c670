#include "realtime/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingEnabled = false;
thread_local long long allocationCount = 0;

void* allocate (std::size_t size)
{
    if (countingEnabled)
        ++allocationCount;
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingEnabled)
        ++allocationCount;
    void* p = nullptr;
    auto const a = std::max (sizeof (void*), (std::size_t) alignment);
    return posix_memalign (&p, a, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
} // namespace

namespace velmo::test
{
AllocationCounter::AllocationCounter()
{
    allocationCount = 0;
    countingEnabled = true;
}

AllocationCounter::~AllocationCounter()
{
    stop();
}

long long AllocationCounter::stop()
{
    if (running)
    {
        countingEnabled = false;
        running = false;
    }
    return allocationCount;
}

long long AllocationCounter::getCount() const
{
    return allocationCount;
}
} // namespace velmo::test

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, std::nothrow_t const&) noexcept
{
    return allocate (size);
}

void* operator new[] (std::size_t size, std::nothrow_t const&) noexcept
{
    return allocate (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// Every form of operator new above takes its memory from malloc or posix_memalign.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#pragma GCC diagnostic pop
