#pragma once
// Calendar time and the random generator the engine uses (_time64,
// rand/srand), and a millisecond clock (timeGetTime). The calendar time seeds
// the generator when the first engine starts; the generator picks a group's
// zone when its zones are chosen at random, and tests replace it for that.
// No engine timing reads the clock: note, voice and release times follow the
// audio position, so that a render repeats.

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
// Threads: any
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
