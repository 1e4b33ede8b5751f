/*
 * Supplies a 32-bit millisecond clock, the calendar time and a rand-style generator. The clock and
 * the generator first check a test override held as an atomic function pointer; with none set, the
 * system clock or one lock-free shared state answers.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#ifdef _WIN32
 #include <windows.h>
 #include <mmsystem.h>
#endif

namespace qtx::platform
{
namespace
{
    std::atomic<ClockSource> clockOverride { nullptr };
    std::atomic<RandomSource> randomOverride { nullptr };
    // Same linear congruential step as the Windows C runtime, so sequences
    // are reproducible across both builds.
    std::atomic<uint32_t> randomState { 1 };
} // namespace

uint32_t millisecondClock()
{
    // Acquire pairs with the release store in setClockSource.
    if (auto source = clockOverride.load (std::memory_order_acquire))
        return source();
   #ifdef _WIN32
    return static_cast<uint32_t> (timeGetTime());
   #else
    using namespace std::chrono;
    // Cast to 32 bits, so the count wraps as timeGetTime does.
    return static_cast<uint32_t> (duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count());
   #endif
}

void setClockSource (ClockSource source)
{
    clockOverride.store (source, std::memory_order_release);
}

int64_t calendarTime()
{
   #ifdef _WIN32
    return static_cast<int64_t> (_time64 (nullptr));
   #else
    return static_cast<int64_t> (std::time (nullptr));
   #endif
}

int randomInt()
{
    if (auto source = randomOverride.load (std::memory_order_acquire))
        return source();
    uint32_t state = randomState.load (std::memory_order_relaxed);
    uint32_t next;
    // Retries until the step lands on the state it was computed from, so concurrent callers each
    // advance it once and a seed stored meanwhile is kept.
    do
        next = state * 214013u + 2531011u;
    while (! randomState.compare_exchange_weak (state, next, std::memory_order_relaxed));
    // Bits 16 to 30 of the new state give 0..32767: from seed 1 the state becomes 2745024 and the
    // result is 41.
    return static_cast<int> ((next >> 16) & 0x7fffu);
}

void seedRandom (uint32_t seed)
{
    randomState.store (seed, std::memory_order_relaxed);
}

void setRandomSource (RandomSource source)
{
    randomOverride.store (source, std::memory_order_release);
}

} // namespace qtx::platform
