#pragma once
// Counts, on threads that mark themselves, every call into the allocator and
// every call that can block on a lock, a condition or a semaphore. The test
// binary replaces the allocator and those calls; everything else in the
// process is left as it is.

#include <cstddef>
#include <cstdint>

namespace qtx::realtime
{
struct Counts
{
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t blockingWaits = 0;
};

/** Marks the calling thread: its calls count while the scope lasts. */
class ScopedCounting
{
public:
    ScopedCounting();
    ~ScopedCounting();
    ScopedCounting (const ScopedCounting&) = delete;
    ScopedCounting& operator= (const ScopedCounting&) = delete;
};

/** Totals over every marked scope so far. */
Counts totals();

/** The first few distinct places that made counted calls, each with its call
    stack, one line per frame; for the test's report. */
void printFirstCalls (int most);
} // namespace qtx::realtime
