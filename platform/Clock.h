#pragma once
// Millisecond clock, calendar time and the random generator the engine uses
// (timeGetTime, _time64, rand/srand). Tests replace the clock and the random
// source, since voice stealing and release triggers depend on them.

#include <cstdint>

namespace qtx::platform
{

using ClockSource = uint32_t (*)();
using RandomSource = int (*)();

/** Milliseconds of a monotonic clock, wrapping at 2^32 like timeGetTime. */
// Threads: any
uint32_t millisecondClock();

/** Replaces the clock; null restores the system clock. */
// Threads: any; tests set it while no engine runs
void setClockSource (ClockSource source);

/** Seconds since 1970 (stands in for _time64). */
int64_t calendarTime();

/** 0..32767, the range of the Windows C runtime's rand. */
// Threads: any; one lock-free generator per process, as the C runtime has one
int randomInt();

/** Seeds the built-in generator (srand). */
// Threads: any
void seedRandom (uint32_t seed);

/** Replaces the random source; null restores the built-in generator. */
// Threads: any; tests set it while no engine runs
void setRandomSource (RandomSource source);

constexpr int kRandomMax = 32767;

} // namespace qtx::platform
